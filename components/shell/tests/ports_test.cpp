#include "tamsel/shell/ports.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::shell {
namespace {

namespace fs = std::filesystem;
using platform::RegistryKind;
using platform::RegistryValue;

constexpr const char* k_key = "Software\\Clients\\StartMenuInternet\\Firefox\\shell\\open\\command";

// Reader and writer share one registry, so what one side stores the other can see. Members are
// built in declaration order: the folder must come first because the registry takes its path, and
// the registry must precede the two ports that receive it.
class RegistryPortsTest : public ::testing::Test {
protected:
    platform::testing::TempFolder folder;
    std::shared_ptr<platform::Registry> registry = std::make_shared<platform::Registry>(folder.path());
    std::shared_ptr<RegistryReader> reader = registry_reader(registry);
    std::shared_ptr<RegistryWriter> writer = registry_writer(registry);

    // ASSERT_TRUE returns from this helper alone. A failed store is recorded as a test failure,
    // but the calling test carries on.
    void put(std::string_view key, std::string_view name, RegistryValue value) {
        ASSERT_TRUE(registry->set_value(Hive::LocalMachine, key, name, value).has_value());
    }
};

struct ValueRow {
    const char* name;
    RegistryValue stored;
    std::optional<std::string> read;
};

TEST_F(RegistryPortsTest, ReadsOnlyStringValues) {
    // The explicit length 5 in the NUL row matters: without it the string would end at "abc" and
    // there would be no trailing NULs to drop. The Binary and Other rows carry the text "abc" to
    // show that the kind decides, not whether the bytes would read as text.
    const ValueRow rows[] = {
        {.name = "sz",
         .stored = {RegistryKind::Sz, "\"C:\\Firefox\\firefox.exe\" -osint -url \"%1\"", 0},
         .read = "\"C:\\Firefox\\firefox.exe\" -osint -url \"%1\""},
        {.name = "expand_sz stays unexpanded",
         .stored = {RegistryKind::ExpandSz, "%ProgramFiles%\\x.exe", 0},
         .read = "%ProgramFiles%\\x.exe"},
        {.name = "trailing NULs dropped",
         .stored = {RegistryKind::Sz, std::string("abc\0\0", 5), 0},
         .read = "abc"},
        {.name = "dword is none", .stored = {RegistryKind::Dword, {}, 1}, .read = std::nullopt},
        {.name = "binary is none", .stored = {RegistryKind::Binary, "abc", 0}, .read = std::nullopt},
        {.name = "other is none", .stored = {RegistryKind::Other, "abc", 0}, .read = std::nullopt},
    };
    for (const ValueRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each round overwrites the same two values, the key's default and a named one. The named
        // one is stored as "Named" and read as "named", so the lookup has to ignore case.
        put(k_key, "", row.stored);
        put(k_key, "Named", row.stored);
        EXPECT_EQ(reader->default_value(Hive::LocalMachine, k_key), row.read);
        EXPECT_EQ(reader->string_value(Hive::LocalMachine, k_key, "named"), row.read);
    }
}

TEST_F(RegistryPortsTest, ReadsFailuresAsAbsence) {
    // Firefox is stored before Chromium but expected after it, so the names do not come back in
    // the order of writing.
    put("Software\\Clients\\StartMenuInternet\\Firefox", "", {RegistryKind::Sz, "Firefox", 0});
    put("Software\\Clients\\StartMenuInternet\\Chromium", "", {RegistryKind::Sz, "Chromium", 0});
    EXPECT_EQ(reader->subkey_names(Hive::LocalMachine, "Software\\Clients\\StartMenuInternet"),
              (std::vector<std::string>{"Chromium", "Firefox"}));
    EXPECT_TRUE(reader->subkey_names(Hive::LocalMachine, "Software\\Missing").empty());
    // The keys were stored under LocalMachine, and the other hive must not show them.
    EXPECT_TRUE(reader->subkey_names(Hive::CurrentUser, "Software\\Clients").empty());
    EXPECT_EQ(reader->default_value(Hive::LocalMachine, "Software\\Missing"), std::nullopt);
    EXPECT_EQ(reader->string_value(Hive::LocalMachine, "Software\\Clients\\StartMenuInternet\\Firefox", "x"),
              std::nullopt);
    // The same key listed two names above, so the empty answer below can only come from the
    // injected failure.
    registry->fail_operation(platform::RegistryOperation::ReadSubkeys, "Software\\Clients\\StartMenuInternet",
                             platform::k_hresult_access_denied);
    EXPECT_TRUE(reader->subkey_names(Hive::LocalMachine, "Software\\Clients\\StartMenuInternet").empty());
}

TEST_F(RegistryPortsTest, WritesStringsAndReportsTheSystemsFailure) {
    const char* key = "Software\\Classes\\AppUserModelId\\Tamsel";
    ASSERT_TRUE(writer->set_string(Hive::CurrentUser, key, "DisplayName", "Tamsel").has_value());
    // Read back from the registry itself, not through the reader port, so that the stored kind is
    // checked too.
    EXPECT_EQ(registry->value(Hive::CurrentUser, key, "DisplayName").value(),
              (RegistryValue{RegistryKind::Sz, "Tamsel", 0}));
    // The failure is bound to this operation and key. The earlier write to the same key succeeded,
    // so the refusal comes from the injection.
    registry->fail_operation(platform::RegistryOperation::SetValue, key, platform::k_hresult_access_denied);
    const platform::RegistryError refused = writer->set_string(Hive::CurrentUser, key, "DisplayName", "x").error();
    EXPECT_EQ(refused, platform::RegistryError{platform::k_hresult_access_denied});
    EXPECT_EQ(refused.message(), "Access is denied.");
}

TEST(SystemFileSystem, AnswersAboutTheDisk) {
    platform::testing::TempFolder folder;
    const auto disk = system_file_system();
    fs::create_directories(folder.path() / "dir" / "inner");
    std::ofstream(folder.path() / "dir" / "file.txt") << "hello";
    // The link points at a real folder, yet is_dir must answer false for it below: the link itself
    // is judged, not its target.
    fs::create_directory_symlink(folder.path() / "dir", folder.path() / "link");
    EXPECT_TRUE(disk->exists(folder.path() / "dir"));
    EXPECT_FALSE(disk->exists(folder.path() / "missing"));
    EXPECT_TRUE(disk->is_dir(folder.path() / "dir"));
    EXPECT_FALSE(disk->is_dir(folder.path() / "link"));
    EXPECT_FALSE(disk->is_dir(folder.path() / "dir" / "file.txt"));
    EXPECT_TRUE(disk->is_file(folder.path() / "dir" / "file.txt"));
    EXPECT_FALSE(disk->is_file(folder.path() / "dir"));
    auto names = disk->read_dir(folder.path() / "dir");
    // A directory listing has no guaranteed order on disk, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "inner"}));
    EXPECT_TRUE(disk->read_dir(folder.path() / "missing").empty());
    EXPECT_EQ(disk->read_text(folder.path() / "dir" / "file.txt"), "hello");
    EXPECT_EQ(disk->read_text(folder.path() / "missing"), std::nullopt);
    EXPECT_EQ(disk->read_text(folder.path() / "dir"), std::nullopt);
}

TEST(SystemFileSystem, ReadsAtMostTheLimitAndOnlyUtf8) {
    platform::testing::TempFolder folder;
    const auto disk = system_file_system();
    // "é" is two bytes: 65,535 ASCII bytes put one across the cut, 65,534 end one on it.
    const std::string between = std::string(65534, 'a') + "\xc3\xa9" + std::string(70000 - 65536, 'b');
    // Both files are 70,000 bytes long. Here the two-byte letter takes bytes 65,536 and 65,537, so
    // a cut after 65,536 leaves half of it, and the read gives nothing instead of a shortened
    // text. In the other file the letter ends exactly at the cut and the first 65,536 bytes come
    // back.
    const std::string across = std::string(65535, 'a') + "\xc3\xa9" + std::string(70000 - 65537, 'b');
    std::ofstream(folder.path() / "between", std::ios::binary) << between;
    std::ofstream(folder.path() / "across", std::ios::binary) << across;
    // The byte 0xFF cannot occur in UTF-8, so this short file is refused although it is far below
    // the limit.
    std::ofstream(folder.path() / "invalid", std::ios::binary) << "ok\xff";
    EXPECT_EQ(disk->read_text(folder.path() / "between"), between.substr(0, 65536));
    EXPECT_EQ(disk->read_text(folder.path() / "across"), std::nullopt);
    EXPECT_EQ(disk->read_text(folder.path() / "invalid"), std::nullopt);
}

TEST(SystemFileSystem, ReplacesWhatANameCannotSayAsText) {
    platform::testing::TempFolder folder;
    // A POSIX file name may hold almost any byte. The one that is not UTF-8 comes back as U+FFFD,
    // encoded EF BF BD, so the listed name no longer opens the file.
    std::ofstream(folder.path() / "bad\xff.txt") << "";
    EXPECT_EQ(system_file_system()->read_dir(folder.path()), std::vector<std::string>{"bad\xEF\xBF\xBD.txt"});
}

// Builds the same tree with either separator. Just one folder is added as such; the others exist
// merely as parts of file paths, which is what the is_dir checks rely on.
MemoryFileSystem scripted(bool backslashes) {
    const auto p = [&](std::string text) {
        if (backslashes) std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    };
    MemoryFileSystem disk;
    disk.add_dir(p("C:/Program Files/Mozilla Firefox"))
        .add_file(p("C:/Program Files/Mozilla Firefox/firefox.exe"), "")
        .add_file(p("C:/Program Files/Google/Chrome/Application/chrome.exe"), "")
        .add_file(p("C:/Program Files/Vivaldi/Application/vivaldi.exe"), "")
        .add_file(p("C:/Users/u/AppData/Local/prefs.json"), "{}");
    return disk;
}

TEST(MemoryFileSystem, ListsChildrenOnceInOrderWhicheverSeparatorsAreUsed) {
    for (const bool backslashes : {false, true}) {
        SCOPED_TRACE(backslashes ? "stored with backslashes" : "stored with slashes");
        const MemoryFileSystem disk = scripted(backslashes);
        const std::vector<std::string> programs{"Google", "Mozilla Firefox", "Vivaldi"};
        EXPECT_EQ(disk.read_dir("C:/Program Files"), programs);
        // Queries mix separators and a trailing one regardless of how the paths were stored, and
        // must give the same answer.
        EXPECT_EQ(disk.read_dir("C:\\Program Files\\"), programs);
        EXPECT_EQ(disk.read_dir("C:\\"), (std::vector<std::string>{"Program Files", "Users"}));
        EXPECT_EQ(disk.read_dir("C:/Program Files/Google/Chrome"), std::vector<std::string>{"Application"});
        // "C:/Program" is a prefix of "C:/Program Files" as text but not as a path component, so
        // it has no children.
        EXPECT_TRUE(disk.read_dir("C:/Program").empty());
        EXPECT_TRUE(disk.read_dir("D:/").empty());
        EXPECT_TRUE(disk.is_dir("C:\\Program Files\\Mozilla Firefox"));
        EXPECT_FALSE(disk.is_dir("C:/Program Files"));  // only listed folders are folders
        EXPECT_TRUE(disk.exists("C:/Program Files/Mozilla Firefox/firefox.exe"));
        EXPECT_TRUE(disk.is_file("C:\\Program Files\\Mozilla Firefox\\firefox.exe"));
        // Names are compared with case, unlike the registry value names above.
        EXPECT_FALSE(disk.exists("C:/Program Files/Mozilla Firefox/FIREFOX.EXE"));
        EXPECT_EQ(disk.read_text("C:/Users/u/AppData/Local/prefs.json"), "{}");
        EXPECT_EQ(disk.read_text("C:/Users/u"), std::nullopt);
    }
}

}  // namespace
}  // namespace tamsel::shell
