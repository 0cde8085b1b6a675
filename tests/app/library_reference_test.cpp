// The utility-library reference: reading a port's library description (version, ids, fallback signatures), the
// compiled-in library files and engine reference, and the dialog's table, search, sort, copy, tabs and picture.

#include "views/library_reference.h"

#include "core/json.h"
#include "tests/app/app_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// inspectDialog recognises the reference dialog by this exact title, so it must match what
// showLibraryReference sets.
const QString kTitle = QStringLiteral("Utility functions & engine reference");

// The version-5 library: id i has name and group kFunctions[i].
const std::vector<std::pair<const char*, const char*>> kFunctions = {
    {"INFO", "System"}, {"MUL8x8", "Math"}, {"MUL16x16", "Math"}, {"DIV16d8", "Math"}, {"DIV32d16", "Math"},
    {"SQRT16", "Math"}, {"MEMFAR", "Memory"}, {"FILLFAR", "Memory"}, {"CRC16", "Memory"}, {"RAND16", "Random"},
    {"RAND_RANGE", "Random"}, {"WAIT_FRAMES", "System"}, {"FONT_GET", "Text"}, {"FONT_UPLOAD", "Text"},
    {"TEXT_DRAW_RAW", "Text"}, {"TEXT_PRINTF", "Text"}, {"TEXT_DRAW_TO", "Text"}, {"OVERLAY_TEXT", "Text"},
    {"VAR_ALLOC", "Globals"}, {"VAR_PERSIST", "Globals"}, {"ARENA_ALLOC", "Globals"}, {"ARENA_RESET", "Globals"},
    {"TICK_HOOK", "Globals"}, {"FIXMUL88", "Fixed point"}, {"FIXDIV88", "Fixed point"}, {"LERP88", "Fixed point"},
    {"SIN8", "Trigonometry"}, {"COS8", "Trigonometry"}, {"ATAN2_8", "Trigonometry"}, {"DIST2", "Trigonometry"},
    {"DIST", "Trigonometry"}, {"RECT_HIT", "Collision"}, {"ADD32", "Math"}, {"SUB32", "Math"}, {"CMP32", "Math"},
    {"POW_I", "Math"}, {"LOG2", "Math"}, {"BIN2BCD", "Formatting"}, {"BCD2BIN", "Formatting"},
    {"FMT_DEC", "Formatting"}, {"FMT_HEX", "Formatting"}, {"RNG_SEED", "Random"}, {"RNG_NEXT", "Random"},
    {"RAND_SIGNED", "Random"}, {"RAND_WEIGHTED", "Random"}, {"SHUFFLE", "Random"}, {"RLE_DECOMP", "Compression"},
    {"LZSS_DECOMP", "Compression"}, {"CRC32", "Memory"}, {"MEMSCAN", "Memory"}, {"SORT_U16", "Memory"},
    {"FADE_OUT", "Screen"}, {"FADE_IN", "Screen"}, {"MOSAIC", "Screen"}, {"HDMA_GRADIENT", "Screen"},
    {"METASPRITE_BLIT", "Sprites"}, {"SFX_PLAY", "Sound"}, {"M7_ENTER", "Mode 7"}, {"M7_EXIT", "Mode 7"},
    {"M7_MATRIX", "Mode 7"}, {"M7_LOADBMP", "Mode 7"}, {"M7_HDMA", "Mode 7"}, {"FIXMUL1616", "Fixed point"},
    {"INVSQRT", "Fixed point"}, {"M7_ROTSCALE", "Mode 7"}, {"M7_PROJECT", "Mode 7"}, {"M7_PERSPECTIVE", "Mode 7"},
    {"M7_EXTBG", "Mode 7"}, {"MSU_PLAY", "MSU-1"}, {"MSU_STOP", "MSU-1"}, {"MSU_VOLUME", "MSU-1"},
    {"COLOR_MATH", "Screen"}, {"WINDOW_CIRCLE", "Screen"}, {"PAL_SET_RGB", "Screen"}, {"OBJ_COLOR", "Sprites"},
    {"TILE_OVERRIDE", "Sprites"}, {"PAD_READ", "Input"}, {"SCREEN_SHAKE", "Screen"}, {"SCREEN_FLASH", "Screen"},
    {"TEXT_BOX", "Text"}, {"DRAW_NUMBER", "Text"}, {"TIMER", "Text"}, {"WATCH", "Debug"}, {"SA1_INFO", "SA-1"},
    {"SA1_PING", "SA-1"}, {"SA1_CHR4BPP", "SA-1"}, {"SA1_LZSS", "SA-1"}, {"SA1_RLE", "SA-1"}, {"SA1_CALL", "SA-1"},
    {"SA1_MOVE", "SA-1"}, {"SA1_FILL", "SA-1"},
};

