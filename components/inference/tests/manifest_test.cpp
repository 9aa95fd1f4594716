/*
 * Pins down how raw manifest text becomes typed manifests, and which error comes back when it
 * cannot. Table-driven tests start from a known good spec, damage one or more fields and compare
 * the exact message, so the order of the checks is fixed as well as their outcome. The
 * single-field parsers are tested first, then the image and text validators that rely on the same
 * rules, then the built-in manifests and the sources that hand them out. The built-in specs serve
 * as the good baseline, so a change to their values can break validator tests too.
 */
#include "tamsel/inference/manifest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tamsel/inference/addresses.hpp"
#include "tamsel/inference/manifest_source.hpp"

namespace tamsel::inference {
namespace {

// These two must stay equal to the revision and digest in the Marqo manifest: later tests validate
// its spec and compare the result with them. Both are in lower case, the form that parsing is
// expected to produce.
constexpr std::string_view kRevision = "b2d8f0c3abe6e05062288460ecf58e42ea690e84";
constexpr std::string_view kDigest = "7b81155313d894bba3a3b9bace059a6da2a0c509d10cea43fcb0b3c5a4edd26d";

std::string error_text(const ManifestError& error) { return to_string(error); }

TEST(ManifestParsers, RepoRevisionPathAndDigestRules) {
    // One case: the parser to run, its input and whether it must accept it. The name appears in
    // the failure output through SCOPED_TRACE.
    struct Row {
        const char* name;
        std::function<bool(std::string_view)> parses;
        // A view, not a copy, so the text must outlive the table. Literals and the constants do,
        // and `upper_digest` is declared before the rows for this reason.
        std::string_view text;
        bool ok;
    };
    // The parsers return different result types; each lambda reduces its own to accepted or
    // refused, so that one table can hold them together.
    const auto repo = [](std::string_view t) { return parse_hf_repo(t).has_value(); };
    const auto revision = [](std::string_view t) { return parse_revision(t).has_value(); };
    const auto path = [](std::string_view t) { return parse_repo_path(t).has_value(); };
    const auto digest = [](std::string_view t) { return parse_sha256_digest(t).has_value(); };
    const std::string upper_digest = "7B81155313D894BBA3A3B9BACE059A6DA2A0C509D10CEA43FCB0B3C5A4EDD26D";
    // The refused hex rows keep the right length unless length is the point: the `g2d8...`
    // revision still has 40 characters and the `+b81...` digest still has 64, so a length check
    // alone cannot refuse them. The plus sign matters because some number parsers accept a leading
    // sign. `kRevision.substr(1)` drops one character and gives 39, while a leading `0` gives 41.
    const Row rows[] = {
        {"owner and name", repo, "Marqo/nsfw-image-detection-384", true},
        {"name chars . _ -", repo, "a.b_c-d/E.f_9", true},
        {"no slash", repo, "Marqo", false},
        {"two slashes", repo, "a/b/c", false},
        {"empty owner", repo, "/b", false},
        {"empty name", repo, "a/", false},
        {"dot owner", repo, "./b", false},
        {"dot-dot name", repo, "a/..", false},
        {"space", repo, "a/b c", false},
        {"non-ascii", repo, "a/\xc3\xa9", false},
        {"revision lower", revision, kRevision, true},
        {"revision upper", revision, "B2D8F0C3ABE6E05062288460ECF58E42EA690E84", true},
        {"revision 39", revision, kRevision.substr(1), false},
        {"revision 41", revision, "0b2d8f0c3abe6e05062288460ecf58e42ea690e84", false},
        {"revision non-hex", revision, "g2d8f0c3abe6e05062288460ecf58e42ea690e84", false},
        {"folder and file", path, "onnx/model.onnx", true},
        {"file alone", path, "320n.onnx", true},
        {"empty path", path, "", false},
        {"double slash", path, "onnx//model.onnx", false},
        {"leading slash", path, "/model.onnx", false},
        {"trailing slash", path, "onnx/", false},
        {"dot-dot segment", path, "onnx/../model.onnx", false},
        {"digest lower", digest, kDigest, true},
        {"digest upper", digest, upper_digest, true},
        {"digest 63", digest, kDigest.substr(1), false},
        {"digest non-hex", digest, "7b81155313d894bba3a3b9bace059a6da2a0c509d10cea43fcb0b3c5a4edd26x", false},
        {"digest plus sign", digest, "+b81155313d894bba3a3b9bace059a6da2a0c509d10cea43fcb0b3c5a4edd26d",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.parses(row.text), row.ok);
    }
}

TEST(ManifestParsers, ErrorsCarryTheTextAsReceivedAndRevisionsAreLowered) {
    // Upper-case hex is accepted but stored in lower case, so two spellings of one commit compare
    // equal and give the same url.
    auto upper = parse_revision("B2D8F0C3ABE6E05062288460ECF58E42EA690E84");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->text(), kRevision);

