/*
 * Qt Test cases for the 8x8 glyph editor widget and the glyph page grid. The tests drive each
 * widget with synthetic mouse events, watch its edited or picked signal with QSignalSpy, and check
 * the public pixels and selected fields and grabbed images of the painting. The editor is a fixed
 * 225-pixel square of 28-pixel cells, and each row of a glyph is one byte with column 0 in bit 7.
 * The page lays glyphs out sixteen to a row in 30-pixel cells. Each test builds its own widgets,
 * so no state passes from one test to the next.
 */
#include "views/glyph_editor.h"
#include "views/glyph_page.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <vector>

using Glyph = std::vector<std::uint8_t>;

namespace {

// The centre of an editor cell.
QPoint cellCentre(int column, int row)
{
    // Cells are 28 pixels square, so the centre lies 14 pixels in; cellCentre(3, 2) gives (98,
    // 70).
    return {column * 28 + 14, row * 28 + 14};
}

// QTest::mouseMove does not carry held buttons reliably, so drags are sent as plain events.
void dragTo(QWidget& w, QPoint pos, Qt::MouseButtons held)
{
    // The button that changed is NoButton because a move changes none; the held set goes in the
    // buttons field, which is what a drag is recognised by.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), w.mapToGlobal(QPointF(pos)), Qt::NoButton, held,
                     Qt::NoModifier);
    // sendEvent delivers synchronously, so the widget has handled the move by the time dragTo
    // returns and the pixels can be checked straight away.
    QApplication::sendEvent(&w, &move);
}

// Builds count glyphs of eight rows, with every row of glyph i holding the byte i so that the
// glyphs differ; an i above 255 wraps in the cast.
std::vector<Glyph> glyphSet(int count)
{
    std::vector<Glyph> set;
    for (int i = 0; i < count; ++i)
        set.push_back(Glyph(8, static_cast<std::uint8_t>(i)));
    return set;
}

} // namespace

// QTEST_MAIN runs each private slot as a test, and a slot ending in _data supplies the table rows
// for the slot of the same name.
class GlyphWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void editorStartsBlankAtFixedSize();
    void editorSetGlyphCutsOrFillsToEightRows();
    void editorPressTogglesAndEmits();
    void editorPressOutsideGridIsIgnored_data();
    void editorPressOutsideGridIsIgnored();
    void editorDragFromLitPixelErases();
    void editorDragFromDarkPixelDraws();
    void editorRightButtonDoesNotPaintOnDrag();
    void editorPaintsCellsAndGrid();
    void pageSizeHintFollowsCount_data();
    void pageSizeHintFollowsCount();
    void pagePressPicksGlyph();
    void pagePressOutsideGlyphsIsIgnored_data();
    void pagePressOutsideGlyphsIsIgnored();
    void pageSetGlyphsResetsSelectionPastEnd();
    void pageSetSelectedHasNoRangeCheck();
    void pagePaintsSelectionDotsAndGrid();
};

void GlyphWidgetsTest::editorStartsBlankAtFixedSize()
{
    GlyphEditor editor;
    QCOMPARE(editor.pixels, Glyph(8, 0));
    // 225 is 8 cells of 28 plus one pixel for the closing grid line; minimum, maximum and hint all
    // agree, so no layout can stretch the editor.
    QCOMPARE(editor.size(), QSize(225, 225));
    QCOMPARE(editor.minimumSize(), QSize(225, 225));
    QCOMPARE(editor.maximumSize(), QSize(225, 225));
    QCOMPARE(editor.sizeHint(), QSize(225, 225));

    QWidget owner;
    GlyphEditor child(&owner);
    QCOMPARE(child.parentWidget(), &owner);
    QVERIFY(!child.isWindow());
}