// These are the eleven h3 headings buildEngineReference must produce, in this order; they are
// compared after HTML escaping, so "&" is written plain here.
const QStringList kSectionTitles = {
    QStringLiteral("Calling the engine (trampolines)"), QStringLiteral("Saves (.srm files)"),
    QStringLiteral("Text and the overlay"), QStringLiteral("Hacks: registry, boot hooks and ids"),
    QStringLiteral("Memory map"), QStringLiteral("ROM layout and manifest"),
    QStringLiteral("Player features and chords"), QStringLiteral("Splash screens and sound"),
    QStringLiteral("MSU-1 music"), QStringLiteral("Palette tables"),
    QStringLiteral("Coprocessor chips (SuperFX, SA-1)"),
};

// Wraps a library object in a port document; for example, doc("{}") gives {"port": "Test",
// "library": {}}.
std::string doc(const std::string& library)
{
    return "{\"port\": \"Test\", \"library\": " + library + "}";
}

// Keeps the row order, so a comparison also checks that rows come sorted.
std::vector<int> ids(const std::vector<LibraryFunction>& rows)
{
    std::vector<int> out;
    for (const LibraryFunction& r : rows)
        out.push_back(r.id);
    return out;
}

// Both ends are included: range(40, 43) gives 40, 41, 42 and 43, and from > to gives an empty
// vector.
std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

// Sets or clears environment variables for one test and puts the old values back afterwards.
class EnvScope {
public:
    // The old value is remembered before it is overwritten.
    void set(const char* name, const QByteArray& value)
    {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }
    ~EnvScope()
    {
        // Latest first, so a variable set twice ends up with the value it had before the first change.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            // Entries are undone newest first, so a variable changed twice ends at its value from
            // before the first change.
            const auto& [name, value] = *it;
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    void remember(const char* name)
    {
        // An unset variable is recorded as a null QByteArray, which the destructor turns back into
        // an unset variable.
        saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
    }
    // The name pointer is kept as given, so the name must stay alive until the destructor runs;
    // every call here passes a string literal.
    std::vector<std::pair<const char*, QByteArray>> saved;
};

// Opens the dialog and runs `inspect` on it once it runs modally; then closes it with its "Close" button.
// Returns false when the dialog never showed up.
// With open false, something else (a queued button click) opens it; this then waits for it to be closed.
bool inspectDialog(const std::string& docJson, const std::function<void(QDialog&)>& inspect, QWidget* parent = nullptr,
                   bool open = true)
{
    // Set once the dialog has been inspected; the caller's result and the guard against a second
    // inspection both rest on it.
    bool seen = false;
    // Polling is needed because the dialog runs its own modal event loop: the timer fires inside
    // that nested loop, while showLibraryReference has not yet returned.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* dialog = nullptr;
        // The last visible QDialog among the top-level widgets is taken.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                dialog = d;
        // Only once the dialog's own event loop runs: before that it is still being set up.
        if (!dialog || dialog->windowTitle() != kTitle || seen || QThread::currentThread()->loopLevel() < 1)
            return;
        // seen is set and polling stopped before inspect runs, so a timeout delivered during the
        // inspection cannot start a second one.
        seen = true;
        poll.stop();
        inspect(*dialog);
        // Closing through the dialog's own button lets the modal loop end, so the call waiting in
        // showLibraryReference can return.
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Close"))
                b->click();
        if (dialog->isVisible())
            dialog->reject(); // an inspection that failed early still must not leave the dialog hanging
    });
    poll.start();
    // With open true, showLibraryReference blocks until the dialog is closed, and seen then tells
    // whether the poll ever caught it.
    if (open)
        showLibraryReference(parent, docJson);
    else
        return QTest::qWaitFor([&] { return seen; }, 10000);
    return seen;
}

