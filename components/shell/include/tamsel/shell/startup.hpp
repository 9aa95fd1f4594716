#pragma once
// Starting with the computer: the program's own entry in the user's `Run` key, read against the
// user's switch in the system's list of startup apps (`StartupApproved\Run`), which only the user
// changes. The command line, the self-check and the settings toggle hold a StartupRegistration;
// runs that must leave the system alone get the log-only one, the preview a recording or a
// service-driven one.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/platform/registry.hpp"
#include "tamsel/platform/this_platform.hpp"

namespace tamsel::shell {

enum class LoginItemState : std::uint8_t {
    NotRegistered = 0,        // no registration for this program
    Enabled = 1,              // registered for exactly this program and not switched off
    RegisteredElsewhere = 2,  // this program's value name runs another command
    NeedsApproval = 3,        // switched off by the user; only the user can turn it back on
};
constexpr auto enum_words(core::WordsOf<LoginItemState>) {
    return core::word_table<LoginItemState>("not_registered", "enabled", "registered_elsewhere",
                                            "needs_approval");
}

enum class StartupOperation : std::uint8_t { Read = 0, Enable = 1, Disable = 2 };
constexpr auto enum_words(core::WordsOf<StartupOperation>) {
    return core::word_table<StartupOperation>("read", "enable", "disable");
}

struct StartupError {
    std::string message;
    std::optional<std::int32_t> code{};  // registry failures: the failing call's HRESULT
    StartupOperation operation = StartupOperation::Read;

    bool operator==(const StartupError&) const = default;
};

// "could not {operation} starting with the computer: {message}".
std::string to_string(const StartupError& error);

// The state as the command line tells a person, in the words of the system that keeps the
// registration: "on", "off", and why it is off when the program cannot turn it on by itself
// ("off: the user switched it off in the startup applications of the desktop").
[[nodiscard]] std::string_view state_text(LoginItemState state, platform::Os os = platform::k_this_os);

// Called from the main thread or the command line; the implementations that keep state guard it.
class StartupRegistration {
public:
    virtual ~StartupRegistration() = default;
    virtual Result<LoginItemState, StartupError> read() = 0;
    virtual Result<void, StartupError> enable() = 0;
    virtual Result<void, StartupError> disable() = 0;
};

inline constexpr std::string_view k_run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view k_startup_approved_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The value names of an installed copy and of a development run.
inline constexpr std::string_view k_startup_value_name = "Tamsel";
inline constexpr std::string_view k_startup_value_name_dev = "TamselDev";

// The registered command for the program in `program_folder`: its own file (`program_file`), the
// path normalised lexically and enclosed in double quotes, without arguments.
std::string startup_command(const std::filesystem::path& program_folder, std::string_view program_file);

// The user's entries in the current-user hive. Holds no lock of its own.
class RegistryStartup final : public StartupRegistration {
public:
    RegistryStartup(std::shared_ptr<platform::Registry> registry, std::string value_name,
                    std::string command);

    Result<LoginItemState, StartupError> read() override;
    Result<void, StartupError> enable() override;
    Result<void, StartupError> disable() override;

    const std::string& value_name() const { return m_value_name; }
    const std::string& command() const { return m_command; }

private:
    std::shared_ptr<platform::Registry> m_registry;
    std::string m_value_name;
    std::string m_command;
};

// Remembers the choice in memory and says so in the log; the system's registration stays as it is.
class LogOnlyStartup final : public StartupRegistration {
public:
    Result<LoginItemState, StartupError> read() override;
    Result<void, StartupError> enable() override;
    Result<void, StartupError> disable() override;

private:
    std::mutex m_mutex;
    bool m_enabled = false;
};

// Keeps every change request (true = enable), failing ones included; its failures are "access
// denied" with code 5.
class RecordingStartup final : public StartupRegistration {
public:
    explicit RecordingStartup(LoginItemState state = LoginItemState::NotRegistered) : m_state(state) {}

    Result<LoginItemState, StartupError> read() override;
    Result<void, StartupError> enable() override;
    Result<void, StartupError> disable() override;

    void set_read_fails(bool fails);
    void set_change_fails(bool fails);
    void set_state(LoginItemState state);
    LoginItemState state() const;
    std::vector<bool> requests() const;

private:
    Result<void, StartupError> change(bool enable);

    mutable std::mutex m_mutex;
    std::vector<bool> m_requests;
    bool m_read_fails = false;
    bool m_change_fails = false;
    LoginItemState m_state;
};

inline constexpr std::int32_t k_access_denied_code = 5;

// A system login-item service as the preview scenes script it.
enum class LoginItemStatusKind : std::uint8_t {
    NotRegistered = 0,
    Enabled = 1,
    RequiresApproval = 2,
    NotFound = 3,
    Unknown = 4,  // a status this version does not know, with its raw number
};

struct LoginItemStatus {
    LoginItemStatusKind kind = LoginItemStatusKind::NotRegistered;
    std::int64_t raw = 0;  // Unknown only

    bool operator==(const LoginItemStatus&) const = default;
};

struct LoginItemServiceError {
    std::string message;
    std::int64_t code = 0;

    bool operator==(const LoginItemServiceError&) const = default;
};

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() = 0;
    virtual Result<void, LoginItemServiceError> register_item() = 0;
    virtual Result<void, LoginItemServiceError> unregister_item() = 0;
};

inline constexpr std::string_view k_unknown_login_item_status =
    "the system reported a login item status this version does not know";

class ServiceStartup final : public StartupRegistration {
public:
    explicit ServiceStartup(std::shared_ptr<LoginItemService> service) : m_service(std::move(service)) {}

    Result<LoginItemState, StartupError> read() override;
    Result<void, StartupError> enable() override;
    Result<void, StartupError> disable() override;

private:
    std::shared_ptr<LoginItemService> m_service;
};

enum class LoginItemCall : std::uint8_t { Status = 0, Register = 1, Unregister = 2 };

// The preview's scripted service: a stored status, optional failures for register and unregister,
// and the calls in order. A successful register makes the status enabled, a successful unregister
// not registered; a failing one leaves it unless `status_after_failure` is set.
class ScriptedLoginItemService final : public LoginItemService {
public:
    explicit ScriptedLoginItemService(LoginItemStatus status = {}) : m_status(status) {}

    LoginItemStatus status() override;
    Result<void, LoginItemServiceError> register_item() override;
    Result<void, LoginItemServiceError> unregister_item() override;

    void set_status(LoginItemStatus status);
    void set_register_error(std::optional<LoginItemServiceError> error);
    void set_unregister_error(std::optional<LoginItemServiceError> error);
    // The status a failing call leaves behind (the system may have done the work anyway).
    void set_status_after_failure(std::optional<LoginItemStatus> status);
    std::vector<LoginItemCall> calls() const;

private:
    mutable std::mutex m_mutex;
    LoginItemStatus m_status;
    std::optional<LoginItemServiceError> m_register_error;
    std::optional<LoginItemServiceError> m_unregister_error;
    std::optional<LoginItemStatus> m_status_after_failure;
    std::vector<LoginItemCall> m_calls;
};

}  // namespace tamsel::shell
