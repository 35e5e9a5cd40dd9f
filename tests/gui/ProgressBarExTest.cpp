/*
 * Checks ProgressBarEx by reading its picture back: Row turns one image row into letters, and each
 * test compares those strings with the expected fill, fore-colour line and border. The fixture
 * gives the bar a clock driven by m_now, so drawing that depends on time can be stepped by hand.
 * It also gives the bar a 17 by 4 size and fixed back, fore and highlight colours, so each pixel
 * maps to one letter. Other tests cover the rounding of FilledColumns, the refresh-off flag,
 * hidden bars, the minimum width, PixSet and ReadProperties.
 */
#include "gui/controls/ProgressBarEx.h"

#include <gtest/gtest.h>
#include <string>

namespace karvel {
namespace {

// Row compares pixels against these same values written out as QColor literals, so changing a
// colour here needs the matching literal in Row changed too.
constexpr ColourValue kBack = Rgb(10, 20, 30);
constexpr ColourValue kFore = Rgb(200, 0, 0);
constexpr ColourValue kHigh = Rgb(0, 0, 200);

// One letter per pixel of a row: B back, H highlight, F fore, S shadow, L light, . anything else.
std::string Row(const ProgressBarEx& bar, int row)
{
    const QImage& image = bar.Picture();
    // Shadow and light come from the bar's own palette, so S and L follow whatever style the test
    // runs under.
    const QRgb shadow = ColourFromValue(kButtonShadow, bar.palette()).rgb();
    const QRgb light = ColourFromValue(kButtonHighlight, bar.palette()).rgb();
    std::string text;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, row);
        // The checks run in this order, so a pixel equal to both a fixed colour and a palette
        // colour gets the fixed colour's letter.
        text += pixel == QColor(10, 20, 30).rgb()  ? 'B'
                : pixel == QColor(0, 0, 200).rgb() ? 'H'
                : pixel == QColor(200, 0, 0).rgb() ? 'F'
                : pixel == shadow                  ? 'S'
                : pixel == light                   ? 'L'
                                                   : '.';
    }
    return text;
}

class ProgressBarExTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Tests step time by adding to m_now instead of waiting.
        m_bar.SetClock([this] { return m_now; });
        // The draw cases expect 17 letters per row; the minimum-width test shows 17 is also the
        // narrowest the bar accepts.
        m_bar.resize(17, 4);
        m_bar.show();
        m_bar.SetBackColor(kBack);
        m_bar.SetForeColor(kFore);
        m_bar.SetHighlightColor(kHigh);
    }
    double m_now = 1000.0;
    ProgressBarEx m_bar;
};