// Column 2 holds the function name. Rows are read in their current visual order, so a re-sorted
// table gives names in sorted order.
QStringList visibleNames(QTableWidget* table)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        if (!table->isRowHidden(r))
            out << table->item(r, 2)->text();
    return out;
}

} // namespace

class LibraryReferenceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void leadingIntSaturates_data();
    void leadingIntSaturates();
    void versionIsClampedWhileADouble_data();
    void versionIsClampedWhileADouble();
    void idKeysGiveClampedRanges_data();
    void idKeysGiveClampedRanges();
    void libraryFilesHaveTheirRows();
    void withoutLibraryReadsAsVersionOne();
    void idSetPicksRowsOfTheFile();
    void newerVersionFallsBackToSignatures();
    void fallbackSortsKeysByNumber();
    void fallbackSurvivesHugeKeys();
    void engineReferenceHasElevenSections();
    void engineReferenceNamesPagesAsShown();
    void copyTextKeepsPercentSigns();
    void dialogShowsTheListing();
    void searchIsCaseInsensitiveAndSkipsIds();
    void idColumnSortsByNumber();
    void copyButtonPutsEverythingOnTheClipboard();
    void libtabChoosesTheSecondTabOnlyForOne_data();
    void libtabChoosesTheSecondTabOnlyForOne();
    void libshotSavesPictureAndReturns();
    void switchesButtonOpensItForThePort();
};

void LibraryReferenceTest::initTestCase()
{
    // Both variables change what showLibraryReference does (save a picture and return, or pick a
    // tab), so values inherited from the shell must not leak into the tests.
    qunsetenv("MRV_LIBSHOT");
    qunsetenv("MRV_LIBTAB");
}

void LibraryReferenceTest::leadingIntSaturates_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QByteArray("12") << 12;
    QTest::newRow("space, sign, tail") << QByteArray(" \t-12abc") << -12;
    QTest::newRow("plus") << QByteArray("+7") << 7;
    QTest::newRow("no digits") << QByteArray("abc") << 0;
    QTest::newRow("sign only") << QByteArray("-") << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("int max") << QByteArray("2147483647") << INT_MAX;
    QTest::newRow("one past int max") << QByteArray("2147483648") << INT_MAX;
    QTest::newRow("int min") << QByteArray("-2147483648") << INT_MIN;
    QTest::newRow("long run") << QByteArray("99999999999999999999999999999999") << INT_MAX;
    QTest::newRow("long negative run") << QByteArray("-99999999999999999999999999999999") << INT_MIN;
}

void LibraryReferenceTest::leadingIntSaturates()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(leadingInt(text.toStdString()), value);
}

void LibraryReferenceTest::versionIsClampedWhileADouble_data()
{
    QTest::addColumn<QByteArray>("libVer");
    QTest::addColumn<int>("version");
    QTest::newRow("3") << QByteArray("3") << 3;
    QTest::newRow("2.9 cut") << QByteArray("2.9") << 2;
    QTest::newRow("0") << QByteArray("0") << 1;
    QTest::newRow("0.5") << QByteArray("0.5") << 1;
    QTest::newRow("negative") << QByteArray("-4") << 1;
    QTest::newRow("150") << QByteArray("150") << 99;
    QTest::newRow("99.9") << QByteArray("99.9") << 99;
    QTest::newRow("1e300") << QByteArray("1e300") << 99;
    QTest::newRow("-1e300") << QByteArray("-1e300") << 1;
    QTest::newRow("3e9, past int") << QByteArray("3e9") << 99;
    QTest::newRow("string") << QByteArray("\"5\"") << 1;
    QTest::newRow("null") << QByteArray("null") << 1;
}

void LibraryReferenceTest::versionIsClampedWhileADouble()
{
    QFETCH(QByteArray, libVer);
    QFETCH(int, version);
    const mrv::JsonValue lib = mrv::parseJson("{\"lib_ver\": " + libVer.toStdString() + "}");
    QCOMPARE(libraryVersion(lib), version);
    // The listing's header names the same version, whichever way the rows are found.
    const LibraryListing listing = loadLibraryListing(doc("{\"lib_ver\": " + libVer.toStdString() + "}"));
    QCOMPARE(listing.version, version);
    QVERIFY2(listing.header.startsWith(QStringLiteral("Library version %1").arg(version)), qPrintable(listing.header));
}

