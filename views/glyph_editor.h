#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

class QMouseEvent;
class QPaintEvent;

// One 8x8 one-bit glyph, enlarged to 28-pixel cells, drawn pixel by pixel with the mouse.
// Row bytes top to bottom; bit 7 is the leftmost pixel.
class GlyphEditor : public QWidget
{
    Q_OBJECT

public:
    explicit GlyphEditor(QWidget* parent = nullptr);

    // Shows a copy of the rows, cut or zero-filled to exactly 8; emits nothing.
    void setGlyph(const std::vector<std::uint8_t>& rows);
    QSize sizeHint() const override;

    // The glyph on show; the owner reads it after each edited().
    std::vector<std::uint8_t> pixels;

signals:
    // A user action changed at least one pixel.
    void edited();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Applies one drag point with the stroke's mode.
    void paintAt(QPoint pos);

    // True while the current stroke sets pixels, false while it clears them.
    bool drawMode = true;
};
