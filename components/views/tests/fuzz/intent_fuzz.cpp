// Any bytes as a page message: never a crash, and an accepted text is JSON whose tag and fields
// are the intent's.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "tamsel/views/intent.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel::views;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = Intent::from_json(text);
    if (!read) {
        require(!read.error().message.empty());
        return 0;
    }
    require(nlohmann::json::accept(text));
    const auto parsed = nlohmann::json::parse(text);
    require(parsed.is_object());
    const auto tag = parsed.find("intent");
    require(tag != parsed.end() && tag->is_string());
    require(tag->get<std::string>() == tamsel::core::word(read->kind()));
    std::visit(
        [&](const auto& intent) {
            using T = std::decay_t<decltype(intent)>;
            if constexpr (std::is_same_v<T, intents::ChooseResolver>) {
                require(!tamsel::core::word(intent.resolver).empty());
            } else if constexpr (std::is_same_v<T, intents::ChooseUndecidedImages>) {
                require(!tamsel::core::word(intent.choice).empty());
            } else if constexpr (std::is_same_v<T, intents::ChooseUpdateMode>) {
                require(!tamsel::core::word(intent.mode).empty());
            } else if constexpr (std::is_same_v<T, intents::ShowTab>) {
                require(parsed.at("tab") == tamsel::core::word(intent.tab));
            } else if constexpr (std::is_same_v<T, intents::Pause>) {
                require(parsed.at("duration") == tamsel::core::word(intent.duration));
            } else if constexpr (std::is_same_v<T, intents::ChooseOtherEngine>) {
                require(intent.engine == tamsel::shell::BrowserEngine::Chromium ||
                        intent.engine == tamsel::shell::BrowserEngine::Gecko);
            } else if constexpr (std::is_same_v<T, intents::ConnectBrowser>) {
                require(parsed.at("browser_id") == intent.browser_id);
            } else if constexpr (std::is_same_v<T, intents::TurnOnSite> ||
                                 std::is_same_v<T, intents::CancelSiteTurnOn>) {
                require(parsed.at("row") == intent.row);
            } else if constexpr (std::is_same_v<T, intents::ChooseLaunchAtStartup>) {
                require(parsed.at("enabled") == intent.enabled);
            } else if constexpr (std::is_same_v<T, intents::PageError>) {
                require(parsed.at("message") == intent.message);
                require(parsed.at("kind") == tamsel::core::word(intent.kind));
            }
        },
        read->value);
    return 0;
}