void LibraryReferenceTest::idKeysGiveClampedRanges_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<std::vector<int>>("expected");
    QTest::newRow("single") << QByteArray("12") << std::vector<int>{12};
    QTest::newRow("range") << QByteArray("40-43") << range(40, 43);
    QTest::newRow("reversed range") << QByteArray("43-40") << std::vector<int>{43};
    QTest::newRow("negative") << QByteArray("-5") << range(0, 5);
    QTest::newRow("no digits") << QByteArray("x") << std::vector<int>{0};
    QTest::newRow("past 255") << QByteArray("300") << std::vector<int>{255};
    QTest::newRow("range past 255") << QByteArray("250-999") << range(250, 255);
    QTest::newRow("long digit run") << QByteArray("99999999999999999999") << std::vector<int>{255};
    QTest::newRow("long range end") << QByteArray("254-99999999999999999999") << range(254, 255);
    QTest::newRow("long negative run") << QByteArray("-99999999999999999999") << range(0, 255);
}

void LibraryReferenceTest::idKeysGiveClampedRanges()
{
    QFETCH(QByteArray, key);
    QFETCH(std::vector<int>, expected);
    // Only the key matters here; the value "F x" is never checked.
    const mrv::JsonValue lib = mrv::parseJson("{\"ids\": {\"" + key.toStdString() + "\": \"F x\"}}");
    const std::set<int> got = libraryIds(lib);
    QCOMPARE(std::vector<int>(got.begin(), got.end()), expected);
}

void LibraryReferenceTest::libraryFilesHaveTheirRows()
{
    // Row counts of the compiled-in library files for versions 1 to 5. Each file holds ids 0 to
    // count - 1, and each row's name and group equal kFunctions at its id.
    const int counts[] = {64, 68, 83, 88, 91};
    QString calling;
    for (int v = 1; v <= 5; ++v) {
        const LibraryListing listing = loadLibraryListing(doc("{\"lib_ver\": " + std::to_string(v) + "}"));
        QCOMPARE(listing.version, v);
        QCOMPARE(ids(listing.rows), range(0, counts[v - 1] - 1));
        QCOMPARE(listing.header, QStringLiteral("Library version %1: %2 functions.").arg(v).arg(counts[v - 1]));
        for (const LibraryFunction& row : listing.rows) {
            QCOMPARE(row.name, QString::fromLatin1(kFunctions[std::size_t(row.id)].first));
            QCOMPARE(row.group, QString::fromLatin1(kFunctions[std::size_t(row.id)].second));
            QVERIFY2(!row.params.isEmpty() && !row.returns.isEmpty() && !row.desc.isEmpty(), qPrintable(row.name));
        }
        QVERIFY(!listing.calling.isEmpty());
        QVERIFY(!listing.chipNote.isEmpty());
        // The calling text must be identical across all five versions.
        if (v > 1)
            QCOMPARE(listing.calling, calling); // the same calling text in every version
        calling = listing.calling;
    }
}

void LibraryReferenceTest::withoutLibraryReadsAsVersionOne()
{
    // No library key, unparsable text and empty text all fall back to version 1 and its 64 rows.
    for (const std::string& text : {std::string("{\"port\": \"x\"}"), std::string("not json"), std::string()}) {
        const LibraryListing listing = loadLibraryListing(text);
        QCOMPARE(listing.version, 1);
        QCOMPARE(ids(listing.rows), range(0, 63));
        QCOMPARE(listing.header, QStringLiteral("Library version 1: 64 functions."));
    }
}

void LibraryReferenceTest::idSetPicksRowsOfTheFile()
{
    // For a version with a file, ids only choose which rows of the file are shown: "5-7" gives 5,
    // 6 and 7, and the values in the port text are ignored.
    const LibraryListing listing = loadLibraryListing(doc(R"({"lib_ver": 5, "ids": {"0": "INFO", "5-7": "x"}})"));
    QCOMPARE(ids(listing.rows), (std::vector<int>{0, 5, 6, 7}));
    QCOMPARE(listing.rows[1].name, QStringLiteral("SQRT16")); // the file's texts, not the port's signatures
    QCOMPARE(listing.header, QStringLiteral("Library version 5: 4 functions."));

    // Ids the file doesn't have: an empty table, but the file's texts all the same.
    const LibraryListing none = loadLibraryListing(doc(R"({"lib_ver": 1, "ids": {"200": "x"}})"));
    QVERIFY(none.rows.empty());
    QCOMPARE(none.header, QStringLiteral("Library version 1: 0 functions."));
    QVERIFY(!none.calling.isEmpty());
}

