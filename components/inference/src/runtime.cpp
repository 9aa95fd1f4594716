// Finding and loading the ONNX Runtime library, and the process's one environment.

#include "tamsel/inference/runtime.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <fmt/std.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace tamsel::inference {
namespace {

// Checks the two sources a user can set by hand. A relative path is refused because it would
// depend on the current directory. `source` appears only in the message, so the reader knows which
// of the two to change.
Result<std::filesystem::path, ProviderError> existing_absolute(std::string_view text,
                                                               std::string_view source) {
    const std::filesystem::path path(text);
    if (!path.is_absolute())
        return fail(create_session_error(
            fmt::format("the ONNX Runtime library path `{}` ({}) is relative; it must be an absolute path",
                        text, source)));
    // The error_code overload does not throw. A path that cannot be examined, say for lack of
    // permission, reads as false and gets the same refusal as a missing file.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
        return fail(create_session_error(
            fmt::format("the ONNX Runtime library `{}` ({}) does not exist or is not a file", text, source)));
    return path;
}

}  // namespace

// Tries the setting, then the environment variable, then the file beside the program, then the
// installed place. The first two are final once non-empty: a bad path there is an error and not a
// reason to look further, so a mistyped setting cannot quietly load another library.
Result<std::filesystem::path, ProviderError> resolve_runtime_library(const LibraryLookup& lookup) {
    if (lookup.setting && !lookup.setting->empty())
        return existing_absolute(*lookup.setting, "the library setting");
    if (lookup.environment && !lookup.environment->empty())
        return existing_absolute(*lookup.environment, kRuntimeLibraryVariable);
    // program_folder() answers with an empty path when it fails, which ends here. Refusing a
    // relative folder too keeps both joined paths below absolute, as OrtLibrary::load demands.
    if (lookup.program_folder.empty() || !lookup.program_folder.is_absolute())
        return fail(
            create_session_error(fmt::format("ONNX Runtime library not found: no library setting, {} is not "
                                             "set, and the program's folder is unknown",
                                             kRuntimeLibraryVariable)));
    const std::filesystem::path beside = lookup.program_folder / kRuntimeLibraryFile;
    std::error_code ignored;
    if (std::filesystem::is_regular_file(beside, ignored)) return beside;
    const std::filesystem::path installed = installed_runtime_library(lookup.program_folder);
    if (std::filesystem::is_regular_file(installed, ignored)) return installed;
    return fail(create_session_error(
        fmt::format("ONNX Runtime library not found: no library setting, {} is not set, and neither {} nor {} "
                    "exists",
                    kRuntimeLibraryVariable, beside.string(), installed.string())));
}

// The path is tidied as text without touching the disk, so this also answers for a file that does
// not exist, which the not-found message above relies on.
std::filesystem::path installed_runtime_library(const std::filesystem::path& program_folder) {
    return (program_folder / kRuntimeLibraryFolder / kRuntimeLibraryFile).lexically_normal();
}

// Overwrites any value other than "1". Once the variable is right there is nothing to write, so
// after an early call the one in OrtLibrary::load leaves the environment alone.
void keep_runtime_telemetry_off() {
    if (runtime_telemetry_off()) return;
    ::setenv(std::string(kRuntimeTelemetryVariable).c_str(), "1", 1);
}

// Only the exact text "1" counts: unset, "0" and "true" all read as telemetry still on.
bool runtime_telemetry_off() {
    const char* value = std::getenv(std::string(kRuntimeTelemetryVariable).c_str());
    return value != nullptr && std::string_view(value) == "1";
}

// Linux keeps /proc/self/exe as a link to the running binary, so the answer depends neither on the
// current directory nor on how the program was started.
std::filesystem::path program_folder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return program.parent_path();
}

OrtLibrary::~OrtLibrary() {
    // The library stays mapped until the process ends: ONNX Runtime keeps thread-local state and
    // static objects whose destructors would run from unmapped code after dlclose.
}

// Null when the library does not export the name; callers test for it before calling through the
// pointer.
void* OrtLibrary::symbol(const char* name) const noexcept { return ::dlsym(m_handle, name); }

Result<std::shared_ptr<const OrtLibrary>, ProviderError> OrtLibrary::load(const std::filesystem::path& path) {
    if (!path.is_absolute())
        return fail(create_session_error(
            fmt::format("refusing to load ONNX Runtime from the relative path {}", path.string())));
    // From here a failed return destroys this object but leaves the library mapped, since the
    // destructor does not unload it. The exception is the branch for a file without a usable
    // OrtGetApiBase, which closes the handle itself.
    std::shared_ptr<OrtLibrary> library(new OrtLibrary());
    library->m_path = path;
    // The library decides whether its telemetry starts as it is loaded and its first environment
    // is made.
    keep_runtime_telemetry_off();
    // RTLD_LOCAL keeps the runtime's many symbols out of the global namespace.
    library->m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library->m_handle == nullptr) {
        // dlerror may return null, and the text must be read before another dl call replaces it.
        const char* why = ::dlerror();
        return fail(create_session_error(fmt::format("could not load ONNX Runtime from {}: {}", path.string(),
                                                     why != nullptr ? why : "unknown error")));
    }
    using GetApiBase = const OrtApiBase* (*)();
    auto get_api_base = reinterpret_cast<GetApiBase>(library->symbol("OrtGetApiBase"));
    const OrtApiBase* base = get_api_base != nullptr ? get_api_base() : nullptr;
    if (base == nullptr) {
        ::dlclose(library->m_handle);  // not the runtime, so none of its state exists yet
        library->m_handle = nullptr;
        return fail(create_session_error(
            fmt::format("{} is not ONNX Runtime (it has no OrtGetApiBase)", path.string())));
    }
    library->m_version = base->GetVersionString();
    // GetApi returns null when the library is older than the requested API version: headers at
    // version 20 need a 1.20 library or later, while a newer library still serves them. The
    // version string is read first so that the refusal can name it.
    library->m_api = base->GetApi(ORT_API_VERSION);
    if (library->m_api == nullptr)
        return fail(create_session_error(fmt::format(
            "ONNX Runtime {} at {} does not offer API version {} (it is older than this program's headers)",
            library->m_version, path.string(), ORT_API_VERSION)));
    return std::shared_ptr<const OrtLibrary>(std::move(library));
}

