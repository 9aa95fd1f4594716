// The cascade's own cost per image, with ports that answer at once, together with writing the
// decision document the store keeps; and the URL forms per URL over real-looking image URLs. Both
// are compared with one SHA-256 of a 100 KB image, measured in the same run (BM_Sha256Baseline):
// the image comes to the cascade hashed already, so its size no longer weighs on the cascade.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/domain/media_url.hpp"
#include "tamsel/domain/subject_url.hpp"
#include "tamsel/pipeline/cascade.hpp"
#include "tamsel/store/decision_json.hpp"

namespace {

using namespace tamsel;
using namespace tamsel::domain;
using domain::PortResult;

// 102,400 bytes; also the largest image size given to the cascade, so the two figures refer to
// equal images.
constexpr std::size_t k_baseline_bytes = 100 * 1024;

// Fills a string with repeatable pseudo-random bytes. The state starts over on each call, so a
// shorter image is a prefix of a longer one, and size 0 gives an empty string.
std::string image_of(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (auto& byte : bytes) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the top byte, because the low bits of such a generator repeat after short periods.
        byte = static_cast<char>(state >> 56);
    }
    return bytes;
}

// Ports that answer at once and lead through all seven stages to a clean allow.
struct InstantMark final : domain::MarkPort {
    PortResult<std::optional<MarkMatch>> find_safe_mark(const MediaIdentity&) override {
        return std::optional<MarkMatch>{};
    }
};
// One class answers for both override ports, so a single object can fill two places in
// CascadePorts.
struct InstantOverride final : domain::PageOverridePort, domain::MediaOverridePort {
    PortResult<std::optional<BlockMatch>> find_page_block(const PageSubject&) override {
        return std::optional<BlockMatch>{};
    }
    PortResult<std::optional<BlockMatch>> find_media_block(const MediaIdentity&) override {
        return std::optional<BlockMatch>{};
    }
};
struct InstantDns final : domain::DnsPort {
    PortResult<std::vector<DnsHostResult>> check_hosts(std::span<const HostCandidate> hosts) override {
        std::vector<DnsHostResult> results;
        // Gives one result per host, in the order of the input, with the flag false. Building this
        // vector is part of the measured time.
        for (const HostCandidate& host : hosts) results.push_back({host.host, false});
        return results;
    }
};
struct InstantMarqo final : domain::MarqoPort {
    PortResult<float> score_nsfw(const CascadeImage&) override { return 0.3F; }
};
struct InstantText final : domain::TextPort {
    PortResult<TextReading> read_text(const PageContext&) override {
        TextReading reading;
        // Only the signal is set; the other fields of the reading keep their defaults, so the text
        // stage reports no features of its own.
        reading.signal = Evidence::absent(0.7F);
        return reading;
    }
};
struct InstantNudenet final : domain::NudenetPort {
    PortResult<AnatomyReading> read_anatomy(const CascadeImage&) override {
        return AnatomyReading{Evidence::absent(0.97F)};
    }
};
struct InstantScrutiny final : domain::ScrutinyPort {
    PortResult<ScrutinyReview> review(const CascadeInput&, std::span<const StageRecord>) override {
        return ScrutinyReview{};
    }
};

// Prepares everything that the cascade takes as given: the perceptual hash is a constant and the
// image goes through check_image here, before the timed loop. Only the image size varies; URLs,
// texts and hosts stay the same, so a difference between two sizes comes from the image.
CascadeInput input_of(std::size_t image_size) {
    CascadeInput input;
    input.perceptual_hash = PerceptualHash{0x8f00ff00aa5500e2ULL};
    input.media_url =
        "https://images.example-cdn.com/photos/2024/06/beach-sunset-1200x800.jpg?w=1200&q=80&utm_source=feed";
    input.page_url = "https://www.example-travel.com/blog/best-beaches?utm_campaign=summer&ref=home";
    input.context.title = "The best beaches of the summer";
    input.context.description = "Twelve beaches worth the trip, with maps and tips";
    input.context.nearby_text = "Sunset over the bay, seen from the old lighthouse";
    input.context.alt_text = "Beach at sunset";
    input.context.cues.page_host = "www.example-travel.com";
    // One host in each of two roles, so the DNS port gets candidates to answer for.
    input.hosts = {{"www.example-travel.com", HostRole::Contextual}, {"booking.example", HostRole::Linked}};
    input.image.checked = check_image(image_of(image_size));
    return input;
}