void LibraryReferenceTest::newerVersionFallsBackToSignatures()
{
    // Version 7 has no file, so the rows come from the port's own entries. Each key gives one row
    // at the start of its range ("5-7" gives only 5). The first word of the value is the name and
    // the rest is the description. The calling sentence is built from slot, args, results and
    // return, and unknown keys such as "extra" are ignored.
    const LibraryListing listing = loadLibraryListing(doc(
        R"({"lib_ver": 7, "ids": {"5-7": "SQRT16", "0": "INFO Version and count of the library."},
            "slot": "$00:FF90", "args": "a0-a15", "results": "r0-r15", "return": "Carry set on error.", "extra": 1})"));
    QCOMPARE(listing.version, 7);
    QCOMPARE(ids(listing.rows), (std::vector<int>{0, 5}));
    QCOMPARE(listing.rows[0].name, QStringLiteral("INFO"));
    QCOMPARE(listing.rows[0].desc, QStringLiteral("Version and count of the library."));
    QCOMPARE(listing.rows[1].name, QStringLiteral("SQRT16"));
    QCOMPARE(listing.rows[1].desc, QString());
    QVERIFY(listing.rows[0].group.isEmpty() && listing.rows[0].params.isEmpty() && listing.rows[0].returns.isEmpty());
    QCOMPARE(listing.calling,
             QStringLiteral("lib_call: $00:FF90. Arguments a0-a15, results r0-r15. Carry set on error."));
    QVERIFY(listing.chipNote.isEmpty());
    QCOMPARE(listing.header, QStringLiteral("Library version 7 (this patcher has no detailed notes for it: the ROM's "
                                            "own one-line signatures are shown)."));

    // Without "ids" the table is empty and the calling text is only the frame of the sentence.
    const LibraryListing bare = loadLibraryListing(doc(R"({"lib_ver": 6, "slot": 3})"));
    QVERIFY(bare.rows.empty());
    QCOMPARE(bare.calling, QStringLiteral("lib_call: . Arguments , results . "));
}

void LibraryReferenceTest::fallbackSortsKeysByNumber()
{
    // Keys are ordered by their numeric value (9, 10, 100), not as strings, which would put "9"
    // last.
    const LibraryListing listing =
        loadLibraryListing(doc(R"({"lib_ver": 50, "ids": {"10": "TEN a", "9": "NINE b", "100": 5}})"));
    QCOMPARE(ids(listing.rows), (std::vector<int>{9, 10, 100}));
    QCOMPARE(listing.rows[0].name, QStringLiteral("NINE"));
    QCOMPARE(listing.rows[2].name, QString()); // a value that isn't a string gives an empty row
}

void LibraryReferenceTest::fallbackSurvivesHugeKeys()
{
    // 1e300 clamps to version 99, which has no file. In this path the keys go through the
    // saturating leadingInt without the 0..255 clamp, so they become INT_MIN and INT_MAX.
    const LibraryListing listing = loadLibraryListing(
        doc(R"({"lib_ver": 1e300, "ids": {"99999999999999999999": "BIG", "-99999999999999999999": "SMALL"}})"));
    QCOMPARE(listing.version, 99);
    QCOMPARE(ids(listing.rows), (std::vector<int>{INT_MIN, INT_MAX}));
}

void LibraryReferenceTest::engineReferenceHasElevenSections()
{
    QString html;
    // plain starts with text of its own to prove buildEngineReference appends rather than
    // replaces.
    QString plain = QStringLiteral("kept\n");
    buildEngineReference(html, plain);
    QVERIFY(plain.startsWith(QStringLiteral("kept\n"))); // appends

    QStringList titles;
    // Each heading is the text between an <h3> and the next </h3>.
    for (qsizetype at = html.indexOf(QStringLiteral("<h3>")); at >= 0; at = html.indexOf(QStringLiteral("<h3>"), at + 1))
        titles << html.mid(at + 4, html.indexOf(QStringLiteral("</h3>"), at) - at - 4);
    QStringList escaped;
    for (const QString& t : kSectionTitles)
        escaped << t.toHtmlEscaped();
    QCOMPARE(titles, escaped);
    QVERIFY(html.startsWith(QStringLiteral("<h3>Calling the engine (trampolines)</h3><p>")));
    QCOMPARE(html.count(QStringLiteral("<ul>")), html.count(QStringLiteral("</ul>")));
    QVERIFY(html.count(QStringLiteral("<li>")) >= 11);
    // Every HTML list item must have its plain-text counterpart, which begins with "\n  * ".
    QCOMPARE(html.count(QStringLiteral("<li>")), plain.count(QStringLiteral("\n  * ")));
    QVERIFY(plain.contains(QStringLiteral("\nCalling the engine (trampolines)\n")));
    QVERIFY(plain.endsWith(QStringLiteral("\n\n"))); // every section ends with an empty line
}