void GlyphWidgetsTest::editorSetGlyphCutsOrFillsToEightRows()
{
    GlyphEditor editor;
    // The spy is attached before setGlyph to prove that loading a glyph does not emit edited.
    QSignalSpy spy(&editor, &GlyphEditor::edited);
    // Five rows are padded with zero rows to eight, and the ten rows below are cut after the
    // eighth.
    editor.setGlyph({1, 2, 3, 4, 5});
    QCOMPARE(editor.pixels, (Glyph{1, 2, 3, 4, 5, 0, 0, 0}));
    editor.setGlyph({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    QCOMPARE(editor.pixels, (Glyph{1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(spy.count(), 0);
}

void GlyphWidgetsTest::editorPressTogglesAndEmits()
{
    GlyphEditor editor;
    // 0x80 lights column 0 of row 0, and 0x01 lights column 7 of row 7.
    editor.setGlyph({0x80, 0, 0, 0, 0, 0, 0, 0x01});
    QSignalSpy spy(&editor, &GlyphEditor::edited);

    // A click on a lit pixel erases it, one on a dark pixel lights it.
    QTest::mouseClick(&editor, Qt::LeftButton, {}, cellCentre(0, 0));
    QCOMPARE(editor.pixels[0], 0x00);
    QTest::mouseClick(&editor, Qt::LeftButton, {}, cellCentre(3, 2));
    // Column 3 maps to bit 7 - 3 = 4, so lighting it in an empty row gives 0x10.
    QCOMPARE(editor.pixels[2], 0x10);
    // Bit 0 is the rightmost column, and any button toggles.
    QTest::mouseClick(&editor, Qt::RightButton, {}, cellCentre(7, 7));
    QCOMPARE(editor.pixels[7], 0x00);
    // One edited signal for each of the three toggles.
    QCOMPARE(spy.count(), 3);
}

void GlyphWidgetsTest::editorPressOutsideGridIsIgnored_data()
{
    QTest::addColumn<QPoint>("pos");
    // Pixel 224 is the closing grid line: 224 / 28 = 8, one column past the grid, so the press
    // must not touch the pixels.
    QTest::newRow("closing line x") << QPoint(224, 10);
    QTest::newRow("closing line y") << QPoint(10, 224);
    QTest::newRow("corner") << QPoint(224, 224);
}

void GlyphWidgetsTest::editorPressOutsideGridIsIgnored()
{
    QFETCH(QPoint, pos);
    GlyphEditor editor;
    QSignalSpy spy(&editor, &GlyphEditor::edited);
    QTest::mousePress(&editor, Qt::LeftButton, {}, pos);
    QCOMPARE(editor.pixels, Glyph(8, 0));
    QCOMPARE(spy.count(), 0);
}

void GlyphWidgetsTest::editorDragFromLitPixelErases()
{
    GlyphEditor editor;
    // Row 0 is lit in columns 0, 2, 3 and 5.
    editor.setGlyph({0b10110100, 0, 0, 0, 0, 0, 0, 0});
    QSignalSpy spy(&editor, &GlyphEditor::edited);

    QTest::mousePress(&editor, Qt::LeftButton, {}, cellCentre(0, 0));
    // The press on lit column 0 clears bit 7 and makes the rest of the stroke erase.
    QCOMPARE(editor.pixels[0], 0b00110100);
    QCOMPARE(spy.count(), 1);
    // Dark pixels under an erasing stroke stay dark; every lit one is cleared with one signal each.
    for (int c = 1; c < 8; ++c)
        dragTo(editor, cellCentre(c, 0), Qt::LeftButton);
    // A second move inside cell 7 finds it already dark, so it adds no signal.
    dragTo(editor, cellCentre(7, 0) + QPoint(5, 3), Qt::LeftButton);
    QCOMPARE(editor.pixels[0], 0x00);
    // Columns 2, 3 and 5 were lit, so three more signals join the one from the press.
    QCOMPARE(spy.count(), 4);
    // Leaving the grid paints nothing.
    dragTo(editor, QPoint(300, 14), Qt::LeftButton);
    dragTo(editor, QPoint(-5, 14), Qt::LeftButton);
    QCOMPARE(editor.pixels, Glyph(8, 0));
    QCOMPARE(spy.count(), 4);
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, cellCentre(7, 0));
}

void GlyphWidgetsTest::editorDragFromDarkPixelDraws()
{
    GlyphEditor editor;
    editor.setGlyph({0, 0, 0x10, 0, 0, 0, 0, 0});
    QSignalSpy spy(&editor, &GlyphEditor::edited);

    // The press on dark cell (3, 0) lights it and makes the stroke draw; the press gives the first
    // signal.
    QTest::mousePress(&editor, Qt::LeftButton, {}, cellCentre(3, 0));
    // Down column 3: row 2 is already lit and must stay lit without a signal.
    for (int r = 1; r < 5; ++r)
        dragTo(editor, cellCentre(3, r), Qt::LeftButton);
    QCOMPARE(editor.pixels, (Glyph{0x10, 0x10, 0x10, 0x10, 0x10, 0, 0, 0}));
    // Besides the press, rows 1, 3 and 4 each give one signal, which makes four.
    QCOMPARE(spy.count(), 4);
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, cellCentre(3, 4));

    // Moving without a held button after the release paints nothing.
    dragTo(editor, cellCentre(6, 6), Qt::NoButton);
    QCOMPARE(editor.pixels[6], 0);
}

void GlyphWidgetsTest::editorRightButtonDoesNotPaintOnDrag()
{
    GlyphEditor editor;
    QSignalSpy spy(&editor, &GlyphEditor::edited);
    // A right press toggles like a left one, but moves with the right button held, alone or with
    // the middle one, do not continue the stroke.
    QTest::mousePress(&editor, Qt::RightButton, {}, cellCentre(0, 0));
    dragTo(editor, cellCentre(1, 0), Qt::RightButton);
    dragTo(editor, cellCentre(2, 0), Qt::RightButton | Qt::MiddleButton);
    // Only the pressed cell is lit.
    QCOMPARE(editor.pixels[0], 0x80);
    QCOMPARE(spy.count(), 1);
}

void GlyphWidgetsTest::editorPaintsCellsAndGrid()
{
    GlyphEditor editor;
    editor.setGlyph({0x80, 0, 0, 0, 0, 0, 0, 0x01});
    // grab renders the widget into a pixmap without showing it.
    const QImage img = editor.grab().toImage();
    QCOMPARE(img.size(), QSize(225, 225));
    QCOMPARE(img.pixelColor(14, 14), QColor(Qt::white));
    QCOMPARE(img.pixelColor(7 * 28 + 14, 7 * 28 + 14), QColor(Qt::white));
    // A dark cell shows the background colour.
    QCOMPARE(img.pixelColor(28 + 14, 14), QColor(24, 24, 40));
    // x 28 lies on the grid line between columns 0 and 1.
    QCOMPARE(img.pixelColor(28, 50), QColor(70, 70, 100));
    // x 224 and y 224 are the closing lines on the right and bottom edges.
    QCOMPARE(img.pixelColor(224, 100), QColor(70, 70, 100));
    QCOMPARE(img.pixelColor(100, 224), QColor(70, 70, 100));
}

void GlyphWidgetsTest::pageSizeHintFollowsCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("one") << 1 << 31;
    QTest::newRow("one row") << 16 << 31;
    QTest::newRow("96") << 96 << 181;
    QTest::newRow("97") << 97 << 211;
    QTest::newRow("128") << 128 << 241;
}

void GlyphWidgetsTest::pageSizeHintFollowsCount()
{
    QFETCH(int, count);
    QFETCH(int, height);
    GlyphPage page;
    page.setGlyphs(glyphSet(count));
    QCOMPARE(page.sizeHint(), QSize(481, height));
}

void GlyphWidgetsTest::pagePressPicksGlyph()
{
    GlyphPage page;
    page.setGlyphs(glyphSet(96));
    // The page is sized to its hint so that every press lands inside it.
    page.resize(page.sizeHint());
    QSignalSpy spy(&page, &GlyphPage::picked);

    // (65, 89) falls in column 65 / 30 = 2 and row 89 / 30 = 2, which is glyph 2 × 16 + 2 = 34.
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(2 * 30 + 5, 2 * 30 + 29));
    QCOMPARE(page.selected, 34);
    // x 479 is in column 15 of row 0, and a right press picks just as a left press does.
    QTest::mouseClick(&page, Qt::RightButton, {}, QPoint(479, 0));
    QCOMPARE(page.selected, 15);
    // The selected glyph pressed again is reported again.
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(479, 0));
    QCOMPARE(spy.count(), 3);
    // The signal's argument carries the picked index.
    QCOMPARE(spy.at(0).at(0).toInt(), 34);
    QCOMPARE(spy.at(1).at(0).toInt(), 15);
    QCOMPARE(spy.at(2).at(0).toInt(), 15);
}

