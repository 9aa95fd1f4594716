// The text port's cost on a worst-case page (four texts of 8 KiB, 32 KiB in all, mixed scripts, and
// 64 hashtags): with the embedding side off, on a similarity-cache hit, and on a miss with an
// embedder that answers at once (the rules, the embedding text and 69 cosine similarities). Compared
// with one ICU NFKC normalisation of the same bytes, measured in the same run (BM_NfkcBaseline).

#include <benchmark/benchmark.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/context/text_signal.hpp"

namespace {

using namespace tamsel;

constexpr std::size_t k_text_bytes = 8 * 1024;
constexpr std::size_t k_hashtags = 64;
constexpr std::size_t k_width = 384;

std::string text_of(std::string_view seed) {
    static constexpr std::string_view k_words[] = {
        "Summer",
        "collection",
        "caf\xC3\xA9",
        "na\xC3\xAFve",
        "\xEF\xBC\xA6\xEF\xBC\xA1\xEF\xBC\xB3\xEF\xBC\xA8",
        "beach",
        "Stra\xC3\x9F"
        "e",
        "\xD0\xBC\xD0\xBE\xD0\xB4\xD0\xB0",
        "linen",
        "dresses",
        "sale",
        "today,",
    };
    std::string text(seed);
    for (std::size_t i = 0; text.size() < k_text_bytes - 32; ++i) {
        text += ' ';
        text += k_words[(i * 7 + seed.size()) % std::size(k_words)];
    }
    return text;
}

domain::PageContext worst_page() {
    domain::PageContext page;
    page.title = text_of("Title");
    page.description = text_of("Description");
    page.nearby_text = text_of("Nearby");
    page.alt_text = text_of("Alt");
    for (std::size_t i = 0; i < k_hashtags; ++i)
        page.hashtags.push_back("#Tag" + std::to_string(i) + "\xC3\xA9t\xC3\xA9");
    page.cues.page_host = "shop.example.com";
    page.cues.schema_types = {"Product"};
    page.cues.meta_keywords = "summer, linen, dresses";
    page.cues.breadcrumbs = {"Home", "Women", "Dresses"};
    return page;
}

class InstantEmbedder final : public inference::TextEmbedding {
public:
    Result<std::vector<float>, inference::EmbeddingError> embed_text(std::string_view text) override {
        std::vector<float> v(k_width);
        for (std::size_t i = 0; i < k_width; ++i)
            v[i] = static_cast<float>((text.size() + i * 31) % 17) + 1.0F;
        return v;
    }
};

std::shared_ptr<context::TextSignalEvaluator> evaluator(domain::TextMode mode) {
    return context::text_signal_evaluator_with_mode(
        context::text_signal_evaluator_new(std::make_shared<InstantEmbedder>()), mode);
}

void read(benchmark::State& state, context::TextSignalEvaluator& port, const domain::PageContext& page) {
    auto reading = port.read_text(page);
    if (!reading) state.SkipWithError("the rule reading failed");
    benchmark::DoNotOptimize(reading);
}

void BM_ReadTextOff(benchmark::State& state) {
    const auto port = evaluator(domain::TextMode::Off);
    const domain::PageContext page = worst_page();
    for (auto _ : state) read(state, *port, page);
}

void BM_ReadTextCacheHit(benchmark::State& state) {
    const auto port = evaluator(domain::TextMode::Shadow);
    const domain::PageContext page = worst_page();
    read(state, *port, page);
    for (auto _ : state) read(state, *port, page);
}

void BM_ReadTextCacheMiss(benchmark::State& state) {
    const auto port = evaluator(domain::TextMode::Shadow);
    domain::PageContext page = worst_page();
    read(state, *port, page);  // builds the prototypes
    // Every round a new title of the same length: the embedding text differs, the page's size does not.
    std::size_t round = 0;
    const std::string title = page.title;
    for (auto _ : state) {
        state.PauseTiming();
        std::string number = std::to_string(round++);
        page.title = number + title.substr(number.size());
        state.ResumeTiming();
        read(state, *port, page);
    }
}

void BM_NfkcBaseline(benchmark::State& state) {
    const domain::PageContext page = worst_page();
    std::string bytes = page.title + page.description + page.nearby_text + page.alt_text;
    for (const std::string& hashtag : page.hashtags) bytes += hashtag;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) {
        state.SkipWithError("no NFKC instance");
        return;
    }
    for (auto _ : state) {
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(bytes);
        icu::UnicodeString normal = nfkc->normalize(text, status);
        std::string out;
        normal.toUTF8String(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_NfkcBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTextOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTextCacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTextCacheMiss)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // The aims: mode off at most three times the bare normalisation (and under a millisecond).
    const std::vector<tamsel::bench::Ratio> ratios{
        {"read_text, mode off / NFKC of the same bytes", "BM_ReadTextOff", "BM_NfkcBaseline", 3.0},
        {"read_text, cache hit / NFKC of the same bytes", "BM_ReadTextCacheHit", "BM_NfkcBaseline"},
        {"read_text, cache miss / NFKC of the same bytes", "BM_ReadTextCacheMiss", "BM_NfkcBaseline"},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