// The window's tab texts double "&" only to escape Qt's mnemonic marker; the reference is rich text, where a
// doubled "&" would show as typed, so it names the pages as the user reads them on the tabs.
void LibraryReferenceTest::engineReferenceNamesPagesAsShown()
{
    QString html;
    QString plain;
    buildEngineReference(html, plain);
    // The plain text is what gets copied to the clipboard, where a doubled "&" would show as
    // typed.
    QVERIFY2(!plain.contains(QStringLiteral("&&")), qPrintable(plain));
    QVERIFY(plain.contains(QStringLiteral("Fonts & Symbols page")));
    QVERIFY(plain.contains(QStringLiteral("Splash & Sound page")));
    QVERIFY(html.contains(QStringLiteral("Fonts &amp; Symbols page")));
    QVERIFY(!html.contains(QStringLiteral("&amp;&amp;")));
}

void LibraryReferenceTest::copyTextKeepsPercentSigns()
{
    // The row texts carry arg()-style markers and a bare "%", which must come out literally. Empty
    // fields still produce their "in:", "out:" and description lines.
    const std::vector<LibraryFunction> rows = {
        {7, QStringLiteral("G%1"), QStringLiteral("N%2"), QStringLiteral("a0 = 50%"), QStringLiteral("r0"),
         QStringLiteral("Does %3.")},
        {12, QStringLiteral("Text"), QStringLiteral("FONT_GET"), QString(), QString(), QString()},
    };
    // The layout is the calling text, a blank line, then per row "id  name  [group]" and three
    // indented lines followed by a blank line, and finally the reference text.
    QCOMPARE(libraryCopyText(rows, QStringLiteral("Call it."), QStringLiteral("REF\n")),
             QStringLiteral("Call it.\n\n"
                            "7  N%2  [G%1]\n    in:  a0 = 50%\n    out: r0\n    Does %3.\n\n"
                            "12  FONT_GET  [Text]\n    in:  \n    out: \n    \n\n"
                            "REF\n"));
}

void LibraryReferenceTest::dialogShowsTheListing()
{
    // Version 5 has a file, so the empty id values still give full rows for ids 0, 5, 6 and 7.
    const bool seen = inspectDialog(doc(R"({"lib_ver": 5, "ids": {"0": "", "5-7": ""}})"), [](QDialog& d) {
        QCOMPARE(QApplication::activeModalWidget(), &d);
        QCOMPARE(d.size(), QSize(1150, 720)); // no parent: a 1280 x 800 area is assumed
        auto* header = d.findChild<QLabel*>();
        QVERIFY(header);
        QCOMPARE(header->textFormat(), Qt::RichText);
        QVERIFY(header->wordWrap());
        QVERIFY(header->text().startsWith(QStringLiteral("<b>Library version 5: 4 functions.</b><br>Turn on")));
        QVERIFY(header->text().contains(QStringLiteral("<br><i>The library has no SuperFX functions.")));
        QVERIFY(header->text().endsWith(QStringLiteral("palette tables and the coprocessor chips.")));

        auto* tabs = d.findChild<QTabWidget*>();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Functions"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Engine reference"));
        QCOMPARE(tabs->currentIndex(), 0);
        auto* browser = qobject_cast<QTextBrowser*>(tabs->widget(1));
        QVERIFY(browser && !browser->openLinks());

        auto* search = d.findChild<QLineEdit*>();
        QCOMPARE(search->placeholderText(), QStringLiteral("Search (name, group, parameters, description)..."));
        auto* table = d.findChild<QTableWidget*>();
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->columnCount(), 6);
        QStringList labels;
        for (int c = 0; c < 6; ++c)
            labels << table->horizontalHeaderItem(c)->text();
        QCOMPARE(labels, (QStringList{"ID", "Group", "Function", "Parameters (a0-a15)", "Returns (r0-r15)",
                                      "What it does"}));
        QVERIFY(!table->verticalHeader()->isVisible());
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        // The id is stored as an int, not text, which makes the column sort by number.
        QCOMPARE(table->item(1, 0)->data(Qt::DisplayRole).typeId(), QMetaType::Int);
        QCOMPARE(table->item(1, 0)->data(Qt::DisplayRole).toInt(), 5);
        // Only the id cell lacks a tooltip; every other cell's tooltip repeats its text, so
        // cut-off text can still be read.
        QVERIFY(!table->item(1, 0)->data(Qt::ToolTipRole).isValid());
        QCOMPARE(table->item(1, 2)->text(), QStringLiteral("SQRT16"));
        QCOMPARE(table->item(1, 2)->font().weight(), QFont::Bold);
        for (int c = 1; c <= 5; ++c)
            QCOMPARE(table->item(1, c)->data(Qt::ToolTipRole).toString(), table->item(1, c)->text());
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(2), QHeaderView::ResizeToContents);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(5), QHeaderView::Stretch);
        // Wrapped cells get their full height: a long description needs more than one line.
        QVERIFY(table->rowHeight(0) > table->fontMetrics().height() + 4);
    });
    QVERIFY(seen);
}

