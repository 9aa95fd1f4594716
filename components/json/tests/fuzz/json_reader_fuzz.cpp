// Feeds arbitrary bytes to every reading road: the value tree, skipping, typed records (object
// and array forms, words, optional and defaulted members) and held-back content. Any crash,
// leak or sanitizer report is a finding; so is a value that does not survive writing and
// reading back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/json/schema.hpp"

namespace fuzz {

namespace json = tamsel::json;

enum class Payload : std::uint8_t { Original = 0, Reencoded = 1 };
constexpr auto enum_words(tamsel::core::WordsOf<Payload>) { return tamsel::core::word_table<Payload>("original", "reencoded"); }

struct Cues {
    std::string og_type;
    std::vector<std::string> schema_types;
    bool checkout = false;
    bool operator==(const Cues&) const = default;
};
constexpr auto json_record(json::Tag<Cues>) {
    return json::record<Cues>("Cues", json::member("og_type", &Cues::og_type, json::defaulted),
                              json::member("schema_types", &Cues::schema_types, json::defaulted),
                              json::member("checkout", &Cues::checkout, json::defaulted));
}

struct Doc {
    std::uint32_t protocol_version = 0;
    std::string media_url;
    std::optional<std::string> content_type;
    Payload payload = Payload::Original;
    std::vector<std::uint64_t> sizes;
    std::int64_t offset = 0;
    float ratio = 0;
    double score = 0;
    std::uint8_t small = 0;
    std::uint16_t mid = 0;
    Cues cues;
    bool operator==(const Doc&) const = default;
};
constexpr auto json_record(json::Tag<Doc>) {
    return json::record<Doc>("Doc", json::member("protocol_version", &Doc::protocol_version),
                             json::member("media_url", &Doc::media_url),
                             json::member("content_type", &Doc::content_type),
                             json::member("payload", &Doc::payload), json::member("sizes", &Doc::sizes),
                             json::member("offset", &Doc::offset, json::defaulted),
                             json::member("ratio", &Doc::ratio, json::defaulted),
                             json::member("score", &Doc::score, json::defaulted),
                             json::member("small", &Doc::small, json::defaulted),
                             json::member("mid", &Doc::mid, json::defaulted),
                             json::member("cues", &Doc::cues, json::defaulted));
}

}  // namespace fuzz

// A failure must name a place inside the text.
void check_position(const tamsel::json::Error& error, std::string_view text) {
    std::uint64_t lines = 1;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    if (error.message.empty() || error.position.line < 1 || error.position.line > lines ||
        error.position.column > text.size())
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace json = tamsel::json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto value = json::parse_value(text);
    json::Reader skipper(text);
    auto skipped = skipper.skip();
    if (skipped) skipped = skipper.finish();
    if (!skipped) check_position(skipped.error(), text);

    if (value) {
        // Whatever builds a tree is also well-formed enough to be skipped.
        if (!skipped) std::abort();
        std::string written;
        json::Writer writer(written);
        json::write_value(writer, *value);
        auto again = json::parse_value(written);
        if (!again || !(*again == *value)) std::abort();

        json::Reader held(*value, json::Position{});
        (void)json::read<fuzz::Doc>(held);
    } else {
        check_position(value.error(), text);
    }

    auto doc = json::read_document<fuzz::Doc>(text);
    if (doc) {
        // A single-precision value beyond its range reads as infinite and is written as null.
        if (std::isfinite(doc->ratio)) {
            auto again = json::read_document<fuzz::Doc>(json::to_json(*doc));
            if (!again || !(*again == *doc)) std::abort();
        }
    } else {
        check_position(doc.error(), text);
    }

    json::Reader tagged_reader(text);
    auto tagged = json::read_tagged(tagged_reader, "payload", "internally tagged enum Doc");
    if (tagged) (void)json::read_held<fuzz::Doc>(tagged->rest, tagged->end);
    return 0;
}