void GlyphWidgetsTest::pagePressOutsideGlyphsIsIgnored_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("closing line right") << 32 << QPoint(480, 5);
    QTest::newRow("past the last glyph") << 20 << QPoint(4 * 30 + 5, 35);
    QTest::newRow("below the rows") << 16 << QPoint(5, 30 + 5);
    QTest::newRow("empty page") << 0 << QPoint(0, 0);
}

void GlyphWidgetsTest::pagePressOutsideGlyphsIsIgnored()
{
    QFETCH(int, count);
    QFETCH(QPoint, pos);
    GlyphPage page;
    page.setGlyphs(glyphSet(count));
    // The page is made larger than its hint so that every position lies inside the widget even
    // where no glyph is drawn.
    page.resize(490, 100);
    // The selection is set before the spy and must survive the click; it is kept even when the
    // page holds fewer than four glyphs.
    page.setSelected(3);
    QSignalSpy spy(&page, &GlyphPage::picked);
    QTest::mouseClick(&page, Qt::LeftButton, {}, pos);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(page.selected, 3);
}

void GlyphWidgetsTest::pageSetGlyphsResetsSelectionPastEnd()
{
    GlyphPage page;
    QSignalSpy spy(&page, &GlyphPage::picked);
    page.setGlyphs(glyphSet(128));
    page.setSelected(100);
    page.setGlyphs(glyphSet(96));
    QCOMPARE(page.selected, 0);
    page.setSelected(95);
    page.setGlyphs(glyphSet(96));
    QCOMPARE(page.selected, 95);
    page.setSelected(-2);
    page.setGlyphs(glyphSet(10));
    QCOMPARE(page.selected, -2);
    QCOMPARE(spy.count(), 0);
}

