/*
 * Exercises a registry kept as one JSON document per hive, mostly through a Registry on a
 * temporary folder. Several tests also look at the hive file itself, to see which spelling was
 * stored, that a refused write changed no byte, or that no file was made. Failures are compared by
 * HRESULT, since callers get Windows codes. The last test skips Registry and hands texts straight
 * to the document reader, whose strictness decides which files count as broken.
 */
#include "tamsel/platform/registry.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "registry_hive.hpp"
#include "tamsel/core/testing/words.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::platform {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// text.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folder first, so a test can plant a hive file before any Registry call has
// written one.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The number stays 0 for texts, because tests compare a value read back as a whole.
RegistryValue sz(std::string text) { return {RegistryKind::Sz, std::move(text), 0}; }

// The letter between the numbers keeps names unique: process 1, change 12 gives "p1c12", process
// 11, change 2 gives "p11c2".
std::string fmt_name(int process, int change) {
    return "p" + std::to_string(process) + "c" + std::to_string(change);
}

constexpr const char* k_run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistryTest : public ::testing::Test {
protected:
    // Must be declared before `registry`: members are initialized in this order, and the
    // registry's path is taken from this folder.
    testing::TempFolder folder;
    Registry registry{folder.path() / "registry"};
};

TEST(RegistryWords, RoundTrip) {
    core::testing::expect_words_in_order<Hive>({"current_user", "local_machine"});
    core::testing::expect_words_in_order<RegistryKind>({"sz", "expand_sz", "binary", "dword", "other"});
}

TEST(HresultMessage, GivesWindowsTexts) {
    EXPECT_EQ(hresult_message(k_hresult_file_not_found), "The system cannot find the file specified.");
    EXPECT_EQ(hresult_message(k_hresult_access_denied), "Access is denied.");
    EXPECT_EQ(hresult_message(k_hresult_invalid_data), "The data is invalid.");
    // A code without a text of its own is shown as its hexadecimal number, so the message still
    // tells which one it was.
    EXPECT_EQ(hresult_message(0x80070057), "Unknown error 0x80070057");
}

TEST_F(RegistryTest, KeepsEveryKindOfValue) {
    // Binary data is built with an explicit length, since it may contain zero bytes, and its 0xff
    // shows that the UTF-8 rule for texts does not apply to it. 0xDEADBEEF lies above the signed
    // 32-bit range, so a detour through a signed number would show. The last entry is an empty
    // text, which must stay different from a missing value.
    const RegistryValue values[] = {
        sz("\"C:\\Program Files\\Tamsel\\tamsel-desktop.exe\""),
        {RegistryKind::ExpandSz, "%ProgramFiles%\\x", 0},
        {RegistryKind::Binary, std::string("\x02\x00\xff", 3), 0},
        {RegistryKind::Dword, {}, 0xDEADBEEF},
        {RegistryKind::Other, std::string("\x01", 1), 0},
        sz(""),
    };
    // All the values go under one key as v0 to v5, so each later write has to carry the earlier
    // ones along.
    int index = 0;
    for (const RegistryValue& value : values) {
        const std::string name = "v" + std::to_string(index++);
        ASSERT_TRUE(registry.set_value(Hive::CurrentUser, k_run, name, value).has_value());
        EXPECT_EQ(registry.value(Hive::CurrentUser, k_run, name).value(), value);
    }
    // The hives are apart.
    EXPECT_EQ(registry.value(Hive::LocalMachine, k_run, "v0").error().hresult, k_hresult_file_not_found);
    EXPECT_TRUE(fs::exists(registry.hive_path(Hive::CurrentUser)));
    // Reading from this hive above reported a missing value without creating the file.
    EXPECT_FALSE(fs::exists(registry.hive_path(Hive::LocalMachine)));
}

