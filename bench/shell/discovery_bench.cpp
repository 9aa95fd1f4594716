// A discovery scan over twenty Start menu clients (both hives, both roots, program folders on
// disk), against reading the same registry values and listing the same folders without any of
// discovery's own work.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "support/machine_fixture.hpp"
#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/shell/discovery.hpp"

namespace {

using namespace tamsel::shell;
using testing::MachineFixture;

// Sets up a made-up machine with twenty registered browsers and times two readers of it. Machine
// writes each client into the fixture and also keeps a Client record of it, so that direct_reads
// can find the program paths without parsing commands. machine() hands the same instance to both
// benchmarks, which therefore see identical keys and folders. The position of a client decides its
// kind: 0 to 9 are known programs, 10 to 14 the cub kind and 15 to 19 the fox kind. The loops in
// direct_reads rely on those borders.
struct Client {
    Hive hive;
    std::string_view root;
    std::string name;
    std::string program;
    bool https;
};

struct Machine {
    MachineFixture fixture;
    std::vector<Client> clients;

    Machine() {
        constexpr std::array<std::string_view, 10> known{"chrome",   "msedge",  "brave", "vivaldi",
                                                         "opera",    "firefox", "zen",   "librewolf",
                                                         "waterfox", "floorp"};
        const std::array<std::pair<Hive, std::string_view>, 4> places{
            {{Hive::CurrentUser, testing::k_clients},
             {Hive::CurrentUser, testing::k_clients_32},
             {Hive::LocalMachine, testing::k_clients},
             {Hive::LocalMachine, testing::k_clients_32}}};
        for (int i = 0; i < 20; ++i) {
            // Clients go round the four hive and root pairs in turn, five to each: client 6 lands
            // in place 2, the local machine hive with the first root.
            const auto [hive, root] = places[static_cast<std::size_t>(i) % places.size()];
            std::string program;
            std::string name;
            if (i < 10) {
                const std::string_view stem = known[static_cast<std::size_t>(i)];
                program =
                    fixture.program(fmt::format("{}/{}.exe", stem, stem), {"icudtl.dat", "resources.pak"});
                // The row is used without a test for the end of the table, so each stem listed
                // above must have an entry in k_known_programs.
                const auto row = std::find_if(k_known_programs.begin(), k_known_programs.end(),
                                              [&](const KnownProgram& known) { return known.stem == stem; });
                name = fmt::format("{} Browser", row->brand);
            } else if (i < 15) {
                // These files sit one level down, in a version folder. The same folder name is
                // spelled out again in direct_reads, and the two must agree.
                program = fixture.program(fmt::format("cub{}/cub{}.exe", i, i),
                                          {"130.0.1.1/icudtl.dat", "130.0.1.1/resources.pak", "cub.dll"});
                name = fmt::format("Cub {}", i);
            } else {
                program = fixture.program(fmt::format("fox{}/fox{}.exe", i, i), {"xul.dll", "omni.ja"});
                fixture.file(fmt::format("fox{}/platform.ini", i), "[Build]\nMilestone=146.0\n");
                name = fmt::format("Fox {}", i);
            }
            // Clients 0, 3, 6 and 9 get no https association, so 16 of the 20 have one. The record
            // is stored first because the call below reads the flag back through clients.back().
            clients.push_back({hive, root, name, program, i % 3 != 0 || i >= 10});
            fixture.client(
                hive, root, fmt::format("Client{}", i), name, fmt::format("\"{}\" -url \"%1\"", program),
                clients.back().https ? std::optional<std::string_view>("URL") : std::nullopt, "HTML");
        }
        // Comes after the loop, once every client and file has been added.
        fixture.write();
    }
};

// Built on the first call, which both benchmarks make before their timed loops, and kept until the
// program ends.
Machine& machine() {
    static Machine built;
    return built;
}

void discovery_scan(benchmark::State& state) {
    const RegistryBrowserSource source(machine().fixture.reader, machine().fixture.files);
    for (auto _ : state) {
        std::vector<DetectedBrowser> found = source.installed_browsers();
        benchmark::DoNotOptimize(found);
    }
    // This extra scan runs after the timed loop and only supplies the counter.
    state.counters["browsers"] = static_cast<double>(source.installed_browsers().size());
}

void direct_reads(benchmark::State& state) {
    const RegistryReader& registry = *machine().fixture.reader;
    const FileSystem& files = *machine().fixture.files;
    for (auto _ : state) {
        // The sizes and hits are summed up so that the compiler cannot drop the reads whose
        // results are otherwise unused.
        std::size_t seen = 0;
        for (const Hive hive : k_discovery_hives) {
            for (const std::string_view root : k_start_menu_roots) {
                for (const std::string& subkey : registry.subkey_names(hive, root)) {
                    const std::string client = fmt::format("{}\\{}", root, subkey);
                    auto name = registry.default_value(hive, client);
                    auto command = registry.default_value(hive, client + "\\shell\\open\\command");
                    auto https =
                        registry.string_value(hive, client + "\\Capabilities\\URLAssociations", "https");
                    benchmark::DoNotOptimize(name);
                    benchmark::DoNotOptimize(https);
                    if (command) seen += command->size();
                }
            }
            // App path entries are looked up once per hive, outside the loop over the Start menu
            // roots.
            for (const AppPathEntry& entry : k_app_path_programs) {
                auto value =
                    registry.default_value(hive, fmt::format("{}\\{}", k_app_paths_key, entry.program));
                benchmark::DoNotOptimize(value);
            }
        }
        // The scan lists the folders of the programs outside the known table only.
        for (std::size_t i = 0; i < machine().clients.size(); ++i) {
            const std::filesystem::path program(machine().clients[i].program);
            seen += files.is_file(program) ? 1 : 0;
            // From 10 upwards the clients are the cub and fox kinds, which gives ten folder
            // listings.
            if (i >= 10) seen += files.read_dir(program.parent_path()).size();
        }
        // The five cub clients need a second listing, of the version folder beside the program.
        for (int i = 10; i < 15; ++i)
            seen +=
                files
                    .read_dir(std::filesystem::path(machine().clients[static_cast<std::size_t>(i)].program)
                                  .parent_path() /
                              "130.0.1.1")
                    .size();
        // The five fox clients have their platform.ini read as text, without picking the milestone
        // out of it.
        for (int i = 15; i < 20; ++i) {
            auto ini = files.read_text(
                std::filesystem::path(machine().clients[static_cast<std::size_t>(i)].program).parent_path() /
                "platform.ini");
            benchmark::DoNotOptimize(ini);
        }
        benchmark::DoNotOptimize(seen);
    }
}

BENCHMARK(discovery_scan)->Name("discovery_scan")->Unit(benchmark::kMicrosecond);
BENCHMARK(direct_reads)->Name("direct_reads")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Both names must equal the ones given to Name() above.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"discovery scan / the same reads and listings directly", "discovery_scan", "direct_reads", 3}};
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
