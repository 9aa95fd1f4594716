/*
 * Reads and changes whether the program starts when the user signs in. RegistryStartup works on
 * the Windows registry, ServiceStartup on a login item service, LogOnlyStartup and
 * RecordingStartup on state held in memory; all four offer read, enable and disable and report
 * failures as StartupError with the operation that failed. ScriptedLoginItemService plays the
 * service for ServiceStartup with prepared answers. The in-memory classes guard their state with a
 * mutex, so each call sees and leaves it whole.
 */
#include "tamsel/shell/startup.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/shell/launcher.hpp"

namespace tamsel::shell {
namespace {

using platform::Hive;
using platform::RegistryError;
using platform::RegistryKind;
using platform::RegistryValue;

// Failure HRESULTs have their top bit set, so the signed code is negative: 0x80070005 is reported
// as -2147024891.
StartupError registry_failure(const RegistryError& error, StartupOperation operation) {
    return StartupError{error.message(), static_cast<std::int32_t>(error.hresult), operation};
}

bool is_not_found(const RegistryError& error) { return error.hresult == platform::k_hresult_file_not_found; }

// The value when it exists; none when it or its key does not; an error for every other failure and
// for a value of another kind than `accepts` allows.
template <class Accepts>
Result<std::optional<RegistryValue>, StartupError> read_value(const platform::Registry& registry,
                                                              std::string_view key, std::string_view name,
                                                              Accepts accepts) {
    auto value = registry.value(Hive::CurrentUser, key, name);
    if (!value) {
        if (is_not_found(value.error())) return std::optional<RegistryValue>{};
        return fail(registry_failure(value.error(), StartupOperation::Read));
    }
    // A value of an unexpected kind is reported as invalid data instead of being taken for absent,
    // so a damaged entry does not pass as "off".
    if (!accepts(*value))
        return fail(registry_failure(RegistryError{platform::k_hresult_invalid_data}, StartupOperation::Read));
    return std::optional<RegistryValue>(std::move(*value));
}

bool is_text(const RegistryValue& value) {
    return (value.kind == RegistryKind::Sz || value.kind == RegistryKind::ExpandSz) &&
           core::is_valid_utf8(value.data);
}

bool is_binary(const RegistryValue& value) { return value.kind == RegistryKind::Binary; }

// The registry stand-in has no handles: a key opens when it can be listed.
bool key_opens(const platform::Registry& registry, std::string_view key) {
    return registry.subkey_names(Hive::CurrentUser, key).has_value();
}

// A value that is already gone is the wanted result, so repeating enable or disable succeeds.
Result<void, StartupError> delete_unless_missing(platform::Registry& registry, std::string_view key,
                                                 std::string_view name, StartupOperation operation) {
    auto deleted = registry.delete_value(Hive::CurrentUser, key, name);
    if (!deleted && !is_not_found(deleted.error())) return fail(registry_failure(deleted.error(), operation));
    return {};
}

StartupError access_denied(StartupOperation operation) {
    return StartupError{"access denied", k_access_denied_code, operation};
}

// Statuses beyond 32 bits are reported as the largest signed 32-bit value.
std::int32_t clamped(std::int64_t number) {
    // Numbers too small end at the same value as numbers too large: 3000000000 and -3000000000
    // both give 2147483647, while -5 stays -5.
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    return number < low || number > high ? std::numeric_limits<std::int32_t>::max()
                                         : static_cast<std::int32_t>(number);
}

}  // namespace

std::string to_string(const StartupError& error) {
    return fmt::format("could not {} starting with the computer: {}", core::word(error.operation),
                       error.message);
}

// The system matters only for the two states whose cure lies in a system setting or entry; systems
// other than Windows share the desktop wording.
std::string_view state_text(LoginItemState state, platform::Os os) {
    const bool windows = os == platform::Os::Windows;
    switch (state) {
        case LoginItemState::NotRegistered:
            return "off";
        case LoginItemState::Enabled:
            return "on";
        case LoginItemState::RegisteredElsewhere:
            return windows ? "off: the registration starts another copy of the program"
                           : "off: the autostart entry starts another copy of the program";
        case LoginItemState::NeedsApproval:
            return windows ? "off: switched off in the Startup apps of Windows' settings"
                           : "off: switched off in the desktop's startup applications";
    }
    // Reached only by a number that matches none of the enumerators.
    return "off";
}

// The quotes keep a path with spaces together as one program name: folder "/opt/my app/." and file
// "run" give "/opt/my app/run" inside quotes. RegistryStartup compares the stored text with its
// command, so the way this text is built also decides what counts as this copy.
std::string startup_command(const std::filesystem::path& program_folder, std::string_view program_file) {
    const std::filesystem::path program = normalize_lexically(program_folder / program_file);
    return fmt::format("\"{}\"", core::replace_invalid_utf8(program.native()));
}

RegistryStartup::RegistryStartup(std::shared_ptr<platform::Registry> registry, std::string value_name,
                                 std::string command)
    : m_registry(std::move(registry)), m_value_name(std::move(value_name)), m_command(std::move(command)) {}

Result<LoginItemState, StartupError> RegistryStartup::read() {
    // Both values are read before anything is decided, so a failing approval read is an error even
    // when nothing is registered.
    const std::optional<RegistryValue> run =
        TAMSEL_TRY(read_value(*m_registry, k_run_key, m_value_name, is_text));
    const std::optional<RegistryValue> approval =
        TAMSEL_TRY(read_value(*m_registry, k_startup_approved_key, m_value_name, is_binary));
    if (!run) return LoginItemState::NotRegistered;
    // An odd first byte means the user switched the entry off: 0x03 & 0x01 is 1 and needs
    // approval, 0x02 & 0x01 is 0 and does not. This comes before the command comparison, so a
    // switched-off entry of another copy also reads as needing approval.
    if (approval && !approval->data.empty() && (static_cast<unsigned char>(approval->data[0]) & 0x01U) != 0)
        return LoginItemState::NeedsApproval;
    std::string_view text = run->data;
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    // Windows paths ignore case, so a difference in ASCII case or surrounding white space is still
    // this copy. The quotes do count: the same path without them reads as registered elsewhere.
    if (core::equals_ignoring_ascii_case(core::trim_white_space(text), m_command))
        return LoginItemState::Enabled;
    return LoginItemState::RegisteredElsewhere;
}

Result<void, StartupError> RegistryStartup::enable() {
    // Overwrites whatever command stood under this name, including that of another copy. It is
    // written first, so if clearing the approval fails afterwards, the error is returned with the
    // new command already in place.
    auto written = m_registry->set_value(Hive::CurrentUser, k_run_key, m_value_name,
                                         RegistryValue{RegistryKind::Sz, m_command, 0});
    if (!written) return fail(registry_failure(written.error(), StartupOperation::Enable));
    // Without the approval key there is no earlier switch-off to clear.
    if (!key_opens(*m_registry, k_startup_approved_key)) return {};
    // An earlier switch-off by the user must not outlive the user asking for it again here.
    return delete_unless_missing(*m_registry, k_startup_approved_key, m_value_name, StartupOperation::Enable);
}

Result<void, StartupError> RegistryStartup::disable() {
    // Without the run key nothing is registered, which is already the wanted state. Otherwise the
    // value goes by its name, whichever copy it starts.
    if (!key_opens(*m_registry, k_run_key)) return {};
    // The approval value is the system's record of the user's switch and stays as it is.
    return delete_unless_missing(*m_registry, k_run_key, m_value_name, StartupOperation::Disable);
}

Result<LoginItemState, StartupError> LogOnlyStartup::read() {
    std::lock_guard lock(m_mutex);
    return m_enabled ? LoginItemState::Enabled : LoginItemState::NotRegistered;
}

Result<void, StartupError> LogOnlyStartup::enable() {
    std::lock_guard lock(m_mutex);
    // The event is sent under the lock, so the order of events matches the order of the changes.
    observe::emit_app_startup_changed("log_only_enabled");
    m_enabled = true;
    return {};
}

Result<void, StartupError> LogOnlyStartup::disable() {
    std::lock_guard lock(m_mutex);
    observe::emit_app_startup_changed("log_only_disabled");
    m_enabled = false;
    return {};
}

Result<LoginItemState, StartupError> RecordingStartup::read() {
    std::lock_guard lock(m_mutex);
    // The failure comes before the state is looked at; state() still returns it when reads are set
    // to fail.
    if (m_read_fails) return fail(access_denied(StartupOperation::Read));
    return m_state;
}

Result<void, StartupError> RecordingStartup::change(bool enable) {
    std::lock_guard lock(m_mutex);
    // The request is noted before the failure check, so refused attempts appear in requests() too,
    // while m_state keeps its old value. True stands for enable and false for disable.
    m_requests.push_back(enable);
    if (m_change_fails)
        return fail(access_denied(enable ? StartupOperation::Enable : StartupOperation::Disable));
    m_state = enable ? LoginItemState::Enabled : LoginItemState::NotRegistered;
    return {};
}

Result<void, StartupError> RecordingStartup::enable() { return change(true); }
Result<void, StartupError> RecordingStartup::disable() { return change(false); }

void RecordingStartup::set_read_fails(bool fails) {
    std::lock_guard lock(m_mutex);
    m_read_fails = fails;
}

void RecordingStartup::set_change_fails(bool fails) {
    std::lock_guard lock(m_mutex);
    m_change_fails = fails;
}

// Changes the state from outside, without adding a request.
void RecordingStartup::set_state(LoginItemState state) {
    std::lock_guard lock(m_mutex);
    m_state = state;
}

LoginItemState RecordingStartup::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::vector<bool> RecordingStartup::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// An item the service cannot find is treated like one that was not registered. An unknown status
// becomes an error carrying the raw number, limited to 32 bits.
Result<LoginItemState, StartupError> ServiceStartup::read() {
    const LoginItemStatus status = m_service->status();
    switch (status.kind) {
        case LoginItemStatusKind::Enabled:
            return LoginItemState::Enabled;
        case LoginItemStatusKind::RequiresApproval:
            return LoginItemState::NeedsApproval;
        case LoginItemStatusKind::NotRegistered:
        case LoginItemStatusKind::NotFound:
            return LoginItemState::NotRegistered;
        case LoginItemStatusKind::Unknown:
            break;
    }
    return fail(
        StartupError{std::string(k_unknown_login_item_status), clamped(status.raw), StartupOperation::Read});
}

Result<void, StartupError> ServiceStartup::enable() {
    const LoginItemStatusKind kind = m_service->status().kind;
    // An item awaiting approval is already registered and only the user can approve it, so
    // registering again is skipped. Success therefore does not mean "on"; a following read can
    // still return NeedsApproval.
    if (kind == LoginItemStatusKind::Enabled || kind == LoginItemStatusKind::RequiresApproval) return {};
    auto registered = m_service->register_item();
    if (!registered)
        return fail(StartupError{std::move(registered.error().message), clamped(registered.error().code),
                                 StartupOperation::Enable});
    return {};
}

Result<void, StartupError> ServiceStartup::disable() {
    const auto gone = [](LoginItemStatusKind kind) {
        return kind == LoginItemStatusKind::NotRegistered || kind == LoginItemStatusKind::NotFound;
    };
    if (gone(m_service->status().kind)) return {};
    auto unregistered = m_service->unregister_item();
    if (unregistered) return {};
    // The item may have vanished although the service reported an error, so the status is asked
    // again and only an item that is still there makes this a failure. For example, an unregister
    // error followed by the status NotFound counts as success.
    if (gone(m_service->status().kind)) return {};
    return fail(StartupError{std::move(unregistered.error().message), clamped(unregistered.error().code),
                             StartupOperation::Disable});
}

// Status queries are recorded as well, so calls() shows the full order, such as Status,
// Unregister, Status for a failed removal in ServiceStartup::disable.
LoginItemStatus ScriptedLoginItemService::status() {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(LoginItemCall::Status);
    return m_status;
}

Result<void, LoginItemServiceError> ScriptedLoginItemService::register_item() {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(LoginItemCall::Register);
    if (m_register_error) {
        // Moves to the prepared status before the error is returned, so the caller's next query
        // sees it. Without one the old status stays.
        if (m_status_after_failure) m_status = *m_status_after_failure;
        return fail(*m_register_error);
    }
    m_status = {LoginItemStatusKind::Enabled, 0};
    return {};
}

Result<void, LoginItemServiceError> ScriptedLoginItemService::unregister_item() {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(LoginItemCall::Unregister);
    if (m_unregister_error) {
        // Uses the same prepared status as a failed registration; setting it to NotRegistered lets
        // ServiceStartup::disable succeed despite the error.
        if (m_status_after_failure) m_status = *m_status_after_failure;
        return fail(*m_unregister_error);
    }
    m_status = {LoginItemStatusKind::NotRegistered, 0};
    return {};
}

void ScriptedLoginItemService::set_status(LoginItemStatus status) {
    std::lock_guard lock(m_mutex);
    m_status = status;
}

// The error stays in force for every later registration until it is set to none; the unregister
// error works the same way.
void ScriptedLoginItemService::set_register_error(std::optional<LoginItemServiceError> error) {
    std::lock_guard lock(m_mutex);
    m_register_error = std::move(error);
}

void ScriptedLoginItemService::set_unregister_error(std::optional<LoginItemServiceError> error) {
    std::lock_guard lock(m_mutex);
    m_unregister_error = std::move(error);
}

void ScriptedLoginItemService::set_status_after_failure(std::optional<LoginItemStatus> status) {
    std::lock_guard lock(m_mutex);
    m_status_after_failure = status;
}

// Returns a copy taken under the lock, so later calls do not change the list the caller holds.
std::vector<LoginItemCall> ScriptedLoginItemService::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

}  // namespace tamsel::shell
