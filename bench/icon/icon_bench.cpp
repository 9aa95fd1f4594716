// The mark's whole rendering road (SVG text, parse, render, straight alpha) against filling the same
// layer paths straight into a cairo surface with the same placement, at the sizes the product uses
// and beyond; and the tray badge against the bare mark it is drawn over. Ratios of the same run are
// printed at the end.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tamsel/bench/process_setup.hpp"
#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/icon/badge.hpp"
#include "tamsel/icon/render.hpp"

namespace {

using namespace tamsel::icon;

void layer_path(cairo_t* cr, const Icon& icon, const Layer& layer, double rise) {
    const double vb = icon.view_box, a = layer.apex, l = layer.left, s = layer.shoulder;
    const double cx = vb * 0.5, right = vb - l, sy = (s - a) * icon.shoulder_curve + a;
    const double cy = a + icon.control_dy, base = icon.foot - rise * 2;
    cairo_move_to(cr, cx, a);
    cairo_curve_to(cr, cx - icon.control_dx, cy, l, sy, l, s);
    cairo_line_to(cr, l, icon.foot);
    // The quadratic base as its cubic.
    cairo_curve_to(cr, l + 2.0 / 3 * (cx - l), icon.foot + 2.0 / 3 * (base - icon.foot),
                   right + 2.0 / 3 * (cx - right), icon.foot + 2.0 / 3 * (base - icon.foot), right,
                   icon.foot);
    cairo_line_to(cr, right, s);
    cairo_curve_to(cr, right, sy, icon.control_dx + cx, cy, cx, a);
    cairo_close_path(cr);
}

// The compact bare mark filled directly, placed as the rendering road places it.
void BM_CairoFillBaseline(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const Icon& model = icon();
    const Layer& outer = model.compact.front();
    const double sw = model.view_box - outer.left * 2, sh = model.foot - outer.apex;
    const auto found = model.overrides.find(size);
    const double rise = found == model.overrides.end() ? model.rise : found->second;
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size), int(size));
        cairo_t* cr = cairo_create(surface);
        cairo_set_tolerance(cr, 0.02);
        if (size < model.snap_below) {
            const MarkRect r = raster_layout(true, size);
            cairo_translate(cr, r.x, r.y);
            cairo_scale(cr, r.width / sw, r.height / sh);
            cairo_translate(cr, -outer.left, -outer.apex);
        } else {
            const double ext = model.padding * 2 + std::max(sw, sh);
            cairo_scale(cr, size / ext, size / ext);
            cairo_translate(cr, -(model.view_box * 0.5 - ext * 0.5), -(sh * 0.5 + outer.apex - ext * 0.5));
        }
        for (const Layer& layer : model.compact) {
            layer_path(cr, model, layer, rise);
            cairo_set_source_rgb(cr, layer.color.r / 255.0, layer.color.g / 255.0, layer.color.b / 255.0);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

void BM_RenderRgba(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        auto image = render_rgba(true, true, size);
        benchmark::DoNotOptimize(image);
    }
}

void BM_TrayBadge(benchmark::State& state) {
    for (auto _ : state) {
        auto image = render_tray_badge(64, tamsel::domain::ProtectionState::NotProtected);
        benchmark::DoNotOptimize(image);
    }
}

}  // namespace

BENCHMARK(BM_RenderRgba)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoFillBaseline)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrayBadge)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    tamsel::bench::set_up_process();
    (void)icon();  // the model is built once per process, outside the timings
    const std::vector<tamsel::bench::Ratio> ratios{
        {"render_rgba / cairo fill, 16 px", "BM_RenderRgba/16", "BM_CairoFillBaseline/16", 12},
        {"render_rgba / cairo fill, 64 px", "BM_RenderRgba/64", "BM_CairoFillBaseline/64", 0},
        {"render_rgba / cairo fill, 256 px", "BM_RenderRgba/256", "BM_CairoFillBaseline/256", 3},
        {"render_rgba / cairo fill, 1024 px", "BM_RenderRgba/1024", "BM_CairoFillBaseline/1024", 0},
        {"tray badge / bare mark, 64 px", "BM_TrayBadge", "BM_RenderRgba/64", 2},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