void LibraryReferenceTest::searchIsCaseInsensitiveAndSkipsIds()
{
    const bool seen = inspectDialog(doc(R"({"lib_ver": 5, "ids": {"0": "", "5-7": ""}})"), [](QDialog& d) {
        auto* search = d.findChild<QLineEdit*>();
        auto* table = d.findChild<QTableWidget*>();
        search->setText(QStringLiteral("sqrt"));
        QCOMPARE(visibleNames(table), QStringList{"SQRT16"});
        search->setText(QStringLiteral("memory")); // the group column
        QCOMPARE(visibleNames(table), (QStringList{"MEMFAR", "FILLFAR"}));
        search->setText(QStringLiteral("7")); // id 7 is there, but no other cell holds a 7
        QCOMPARE(visibleNames(table), QStringList());
        search->setText(QStringLiteral("65535")); // digits inside the parameters do count
        // SQRT16 and MEMFAR both mention 65535 in their parameter text.
        QCOMPARE(visibleNames(table), (QStringList{"SQRT16", "MEMFAR"}));
        search->setText(QStringLiteral("fills  a")); // used as typed: two spaces match nothing
        QCOMPARE(visibleNames(table), QStringList());
        // Clearing the search shows every row again, in its original order.
        search->clear();
        QCOMPARE(visibleNames(table), (QStringList{"INFO", "SQRT16", "MEMFAR", "FILLFAR"}));
    });
    QVERIFY(seen);
}

void LibraryReferenceTest::idColumnSortsByNumber()
{
    const bool seen = inspectDialog(doc(R"({"lib_ver": 5})"), [](QDialog& d) {
        auto* table = d.findChild<QTableWidget*>();
        // Version 5 without ids lists all 91 rows of the file.
        QCOMPARE(table->rowCount(), 91);
        for (int r : {0, 2, 9, 10, 11, 90})
            QCOMPARE(table->item(r, 0)->data(Qt::DisplayRole).toInt(), r);
        table->sortByColumn(0, Qt::DescendingOrder);
        QCOMPARE(table->item(0, 0)->data(Qt::DisplayRole).toInt(), 90);
        // Descending by number puts id 90 first and id 9 at row 90 - 9 = 81; a text sort would
        // have put "9" above "10".
        QCOMPARE(table->item(81, 0)->data(Qt::DisplayRole).toInt(), 9);
        // A search after re-sorting still hides by what each row holds.
        d.findChild<QLineEdit*>()->setText(QStringLiteral("sa1_ca"));
        QCOMPARE(visibleNames(table), QStringList{"SA1_CALL"});
    });
    QVERIFY(seen);
}

