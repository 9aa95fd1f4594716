/*
 * Gives read access to the generated event tables: names for field kinds, lookup of an entry by
 * id, and the question of which programs raise an event. The tables are constant and nothing here
 * allocates, so the pointers and spans handed out stay valid while the program runs.
 */
#include "tamsel/observe/catalogue.hpp"

#include <functional>

#include "catalogue_data.hpp"

namespace tamsel::observe {

// There is no default case, so compilers that warn about unhandled enumerators can point out a new
// kind; a value outside the enumeration gives "Unknown".
std::string_view to_string(FieldKind kind) noexcept {
    switch (kind) {
        case FieldKind::session: return "Session";
        case FieldKind::request: return "Request";
        case FieldKind::browser: return "Browser";
        case FieldKind::tab: return "Tab";
        case FieldKind::batch: return "Batch";
        case FieldKind::count: return "Count";
        case FieldKind::millis: return "Millis";
        case FieldKind::seconds: return "Seconds";
        case FieldKind::boolean: return "Bool";
        case FieldKind::token: return "Token";
        case FieldKind::cause: return "Cause";
        case FieldKind::path: return "Path";
        case FieldKind::exit_code: return "ExitCode";
        case FieldKind::image: return "Image";
        case FieldKind::text: return "Text";
        case FieldKind::url: return "Url";
        case FieldKind::host: return "Host";
        case FieldKind::dep_message: return "DepMessage";
        case FieldKind::location: return "Location";
    }
    return "Unknown";
}

JsonType json_type_of(std::uint64_t kind_number) noexcept {
    switch (kind_number) {
        case 7:
        case 8:
        case 9: return JsonType::integer;
        case 10: return JsonType::boolean;
        default: return JsonType::string;
    }
}

std::span<const CatalogEntry> catalogue() noexcept { return detail::k_catalogue; }

std::span<const CatalogEntry* const> catalogue_index() noexcept { return detail::k_catalogue_index; }

// Scans linearly and returns the first match, or null for an unknown id, which callers must test.
const CatalogEntry* find_entry(std::string_view id) noexcept {
    for (const CatalogEntry* entry : detail::k_catalogue_index) {
        if (entry->id == id) return entry;
    }
    return nullptr;
}

// The entry's position in the table selects its mask, so `entry` must be the table's own element;
// a copy gives false. With a mask of 5 (binary 101), programs 0 and 2 give true and program 1
// false.
bool raised_by(const CatalogEntry& entry, Program program) noexcept {
    const CatalogEntry* first = detail::k_catalogue;
    // std::less orders unrelated pointers too, where a bare `<` would give an unspecified result.
    const std::less<const CatalogEntry*> before;
    if (before(&entry, first) || !before(&entry, first + k_catalogue_size)) return false;
    const auto position = static_cast<std::size_t>(&entry - first);
    return (detail::k_programs[position] >> static_cast<unsigned>(program)) & 1u;
}

}  // namespace tamsel::observe
