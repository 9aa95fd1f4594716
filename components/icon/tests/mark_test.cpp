/*
 * Checks the SVG text written for an icon, character by character where the output is served and
 * by lines or fragments elsewhere. The tests call mark_svg with two flags, the first choosing the
 * compact layers over the full ones and the second leaving out the tile, and with the rise of the
 * base. Copies of the shared icon with changed fields reach shapes the built-in document does not
 * have.
 */
#include "tamsel/icon/mark.hpp"

#include <gtest/gtest.h>

#include "mark_internal.hpp"
#include "tamsel/icon/render.hpp"

namespace tamsel::icon::test {
namespace {

// The viewBox follows from the outer layer: it is 94 wide and 102 high, so the side is 102 + 2 * 3
// of padding = 108, centred on (64, 62), which starts it at (10, 8).
constexpr std::string_view k_served_compact_mark =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"10 8 108 108\" width=\"128\" height=\"128\" "
    "role=\"img\" "
    "aria-label=\"Tamsel layered mihrab\">\n"
    "  <path d=\"M 64 11 C 56 26, 17 50, 17 76 L 17 113 Q 64 105, 111 113 L 111 76 C 111 50, 72 26, 64 11 "
    "Z\" "
    "fill=\"#286A48\"/>\n"
    "  <path d=\"M 64 37 C 56 52, 34 65.8, 34 85 L 34 113 Q 64 105, 94 113 L 94 85 C 94 65.8, 72 52, 64 37 "
    "Z\" "
    "fill=\"#E6D682\"/>\n"
    "  <path d=\"M 64 56 C 56 71, 46 76.4, 46 90 L 46 113 Q 64 105, 82 113 L 82 90 C 82 76.4, 72 71, 64 56 "
    "Z\" "
    "fill=\"#173F30\"/>\n"
    "</svg>\n";

// Line feeds are dropped from the lines, and text after the last one would be lost, so the check
// at the end reports it.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    EXPECT_EQ(start, text.size()) << "the last line ends with a line feed";
    return lines;
}

TEST(MarkTest, ServedCompactMarkAsOneText) {
    EXPECT_EQ(mark_svg(icon(), true, true, 4), k_served_compact_mark);
    EXPECT_EQ(render_svg(true, true), k_served_compact_mark);
}

TEST(MarkTest, CanvasFormHasTheTileAndOnePathPerLayer) {
    const std::vector<std::string> full = lines_of(mark_svg(icon(), false, false, 4));
    // The sum counts the opening tag, the tile, the layers and the closing tag.
    ASSERT_EQ(full.size(), 1u + 1u + 4u + 1u);
    EXPECT_EQ(
        full[0],
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 128 128\" width=\"128\" height=\"128\" "
        "role=\"img\" aria-label=\"Tamsel layered mihrab\">");
    EXPECT_EQ(full[1], "  <rect width=\"128\" height=\"128\" rx=\"25\" fill=\"#17251F\"/>");
    EXPECT_EQ(full[6], "</svg>");
    const std::vector<std::string> bare_full = lines_of(mark_svg(icon(), false, true, 4));
    ASSERT_EQ(bare_full.size(), 1u + 4u + 1u);
    EXPECT_EQ(bare_full[1].find("<rect"), std::string::npos);
    EXPECT_EQ(lines_of(mark_svg(icon(), true, false, 4)).size(), 1u + 1u + 3u + 1u);
}

TEST(MarkTest, RiseChangesOnlyTheBase) {
    const std::string at_four = mark_svg(icon(), true, true, 4);
    const std::string at_zero = mark_svg(icon(), true, true, 0);
    EXPECT_NE(at_zero.find("L 17 113 Q 64 113, 111 113 L"), std::string::npos);
    std::string expected = at_four;
    // Both texts are nine characters long and the new one does not match the search, so the loop
    // ends.
    for (std::size_t at = expected.find("Q 64 105,"); at != std::string::npos;
         at = expected.find("Q 64 105,", at))
        expected.replace(at, 9, "Q 64 113,");
    EXPECT_EQ(at_zero, expected);
    // The control point lies twice the rise above the foot, 113 - 2 * 2.5 = 108, because a
    // quadratic curve reaches only halfway to it.
    EXPECT_NE(mark_svg(icon(), true, true, 2.5).find("Q 64 108,"), std::string::npos);
}

TEST(MarkTest, BoxFormFramesTheOutermostLayer) {
    const std::string box = detail::mark_box_svg(icon(), icon().compact, 4);
    const std::vector<std::string> lines = lines_of(box);
    ASSERT_EQ(lines.size(), 1u + 3u + 1u);
    EXPECT_EQ(
        lines[0],
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"17 11 94 102\" width=\"94\" height=\"102\">");
    // Paths and end exactly as in the canvas form.
    const std::string canvas = mark_svg(icon(), true, true, 4);
    // Comparing from the first line feed on skips the opening tags, which differ.
    EXPECT_EQ(box.substr(box.find('\n')), canvas.substr(canvas.find('\n')));
}

TEST(MarkTest, WideMarkFollowsItsWidthAndStaysCentred) {
    Icon wide = icon();
    wide.compact[0].left = 5;  // sw 118 > sh 102: ext = 3 * 2 + 118
    const std::string head = lines_of(mark_svg(wide, true, true, 4))[0];
    // The side of 124 is centred on (64, 62), giving 64 - 62 = 2 and 62 - 62 = 0.
    EXPECT_NE(head.find("viewBox=\"2 0 124 124\""), std::string::npos) << head;
}

TEST(MarkTest, NumbersAreShortestFixedText) {
    Icon odd = icon();
    odd.view_box = 100.5;
    odd.compact[0] = Layer{0.1, 1e-7, 1e22, Rgb{1, 2, 3}};
    odd.foot = -0.0;
    const std::string d = detail::layer_path(odd, odd.compact[0], 0);
    EXPECT_EQ(d.find('e'), std::string::npos) << d;
    // Half of 100.5 is 50.25, the first control point is 8 to the left and 15 below the apex, and
    // 1e-7 is written out in digits.
    EXPECT_TRUE(d.starts_with("M 50.25 0.1 C 42.25 15.1, 0.0000001 ")) << d;
    EXPECT_NE(d.find(" 10000000000000000000000 L "), std::string::npos) << d;
    EXPECT_NE(d.find(" L 0.0000001 -0 Q"), std::string::npos) << d;
}

TEST(MarkTest, LabelIsEscapedForItsAttribute) {
    Icon labelled = icon();
    labelled.label = "A & B <\"mark\">";
    const std::string head = lines_of(mark_svg(labelled, true, true, 4))[0];
    // The ampersand of an inserted entity must not be escaped again, or &lt; would become
    // &amp;lt;.
    EXPECT_NE(head.find("aria-label=\"A &amp; B &lt;&quot;mark&quot;&gt;\">"), std::string::npos) << head;
}

}  // namespace
}  // namespace tamsel::icon::test