    // 39 characters in upper case. The message must quote them unchanged, which shows that
    // lowering does not leak into the error text.
    const std::string short_upper = "B2D8F0C3ABE6E05062288460ECF58E42EA690E8";
    auto refused = parse_revision(short_upper);
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()), "revision `" + short_upper + "` is not a 40-hex commit id");
    EXPECT_EQ(error_text(parse_hf_repo("a b").error()), "invalid Hugging Face repo `a b`");
    EXPECT_EQ(error_text(parse_repo_path("a//b").error()), "invalid repo file path `a//b`");
    EXPECT_EQ(error_text(parse_sha256_digest("xyz").error()), "`xyz` is not a SHA-256 hex digest");
}

TEST(ManifestParsers, RepoFileName) {
    // The name is what follows the last slash, or the whole text when there is none. This helper
    // does not validate: `onnx/`, which the path parser refuses, gives an empty name here instead
    // of an error.
    EXPECT_EQ(repo_file_name("onnx/model.onnx"), "model.onnx");
    EXPECT_EQ(repo_file_name("320n.onnx"), "320n.onnx");
    EXPECT_EQ(repo_file_name("onnx/"), "");
}

// A spec that passes validation as it stands, so an error after an edit comes from that edit.
ModelManifestSpec good_image_spec() { return build_marqo_manifest(); }

