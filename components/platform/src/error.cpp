/*
 * Turns errno values into the platform's Error: os_error joins the coarse Code from code_for_errno
 * with the caller's text, the system's message and the raw number, so a caller can branch on the
 * code and still see the exact cause.
 */
#include <cerrno>
#include <system_error>

#include <fmt/core.h>

#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

std::string_view to_string(Code code) {
    switch (code) {
        case Code::Io: return "io";
        case Code::NotFound: return "not_found";
        case Code::PermissionDenied: return "permission_denied";
        case Code::NoSpace: return "no_space";
        case Code::InvalidArgument: return "invalid_argument";
        case Code::ThreadStart: return "thread_start";
        case Code::NoFolder: return "no_folder";
    }
    // Reached only by a value outside the cases above; having no default lets the compiler warn
    // about an unnamed Code.
    return "unknown";
}

Code code_for_errno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return Code::NotFound;
        case EACCES:
        case EPERM:
        case EROFS: return Code::PermissionDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return Code::NoSpace;
        case EINVAL:
        case ENAMETOOLONG:
        case EISDIR: return Code::InvalidArgument;
        default: return Code::Io;
    }
}

// With ENOENT and "could not open a", the code is NotFound and the message reads "could not open
// a: No such file or directory".
Error os_error(int err, std::string_view what) {
    // std::system_category() wraps strerror_r, so this is safe on any thread.
    return Error{code_for_errno(err), fmt::format("{}: {}", what, std::system_category().message(err)), err};
}

}  // namespace tamsel::platform
