#pragma once
// The failure record of the operating-system layer. Messages name the operation and the path or
// object involved and end with the OS's own error text.

#include <cstdint>
#include <string>
#include <string_view>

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

struct Error {
    Code code = Code::Io;
    std::string message;
    int os_error = 0;  // the errno behind the failure, or 0 when none was involved

    bool operator==(const Error&) const = default;
};

}  // namespace tamsel::platform
