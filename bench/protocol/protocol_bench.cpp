// Reading and checking the classify metadata, against a plain nlohmann::json parse of the same bytes
// (which neither checks members nor builds the typed record), and the digest forms with their SHA-256.
// Two documents: a typical one of about 2 KB, and one with every bound of the check reached that still
// fits the 262,144-byte metadata part. Ratios against the baseline are printed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tamsel/bench/process_setup.hpp"
#include "tamsel/protocol/classify.hpp"
#include "tamsel/protocol/digest.hpp"

namespace {

using tamsel::protocol::ClassifyMetadata;

// Builds two JSON documents by hand, times three kinds of work on them and prints the times side
// by side. The builders fill a Parts record, document() turns it into text, and doc() keeps both
// texts for the whole run, so the benchmarks read identical bytes. Argument 0 picks the typical
// text and 1 the one at the limits; that number also ends each benchmark's name. RatioReporter
// collects times under those names and divides by the plain parse once all runs are over, so
// names, arguments and the reporter's lists must stay in step.
constexpr std::size_t k_metadata_part_limit = 262144;

// The dump of a JSON string brings its own quotes and escapes, so callers add none. It throws on
// text that is not valid UTF-8.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

std::string list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        out += quoted(items[i]);
    }
    return out + "]";
}

// The result holds chars / chars_per_unit whole units, rounded down, and its byte length can be
// larger: 500 characters of a three-byte unit with chars_per_unit 1 give 1,500 bytes.
std::string repeat(const std::string& unit, std::size_t chars_per_unit, std::size_t chars) {
    std::string out;
    for (std::size_t i = 0; i < chars / chars_per_unit; ++i) out += unit;
    return out;
}

struct Parts {
    std::string media_url, page_url, title, description, nearby_text, alt_text, item_id;
    std::vector<std::string> hashtags, schema_types, breadcrumbs;
    std::string og_type, og_site_name, meta_keywords;
    std::vector<std::string> links, embeds, redirects, hints;
};

// Only the values go through quoted() or list(); names and braces are literal text, so nesting is
// kept by hand. The three braces after the shop members close shop, page_cues and context, and the
// two at the very end close candidates and the whole document.
std::string document(const Parts& p) {
    return R"({"protocol_version":1,"media_url":)" + quoted(p.media_url) + R"(,"page_url":)" +
           quoted(p.page_url) +
           R"(,"image_sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","content_type":"image/jpeg",)"
           R"("payload":"original","context":{"title":)" +
           quoted(p.title) + R"(,"description":)" + quoted(p.description) + R"(,"nearby_text":)" +
           quoted(p.nearby_text) + R"(,"alt_text":)" + quoted(p.alt_text) + R"(,"hashtags":)" +
           list(p.hashtags) + R"(,"content_item_id":)" + quoted(p.item_id) + R"(,"page_cues":{"og_type":)" +
           quoted(p.og_type) + R"(,"og_site_name":)" + quoted(p.og_site_name) + R"(,"schema_types":)" +
           list(p.schema_types) + R"(,"meta_keywords":)" + quoted(p.meta_keywords) + R"(,"breadcrumbs":)" +
           list(p.breadcrumbs) +
           R"(,"shop":{"price_markup":true,"add_to_cart":true,"checkout":false,"product_grid":true}}},)"
           R"("candidates":{"link_hrefs":)" +
           list(p.links) + R"(,"embed_urls":)" + list(p.embeds) + R"(,"redirect_targets":)" +
           list(p.redirects) + R"(,"destination_hints":)" + list(p.hints) + "}}";
}

std::string typical_document() {
    Parts p;
    p.media_url =
        "https://cdn.shop.example/images/products/2024/05/summer-dress-blue-1200x1600.jpg?v=1715432123";
    p.page_url = "https://shop.example/collections/summer/products/linen-summer-dress-blue?variant=4412";
    p.title = "Linen summer dress in blue \xE2\x80\x93 Summer collection | Shop Example";
    p.description =
        "A light linen dress for warm days, with a relaxed fit, a V neck and two side pockets. Machine "
        "washable at 30 degrees. Free delivery on orders over 50 euros and free returns within 30 days.";
    // The literal is split after the euro sign because a hex escape takes every hex digit that
    // follows: joined up, \xAC would swallow the 59 of the price.
    p.nearby_text =
        "Linen summer dress \xE2\x82\xAC"
        "59.90 Add to cart Size guide Colour: blue Sizes: XS S M L XL "
        "Customers also bought: straw hat, canvas tote, leather sandals. Rated 4.6 out of 5 by 212 "
        "customers. Ships in 2 to 3 working days. Details: 100 percent linen, lined bodice, hidden side "
        "zip, length 110 cm in size M. Care: wash inside out, do not tumble dry, iron on medium heat. "
        "Our model is 176 cm tall and wears size S. Matching styles: linen shorts, linen shirt.";
    p.alt_text = "Model wearing the linen summer dress in blue, front view";
    p.hashtags = {"#summer", "#linen", "#dress"};
    p.item_id = "product-4412";
    p.og_type = "product";
    p.og_site_name = "Shop Example";
    p.schema_types = {"Product", "Offer", "BreadcrumbList"};
    p.meta_keywords = "linen dress, summer dress, blue dress, women";
    p.breadcrumbs = {"Home", "Women", "Dresses", "Summer"};
    p.links = {"https://shop.example/products/linen-summer-dress-blue",
               "https://shop.example/cart/add?id=4412", "https://shop.example/collections/summer",
               "https://shop.example/products/straw-hat-natural"};
    p.embeds = {"https://video.example/embed/abc123"};
    p.redirects = {
        "https://t.shop.example/r?u=https%3A%2F%2Fshop.example%2Fproducts%2Flinen-summer-dress-blue"};
    p.hints = {"shop.example", "cdn.shop.example"};
    return document(p);
}

