#pragma once

// A self-drawn progress bar: the highlighted part grows from the left in proportion to Value
// out of Max and ends in a one-pixel ForeColor line; an optional sunken border frames it. It
// draws pixel by pixel into a persistent image of its own area, and draws a change of Value at
// most once per 0.1 s (the last step of a count always), since its user sets Value per item.

#include "gui/controls/Colours.h"

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace karvel {

// Columns 0..filled are highlighted: Value / Max of right, rounded half to even; 0 when Max <= 0.
// Kept within -1..right + 1, which draws the same as any value beyond.
int FilledColumns(std::int32_t value, std::int32_t max, int right);

// What a placed bar is loaded with; what its window does not give takes these defaults.
struct ProgressBarExProperties
{
    std::int32_t Max = 100;
    std::int32_t Value = 50;
    ColourValue BackColor = kButtonFace;
    ColourValue ForeColor = kButtonText;
    ColourValue HighlightColor = kHighlight;
    bool DrawBorder = true;
};

class ProgressBarEx final : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressBarEx(QWidget* parent = nullptr);

    std::int32_t Max() const { return m_max; }
    void SetMax(std::int32_t max);
    std::int32_t Value() const { return m_value; }
    void SetValue(std::int32_t value);
    ColourValue BackColor() const { return m_backColor; }
    void SetBackColor(ColourValue colour);
    ColourValue ForeColor() const { return m_foreColor; }
    void SetForeColor(ColourValue colour);
    ColourValue HighlightColor() const { return m_highlightColor; }
    void SetHighlightColor(ColourValue colour);
    bool DrawBorder() const { return m_drawBorder; }
    void SetDrawBorder(bool draw);
    void SetRefreshOffFlag(bool off) { m_refreshOff = off; }
    void PixSet(std::int32_t row, std::int32_t column, ColourValue colour);
    void Refresh();

    // Takes every property without drawing.
    void ReadProperties(const ProgressBarExProperties& stored);

    // The picture as drawn so far, in logical pixels.
    const QImage& Picture() const { return m_image; }
    // Seconds on a clock that only moves forward; replaceable for tests.
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool DrawBar();
    void RedrawBar();
    void FillBox(int left, int top, int right, int bottom, ColourValue colour);
    void DrawRowPixels(int row, int fromColumn, int toColumn, ColourValue colour);
    void DrawColumnPixels(int column, int fromRow, int toRow, ColourValue colour);
    bool ShownByHost() const;

    std::int32_t m_max = 0;
    std::int32_t m_value = 0;
    ColourValue m_backColor = kButtonFace;
    ColourValue m_foreColor = kButtonText;
    ColourValue m_highlightColor = kHighlight;
    bool m_drawBorder = false;
    bool m_refreshOff = false;
    bool m_isDrawing = false;
    bool m_isReadingProperties = false;
    double m_lastRedrawTime = 0;
    std::function<double()> m_clock;
    QImage m_image;
};

} // namespace karvel