void LibraryReferenceTest::copyButtonPutsEverythingOnTheClipboard()
{
    const std::string text = doc(R"({"lib_ver": 3, "ids": {"1-2": ""}})");
    QString copied;
    const bool seen = inspectDialog(text, [&](QDialog& d) {
        d.findChild<QLineEdit*>()->setText(QStringLiteral("mul16")); // hidden rows are copied too
        d.findChild<QTableWidget*>()->sortByColumn(0, Qt::DescendingOrder);
        // The clipboard is cleared first so that stale content cannot satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Copy all as text"))
                b->click();
        copied = QGuiApplication::clipboard()->text();
    });
    QVERIFY(seen);
    const LibraryListing listing = loadLibraryListing(text);
    QString html;
    QString plain;
    buildEngineReference(html, plain);
    QCOMPARE(copied, libraryCopyText(listing.rows, listing.calling, plain));
    QVERIFY(copied.startsWith(listing.calling + QStringLiteral("\n\n1  MUL8x8  [Math]\n    in:  a0 = x")));
    QVERIFY(copied.contains(QStringLiteral("\n\n2  MUL16x16  [Math]\n")));
    QVERIFY(copied.endsWith(plain));
}

void LibraryReferenceTest::libtabChoosesTheSecondTabOnlyForOne_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("tab");
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("01") << QByteArray("01") << 0;
    QTest::newRow("true") << QByteArray("true") << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
}

void LibraryReferenceTest::libtabChoosesTheSecondTabOnlyForOne()
{
    QFETCH(QByteArray, value);
    QFETCH(int, tab);
    EnvScope env;
    env.set("MRV_LIBTAB", value);
    int shown = -1;
    QVERIFY(inspectDialog(doc("{}"), [&](QDialog& d) { shown = d.findChild<QTabWidget*>()->currentIndex(); }));
    QCOMPARE(shown, tab);
}

void LibraryReferenceTest::libshotSavesPictureAndReturns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.png"));
    EnvScope env;
    env.set("MRV_LIBSHOT", path.toLocal8Bit());
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    showLibraryReference(&parent, doc(R"({"lib_ver": 2})")); // returns without anyone closing it
    QVERIFY(parent.findChildren<QDialog*>().isEmpty());
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage picture = reader.read();
    const QRect avail = parent.screen()->availableGeometry();
    // The saved size in device-independent pixels is 1150 × 720, shrunk to 40 pixels narrower and
    // 60 pixels lower than the screen's available area when that is smaller.
    QCOMPARE(picture.size() / picture.devicePixelRatio(),
             QSize(std::min(avail.width() - 40, 1150), std::min(avail.height() - 60, 720)));

    // A path that can't be written is ignored.
    env.set("MRV_LIBSHOT", dir.filePath(QStringLiteral("no/such/folder/x.png")).toLocal8Bit());
    showLibraryReference(&parent, doc("{}"));
}

void LibraryReferenceTest::switchesButtonOpensItForThePort()
{
    mrv::fixture::PortOptions options;
    // Version 4 has a file, so ids 1 and 83 to 85 give the file's MUL8x8, SA1_INFO, SA1_PING and
    // SA1_CHR4BPP.
    options.docOverride = R"({"port": "Lib", "library": {"lib_ver": 4, "ids": {"83-85": "", "1": ""}}})";
    MainWindow window;
    window.show();
    appfix::Access::loadPortImage(window, mrv::PortImage(mrv::fixture::makePort(options)), QStringLiteral("test"));
    QPushButton* open = nullptr;
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Utility functions && engine reference..."))
            open = b;
    QVERIFY(open);
    QStringList names;
    QWidget* parent = nullptr;
    // The click is queued so that inspectDialog's poll timer already exists when the button opens
    // the modal dialog.
    QTimer::singleShot(0, open, &QPushButton::click);
    // The document text is unused because open is false; the window supplies the port's document
    // itself.
    const bool seen = inspectDialog(std::string(), [&](QDialog& d) {
        parent = d.parentWidget();
        names = visibleNames(d.findChild<QTableWidget*>());
    }, nullptr, /*open=*/false);
    QVERIFY(seen);
    // The dialog must be parented to the main window that opened it.
    QCOMPARE(parent, &window);
    QCOMPARE(names, (QStringList{"MUL8x8", "SA1_INFO", "SA1_PING", "SA1_CHR4BPP"}));
}

QTEST_MAIN(LibraryReferenceTest)
#include "library_reference_test.moc"
