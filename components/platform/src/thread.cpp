#include "tamsel/platform/thread.hpp"

#include <pthread.h>

#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "tamsel/platform/error.hpp"
#include "tamsel/core/utf8.hpp"
#include "thread_name.hpp"

namespace tamsel::platform {

namespace {

thread_local std::optional<std::string> t_full_name;

void apply_name(std::string_view name) {
    t_full_name.emplace(name);
    // Naming is best effort: the only failure (a too long name) cannot happen after the cut.
    (void)pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
}

}  // namespace

std::string os_thread_name(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    return std::string(name.substr(0, core::utf8_cut(name, os_thread_name_limit)));
}

Result<std::thread, Error> start_thread(std::string name, std::function<void()> body) {
    try {
        // The name is copied, not moved, so a refusal can still say which thread it was.
        return std::thread([name, body = std::move(body)]() mutable {
            apply_name(name);
            body();
        });
    } catch (const std::system_error& e) {
        return fail(Error{Code::ThreadStart,
                          fmt::format("could not start thread \"{}\": {}", name, e.code().message())});
    }
}

void set_current_thread_name(std::string_view name) {
    apply_name(name);
}

const std::string& current_thread_name() {
    if (!t_full_name) {
        std::array<char, 64> buffer{};
        if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) == 0)
            t_full_name.emplace(buffer.data());
        else
            t_full_name.emplace();
    }
    return *t_full_name;
}

}  // namespace tamsel::platform
