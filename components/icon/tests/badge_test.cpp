#include "tamsel/icon/badge.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "badge_internal.hpp"
#include "tamsel/icon/style.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::icon::test {
namespace {

using State = domain::ProtectionState;

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

Pixel at(const RgbaImage& image, std::uint32_t col, std::uint32_t row) {
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(row) * image.size + col) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
}

Rgb role(std::string_view name) { return theme_role_color(**theme(), name)->rgb; }
Pixel opaque(Rgb rgb) { return Pixel{rgb.r, rgb.g, rgb.b, 255}; }

RgbaImage mark(std::uint32_t size) { return *render_rgba(true, true, size); }
RgbaImage badged(std::uint32_t size, State state) {
    auto image = render_tray_badge(size, state);
    EXPECT_TRUE(image.has_value());
    return image ? *image : RgbaImage{};
}

// How many of a pixel's 16 samples lie within `radius` (a fraction of the size) of the badge centre.
int samples_within(std::uint32_t size, std::uint32_t col, std::uint32_t row, double radius) {
    int n = 0;
    for (const double oy : {0.125, 0.375, 0.625, 0.875})
        for (const double ox : {0.125, 0.375, 0.625, 0.875})
            n += std::hypot((col + ox) / size - 0.73, (row + oy) / size - 0.73) <= radius;
    return n;
}

TEST(BadgeTest, ProtectedIsTheBareMark) {
    for (const std::uint32_t size : {16u, 20u, 32u, 64u})
        EXPECT_EQ(badged(size, State::Protected), mark(size)) << size;
}

TEST(BadgeTest, RenderErrorsComeBackAsTheyAre) {
    const auto image = render_tray_badge(0, State::Paused);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(to_string(image.error()),
              "rendering the icon failed: the size must be between 1 and 4096 pixels");
}

TEST(BadgeTest, CentrePixelTakesTheGlyphAndTheFillTakesItsStateColour) {
    // At 16 pixels the centre (11.68, 11.68) lies in pixel (11, 11); pixel (13, 11) lies off the
    // glyphs of getting ready and not protected but inside the fill.
    struct Row {
        State state;
        const char* fill;
    };
    const Row rows[] = {{State::GettingReady, "status-info-content"},
                        {State::Paused, nullptr},
                        {State::OnHold, nullptr},
                        {State::NotProtected, "status-error"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.state));
        const RgbaImage image = badged(16, row.state);
        if (row.state != State::Paused) {
            EXPECT_EQ(at(image, 11, 11), opaque(role("text-heading")));
        }
        if (row.fill != nullptr) {
            EXPECT_EQ(at(image, 13, 11), opaque(role(row.fill)));
        }
    }
    // On hold fills with its own colour between its dot and its ring.
    EXPECT_EQ(at(badged(32, State::OnHold), 23, 17), opaque(role("status-warning")));
}

TEST(BadgeTest, GlyphsShrinkWithTheRadiusAt16) {
    // Paused at 16: the left bar ends at 16 (0.73 - 0.04 k) = 11.16 with k = 0.22 / 0.27, so one of the
    // four sample columns of pixel (11, 11) is glyph and the other three fill.
    const Pixel p = at(badged(16, State::Paused), 11, 11);
    const Rgb glyph = role("text-heading");
    const Rgb fill = role("status-info-content");
    const auto mix = [](int g, int f) { return static_cast<int>(std::lround((4.0 * g + 12.0 * f) / 16)); };
    EXPECT_EQ(p, (Pixel{mix(glyph.r, fill.r), mix(glyph.g, fill.g), mix(glyph.b, fill.b), 255}));
}

TEST(BadgeTest, TransparentPixelUnderTheRingTakesTheRingAtItsCoverage) {
    // Pixel (15, 11) lies outside the mark at 16 and is crossed by the edge of the badge of radius 0.22.
    const RgbaImage before = mark(16);
    ASSERT_EQ(at(before, 15, 11), (Pixel{0, 0, 0, 0}));
    const int n = samples_within(16, 15, 11, 0.22);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, 16);
    ASSERT_NE(n, samples_within(16, 15, 11, 0.27));
    const Rgb ring = role("surface");
    const int alpha = static_cast<int>(std::lround(n / 16.0 * 255));
    EXPECT_EQ(at(badged(16, State::OnHold), 15, 11), (Pixel{ring.r, ring.g, ring.b, alpha}));
    // Outside the badge the mark stays as it was.
    const RgbaImage after = badged(16, State::OnHold);
    for (std::uint32_t row = 0; row < 16; ++row)
        for (std::uint32_t col = 0; col < 16; ++col)
            if (samples_within(16, col, row, 0.22) == 0) {
                EXPECT_EQ(at(after, col, row), at(before, col, row)) << col << "," << row;
            }
}

TEST(BadgeTest, InvalidThemeLeavesTheMarkAndReportsOnce) {
    observe::CaptureSink events;
    RgbaImage image = mark(16);
    const RgbaImage before = image;
    const Result<const Theme*, ThemeError> broken =
        fail(ThemeError{.kind = ThemeErrorKind::MissingRole, .text = "text", .name = {}, .opacity = 0});
    detail::draw_badge(image, icon(), broken, State::NotProtected);
    EXPECT_EQ(image, before);
    EXPECT_EQ(events.count("app.theme_invalid"), 1u);
}

TEST(BadgeTest, MissingColourRolesLeaveTheMark) {
    for (const char* missing : {"surface", "text-heading", "status-warning"}) {
        SCOPED_TRACE(missing);
        Theme without = **theme();
        without.roles.erase(missing);
        RgbaImage image = mark(20);
        const RgbaImage before = image;
        const Result<const Theme*, ThemeError> outcome = &without;
        detail::draw_badge(image, icon(), outcome, State::OnHold);
        EXPECT_EQ(image, before);
    }
}

}  // namespace
}  // namespace tamsel::icon::test
