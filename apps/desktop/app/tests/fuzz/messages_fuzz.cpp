// Page messages, one per line, fed in turn to an App over the in-memory service. The App must
// neither crash nor keep a connect target whose browser is not there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "tamsel/control/fake.hpp"
#include "tamsel/desktop/app/testing/app_harness.hpp"

namespace {

using namespace tamsel;

bool target_is_there(const desktop::App& app) {
    const auto& target = app.target();
    if (!target) return true;
    if (target->id.starts_with(shell::k_other_id_prefix)) return app.other_flow() != desktop::OtherFlowPhase::Closed;
    for (const auto& row : app.browser_entries())
        if (row.id == target->id) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool onboarding = !input.empty() && (input.front() & 1) != 0;
    desktop::Harness harness(onboarding ? desktop::k_browser_step : desktop::k_done);
    auto fake = std::make_shared<control::FakeControl>();
    desktop::App app = harness.make(fake);
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        app.handle_page_message(input.substr(start, end - start));
        harness.clock->advance(std::chrono::milliseconds(700));
        app.refresh_status();
        if (!target_is_there(app)) __builtin_trap();
        start = end + 1;
    }
    return 0;
}
