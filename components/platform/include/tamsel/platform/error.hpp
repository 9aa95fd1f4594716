#pragma once
// The failure record of the operating-system layer. Messages name the operation and the path or
// object involved and end with the OS's own error text.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace tamsel::platform {

enum class Code : std::uint16_t {
    Io = 1,                // any OS failure not listed below
    NotFound = 2,          // a path or one of its folders does not exist
    PermissionDenied = 3,  // access refused, read-only file system
    NoSpace = 4,           // disk full, quota or file size limit reached
    InvalidArgument = 5,   // the caller passed something the OS cannot act on
    ThreadStart = 6,       // the OS refused a new thread
    NoFolder = 7,          // the user has no such folder (no home folder)
};

std::string_view to_string(Code code);

// Also every other layer's failure of a file or system call, which carries its errno here.
struct Error {
    Code code = Code::Io;
    std::string message;
    int os_error = 0;  // the errno behind the failure, or 0 when none was involved

    [[nodiscard]] std::error_code error_code() const { return {os_error, std::system_category()}; }
    bool operator==(const Error&) const = default;
};

// The code of an errno value, by its kind.
[[nodiscard]] Code code_for_errno(int err);
// The failure of a call that set `err`: its code and "<what>: <OS text>".
[[nodiscard]] Error os_error(int err, std::string_view what);

}  // namespace tamsel::platform