// Takes ownership of the status, so a status may be passed here once. Null means success and gives
// nullopt. The message is copied before the release because its text belongs to the status.
std::optional<std::string> status_message(const OrtApi& api, OrtStatus* status) {
    if (status == nullptr) return std::nullopt;
    std::string message = api.GetErrorMessage(status);
    api.ReleaseStatus(status);
    return message;
}

namespace {

std::mutex g_prepare_lock;
// Null until prepare() has succeeded, then set once and not reset, so a pointer handed out stays
// valid.
std::atomic<const OrtProcess*> g_process{nullptr};

// Copies the text at once, because a later setenv, such as the one for telemetry, may invalidate
// what getenv returned.
std::optional<std::string> environment_value(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

LibraryLookup runtime_library_lookup(const std::optional<std::string>& library) {
    return LibraryLookup{.setting = library,
                         .environment = environment_value(kRuntimeLibraryVariable),
                         .program_folder = program_folder()};
}

namespace {

// Builds library, environment, memory description and shared arena in that order. Each failure
// releases the ONNX Runtime objects made before it, and nothing is published, so a later
// ort_process call can start afresh.
Result<const OrtProcess*, ProviderError> prepare(const RuntimeOptions& options) {
    const auto path = TAMSEL_TRY(resolve_runtime_library(runtime_library_lookup(options.library)));
    auto library = TAMSEL_TRY(OrtLibrary::load(path));
    const OrtApi& api = library->api();
    OrtEnv* env = nullptr;
    if (auto why = status_message(api, api.CreateEnv(ORT_LOGGING_LEVEL_WARNING, "tamsel", &env)))
        return fail(create_session_error(std::move(*why)));
    // A failure here is fatal, so no environment is handed out whose telemetry could not be turned
    // off.
    if (auto why = status_message(api, api.DisableTelemetryEvents(env))) {
        api.ReleaseEnv(env);
        return fail(
            create_session_error(fmt::format("could not turn off ONNX Runtime's telemetry: {}", *why)));
    }
    OrtMemoryInfo* memory = nullptr;
    if (auto why =
            status_message(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory))) {
        api.ReleaseEnv(env);
        return fail(create_session_error(std::move(*why)));
    }
    // One CPU arena for every session of the process, growing by what a run asks rather than to the
    // next power of two: each session's own arena would keep its largest activations for its life.
    const char* const keys[] = {"arena_extend_strategy"};
    const std::size_t values[] = {1};  // kSameAsRequested
    OrtArenaCfg* arena = nullptr;
    // `why` carries the first failure of the two calls to the one cleanup below. The arena
    // configuration is released whether or not registration worked, but only if it was created.
    // Sessions use this arena because session_options sets session.use_env_allocators.
    auto why = status_message(api, api.CreateArenaCfgV2(keys, values, 1, &arena));
    if (!why) {
        why = status_message(api, api.CreateAndRegisterAllocator(env, memory, arena));
        api.ReleaseArenaCfg(arena);
    }
    if (why) {
        api.ReleaseMemoryInfo(memory);
        api.ReleaseEnv(env);
        return fail(create_session_error(std::move(*why)));
    }
    // Never freed: the environment lives as long as the process, as sessions may until its end.
    return new OrtProcess{std::move(library), env, memory};
}

}  // namespace

// The acquire load pairs with the release store, so a reader that sees the pointer also sees the
// finished OrtProcess without taking the lock. The options count only until one call succeeds:
// later callers get the same process whatever library they name. A failed prepare stores nothing.
Result<const OrtProcess*, ProviderError> ort_process(const RuntimeOptions& options) {
    if (const OrtProcess* ready = g_process.load(std::memory_order_acquire)) return ready;
    const std::lock_guard lock(g_prepare_lock);
    // Another thread may have finished while this one waited for the lock; without this second
    // look it would build a second environment.
    if (const OrtProcess* ready = g_process.load(std::memory_order_acquire)) return ready;
    const OrtProcess* prepared = TAMSEL_TRY(prepare(options));
    g_process.store(prepared, std::memory_order_release);
    return prepared;
}

}  // namespace tamsel::inference
