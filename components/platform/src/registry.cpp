#include "tamsel/platform/registry.hpp"
#include "tamsel/core/ascii.hpp"
#include "tamsel/platform/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "registry_hive.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::platform {

using registry::HiveDocument;
using registry::NamedValue;
using registry::same_name;
using registry::StoredKey;

namespace {

RegistryError registry_error(std::uint32_t hresult) { return RegistryError{hresult}; }

std::uint32_t hresult_for_errno(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            return k_hresult_access_denied;
        default:
            return k_hresult_fail;
    }
}

std::uint32_t hresult_for(const Error& error) {
    return error.code == Code::PermissionDenied ? k_hresult_access_denied : k_hresult_fail;
}

struct LoadedHive {
    HiveDocument document;
    bool broken = false;  // the file holds no valid document: it reads as empty and takes no change
};

Result<LoadedHive, RegistryError> load_hive(const std::filesystem::path& path) {
    auto read = read_whole_file(path);
    if (!read) {
        if (read.error() == ENOENT) return LoadedHive{};
        return fail(registry_error(hresult_for_errno(read.error())));
    }
    const std::string& text = *read;
    auto document = registry::parse_hive(text);
    if (!document) return LoadedHive{.document = {}, .broken = true};
    return LoadedHive{.document = std::move(document).value(), .broken = false};
}

StoredKey* find_key(HiveDocument& document, std::string_view path) {
    for (StoredKey& key : document.keys)
        if (same_name(key.path, path)) return &key;
    return nullptr;
}

std::vector<NamedValue>::iterator find_value(StoredKey& key, std::string_view name) {
    return std::find_if(key.values.begin(), key.values.end(),
                        [&](const NamedValue& value) { return same_name(value.name, name); });
}

// The rest of `path` after `parent` and a backslash, or none when `path` is not below `parent`.
std::optional<std::string_view> below(std::string_view path, std::string_view parent) {
    if (parent.empty()) return path.empty() ? std::nullopt : std::optional(path);
    if (path.size() <= parent.size() + 1 || path[parent.size()] != '\\') return std::nullopt;
    if (!same_name(path.substr(0, parent.size()), parent)) return std::nullopt;
    return path.substr(parent.size() + 1);
}

bool key_exists(const HiveDocument& document, std::string_view path) {
    if (path.empty()) return true;
    return std::any_of(document.keys.begin(), document.keys.end(), [&](const StoredKey& key) {
        return same_name(key.path, path) || below(key.path, path).has_value();
    });
}

// `path` with each leading component that names an existing key spelled as that key is stored, so
// a key created below an existing one keeps its parents' spelling.
std::string spelled_as_stored(const HiveDocument& document, const std::string& path) {
    std::string best = path;
    std::size_t best_length = 0;
    for (const StoredKey& key : document.keys) {
        // The longest whole-component prefix that the two paths share, letter case aside.
        std::size_t shared = 0;
        const std::size_t limit = std::min(key.path.size(), path.size());
        for (std::size_t i = 0; i <= limit; ++i) {
            const bool key_ends = i == key.path.size() || key.path[i] == '\\';
            const bool path_ends = i == path.size() || path[i] == '\\';
            if (key_ends && path_ends) shared = i;
            if (i == limit || key_ends != path_ends || !same_name(key.path.substr(i, 1), path.substr(i, 1)))
                break;
        }
        if (shared > best_length) {
            best_length = shared;
            best = key.path.substr(0, shared) + path.substr(shared);
        }
    }
    return best;
}

bool folded_less(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(core::ascii_lower(x)) < static_cast<unsigned char>(core::ascii_lower(y));
    });
}

// Holds an exclusive flock on the hive's lock file until destroyed. The lock file is never
// replaced, unlike the document, so every process locks the same file.
class HiveLock {
public:
    static Result<HiveLock, RegistryError> take(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return fail(registry_error(hresult_for_errno(errno)));
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(registry_error(hresult_for_errno(err)));
        }
        return HiveLock(fd);
    }
    HiveLock(HiveLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    HiveLock& operator=(HiveLock&&) = delete;
    ~HiveLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }

private:
    explicit HiveLock(int fd) : m_fd(fd) {}
    int m_fd;
};

using Change = std::function<Result<void, RegistryError>(HiveDocument&)>;

Result<void, RegistryError> change_hive(const std::filesystem::path& folder,
                                        const std::filesystem::path& hive_path, const Change& change) {
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) return fail(registry_error(hresult_for_errno(created.value())));
    std::filesystem::path lock_path = hive_path;
    lock_path.replace_extension("lock");
    const HiveLock lock = TAMSEL_TRY(HiveLock::take(lock_path));
    LoadedHive hive = TAMSEL_TRY(load_hive(hive_path));
    if (hive.broken) return fail(registry_error(k_hresult_invalid_data));
    TAMSEL_TRY(change(hive.document));
    auto replaced = replace_file_atomically(hive_path, registry::write_hive(hive.document));
    if (!replaced) return fail(registry_error(hresult_for(replaced.error())));
    return {};
}

}  // namespace

