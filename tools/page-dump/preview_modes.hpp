#pragma once
// page-dump's preview modes: the documents of every preview scene, and a preview deck served over
// standard input and output for the page tests to click through against the scenes' Apps.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::tools {

struct SceneDocument {
    std::string id;
    std::string json;  // the view model's text
};

// Every admitted scene in the deck's order.
[[nodiscard]] std::vector<SceneDocument> scene_documents();

// Opens the deck at `requested` (the first scene when it names none) and writes one line for that
// scene; then reads one page message per line and after each writes the line of the scene shown:
// {"script": the render script, "title": the window title's label}. Ends with standard input.
int serve_deck(std::optional<std::string_view> requested);

}  // namespace tamsel::tools