TEST_F(RegistryTest, NamesIgnoreLetterCaseAndKeepTheirFirstSpelling) {
    ASSERT_TRUE(registry.set_value(Hive::CurrentUser, "Software\\Tamsel", "Name", sz("one")).has_value());
    ASSERT_TRUE(registry.set_value(Hive::CurrentUser, "SOFTWARE\\tamsel\\", "NAME", sz("two")).has_value());
    // The second write replaced the first: neither letter case nor the trailing backslash made it
    // another key or value.
    EXPECT_EQ(registry.value(Hive::CurrentUser, "software\\TAMSEL", "name").value(), sz("two"));
    // The empty path is the root of the hive. A single entry shows that "SOFTWARE" did not become
    // a second key.
    EXPECT_EQ(registry.subkey_names(Hive::CurrentUser, "").value(), std::vector<std::string>{"Software"});
    EXPECT_EQ(registry.subkey_names(Hive::CurrentUser, "software").value(),
              std::vector<std::string>{"Tamsel"});
    // The quotes are part of the search, so only the complete JSON string with the first spelling
    // matches.
    EXPECT_NE(read_file(registry.hive_path(Hive::CurrentUser)).find("\"Name\""), std::string::npos);
    // A new key below existing ones keeps their spelling.
    ASSERT_TRUE(registry.set_value(Hive::CurrentUser, "SOFTWARE\\TAMSEL\\New", "", sz("three")).has_value());
    EXPECT_EQ(registry.subkey_names(Hive::CurrentUser, "Software\\Tamsel").value(),
              std::vector<std::string>{"New"});
    // JSON doubles each backslash of the path and the C++ literal doubles it again, hence four
    // here for one separator.
    EXPECT_NE(read_file(registry.hive_path(Hive::CurrentUser)).find("Software\\\\Tamsel\\\\New"),
              std::string::npos);
    ASSERT_TRUE(registry.set_value(Hive::CurrentUser, "software\\other", "", sz("four")).has_value());
    EXPECT_EQ(registry.subkey_names(Hive::CurrentUser, "").value(), std::vector<std::string>{"Software"});
    // Sorted without regard to letter case; by plain bytes "Tamsel" would come before "other".
    EXPECT_EQ(registry.subkey_names(Hive::CurrentUser, "Software").value(),
              (std::vector<std::string>{"other", "Tamsel"}));
}

TEST_F(RegistryTest, ListsDirectSubkeysAndCreatesParents) {
    const char* base = "Software\\Clients\\StartMenuInternet";
    // Two of the paths share "Firefox", which must still be listed once.
    for (const char* browser :
         {"Firefox\\shell\\open\\command", "Chromium", "brave", "Firefox\\DefaultIcon"}) {
        ASSERT_TRUE(registry.set_value(Hive::LocalMachine, std::string(base) + "\\" + browser, "", sz("x"))
                        .has_value());
    }
    EXPECT_EQ(registry.subkey_names(Hive::LocalMachine, base).value(),
              (std::vector<std::string>{"brave", "Chromium", "Firefox"}));
    // Only the next level is named: "open", not "open\command".
    EXPECT_EQ(registry.subkey_names(Hive::LocalMachine, std::string(base) + "\\Firefox\\shell").value(),
              std::vector<std::string>{"open"});
    // An existing key without subkeys gives an empty list, while a missing key is an error.
    EXPECT_TRUE(registry.subkey_names(Hive::LocalMachine, std::string(base) + "\\Chromium").value().empty());
    // A parent made by its child has no values of its own.
    EXPECT_EQ(registry.value(Hive::LocalMachine, base, "").error().hresult, k_hresult_file_not_found);
    EXPECT_EQ(registry.subkey_names(Hive::LocalMachine, "Software\\Missing").error().hresult,
              k_hresult_file_not_found);
    // A prefix of a name is no parent.
    EXPECT_EQ(registry.subkey_names(Hive::LocalMachine, "Soft").error().hresult, k_hresult_file_not_found);
}

TEST_F(RegistryTest, DeletesValuesAndReportsWhatIsMissing) {
    ASSERT_TRUE(registry.set_value(Hive::CurrentUser, k_run, "Tamsel", sz("a")).has_value());
    ASSERT_TRUE(registry.set_value(Hive::CurrentUser, k_run, "Other", sz("b")).has_value());
    ASSERT_TRUE(registry.delete_value(Hive::CurrentUser, k_run, "tamsel").has_value());
    const RegistryError missing = registry.value(Hive::CurrentUser, k_run, "Tamsel").error();
    EXPECT_EQ(missing, RegistryError{k_hresult_file_not_found});
    EXPECT_EQ(missing.message(), "The system cannot find the file specified.");
    EXPECT_EQ(registry.value(Hive::CurrentUser, k_run, "Other").value(), sz("b"));
    // Deleting twice is an error, not a silent success. A missing key gives the same code as a
    // missing value, so the code does not tell them apart.
    EXPECT_EQ(registry.delete_value(Hive::CurrentUser, k_run, "Tamsel").error().hresult,
              k_hresult_file_not_found);
    EXPECT_EQ(registry.delete_value(Hive::CurrentUser, "Software\\None", "x").error().hresult,
              k_hresult_file_not_found);
}