void BM_CascadeAndDocument(benchmark::State& state) {
    const auto overrides = std::make_shared<InstantOverride>();
    // Filled by position, so the order must follow the fields of CascadePorts. The same overrides
    // object appears twice, for the page and for the media port.
    const domain::CascadePorts ports{std::make_shared<InstantMark>(),    overrides,
                                     overrides,                          std::make_shared<InstantDns>(),
                                     std::make_shared<InstantMarqo>(),   std::make_shared<InstantText>(),
                                     std::make_shared<InstantNudenet>(), std::make_shared<InstantScrutiny>()};
    const CascadeInput input = input_of(static_cast<std::size_t>(state.range(0)));
    // Lives outside the loop and is only cleared, so its buffer is reused and later iterations do
    // not measure the string growing again.
    std::string document;
    for (auto _ : state) {
        const Decision decision = pipeline::run_cascade(ports, input);
        document.clear();
        // Serializing is part of the measured work. A decision that cannot be written marks the
        // run as failed, so its time does not pass as a valid result.
        if (!store::serialize_decision_wire(decision, document)) state.SkipWithError("unwritable decision");
        benchmark::DoNotOptimize(document.data());
    }
    // One item is one image, so the rate reads as images per second.
    state.SetItemsProcessed(state.iterations());
}

// The image is built before the loop, so the time covers the hash alone; the byte count adds a
// throughput figure.
void BM_Sha256Baseline(benchmark::State& state) {
    const std::string image = image_of(k_baseline_bytes);
    for (auto _ : state) {
        Sha256Digest digest = sha256_of(std::string_view(image));
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

// Mixes plain paths with sizes in the path or the query, signed links with long queries, and
// cache-busting parameters, so that no single URL shape decides the result. The declared size must
// match the list: with fewer entries, the rest would be empty views and would be timed as URLs.
constexpr std::array<std::string_view, 12> k_urls = {
    "https://images.example-cdn.com/photos/2024/06/beach-sunset-1200x800.jpg?w=1200&q=80&utm_source=feed",
    "https://bucket.s3.amazonaws.com/uploads/7f3a9c2e4b1d8f60a2c5e9b7d4f1a3c8/"
    "original.png?X-Amz-Algorithm=AWS4-HMAC-SHA256"
    "&X-Amz-Credential=AKIAEXAMPLE%2F20240601%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20240601T120000Z"
    "&X-Amz-Expires=3600&X-Amz-SignedHeaders=host&X-Amz-Signature=3f1e2d",
    "https://pbs.twimg.com/media/GOxYz12WcAAbCdE?format=jpg&name=small",
    "https://64.media.tumblr.com/8a7b6c5d4e3f2a1b/s640x960/tumblr_p0abcdEFgh1xyz_1280.jpg",
    "https://upload.wikimedia.org/wikipedia/commons/thumb/a/ab/Lighthouse_at_dusk.jpg/"
    "320px-Lighthouse_at_dusk.jpg",
    "https://lh3.googleusercontent.com/pw/AP1GczNabcdefghijklmnop=w2400-h1600-s-no",
    "https://i.imgur.com/aBcDeFgm.jpg",
    "https://preview.redd.it/"
    "x1y2z3a4b5c6.jpg?width=640&crop=smart&auto=webp&s=0123456789abcdef0123456789abcdef01234567",
    "https://cdn.shop.example/products/sandals_800x.webp?v=1717171717&cb=1717171717123",
    "https://acct.blob.core.windows.net/media/hero.jpg?sv=2022-11-02&ss=b&srt=o&sp=r&se=2024-07-01T00:00:00Z"
    "&st=2024-06-01T00:00:00Z&spr=https&sig=AbCdEf%2B123%3D",
    "https://www.example-news.com/wp-content/uploads/2024/05/crowd-768x512.jpeg",
    "https://static.example.org/img/logo.svg?ts=1717171717",
};

// Runs all three forms on each URL, the page form included, although these are image addresses.
void BM_UrlForms(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string_view url : k_urls) {
            auto canonical = tamsel::domain::canonical_media_url(url);
            auto media = tamsel::domain::normalize_media_url(url);
            auto page = tamsel::domain::normalize_page_url(url);
            benchmark::DoNotOptimize(canonical);
            benchmark::DoNotOptimize(media);
            benchmark::DoNotOptimize(page);
        }
    }
    // An item is a URL, not a call: 1,000 iterations over 12 URLs count as 12,000 items, while
    // 36,000 calls were made. The time per iteration covers the whole list.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_urls.size()));
}

}  // namespace

BENCHMARK(BM_Sha256Baseline)->Unit(benchmark::kMicrosecond);
// An empty, a 4 KB and a 100 KB image: if the times drift apart, something in the cascade has
// begun to depend on the image's size.
BENCHMARK(BM_CascadeAndDocument)->Arg(0)->Arg(4 * 1024)->Arg(k_baseline_bytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UrlForms)->Unit(benchmark::kMicrosecond);
// The ratio table is empty, so no pair is named here; the comparison with BM_Sha256Baseline is
// read from the reported times.
int main(int argc, char** argv) { return tamsel::bench::run_with_ratios(argc, argv, {}); }
