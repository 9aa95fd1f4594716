/*
 * Answers file system questions from stored path strings without touching the disk. Paths pass
 * through the same normalisation when they are added and when they are looked up, so spellings
 * with either separator meet. Adding a file does not add its parent folders: after "/a/b.txt",
 * listing "/" shows "a", but "/a" exists only once it is added as a folder.
 */
#include <algorithm>

#include "tamsel/shell/ports.hpp"

namespace tamsel::shell {
namespace {

// Backslashes read as slashes, repeated separators as one, no separator at the end (a lone root
// stays "/").
std::string path_key(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const char separator_or_c = c == '\\' ? '/' : c;
        if (separator_or_c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(separator_or_c);
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// The explicit string_view picks the overload above; it works where native paths are made of char,
// as on POSIX systems.
std::string path_key(const std::filesystem::path& path) { return path_key(std::string_view(path.native())); }

}  // namespace

MemoryFileSystem& MemoryFileSystem::add_file(std::string_view path, std::string text) {
    const std::string key = path_key(path);
    m_existing.insert(key);
    m_texts.insert_or_assign(key, std::move(text));
    return *this;
}

MemoryFileSystem& MemoryFileSystem::add_dir(std::string_view path) {
    const std::string key = path_key(path);
    m_existing.insert(key);
    m_dirs.insert(key);
    return *this;
}

bool MemoryFileSystem::exists(const std::filesystem::path& path) const {
    return m_existing.contains(path_key(path));
}

bool MemoryFileSystem::is_file(const std::filesystem::path& path) const {
    return m_texts.contains(path_key(path));
}

bool MemoryFileSystem::is_dir(const std::filesystem::path& path) const {
    return m_dirs.contains(path_key(path));
}

std::vector<std::string> MemoryFileSystem::read_dir(const std::filesystem::path& path) const {
    const std::string dir = path_key(path);
    std::set<std::string> names;
    // Each stored path is walked upwards, so folders that are only implied by a deeper entry are
    // listed too. The set removes repeats and sorts the names.
    for (const auto* stored_set : {&m_existing, &m_dirs}) {
        for (const std::string& stored : *stored_set) {
            std::string_view rest = stored;
            for (std::size_t slash = rest.rfind('/'); slash != std::string_view::npos;
                 slash = rest.rfind('/')) {
                // The parent of a top-level name under the root is the root itself.
                const std::string_view parent = slash == 0 ? std::string_view("/") : rest.substr(0, slash);
                const std::string_view name = rest.substr(slash + 1);
                if (parent == dir && !name.empty()) names.emplace(name);
                rest = rest.substr(0, slash);
            }
        }
    }
    return {names.begin(), names.end()};
}

std::optional<std::string> MemoryFileSystem::read_text(const std::filesystem::path& path) const {
    const auto found = m_texts.find(path_key(path));
    if (found == m_texts.end()) return std::nullopt;
    return found->second;
}

// Nothing is followed: a known path comes back in its normalised form, an unknown one as nullopt.
std::optional<std::filesystem::path> MemoryFileSystem::resolve_links(
    const std::filesystem::path& path) const {
    const std::string key = path_key(path);
    if (!m_existing.contains(key)) return std::nullopt;
    return std::filesystem::path(key);
}

}  // namespace tamsel::shell