// Every text at its maximum in characters (three-byte characters where it keeps the part small
// enough), every list at its maximum count; the candidate items share what is left of the part.
std::string limits_document() {
    const std::string wide = "\xE4\xB8\xAD";
    Parts p;
    // The prefix is 18 characters long, so 2,030 letters bring the address to exactly 2,048. The
    // page address and the candidate items below count the same way.
    p.media_url = "https://i.example/" + std::string(2048 - 18, 'm');
    p.page_url = "https://p.example/" + std::string(2048 - 18, 'p');
    p.title = repeat(wide, 1, 500);
    p.description = repeat(wide, 1, 4000);
    p.nearby_text = std::string(4000, 'n');
    p.alt_text = repeat(wide, 1, 500);
    p.hashtags.assign(32, "#" + std::string(99, 'h'));
    p.item_id = std::string(512, 'c');
    p.og_type = std::string(100, 'o');
    p.og_site_name = repeat(wide, 1, 100);
    p.schema_types.assign(32, std::string(64, 's'));
    p.meta_keywords = std::string(500, 'k');
    p.breadcrumbs.assign(16, std::string(100, 'b'));
    // Measured while the four candidate lists are still empty, so its size is everything except
    // the items.
    const std::string base = document(p);
    // 256 items, each with quotes and a comma: fill the rest of the part.
    const std::size_t per_item = (k_metadata_part_limit - base.size()) / 256 - 3;
    // Each item costs its own length plus two quotes and a comma, hence the 3 taken off above.
    // With a base of 32,000 bytes, 230,144 / 256 = 899, less 3 leaves 896, of which 878 are
    // filler. The division rounds down and each list has one comma fewer than items, so the result
    // stays within the limit.
    const std::string item = "https://l.example/" + std::string(per_item - 18, 'x');
    p.links.assign(64, item);
    p.embeds.assign(64, item);
    p.redirects.assign(64, item);
    p.hints.assign(64, item);
    return document(p);
}

// The first call builds both texts, whichever one is asked for, and later calls return references
// that stay valid until the program ends. The benchmarks call it ahead of their loops, which keeps
// the building out of the measured time. Any argument other than 0 gives the limits text.
const std::string& doc(int which) {
    static const std::string typical = typical_document();
    static const std::string limits = limits_document();
    return which == 0 ? typical : limits;
}

// Called after the loop, when state.iterations() holds the final number of passes needed for the
// byte total.
void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "typical" : "limits");
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * doc(static_cast<int>(state.range(0))).size()));
}

void BM_ClassifyDecodeAndCheck(benchmark::State& state) {
    const std::string& text = doc(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto metadata = tamsel::protocol::classify_metadata_from_json(text);
        // Reading comes first because the check works on the typed record, and a failed read has
        // none to pass on. Both steps are inside the measured time.
        if (!metadata || !tamsel::protocol::validate_classify_metadata(*metadata)) {
            state.SkipWithError("the document does not read or check");
            break;
        }
        benchmark::DoNotOptimize(metadata);
    }
    label(state);
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = doc(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    label(state);
}

void BM_DigestFormsAndSha256(benchmark::State& state) {
    const std::string& text = doc(static_cast<int>(state.range(0)));
    // Decoded once before the loop, so the time covers writing the forms and hashing but no JSON
    // reading.
    const ClassifyMetadata metadata = *tamsel::protocol::classify_metadata_from_json(text);
    for (auto _ : state) {
        std::string form;
        form.reserve(128);
        (void)tamsel::protocol::write_page_context_digest_form(metadata.context, "shop.example", form);
        std::string key = tamsel::protocol::protocol_sha256_hex(form);
        // The key is a string of its own, so the buffer can be emptied and used again for the
        // candidates. Only the page context form is hashed; the candidate form stays as text.
        form.clear();
        (void)tamsel::protocol::write_candidate_digest_form(metadata.candidates, form);
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(form);
    }
    label(state);
}

BENCHMARK(BM_ClassifyDecodeAndCheck)->Arg(0)->Arg(1);
BENCHMARK(BM_NlohmannParse)->Arg(0)->Arg(1);
BENCHMARK(BM_DigestFormsAndSha256)->Arg(0)->Arg(1);

// Prints each benchmark's time per document as a ratio to the nlohmann parse of the same document.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as mean or median are left out. With repetitions, a later run
            // replaces an earlier one of the same name.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_ns[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        // The base class prints the usual table, so the call has to stay.
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\ndocument sizes: typical %zu bytes, limits %zu bytes\n", doc(0).size(), doc(1).size());
        for (const char* arg : {"0", "1"}) {
            // Indexing the map adds a zero for a name that was not run, for example when a filter
            // left the baseline out. The next line then skips that document instead of dividing by
            // zero.
            const double base = m_ns["BM_NlohmannParse/" + std::string(arg)];
            if (base <= 0) continue;
            for (const char* name : {"BM_ClassifyDecodeAndCheck", "BM_DigestFormsAndSha256"}) {
                const double t = m_ns[std::string(name) + "/" + arg];
                std::printf("%-28s %-8s %10.1f ns  = %.2f x nlohmann::json::parse (%.1f ns)\n", name,
                            arg[0] == '0' ? "typical" : "limits", t, t / base, base);
            }
        }
    }

private:
    std::map<std::string, double> m_ns;
};

}  // namespace

int main(int argc, char** argv) {
    tamsel::bench::set_up_process();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Runs everything and calls the reporter's Finalize at the end, so the ratios follow the
    // table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
