/*
 * Edits an 8x8 one-bit glyph held as eight row bytes in the public pixels vector, shown at 28
 * pixels per cell under a grid. A press toggles the cell under the pointer and sets the stroke's
 * mode from what that cell was. Moves with the left button held then set or clear cells in that
 * mode through paintAt, so a press must come before a drag. Each real change repaints and emits
 * edited().
 */
#include "views/glyph_editor.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kCell = 28;
constexpr int kGlyphSide = 8;
// Example: 28 * 8 + 1 = 225 pixels square, so the last grid line, drawn at 224, still falls inside
// the widget.
constexpr int kWidgetSide = kCell * kGlyphSide + 1; // + the closing grid line

const QColor kBackground(24, 24, 40);
const QColor kGrid(70, 70, 100);

// Maps a widget position to a cell and writes column and row even when it returns false. Example:
// (60, 30) gives column 2, row 1.
bool cellAt(QPoint pos, int& column, int& row)
{
    column = pos.x() / kCell;
    row = pos.y() / kCell;
    // Division truncates toward zero, so -27..-1 would land in cell 0 without the sign checks.
    return pos.x() >= 0 && pos.y() >= 0 && column < kGlyphSide && row < kGlyphSide;
}

} // namespace

GlyphEditor::GlyphEditor(QWidget* parent)
    : QWidget(parent)
    , pixels(kGlyphSide, 0)
{
    setFixedSize(kWidgetSide, kWidgetSide);
}

void GlyphEditor::setGlyph(const std::vector<std::uint8_t>& rows)
{
    pixels = rows;
    // A shorter vector gets zero rows at the bottom and a longer one is cut, so pixels[row] exists
    // for every row 0..7 that cellAt can return.
    pixels.resize(kGlyphSide, 0);
    update();
}

QSize GlyphEditor::sizeHint() const
{
    return {kWidgetSide, kWidgetSide};
}

void GlyphEditor::mousePressEvent(QMouseEvent* event)
{
    int column = 0;
    int row = 0;
    if (!cellAt(event->position().toPoint(), column, row))
        return;
    // Column 0 is bit 7: column 3 gives 0x80 >> 3 = 0x10.
    const std::uint8_t bit = 0x80 >> column;
    // The stroke erases when it starts on a lit pixel and draws when it starts on a dark one.
    drawMode = (pixels[row] & bit) == 0;
    pixels[row] ^= bit;
    update();
    emit edited();
}

void GlyphEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        paintAt(event->position().toPoint());
}

void GlyphEditor::paintAt(QPoint pos)
{
    int column = 0;
    int row = 0;
    if (!cellAt(pos, column, row))
        return;
    const std::uint8_t bit = 0x80 >> column;
    const std::uint8_t before = pixels[row];
    pixels[row] = drawMode ? (before | bit) : (before & ~bit);
    // Dragging over cells already in the stroke's state changes nothing and so emits nothing.
    if (pixels[row] == before)
        return;
    update();
    emit edited();
}

void GlyphEditor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    for (int r = 0; r < kGlyphSide; ++r)
        for (int c = 0; c < kGlyphSide; ++c)
            if (pixels[r] & (0x80 >> c))
                p.fillRect(c * kCell, r * kCell, kCell, kCell, Qt::white);
    p.setPen(QPen(kGrid, 1));
    const int end = kCell * kGlyphSide;
    for (int k = 0; k <= kGlyphSide; ++k) {
        p.drawLine(kCell * k, 0, kCell * k, end);
        p.drawLine(0, kCell * k, end, kCell * k);
    }
}
