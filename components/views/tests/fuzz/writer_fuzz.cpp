// View models filled with arbitrary byte strings and numbers: the text always parses as JSON.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "tamsel/views/view_model.hpp"

// Fills one model and writes it once. Braced lists evaluate left to right, so the order of the
// fields decides which input bytes reach which field; reordering them changes what a saved input
// produces.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel::views;
    // Reads from the input without copying it. When the bytes run out, numbers become their
    // minimum, flags false and strings empty, so even an empty input yields a complete model.
    FuzzedDataProvider in(data, size);
    // Up to 64 raw bytes, which may include quotes, backslashes, control characters and invalid
    // UTF-8.
    const auto text = [&] { return in.ConsumeRandomLengthString(64); };
    const auto maybe = [&]() -> std::optional<std::string> {
        if (in.ConsumeBool()) return text();
        return std::nullopt;
    };
    const auto params = [&] {
        Params p;
        // Draws zero to three pairs. The value is drawn before its key, because an assignment
        // evaluates its right side first.
        for (int i = in.ConsumeIntegralInRange(0, 3); i > 0; --i) p[text()] = text();
        return p;
    };

    ViewModel m;
    // One bit selects the kind of screen, so the fuzzer can reach both forms. Enumerators stay
    // fixed throughout; the input varies strings, flags, numbers and absent values.
    if (in.ConsumeBool()) {
        m.screen = OnboardingView{OnboardingStep::Models,
                                  in.ConsumeIntegral<std::uint8_t>(),
                                  in.ConsumeIntegral<std::uint8_t>(),
                                  text(),
                                  text(),
                                  params(),
                                  in.ConsumeBool(),
                                  in.ConsumeBool(),
                                  in.ConsumeBool(),
                                  maybe()};
    } else {
        m.screen = MainScreen{{{MainTab::Settings, text(), in.ConsumeBool()}}};
    }
    // The action is present in each run, while the optional texts around it come and go
    // independently.
    m.status = {StatusKind::NotProtected,
                Tone::Error,
                text(),
                maybe(),
                text(),
                params(),
                maybe(),
                maybe(),
                maybe(),
                StatusAction{text(), text(), params()},
                maybe(),
                maybe(),
                in.ConsumeIntegral<std::uint64_t>()};
    m.pause = {in.ConsumeBool(), text(), {{PauseDuration::OneHour, text(), true}}, text(), false};
    m.sites = SitesView{{{text(),
                          text(),
                          SiteState::Waiting,
                          text(),
                          params(),
                          {text()},
                          SiteWhen{in.ConsumeIntegral<std::uint64_t>(), WhenKind::Time}}},
                        in.ConsumeIntegral<std::uint64_t>(),
                        in.ConsumeBool(),
                        {{text(), params()}},
                        {}};
    m.models = {ModelsState::Failed, in.ConsumeIntegral<std::uint8_t>(), text(), params(), in.ConsumeBool()};
    m.browsers = {
        {text(), text(), ConnectionState::Disconnected, text(), {text(), text()}, true, false, true, false}};
    m.connect = ConnectView{text(),  text(),           {text()},         maybe(),
                            maybe(), in.ConsumeBool(), in.ConsumeBool(), ConnectPhase::Expired,
                            maybe(), maybe(),          in.ConsumeBool()};
    m.browsers_lead = maybe();
    m.browsers_split = in.ConsumeIntegral<std::uint8_t>();
    m.rescan_key = maybe();
    m.other_browser = OtherBrowserView{
        OtherStage::Steps,
        {{tamsel::shell::BrowserEngine::Gecko, text(), text(), true}},
        true,
        OtherStepsView{
            text(), {{text(), maybe()}}, ConnectPhase::Waiting, maybe(), maybe(), in.ConsumeBool()}};
    const std::string out = write_view_model(m);
    // accept() reports failure by returning false, not by throwing. It also refuses unescaped
    // control characters and invalid UTF-8 inside strings, so the writer cannot copy such bytes
    // through unchanged. Whether the values match the model is not compared.
    if (!nlohmann::json::accept(out)) std::abort();
    return 0;
}