// Rows with one damaged field show that the check exists; rows with two or more show which check
// runs first. Together they give the order size, shape, license and so on down to repo, revision,
// file and digest. The license row mixes a space, a tab and the UTF-8 bytes of U+3000, the
// ideographic space, so blank must be judged by Unicode white space and not by ASCII alone.
TEST(ValidateModelManifest, EachCheckFailsAloneInItsOrder) {
    struct Row {
        const char* name;
        std::function<void(ModelManifestSpec&)> edit;
        const char* text;
    };
    const Row rows[] = {
        {"size zero before everything else",
         [](ModelManifestSpec& s) {
             // Five fields are wrong at once and the message still names the size, so size is
             // tested ahead of the shape, license, id and repo.
             s.size_bytes = 0;
             s.input_shape = {2, 0, 0, 0};
             s.license = "";
             s.id = "nope";
             s.repo = "bad";
         },
         "invalid field `size_bytes`: must be non-zero"},
        {"batch 2",
         [](ModelManifestSpec& s) {
             // The other dimensions stay valid, so the leading 2 is the sole reason for the
             // refusal.
             s.input_shape = {2, 3, 384, 384};
         },
         "invalid field `input_shape`: batch must be 1 and dims non-zero"},
        {"zero channel",
         [](ModelManifestSpec& s) {
             s.input_shape = {1, 0, 384, 384};
         },
         "invalid field `input_shape`: batch must be 1 and dims non-zero"},
        {"license of spaces", [](ModelManifestSpec& s) { s.license = " \t\xe3\x80\x80 "; },
         "invalid field `license`: must not be empty"},
        {"preprocessing empty", [](ModelManifestSpec& s) { s.preprocessing_version = ""; },
         "invalid field `preprocessing_version`: must not be empty"},
        {"mapping of spaces", [](ModelManifestSpec& s) { s.mapping_version = "  "; },
         "invalid field `mapping_version`: must not be empty"},
        {"id in upper case", [](ModelManifestSpec& s) { s.id = "MARQO-NSFW-384"; },
         "unknown model id `MARQO-NSFW-384`"},
        {"repo before revision",
         [](ModelManifestSpec& s) {
             // Breaks two neighbouring checks: the repo message must win. The next two rows do the
             // same for revision against file and file against digest, which links the four into
             // one order.
             s.repo = "a";
             s.revision = "x";
         },
         "invalid Hugging Face repo `a`"},
        {"revision before file",
         [](ModelManifestSpec& s) {
             s.revision = "x";
             s.file = "/";
         },
         "revision `x` is not a 40-hex commit id"},
        {"file before digest",
         [](ModelManifestSpec& s) {
             s.file = "/";
             s.sha256 = "x";
         },
         "invalid repo file path `/`"},
        {"digest", [](ModelManifestSpec& s) { s.sha256 = "x"; }, "`x` is not a SHA-256 hex digest"},
        {"url with upper-case revision",
         [](ModelManifestSpec& s) {
             // The same commit as in the good spec, spelled in upper case. The revision parser
             // would accept it, but the url is compared as text with one built from the lowered
             // revision, so the spelling alone makes it fail.
             s.url =
                 "https://huggingface.co/Marqo/nsfw-image-detection-384/resolve/"
                 "B2D8F0C3ABE6E05062288460ECF58E42EA690E84/onnx/model.onnx";
         },
         "url `https://huggingface.co/Marqo/nsfw-image-detection-384/resolve/"
         "B2D8F0C3ABE6E05062288460ECF58E42EA690E84/onnx/model.onnx` is not the canonical pinned Hugging Face "
         "url"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh spec for each row keeps one row's edits from reaching the next, and the
        // validator takes it by move.
        ModelManifestSpec spec = good_image_spec();
        row.edit(spec);
        auto result = validate_model_manifest(std::move(spec));
        // Reading `error()` needs a failed result, so an unexpected success ends the test here and
        // the later rows do not run.
        ASSERT_FALSE(result);
        EXPECT_EQ(error_text(result.error()), row.text);
    }
}

TEST(ValidateModelManifest, KeepsUntrimmedTextsAndAcceptsTheCanonicalUrl) {
    ModelManifestSpec spec = good_image_spec();
    // White space at the ends is ignored when deciding whether the text is blank, but the stored
    // value keeps it.
    spec.license = "  Apache-2.0 ";
    // An upper-case revision together with a lower-case url must pass, since the canonical url is
    // built from the parsed revision and not from the text of the spec.
    spec.revision = "B2D8F0C3ABE6E05062288460ECF58E42EA690E84";
    spec.url = "https://huggingface.co/Marqo/nsfw-image-detection-384/resolve/" + std::string(kRevision) +
               "/onnx/model.onnx";
    auto manifest = validate_model_manifest(std::move(spec));
    // The message after `<<` is evaluated when the assertion fails, so `error()` is not called on
    // a good result.
    ASSERT_TRUE(manifest) << error_text(manifest.error());
    EXPECT_EQ(manifest->license, "  Apache-2.0 ");
    EXPECT_EQ(manifest->revision.text(), kRevision);
    EXPECT_EQ(manifest->id, ImageModel::Marqo);
    EXPECT_EQ(manifest->sha256, *parse_sha256_digest(kDigest));
}

// Follows the image table, with pins in place of a single file. Within the model pin the rows fix
// the order size, path, extension, repo. The extension is compared with case, and `.onnx` alone is
// refused because a name must come before it.
TEST(ValidateTextManifest, EachCheckFailsAloneInItsOrder) {
    struct Row {
        const char* name;
        std::function<void(TextModelManifestSpec&)> edit;
        const char* text;
    };
    const Row rows[] = {
        {"license first",
         [](TextModelManifestSpec& s) {
             // Two faults again: license is reported, so it is checked before the token limit.
             s.license = " ";
             s.max_tokens = 0;
         },
         "invalid field `license`: must not be empty"},
        {"max_tokens 1", [](TextModelManifestSpec& s) { s.max_tokens = 1; },
         "invalid field `max_tokens`: must be between 2 and 512"},
        {"max_tokens 513", [](TextModelManifestSpec& s) { s.max_tokens = 513; },
         "invalid field `max_tokens`: must be between 2 and 512"},
        {"embedding_dim 0", [](TextModelManifestSpec& s) { s.embedding_dim = 0; },
         "invalid field `embedding_dim`: must be between 1 and 4096"},
        {"embedding_dim 4097", [](TextModelManifestSpec& s) { s.embedding_dim = 4097; },
         "invalid field `embedding_dim`: must be between 1 and 4096"},
        {"output_name", [](TextModelManifestSpec& s) { s.output_name = "\n"; },
         "invalid field `output_name`: must not be empty"},
        {"embedding_version", [](TextModelManifestSpec& s) { s.embedding_version = ""; },
         "invalid field `embedding_version`: must not be empty"},
        {"id in another case", [](TextModelManifestSpec& s) { s.id = "MiniLM-L6-v2-int8"; },
         "unknown model id `MiniLM-L6-v2-int8`"},
        {"model size zero before its path",
         [](TextModelManifestSpec& s) {
             // `//` would fail as a path as well, but the size message must come first.
             s.model.size_bytes = 0;
             s.model.file = "//";
         },
         "invalid field `model`: size must be non-zero"},
        {"model path before extension", [](TextModelManifestSpec& s) { s.model.file = "onnx//model.onnx"; },
         "invalid repo file path `onnx//model.onnx`"},
        {"model extension upper case", [](TextModelManifestSpec& s) { s.model.file = "onnx/model.ONNX"; },
         "invalid field `model`: file has the wrong extension"},
        {"model named only the extension", [](TextModelManifestSpec& s) { s.model.file = ".onnx"; },
         "invalid field `model`: file has the wrong extension"},
        {"model extension before repo",
         [](TextModelManifestSpec& s) {
             // `.json` is the right ending for the tokenizer and the wrong one for the model, so
             // the extension rule depends on which pin is being checked.
             s.model.file = "model.json";
             s.model.repo = "x";
         },
         "invalid field `model`: file has the wrong extension"},
        {"model repo", [](TextModelManifestSpec& s) { s.model.repo = "x"; }, "invalid Hugging Face repo `x`"},
        {"model revision", [](TextModelManifestSpec& s) { s.model.revision = "abc"; },
         "revision `abc` is not a 40-hex commit id"},
        {"model digest", [](TextModelManifestSpec& s) { s.model.sha256 = "abc"; },
         "`abc` is not a SHA-256 hex digest"},
        {"tokenizer needs .json", [](TextModelManifestSpec& s) { s.tokenizer.file = "tokenizer.onnx"; },
         "invalid field `tokenizer`: file has the wrong extension"},
        {"tokenizer size", [](TextModelManifestSpec& s) { s.tokenizer.size_bytes = 0; },
         "invalid field `tokenizer`: size must be non-zero"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextModelManifestSpec spec = build_text_manifest();
        row.edit(spec);
        auto result = validate_text_manifest(std::move(spec));
        ASSERT_FALSE(result);
        EXPECT_EQ(error_text(result.error()), row.text);
    }
}

TEST(ValidateTextManifest, BoundsAreInclusiveAndPinsGetTheirKeys) {
    // The pairs hold both lower bounds (2 and 1) and then both upper bounds (512 and 4096). The
    // table above refuses their outer neighbours 1, 513, 0 and 4097, so a limit that is off by one
    // fails in one test or the other.
    for (const auto& [tokens, dim] : {std::pair{2u, 1u}, std::pair{512u, 4096u}}) {
        TextModelManifestSpec spec = build_text_manifest();
        spec.max_tokens = tokens;
        spec.embedding_dim = dim;
        auto manifest = validate_text_manifest(std::move(spec));
        ASSERT_TRUE(manifest) << error_text(manifest.error());
        // The spec's pins get their keys during validation: the model takes the id text and the
        // tokenizer takes the same text with `-tokenizer` added, which keeps the two apart
        // wherever files are stored by key.
        EXPECT_EQ(manifest->model.key, "minilm-l6-v2-int8");
        EXPECT_EQ(manifest->tokenizer.key, "minilm-l6-v2-int8-tokenizer");
    }
}

TEST(BuiltinManifests, CarryThePublishedPinsAndAreBuiltOnce) {
    const ModelManifest& marqo = marqo_manifest();
    EXPECT_EQ(marqo.repo.text(), "Marqo/nsfw-image-detection-384");
    EXPECT_EQ(marqo.size_bytes, 22'527'617u);
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas,
    // and braces do not protect the commas inside `InputShape{1, 3, 384, 384}`.
    EXPECT_EQ((marqo.input_shape), (InputShape{1, 3, 384, 384}));
    EXPECT_EQ(hub_file_url(marqo.repo, marqo.revision, marqo.file),
              "https://huggingface.co/Marqo/nsfw-image-detection-384/resolve/"
              "b2d8f0c3abe6e05062288460ecf58e42ea690e84/onnx/model.onnx");

    const ModelManifest& nudenet = nudenet_manifest();
    EXPECT_EQ(nudenet.id, ImageModel::NudeNet);
    EXPECT_EQ(nudenet.file.text(), "320n.onnx");
    EXPECT_EQ(domain::sha256_to_hex(nudenet.sha256),
              "c15d8273adad2d0a92f014cc69ab2d6c311a06777a55545f2c4eb46f51911f0f");
    // Compares addresses, not values: lookup by id must return the very object that the named
    // function returns, and a second call must not build another.
    EXPECT_EQ(&image_manifest(ImageModel::NudeNet), &nudenet);
    EXPECT_EQ(&image_manifest(ImageModel::NudeNet), &image_manifest(ImageModel::NudeNet));

    const TextModelManifest& text = text_manifest();
    EXPECT_EQ(text.model.file.text(), "onnx/model_int8.onnx");
    EXPECT_EQ(text.tokenizer.size_bytes, 711'661u);
    // Model and tokenizer are pinned to one commit, so their files belong together.
    EXPECT_EQ(text.tokenizer.revision, text.model.revision);
    EXPECT_EQ(text.output_name, "last_hidden_state");
    EXPECT_TRUE(text.l2_normalised);
    EXPECT_EQ(&text_manifest(), &text);
}

TEST(BuiltinManifests, DebugFormsListFieldsInOrder) {
    // The whole text is compared, so adding, renaming or reordering a field in the debug form
    // needs a change here. Names and texts are quoted, while the digest is bare hex.
    EXPECT_EQ(
        debug_string(nudenet_manifest()),
        "ModelManifest { id: NudeNet, repo: HfRepo(\"deepghs/nudenet_onnx\"), "
        "revision: Revision(\"44956a0587943016350c7815f9e0dec089d45cae\"), file: RepoFile(\"320n.onnx\"), "
        "size_bytes: 12150158, sha256: c15d8273adad2d0a92f014cc69ab2d6c311a06777a55545f2c4eb46f51911f0f, "
        "license: \"Apache-2.0\", input_shape: [1, 3, 320, 320], "
        "preprocessing_version: \"nudenet-320-centred-letterbox-v3\", "
        "mapping_version: \"nudenet-anatomical-nms-v3\" }");
    // The long text form is checked at its two ends; a change between them passes unnoticed.
    const std::string text = debug_string(text_manifest());
    EXPECT_TRUE(
        text.starts_with("TextModelManifest { id: MiniLmL6V2Int8, model: ArtifactPin { key: "
                         "\"minilm-l6-v2-int8\", repo: HfRepo(\"Xenova/all-MiniLM-L6-v2\")"))
        << text;
    EXPECT_TRUE(
        text.ends_with("pooling: Mean, l2_normalised: true, output_name: \"last_hidden_state\", "
                       "embedding_version: \"minilm-mean-l2-v1\" }"))
        << text;
}

TEST(ManifestSource, BuiltinOrPinnedToStandIns) {
    EXPECT_EQ(&builtin_manifest_source()->image(ImageModel::Marqo), &marqo_manifest());
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    // Marqo and the text model are pinned to the three bytes and NudeNet is left as built in, so
    // the checks below show that each replacement stays with its own model.
    auto source = fixed_manifest_source(ManifestSet{.marqo = pinned_to(marqo_manifest(), bytes),
                                                    .nudenet = nudenet_manifest(),
                                                    .text = pinned_to(text_manifest(), bytes)});
    EXPECT_EQ(source->image(ImageModel::Marqo).size_bytes, 3u);
    EXPECT_EQ(source->image(ImageModel::Marqo).sha256,
              domain::sha256_of(std::span<const std::uint8_t>(bytes)));
    // Pinning changes size and digest and leaves the origin of the file alone.
    EXPECT_EQ(source->image(ImageModel::Marqo).repo, marqo_manifest().repo);
    EXPECT_EQ(source->image(ImageModel::NudeNet), nudenet_manifest());
    EXPECT_EQ(source->text().model.size_bytes, 3u);
    // For a text manifest `pinned_to` replaces the model pin and keeps the tokenizer's. A caller
    // with its own tokenizer bytes has to set that pin itself.
    EXPECT_EQ(source->text().tokenizer, text_manifest().tokenizer);
}

TEST(ValidateEntry, ChecksRevisionThenDigest) {
    auto ok = validate_entry({.revision = "B2D8F0C3ABE6E05062288460ECF58E42EA690E84",
                              .sha256 = std::string(kDigest),
                              .size_bytes = 5});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->revision.text(), kRevision);
    EXPECT_EQ(ok->size_bytes, 5u);
    // Both fields are bad and the revision code is returned; the next case repairs the revision so
    // that the digest error can show.
    auto both_bad = validate_entry({.revision = "r", .sha256 = "d", .size_bytes = 5});
    ASSERT_FALSE(both_bad);
    EXPECT_EQ(both_bad.error().code, ManifestError::Code::InvalidRevision);
    auto digest_bad = validate_entry({.revision = std::string(kRevision), .sha256 = "d", .size_bytes = 5});
    ASSERT_FALSE(digest_bad);
    EXPECT_EQ(digest_bad.error().code, ManifestError::Code::InvalidSha256);
}

TEST(ModelWords, ParsersAndDebugNames) {
    // Each listed value must survive the trip to its word and back, which also shows that no two
    // listed values share a word.
    for (const ImageModel model : kImageModels) EXPECT_EQ(core::parse_word<ImageModel>(core::word(model)), model);
    for (const ExecutionProvider provider : kExecutionProviders)
        EXPECT_EQ(core::parse_word<ExecutionProvider>(core::word(provider)), provider);
    // `Marqo` is the enumerator's spelling, as debug output uses it. The parser knows the model's
    // word and must refuse this one.
    EXPECT_EQ(core::parse_word<ImageModel>("Marqo"), std::nullopt);
    EXPECT_EQ(debug_name(ExecutionProvider::CoreMl), "CoreMl");
}

}  // namespace
}  // namespace tamsel::inference