TEST(ProgressBarExRounding, FilledColumnsRoundsHalvesToEven)
{
    // Each case is value × columns / max: 1·4/8 = 0.5 rounds to 0 and 3·4/8 = 1.5 to 2, so a half
    // always goes to the even neighbour.
    EXPECT_EQ(FilledColumns(1, 8, 4), 0); // 0.5
    EXPECT_EQ(FilledColumns(3, 8, 4), 2); // 1.5
    EXPECT_EQ(FilledColumns(5, 8, 4), 2); // 2.5
    EXPECT_EQ(FilledColumns(7, 8, 4), 4); // 3.5
    // A zero or negative max gives no filled columns instead of dividing by it.
    EXPECT_EQ(FilledColumns(9, 0, 4), 0);
    EXPECT_EQ(FilledColumns(9, -3, 4), 0);
    // 2'000'000'000 × 400 exceeds a 32-bit int, yet the result is width + 1 = 401 rather than a
    // wrapped number.
    EXPECT_EQ(FilledColumns(2'000'000'000, 1, 400), 401); // kept in range, drawn as full
}

struct DrawCase
{
    const char* name;
    std::int32_t max, value;
    bool border;
    const char* middleRow;
    const char* topRow;
};

TEST_F(ProgressBarExTest, DrawsFillLineAndBorder)
{
    // With 17 columns the fill spans 16. Value 3 of 32 gives 3·16/32 = 1.5, rounded to 2
    // highlighted columns, with the fore line in the third. Value 1 gives 0.5, rounded to 0, which
    // leaves column 0 untouched as in the empty case.
    const DrawCase cases[] = {
        // Max 0: column 0 is left as it was (the button face it started with) without a border.
        {"empty", 0, 0, false, ".BBBBBBBBBBBBBBBB", ".BBBBBBBBBBBBBBBB"},
        {"empty with border", 0, 0, true, "SBBBBBBBBBBBBBBBL", "SSSSSSSSSSSSSSSSL"},
        {"full", 32, 32, false, "HHHHHHHHHHHHHHHHF", "HHHHHHHHHHHHHHHHF"},
        {"full with border", 32, 32, true, "SHHHHHHHHHHHHHHHL", "SSSSSSSSSSSSSSSSL"},
        {"beyond full", 32, 96, false, "HHHHHHHHHHHHHHHHH", "HHHHHHHHHHHHHHHHH"},
        {"below zero", 32, -32, false, "BBBBBBBBBBBBBBBBB", "BBBBBBBBBBBBBBBBB"},
        {"half rounds down to even", 32, 1, false, ".BBBBBBBBBBBBBBBB", ".BBBBBBBBBBBBBBBB"},
        {"half rounds up to even", 32, 3, false, "HHFBBBBBBBBBBBBBB", "HHFBBBBBBBBBBBBBB"},
    };
    // A fresh bar per case keeps one case's picture from showing through in the next, since column
    // 0 is not drawn over when nothing is filled.
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressBarEx bar;
        bar.resize(17, 4);
        bar.show();
        bar.SetBackColor(kBack);
        bar.SetForeColor(kFore);
        bar.SetHighlightColor(kHigh);
        bar.SetDrawBorder(c.border);
        bar.SetValue(c.value);
        bar.SetMax(c.max);
        // Row 1 lies inside any border; row 0 is the top border line when one is drawn.
        EXPECT_EQ(Row(bar, 1), c.middleRow);
        EXPECT_EQ(Row(bar, 0), c.topRow);
        if (c.border) { // the bottom row: light but for the shadowed left corner
            EXPECT_EQ(Row(bar, 3), std::string("S") + std::string(16, 'L'));
        }
    }
}

TEST_F(ProgressBarExTest, ValueDrawsAtMostEveryTenthOfASecondButAlwaysAtMax)
{
    // The fill spans 16 columns, so value 4 of 16 gives 4 highlighted columns and the fore line in
    // the fifth.
    m_bar.SetMax(16);
    m_bar.SetValue(4); // long after creation: drawn
    EXPECT_EQ(Row(m_bar, 1).substr(0, 6), "HHHHFB");
    // 0.05 s after the last drawn value, under a tenth of a second, so SetValue(8) leaves the
    // picture as it is.
    m_now += 0.05;
    m_bar.SetValue(8); // too soon: not drawn
    EXPECT_EQ(Row(m_bar, 1).substr(0, 6), "HHHHFB");
    // Still only 0.07 s after the last draw, but 16 equals max, which is drawn regardless of time.
    m_now += 0.02;
    m_bar.SetValue(16); // the last step of the count
    EXPECT_EQ(Row(m_bar, 1), "HHHHHHHHHHHHHHHHF");
    // 0.2 s after the last draw; the fill may also move back, 8 of 16 giving 8 columns.
    m_now += 0.2;
    m_bar.SetValue(8); // time enough again
    EXPECT_EQ(Row(m_bar, 1).substr(0, 10), "HHHHHHHHFB");
}

TEST_F(ProgressBarExTest, RefreshOffFlagFreezesThePictureUntilRefresh)
{
    m_bar.SetMax(16);
    m_bar.SetValue(0);
    const std::string before = Row(m_bar, 1);
    // While the flag is set, the value, colour and border changes leave the picture alone; Refresh
    // then draws them all together.
    m_bar.SetRefreshOffFlag(true);
    m_bar.SetValue(16);
    m_bar.SetHighlightColor(kHigh);
    m_bar.SetDrawBorder(true);
    EXPECT_EQ(Row(m_bar, 1), before);
    m_bar.Refresh();
    EXPECT_EQ(Row(m_bar, 1), "SHHHHHHHHHHHHHHHL");
}

TEST_F(ProgressBarExTest, HiddenBarDrawsNothing)
{
    m_bar.SetMax(16);
    m_bar.SetValue(0);
    // Hidden, neither SetValue nor SetMax redraws, so row 1 stays as drawn at value 0 of 16.
    m_bar.hide();
    m_bar.SetValue(16);
    m_bar.SetMax(16);
    EXPECT_EQ(Row(m_bar, 1), ".BBBBBBBBBBBBBBBB");
}

TEST_F(ProgressBarExTest, KeepsItsMinimumWidthOnly)
{
    // Asking for 3 columns still gives 17, while the height of 40 is kept as asked.
    m_bar.resize(3, 40);
    EXPECT_EQ(m_bar.width(), 17);
    EXPECT_EQ(m_bar.height(), 40);
}

TEST_F(ProgressBarExTest, PixSetChangesOnePixel)
{
    // Max 0 draws the empty bar first, so only the set pixel differs; PixSet takes the row, then
    // the column, here row 1, column 5.
    m_bar.SetMax(0);
    m_bar.PixSet(1, 5, kFore);
    EXPECT_EQ(Row(m_bar, 1), ".BBBBFBBBBBBBBBBB");
    EXPECT_EQ(Row(m_bar, 2), ".BBBBBBBBBBBBBBBB");
}

TEST(ProgressBarExProperties, RestoresStoredValuesOrDefaultsWithoutDrawing)
{
    ProgressBarEx bar;
    bar.resize(17, 4);
    bar.show();
    ProgressBarExProperties stored;
    stored.Max = 0;
    stored.Value = 0;
    // ReadProperties must not redraw, so the picture after equals the one taken before.
    const QImage before = bar.Picture();
    bar.ReadProperties(stored);
    EXPECT_EQ(bar.Picture(), before);
    EXPECT_EQ(bar.Max(), 0);
    // Fields not set in stored come back as border on and a button-face back colour.
    EXPECT_TRUE(bar.DrawBorder());
    EXPECT_EQ(bar.BackColor(), kButtonFace);

    ProgressBarEx fresh;
    // A default-constructed ProgressBarExProperties gives max 100 and value 50.
    fresh.ReadProperties(ProgressBarExProperties());
    EXPECT_EQ(fresh.Max(), 100);
    EXPECT_EQ(fresh.Value(), 50);
}

} // namespace
} // namespace karvel
