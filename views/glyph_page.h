#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

class QMouseEvent;
class QPaintEvent;

// Every glyph of one set as small thumbnails, 16 to a row; a press picks one.
class GlyphPage : public QWidget
{
    Q_OBJECT

public:
    explicit GlyphPage(QWidget* parent = nullptr);

    // Stores a copy (each glyph at least 8 row bytes); a selection past the new end falls back to 0.
    // Emits nothing; the owner resizes the page to its new sizeHint().
    void setGlyphs(const std::vector<std::vector<std::uint8_t>>& glyphs);
    // Highlights the glyph at index without a range check; emits nothing.
    void setSelected(int index);
    QSize sizeHint() const override;

    // The highlighted glyph's index within the set.
    int selected = 0;

signals:
    void picked(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int rowCount() const;

    std::vector<std::vector<std::uint8_t>> glyphs;
};
