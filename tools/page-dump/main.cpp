// page-dump: what the window page's browser tests need from the desktop program, as files.
//   page-dump write <folder>    assets/<path> (every asset of the page, as the shell serves it), and
//                               fixtures/<name>.json (a view model's text) with fixtures/<name>.js (the
//                               render script the window runs with it), one pair per fixture
//   page-dump intents <file>    reads one posted intent per line with the application's reader; names
//                               each line it refuses and exits 1 when there is one
//   page-dump scenes <folder>   fixtures/scene-<id>.json and .js for every preview scene
//   page-dump --serve-deck [<scene>]
//                               the preview deck: one page message per line on standard input, one line
//                               {"script", "title"} on standard output at the start and after each
// Exit status 2 on a usage error or a file that cannot be read or written.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "fixtures.hpp"
#include "preview_modes.hpp"
#include "tamsel/desktop/assets/page_assets.hpp"
#include "tamsel/desktop/window/main_window.hpp"
#include "tamsel/views/intent.hpp"
#include "tamsel/views/view_model.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int k_usage = 2;

bool write_bytes(const fs::path& path, std::string_view bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::cerr << "page-dump: cannot write " << path.string() << "\n";
    return static_cast<bool>(out);
}

int write_all(const fs::path& folder) {
    for (const std::string_view path : tamsel::desktop::page_asset_paths()) {
        const auto asset = tamsel::desktop::page_asset(path);
        if (!asset || !write_bytes(folder / "assets" / path, asset->body.view())) return k_usage;
    }
    auto fixtures = tamsel::tools::page_fixtures();
    for (auto& fixture : tamsel::tools::app_fixtures()) fixtures.push_back(std::move(fixture));
    for (const auto& fixture : fixtures) {
        const std::string json = tamsel::views::write_view_model(fixture.model);
        if (!write_bytes(folder / "fixtures" / (fixture.name + ".json"), json)) return k_usage;
        if (!write_bytes(folder / "fixtures" / (fixture.name + ".js"),
                         tamsel::desktop::render_script_text(json)))
            return k_usage;
    }
    return 0;
}

bool write_fixture(const fs::path& folder, const std::string& name, const std::string& json) {
    return write_bytes(folder / "fixtures" / (name + ".json"), json) &&
           write_bytes(folder / "fixtures" / (name + ".js"), tamsel::desktop::render_script_text(json));
}

int write_scenes(const fs::path& folder) {
    for (const auto& scene : tamsel::tools::scene_documents())
        if (!write_fixture(folder, "scene-" + scene.id, scene.json)) return k_usage;
    return 0;
}

int check_intents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "page-dump: cannot read " << file.string() << "\n";
        return k_usage;
    }
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    int refused = 0;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        ++number;
        start = end + 1;
        const auto read = tamsel::views::Intent::from_json(line);
        if (!read) {
            ++refused;
            std::cout << "line " << number << ": " << read.error().message << ": " << line << "\n";
        }
    }
    return refused == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "write") return write_all(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "intents") return check_intents(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "scenes") return write_scenes(argv[2]);
    if ((argc == 2 || argc == 3) && std::string_view(argv[1]) == "--serve-deck")
        return tamsel::tools::serve_deck(argc == 3 ? std::optional<std::string_view>(argv[2]) : std::nullopt);
    std::cerr << "usage: page-dump write <folder> | page-dump intents <file> | page-dump scenes <folder> | "
                 "page-dump --serve-deck [<scene>]\n";
    return k_usage;
}
