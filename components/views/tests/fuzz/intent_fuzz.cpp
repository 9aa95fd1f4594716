// Any bytes as a page message: never a crash, and an accepted text holds a valid tag and fields.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "tamsel/views/intent.hpp"

namespace {

// Aborts instead of using assert, which disappears when NDEBUG is defined. The fuzzer records the
// abort as a crash together with the input that caused it.
void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// Works in two passes. A refused text must carry an error message and ends there; an accepted one
// is first checked on its own, then against nlohmann-json as a second reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel::views;
    using tamsel::core::word;
    // The length is passed along because the bytes have no terminator and may contain zeros.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = Intent::from_json(text);
    if (!read) {
        require(!read.error().message.empty());
        return 0;
    }
    // Every field holds one of its words, whatever the text around it.
    std::visit(
        [](const auto& intent) {
            using T = std::decay_t<decltype(intent)>;
            if constexpr (std::is_same_v<T, intents::ChooseResolver>) require(!word(intent.resolver).empty());
            if constexpr (std::is_same_v<T, intents::ChooseUndecidedImages>)
                require(!word(intent.choice).empty());
            if constexpr (std::is_same_v<T, intents::ChooseUpdateMode>) require(!word(intent.mode).empty());
            if constexpr (std::is_same_v<T, intents::ShowTab>) require(!word(intent.tab).empty());
            if constexpr (std::is_same_v<T, intents::Pause>) require(!word(intent.duration).empty());
            if constexpr (std::is_same_v<T, intents::PageError>) require(!word(intent.kind).empty());
            // A stricter test than a nonempty word: the engine has to come back from its own word.
            // The enumeration also has Safari, which from_json refuses for this intent.
            if constexpr (std::is_same_v<T, intents::ChooseOtherEngine>)
                require(parse_page_engine(word(intent.engine)) == intent.engine);
        },
        read->value);

    // nlohmann-json refuses numbers beyond a double's range, which JSON allows; otherwise the two
    // readers agree that the text is JSON, and on its tag and fields.
    if (!nlohmann::json::accept(text)) return 0;
    // accept() has already passed this text, so parse() does not throw on its syntax.
    const auto parsed = nlohmann::json::parse(text);
    require(parsed.is_object());
    const auto tag = parsed.find("intent");
    // The order matters: the iterator may be dereferenced only after the end check, and
    // get<std::string>() below would throw on a tag of another type.
    require(tag != parsed.end() && tag->is_string());
    require(tag->get<std::string>() == word(read->kind()));
    std::visit(
        [&](const auto& intent) {
            using T = std::decay_t<decltype(intent)>;
            // at() throws when the field is absent, and the uncaught exception ends the run as a
            // finding just like a failed require. Repeated names cannot blur the comparison, since
            // from_json refuses a doubled tag or a doubled field of the intent.
            if constexpr (std::is_same_v<T, intents::ChooseResolver>)
                require(parsed.at("resolver") == word(intent.resolver));
            if constexpr (std::is_same_v<T, intents::ChooseUndecidedImages>)
                require(parsed.at("choice") == word(intent.choice));
            if constexpr (std::is_same_v<T, intents::ChooseUpdateMode>)
                require(parsed.at("mode") == word(intent.mode));
            if constexpr (std::is_same_v<T, intents::ShowTab>) require(parsed.at("tab") == word(intent.tab));
            if constexpr (std::is_same_v<T, intents::Pause>)
                require(parsed.at("duration") == word(intent.duration));
            if constexpr (std::is_same_v<T, intents::ChooseOtherEngine>)
                require(parsed.at("engine") == word(intent.engine));
            if constexpr (std::is_same_v<T, intents::ConnectBrowser>)
                require(parsed.at("browser_id") == intent.browser_id);
            if constexpr (std::is_same_v<T, intents::TurnOnSite> ||
                          std::is_same_v<T, intents::CancelSiteTurnOn>)
                require(parsed.at("row") == intent.row);
            // JSON true and the number 1 compare unequal here, so a number read as a flag would be
            // caught.
            if constexpr (std::is_same_v<T, intents::ChooseLaunchAtStartup>)
                require(parsed.at("enabled") == intent.enabled);
            if constexpr (std::is_same_v<T, intents::PageError>) {
                require(parsed.at("message") == intent.message);
                require(parsed.at("kind") == word(intent.kind));
            }
        },
        read->value);
    return 0;
}
