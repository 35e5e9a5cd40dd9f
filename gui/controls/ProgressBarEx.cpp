/*
 * Draws the bar into m_image and paints that image whole on each paint event. Every setter goes
 * through RedrawBar, which schedules a paint only if DrawBar drew. DrawBar declines during another
 * draw, while refresh is off, while properties are read, or while the bar is hidden. SetValue adds
 * a time check against m_clock, and paintEvent calls DrawBar again, so a value SetValue skipped
 * shows at the next paint.
 */
#include "gui/controls/ProgressBarEx.h"

#include "gui/Twips.h"
#include "gui/controls/AccessibleControls.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace karvel {
namespace {

constexpr int kMinimumWidthTwips = 255;

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int FilledColumns(std::int32_t value, std::int32_t max, int right)
{
    // A zero or negative Max gives no bar and avoids dividing by zero.
    if (max <= 0)
        return 0;
    const double product = static_cast<double>(value) / static_cast<double>(max) * static_cast<double>(right);
    // The default rounding mode sends halves to the even neighbour.
    const double rounded = std::nearbyint(product);
    // The clamp keeps the int conversion in range when Value is negative or far beyond Max.
    return static_cast<int>(std::clamp(rounded, -1.0, static_cast<double>(right) + 1.0));
}

ProgressBarEx::ProgressBarEx(QWidget* parent) : QWidget(parent), m_clock(SteadySeconds)
{
    InstallAccessibleControls();
    setMinimumWidth(kMinimumWidthTwips / kTwipsPerPixel); // a drawn control: plain pixels
    // The image covers the whole control, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_image = QImage(size(), QImage::Format_RGB32);
    m_image.fill(ColourFromValue(kButtonFace, palette()));
}

void ProgressBarEx::SetMax(std::int32_t max)
{
    m_max = max;
    RedrawBar();
}

void ProgressBarEx::SetValue(std::int32_t value)
{
    m_value = value;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, value);
        QAccessible::updateAccessibility(&changed);
    }
    // Reaching Max forgets the last draw time, so the final step passes the time check.
    if (value == m_max)
        m_lastRedrawTime = 0;
    const float elapsed = static_cast<float>(m_clock() - m_lastRedrawTime);
    // Drawn at 9.95 s, a value set at 10.00 s waits for a later value or paint.
    if (elapsed > 0.1f) {
        RedrawBar();
        m_lastRedrawTime = m_clock();
    }
}

void ProgressBarEx::SetBackColor(ColourValue colour)
{
    m_backColor = colour;
    RedrawBar();
}

void ProgressBarEx::SetForeColor(ColourValue colour)
{
    m_foreColor = colour;
    RedrawBar();
}

void ProgressBarEx::SetHighlightColor(ColourValue colour)
{
    m_highlightColor = colour;
    RedrawBar();
}

void ProgressBarEx::SetDrawBorder(bool draw)
{
    m_drawBorder = draw;
    RedrawBar();
}

void ProgressBarEx::PixSet(std::int32_t row, std::int32_t column, ColourValue colour)
{
    // Pixels outside the image are ignored; the next DrawBar may paint over this one.
    if (m_image.valid(column, row)) {
        m_image.setPixel(column, row, ColourFromValue(colour, palette()).rgb());
        update();
    }
}

void ProgressBarEx::Refresh()
{
    m_refreshOff = false;
    RedrawBar();
}

void ProgressBarEx::ReadProperties(const ProgressBarExProperties& stored)
{
    // The setters below see the flag and leave the image alone; Max and Value bypass SetValue's
    // notification and timing.
    m_isReadingProperties = true;
    m_max = stored.Max;
    m_value = stored.Value;
    SetBackColor(stored.BackColor);
    SetForeColor(stored.ForeColor);
    SetHighlightColor(stored.HighlightColor);
    SetDrawBorder(stored.DrawBorder);
    m_isReadingProperties = false;
}

bool ProgressBarEx::ShownByHost() const
{
    // Visible as the holding window set it; a page behind the one in front still counts.
    return parentWidget() ? isVisibleTo(parentWidget()) : isVisible();
}

void ProgressBarEx::RedrawBar()
{
    if (DrawBar())
        update();
}

bool ProgressBarEx::DrawBar()
{
    // m_isDrawing stops a draw started from inside another.
    if (m_isDrawing || m_refreshOff || m_isReadingProperties || !ShownByHost())
        return false;
    m_isDrawing = true;
    const int right = m_image.width() - 1;
    const int bottom = m_image.height() - 1;
    const int filled = FilledColumns(m_value, m_max, right);
    // Width 100, filled 50: background on 51..99, highlight on 0..50, then the ForeColor line on
    // column 50.
    if (filled < right)
        FillBox(filled + 1, 0, right, bottom, m_backColor);
    if (filled > 0) {
        FillBox(0, 0, filled, bottom, m_highlightColor);
        DrawColumnPixels(filled, 0, bottom, m_foreColor);
    }
    if (m_drawBorder) {
        // Each line overwrites the corners drawn before it.
        DrawRowPixels(0, 0, right, kButtonShadow);
        DrawColumnPixels(right, 0, bottom, kButtonHighlight);
        DrawRowPixels(bottom, 0, right, kButtonHighlight);
        DrawColumnPixels(0, 0, bottom, kButtonShadow);
    }
    m_isDrawing = false;
    return true;
}

void ProgressBarEx::FillBox(int left, int top, int right, int bottom, ColourValue colour)
{
    // Clipping to the image means a box with left past right, as filled at -1 or right + 1 gives,
    // draws nothing.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, m_image.width() - 1);
    bottom = std::min(bottom, m_image.height() - 1);
    const QRgb rgb = ColourFromValue(colour, palette()).rgb();
    for (int y = top; y <= bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        for (int x = left; x <= right; ++x)
            line[x] = rgb;
    }
}

void ProgressBarEx::DrawRowPixels(int row, int fromColumn, int toColumn, ColourValue colour)
{
    FillBox(fromColumn, row, toColumn, row, colour);
}

void ProgressBarEx::DrawColumnPixels(int column, int fromRow, int toRow, ColourValue colour)
{
    FillBox(column, fromRow, column, toRow, colour);
}

void ProgressBarEx::paintEvent(QPaintEvent*)
{
    DrawBar();
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

void ProgressBarEx::resizeEvent(QResizeEvent*)
{
    // The picture survives a resize where it still fits; resizing alone draws nothing new.
    QImage resized(size(), QImage::Format_RGB32);
    resized.fill(ColourFromValue(kButtonFace, palette()));
    QPainter painter(&resized);
    painter.drawImage(0, 0, m_image);
    painter.end();
    m_image = std::move(resized);
}

} // namespace karvel
