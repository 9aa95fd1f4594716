#include "tamsel/platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

namespace {

class SystemRandom final : public RandomSource {
public:
    Result<void, Error> fill(std::span<std::byte> out) override { return random_bytes(out); }
};

}  // namespace

Result<void, Error> random_bytes(std::span<std::byte> out) {
    while (!out.empty()) {
        // Large requests may be answered in parts, and any call may be interrupted by a signal.
        const ssize_t got = getrandom(out.data(), out.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno, "could not read random bytes"));
        }
        out = out.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

std::shared_ptr<RandomSource> system_random() {
    static const auto source = std::make_shared<SystemRandom>();
    return source;
}

}  // namespace tamsel::platform
