#pragma once
// The platform's failure record for a failed file operation of the standard library.

#include <cerrno>
#include <string>
#include <system_error>

#include "tamsel/platform/error.hpp"

namespace tamsel::update {

inline platform::Error file_error(const std::error_code& error, const std::string& what) {
    platform::Code code = platform::Code::Io;
    if (error.value() == ENOENT || error.value() == ENOTDIR) code = platform::Code::NotFound;
    if (error.value() == EACCES || error.value() == EPERM || error.value() == EROFS)
        code = platform::Code::PermissionDenied;
    if (error.value() == ENOSPC || error.value() == EDQUOT) code = platform::Code::NoSpace;
    return platform::Error{code, what + ": " + error.message(), error.value()};
}

}  // namespace tamsel::update
