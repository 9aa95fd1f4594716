/*
 * Shows one preview scene at a time by holding the built scenes and a current index, which the
 * view model and title read and the two step messages move.
 */
#include "tamsel/desktop/preview/deck.hpp"

#include "tamsel/desktop/app/view_model_builder.hpp"
#include "tamsel/desktop/tray/tray.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/observe/panic.hpp"
#include "tamsel/views/view_model.hpp"

namespace tamsel::desktop::preview {

// The empty check also protects the `% count` in `page_message`, since the list never changes size
// afterwards.
PreviewDeck::PreviewDeck(PreviewScenes scenes) : m_scenes(std::move(scenes.scenes)), m_index(scenes.index) {
    if (m_scenes.empty()) observe::panic("the preview deck has no scenes");
    if (m_index >= m_scenes.size()) observe::panic("the preview deck's index is outside its scenes");
}

const PreviewScene& PreviewDeck::scene(std::size_t index) const {
    if (index >= m_scenes.size()) observe::panic("the preview deck's index is outside its scenes");
    return m_scenes[index];
}

std::string PreviewDeck::view_model_json() {
    return views::write_view_model(build_view_model(*current().app));
}

TrayModel PreviewDeck::tray_model() {
    return status_presentation(protocol::ProtectionState::Protected, std::nullopt, std::nullopt, {},
                               i18n::embedded_catalog());
}

void PreviewDeck::page_message(const std::string& text) {
    const std::size_t count = m_scenes.size();
    // Steps wrap at both ends. With 3 scenes, previous from index 0 gives (0 + 3 - 1) % 3 = 2, and
    // adding the count first keeps the unsigned index from going below zero.
    if (text == k_previous_message)
        m_index = (m_index + count - 1) % count;
    else if (text == k_next_message)
        m_index = (m_index + 1) % count;
    else
        m_scenes[m_index].app->handle_page_message(text);
}

TrayAnswer PreviewDeck::tray_action(TrayAction action) {
    // Everything but Quit just brings up the window.
    return action == TrayAction::Quit ? TrayAnswer::Quit : TrayAnswer::ShowWindow;
}

std::optional<std::string> PreviewDeck::title_label() { return std::string(current().id); }

}  // namespace tamsel::desktop::preview
