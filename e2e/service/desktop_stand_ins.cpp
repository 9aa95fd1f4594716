// tamsel-desktop as the end-to-end tests run it over the stand-in models, the loopback model server
// and the loopback resolver (stand_in_world.hpp): the same program, so that its models can be
// downloaded and loaded here, and the inference host beside it started.

#include <optional>

#include "stand_in_world.hpp"
#include "tamsel/desktop/startup/program.hpp"

int main(int argc, char** argv) {
    // Made once the process is set up, before the service is built; it lives until the process ends.
    std::optional<tamsel::e2e::StandInWorld> world;
    tamsel::desktop::startup::program_main(argc, argv,
                                           [&world]() -> std::optional<tamsel::service::ServiceSources> {
                                               world.emplace();
                                               if (!world->ready()) return std::nullopt;
                                               return world->sources();
                                           });
}
