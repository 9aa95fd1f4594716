/*
 * Renders a field set as indented JSON, one field per line in name order, ending with a newline.
 */
#include "tamsel/observe/state_json.hpp"

#include <map>
#include <string_view>

#include "tamsel/core/escape.hpp"

namespace tamsel::observe {

std::string fields_to_pretty_json(const FieldSet& fields) {
    std::map<std::string_view, const Value*> sorted;
    // A repeated name keeps its last value. The map holds views and pointers into `fields`, not
    // copies.
    for (const Field& field : fields.fields) sorted[field.name] = &field.value;
    if (sorted.empty()) return "{}\n";
    std::string out = "{\n";
    bool first = true;
    for (const auto& [name, value] : sorted) {
        if (!first) out += ",\n";
        first = false;
        out += "  ";
        core::append_json_quoted(out, name);
        out += ": ";
        // Whatever is neither boolean nor integer is written as quoted text.
        if (value->is_bool()) out += value->as_bool() ? "true" : "false";
        else if (value->is_int()) out += std::to_string(value->as_int());
        else core::append_json_quoted(out, value->text_view());
    }
    out += "\n}\n";
    return out;
}

}  // namespace tamsel::observe
