#pragma once
// The desktop's own files about programs: desktop entries (the `[Desktop Entry]` group of a
// `.desktop` file, with its Exec command line) and the lists of default applications
// (`mimeapps.list`). Both come from other programs' packages and the user's own edits, so every
// reader here takes any bytes and answers with a value or an error, never more.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamsel/core/result.hpp"

namespace tamsel::shell {

enum class DesktopEntryError : std::uint8_t {
    NotText = 0,   // not UTF-8, or holds a NUL byte
    NoGroup = 1,   // no `[Desktop Entry]` group
    BadLine = 2,   // a line of the group that is neither a key, a comment nor blank
    BadGroup = 3,  // a group header without its closing bracket
};

// The keys of one group in file order, values as written (string escapes not yet undone).
struct DesktopGroup {
    std::vector<std::pair<std::string, std::string>> keys;

    // The value of the key (exact name, so `Name[de]` is another key); of a key given twice, the
    // later value, as the desktop's own reader takes it.
    std::optional<std::string_view> raw(std::string_view key) const;
    // The value with the string escapes (\s \n \t \r \\) undone.
    std::optional<std::string> text(std::string_view key) const;
    // "true" is true, anything else (or no key) false.
    bool flag(std::string_view key) const;
    // A list value (`a;b;c;`) split at unescaped semicolons, empty items dropped.
    std::vector<std::string> list(std::string_view key) const;
};

// The named group of a desktop-entry-style file. A group given twice is read from its first copy.
Result<DesktopGroup, DesktopEntryError> read_desktop_group(std::string_view text, std::string_view group);

inline constexpr std::string_view k_desktop_entry_group = "Desktop Entry";

Result<DesktopGroup, DesktopEntryError> read_desktop_entry(std::string_view text);

enum class ExecError : std::uint8_t {
    Empty = 0,            // no program
    UnbalancedQuote = 1,  // a double quote without its closing one
    BadFieldCode = 2,     // a "%" before a character that is no field code, or at the end
};

// The arguments of an Exec value (string escapes already undone): split at unquoted spaces, double
// quotes and their escapes removed, field codes dropped ("%%" stays as "%"). No shell is involved:
// "$", "`" and the like are plain characters of an argument.
Result<std::vector<std::string>, ExecError> exec_arguments(std::string_view exec);

// What the field codes of an Exec line stand for when a program is started for one web address.
struct ExecFields {
    std::string url;                  // %u %U %f %F
    std::optional<std::string> icon{};  // %i: "--icon" and the entry's Icon, as two arguments
    std::optional<std::string> name{};  // %c: the entry's Name
    std::string entry_path{};         // %k: the entry's own file
};

// The command line an Exec value (string escapes already undone) runs for one address, split and
// unquoted as exec_arguments does, each field code expanded into its argument (an argument that
// expands to nothing is left out, "%%" gives "%"). The address stays one argument whatever it
// holds; no shell ever reads the result.
Result<std::vector<std::string>, ExecError> exec_command(std::string_view exec, const ExecFields& fields);

// An Exec value that runs `program` with no arguments, written as it is stored in the file (the
// argument quoted, then the string escapes applied).
std::string exec_value_for(std::string_view program);

// The desktop file ids that `[Default Applications]` names for the type, in order; none when the
// file does not name the type there.
std::vector<std::string> default_applications(std::string_view mimeapps_text, std::string_view type);

}  // namespace tamsel::shell
