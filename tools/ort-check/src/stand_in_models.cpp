/*
 * Runs the generator script as a child process with the target folder as its only argument, waits
 * for it to end and turns each kind of failure into an error text.
 */
#include "stand_in_models.hpp"
#include "tamsel_build_paths.hpp"

#include <fmt/core.h>
#include <fmt/std.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace tamsel::ort_check {

Result<void, std::string> write_stand_in_models(const std::filesystem::path& folder) {
    // Run directly, without a shell, so no path is ever read as a command.
    const std::string python = TAMSEL_MODELS_PYTHON;
    const std::string script = TAMSEL_MODELS_SCRIPT;
    const std::string target = folder.string();
    char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                    const_cast<char*>(target.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself, so the message is made from `spawned` and not
    // from errno.
    const int spawned = ::posix_spawn(&child, python.c_str(), nullptr, nullptr, argv, environ);
    if (spawned != 0)
        return fail(fmt::format("could not start {} to write the models: {}", python,
                                std::system_category().message(spawned)));
    int status = 0;
    // A signal can interrupt the wait with EINTR while the child still runs, so that error alone
    // leads to another wait.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(fmt::format("lost the model writer: {}", std::system_category().message(errno)));
    }
    // The message prints the raw wait status: an exit code of 1 shows as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(fmt::format("{} {} {} failed (status {}); is python3-onnx installed?", python, script,
                                folder, status));
    return {};
}

}  // namespace tamsel::ort_check
