// The host's event records: JSON lines on standard error, which the desktop reads, checks against
// its catalogue and takes into its own log.

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>

#include "tamsel/inference_host/host.hpp"
#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/facility.hpp"
#include "tamsel/observe/sink.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/platform/process.hpp"

namespace tamsel::inference_host {
namespace {

constexpr std::string_view kHelperTarget = "helper";

// Target `helper` at the chosen level and the more severe ones.
class HelperFilter final : public observe::EventFilter {
public:
    explicit HelperFilter(observe::Level level) : m_level(level) {}
    bool admits(std::string_view target, observe::Level level) const override {
        return target == kHelperTarget && level <= m_level;
    }
    observe::LevelFilter max_level() const override { return observe::admit_up_to(m_level); }

private:
    observe::Level m_level;
};

// Each record as one whole line: the lock keeps lines of several threads apart. A failed write is
// dropped; there is nowhere else to report it.
class StderrJsonLines final : public observe::RecordConsumer {
public:
    void consume(observe::Record&& record) override {
        std::string line = observe::record_json_line(record);
        line.push_back('\n');
        static std::mutex stderr_lock;
        const std::lock_guard lock(stderr_lock);
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
};

std::terminate_handler g_previous_terminate = nullptr;

// A thread that fails beyond recovery reports where, if anyone can say, and what, then the earlier
// handler ends the process.
[[noreturn]] void host_terminate() {
    std::string what = "terminate called";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "unknown exception";
        }
    }
    observe::emit_helper_panic(
        "unknown:0:0",
        observe::Cause{
            .domain = "panic", .kind = std::nullopt, .code = std::nullopt, .message = std::move(what)});
    if (g_previous_terminate != nullptr) g_previous_terminate();
    std::abort();
}

}  // namespace

bool install_host_records(std::string run_id, observe::Level level) {
    if (observe::subscriber_ever_set()) return false;
    observe::install_collector(observe::CollectorConfig{
        .run = std::move(run_id),
        .pid = platform::current_process_id(),
        .clock = platform::system_clock(),
        .filter = std::make_shared<HelperFilter>(level),
        .consumer = std::make_shared<StderrJsonLines>(),
        .current_ids = {},
    });
    g_previous_terminate = std::set_terminate(host_terminate);
    return true;
}

}  // namespace tamsel::inference_host
