#pragma once
// The shell's ports to the registry and the disk, through which browser discovery, the toast
// registration and the App controller reach the machine, so that the preview can run the same code
// over a scripted one. Read ports report every failure as absence (an empty list, none, false);
// only a change returns an error. All implementations here are callable from any thread.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/registry.hpp"

namespace tamsel::shell {

using platform::Hive;

class RegistryReader {
public:
    virtual ~RegistryReader() = default;
    // The names of the key's direct subkeys; empty when the key cannot be read.
    virtual std::vector<std::string> subkey_names(Hive hive, std::string_view key) const = 0;
    // The key's unnamed value, when it is a string (sz or expand_sz, unexpanded).
    virtual std::optional<std::string> default_value(Hive hive, std::string_view key) const = 0;
    // The named value, when it is a string (sz or expand_sz, unexpanded).
    virtual std::optional<std::string> string_value(Hive hive, std::string_view key,
                                                    std::string_view name) const = 0;
};

class RegistryWriter {
public:
    virtual ~RegistryWriter() = default;
    // Writes the value as a string (sz), creating the key and its missing parents.
    virtual Result<void, platform::RegistryError> set_string(Hive hive, std::string_view key,
                                                        std::string_view name, std::string_view text) = 0;
};

// Over the platform's registry stand-in.
std::shared_ptr<RegistryReader> registry_reader(std::shared_ptr<const platform::Registry> registry);
std::shared_ptr<RegistryWriter> registry_writer(std::shared_ptr<platform::Registry> registry);

// At most this many bytes of a file are read as text.
inline constexpr std::size_t k_read_text_limit = 65536;

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual bool exists(const std::filesystem::path& path) const = 0;
    // A regular file (a symbolic link to one counts).
    virtual bool is_file(const std::filesystem::path& path) const = 0;
    // A directory that is not a symbolic link.
    virtual bool is_dir(const std::filesystem::path& path) const = 0;
    // The names (not paths) of the directory's entries; empty when it cannot be opened.
    virtual std::vector<std::string> read_dir(const std::filesystem::path& path) const = 0;
    // The first k_read_text_limit bytes when they are valid UTF-8 (a character cut at the limit
    // makes them invalid); none when the file cannot be read.
    virtual std::optional<std::string> read_text(const std::filesystem::path& path) const = 0;
    // The absolute path with every symbolic link resolved; none when it names nothing or the links
    // loop.
    virtual std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& path) const = 0;
};

// The machine's own disk.
std::shared_ptr<FileSystem> system_file_system();

// A scripted disk for tests (tamsel_shell_testing), read-only once built. Paths are compared component by
// component with backslashes read as slashes, so "C:\a\b" and "C:/a/b/" are one path.
class MemoryFileSystem final : public FileSystem {
public:
    // Adds a file with its text; its folders are not added by this.
    MemoryFileSystem& add_file(std::string_view path, std::string text);
    // Adds a folder (which also exists).
    MemoryFileSystem& add_dir(std::string_view path);

    bool exists(const std::filesystem::path& path) const override;
    bool is_file(const std::filesystem::path& path) const override;
    bool is_dir(const std::filesystem::path& path) const override;
    // Every name directly below the path that some stored path passes through, each once, in
    // ascending order.
    std::vector<std::string> read_dir(const std::filesystem::path& path) const override;
    std::optional<std::string> read_text(const std::filesystem::path& path) const override;
    // A stored path is its own target: the memory disk has no links.
    std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& path) const override;

private:
    std::set<std::string> m_existing;
    std::set<std::string> m_dirs;
    std::map<std::string, std::string> m_texts;
};

}  // namespace tamsel::shell
