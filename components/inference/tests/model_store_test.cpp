/*
 * Exercises the on-disk model store against a temporary folder: installing a downloaded file,
 * checking it again, reading it back, pruning old revisions and removing an item. Tests pass
 * made-up bytes and a matching manifest through install_bytes, then tamper with the model file,
 * its marker or state.json and look at what the next call returns. The state record decides
 * whether a pin counts as installed, while the marker decides whether the file must be hashed
 * again. Both live in the item's folder, so a test that damages one has to install first. The last
 * test covers the conversion of file times that markers depend on.
 */
#include "tamsel/inference/model_store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>

#include "store_fixture.hpp"
#include "tamsel/inference/store_records.hpp"

namespace tamsel::inference {
namespace {

namespace fs = std::filesystem;
using testing::install_bytes;
using testing::kRevisionA;
using testing::kRevisionB;
using testing::kRevisionC;
using testing::manifest_for;
using testing::model_bytes;
using testing::read_file;
using testing::StoreFolder;
using testing::write_file;

// Each test gets its own StoreFolder, so nothing installed by one test is visible to another. The
// helpers all point at the nudenet-320n item, which is the one manifest_for describes.
class ModelStoreTest : public ::testing::Test {
protected:
    ModelStore& store() { return m_folder.store; }
    fs::path item() { return item_folder(store(), "nudenet-320n"); }
    void write_state(std::string_view text) { write_file(item() / "state.json", text); }

    StoreFolder m_folder;
};

// Builds one entry of state.json, with doubled braces standing for literal ones in the format
// string. The revision is a separate argument, so a row can pair a malformed or foreign revision
// with an otherwise correct digest and size.
std::string entry_text(std::string_view revision, const ModelManifest& manifest) {
    return fmt::format(R"({{"revision":"{}","sha256":"{}","size_bytes":{}}})", revision,
                       domain::sha256_to_hex(manifest.sha256), manifest.size_bytes);
}

// Sorting is needed because directory_iterator gives entries in no specified order. The order is
// by byte value, so expected lists must put digits before letters and upper case before lower
// case.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ModelStoreTest, NothingInstalledYet) {
    const ModelManifest manifest = manifest_for(model_bytes(100));
    // A store with nothing in it answers false, not an error. The extra parentheses keep the comma
    // between the template arguments from splitting the macro's arguments.
    EXPECT_EQ(is_installed(store(), manifest), (Result<bool, ModelStoreError>(false)));
    const auto verified = verify_installed_file(store(), manifest);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), ModelStoreError(store_error::ArtifactNotInstalled{"nudenet-320n"}));
    const auto bytes = read_installed_image_model(store(), manifest);
    ASSERT_FALSE(bytes);
    // The same absence is reported in two ways: the check of a file names the item, while the read
    // of an image model names the model.
    EXPECT_EQ(bytes.error(), ModelStoreError(store_error::ModelNotInstalled{ImageModel::NudeNet}));
    EXPECT_EQ(artifact_path(store(), manifest), store().root / "nudenet-320n" / kRevisionA / "model.onnx");
    EXPECT_EQ(partial_path(store(), manifest),
              store().root / "nudenet-320n" / "partial" / (std::string(kRevisionA) + ".part"));
}

TEST_F(ModelStoreTest, InstallWritesPrettyStateAndAFreshMarkerThatVerificationTrusts) {
    const std::string bytes = model_bytes(3000);
    const ModelManifest manifest = manifest_for(bytes);
    install_bytes(store(), manifest, bytes);

    // Pins the exact text of the record: two-space indent, an explicit null for the missing last
    // known good entry, and no newline at the end. Any change in the rendering fails here, even if
    // it still parses.
    EXPECT_EQ(read_file(item() / "state.json"),
              "{\n  \"active\": {\n    \"revision\": \"" + std::string(kRevisionA) +
                  "\",\n    \"sha256\": \"" + domain::sha256_to_hex(manifest.sha256) +
                  "\",\n    \"size_bytes\": 3000\n  },\n  \"last_known_good\": null\n}");
    EXPECT_EQ(names_in(item()), (std::vector<std::string>{std::string(kRevisionA), "partial", "state.json"}));
    EXPECT_EQ(names_in(item() / kRevisionA),
              (std::vector<std::string>{"model.onnx", "model.onnx.verified.json"}));
    // The part file is gone after the install, although its "partial" folder stays behind, as the
    // listing above shows.
    EXPECT_FALSE(fs::exists(partial_path(store(), manifest)));
    EXPECT_EQ(read_file(artifact_path(store(), manifest)), bytes);

    const auto verified = verify_installed_file(store(), manifest);
    ASSERT_TRUE(verified) << to_string(verified.error());
    // The install itself wrote a marker that fits the file, so the first check already gets by
    // without hashing.
    EXPECT_FALSE(verified->hashed);
    EXPECT_EQ(verified->path, artifact_path(store(), manifest));
    EXPECT_EQ(verified->size_bytes, 3000u);
    const auto whole = read_installed_image_model(store(), manifest);
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::string(whole->bytes.begin(), whole->bytes.end()), bytes);
}

