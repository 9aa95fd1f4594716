#pragma once
// The document of one registry hive and its JSON form:
//     {"keys":[{"path":"Software\\Tamsel","values":[{"name":"","kind":"sz","data":"text"}]}]}
// `data` is a string for sz and expand_sz, a number for dword, and lower-case hex for binary and
// other. A key exists when it or a key below it is listed. The reader refuses anything else, and a
// key or value name listed twice (letter case aside).

#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/registry.hpp"

namespace tamsel::platform::registry {

struct NamedValue {
    std::string name;
    RegistryValue value;
};

struct StoredKey {
    std::string path;  // components joined by single backslashes, as first written
    std::vector<NamedValue> values;
};

struct HiveDocument {
    std::vector<StoredKey> keys;
};

// Equality of names without regard to ASCII letter case.
bool same_name(std::string_view a, std::string_view b);

// The key path with empty components dropped ("\a\\b\" is "a\b").
std::string clean_path(std::string_view path);

// The reader's description of the fault when the text is no hive document.
Result<HiveDocument, std::string> parse_hive(std::string_view text);
std::string write_hive(const HiveDocument& document);

}  // namespace tamsel::platform::registry
