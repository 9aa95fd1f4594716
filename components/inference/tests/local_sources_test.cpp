// Models taken from the person's own folders and the model hub's cache before any download: where
// the hub's clients keep their cache and when they stay offline, the names a pinned file is looked
// for under, the order of the sources, the text model's second published name, and every kind of
// bad copy, which gets a record and the next source without a hang or anything left behind.
#include "tamsel/inference/local_sources.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <iostream>
#include <tuple>

#include "artifact_server.hpp"
#include "store_fixture.hpp"
#include "tamsel/inference/acquire.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fixed_environment.hpp"

namespace tamsel::inference {
namespace {

namespace fs = std::filesystem;
using testing::ArtifactServer;
using testing::manifest_for;
using testing::model_bytes;
using testing::read_file;
using testing::write_file;
using platform::testing::environment_of;

// Several expected messages spell sizes derived from this: 299999 for a copy one byte short,
// 300000 for the pin and 150000 for a copy cut in half. A change here means changing those strings
// too.
constexpr std::size_t kSize = 300'000;

// Each row gives its own environment instead of the process's, so the variables of the machine
// running the test can't change the result. The first rows show precedence by dropping the winner:
// with HF_HUB_CACHE gone the legacy name decides, then HF_HOME, then XDG_CACHE_HOME, then HOME.
// "/work" stands for the working folder.
TEST(HubCacheFolder, IsFoundAsTheHubsClientsFindIt) {
    const struct Row {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string expected;
    } rows[] = {
        {"HF_HUB_CACHE first", {{"HF_HUB_CACHE", "/c"}, {"HUGGINGFACE_HUB_CACHE", "/l"}, {"HF_HOME", "/h"}, {"HOME", "/u"}}, "/c"},
        {"the legacy name next", {{"HUGGINGFACE_HUB_CACHE", "/l"}, {"HF_HOME", "/h"}, {"HOME", "/u"}}, "/l"},
        {"HF_HOME/hub", {{"HF_HOME", "/h"}, {"XDG_CACHE_HOME", "/x"}, {"HOME", "/u"}}, "/h/hub"},
        {"XDG_CACHE_HOME/huggingface/hub", {{"XDG_CACHE_HOME", "/x"}, {"HOME", "/u"}}, "/x/huggingface/hub"},
        {"the home's .cache", {{"HOME", "/u"}}, "/u/.cache/huggingface/hub"},
        {"a home with a trailing slash", {{"HOME", "/u/"}}, "/u/.cache/huggingface/hub"},
        // os.getenv with a default: an empty value is a value, and the empty path is the working folder.
        {"an empty HF_HUB_CACHE is the working folder", {{"HF_HUB_CACHE", ""}, {"HF_HOME", "/h"}}, "/work/"},
        {"an empty HF_HOME gives a relative hub", {{"HF_HOME", ""}, {"HOME", "/u"}}, "/work/hub"},
        {"a relative value is taken against the working folder", {{"HF_HUB_CACHE", "cache/hub"}}, "/work/cache/hub"},
        {"~ is the home", {{"HF_HUB_CACHE", "~/hf"}, {"HOME", "/u"}}, "/u/hf"},
        {"$VAR and ${VAR} are expanded", {{"HF_HUB_CACHE", "$BASE/a/${NAME}"}, {"BASE", "/b"}, {"NAME", "n"}}, "/b/a/n"},
        {"an unset $VAR stays as it is", {{"HF_HUB_CACHE", "/a/$NOT_SET/b"}}, "/a/$NOT_SET/b"},
        {"HF_HOME is expanded too", {{"HF_HOME", "~/h"}, {"HOME", "/u"}}, "/u/h/hub"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Paths are compared element by element, so a trailing slash counts: "/work/" ends in an
        // empty element and is not equal to "/work". That is why the row with the empty
        // HF_HUB_CACHE expects the slash, which joining an empty path to "/work" produces.
        EXPECT_EQ(hub_cache_from(environment_of(row.environment), "/work"), fs::path(row.expected));
    }
}

// Letter case is ignored, but the value is otherwise taken exactly: " 1" with its leading space
// and the short "y" both count as false. The last two rows show when the second variable matters:
// an empty HF_HUB_OFFLINE falls through to TRANSFORMERS_OFFLINE, while "0" is an answer and stops
// there.
TEST(HubOffline, TakesTheHubClientsSpellingsOfTrue) {
    const struct Row {
        std::map<std::string, std::string> environment;
        bool offline;
    } rows[] = {
        {{}, false},
        {{{"HF_HUB_OFFLINE", "1"}}, true},
        {{{"HF_HUB_OFFLINE", "on"}}, true},
        {{{"HF_HUB_OFFLINE", "Yes"}}, true},
        {{{"HF_HUB_OFFLINE", "TRUE"}}, true},
        {{{"HF_HUB_OFFLINE", "0"}}, false},
        {{{"HF_HUB_OFFLINE", "false"}}, false},
        {{{"HF_HUB_OFFLINE", " 1"}}, false},
        {{{"HF_HUB_OFFLINE", "y"}}, false},
        {{{"TRANSFORMERS_OFFLINE", "1"}}, true},
        {{{"HF_HUB_OFFLINE", ""}, {"TRANSFORMERS_OFFLINE", "1"}}, true},
        {{{"HF_HUB_OFFLINE", "0"}, {"TRANSFORMERS_OFFLINE", "1"}}, false},
    };
    for (const Row& row : rows) {
        std::string shown;
        // These rows have no name, so a failure is identified by the row's variables, in the map's
        // order by name.
        for (const auto& [name, value] : row.environment) shown += name + "=" + value + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(hub_offline_from(environment_of(row.environment)), row.offline);
    }
}

// The variable's "/env/b::models:/cli/a:" splits at the colons into /env/b, an empty piece,
// models, /cli/a and another empty piece. The empty pieces are dropped, and /cli/a is dropped
// because the command line gave it already. That leaves two folders from the command line followed
// by two from the variable.
TEST(ModelFolders, CommandLineFirstThenTheVariableLikePath) {
    const std::vector<fs::path> command_line{"/cli/a", "rel"};
    const auto folders =
        model_folders_from(command_line, environment_of({{"TAMSEL_MODELS_FROM", "/env/b::models:/cli/a:"}}), "/work");
    // A folder given as relative is stored joined to the working folder, with its original
    // spelling kept beside it for messages. An absolute one has no such spelling.
    const std::vector<ModelFolder> expected{
        {.path = "/cli/a", .given_relative = std::nullopt},
        {.path = "/work/rel", .given_relative = "rel"},
        {.path = "/env/b", .given_relative = std::nullopt},
        {.path = "/work/models", .given_relative = "models"},
    };
    EXPECT_EQ(folders, expected);
    EXPECT_EQ(describe_folder(folders[3]),
              "/work/models (given as the relative models, taken against the working folder at start)");
    // With neither source set there are no folders at all; the working folder is not used as a
    // default.
    EXPECT_TRUE(model_folders_from({}, environment_of({}), "/work").empty());
}

// Order matters, since the first usable candidate wins. The two names in three placements give six
// paths, with all of the first name's placements ahead of the second's. Then comes one snapshot
// path for each name, and last a single blob path, because a blob is named by digest and not by
// file name.
TEST(CandidateNames, EachNameInEachPlacementThenTheCacheLayout) {
    const ArtifactPin pin = testing::pin_for("text", "bytes", "onnx/model_int8.onnx");
    const std::vector<RepoFile> names{pin.file, testing::pin_for("t", "b", "onnx/model_quantized.onnx").file};
    const std::string rev(testing::kRevisionA);
    const std::string blob = domain::sha256_to_hex(pin.sha256);
    const std::vector<fs::path> expected{
        "/d/test-owner/text-model/onnx/model_int8.onnx",
        "/d/onnx/model_int8.onnx",
        "/d/model_int8.onnx",
        "/d/test-owner/text-model/onnx/model_quantized.onnx",
        "/d/onnx/model_quantized.onnx",
        "/d/model_quantized.onnx",
        "/d/models--test-owner--text-model/snapshots/" + rev + "/onnx/model_int8.onnx",
        "/d/models--test-owner--text-model/snapshots/" + rev + "/onnx/model_quantized.onnx",
        "/d/models--test-owner--text-model/blobs/" + blob,
    };
    EXPECT_EQ(folder_candidates("/d", pin.repo, pin.revision, names, pin.sha256), expected);
    // A file at the repository's top has one name in the folder, not two.
    const ArtifactPin top = testing::pin_for("tok", "bytes", "tokenizer.json");
    // For tokenizer.json the path inside the repository and the bare file name are the same, so
    // those two placements collapse into one. What remains is the path under the repository's
    // name, the bare name, the snapshot and the blob: four.
    EXPECT_EQ(folder_candidates("/d", top.repo, top.revision, std::span(&top.file, 1), top.sha256).size(), 4u);
}

// Every file below a folder with what would show a write, a move or a link.
using Snapshot = std::map<std::string, std::tuple<std::uintmax_t, long, long, unsigned long>>;
// Maps each path to its size, modification time to the nanosecond and hard link count, so two
// snapshots compare with ==. A rewrite with the same bytes shows in the time, a move shows as a
// changed key, and a hard link made elsewhere shows in the count. Access time is left out, since
// merely reading may change it. A folder that doesn't exist gives an empty map.
Snapshot snapshot(const fs::path& folder) {
    Snapshot out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // lstat describes a symbolic link itself and not its target, so a replaced link in the
        // cache's snapshots folder is noticed too.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        out[entry.path().string()] = {static_cast<std::uintmax_t>(info.st_size), info.st_mtim.tv_sec,
                                      info.st_mtim.tv_nsec, static_cast<unsigned long>(info.st_nlink)};
    }
    return out;
}

// Gives each test its own temporary folder, a local server standing in for the hub, and a store
// pointed at that server. The right file is served from the start, so an empty request list proves
// that a local source was used, not that the hub had nothing. Tests choose sources with use(), run
// acquire() and then look at the store, the requests and the captured records.
class LocalSourcesTest : public ::testing::Test {
protected:
    LocalSourcesTest() {
        m_server.serve_file(hub_path(m_manifest.file), m_bytes);
        DownloadConfig config;
        config.hub_origin = m_server.origin();
        // The store takes the client and its configuration by move, so the hub's origin has to be
        // set before this. The server's certificate file goes along because the client must accept
        // this local server.
        m_store = std::make_unique<ModelStore>(m_folder.path() / "models",
                                               DownloadClient(std::move(config), m_server.ca_file()));
        m_store->retry_base_delay = std::chrono::milliseconds(1);
        // One attempt for each download keeps the request counts exact: a refused download shows
        // as one request, not as a series of retries.
        m_store->attempts = 1;
    }