// A marker counts only if revision, size and modification time all match exactly. A mismatch is no
// error: the file is hashed, and when the digest fits the pin a correct marker replaces the bad
// one.
TEST_F(ModelStoreTest, AMarkerOffByOneNanosecondForcesARehashAndIsRewritten) {
    const std::string bytes = model_bytes(5000);
    const ModelManifest manifest = manifest_for(bytes);
    install_bytes(store(), manifest, bytes);
    const fs::path marker = marker_path(store(), manifest);
    auto written = parse_verified_marker(read_file(marker));
    ASSERT_TRUE(written);

    struct Row {
        const char* name;
        VerifiedMarker marker;
    };
    // Each copy gets exactly one altered field, so a row that fails to force a hash points to the
    // one comparison that is missing.
    VerifiedMarker later = *written, earlier = *written, other_revision = *written, other_size = *written;
    ++later.modified_nanos;
    --earlier.modified_nanos;
    other_revision.revision = std::string(kRevisionB);
    ++other_size.size_bytes;
    const Row rows[] = {{"one ns later", later},
                        {"one ns earlier", earlier},
                        {"other revision", other_revision},
                        {"other size", other_size}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(marker, render_verified_marker(row.marker));
        const auto first = verify_installed_file(store(), manifest);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->hashed);
        // The model file was not touched, so the rewritten marker must equal the one from the
        // install, down to the nanosecond.
        EXPECT_EQ(parse_verified_marker(read_file(marker)).value(), *written);
        // The second check shows that the rewritten marker is really used, and that the cost of
        // hashing is paid once.
        const auto second = verify_installed_file(store(), manifest);
        ASSERT_TRUE(second);
        EXPECT_FALSE(second->hashed);
    }
    // Markers that cannot be parsed count as absent. "[]" is valid JSON but not an object, so it
    // has to be turned down by shape and not only by syntax.
    for (const char* damaged : {"", "{", "[]", "not json"}) {
        SCOPED_TRACE(damaged);
        write_file(marker, damaged);
        const auto verified = verify_installed_file(store(), manifest);
        ASSERT_TRUE(verified);
        EXPECT_TRUE(verified->hashed);
    }
}

TEST_F(ModelStoreTest, ATouchedFileIsHashedAgainAndAChangedOneRefused) {
    const std::string bytes = model_bytes(4096);
    const ModelManifest manifest = manifest_for(bytes);
    install_bytes(store(), manifest, bytes);
    const fs::path path = artifact_path(store(), manifest);

    std::string flipped = bytes;
    // Flipping one bit keeps the length at 4096, so the size check passes and only the digest can
    // reveal the change.
    flipped[2048] = static_cast<char>(flipped[2048] ^ 1);
    write_file(path, flipped);
    const auto changed = verify_installed_file(store(), manifest);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), ModelStoreError(store_error::DigestMismatch{
                                   .expected = manifest.sha256, .actual = domain::sha256_of(flipped)}));

    // Dropping the first byte changes both size and digest. The expected error is SizeMismatch
    // with 4096 against 4095, so the size has to be judged before the digest is reported.
    write_file(path, bytes.substr(1));
    const auto shorter = verify_installed_file(store(), manifest);
    ASSERT_FALSE(shorter);
    EXPECT_EQ(shorter.error(), ModelStoreError(store_error::SizeMismatch{.expected = 4096, .actual = 4095}));
    const auto whole = read_installed_image_model(store(), manifest);
    ASSERT_FALSE(whole);
    // Reading the model runs into the same error as the check, so callers of either see one cause
    // for one fault.
    EXPECT_EQ(whole.error(), shorter.error());

    write_file(path, bytes);
    const auto restored = verify_installed_file(store(), manifest);
    ASSERT_TRUE(restored);
    // The bytes are the installed ones again, but the writes have moved the modification time away
    // from the marker's, so only a fresh hash can accept the file.
    EXPECT_TRUE(restored->hashed);
}