std::string hresult_message(std::uint32_t hresult) {
    switch (hresult) {
        case k_hresult_file_not_found:
            return "The system cannot find the file specified.";
        case k_hresult_access_denied:
            return "Access is denied.";
        case k_hresult_invalid_data:
            return "The data is invalid.";
        case k_hresult_fail:
            return "Unspecified error";
        default:
            return fmt::format("Unknown error 0x{:08X}", hresult);
    }
}

std::filesystem::path registry_folder(const std::filesystem::path& config_folder) {
    return config_folder / "registry";
}

Registry::Registry(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::filesystem::path Registry::hive_path(Hive hive) const {
    return m_folder / fmt::format("{}.json", core::word(hive));
}

void Registry::fail_operation(RegistryOperation operation, std::string_view key, std::uint32_t hresult) {
    std::lock_guard lock(m_mutex);
    m_failure = InjectedFailure{operation, registry::clean_path(key), hresult};
}

std::optional<RegistryError> Registry::injected(RegistryOperation operation, std::string_view key) const {
    std::lock_guard lock(m_mutex);
    if (m_failure && m_failure->operation == operation && same_name(m_failure->key, key))
        return registry_error(m_failure->hresult);
    return std::nullopt;
}

Result<std::vector<std::string>, RegistryError> Registry::subkey_names(Hive hive,
                                                                       std::string_view key) const {
    const std::string path = registry::clean_path(key);
    if (auto failure = injected(RegistryOperation::ReadSubkeys, path)) return fail(std::move(*failure));
    const LoadedHive loaded = TAMSEL_TRY(load_hive(hive_path(hive)));
    if (!key_exists(loaded.document, path)) return fail(registry_error(k_hresult_file_not_found));
    std::vector<std::string> names;
    for (const StoredKey& stored : loaded.document.keys) {
        const auto rest = below(stored.path, path);
        if (!rest) continue;
        const std::string_view name = rest->substr(0, rest->find('\\'));
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return same_name(n, name); }))
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(), folded_less);
    return names;
}

Result<RegistryValue, RegistryError> Registry::value(Hive hive, std::string_view key,
                                                     std::string_view name) const {
    const std::string path = registry::clean_path(key);
    if (auto failure = injected(RegistryOperation::ReadValue, path)) return fail(std::move(*failure));
    LoadedHive loaded = TAMSEL_TRY(load_hive(hive_path(hive)));
    StoredKey* stored = find_key(loaded.document, path);
    if (stored == nullptr) return fail(registry_error(k_hresult_file_not_found));
    const auto found = find_value(*stored, name);
    if (found == stored->values.end()) return fail(registry_error(k_hresult_file_not_found));
    return found->value;
}

Result<void, RegistryError> Registry::set_value(Hive hive, std::string_view key, std::string_view name,
                                                const RegistryValue& value) {
    const std::string path = registry::clean_path(key);
    if (auto failure = injected(RegistryOperation::SetValue, path)) return fail(std::move(*failure));
    // Windows keeps names and texts as UTF-16: what does not convert is refused, never stored.
    const bool text_kind = value.kind == RegistryKind::Sz || value.kind == RegistryKind::ExpandSz;
    if (!core::is_valid_utf8(path) || !core::is_valid_utf8(name) ||
        (text_kind && !core::is_valid_utf8(value.data)))
        return fail(registry_error(k_hresult_invalid_data));
    return change_hive(m_folder, hive_path(hive), [&](HiveDocument& document) -> Result<void, RegistryError> {
        StoredKey* stored = find_key(document, path);
        if (stored == nullptr)
            stored = &document.keys.emplace_back(StoredKey{spelled_as_stored(document, path), {}});
        const auto found = find_value(*stored, name);
        if (found != stored->values.end()) {
            found->value = value;
        } else {
            stored->values.push_back(NamedValue{std::string(name), value});
        }
        return {};
    });
}

Result<void, RegistryError> Registry::delete_value(Hive hive, std::string_view key, std::string_view name) {
    const std::string path = registry::clean_path(key);
    if (auto failure = injected(RegistryOperation::DeleteValue, path)) return fail(std::move(*failure));
    return change_hive(m_folder, hive_path(hive), [&](HiveDocument& document) -> Result<void, RegistryError> {
        StoredKey* stored = find_key(document, path);
        if (stored == nullptr) return fail(registry_error(k_hresult_file_not_found));
        const auto found = find_value(*stored, name);
        if (found == stored->values.end()) return fail(registry_error(k_hresult_file_not_found));
        stored->values.erase(found);
        return {};
    });
}

}  // namespace tamsel::platform