    // Builds the server path for a file in m_manifest's repository and revision. The text model
    // test uses it as well, which holds because its pin names the same repository and revision.
    std::string hub_path(const RepoFile& file) const {
        return fmt::format("/{}/resolve/{}/{}", m_manifest.repo.text(), m_manifest.revision.text(), file.text());
    }
    fs::path folder(std::string_view name) const { return m_folder.path() / name; }
    // The first placement that folder_candidates tries, for example
    // second/test-owner/test-model/onnx/model.onnx below the temporary folder.
    fs::path in_folder(std::string_view name) const {
        return folder(name) / m_manifest.repo.text() / m_manifest.file.text();
    }
    fs::path cache() const { return m_folder.path() / "hub-cache"; }
    // The layout the hub's client writes: the blob named by its SHA-256, the snapshot a link to it.
    void put_in_cache(std::string_view bytes, bool with_snapshot = true) const {
        const fs::path model = cache() / "models--test-owner--test-model";
        // The blob's name comes from the manifest's digest and not from the bytes passed in, so a
        // caller giving other bytes would create a blob whose content does not match its name.
        write_file(model / "blobs" / domain::sha256_to_hex(m_manifest.sha256), bytes);
        if (!with_snapshot) return;
        const fs::path link = model / "snapshots" / m_manifest.revision.text() / m_manifest.file.text();
        fs::create_directories(link.parent_path());
        // A relative link is resolved from the folder that holds it, here snapshots/REVISION/onnx.
        // Three steps up lead through the revision and snapshots to the model's folder, where
        // blobs lies. The count is right only for a file one folder deep in the repository.
        fs::create_symlink(fs::path("../../../blobs") / domain::sha256_to_hex(m_manifest.sha256), link);
    }
    // Replaces all local sources at once, so nothing carries over from an earlier call. Relative
    // folders are taken against the temporary folder, and the empty environment keeps a real
    // TAMSEL_MODELS_FROM from adding any. With with_cache set, the cache is consulted even if its
    // folder was never created.
    void use(std::vector<fs::path> folders, bool with_cache, bool offline = false) {
        m_store->local = LocalSources{.folders = model_folders_from(folders, environment_of({}), m_folder.path()),
                                      .hub_cache = with_cache ? std::optional(cache()) : std::nullopt,
                                      .offline = offline};
    }
    Result<bool, AcquireError> acquire(const ProgressCallback& progress = {}) {
        return acquire_image_model(*m_store, m_manifest, m_cancel, progress);
    }
    // Checks twice: the store's own verification must pass, and the file it points to must equal
    // the bytes the test made, so a mistake in the verification alone would not go unnoticed.
    bool installed_right() const {
        const auto verified = verify_installed_file(*m_store, m_manifest);
        return verified && read_file(verified->path) == m_bytes;
    }
    // The source named by the install record.
    static std::optional<std::string> installed_from(const observe::CaptureSink& events) {
        // Reads what the sink has captured, so the sink must exist before acquire() runs. Without
        // an install record the result is empty.
        const auto record = events.last("models.source_installed");
        if (!record) return std::nullopt;
        return record->msg;
    }
    bool nothing_left_in_partial() const {
        // Looks at the whole folder around the partial file, so a leftover under another name
        // counts as well. A folder that was never created is fine.
        const fs::path partial = partial_path(*m_store, m_manifest).parent_path();
        return !fs::exists(partial) || fs::is_empty(partial);
    }

