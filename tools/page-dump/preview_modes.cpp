/*
 * Steps a preview deck without a window and writes what it shows as text. Each entry point builds
 * its own deck, which holds the position between steps, so the order of messages and reads decides
 * which scene is written.
 */
#include "preview_modes.hpp"

#include <iostream>
#include <string>

#include "tamsel/desktop/preview/deck.hpp"
#include "tamsel/desktop/window/main_window.hpp"
#include "tamsel/json/writer.hpp"

namespace tamsel::tools {

namespace {

// One line: {"script": the render script, "title": the window title's label}.
std::string deck_line(desktop::preview::PreviewDeck& deck) {
    std::string line;
    json::Writer writer(line);
    writer.begin_object();
    writer.key("script");
    writer.string(desktop::render_script_text(deck.view_model_json()));
    writer.key("title");
    // A scene without a label still gets the key, with a JSON null.
    if (const std::optional<std::string> label = deck.title_label())
        writer.string(*label);
    else
        writer.null();
    writer.end_object();
    return line;
}

}  // namespace

std::vector<SceneDocument> scene_documents() {
    std::vector<SceneDocument> documents;
    desktop::preview::PreviewDeck deck(desktop::preview::preview_scenes_from(std::nullopt));
    for (std::size_t i = 0; i < deck.size(); ++i) {
        documents.push_back(
            SceneDocument{.id = std::string(deck.current().id), .json = deck.view_model_json()});
        // Sent after the read, so the opening scene is included; the message after the last scene
        // affects nothing returned.
        deck.page_message(std::string(desktop::preview::k_next_message));
    }
    return documents;
}

int serve_deck(std::optional<std::string_view> requested) {
    desktop::preview::PreviewDeck deck(desktop::preview::preview_scenes_from(requested));
    // Flushed because a reader on a pipe waits for this line before it sends a message.
    std::cout << deck_line(deck) << "\n" << std::flush;
    for (std::string message; std::getline(std::cin, message);) {
        deck.page_message(message);
        std::cout << deck_line(deck) << "\n" << std::flush;
    }
    return 0;
}

}  // namespace tamsel::tools