// The model file is intact here. Hashing it succeeds, yet the result is an Io error because the
// new marker has nowhere to go.
TEST_F(ModelStoreTest, AMarkerThatCannotBeWrittenFailsTheVerification) {
    const std::string bytes = model_bytes(100);
    const ModelManifest manifest = manifest_for(bytes);
    install_bytes(store(), manifest, bytes);
    fs::remove(marker_path(store(), manifest));
    // A folder in the marker's place blocks the write whatever rights the test runs with, which
    // taking away permissions would not do for a privileged user.
    fs::create_directory(marker_path(store(), manifest));
    const auto verified = verify_installed_file(store(), manifest);
    ASSERT_FALSE(verified);
    EXPECT_TRUE(std::holds_alternative<store_error::Io>(verified.error()))
        << to_string(verified.error());
}

// Only state.json changes from row to row; the model file and its marker stay as installed. Each
// result therefore comes from how the record was read.
TEST_F(ModelStoreTest, StateFilesAreReadStrictly) {
    const std::string bytes = model_bytes(64);
    const ModelManifest manifest = manifest_for(bytes);
    install_bytes(store(), manifest, bytes);
    const std::string good = entry_text(kRevisionA, manifest);
    std::string upper(kRevisionA);
    // The cast to unsigned char is required because toupper is undefined for negative char values.
    // Digits pass through unchanged.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // NotInstalled is a successful read whose answer is false, while Corrupt is an error. The
    // branches below keep the two apart.
    enum class Reads : std::uint8_t { Installed, NotInstalled, Corrupt };
    struct Row {
        const char* name;
        std::string state;
        Reads reads;
    };
    // A pin counts as installed if either entry matches it, so a null active entry is fine, and
    // leaving out last_known_good altogether is accepted too. The malformed rows break one thing
    // each: substr(1) leaves 39 digits, while 39 times "a" plus "g" has the right length of 40 but
    // a wrong last digit. The last row carries one closing brace too many.
    const Row rows[] = {
        {"matching last known good only", "{\"active\":null,\"last_known_good\":" + good + "}",
         Reads::Installed},
        {"revision in upper case", "{\"active\":" + entry_text(upper, manifest) + "}", Reads::Installed},
        {"other revision active", "{\"active\":" + entry_text(kRevisionB, manifest) + "}",
         Reads::NotInstalled},
        {"revision of 39 digits", "{\"active\":" + entry_text(kRevisionA.substr(1), manifest) + "}",
         Reads::Corrupt},
        {"revision not hex", "{\"active\":" + entry_text(std::string(39, 'a') + "g", manifest) + "}",
         Reads::Corrupt},
        {"digest not hex",
         R"({"active":{"revision":")" + std::string(kRevisionA) + R"(","sha256":"zz","size_bytes":64}})",
         Reads::Corrupt},
        {"active given twice", "{\"active\":" + good + ",\"active\":" + good + "}", Reads::Corrupt},
        {"text after the object", "{\"active\":" + good + "}}", Reads::Corrupt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_state(row.state);
        const auto installed = is_installed(store(), manifest);
        const auto verified = verify_installed_file(store(), manifest);
        if (row.reads == Reads::Corrupt) {
            ASSERT_FALSE(installed);
            EXPECT_TRUE(std::holds_alternative<store_error::StateCorrupt>(installed.error()))
                << to_string(installed.error());
            ASSERT_FALSE(verified);
            // Both calls must pass on the same StateCorrupt error; a damaged record must not turn
            // into "not installed" on one path only.
            EXPECT_EQ(verified.error(), installed.error());
            EXPECT_FALSE(read_installed_image_model(store(), manifest));
        } else {
            ASSERT_TRUE(installed);
            EXPECT_EQ(*installed, row.reads == Reads::Installed);
            // With revision B active the file of revision A still lies on disk, yet the check
            // refuses it: the record decides, not the presence of the file.
            EXPECT_EQ(verified.has_value(), row.reads == Reads::Installed);
        }
    }
    write_state("{\"active\":" + good + ",\"active\":" + good + "}");
    const auto corrupt = read_store_state(store(), "nudenet-320n");
    ASSERT_FALSE(corrupt);
    // Only the start of the message is compared, so the position after the line number is free to
    // change.
    EXPECT_TRUE(to_string(corrupt.error())
                    .starts_with("model store state is corrupt: duplicate field `active` at line 1"))
        << to_string(corrupt.error());
}

// Installs three revisions in turn. After A and B the record holds B active and A last known good;
// installing C shifts this to C and B, and A drops out and loses its folder.
TEST_F(ModelStoreTest, InstallKeepsTheActiveAndLastKnownGoodRevisionsAndPrunesTheRest) {
    const std::string a = model_bytes(100, 1), b = model_bytes(200, 2), c = model_bytes(300, 3);
    const ModelManifest ma = manifest_for(a, kRevisionA), mb = manifest_for(b, kRevisionB),
                        mc = manifest_for(c, kRevisionC);
    install_bytes(store(), ma, a);
    install_bytes(store(), mb, b);
    write_file(item() / "notes.txt", "kept");
    // This has the name of a part file but lies directly in the item folder. Pruning must leave it
    // alone, because the name is not a bare revision.
    write_file(item() / partial_path(store(), mc).filename(), "a stray file");
    install_bytes(store(), mc, c);

    const auto state = read_store_state(store(), "nudenet-320n");
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->active && state->last_known_good);
    EXPECT_EQ(state->active->revision, mc.revision);
    EXPECT_EQ(state->last_known_good->revision, mb.revision);
    EXPECT_EQ(names_in(item()), (std::vector<std::string>{std::string(kRevisionB), std::string(kRevisionC),
                                                          std::string(kRevisionC) + ".part", "notes.txt",
                                                          "partial", "state.json"}));
    EXPECT_TRUE(*is_installed(store(), mb));  // the previous build's pin still finds its file
    EXPECT_FALSE(*is_installed(store(), ma));

    // Reinstalling the active revision keeps the last known good one.
    install_bytes(store(), mc, c);
    const auto again = read_store_state(store(), "nudenet-320n");
    ASSERT_TRUE(again);
    // C is already active, so installing it again must not shift it into the last known good slot.
    // That would push B out and cost the fallback.
    EXPECT_EQ(*again, *state);
    // Installing over an existing revision folder leaves no leftovers beside the model and its
    // marker.
    EXPECT_EQ(names_in(item() / kRevisionC),
              (std::vector<std::string>{"model.onnx", "model.onnx.verified.json"}));
    EXPECT_EQ(read_file(artifact_path(store(), mc)), c);
}

