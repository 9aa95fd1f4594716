// status_snapshot_fields for a service with four connections (the most the snapshot lists), and
// status_summary followed by it as the status file thread runs them, against pushing the same 25
// values of the same kinds into a field set directly, measured in the same run. Prints the time of
// each and the ratios at the end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tamsel/api/snapshot.hpp"
#include "tamsel/bench/ratio_reporter.hpp"

namespace {

using namespace tamsel;

std::vector<control::Connection> four_connections() {
    std::vector<control::Connection> list;
    for (int i = 0; i < 4; ++i) {
        control::Connection c;
        // Adding 10 keeps the suffix at two digits, so every id has the 36 characters of a UUID:
        // the first ends in 10, the last in 13.
        c.installation_id = "3f2c9a7e-5b1d-4c8e-9a6f-0000000000" + std::to_string(10 + i);
        c.browser_name = "Firefox";
        // Connections 0 and 2 have a browser id, 1 and 3 do not, so both cases are in every
        // measured round.
        if (i % 2 == 0) c.browser_id = "firefox";
        c.enforcing = i != 3;
        c.heartbeat_age_secs = 5 + i;
        list.push_back(std::move(c));
    }
    return list;
}

// Two of the three are loaded, which `direct_pushes` repeats as the constants 2 and 3; a change
// here has to be made there too.
const std::vector<control::ModelState> k_models = {
    {"marqo-nsfw-384", control::ModelPhase::Loaded, 0, true},
    {"nudenet-320n", control::ModelPhase::Loaded, 0, true},
    {"minilm-l6-v2-int8", control::ModelPhase::Installed, 0, false}};

// The summary is built once before the loop, so the time covers only turning it into fields.
void snapshot_fields(benchmark::State& state) {
    const auto connections = four_connections();
    const api::StatusSummary summary =
        api::status_summary(control::ControlStatus::protected_(), 31803, connections, k_models);
    for (auto _ : state) {
        observe::FieldSet fields = api::status_snapshot_fields(summary);
        benchmark::DoNotOptimize(fields);
    }
}

// Here the summary is rebuilt every round, while the connections are still made outside the loop.
// The gap to `snapshot_fields` is therefore the cost of the summary.
void summary_and_fields(benchmark::State& state) {
    const auto connections = four_connections();
    for (auto _ : state) {
        observe::FieldSet fields = api::status_snapshot_fields(
            api::status_summary(control::ControlStatus::protected_(), 31803, connections, k_models));
        benchmark::DoNotOptimize(fields);
    }
}

// The same pushes with constant names and the values already at hand: what the event framework costs.
void direct_pushes(benchmark::State& state) {
    const auto connections = four_connections();
    // The names are compile-time constants, so no round spends time composing a name from a
    // connection's index.
    static constexpr std::string_view k_names[4][4] = {
        {"conn0_install", "conn0_browser", "conn0_enforcing", "conn0_heartbeat_s"},
        {"conn1_install", "conn1_browser", "conn1_enforcing", "conn1_heartbeat_s"},
        {"conn2_install", "conn2_browser", "conn2_enforcing", "conn2_heartbeat_s"},
        {"conn3_install", "conn3_browser", "conn3_enforcing", "conn3_heartbeat_s"}};
    // Nine fixed values and four for each of four connections make 9 + 16 = 25. A field added to
    // the snapshot needs its push here, or the ratio no longer compares equal work.
    for (auto _ : state) {
        observe::FieldSet fields;
        observe::fields_push_text(fields, "protection", "protected");
        observe::fields_push_text(fields, "fault_reason", "none");
        observe::fields_push_text(fields, "fault_cause", "none");
        observe::fields_push_bool(fields, "paused", false);
        observe::fields_push_int(fields, "port", 31803);
        observe::fields_push_int(fields, "paired", 4);
        observe::fields_push_int(fields, "live", 3);
        observe::fields_push_int(fields, "models_loaded", 2);
        observe::fields_push_int(fields, "models_total", 3);
        for (std::size_t i = 0; i < 4; ++i) {
            const control::Connection& c = connections[i];
            observe::fields_push_text(fields, k_names[i][0], c.installation_id);
            // Pushes "firefox" for connections 0 and 2 and "unchosen" for 1 and 3.
            observe::fields_push_text(fields, k_names[i][1], c.browser_id ? *c.browser_id : "unchosen");
            observe::fields_push_bool(fields, k_names[i][2], c.enforcing);
            observe::fields_push_int(fields, k_names[i][3], c.heartbeat_age_secs);
        }
        benchmark::DoNotOptimize(fields);
    }
}

// The names given here are the keys by which the ratios in `main` refer to the benchmarks, so a
// rename must be made in both places.
BENCHMARK(snapshot_fields)->Name("status_snapshot_fields");
BENCHMARK(summary_and_fields)->Name("status_summary+fields");
BENCHMARK(direct_pushes)->Name("direct_field_pushes");

}  // namespace

int main(int argc, char** argv) {
    // Each entry names the measured benchmark, then its baseline, then the highest ratio aimed at.
    // With direct pushes at 400 ns, the fields alone may take 600 ns and summary plus fields 1,000
    // ns.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"status_snapshot_fields / direct pushes", "status_snapshot_fields", "direct_field_pushes", 1.5},
        {"status_summary + fields / direct pushes", "status_summary+fields", "direct_field_pushes", 2.5}};
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
