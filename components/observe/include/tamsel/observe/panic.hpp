#pragma once
// The panic hook. When a thread fails beyond recovery (an uncaught exception reaching
// std::terminate, or a fatal logic error reported through tamsel::observe::panic), the hook appends
// an entry with a stack trace to "tamsel-panic.log" and syncs it, raises `app.panic`, gives the writer
// at most 200 ms to get the records to disk, and then calls the handler that was installed before.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/writer.hpp"

namespace tamsel::observe {

inline constexpr std::chrono::milliseconds k_panic_flush_limit{200};
inline constexpr std::string_view k_panic_log_name = "tamsel-panic.log";

struct PanicHookConfig {
    std::shared_ptr<LogWriter> writer;
    std::shared_ptr<std::atomic<bool>> panicked;  // read by finish_run
    std::shared_ptr<platform::Clock> clock;
    std::filesystem::path panic_log;
    bool development = false;
    // Runs last, after the flush: the process ends right after the hook, so the run description is
    // completed here.
    std::function<void()> after_flush;
};

// Installs the hook as the process's terminate handler, keeping the earlier one to chain to. A later
// call replaces the hook's settings and keeps the first earlier handler.
void install_panic_hook(PanicHookConfig config);

// Reports a fatal logic error: runs the hook with `message` and the caller's location, then ends the
// process through the earlier handler.
[[noreturn]] void panic(std::string_view message, const char* file = __builtin_FILE(),
                        std::uint32_t line = __builtin_LINE());

// One entry of the panic log. The installed layout keeps the message out of the file and leaves out
// trace lines that name source files (" at ..."); entries end with an empty line.
std::string panic_log_entry(std::string_view time_text, std::string_view thread, std::string_view location,
                            std::string_view message, const std::vector<std::string>& trace, bool development);

// The calling thread's stack, one frame per line.
std::vector<std::string> capture_stack_trace();

}  // namespace tamsel::observe