    // The order of these fields matters. m_manifest is computed from m_bytes and so must come
    // after it, and since members are destroyed in reverse, the store goes before the server it
    // talks to and the folder it writes in.
    platform::testing::TempFolder m_folder;
    ArtifactServer m_server;
    std::string m_bytes = model_bytes(kSize);
    ModelManifest m_manifest = manifest_for(m_bytes);
    std::unique_ptr<ModelStore> m_store;
    CancelFlag m_cancel = cancel_flag_new();
};

TEST_F(LocalSourcesTest, TheSourcesAreTriedInOrderAndEachInstallSaysWhereFrom) {
    write_file(in_folder("second"), m_bytes);
    put_in_cache(m_bytes);
    const struct Row {
        const char* name;
        std::vector<fs::path> folders;
        bool cache;
        std::string from;  // in the install record
        std::size_t requests;
    } rows[] = {
        {"the first folder that holds it", {folder("empty"), folder("second")}, true,
         "installed from folder: \"model_source: " + in_folder("second").string(), 0},
        {"the hub's cache when no folder holds it", {folder("empty")}, true,
         "installed from hub-cache: \"model_source: " + cache().string() + "/models--test-owner--test-model/snapshots/", 0},
        {"the hub when nothing local holds it", {folder("empty")}, false,
         "installed from hub: \"model_source: onnx/model.onnx at ", 1},
    };
    // The folder must exist although it holds nothing: a missing folder is recorded as a refused
    // candidate, and each row below expects no such record. An existing folder without the file is
    // passed over quietly.
    fs::create_directories(folder("empty"));
    // Taken after the last write by the test and before the first acquire(), so a difference at
    // the end can only come from the acquisitions.
    const Snapshot before = snapshot(m_folder.path() / "second");
    const Snapshot cache_before = snapshot(cache());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The store is asked before the other sources, so a file left by the previous row would be
        // found there and no source would be tried.
        ASSERT_TRUE(remove_model_files(*m_store, m_manifest));
        m_server.clear_requests();
        use(row.folders, row.cache);
        // A new sink for each row, so the last record and the counts belong to this row alone.
        observe::CaptureSink events;
        const auto result = acquire();
        ASSERT_TRUE(result) << to_string(result.error());
        EXPECT_TRUE(*result);
        EXPECT_TRUE(installed_right());
        EXPECT_EQ(m_server.requests().size(), row.requests);
        const auto from = installed_from(events);
        ASSERT_TRUE(from);
        EXPECT_NE(from->find(row.from), std::string::npos) << *from;
        EXPECT_EQ(events.count("models.candidate_refused"), 0u);
        EXPECT_TRUE(nothing_left_in_partial());
        const auto state = read_store_state(*m_store, "nudenet-320n");
        ASSERT_TRUE(state && state->active);
        EXPECT_EQ(state->active->sha256, m_manifest.sha256);
    }
    // Read only: nothing in the folder or the cache was written, moved or linked.
    EXPECT_EQ(snapshot(m_folder.path() / "second"), before);
    EXPECT_EQ(snapshot(cache()), cache_before);
}