TEST_F(RegistryTest, RefusesTextsThatAreNotUtf8) {
    // The byte 0xff occurs nowhere in UTF-8, and the 0xc3 in the next case opens a two-byte
    // sequence that is cut short. Names and texts are both checked.
    EXPECT_EQ(registry.set_value(Hive::CurrentUser, k_run, "bad\xff", sz("x")).error().hresult,
              k_hresult_invalid_data);
    EXPECT_EQ(registry.set_value(Hive::CurrentUser, k_run, "n", sz("\xc3")).error().hresult,
              k_hresult_invalid_data);
    // The check comes before anything is written, so a refused first write leaves no hive file.
    EXPECT_FALSE(fs::exists(registry.hive_path(Hive::CurrentUser)));
}

TEST_F(RegistryTest, ABrokenHiveReadsAsEmptyAndIsNeverOverwritten) {
    // Cut off in the middle, and its value has no "data".
    const std::string broken = R"({"keys":[{"path":"Software\\Tamsel","values":[{"name":"", "kind":"sz"})";
    // The third text is well-formed JSON, but its keys "a" and "A" are one name to the registry.
    for (const std::string_view text :
         {std::string_view(broken), std::string_view("not json"),
          std::string_view(R"({"keys":[{"path":"a","values":[]},{"path":"A","values":[]}]})")}) {
        SCOPED_TRACE(std::string(text));
        write_file(registry.hive_path(Hive::CurrentUser), text);
        EXPECT_EQ(registry.subkey_names(Hive::CurrentUser, "").value(), std::vector<std::string>{});
        EXPECT_EQ(registry.value(Hive::CurrentUser, "Software\\Tamsel", "").error().hresult,
                  k_hresult_file_not_found);
        // Changes must fail where reads see an empty hive: writing from that empty view would
        // replace everything a user could still repair by hand.
        EXPECT_EQ(registry.set_value(Hive::CurrentUser, "Software\\Tamsel", "", sz("x")).error().hresult,
                  k_hresult_invalid_data);
        EXPECT_EQ(registry.delete_value(Hive::CurrentUser, "Software\\Tamsel", "").error().hresult,
                  k_hresult_invalid_data);
        EXPECT_EQ(read_file(registry.hive_path(Hive::CurrentUser)), text);
    }
    // The other hive is not touched by it.
    EXPECT_TRUE(registry.set_value(Hive::LocalMachine, "Software\\Tamsel", "", sz("x")).has_value());
}

TEST_F(RegistryTest, AnInjectedFailureHitsOneOperationOnOneKey) {
    ASSERT_TRUE(registry.set_value(Hive::CurrentUser, k_run, "Tamsel", sz("a")).has_value());
    registry.fail_operation(RegistryOperation::SetValue, k_run, k_hresult_access_denied);
    const RegistryError denied = registry.set_value(Hive::CurrentUser, k_run, "Tamsel", sz("b")).error();
    EXPECT_EQ(denied, RegistryError{k_hresult_access_denied});
    EXPECT_EQ(denied.message(), "Access is denied.");
    // The injected failure left the stored value as it was.
    EXPECT_EQ(registry.value(Hive::CurrentUser, k_run, "Tamsel").value(), sz("a"));
    EXPECT_TRUE(registry.set_value(Hive::CurrentUser, "Software\\Other", "x", sz("b")).has_value());
    // Same key, but another operation than the one set to fail.
    EXPECT_TRUE(registry.delete_value(Hive::CurrentUser, k_run, "Tamsel").has_value());
    // The key is given in another letter case than it was stored in, and still matches.
    registry.fail_operation(RegistryOperation::ReadValue, "software\\other", k_hresult_invalid_data);
    EXPECT_EQ(registry.value(Hive::CurrentUser, "Software\\Other", "x").error().hresult,
              k_hresult_invalid_data);
    EXPECT_TRUE(registry.subkey_names(Hive::CurrentUser, "Software\\Other").has_value());
}

