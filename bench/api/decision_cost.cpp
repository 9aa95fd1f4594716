// What one first-seen classify costs on the road from the gateway to the answer (the gateway's
// decoding of the upload, the in-flight keys, the decision body with instant model ports over a
// real store file): heap allocations counted here, and instructions when run under callgrind with
// the measured function as the only one collected:
//
//   valgrind --tool=callgrind --toggle-collect='*measured_classifies*' bench_api_decision_cost 50
//
// then the collected instructions over the count. A first classify of one image, outside the
// measured function, warms the store's statements. Prints allocations per classify.
//
//   bench_api_decision_cost [classifies, default 200]

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "decision_fixture.hpp"
#include "tamsel/api/flight.hpp"
#include "tamsel/api/gateway.hpp"
#include "tamsel/bench/process_setup.hpp"
#include "tamsel/platform/testing/allocation_count.hpp"

namespace {

using namespace tamsel;

// The metadata part as the add-on sends it for one image.
std::string metadata_json(const std::string& image) {
    return R"({"protocol_version":1,"media_url":"https://cdn.example.net/first.png",)"
           R"("page_url":"https://pages.example.org/post/1","image_sha256":")" +
           protocol::protocol_sha256_hex(image) +
           R"(","payload":"original","context":{"title":"A walk","description":"","nearby_text":"",)"
           R"("alt_text":"hills","hashtags":[]},"candidates":{"link_hrefs":[],"embed_urls":[],)"
           R"("redirect_targets":[],"destination_hints":[]}})";
}

int classify_once(decision::DecisionService& service, const std::string& metadata, const std::string& image) {
    auto decoded = api::decode_gateway_request(protocol::GatewayKind::Classify, metadata, image);
    if (!decoded) return 1;
    const auto& request = std::get<decision::ClassifyRequest>(*decoded);
    const api::ContextKeyFn key = [](const decision::ClassifyRequest& r) { return r.context_key; };
    if (!api::flight_keys(request, key)) return 1;
    auto outcome = decision::decide(service, request);
    // A request that did not reach the models' evidence measures the wrong road.
    return outcome && outcome->reason != domain::Reason::EvidenceUnavailable ? 0 : 1;
}

__attribute__((noinline)) int measured_classifies(decision::DecisionService& service,
                                                  const std::vector<std::string>& metadata,
                                                  const std::vector<std::string>& images) {
    int failures = 0;
    for (std::size_t i = 0; i < images.size(); ++i)
        failures += classify_once(service, metadata[i], images[i]);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    tamsel::bench::set_up_process(tamsel::bench::SetUpNote::standard_error);
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    decision::testing::DecisionFixture fixture;
    std::vector<std::string> images;
    std::vector<std::string> metadata;
    for (std::size_t i = 0; i <= count; ++i) {
        images.push_back(decision::testing::picture(static_cast<int>(i), static_cast<int>(i % 50)));
        metadata.push_back(metadata_json(images.back()));
    }
    // Distinct bytes for every request: every one is first-seen.
    for (std::size_t i = 0; i < images.size(); ++i) images[i] += std::string(1 + i % 7, '\0');
    for (std::size_t i = 0; i < images.size(); ++i) metadata[i] = metadata_json(images[i]);

    if (classify_once(*fixture.service, metadata.front(), images.front()) != 0) {
        std::fprintf(stderr, "the warm-up classify failed\n");
        return 1;
    }
    images.erase(images.begin());
    metadata.erase(metadata.begin());

    std::uint64_t allocations = 0;
    int failures = 0;
    {
        const platform::testing::ProcessAllocations counted;
        failures = measured_classifies(*fixture.service, metadata, images);
        allocations = counted.count();
    }
    if (failures != 0) {
        std::fprintf(stderr, "%d classifies failed\n", failures);
        return 1;
    }
    std::printf("%s\n", fmt::format("first-seen classifies: {}, allocations per classify: {:.1f}", count,
                                    static_cast<double>(allocations) / static_cast<double>(count))
                            .c_str());
    return 0;
}
