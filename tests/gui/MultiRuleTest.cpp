/*
 * Checks how LayoutRule places the two lines of a rule for each orientation and widget shape, and
 * how a shown MultiRule paints them. The layout tests call LayoutRule directly on a RuleLines
 * value. The drawing tests resize, show and render a real widget into an image, then compare its
 * pixels with the palette's button shadow and highlight colours.
 */
#include "gui/controls/MultiRule.h"

#include "gui/controls/Colours.h"

#include <QImage>
#include <gtest/gtest.h>

namespace karvel {
namespace {

// One layout expectation. As the cases below show, orientation 0 lets the shape decide, 1 forces
// horizontal and 2 forces vertical; vertical is the direction the case expects.
struct LayoutCase
{
    const char* name;
    int orientation, width, height;
    bool vertical;
};

TEST(MultiRuleLayout, ChoosesTheDirectionByOrientationAndShape)
{
    // The square case shows that equal sides give a vertical rule.
    const LayoutCase cases[] = {
        {"narrow and tall", 0, 90, 390, true},   {"wide and low", 0, 3405, 135, false},
        {"square", 0, 300, 300, true},           {"forced horizontal", 1, 90, 390, false},
        {"forced vertical", 2, 3405, 135, true},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        RuleLines lines;
        LayoutRule(lines, c.orientation, c.width, c.height);
        if (c.vertical) {
            // Only the points that the chosen direction sets are checked, and the hiLite line
            // always runs to the full height or width passed in.
            EXPECT_EQ(lines.loLite.x1, 2);
            EXPECT_EQ(lines.hiLite.x1, 20);
            EXPECT_EQ(lines.hiLite.y2, c.height);
        } else {
            EXPECT_EQ(lines.loLite.y1, 0);
            EXPECT_EQ(lines.hiLite.y1, 20);
            EXPECT_EQ(lines.hiLite.x2, c.width);
        }
    }
}

TEST(MultiRuleLayout, LeavesThePointsALayoutDoesNotSet)
{
    RuleLines untouched;
    // Orientation 3 sets no point, so both lines keep the initial values of RuleLines.
    LayoutRule(untouched, 3, 500, 20);
    EXPECT_EQ(untouched.loLite.x2, 4200);
    EXPECT_EQ(untouched.hiLite.y1, 60);

    RuleLines verticalFirst;
    LayoutRule(verticalFirst, 2, 90, 390);
    EXPECT_EQ(verticalFirst.loLite.y1, 45); // as designed
    // A layout writes only the points of its own direction, so switching from vertical to
    // horizontal keeps the loLite.x1 of the earlier vertical layout.
    LayoutRule(verticalFirst, 1, 90, 390);
    EXPECT_EQ(verticalFirst.loLite.x1, 2); // left by the vertical layout

    RuleLines horizontalFirst;
    LayoutRule(horizontalFirst, 1, 3405, 135);
    LayoutRule(horizontalFirst, 2, 3405, 135);
    EXPECT_EQ(horizontalFirst.loLite.y1, 0); // left by the horizontal layout
}

// Paints the widget into an RGB32 image of exactly its size, so pixel coordinates match widget
// coordinates.
QImage Render(MultiRule& rule)
{
    QImage image(rule.size(), QImage::Format_RGB32);
    rule.render(&image);
    return image;
}

TEST(MultiRuleDrawing, HorizontalRuleIsDarkRowAboveLightRow)
{
    MultiRule rule;
    // At 15 twips per pixel, as the sizes give, the 20-twip offset of hiLite falls on row 1.
    rule.resize(40, 6); // 600 x 90 twips
    rule.show();
    rule.SetOrientation(0);
    const QImage image = Render(rule);
    const QRgb dark = ColourFromValue(kButtonShadow, rule.palette()).rgb();
    const QRgb light = ColourFromValue(kButtonHighlight, rule.palette()).rgb();
    for (int x : {0, 20, 39}) {
        EXPECT_EQ(image.pixel(x, 0), dark) << x;
        EXPECT_EQ(image.pixel(x, 1), light) << x;
        // Row 2 is neither colour, so each line is one pixel thick.
        EXPECT_NE(image.pixel(x, 2), dark) << x;
        EXPECT_NE(image.pixel(x, 2), light) << x;
    }
}

TEST(MultiRuleDrawing, VerticalRuleIsDarkColumnLeftOfLightColumn)
{
    MultiRule rule;
    rule.resize(6, 26); // 90 x 390 twips, the options page's divider
    rule.show();
    // Orientation 0 lets the shape decide, and a widget taller than wide gets the vertical layout.
    rule.SetOrientation(0);
    const QImage image = Render(rule);
    const QRgb dark = ColourFromValue(kButtonShadow, rule.palette()).rgb();
    const QRgb light = ColourFromValue(kButtonHighlight, rule.palette()).rgb();
    // The dark line keeps its designed start (45 twips, row 3); the light one starts at row 2.
    EXPECT_NE(image.pixel(0, 2), dark);
    for (int y : {3, 12, 25})
        EXPECT_EQ(image.pixel(0, y), dark) << y;
    EXPECT_NE(image.pixel(1, 1), light);
    for (int y : {2, 12, 25})
        EXPECT_EQ(image.pixel(1, y), light) << y;
    EXPECT_NE(image.pixel(2, 12), dark);
    EXPECT_NE(image.pixel(2, 12), light);
}

} // namespace
} // namespace karvel