// In the second pass the cache has no snapshots folder, so the file can be found only through its
// digest. Clearing the cache between passes matters, or the first pass's link would still be
// there.
TEST_F(LocalSourcesTest, TheCacheIsReadBySnapshotAndByTheBlobNamedByTheDigest) {
    for (const bool with_snapshot : {true, false}) {
        SCOPED_TRACE(with_snapshot ? "snapshot link" : "blob alone");
        fs::remove_all(cache());
        ASSERT_TRUE(remove_model_files(*m_store, m_manifest));
        put_in_cache(m_bytes, with_snapshot);
        use({}, true);
        const auto result = acquire();
        ASSERT_TRUE(result) << to_string(result.error());
        EXPECT_TRUE(installed_right());
        EXPECT_TRUE(m_server.requests().empty());
    }
}

TEST_F(LocalSourcesTest, OfflineNothingIsDownloadedAndTheErrorSaysHowToSupplyTheFile) {
    // Both places are enabled but neither exists. The two absences are treated differently: the
    // missing folder gets a record, while the missing cache is only mentioned in the error.
    use({folder("none")}, true, true);
    observe::CaptureSink events;
    const auto result = acquire();
    ASSERT_FALSE(result);
    EXPECT_TRUE(m_server.requests().empty());
    const auto* none = std::get_if<acquire_error::NoSource>(&result.error().kind);
    ASSERT_NE(none, nullptr);
    // Nothing was found anywhere, so no copy was turned down for having the wrong bytes.
    EXPECT_TRUE(none->no_integrity_failure);
    const std::string text = to_string(result.error());
    // The whole text is compared, including the order of the answers: store, folders, cache. There
    // is no answer from the hub, because with downloads off it isn't asked.
    EXPECT_EQ(text, fmt::format("model nudenet-320n (test-owner/test-model, onnx/model.onnx) is not in the folders or "
                                "the hub's cache, and downloads are off (HF_HUB_OFFLINE) [store: not installed; "
                                "folder {}: does not exist; hub-cache {}: not found]; put the file in a folder and "
                                "start with --models-from DIR",
                                folder("none").string(), cache().string()));
    EXPECT_EQ(events.count("models.candidate_refused"), 1u);  // the missing folder

    // The same store with downloads still off now succeeds, so the earlier failure leaves nothing
    // behind that blocks a later try.
    put_in_cache(m_bytes);
    const auto from_cache = acquire();
    ASSERT_TRUE(from_cache) << to_string(from_cache.error());
    EXPECT_TRUE(installed_right());
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(LocalSourcesTest, WhenNoSourceHasItTheErrorNamesEachSourcesAnswer) {
    // Dropping the first byte leaves 299999 bytes, so this copy is refused for its size.
    write_file(in_folder("a"), m_bytes.substr(1));
    // The handler takes the place of the file served by the fixture, so the hub fails as well and
    // each source has a failure to report.
    m_server.set_handler([](const testing::Request&, ArtifactServer&) {
        return testing::reply_of(403);
    });
    use({folder("a")}, true);
    const auto result = acquire();
    ASSERT_FALSE(result);
    const auto* none = std::get_if<acquire_error::NoSource>(&result.error().kind);
    ASSERT_NE(none, nullptr);
    // One answer from each source, in the order they were tried. The refused folder copy is named
    // by its full path, so the person can tell which file was wrong.
    EXPECT_EQ(none->answers,
              (std::vector<std::string>{
                  "store: not installed",
                  fmt::format("folder {}: {}: 299999 bytes, the pin is 300000 bytes", folder("a").string(),
                              in_folder("a").string()),
                  fmt::format("hub-cache {}: not found", cache().string()),
                  "hub: download failed: HTTP 403",
              }));
    EXPECT_NE(to_string(result.error()).find("could be had from no source"), std::string::npos);
    EXPECT_NE(to_string(result.error()).find(kSupplyModelHint), std::string::npos);
}

// The text model's file published under a second name: a 404 for the first asks for the second
// (a refusal of another kind does not), and the local sources look for both names in that order.
TEST_F(LocalSourcesTest, ASecondPublishedNameIsAskedForAfterA404AndLookedForLocally) {
    const std::string tokenizer_bytes = "{}";
    TextModelManifestSpec spec = build_text_manifest();
    // The pin carries the digest and size of m_bytes, so the same bytes satisfy it under either
    // name.
    spec.model = ArtifactSpec{.repo = "test-owner/test-model",
                              .revision = std::string(testing::kRevisionA),
                              .file = "onnx/model_int8.onnx",
                              .sha256 = domain::sha256_to_hex(m_manifest.sha256),
                              .size_bytes = kSize,
                              .also_published_as = {"onnx/model_quantized.onnx"}};
    const TextModelManifest manifest = *validate_text_manifest(spec);
    const ArtifactPin& pin = manifest.model;
    const std::string first = hub_path(pin.file);
    const std::string second = hub_path(pin.also_published_as[0]);
    // Only the second name is served; a request for the first gets a 404 from the server.
    m_server.serve_file(second, m_bytes);
    // The tokenizer is there already: every request below is for the model file.
    const auto fresh = [&] {
        // Removes the whole store and not just the model, so each block below has to install the
        // tokenizer again before it acquires.
        fs::remove_all(m_store->root);
        m_server.clear_requests();
    };
    const auto paths = [&] {
        std::vector<std::string> out;
        for (const auto& request : m_server.requests()) out.push_back(request.path);
        return out;
    };
    // The tokenizer's pin is given the size and digest of the content that each block installs.
    // Otherwise the store would not accept it and a request for the tokenizer would show up in
    // paths().
    const ArtifactPin empty_tokenizer = [&] {
        ArtifactPin copy = manifest.tokenizer;
        copy.size_bytes = 0;
        copy.sha256 = domain::sha256_of("");
        return copy;
    }();
    TextModelManifest text = manifest;
    text.tokenizer = empty_tokenizer;

    {
        SCOPED_TRACE("a 404 for the first name");
        fresh();
        testing::install_bytes(*m_store, StorePin(text.tokenizer), "");
        observe::CaptureSink events;
        const auto result = acquire_text_model(*m_store, text, m_cancel, {});
        ASSERT_TRUE(result) << to_string(result.error());
        EXPECT_EQ(paths(), (std::vector<std::string>{first, second}));
        const auto bytes = read_installed_artifact(*m_store, pin);
        ASSERT_TRUE(bytes) << to_string(bytes.error());
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), m_bytes);
        const auto from = installed_from(events);
        ASSERT_TRUE(from);
        EXPECT_NE(from->find("installed from hub: \"model_source: onnx/model_quantized.onnx at "), std::string::npos)
            << *from;
        // The installed file keeps the pin's first name.
        EXPECT_EQ(artifact_path(*m_store, StorePin(pin)).filename(), "model_int8.onnx");
    }
    {
        SCOPED_TRACE("both names 404: the answer names both");
        fresh();
        testing::install_bytes(*m_store, StorePin(text.tokenizer), "");
        // This handler answers 404 for both names and stays set after the block; the next block
        // replaces it, then clears it with nullptr.
        m_server.set_handler([](const testing::Request&, ArtifactServer&) { return testing::reply_of(404); });
        const auto result = acquire_text_model(*m_store, text, m_cancel, {});
        ASSERT_FALSE(result);
        EXPECT_EQ(paths(), (std::vector<std::string>{first, second}));
        EXPECT_EQ(to_string(result.error()),
                  fmt::format("download failed: HTTP 404 for {0}{1}, HTTP 404 for {0}{2}", m_server.origin(), first,
                              second));
    }
    {
        SCOPED_TRACE("a 403 for the first name is the hub's answer");
        fresh();
        testing::install_bytes(*m_store, StorePin(text.tokenizer), "");
        m_server.set_handler([](const testing::Request&, ArtifactServer&) { return testing::reply_of(403); });
        const auto result = acquire_text_model(*m_store, text, m_cancel, {});
        ASSERT_FALSE(result);
        // A single request: a 403 says nothing about whether the name exists, so the second name
        // is not tried.
        EXPECT_EQ(paths(), (std::vector<std::string>{first}));
        m_server.set_handler(nullptr);
    }
    {
        SCOPED_TRACE("a folder that has only the second name");
        fresh();
        testing::install_bytes(*m_store, StorePin(text.tokenizer), "");
        // The bare second name is the last folder placement tried, so success here means the whole
        // list of names was gone through. Downloads are off, so the hub can't supply the file
        // instead.
        write_file(folder("mine") / "model_quantized.onnx", m_bytes);
        use({folder("mine")}, false, true);
        const auto result = acquire_text_model(*m_store, text, m_cancel, {});
        ASSERT_TRUE(result) << to_string(result.error());
        EXPECT_TRUE(m_server.requests().empty());
        // Reading by the pin finds the file although the folder held it under the second name,
        // since the store keeps it under the first.
        EXPECT_TRUE(read_installed_artifact(*m_store, pin));
    }
}

