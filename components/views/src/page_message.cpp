/*
 * Reads a page's text into an intent; on failure it emits the reader's wording as an ignored
 * message and gives the caller nothing.
 */
#include "tamsel/views/page_message.hpp"

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::views {

std::optional<Intent> read_page_message(std::string_view text) {
    auto read = Intent::from_json(text);
    if (read) return std::move(read).value();
    observe::emit_ui_message_ignored(
        observe::Cause{"page_message", "unparseable", std::nullopt, std::move(read).error().message});
    return std::nullopt;
}

}  // namespace tamsel::views
