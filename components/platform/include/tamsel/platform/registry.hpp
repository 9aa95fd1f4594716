#pragma once
// A stand-in for the Windows registry, so that code written against it runs here unchanged: two
// hives (current user, local machine), each a JSON document in a registry folder. Keys form a tree
// named by paths with backslashes ("Software\Tamsel"); key and value names compare without regard
// to ASCII letter case and keep the case they were first written with; the unnamed value has the
// empty name. Values keep their kind. Failures carry the HRESULT and message Windows would give.
//
// Each change is a read-modify-write of the hive under an exclusive lock on the hive's lock file,
// ending in an atomic replace of the document, so processes changing one hive at once each keep
// their change and readers never see half a document. A hive document that is not valid reads as
// empty and refuses every change; it is never overwritten.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/platform/folders.hpp"

namespace tamsel::platform {

enum class Hive : std::uint8_t { CurrentUser = 0, LocalMachine = 1 };
constexpr auto enum_words(core::WordsOf<Hive>) {
    return core::word_table<Hive>("current_user", "local_machine");
}

// REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD and every other type.
enum class RegistryKind : std::uint8_t { Sz = 0, ExpandSz = 1, Binary = 2, Dword = 3, Other = 4 };
constexpr auto enum_words(core::WordsOf<RegistryKind>) {
    return core::word_table<RegistryKind>("sz", "expand_sz", "binary", "dword", "other");
}

struct RegistryValue {
    RegistryKind kind = RegistryKind::Sz;
    std::string data{};       // Sz, ExpandSz: the UTF-8 text (unexpanded); Binary, Other: the bytes
    std::uint32_t dword = 0;  // Dword only

    bool operator==(const RegistryValue&) const = default;
};

// The HRESULTs the registry's callers tell apart.
inline constexpr std::uint32_t k_hresult_file_not_found = 0x80070002;  // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t k_hresult_access_denied = 0x80070005;   // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t k_hresult_invalid_data = 0x8007000D;    // ERROR_INVALID_DATA
inline constexpr std::uint32_t k_hresult_fail = 0x80004005;            // E_FAIL: any other I/O failure

// Windows' message for one of the HRESULTs above ("The system cannot find the file specified."),
// else "Unknown error 0x........".
std::string hresult_message(std::uint32_t hresult);

// A registry failure is its HRESULT alone; its text is always Windows' message for it.
struct RegistryError {
    std::uint32_t hresult = k_hresult_invalid_data;

    [[nodiscard]] std::string message() const { return hresult_message(hresult); }
    bool operator==(const RegistryError&) const = default;
};

enum class RegistryOperation : std::uint8_t { ReadSubkeys = 0, ReadValue = 1, SetValue = 2, DeleteValue = 3 };

// The registry folder of a run: "registry" in the configuration folder the run uses, so that runs
// on separate configuration folders keep separate registries.
std::filesystem::path registry_folder(const std::filesystem::path& config_folder);

// Safe to share between threads; other processes may use the same folder at the same time.
class Registry {
public:
    // The folder is created with the first change.
    explicit Registry(std::filesystem::path folder);

    // The names of the key's direct subkeys in case-insensitive order; a missing key is not found.
    Result<std::vector<std::string>, RegistryError> subkey_names(Hive hive, std::string_view key) const;
    // A missing key or value is not found.
    Result<RegistryValue, RegistryError> value(Hive hive, std::string_view key, std::string_view name) const;
    // Creates the key and its missing parents.
    Result<void, RegistryError> set_value(Hive hive, std::string_view key, std::string_view name,
                                          const RegistryValue& value);
    // A missing key or value is not found.
    Result<void, RegistryError> delete_value(Hive hive, std::string_view key, std::string_view name);

    // For tests: from now on every `operation` on `key` (in either hive) fails with `hresult`.
    void fail_operation(RegistryOperation operation, std::string_view key, std::uint32_t hresult);

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path hive_path(Hive hive) const;

private:
    std::optional<RegistryError> injected(RegistryOperation operation, std::string_view key) const;

    struct InjectedFailure {
        RegistryOperation operation;
        std::string key;
        std::uint32_t hresult;
    };

    std::filesystem::path m_folder;
    mutable std::mutex m_mutex;
    std::optional<InjectedFailure> m_failure;
};

}  // namespace tamsel::platform
