// The Fonts && Symbols page: choosing a glyph set, picking a glyph, drawing it with the mouse and choosing a
// symbol's palette hint all land in the port at once (and in the saved ROM); captions and the hint selector follow
// the pick; nothing is written while the window fills its widgets; after a set change or a load the editor shows
// the glyph an edit would overwrite; a port that lacks a symbol page still loads.

#include "tests/app/app_fixture.h"

#include "core/file_io.h"
#include "views/glyph_editor.h"
#include "views/glyph_page.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStatusBar>
#include <QtTest>

#include <memory>
#include <vector>

using appfix::Access;
using mrv::fixture::PortOptions;

namespace {

constexpr int kFontsTab = 4;
constexpr int kSymbolsA = 1000;
constexpr int kSymbolsB = 1001;

QPoint editorCell(int column, int row)
{
    return {column * 28 + 14, row * 28 + 14};
}

QPoint pageCell(int index)
{
    return {(index % 16) * 30 + 15, (index / 16) * 30 + 15};
}

// QTest::mouseMove does not carry held buttons, so drag points are sent as plain events.
void dragTo(QWidget& w, QPoint pos)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), w.mapToGlobal(QPointF(pos)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
}

std::vector<std::size_t> differences(const mrv::Bytes& a, const mrv::Bytes& b)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            at.push_back(i);
    return at;
}

std::vector<std::uint8_t> rows(const mrv::Bytes& b)
{
    return {b.begin(), b.end()};
}

// A window in a folder without games.json, with its Fonts page widgets found, then a fixture port loaded.
struct FontsWindow {
    explicit FontsWindow(const PortOptions& o = {}) : cwd(dir.path()), window(std::make_unique<MainWindow>())
    {
        QTabWidget* tabs = Access::tabs(w());
        page = tabs->widget(kFontsTab);
        glyphPage = page->findChild<GlyphPage*>();
        editor = page->findChild<GlyphEditor*>();
        setCombo = Access::glyphSetCombo(w());
        for (QComboBox* c : page->findChildren<QComboBox*>())
            if (c != setCombo)
                hintCombo = c;
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Pick a glyph"))
                caption = l;
        original = mrv::fixture::makePort(o);
        window->show();
        Access::loadPortImage(w(), mrv::PortImage(mrv::Bytes(original)), QStringLiteral("fixture.sfc"));
        tabs->setCurrentIndex(kFontsTab);
    }

    MainWindow& w() { return *window; }
    mrv::PortImage& port() { return Access::port(*window); }

    void choose(int setId) { setCombo->setCurrentIndex(setCombo->findData(setId)); }
    void pick(int index) { QTest::mouseClick(glyphPage, Qt::LeftButton, {}, pageCell(index)); }
    void click(int column, int row) { QTest::mouseClick(editor, Qt::LeftButton, {}, editorCell(column, row)); }
    QString status() { return w().statusBar()->currentMessage(); }

    QTemporaryDir dir;
    appfix::SampleSet::Cwd cwd;
    std::unique_ptr<MainWindow> window;
    QWidget* page = nullptr;
    GlyphPage* glyphPage = nullptr;
    GlyphEditor* editor = nullptr;
    QComboBox* setCombo = nullptr;
    QComboBox* hintCombo = nullptr;
    QLabel* caption = nullptr;
    mrv::Bytes original;
};

} // namespace