// Only a real folder whose name is a revision, and which the state does not list, may be deleted.
// The setup has one such folder, the 40 times "D"; every other entry differs from it in one
// respect.
TEST_F(ModelStoreTest, PruningLeavesFilesLinksAndOtherNames) {
    const std::string bytes = model_bytes(10);
    const ModelManifest manifest = manifest_for(bytes, kRevisionB);
    install_bytes(store(), manifest, bytes);
    fs::create_directories(item() / kRevisionA);
    fs::create_directories(item() / std::string(40, 'D'));  // upper-case hex names a revision too
    fs::create_directories(item() / "not-a-revision");
    fs::create_directories(store().root / "elsewhere");
    // The link bears an unlisted revision's name but is no real folder, so it stays, and so does
    // the folder it points to.
    fs::create_directory_symlink(store().root / "elsewhere", item() / kRevisionC);
    write_file(item() / std::string(40, 'e'), "a file");

    StoreState state = read_store_state(store(), "nudenet-320n").value();
    // The change is made in memory only; state.json on disk still knows nothing of revision A.
    // Pruning goes by the state it is handed, and an entry protects its folder by revision alone,
    // since A's folder is empty and the size of 1 fits no file.
    state.last_known_good =
        StoreEntry{.revision = parse_revision(kRevisionA).value(), .sha256 = {}, .size_bytes = 1};
    ASSERT_TRUE(prune_revisions(store(), "nudenet-320n", state));
    EXPECT_EQ(names_in(item()), (std::vector<std::string>{std::string(kRevisionA), std::string(kRevisionB),
                                                          std::string(kRevisionC), std::string(40, 'e'),
                                                          "not-a-revision", "partial", "state.json"}));
    EXPECT_TRUE(fs::exists(store().root / "elsewhere"));
}

