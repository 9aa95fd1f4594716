#pragma once
// The toast backend of a machine without a notification centre: it honours the notification
// settings where Windows keeps them (through the registry stand-in), appends each shown toast and
// each withdrawal as one JSON line to toasts.jsonl in the configuration folder, and lets tests
// activate the last shown toast.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tamsel/desktop/toasts.hpp"
#include "tamsel/platform/registry.hpp"

namespace tamsel::desktop {

inline constexpr std::string_view k_toast_settings_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Notifications\\Settings\\";
inline constexpr std::string_view k_push_policy_key =
    "Software\\Policies\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
inline constexpr std::string_view k_push_policy_value = "NoToastApplicationNotification";

class FileToasts final : public ToastBackend {
public:
    FileToasts(std::filesystem::path folder, std::string user_model_id, std::function<void()> on_activate,
               std::shared_ptr<const platform::Registry> registry);

    ToastOutcome show(const ToastRequest& request) override;
    void withdraw() override;

    // Runs on_activate as a click on the last shown toast would; false without one.
    bool activate_last();

    [[nodiscard]] std::filesystem::path log_path() const { return m_folder / "toasts.jsonl"; }

private:
    std::optional<SuppressReason> setting() const;
    Result<void, std::error_code> append(const std::string& line) const;

    std::filesystem::path m_folder;
    std::string m_user_model_id;
    std::function<void()> m_on_activate;
    std::shared_ptr<const platform::Registry> m_registry;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_last_toast;  // the XML of the toast on screen
};

}  // namespace tamsel::desktop
