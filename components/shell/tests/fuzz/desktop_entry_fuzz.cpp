// Desktop entries and mimeapps.list files come from other programs' packages and the user's edits:
// each reader must give a value or an error for any bytes, and an Exec value written for a program
// must read back as that program alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tamsel/shell/desktop_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace tamsel::shell;

    if (auto entry = read_desktop_entry(text)) {
        (void)entry->flag("Hidden");
        (void)entry->list("MimeType");
        if (auto exec = entry->text("Exec")) {
            if (auto arguments = exec_arguments(*exec)) {
                if (arguments->empty() || arguments->front().empty()) std::abort();
            }
        }
    }
    (void)default_applications(text, "x-scheme-handler/https");
    if (auto arguments = exec_arguments(text)) {
        if (arguments->empty() || arguments->front().empty()) std::abort();
    }

    if (!text.empty() && text.find('\0') == std::string_view::npos) {
        const std::string program(text);
        const std::string stored = exec_value_for(program);
        auto entry = read_desktop_entry("[Desktop Entry]\nExec=" + stored + "\n");
        // Only UTF-8 programs can be stored in an entry at all.
        if (entry) {
            auto arguments = exec_arguments(entry->text("Exec").value());
            if (!arguments || arguments->size() != 1 || arguments->front() != program) std::abort();
        }
    }
    return 0;
}
