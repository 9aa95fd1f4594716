/*
 * Records why the process is failing and then ends it: an entry in the panic log, a panic event, a
 * flush of the writer. panic and the installed terminate handler are the two ways in; both call
 * run_hook and then chain_to_earlier, which does not return. install_panic_hook supplies the
 * settings through g_hook, and until it has run, panic records nothing and goes straight to ending
 * the process.
 */
#include "tamsel/observe/panic.hpp"

#include <execinfo.h>
#include <pthread.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/run_folder.hpp"

#include "tamsel/platform/thread.hpp"

namespace tamsel::observe {
namespace {

constexpr int k_max_frames = 128;
constexpr std::string_view k_non_text_payload = "non-text panic payload";
constexpr std::string_view k_unknown_location = "{outside}:0";

struct HookState {
    PanicHookConfig config;
};

// The hook runs while the process is failing: it reads its settings through one atomic pointer and
// takes no lock on its way. Replaced settings are kept alive, since a panicking thread may hold them.
std::atomic<HookState*> g_hook{nullptr};
std::terminate_handler g_earlier = nullptr;
std::once_flag g_installed;
thread_local bool t_in_hook = false;

// Length of the leading white space of a line, counting the Unicode spaces as well as ASCII ones.
std::size_t leading_space(std::string_view line) {
    // Each entry is the UTF-8 bytes of one space, two or three long, so it is matched as a prefix
    // and not as a single char.
    static constexpr std::string_view wide[] = {"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                                "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
                                                "\u0085"};
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            ++i;
            continue;
        }
        bool matched = false;
        for (std::string_view space : wide) {
            if (line.substr(i).starts_with(space)) {
                i += space.size();
                matched = true;
                break;
            }
        }
        if (!matched) break;
    }
    return i;
}

// A failed open or write is passed over in silence, so the remaining steps of the hook still run.
// O_APPEND puts the entry after what is already there, and fsync runs before the process goes
// down.
void append_to_panic_log(const std::filesystem::path& path, std::string_view entry) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    // write may take only part of the entry, so the loop goes on from done; EINTR is tried again,
    // other errors leave the entry cut short.
    while (done < entry.size()) {
        ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
}

std::string thread_label() {
    // The full name: the operating system keeps only 15 bytes of it.
    const std::string& full = platform::current_thread_name();
    return full.empty() ? std::string("unnamed") : full;
}

// Steps of the hook shared by both entries; never throws past itself.
void run_hook(std::string_view payload, std::string_view location) noexcept {
    // Acquire pairs with the exchange in install_panic_hook, so the settings are seen fully built.
    HookState* state = g_hook.load(std::memory_order_acquire);
    // t_in_hook is per thread: a panic raised by the steps below returns here and does not
    // recurse, while another thread can still record its own.
    if (state == nullptr || t_in_hook) return;
    t_in_hook = true;
    try {
        const PanicHookConfig& config = state->config;
        // Set first, so that a guard destroyed meanwhile writes panic and not clean.
        if (config.panicked) config.panicked->store(true);
        const std::string thread = thread_label();
        const std::string time = config.clock ? start_time_text(config.clock->local_now()) : std::string();
        // The entry goes straight to its file before the event is emitted, so it does not depend
        // on the writer.
        append_to_panic_log(config.panic_log, panic_log_entry(time, thread, location, payload,
                                                              capture_stack_trace(), config.development));
        Cause cause{.domain = "panic", .kind = std::nullopt, .code = std::nullopt, .message = "thread " + thread};
        emit_app_panic(std::string(location), payload, std::move(cause));
        if (config.writer) (void)flush_writer(*config.writer, k_panic_flush_limit);
        // The callback from init_observe_in_mode reads the writer's stats, so it has to follow the
        // flush.
        if (config.after_flush) config.after_flush();
    } catch (...) {
        // A hook that fails must still let the earlier handler end the process.
    }
    t_in_hook = false;
}

[[noreturn]] void chain_to_earlier() {
    // A missing earlier handler, or one that returns, still ends in abort.
    if (g_earlier != nullptr) g_earlier();
    std::abort();
}

// Rethrowing lets the catch clauses find out the exception's type. Copying its text may itself
// throw, which terminate_handler catches.
std::string current_exception_text() {
    std::exception_ptr current = std::current_exception();
    if (!current) return "terminate called without an active exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text != nullptr ? std::string(text) : std::string(k_non_text_payload);
    } catch (...) {
        return std::string(k_non_text_payload);
    }
}

[[noreturn]] void terminate_handler() {
    std::string payload;
    try {
        payload = current_exception_text();
    } catch (...) {
        payload = k_non_text_payload;
    }
    run_hook(payload, k_unknown_location);
    chain_to_earlier();
}

}  // namespace

// Outside development the message is left out, and so are frame lines that begin with the word at
// after white space. A frame may hold several lines, each tested by itself, so its first line can
// stay while the source position under it goes.
std::string panic_log_entry(std::string_view time_text, std::string_view thread, std::string_view location,
                            std::string_view message, const std::vector<std::string>& trace, bool development) {
    std::string entry;
    entry.reserve(256 + trace.size() * 64);
    entry += time_text;
    entry += " panicked on thread ";
    entry += thread;
    entry += " at ";
    entry += location;
    entry += '\n';
    if (development) {
        entry += "message: ";
        entry += message;
        entry += '\n';
    }
    entry += "backtrace:\n";
    for (const std::string& frame : trace) {
        std::string_view rest = frame;
        while (!rest.empty()) {
            auto newline = rest.find('\n');
            std::string_view line = rest.substr(0, newline);
            rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (!development && line.substr(leading_space(line)).starts_with("at ")) continue;
            entry += line;
            entry += '\n';
        }
    }
    entry += '\n';
    return entry;
}

std::vector<std::string> capture_stack_trace() {
    void* frames[k_max_frames];
    const int count = ::backtrace(frames, k_max_frames);
    std::vector<std::string> lines;
    if (count <= 0) return lines;
    // backtrace_symbols returns one block for all the strings, so a single free is enough, and
    // free accepts null. If it gave null, the first frame reads 0: ?.
    char** symbols = ::backtrace_symbols(frames, count);
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string line = std::to_string(i) + ": ";
        line += symbols != nullptr ? symbols[i] : "?";
        lines.push_back(std::move(line));
    }
    std::free(symbols);
    return lines;
}

void install_panic_hook(PanicHookConfig config) {
    // Every state stays for the life of the process: a panic on another thread may still be reading
    // the one this call replaces. The replaced ones are kept in a list, so they stay reachable.
    static std::mutex retired_lock;
    static std::vector<std::unique_ptr<HookState>> retired;
    auto* state = new HookState{std::move(config)};
    if (HookState* previous = g_hook.exchange(state, std::memory_order_acq_rel)) {
        const std::lock_guard lock(retired_lock);
        retired.emplace_back(previous);
    }
    // Once only: a second set_terminate would return terminate_handler itself, and
    // chain_to_earlier would then call it without end.
    std::call_once(g_installed, [] { g_earlier = std::set_terminate(&terminate_handler); });
}

void panic(std::string_view message, const char* file, std::uint32_t line) {
    std::string location;
    try {
        // Building the text may throw; the fixed location then stands in, so the hook still runs.
        location = source_location_text(file != nullptr ? file : "", line);
    } catch (...) {
        location = k_unknown_location;
    }
    run_hook(message, location);
    chain_to_earlier();
}

}  // namespace tamsel::observe