void GlyphWidgetsTest::pageSetSelectedHasNoRangeCheck()
{
    GlyphPage page;
    page.setGlyphs(glyphSet(128));
    page.resize(page.sizeHint());
    page.setSelected(200);
    QCOMPARE(page.selected, 200);
    // Nothing is highlighted: glyph 0's cell keeps the background.
    const QImage img = page.grab().toImage();
    // (1, 1) lies inside glyph 0's cell, which keeps the background because index 200 matches no
    // cell.
    QCOMPARE(img.pixelColor(1, 1), QColor(24, 24, 40));
}

void GlyphWidgetsTest::pagePaintsSelectionDotsAndGrid()
{
    GlyphPage page;
    // Twenty glyphs fill two rows, so the page is 481 × 61.
    std::vector<Glyph> set = glyphSet(20);
    // Glyph 17 is lit only at pixel (0, 0) and pixel (7, 7).
    set[17] = {0x80, 0, 0, 0, 0, 0, 0, 0x01};
    page.setGlyphs(set);
    page.resize(page.sizeHint());
    page.setSelected(17);
    const QImage img = page.grab().toImage();
    QCOMPARE(img.size(), QSize(481, 61));
    const int x0 = 30, y0 = 30; // glyph 17: second row, second column
    // The highlight colour fills the selected cell.
    QCOMPARE(img.pixelColor(x0 + 1, y0 + 1), QColor(70, 70, 130));
    // Glyph pixels are 3-pixel squares starting 3 in from the cell edge. Pixel (c, r) therefore
    // starts at x0 + 3 + 3c, so (0, 0) covers x0 + 3 to x0 + 5 and (7, 7) starts at x0 + 24.
    QCOMPARE(img.pixelColor(x0 + 4, y0 + 4), QColor(Qt::white));     // pixel (0, 0)
    QCOMPARE(img.pixelColor(x0 + 3 + 21 + 1, y0 + 3 + 21 + 1), QColor(Qt::white)); // pixel (7, 7)
    // Pixel (1, 0) is dark, so the highlight shows through it.
    QCOMPARE(img.pixelColor(x0 + 3 + 3 + 1, y0 + 4), QColor(70, 70, 130));
    QCOMPARE(img.pixelColor(x0 + 28, y0 + 28), QColor(70, 70, 130));
    // Grid lines lie on top of the highlight; unselected cells keep the background.
    QCOMPARE(img.pixelColor(x0, y0 + 10), QColor(60, 60, 90));
    QCOMPARE(img.pixelColor(480, 10), QColor(60, 60, 90));
    // y 60 is the closing line below the second row.
    QCOMPARE(img.pixelColor(10, 60), QColor(60, 60, 90));
    // Column 6 of row 1 would be glyph 22, past the last of the 20, so its cell keeps the
    // background.
    QCOMPARE(img.pixelColor(6 * 30 + 1, 30 + 1), QColor(24, 24, 40));
}

QTEST_MAIN(GlyphWidgetsTest)
#include "glyph_widgets_test.moc"
