/*
 * Shows a set of glyphs as 30-pixel thumbnails, sixteen to a row, each glyph pixel a 3x3 dot, and
 * lets a press choose one. The owner hands the set over with setGlyphs, which keeps selected
 * within the new size, then resizes the widget from sizeHint, whose height grows with the number
 * of rows. A press on a filled cell updates selected and emits picked(); setSelected changes it
 * without a signal.
 */
#include "views/glyph_page.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kCell = 30;
constexpr int kPerRow = 16;
// An 8-dot glyph with a 3-pixel margin on each side fills one cell exactly: 3 + 8 * 3 + 3 = 30.
constexpr int kDot = 3;
// Example: 16 * 30 + 1 = 481 pixels wide.
constexpr int kWidth = kCell * kPerRow + 1; // + the closing grid line

const QColor kBackground(24, 24, 40);
const QColor kSelection(70, 70, 130);
const QColor kGrid(60, 60, 90);

} // namespace

GlyphPage::GlyphPage(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(false);
}

void GlyphPage::setGlyphs(const std::vector<std::vector<std::uint8_t>>& newGlyphs)
{
    glyphs = newGlyphs;
    // Only a selection at or past the new end is reset; with an empty set it becomes 0 and nothing
    // is highlighted.
    if (selected >= static_cast<int>(glyphs.size()))
        selected = 0;
    updateGeometry();
    update();
}

void GlyphPage::setSelected(int index)
{
    selected = index;
    update();
}

int GlyphPage::rowCount() const
{
    // Rounds up: 17 glyphs need 2 rows, 16 need 1, none need 0.
    return (static_cast<int>(glyphs.size()) + kPerRow - 1) / kPerRow;
}

QSize GlyphPage::sizeHint() const
{
    return {kWidth, rowCount() * kCell + 1};
}

void GlyphPage::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const int x = static_cast<int>(pos.x());
    const int y = static_cast<int>(pos.y());
    const int column = x / kCell;
    const int row = y / kCell;
    // x = 480 is the closing grid line on the right, not a 17th column.
    if (column >= kPerRow)
        return;
    // Coordinates just left of or above the widget truncate to cell 0; they are outside all the same.
    if (x < 0 || y < 0)
        return;
    // Example: a press at (95, 40) is column 3, row 1, index 19; an empty cell on the last row
    // gives an index past the end and picks nothing.
    const int index = row * kPerRow + column;
    if (index < 0 || index >= static_cast<int>(glyphs.size()))
        return;
    selected = index;
    update();
    emit picked(index);
}

void GlyphPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    for (int i = 0; i < static_cast<int>(glyphs.size()); ++i) {
        const int x0 = (i % kPerRow) * kCell;
        const int y0 = (i / kPerRow) * kCell;
        if (i == selected)
            p.fillRect(x0, y0, kCell, kCell, kSelection);
        const auto& rows = glyphs[i];
        // Rows past the eighth are ignored, and a glyph with fewer rows draws only those it has.
        for (int r = 0; r < 8 && r < static_cast<int>(rows.size()); ++r)
            for (int c = 0; c < 8; ++c)
                if (rows[r] & (0x80 >> c))
                    p.fillRect(x0 + kDot + kDot * c, y0 + kDot + kDot * r, kDot, kDot, Qt::white);
    }
    p.setPen(kGrid);
    for (int k = 0; k <= kPerRow; ++k)
        p.drawLine(k * kCell, 0, k * kCell, height());
    // Horizontal lines run one per row boundary, so with no glyphs only the top line is drawn.
    for (int k = 0; k <= rowCount(); ++k)
        p.drawLine(0, k * kCell, width(), k * kCell);
}
