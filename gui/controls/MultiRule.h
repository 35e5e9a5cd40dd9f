#pragma once

// An etched separator: a dark line with a light line beside it, across the control or down
// it. The lines live in twips; a layout sets only some of their points, and the others keep
// their designed value or the one an earlier layout gave them.

#include <QWidget>
#include <cstdint>

namespace karvel {

struct RuleLine
{
    int x1, y1, x2, y2; // twips within the control
};

struct RuleLines
{
    RuleLine loLite{0, 45, 4200, 45}; // button shadow
    RuleLine hiLite{0, 60, 4200, 60}; // button highlight
};

// Orientation 0: by shape (horizontal only when strictly wider than high), 1 horizontal,
// 2 vertical; any other value leaves the lines alone.
void LayoutRule(RuleLines& lines, std::int32_t orientation, int widthTwips, int heightTwips);

class MultiRule final : public QWidget
{
    Q_OBJECT
public:
    explicit MultiRule(QWidget* parent = nullptr);

    std::int32_t Orientation() const { return m_orientation; }
    void SetOrientation(std::int32_t orientation);
    void Refresh() { update(); }
    const RuleLines& Lines() const { return m_lines; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();

    std::int32_t m_orientation = 0;
    RuleLines m_lines;
};

} // namespace karvel
