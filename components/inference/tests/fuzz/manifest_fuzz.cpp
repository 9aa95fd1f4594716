// Feeds arbitrary texts to the manifest and pin parsers and validators. Any crash or sanitizer
// report is a finding; so is an accepted text that breaks its type's rule or does not parse back
// to the same value, and a refusal whose display text lacks the text refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/inference/addresses.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/manifest.hpp"

namespace {

namespace inf = tamsel::inference;

// Aborts in builds with NDEBUG too, where assert would vanish, so the fuzzer sees a broken rule as
// a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// Fields separated by newlines; numbers taken from the first bytes.
std::vector<std::string> fields_of(std::string_view input, std::size_t count) {
    std::vector<std::string> fields;
    // Stops one field short of `count`, so the last field takes the whole rest: of ten lines cut
    // into nine fields, the ninth holds two lines and the newline between them.
    while (fields.size() + 1 < count) {
        const std::size_t cut = input.find('\n');
        if (cut == std::string_view::npos) break;
        fields.emplace_back(input.substr(0, cut));
        input.remove_prefix(cut + 1);
    }
    // Runs even when no newline was found. "a\nb" with a count of 9 gives "a", "b" and seven empty
    // fields, so the caller can index f[0] to f[8] unchecked.
    fields.emplace_back(input);
    while (fields.size() < count) fields.emplace_back();
    return fields;
}

// Folds ASCII letters only, whatever the locale; gives the form in which accepted revisions and
// digests must come back.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Each field passes through all four parsers, whatever role it plays in the specs built later.
void parsers(const std::string& text) {
    if (auto repo = inf::parse_hf_repo(text)) {
        // A repo keeps the case it was given, unlike the revision and the digest below.
        check(repo->text() == text);
        check(std::count(text.begin(), text.end(), '/') == 1);
    } else {
        check(inf::to_string(repo.error()).find(text) != std::string::npos);
    }
    if (auto revision = inf::parse_revision(text)) {
        check(revision->text() == lower(text) && revision->text().size() == 40);
        check(inf::parse_revision(revision->text())->text() == revision->text());
    } else {
        check(revision.error().text == text);
    }
    if (auto file = inf::parse_repo_path(text)) {
        check(!text.empty() && text.front() != '/' && text.back() != '/' &&
              text.find("//") == std::string::npos);
        check(inf::parse_repo_path(file->text())->text() == text);
        check(inf::repo_file_name(text).size() <= text.size());
    }
    if (auto digest = inf::parse_sha256_digest(text)) {
        check(tamsel::domain::sha256_to_hex(*digest) == lower(text));
        (void)inf::mirror_file_url(text, *digest);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Byte 3 must exist: it is the last shape dimension and also the first character of the text.
    if (size < 4) return 0;
    const std::uint8_t knobs = data[0];
    // Little-endian, so bytes 0x34 0x12 give 4660; no size tried here exceeds 65535.
    const std::uint64_t number = data[1] | (static_cast<std::uint64_t>(data[2]) << 8);
    const std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);
    const auto f = fields_of(input, 9);
    for (const std::string& field : f) parsers(field);

    // Bit 0 of `knobs` chooses between a fuzzed id and a fixed one, bit 1 adds a url, and bit 2
    // sets the first dimension to 1 instead of 2.
    inf::ModelManifestSpec image{.id = (knobs & 1) ? f[0] : std::string("marqo-nsfw-384"),
                                 .repo = f[1],
                                 .revision = f[2],
                                 .file = f[3],
                                 .sha256 = f[4],
                                 .license = f[5],
                                 .preprocessing_version = f[6],
                                 .mapping_version = f[7],
                                 .url = (knobs & 2) ? std::optional<std::string>(f[8]) : std::nullopt,
                                 .size_bytes = number,
                                 .input_shape = {knobs & 4U ? 1U : 2U, data[1], data[2], data[3]}};
    if (auto manifest = inf::validate_model_manifest(image)) {
        // An accepted manifest keeps the size it was given, and a url is accepted only if it
        // equals the one built from the parsed repo, revision and file.
        check(manifest->size_bytes == number && !inf::debug_string(*manifest).empty());
        if (image.url)
            check(*image.url == inf::hub_file_url(manifest->repo, manifest->revision, manifest->file));
    } else {
        check(!inf::to_string(manifest.error()).empty());
    }

    // Shares its fields with the image manifest, so one input tries the same repo, revision, file
    // and digest against several validators.
    const inf::ArtifactSpec pin{
        .repo = f[1], .revision = f[2], .file = f[3], .sha256 = f[4], .size_bytes = number};
    // Bit 3 selects the required file ending, which an accepted pin must have.
    if (auto artifact = inf::validate_artifact_pin(f[0], pin, (knobs & 8) ? ".json" : ".onnx", "model"))
        check(artifact->file.text().ends_with((knobs & 8) ? ".json" : ".onnx") && artifact->key == f[0]);

    // Masking with 0x3FF gives 0 to 1023 tokens, on both sides of the accepted 2 to 512: 513 must
    // be refused, while 1026 wraps to 2.
    inf::TextModelManifestSpec text{
        .id = (knobs & 16) ? f[0] : std::string("minilm-l6-v2-int8"),
        .model = pin,
        .tokenizer = {.repo = f[1], .revision = f[2], .file = f[8], .sha256 = f[4], .size_bytes = number},
        .license = f[5],
        .output_name = f[6],
        .embedding_version = f[7],
        .max_tokens = static_cast<std::uint32_t>(number & 0x3FF),
        .embedding_dim = static_cast<std::uint32_t>(number),
        .l2_normalised = (knobs & 32) != 0};
    if (auto manifest = inf::validate_text_manifest(text))
        check(manifest->max_tokens >= 2 && manifest->max_tokens <= 512 &&
              !inf::debug_string(*manifest).empty());

    // Only the refusal is checked here: its text must begin by naming the store state as corrupt.
    const auto entry =
        inf::entry_from_stored(inf::StoredEntry{.revision = f[2], .sha256 = f[4], .size_bytes = number});
    if (!entry)
        check(inf::to_string(entry.error()).starts_with("model store state is corrupt: "));
    return 0;
}