// Each bad copy in a folder gets a record that says what is wrong with it, and the next source (the
// hub's cache, which has the right file) is taken; nothing hangs, nothing is left in the store's
// partial folder, and no download is asked for.
TEST_F(LocalSourcesTest, EveryBadCopyGetsARecordAndTheNextSource) {
    put_in_cache(m_bytes);
    const fs::path candidate = in_folder("dir");
    const auto plain = [](std::string_view bytes) {
        // The returned function keeps its own copy of the bytes, so a row doesn't depend on how
        // long the string it was made from lives.
        return [bytes = std::string(bytes)](const fs::path& path) { write_file(path, bytes); };
    };
    std::string other = m_bytes;
    // Flips one bit in the middle byte. The size still equals the pin's, so only the digest can
    // tell this copy from the right one.
    other[kSize / 2] = static_cast<char>(other[kSize / 2] ^ 1);
    const struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;  // puts the bad copy at the candidate's path
        std::function<void(const fs::path&)> during;  // done to the file once, while it is read
        std::string reason;                          // in the record
        bool integrity = false;
        fs::path folder_given{};                     // the folder, when not "dir"
    } rows[] = {
        {"a smaller file", plain("abc"), {}, "3 bytes, the pin is 300000 bytes"},
        {"a sparse file of 10 GB, never read",
         [](const fs::path& path) {
             write_file(path, "");
             // Ten times 2^30 is 10737418240, the number in the expected record; the ull suffix is
             // needed because that overflows a 32-bit int. resize_file needs an existing file,
             // hence the write before it, and the extended part is a hole that takes almost no
             // disk space.
             fs::resize_file(path, 10ull << 30);
         },
         {}, "10737418240 bytes, the pin is 300000 bytes"},
        {"the right size with other bytes", plain(other), {}, "the pin's size but other bytes", true},
        {"a folder under the file's name", [](const fs::path& path) { fs::create_directories(path); }, {},
         "a folder, not a file"},
        {"a FIFO under the file's name",
         [](const fs::path& path) {
             fs::create_directories(path.parent_path());
             // An ordinary open of a FIFO for reading blocks until a writer comes, and none ever
             // does here. A candidate opened that way would hang the test instead of being
             // refused.
             ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
         },
         {}, "a named pipe (FIFO), not a file"},
        {"a device under the file's name",
         [](const fs::path& path) {
             fs::create_directories(path.parent_path());
             // /dev/zero can be read without end. The expected reason names a device, so the link
             // is followed and its target is judged, not the link.
             fs::create_symlink("/dev/zero", path);
         },
         {}, "a device, not a file"},
        {"a loop of symbolic links",
         [](const fs::path& path) {
             fs::create_directories(path.parent_path());
             // The two links point at each other, model.onnx to model.onnx.other and back, so
             // resolving either one can't finish.
             fs::create_symlink(path.filename().string() + ".other", path);
             fs::create_symlink(path.filename(), fs::path(path.string() + ".other"));
         },
         {}, "a loop of symbolic links"},
        {"a file that grows while it is read", plain(m_bytes),
         [](const fs::path& path) {
             // Appends 4 bytes to a copy that matched the pin when it was opened, so the growth
             // can be noticed only during or after the read.
             std::ofstream out(path, std::ios::binary | std::ios::app);
             out << "more";
         },
         "grew while it was read"},
        {"a file that shrinks while it is read", plain(m_bytes),
         [](const fs::path& path) { fs::resize_file(path, kSize / 2); },
         "changed while it was read (300000 bytes read, 150000 bytes now"},
        {"a folder that does not exist", [](const fs::path&) {}, {}, "does not exist", false, "missing"},
        {"a file named as the folder", [&](const fs::path&) { write_file(folder("a-file"), "x"); }, {},
         "is not a folder", false, "a-file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears whatever the previous row left at the candidate's path, which may be a folder, a
        // FIFO or a link. The link itself is removed, not its target.
        fs::remove_all(folder("dir"));
        ASSERT_TRUE(remove_model_files(*m_store, m_manifest));
        m_server.clear_requests();
        row.make(candidate);
        use({row.folder_given.empty() ? folder("dir") : folder(row.folder_given.string())}, true);
        bool done = false;
        const ProgressCallback progress = [&](std::uint64_t, std::uint64_t) {
            // Changes the file once, at the first progress call; later calls, which may belong to
            // the copy from the cache, must not touch it again. In the shrinking row the record
            // says 300000 bytes were read and 150000 remain, so the file had been read in full
            // before this cut it, and the change shows in its size afterwards.
            if (!row.during || done) return;
            done = true;
            row.during(candidate);
        };
        observe::CaptureSink events;
        const auto result = acquire(progress);
        ASSERT_TRUE(result) << to_string(result.error());
        EXPECT_TRUE(installed_right());
        EXPECT_TRUE(m_server.requests().empty());
        EXPECT_TRUE(nothing_left_in_partial());
        const auto from = installed_from(events);
        ASSERT_TRUE(from);
        EXPECT_NE(from->find("from hub-cache"), std::string::npos) << *from;
        const auto refused = events.last("models.candidate_refused");
        ASSERT_TRUE(refused);
        // Exactly one record: the bad copy, or the bad folder itself. Candidate names that simply
        // aren't in the folder add none.
        EXPECT_EQ(events.count("models.candidate_refused"), 1u);
        EXPECT_NE(refused->msg.find(row.reason), std::string::npos) << refused->msg;
        EXPECT_NE(refused->msg.find("a copy in folder was not taken"), std::string::npos) << refused->msg;
    }
}

