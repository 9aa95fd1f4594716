#pragma once
// What drives the window under `--preview`: the built scenes, one shown at a time through the
// ordinary view model, the page's messages handed to that scene's App, and two messages of the
// preview's own that step through the scenes. The tray, notifications and quitting for an update
// do nothing here. Called on the event loop's thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/desktop/preview/scenes.hpp"
#include "tamsel/desktop/window/presenter.hpp"

namespace tamsel::desktop::preview {

// The preview bar's two messages; nothing but these exact texts steps.
inline constexpr std::string_view k_previous_message = "preview:previous";
inline constexpr std::string_view k_next_message = "preview:next";

class PreviewDeck final : public Presenter {
public:
    // Owns the scenes. An empty list or an index outside it is a broken invariant.
    explicit PreviewDeck(PreviewScenes scenes);

    void tick() override {}
    std::string view_model_json() override;
    // Protected, with no browser: the same whatever the scene.
    TrayModel tray_model() override;
    void page_message(const std::string& text) override;
    void window_focused() override {}
    TrayAnswer tray_action(TrayAction action) override;
    bool show_window_at_start() override { return false; }
    // The scene's id.
    std::optional<std::string> title_label() override;
    NotificationKind take_notification() override { return NotificationKind::None; }
    bool take_withdraw() override { return false; }
    bool quit_requested() override { return false; }

    [[nodiscard]] std::size_t index() const { return m_index; }
    [[nodiscard]] std::size_t size() const { return m_scenes.size(); }
    [[nodiscard]] const PreviewScene& current() const { return m_scenes[m_index]; }
    [[nodiscard]] const PreviewScene& scene(std::size_t index) const;

private:
    std::vector<PreviewScene> m_scenes;
    std::size_t m_index;
};

}  // namespace tamsel::desktop::preview