TEST_F(RegistryTest, AnUnreadableHiveIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads anything";
    ASSERT_TRUE(registry.set_value(Hive::CurrentUser, k_run, "Tamsel", sz("a")).has_value());
    // Takes the read permission from the owner too. Root is not bound by it, hence the skip above.
    fs::permissions(registry.hive_path(Hive::CurrentUser), fs::perms::none);
    // Unlike a broken hive, an unreadable one is reported and not taken for empty.
    EXPECT_EQ(registry.value(Hive::CurrentUser, k_run, "Tamsel").error().hresult, k_hresult_access_denied);
    // A change has to read the hive first to keep its other values, so it fails as well.
    EXPECT_EQ(registry.set_value(Hive::CurrentUser, k_run, "Tamsel", sz("b")).error().hresult,
              k_hresult_access_denied);
}

TEST_F(RegistryTest, ProcessesChangingOneHiveAtOnceEachKeepTheirChange) {
    constexpr int k_processes = 4;
    constexpr int k_changes = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < k_processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child has to end in _exit; returning would let it carry on as a second copy of the
        // test program.
        if (child == 0) {
            // Each child opens the folder for itself, so the processes share nothing but the
            // files.
            Registry own(registry.folder());
            bool ok = true;
            // The call stands before `&& ok`, so one failed change does not stop the later ones.
            for (int i = 0; i < k_changes; ++i)
                ok = own.set_value(Hive::CurrentUser, k_run, fmt_name(p, i), sz("x")).has_value() && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 4 * 25 = 100 names must be there. If two processes read the same state and then both
    // wrote, the later write would drop the other's value.
    for (int p = 0; p < k_processes; ++p)
        for (int i = 0; i < k_changes; ++i)
            EXPECT_TRUE(registry.value(Hive::CurrentUser, k_run, fmt_name(p, i)).has_value())
                << fmt_name(p, i);
}

TEST(RegistryFolder, LiesInTheRunsConfigurationFolder) {
    EXPECT_EQ(registry_folder("/home/u/.config/tamsel/Tamsel/config"),
              fs::path("/home/u/.config/tamsel/Tamsel/config/registry"));
    EXPECT_EQ(registry_folder("/tmp/run-config"), fs::path("/tmp/run-config/registry"));
}

TEST(HiveDocument, RefusesWhatItCannotKeep) {
    const char* rows[] = {
        R"([])",
        R"({"keys":[{"path":"a","values":[{"name":"x","kind":"dword","data":-1}]}]})",
        R"({"keys":[{"path":"a","values":[{"name":"x","kind":"dword","data":4294967296}]}]})",
        R"({"keys":[{"path":"a","values":[{"name":"x","kind":"binary","data":"0"}]}]})",
        R"({"keys":[{"path":"a","values":[{"name":"x","kind":"binary","data":"0G"}]}]})",
        R"({"keys":[{"path":"a","values":[{"name":"x","kind":"qword","data":"00"}]}]})",
        R"({"keys":[{"path":"a","values":[{"name":"x","data":"t","kind":"sz"}]}]})",
        R"({"keys":[{"path":"a","values":[{"name":"x","kind":"sz","data":"t"},{"name":"X","kind":"sz","data":"u"}]}]})",
        R"({"keys":[{"path":"a\\b","values":[]},{"path":"A\\\\B\\","values":[]}]})",
        R"({"keys":[{"path":"a","values":[],"extra":1}]})",
        R"({"keys":[]} x)",
        R"({})",
    };
    for (const char* text : rows) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(registry::parse_hive(text).has_value());
    }
    // After JSON decoding the path is \a\\b\, and the reader reduces it to a\b by dropping the
    // outer and doubled separators.
    const auto accepted = registry::parse_hive(
        R"({"keys":[{"path":"\\a\\\\b\\","values":[{"name":"x","kind":"binary","data":"00ff"}]}]})");
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->keys.at(0).path, "a\\b");
    // The length of 2 is needed because the first byte is zero.
    EXPECT_EQ(accepted->keys.at(0).values.at(0).value.data, std::string("\x00\xff", 2));
}

}  // namespace
}  // namespace tamsel::platform
