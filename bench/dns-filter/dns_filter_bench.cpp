// The destination check's costs, each against a baseline from the same run:
//   - destination_candidates of one classify item vs parsing its URLs with Boost.URL alone;
//   - decoding one DNS answer vs copying its bytes;
//   - check_hosts of 64 hosts (8 workers) against the fake DoH server answering after 20 ms vs the
//     same 64 queries sent one after another through the bare HTTP client (goal: at most 1/6 of it).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <boost/url/parse.hpp>
#include <map>
#include <string>
#include <vector>

#include "dns_wire.hpp"
#include "fake_doh_server.hpp"
#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/dns-filter/candidates.hpp"
#include "tamsel/net/http.hpp"
#include "tamsel/dns-filter/dns_message.hpp"
#include "tamsel/dns-filter/filter.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/store/store.hpp"

namespace {

using namespace tamsel;
using namespace tamsel::dns_filter;

constexpr int k_hosts = 64;
// One after another, 64 queries wait at least 64 × 20 = 1280 ms. Eight at a time, with one query
// per host, would wait 8 × 20 = 160 ms, an eighth of that; the goal of a sixth, about 213 ms,
// leaves some room for the filter's own work.
constexpr auto k_answer_delay = std::chrono::milliseconds(20);

const std::string k_page = "https://www.google.com/search?q=holiday+photos";
// The links carry their targets in different forms: a relative link, percent-encoded and plain
// query values, a target inside the path, one without a scheme, and a link with two targets.
const std::vector<std::string> k_links{
    "/url?sa=t&url=https://travel.example.com/beach&ved=2ahUKE",
    "https://l.facebook.com/l.php?u=https%3A%2F%2Fshop.example.org%2Fitem%3Fid%3D7&h=AT1",
    "https://cdn.ampproject.org/c/s/news.example.net/2024/story.amp.html",
    "https://images.example.com/i?imgurl=cdn.pics.example.com/a/b.jpg&imgrefurl=https://blog.example.com/",
    "https://t.umblr.com/redirect?z=https%3A%2F%2Fart.example.io%2F&t=abc",
    "https://www.google.com/imgres?imgurl=https://img.example.de/x.png&tbnid=1",
};
// One bare host name among words and one full URL, so the text has to be searched and not just
// parsed.
const std::vector<std::string> k_texts{
    "Shop now at deals.example.com (free shipping) or https://other.example.com/x"};

void BM_DestinationCandidates(benchmark::State& state) {
    const std::string_view media = "https://img.example.de/x.png";
    for (auto _ : state) {
        auto candidates = destination_candidates(
            {.page_url = k_page, .direct_url = media, .urls = k_links, .texts = k_texts});
        benchmark::DoNotOptimize(candidates);
    }
}

// Parses seven URLs, the six links and the page. The media URL and the text are left out, so the
// ratio also contains the work on those two.
void BM_ParseUrlsBaseline(benchmark::State& state) {
    std::vector<std::string> absolute = k_links;
    // parse_uri accepts only a URL with a scheme. The relative first link would fail at once and
    // make the baseline too cheap, so it gets the page's origin in front.
    absolute[0] = "https://www.google.com" + absolute[0];
    absolute.push_back(k_page);
    for (auto _ : state) {
        std::size_t hosts = 0;
        for (const std::string& url : absolute) {
            auto parsed = boost::urls::parse_uri(url);
            // The summed lengths give the loop a result that depends on each parse.
            if (parsed) hosts += parsed->encoded_host().size();
        }
        benchmark::DoNotOptimize(hosts);
    }
}

// The id, name and type are repeated in the decode_response call of BM_DecodeAnswer. Keep the two
// in step, so that the loop times the decoding of an answer that fits its question.
std::vector<std::uint8_t> sample_answer() {
    const testing::Question question{.id = 77, .name = "www.example.com.", .type = 1};
    return testing::write_answer(question, {.addresses = {ipv4(93, 184, 216, 34), ipv4(93, 184, 216, 35)}});
}

void BM_DecodeAnswer(benchmark::State& state) {
    const auto answer = sample_answer();
    for (auto _ : state) {
        auto response = decode_response(answer, 77, "www.example.com.", RecordType::A);
        benchmark::DoNotOptimize(response);
    }
}

void BM_CopyAnswerBaseline(benchmark::State& state) {
    const auto answer = sample_answer();
    for (auto _ : state) {
        // A new vector each time, so the baseline includes an allocation as well as the copy.
        std::vector<std::uint8_t> copy(answer);
        benchmark::DoNotOptimize(copy);
    }
}

// One server for both benchmarks, started on first use, so both sides face the same answer and the
// same delay.
testing::FakeDohServer& server() {
    static testing::FakeDohServer instance;
    // Exists only for its initialiser, which a function-local static runs exactly once, before the
    // server is first handed out.
    static const bool scripted = [] {
        instance.set_fallback({.a = {.addresses = {ipv4(93, 184, 216, 34)}}, .delay = k_answer_delay});
        return true;
    }();
    (void)scripted;
    return instance;
}

// Fresh names for every round, so that no answer comes from the store.
std::vector<std::string> round_hosts() {
    // Shared by both benchmarks, so a round number is never used twice in a process: the third
    // call gives r2-h0.example.com to r2-h63.example.com.
    static std::atomic<int> round{0};
    const int r = round.fetch_add(1);
    std::vector<std::string> hosts;
    for (int i = 0; i < k_hosts; ++i) hosts.push_back(fmt::format("r{}-h{}.example.com", r, i));
    return hosts;
}

void BM_CheckHosts64(benchmark::State& state) {
    // Declared first so that it is destroyed last: the filter goes before the store, and the store
    // before the folder that holds its database file.
    platform::testing::TempFolder folder;
    auto pool = store::open_store(folder.file("tamsel.sqlite3"), store::StoreOptions{});
    if (!pool) {
        state.SkipWithError("store did not open");
        return;
    }
    auto clock = platform::system_clock();
    store::Store store(std::move(pool).value(), clock, std::make_shared<platform::testing::SequentialIds>());
    auto transport = make_doh_transport(server().providers());
    DnsFilter filter(std::move(transport).value(), store, clock, ResolverChoice::CloudflareFamily);
    std::size_t undecided = 0;
    for (auto _ : state) {
        // Building the names is kept out of the time here and in the sequential baseline alike.
        state.PauseTiming();
        const std::vector<std::string> hosts = round_hosts();
        state.ResumeTiming();
        const auto results = filter.check_hosts(hosts, k_max_workers, k_stage_budget);
        // Summed over all iterations, so at most 5 × 64 = 320. A count above zero tells the reader
        // that the time includes hosts which got no decision.
        for (const HostResult& r : results) undecided += r.verdict == HostVerdictCode::Undecided ? 1 : 0;
    }
    state.counters["undecided"] = static_cast<double>(undecided);
}

void BM_SequentialClientBaseline(benchmark::State& state) {
    testing::FakeDohServer& doh = server();
    net::ClientOptions options;
    // Ties the server's host name and port to the loopback address, so the URL can keep the name
    // while no real name lookup takes place.
    options.pinned = {fmt::format("{}:{}:127.0.0.1", testing::FakeDohServer::k_host, doh.port())};
    options.ca_file = doh.ca_file();
    // The queries go out one at a time, so a single kept handle is enough.
    options.idle_handles = 1;
    auto client = net::make_curl_client(std::move(options));
    if (!client) {
        state.SkipWithError("no HTTP client");
        return;
    }
    const std::string url = fmt::format("https://{}:{}/dns-query", testing::FakeDohServer::k_host, doh.port());
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> hosts = round_hosts();
        state.ResumeTiming();
        for (const std::string& host : hosts) {
            // The trailing dot gives the name in its full form, as in sample_answer.
            const auto query = encode_query(1, host + ".", RecordType::A).value();
            const net::Request request{.method = "POST",
                                       .url = url,
                                       .headers = {{"Content-Type", "application/dns-message"}},
                                       .body = std::string(query.begin(), query.end()),
                                       .range_from = std::nullopt,
                                       .timeout = std::nullopt};
            // A failed query marks the whole benchmark as an error, so that a round cut short by
            // failures doesn't pass for a fast baseline.
            if (!net::fetch(**client, request)) state.SkipWithError("query failed");
        }
    }
}

}  // namespace

BENCHMARK(BM_DestinationCandidates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseUrlsBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAnswer);
BENCHMARK(BM_CopyAnswerBaseline);
// Real time, because both sides mostly wait for the server, and the work of other threads would
// not show in the calling thread's CPU time.
BENCHMARK(BM_CheckHosts64)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialClientBaseline)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The names must repeat the suffixes that Iterations and UseRealTime add. Only the third ratio
    // states a goal; the first two leave that field at its default.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"candidates of one item / URL parsing", "BM_DestinationCandidates", "BM_ParseUrlsBaseline"},
        {"answer decoding / copying its bytes", "BM_DecodeAnswer", "BM_CopyAnswerBaseline"},
        {"check_hosts of 64 / sequential client", "BM_CheckHosts64/iterations:5/real_time",
         "BM_SequentialClientBaseline/iterations:5/real_time", 1.0 / 6},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