// Unreadable copies: a file of mode 000 (which the superuser reads all the same), and a relative
// folder, which is taken against the working folder of the start and said so.
TEST_F(LocalSourcesTest, AnUnreadableCopyIsRefusedAndARelativeFolderIsSaidSo) {
    put_in_cache(m_bytes);
    write_file(in_folder("dir"), m_bytes);
    // Removes permission on the file only, so its size can still be seen and matches the pin. The
    // refusal therefore comes from opening it.
    fs::permissions(in_folder("dir"), fs::perms::none);
    use({folder("dir")}, true);
    observe::CaptureSink events;
    const auto result = acquire();
    ASSERT_TRUE(result) << to_string(result.error());
    EXPECT_TRUE(installed_right());
    if (::geteuid() != 0) {
        const auto refused = events.last("models.candidate_refused");
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->msg.find("cannot be read: Permission denied"), std::string::npos) << refused->msg;
        EXPECT_NE(installed_from(events)->find("from hub-cache"), std::string::npos);
    } else {
        // The superuser reads a file of mode 000 (and the copy was taken, by its SHA-256); the
        // refusal is seen from an unprivileged child looking at the same file.
        fs::permissions(m_folder.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        const fs::path target = m_folder.path() / "open" / "copy.part";
        fs::create_directories(target.parent_path());
        // The child must be able to write here, so that a failure to create the target can't be
        // what stops the copy, and the check that no target exists means something.
        fs::permissions(target.parent_path(), fs::perms::all);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is changed first, because once the user is no longer root the process may
            // not change its group. Exit code 3 means that dropping privileges failed, 1 that the
            // outcome was wrong and 0 that the refusal was as expected.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            // Calls the copying step directly, since only the refusal is of interest here and the
            // child can't write to the parent's store. _exit then ends the child without running
            // destructors, which would delete the temporary folder the parent still uses.
            const auto outcome =
                copy_candidate(in_folder("dir"), kSize, m_manifest.sha256, target, cancel_flag_new(), {});
            const bool right = outcome && outcome->kind == CandidateOutcome::Kind::Refused &&
                               outcome->reason == "cannot be read: Permission denied" && !fs::exists(target);
            ::_exit(right ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code, so this is checked before the code is read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged look at a file of mode 000 was not refused as unreadable";
    }

    ASSERT_TRUE(remove_model_files(*m_store, m_manifest));
    fs::permissions(in_folder("dir"), fs::perms::owner_read);
    // The relative "dir" resolves to the same folder as before, now readable. With no cache and
    // downloads off it is the only possible source, so a successful acquire() must have used it.
    m_store->local = LocalSources{.folders = model_folders_from(std::vector<fs::path>{"dir"}, environment_of({}), m_folder.path()),
                                  .hub_cache = std::nullopt,
                                  .offline = true};
    observe::CaptureSink relative;
    ASSERT_TRUE(acquire());
    const auto from = installed_from(relative);
    ASSERT_TRUE(from);
    EXPECT_NE(from->find("given as the relative dir, taken against the working folder at start"), std::string::npos)
        << *from;
}

}  // namespace
}  // namespace tamsel::inference
