#pragma once
// The preview's scripted screens: a fixed list of scene ids, and for each a script that drives a
// real App over in-memory services (a demonstration or simulated backend, a clock that moves only
// when told, settings in memory, a recording launcher and registration, a scripted update handle)
// into the state that scene shows. Building a scene touches no disk, network or registry.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tamsel/control/simulation.hpp"
#include "tamsel/desktop/app/app.hpp"
#include "tamsel/platform/fixed_clock.hpp"

namespace tamsel::desktop::preview {

// Every scene id in the order the preview steps through them.
extern const std::array<std::string_view, 82> k_scene_ids;

// Left out of the preview unless Safari is admitted.
inline constexpr std::string_view k_safari_scene = "browsers-safari";
// An id ending in this runs the scene of the id without it, as seen on a Mac.
inline constexpr std::string_view k_mac_suffix = "-mac";

// The preview's time: the settable clock, starting at zero and moving only when told.
using ManualClock = platform::FixedClock;
// Moves the clock on by whole seconds and nanoseconds. A sum beyond the clock's range is a broken
// invariant and stops the program.
void advance(ManualClock& clock, control::SimulatedDelay by);

// One built scene: its App, already driven into the scene's state, and the id from the table.
struct PreviewScene {
    std::string_view id;
    std::unique_ptr<App> app;
};

// The ids in table order, without "browsers-safari" unless Safari is admitted.
[[nodiscard]] std::vector<std::string_view> collect_scene_ids(std::span<const std::string_view> table,
                                                              bool include_safari);

// The scene of `id`, or none when the id is not admitted.
[[nodiscard]] std::optional<PreviewScene> preview_scene(std::string_view id, bool include_safari);

// `preview_scene` for every id of the table in order, Safari not admitted, keeping those built.
[[nodiscard]] std::vector<PreviewScene> collect_preview_scenes(std::span<const std::string_view> table);

struct PreviewScenes {
    std::vector<PreviewScene> scenes;
    std::size_t index = 0;  // of the requested scene; 0 when none was asked for or none has that id
};

// Every admitted scene, and where the one asked for by `--preview` stands.
[[nodiscard]] PreviewScenes preview_scenes_from(std::optional<std::string_view> requested);

}  // namespace tamsel::desktop::preview
