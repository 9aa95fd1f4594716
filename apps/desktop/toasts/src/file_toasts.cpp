/*
 * Shows a toast by logging it: a request first has to pass the notification settings, then becomes
 * XML, is appended to the file as a JSON line and is remembered as the last toast until a
 * withdrawal clears it. A click is played back against that memory. The mutex guards only the
 * remembered toast; the settings check and the append run outside it.
 */
#include "tamsel/desktop/file_toasts.hpp"

#include <cerrno>
#include <cstdio>

#include "tamsel/json/writer.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::desktop {
namespace {

// A DWORD value; any other kind, or none, reads as not set.
std::optional<std::uint32_t> dword_at(const platform::Registry& registry, platform::Hive hive,
                                      std::string_view key, std::string_view name) {
    auto value = registry.value(hive, key, name);
    if (!value || value->kind != platform::RegistryKind::Dword) {
        return std::nullopt;
    }
    return value->dword;
}

// A null `xml` leaves the key out, so a withdrawal line carries just op, tag and group.
std::string toast_line(std::string_view op, const std::string* xml) {
    std::string line;
    json::Writer writer(line);
    writer.begin_object();
    writer.key("op");
    writer.string(op);
    writer.key("tag");
    writer.string(k_toast_tag);
    writer.key("group");
    writer.string(k_toast_group);
    if (xml != nullptr) {
        writer.key("xml");
        writer.string(*xml);
    }
    writer.end_object();
    line += '\n';
    return line;
}

}  // namespace

FileToasts::FileToasts(std::filesystem::path folder, std::string user_model_id,
                       std::function<void()> on_activate, std::shared_ptr<const platform::Registry> registry)
    : m_folder(std::move(folder)),
      m_user_model_id(std::move(user_model_id)),
      m_on_activate(std::move(on_activate)),
      m_registry(std::move(registry)) {}

std::optional<SuppressReason> FileToasts::setting() const {
    if (!m_registry) {
        return std::nullopt;
    }
    // Policy is asked before the person's own switch and so wins over it. A nonzero value in
    // either hive suppresses; a missing one counts as 0.
    for (const auto hive : {platform::Hive::CurrentUser, platform::Hive::LocalMachine}) {
        if (dword_at(*m_registry, hive, k_push_policy_key, k_push_policy_value).value_or(0) != 0) {
            return SuppressReason::DisabledByPolicy;
        }
    }
    const auto key = std::string(k_toast_settings_key) + m_user_model_id;
    // An unset value does not compare equal to 0, so toasts stay on until Enabled is written as 0.
    if (dword_at(*m_registry, platform::Hive::CurrentUser, key, "Enabled") == 0u) {
        return SuppressReason::DisabledByUser;
    }
    return std::nullopt;
}

Result<void, std::error_code> FileToasts::append(const std::string& line) const {
    std::error_code error;
    // A folder that cannot be made shows up as a failed fopen, whose errno is the one reported.
    std::filesystem::create_directories(m_folder, error);
    std::FILE* file = std::fopen(log_path().c_str(), "ab");
    if (file == nullptr) {
        return fail(std::error_code(errno, std::generic_category()));
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // fwrite may only fill the buffer, so a full disk can first show when fclose flushes; both
    // results count.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        return fail(std::make_error_code(std::errc::io_error));
    }
    return {};
}

ToastOutcome FileToasts::show(const ToastRequest& request) {
    if (const auto off = setting()) {
        return ToastOutcome::suppressed(*off);
    }
    auto xml = toast_xml(request);
    if (auto appended = append(toast_line("show", &xml)); !appended) {
        observe::emit_notify_failed(
            "show", observe::cause_from_display("toast", "show_failed", appended.error().message()));
        return ToastOutcome::failed();
    }
    // Reached only after the line was appended, so a failed show leaves the previous toast as the
    // last one.
    std::lock_guard lock(m_mutex);
    m_last_toast = std::move(xml);
    return ToastOutcome::shown();
}

void FileToasts::withdraw() {
    if (auto appended = append(toast_line("withdraw", nullptr)); !appended) {
        observe::emit_notify_failed(
            "withdraw", observe::cause_from_display("toast", "withdraw_failed", appended.error().message()));
    }
    // The toast is forgotten even when the append failed, so activate_last then answers false.
    std::lock_guard lock(m_mutex);
    m_last_toast.reset();
}

bool FileToasts::activate_last() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_last_toast) {
            return false;
        }
    }
    // The lock is already released, so the callback may call show or withdraw, which take the same
    // mutex, without a deadlock.
    if (m_on_activate) {
        m_on_activate();
    }
    return true;
}

}  // namespace tamsel::desktop
