/*
 * Converts a capability set to and from its stored JSON array. Writing follows the set's own
 * iteration order; reading walks the array item by item, turns each item into a capability word,
 * looks the word up and inserts the result. The readers fail with json::Error, and
 * capability_list_from_json renders that as text for its caller.
 */
#include "session_capabilities.hpp"

#include "tamsel/json/reader.hpp"
#include "tamsel/json/writer.hpp"

namespace tamsel::store {

namespace {

// Reads one array item, either "word" or {"word": null}. For {"a": null, "b": null} the second
// next_member() call finds "b" and fails; {"a": 1} already fails at read_null().
Result<Capability, json::Error> read_capability(json::Reader& reader) {
    json::Kind kind = TAMSEL_TRY(reader.peek());
    std::string word;
    if (kind == json::Kind::Object) {
        TAMSEL_TRY(reader.begin_object());
        auto name = TAMSEL_TRY(reader.next_member());
        if (!name) return fail(reader.error(json::Code::Custom, "expected a capability word, found an empty object"));
        word = std::string(*name);
        TAMSEL_TRY(reader.read_null());
        auto more = TAMSEL_TRY(reader.next_member());
        if (more) return fail(reader.error(json::Code::Custom, "a capability word object has more than one member"));
    } else {
        word = std::string(TAMSEL_TRY(reader.read_string()));
    }
    auto capability = capability_from_word(word);
    // The lookup's own message goes through reader.error(), which ties it to the reader.
    if (!capability.has_value()) return fail(reader.error(json::Code::UnknownVariant, capability.error()));
    return capability.value();
}

Result<CapabilitySet, json::Error> read_capabilities(std::string_view text) {
    json::Reader reader(text);
    CapabilitySet capabilities;
    TAMSEL_TRY(reader.begin_array());
    while (TAMSEL_TRY(reader.next_item())) capabilities.insert(TAMSEL_TRY(read_capability(reader)));
    // Runs once the array has ended, so the set is returned only after the reader accepts the end
    // of the text.
    TAMSEL_TRY(reader.finish());
    return capabilities;
}

}  // namespace

std::string capability_list_json(const CapabilitySet& capabilities) {
    std::string out;
    json::Writer writer(out);
    writer.begin_array();
    for (Capability capability : capabilities) writer.string(capability_to_string(capability));
    writer.end_array();
    return out;
}

Result<CapabilitySet, std::string> capability_list_from_json(std::string_view text) {
    auto read = read_capabilities(text);
    if (!read.has_value()) return fail(json::to_string(read.error()));
    return std::move(read).value();
}

}  // namespace tamsel::store