// The part file on disk holds the right bytes. The refusal must therefore come from comparing the
// record of the download with the manifest.
TEST_F(ModelStoreTest, ADownloadThatIsNotThePinIsNotInstalled) {
    const std::string bytes = model_bytes(100);
    const ModelManifest manifest = manifest_for(bytes);
    const fs::path partial = partial_path(store(), manifest);
    write_file(partial, bytes);
    // Each record is wrong in one value only, size 99 instead of 100 or a foreign digest, so both
    // comparisons have to exist.
    const DownloadedFile wrong_size{.path = partial, .sha256 = manifest.sha256, .size_bytes = 99};
    const DownloadedFile wrong_digest{.path = partial, .sha256 = domain::sha256_of("x"), .size_bytes = 100};
    for (const DownloadedFile& file : {wrong_size, wrong_digest}) {
        const auto installed = install_downloaded_file(store(), manifest, file);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), ModelStoreError(store_error::VerifiedFileMismatch{}));
    }
    // A refused install leaves no trace: no revision folder, no state.json, and the part file
    // unchanged.
    EXPECT_EQ(names_in(item()), std::vector<std::string>{"partial"});
    EXPECT_EQ(read_file(partial), bytes);
}

TEST_F(ModelStoreTest, RemovingAModelRemovesItsFolderAndADamagedState) {
    const std::string bytes = model_bytes(100);
    const ModelManifest manifest = manifest_for(bytes);
    // Removing a model that was never installed counts as success, so callers need not check
    // first.
    EXPECT_TRUE(remove_model_files(store(), manifest));
    install_bytes(store(), manifest, bytes);
    write_state("{} trailing");
    // This tests the Result itself, not the bool inside: the trailing text makes the record
    // unreadable, so there is an error and no answer. Removal must still work, as it is the way
    // out of a damaged record.
    ASSERT_FALSE(is_installed(store(), manifest));
    ASSERT_TRUE(remove_model_files(store(), manifest));
    EXPECT_FALSE(fs::exists(item()));
    EXPECT_EQ(is_installed(store(), manifest), (Result<bool, ModelStoreError>(false)));
}

// Files that are not image models are read through their pin alone and come back as plain bytes.
// The file name is taken from the pin, so the tokenizer is not stored as model.onnx.
TEST(ModelStoreArtifacts, TextPinsAreReadWholeAndHashed) {
    StoreFolder folder;
    const std::string bytes = model_bytes(777);
    const ArtifactPin pin = testing::pin_for("minilm-l6-v2-int8-tokenizer", bytes, "tokenizer.json");
    const auto missing = read_installed_artifact(folder.store, pin);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              ModelStoreError(store_error::ArtifactNotInstalled{"minilm-l6-v2-int8-tokenizer"}));
    install_bytes(folder.store, pin, bytes);
    EXPECT_EQ(artifact_path(folder.store, pin),
              folder.store.root / "minilm-l6-v2-int8-tokenizer" / kRevisionA / "tokenizer.json");
    const auto read = read_installed_artifact(folder.store, pin);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), bytes);
    std::string changed = bytes;
    // One flipped bit in the first byte keeps the length of 777, so the expected error is the
    // digest's and not the size's.
    changed[0] = static_cast<char>(changed[0] ^ 0x40);
    write_file(artifact_path(folder.store, pin), changed);
    const auto damaged = read_installed_artifact(folder.store, pin);
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(std::holds_alternative<store_error::DigestMismatch>(damaged.error()));
}

// The result is seconds times 10^9 plus nanoseconds, in an unsigned 64-bit number. Too large a
// time stops at the maximum, and a time before the epoch has no value.
TEST(ModifiedNanos, CountsFromTheEpochAndSaturates) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Row {
        std::int64_t seconds;
        long nanos;
        std::optional<std::uint64_t> expected;
    };
    // The second row gives 1 * 1'000'000'000 + 5. The fourth lands exactly on 2^64 - 1, and one
    // nanosecond more would wrap to 0 without the limit. The last row is one nanosecond before the
    // epoch and yields nullopt, not a huge number.
    constexpr Row rows[] = {
        {0, 0, 0},
        {1, 5, 1'000'000'005},
        {1'767'225'600, 999'999'999, 1'767'225'600'999'999'999u},
        {18'446'744'073, 709'551'615, kMax},
        {18'446'744'073, 709'551'616, kMax},
        {std::numeric_limits<std::int64_t>::max(), 0, kMax},
        {-1, 999'999'999, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(modified_nanos(timespec{.tv_sec = row.seconds, .tv_nsec = row.nanos}), row.expected);
    }
}

}  // namespace
}  // namespace tamsel::inference