class FontsPageTest : public QObject {
    Q_OBJECT

private slots:
    void pageIsBuiltWithItsTexts()
    {
        QTemporaryDir dir;
        appfix::SampleSet::Cwd cwd(dir.path());
        MainWindow w;
        QTabWidget* tabs = Access::tabs(w);
        QCOMPARE(tabs->tabText(kFontsTab), QStringLiteral("Fonts && Symbols"));
        QWidget* page = tabs->widget(kFontsTab);
        QVERIFY(!tabs->isTabEnabled(kFontsTab));
        QCOMPARE(Access::glyphSetCombo(w)->count(), 0);

        auto* editor = page->findChild<GlyphEditor*>();
        auto* glyphs = page->findChild<GlyphPage*>();
        QVERIFY(editor && glyphs);
        auto* scroll = page->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QCOMPARE(scroll->widget(), glyphs);
        QVERIFY(!scroll->widgetResizable());

        QComboBox* hint = nullptr;
        for (QComboBox* c : page->findChildren<QComboBox*>())
            if (c != Access::glyphSetCombo(w))
                hint = c;
        QVERIFY(hint);
        QStringList items;
        for (int i = 0; i < hint->count(); ++i) {
            items << hint->itemText(i);
            QVERIFY(!hint->itemData(i).isValid());
        }
        QCOMPARE(items, (QStringList{"current row", "yellow", "red", "green", "blue", "cyan", "orange", "grey"}));
        QCOMPARE(hint->toolTip(), QStringLiteral("Symbols only: the colour row the symbol is drawn in by default."));

        QStringList labels;
        QLabel* note = nullptr;
        QLabel* caption = nullptr;
        for (QLabel* l : page->findChildren<QLabel*>()) {
            labels << l->text();
            if (l->text().startsWith(QStringLiteral("Click or drag")))
                note = l;
            if (l->text() == QStringLiteral("Pick a glyph"))
                caption = l;
        }
        QVERIFY(caption);
        QVERIFY(labels.contains(QStringLiteral("Palette hint:")));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("Click or drag to draw; click a lit pixel to erase."));
        QVERIFY(note->wordWrap());
        QCOMPARE(note->styleSheet(), QStringLiteral("color: gray"));

