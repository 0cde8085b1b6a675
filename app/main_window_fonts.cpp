// The "Fonts && Symbols" page: choose one of the port's glyph sets (an overlay font or one of the two symbol pages),
// pick a glyph on the page, draw it in the editor, and for symbols choose the palette hint. Every pixel and hint
// change goes straight into `port`.

#include "app/main_window.h"
#include "app/gray_note.h"
#include "core/bytes.h"
#include "views/glyph_editor.h"
#include "views/glyph_page.h"
#include "views/qt_convert.h"

#include <QChar>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdint>
#include <vector>

using mrv::port::kFontFirstChar;
using mrv::port::kSymbolGlyphs;
using mrv::port::kSymbolPageA;
using mrv::port::kSymbolPageB;

namespace {

// After this many fonts the combo lists the second symbol page, so the symbol pages stay near the top.
constexpr int kFontsBeforeSecondSymbolPage = 8;

bool isSymbolSet(int id)
{
    return id == kSymbolPageA || id == kSymbolPageB;
}

} // namespace

QWidget* MainWindow::buildFontsPage()
{
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);

    auto* left = new QVBoxLayout;
    glyphSetCombo = new QComboBox;
    left->addWidget(glyphSetCombo);
    glyphPage = new GlyphPage;
    auto* scroll = new QScrollArea;
    // The page keeps the size refreshGlyphPage gives it (it follows the glyph count), so the area must not stretch it.
    scroll->setWidgetResizable(false);
    scroll->setWidget(glyphPage);
    left->addWidget(scroll, 1);
    row->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    glyphCaption = new QLabel(QStringLiteral("Pick a glyph"));
    right->addWidget(glyphCaption);
    glyphEditor = new GlyphEditor;
    right->addWidget(glyphEditor);
    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(new QLabel(QStringLiteral("Palette hint:")));
    hintCombo = new QComboBox;
    // The item index is the hint value the port stores (0-7).
    hintCombo->addItems({QStringLiteral("current row"), QStringLiteral("yellow"), QStringLiteral("red"),
                         QStringLiteral("green"), QStringLiteral("blue"), QStringLiteral("cyan"),
                         QStringLiteral("orange"), QStringLiteral("grey")});
    hintCombo->setToolTip(QStringLiteral("Symbols only: the colour row the symbol is drawn in by default."));
    hintRow->addWidget(hintCombo);
    right->addLayout(hintRow);
    right->addWidget(grayNote(QStringLiteral("Click or drag to draw; click a lit pixel to erase.")));
    right->addStretch();
    row->addLayout(right, 0);

    // onGlyphSetChanged
    connect(glyphSetCombo, &QComboBox::currentIndexChanged, this, [this](int) {
        if (updating)
            return;
        guarded([this] { refreshGlyphPage(); });
    });
    // onGlyphPicked: a pick writes nothing, so it runs while widgets are being filled too.
    connect(glyphPage, &GlyphPage::picked, this, [this](int index) { guarded([this, index] { showPickedGlyph(index); }); });
    // onGlyphEdited
    connect(glyphEditor, &GlyphEditor::edited, this, [this] { guarded([this] { storeEditedGlyph(); }); });
    // onSymbolHintChanged
    connect(hintCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (updating || glyphSetCombo->count() == 0)
            return;
        guarded([this, index] { port.setSymbolHint(glyphSetCombo->currentData().toInt(), glyphPage->selected, index); });
    });

    return page;
}

// The port's glyph sets, the first symbol page on top, then the fonts with the second symbol page after the first
// eight of them (or after the last, when there are fewer). Filled while `updating` is set, so choosing the first
// set here doesn't refresh the page; the load refreshes it once everything is filled.
void MainWindow::fillGlyphSetCombo()
{
    if (!glyphSetCombo)
        return;
    UpdatingScope filling(updating);
    glyphSetCombo->clear();
    if (!port.hasFonts())
        return;
    const QString secondSymbols = QStringLiteral("Symbols 2 (codes 128-255)");
    const int fonts = port.fontCount();
    for (int i = 0; i < fonts; ++i) {
        glyphSetCombo->addItem(QStringLiteral("Font %1: %2").arg(i).arg(toQString(port.fontName(i))), i);
        if (i == kFontsBeforeSecondSymbolPage - 1)
            glyphSetCombo->addItem(secondSymbols, kSymbolPageB);
    }
    if (fonts < kFontsBeforeSecondSymbolPage)
        glyphSetCombo->addItem(secondSymbols, kSymbolPageB);
    glyphSetCombo->insertItem(0, QStringLiteral("Symbols (codes 0-127)"), kSymbolPageA);
    glyphSetCombo->setCurrentIndex(0);
}

// Fills the page with the chosen set, then puts the page's selected glyph of that set into the editor: without
// that, after a set change or a new port the editor would still hold a glyph of the old set, and the next click
// would write it (plus one pixel) over the new set's glyph at the selected index.
//
// Reading a set can fail (a port whose description lists fonts but lacks a symbol page). That costs a status line
// and an empty page, never the caller's work: a load calls this between other refills that must still run.
void MainWindow::refreshGlyphPage()
{
    if (!glyphSetCombo || !port.hasFonts() || glyphSetCombo->count() == 0)
        return;
    guarded([this] {
        const int id = glyphSetCombo->currentData().toInt();
        std::vector<std::vector<std::uint8_t>> glyphs;
        try {
            const int count = port.glyphCount(id);
            glyphs.reserve(count);
            for (int i = 0; i < count; ++i)
                glyphs.push_back(port.glyph(id, i));
        } catch (...) {
            // Don't leave the previous set's glyphs on show under the new set's name.
            glyphPage->setGlyphs({});
            glyphPage->resize(glyphPage->sizeHint());
            throw;
        }
        glyphPage->setGlyphs(glyphs);
        glyphPage->resize(glyphPage->sizeHint());
        showPickedGlyph(glyphPage->selected);
    });
}

void MainWindow::showPickedGlyph(int index)
{
    if (!glyphSetCombo || !port.hasFonts() || glyphSetCombo->count() == 0)
        return;
    const int id = glyphSetCombo->currentData().toInt();
    glyphEditor->setGlyph(port.glyph(id, index));

    const bool symbol = isSymbolSet(id);
    if (symbol) {
        // Page B holds the text codes after page A's.
        const int code = id == kSymbolPageB ? index + kSymbolGlyphs : index;
        glyphCaption->setText(
            QStringLiteral("Symbol %1 (text code $01 $%2)").arg(code).arg(toQString(mrv::hex(code, 2))));
    } else {
        const int code = index + kFontFirstChar;
        glyphCaption->setText(QStringLiteral("Character '%1' (ASCII $%2)")
                                  .arg(QChar(char16_t(code)))
                                  .arg(toQString(mrv::hex(code, 2))));
    }

    UpdatingScope filling(updating);
    hintCombo->setEnabled(symbol);
    hintCombo->setCurrentIndex(symbol ? port.symbolHint(id, index) : 0);
}

void MainWindow::storeEditedGlyph()
{
    if (!glyphSetCombo || !port.hasFonts() || glyphSetCombo->count() == 0)
        return;
    const int id = glyphSetCombo->currentData().toInt();
    const int i = glyphPage->selected;
    port.setGlyph(id, i, mrv::Bytes(glyphEditor->pixels.begin(), glyphEditor->pixels.end()));
    refreshGlyphPage();
    glyphPage->setSelected(i);
}
