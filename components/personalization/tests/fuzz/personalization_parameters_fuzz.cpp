// Stored model parameters as the store hands them over: any text that parses as JSON is read as
// a model or refused, never crashes, and a model that reads writes back to the same model.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tamsel/json/value.hpp"
#include "tamsel/personalization/logistic.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel;
    auto value = json::parse_value(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    auto model = personalization::logistic_model_from_value(*value);
    if (!model) {
        (void)personalization::to_string(model.error());
        return 0;
    }
    auto written = personalization::logistic_model_to_value(*model);
    if (!written) std::abort();  // a readable model has only finite parameters
    auto again = personalization::logistic_model_from_value(*written);
    if (!again || !(*again == *model)) std::abort();
    (void)personalization::logistic_score(*model,
                                          {domain::Feature::BroadNsfw, domain::Feature::NonsexualContext});
    return 0;
}