        // With no port every action is a no-op, even when the signals arrive.
        emit glyphs->picked(3);
        emit editor->edited();
        hint->setCurrentIndex(4);
        QCOMPARE(caption->text(), QStringLiteral("Pick a glyph"));
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Ready"));
    }

    void loadShowsFirstSymbolPageAndItsSelectedGlyph()
    {
        FontsWindow f;
        QVERIFY(Access::tabs(f.w())->isTabEnabled(kFontsTab));
        QCOMPARE(f.setCombo->currentData().toInt(), kSymbolsA);
        QCOMPARE(f.glyphPage->sizeHint(), QSize(481, 241));
        QCOMPARE(f.glyphPage->size(), QSize(481, 241));
        QCOMPARE(f.glyphPage->selected, 0);
        QCOMPARE(f.editor->pixels, rows(mrv::fixture::fixtureSymbolGlyph(0, 0)));
        QCOMPARE(f.caption->text(), QStringLiteral("Symbol 0 (text code $01 $00)"));
        QVERIFY(f.hintCombo->isEnabled());
        QCOMPARE(f.hintCombo->currentIndex(), mrv::fixture::fixtureSymbolHintByte(0, 0) & 7);
        QCOMPARE(f.port().image, f.original);

        f.choose(1);
        QCOMPARE(f.glyphPage->size(), QSize(481, 181));
        appfix::shoot(f.w(), QStringLiteral("fonts_font1"));
    }

    void pickShowsGlyphCaptionAndHint_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("caption");
        QTest::newRow("font A") << 0 << 33 << QStringLiteral("Character 'A' (ASCII $41)");
        QTest::newRow("font blank") << 0 << 0 << QStringLiteral("Character ' ' (ASCII $20)");
        QTest::newRow("font z, second font") << 1 << 90 << QStringLiteral("Character 'z' (ASCII $7A)");
        QTest::newRow("font last") << 1 << 95 << QStringLiteral("Character '\x7f' (ASCII $7F)");
        QTest::newRow("symbols A 5") << kSymbolsA << 5 << QStringLiteral("Symbol 5 (text code $01 $05)");
        QTest::newRow("symbols A 10") << kSymbolsA << 10 << QStringLiteral("Symbol 10 (text code $01 $0A)");
        QTest::newRow("symbols B 5") << kSymbolsB << 5 << QStringLiteral("Symbol 133 (text code $01 $85)");
        QTest::newRow("symbols B last") << kSymbolsB << 127 << QStringLiteral("Symbol 255 (text code $01 $FF)");
    }

    void pickShowsGlyphCaptionAndHint()
    {
        QFETCH(int, set);
        QFETCH(int, index);
        QFETCH(QString, caption);
        FontsWindow f;
        f.choose(set);
        f.pick(index);
        QCOMPARE(f.glyphPage->selected, index);
        QCOMPARE(f.caption->text(), caption);
        const bool symbol = set >= kSymbolsA;
        const mrv::Bytes expected = symbol ? mrv::fixture::fixtureSymbolGlyph(set - kSymbolsA, index)
                                           : mrv::fixture::fixtureFontGlyph(set, index);
        QCOMPARE(f.editor->pixels, rows(expected));
        QCOMPARE(f.hintCombo->isEnabled(), symbol);
        QCOMPARE(f.hintCombo->currentIndex(),
                 symbol ? mrv::fixture::fixtureSymbolHintByte(set - kSymbolsA, index) & 7 : 0);
        // Showing a glyph writes nothing, the hint selector included.
        QCOMPARE(f.port().image, f.original);
    }

    void drawingWritesThePortAtOnce()
    {
        FontsWindow f;
        f.choose(1);
        f.pick(40);
        const std::size_t at = f.port().glyphOffset(1, 40);
        mrv::Bytes glyph = mrv::fixture::fixtureFontGlyph(1, 40);

        // Find a dark and a lit pixel in row 0 of the fixture glyph.
        int dark = 0, lit = 0;
        while (glyph[0] & (0x80 >> dark))
            ++dark;
        while (!(glyph[0] & (0x80 >> lit)))
            ++lit;

        f.click(dark, 0);
        glyph[0] |= 0x80 >> dark;
        QCOMPARE(f.port().glyph(1, 40), glyph);
        QCOMPARE(differences(f.port().image, f.original), std::vector<std::size_t>{at});
        QCOMPARE(f.glyphPage->selected, 40); // the same glyph stays highlighted

        f.click(lit, 0);
        glyph[0] &= ~(0x80 >> lit);
        QCOMPARE(f.port().glyph(1, 40), glyph);

        // A stroke begun on a lit pixel erases all the way: clear row 3 by dragging across it.
        const int start = [&] {
            for (int c = 0; c < 8; ++c)
                if (glyph[3] & (0x80 >> c))
                    return c;
            return -1;
        }();
        QVERIFY(start >= 0);
        QTest::mousePress(f.editor, Qt::LeftButton, {}, editorCell(start, 3));
        for (int c = 0; c < 8; ++c)
            dragTo(*f.editor, editorCell(c, 3));
        QTest::mouseRelease(f.editor, Qt::LeftButton, {}, editorCell(7, 3));
        glyph[3] = 0;
        QCOMPARE(f.port().glyph(1, 40), glyph);
        QCOMPARE(f.editor->pixels, rows(glyph));
        QCOMPARE(f.glyphPage->selected, 40);
        // Only that glyph's bytes changed; the other font and the symbols are untouched.
        for (std::size_t d : differences(f.port().image, f.original))
            QVERIFY(d >= at && d < at + 8);
        appfix::shoot(f.w(), QStringLiteral("fonts_drawn"));
    }

    void hintSelectorWritesSymbolsOnly()
    {
        FontsWindow f;
        f.choose(kSymbolsB);
        f.pick(7);
        const int before = f.port().symbolHint(kSymbolsB, 7);
        const int chosen = (before + 3) % 8;
        f.hintCombo->setCurrentIndex(chosen);
        QCOMPARE(f.port().symbolHint(kSymbolsB, 7), chosen);
        QCOMPARE(differences(f.port().image, f.original).size(), std::size_t(1));
        QCOMPARE(f.port().symbolHint(kSymbolsA, 7), mrv::fixture::fixtureSymbolHintByte(0, 7) & 7);

        // Another symbol shows its own hint; coming back shows the chosen one.
        f.pick(8);
        QCOMPARE(f.hintCombo->currentIndex(), mrv::fixture::fixtureSymbolHintByte(1, 8) & 7);
        f.pick(7);
        QCOMPARE(f.hintCombo->currentIndex(), chosen);

        // A font glyph disables the selector and shows "current row" without writing anything.
        const mrv::Bytes withHint = f.port().image;
        f.choose(0);
        f.pick(7);
        QVERIFY(!f.hintCombo->isEnabled());
        QCOMPARE(f.hintCombo->currentText(), QStringLiteral("current row"));
        QCOMPARE(f.port().image, withHint);
    }

    void nothingIsWrittenWhileFilling()
    {
        FontsWindow f;
        f.pick(9);
        const mrv::Bytes editorBefore(f.editor->pixels.begin(), f.editor->pixels.end());
        Access::fill(f.w(), [&] {
            f.choose(kSymbolsB);
            f.hintCombo->setCurrentIndex((f.hintCombo->currentIndex() + 1) % 8);
            // A set change while filling leaves the page alone: the filler refreshes it afterwards.
            QCOMPARE(f.glyphPage->sizeHint(), QSize(481, 241));
            QCOMPARE(f.editor->pixels, rows(editorBefore));
            f.choose(0);
            QCOMPARE(f.glyphPage->sizeHint(), QSize(481, 241));
            // Picks don't write, so they still run.
            f.pick(33);
            QCOMPARE(f.caption->text(), QStringLiteral("Character 'A' (ASCII $41)"));
            QVERIFY(Access::updating(f.w()));
        });
        QVERIFY(!Access::updating(f.w()));
        QCOMPARE(f.port().image, f.original);
    }

    void setChangeShowsTheGlyphAnEditWouldOverwrite()
    {
        FontsWindow f;
        f.pick(20);
        QCOMPARE(f.editor->pixels, rows(mrv::fixture::fixtureSymbolGlyph(0, 20)));
        f.choose(1);
        QCOMPARE(f.glyphPage->selected, 20);
        QCOMPARE(f.editor->pixels, rows(mrv::fixture::fixtureFontGlyph(1, 20)));
        QCOMPARE(f.caption->text(), QStringLiteral("Character '4' (ASCII $34)"));
        QVERIFY(!f.hintCombo->isEnabled());

        // The edit lands on the font glyph as shown, not on the symbol that was on show before plus one pixel.
        mrv::Bytes expected = mrv::fixture::fixtureFontGlyph(1, 20);
        expected[6] ^= 0x80 >> 2;
        f.click(2, 6);
        QCOMPARE(f.port().glyph(1, 20), expected);
        QCOMPARE(f.port().glyph(kSymbolsA, 20), mrv::fixture::fixtureSymbolGlyph(0, 20));

        // A selection past the end of the new set falls back to glyph 0, and the editor follows.
        f.choose(kSymbolsB);
        f.pick(100);
        QVERIFY(f.hintCombo->isEnabled());
        f.choose(0);
        QCOMPARE(f.glyphPage->selected, 0);
        QCOMPARE(f.editor->pixels, rows(mrv::fixture::fixtureFontGlyph(0, 0)));
        QCOMPARE(f.caption->text(), QStringLiteral("Character ' ' (ASCII $20)"));
    }

    void loadShowsTheNewPortsGlyph()
    {
        FontsWindow f;
        f.pick(9);
        f.click(0, 0);
        f.click(1, 1);
        QVERIFY(f.port().glyph(kSymbolsA, 9) != mrv::fixture::fixtureSymbolGlyph(0, 9));

        // A fresh port: the page keeps glyph 9 selected, and the editor must show the fresh glyph 9.
        Access::loadPortImage(f.w(), mrv::PortImage(mrv::Bytes(f.original)), QStringLiteral("again.sfc"));
        QCOMPARE(f.glyphPage->selected, 9);
        QCOMPARE(f.editor->pixels, rows(mrv::fixture::fixtureSymbolGlyph(0, 9)));
        QCOMPARE(f.caption->text(), QStringLiteral("Symbol 9 (text code $01 $09)"));

        mrv::Bytes expected = mrv::fixture::fixtureSymbolGlyph(0, 9);
        expected[4] ^= 0x80 >> 5;
        f.click(5, 4);
        QCOMPARE(f.port().glyph(kSymbolsA, 9), expected);
        QCOMPARE(differences(f.port().image, f.original).size(), std::size_t(1));
    }

    void savedRomCarriesTheEdits()
    {
        FontsWindow f;
        f.choose(0);
        f.pick(65); // 'a'
        f.click(7, 7);
        f.click(0, 7);
        const mrv::Bytes glyph = f.port().glyph(0, 65);
        QVERIFY(glyph != mrv::fixture::fixtureFontGlyph(0, 65));
        f.choose(kSymbolsA);
        f.pick(3);
        const int hint = (f.port().symbolHint(kSymbolsA, 3) + 1) % 8;
        f.hintCombo->setCurrentIndex(hint);

        mrv::PortImage out = Access::buildOutputImage(f.w());
        QCOMPARE(out.glyph(0, 65), glyph);
        QCOMPARE(out.symbolHint(kSymbolsA, 3), hint);

        const QString path = f.dir.filePath(QStringLiteral("saved.sfc"));
        Access::fileNameHook(f.w()) = [&](const QString&, const QString&, const QString&) { return path; };
        appfix::invoke(f.w(), "saveRom");
        QVERIFY2(f.status().startsWith(QStringLiteral("Saved ")), qPrintable(f.status()));
        mrv::PortImage saved(mrv::readFile(pathToUtf8(path)));
        QCOMPARE(saved.glyph(0, 65), glyph);
        QCOMPARE(saved.symbolHint(kSymbolsA, 3), hint);
    }

    // A port whose description lists fonts but not a symbol page: the load still completes, the missing page shows
    // empty with a status line, and edits aimed at it change nothing.
    // A doc that puts the fonts at $7C00 would show the manifest as font 0, and one click on its first glyph would
    // write $D1 over "QKMF". Such fonts are no fonts: the page stays shut and whatever reaches it writes nothing.
    void fontsOverTheManifestAreNoFonts()
    {
        PortOptions o;
        o.tablesExtra = "\"fonts\": 31744";
        FontsWindow f(o);
        QVERIFY(!Access::tabs(f.w())->isTabEnabled(kFontsTab));
        QCOMPARE(f.setCombo->count(), 0);
        emit f.glyphPage->picked(0);
        emit f.editor->edited();
        QCOMPARE(f.port().image, f.original);
        QVERIFY(f.port().isPort());
    }

    // A port with two fonts whose doc blob follows right after them: the fonts take 0x600 bytes, so they are
    // fonts, and editing the last glyph of the second writes that glyph alone.
    void twoFontsBeforeTheDocBlobOpenThePage()
    {
        PortOptions o;
        o.docOffset = 0x10600;
        FontsWindow f(o);
        QVERIFY(Access::tabs(f.w())->isTabEnabled(kFontsTab));
        QCOMPARE(f.setCombo->count(), 4);
        f.choose(1);
        f.pick(95);
        QCOMPARE(f.editor->pixels, rows(mrv::fixture::fixtureFontGlyph(1, 95)));
        f.click(0, 7);
        const std::size_t at = f.port().glyphOffset(1, 95);
        QCOMPARE(at, std::size_t(0x105F8));
        QCOMPARE(differences(f.port().image, f.original), std::vector<std::size_t>{at + 7});
        QVERIFY(f.port().isPort());
        QCOMPARE(f.port().docText(), mrv::PortImage(mrv::Bytes(f.original)).docText());
    }

    void missingSymbolPageCostsAStatusLineOnly()
    {
        PortOptions o;
        o.symbolsA = false;
        o.symbolsB = false;
        FontsWindow f(o);
        QVERIFY2(f.status().startsWith(QStringLiteral("Loaded: ")), qPrintable(f.status()));
        QVERIFY(Access::tabs(f.w())->isTabEnabled(kFontsTab));
        QCOMPARE(f.setCombo->currentData().toInt(), kSymbolsA);
        QCOMPARE(f.glyphPage->sizeHint(), QSize(481, 1));

        f.choose(0);
        QCOMPARE(f.glyphPage->sizeHint(), QSize(481, 181));
        f.pick(33);
        QCOMPARE(f.caption->text(), QStringLiteral("Character 'A' (ASCII $41)"));

        f.choose(kSymbolsB);
        QCOMPARE(f.status(), QStringLiteral("Error: this port has no symbol page B"));
        QCOMPARE(f.glyphPage->sizeHint(), QSize(481, 1)); // not font 0's glyphs under the symbol page's name
        f.click(0, 0);
        QCOMPARE(f.status(), QStringLiteral("Error: this port has no symbol page B"));
        QCOMPARE(f.port().image, f.original);
    }
};

QTEST_MAIN(FontsPageTest)
#include "fonts_page_test.moc"
