// tamsel-desktop-files: what a Linux desktop needs to show the program, made at build time from the
// program's own drawing and names, so that the build folder and an installation carry the same:
//   icons <share folder>           hicolor/<n>x<n>/apps/<id>.png at each size, scalable/apps/<id>.svg
//   entry <program> <file>         the application's desktop entry, running that program
//   autostart <program> <file>     the entry that starting with the computer writes
// Exit codes: 0 done, 1 a file could not be drawn or written, 2 a usage error.

#include <fmt/core.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/i18n/catalog.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/shell/app_identity.hpp"
#include "tamsel/shell/autostart.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsel;

// The sizes the hicolor theme's application icons come in, 16 to 512 pixels.
constexpr std::uint32_t k_icon_sizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

constexpr const shell::AppIdentity& k_identity = shell::k_installed_identity;

bool write(const fs::path& file, std::string_view bytes) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    auto written = platform::replace_file_atomically(file, bytes);
    if (written) return true;
    fmt::print(stderr, "tamsel-desktop-files: {}: {}\n", file.string(), written.error().message);
    return false;
}

int icons(const fs::path& share) {
    const fs::path theme = share / "icons" / "hicolor";
    const std::string name = std::string(shell::icon_name(k_identity));
    for (const std::uint32_t size : k_icon_sizes) {
        auto image = icon::render_rgba_for_size(false, size);
        if (!image) {
            fmt::print(stderr, "tamsel-desktop-files: the {} px icon: {}\n", size, icon::to_string(image.error()));
            return 1;
        }
        auto png = icon::encode_png(image->size, image->size, image->pixels);
        if (!png) {
            fmt::print(stderr, "tamsel-desktop-files: the {} px icon: {}\n", size, icon::to_string(png.error()));
            return 1;
        }
        const fs::path file = theme / fmt::format("{0}x{0}", size) / "apps" / (name + ".png");
        if (!write(file, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()))) return 1;
    }
    return write(theme / "scalable" / "apps" / (name + ".svg"), icon::render_svg(false, false)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 2 && args[0] == "icons") return icons(args[1]);
    if (args.size() == 3 && args[0] == "entry") {
        const std::string name = i18n::catalog_text(i18n::embedded_catalog(), k_identity.display_name_key);
        return write(args[2], shell::application_entry_text(k_identity, name, args[1])) ? 0 : 1;
    }
    if (args.size() == 3 && args[0] == "autostart")
        return write(args[2], shell::autostart_entry_text(k_identity.startup_value_name, fs::path(args[1]),
                                                          shell::icon_name(k_identity)))
                   ? 0
                   : 1;
    fmt::print(stderr,
               "Usage: tamsel-desktop-files icons <share folder> | entry <program> <file> | "
               "autostart <program> <file>\n");
    return 2;
}
