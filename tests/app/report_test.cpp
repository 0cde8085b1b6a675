// The Info page's report, read as a person reads it (the browser's plain text) on fixture files: what it says
// before and after a load, that its checksums and header fields are those of the image a save would write, that
// texts from files show as typed rather than as markup, "Copy all", and how refreshes treat the reader's place.

#include "tests/app/app_fixture.h"

#include "core/checksums.h"
#include "core/rom_identify.h"
#include "views/outside_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBoundaryFinder>
#include <QTextBrowser>
#include <QtTest>

#include <algorithm>
#include <memory>

using appfix::Access;
using appfix::invoke;
using mrv::Bytes;
namespace fx = mrv::fixture;

namespace {

// Builds MainWindows over fixture sample sets and reads the Info page's report as its browser's
// plain text, checking it against values computed independently from the core (checksums, SNES
// header fields, database entries). In that plain text each paragraph and each table cell is a
// line of its own, so the helpers take a row's value as the line after its label and a section as
// the lines from its heading to the next known heading. Window sets the working directory before
// the MainWindow is created, which decides whether games.json is found. Tests drive slots by name
// through invoke and reach window state through Access, often switching to the Info tab to get the
// report rebuilt before reading it.
const QChar kEmDash(0x2014);

// QString::arg pads to at least `width` digits and never cuts, then the result is upper-cased; for
// example hexText(0x1A, 4) gives "001A" and hexText(0x12345, 4) gives "12345".
QString hexText(std::uint64_t value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// The report as the user sees it: one line per paragraph or table cell.
QStringList lines(MainWindow& w)
{
    // An empty paragraph becomes an empty string in the list, so indexes still line up with the
    // report's paragraphs and cells.
    return Access::report(w)->toPlainText().split(QLatin1Char('\n'));
}

// The value shown beside the first row with this label after the heading `after` (a row label is a table cell of
// its own, its value the cell that follows). A null string when there is no such row.
QString row(MainWindow& w, const QString& label, const QString& after = QString())
{
    // The text is read fresh on every call, so a row read after a tab change sees the rebuilt
    // report.
    const QStringList l = lines(w);
    qsizetype i = 0;
    if (!after.isEmpty()) {
        // With a heading given, the search starts at the heading itself, so the first matching
        // label at or after it wins; a missing heading gives a null string at once.
        i = l.indexOf(after);
        if (i < 0)
            return QString();
    }
    // The bound i + 1 < size skips a label on the very last line, which has no value cell after
    // it.
    for (; i + 1 < l.size(); ++i) {
        if (l[i] == label)
            return l[i + 1];
    }
    // A null string, not an empty one, means the row is absent; tests tell these apart, for
    // example a "Fonts" row of "0: " or a "Size" row left out.
    return QString();
}

// The lines of one section: from its heading up to the next heading in `headings` (or the end).
QStringList section(MainWindow& w, const QString& heading, const QStringList& headings)
{
    const QStringList l = lines(w);
    // Only the first line equal to the heading is used, so a title repeated elsewhere in the
    // report would move the section.
    const qsizetype start = l.indexOf(heading);
    if (start < 0)
        return {};
    // The scan starts one past the heading, so `headings` may include the heading itself, as the
    // supported-games tests do when they pass every title.
    qsizetype end = start + 1;
    while (end < l.size() && !headings.contains(l[end]))
        ++end;
    // The heading line is part of the result; when no later heading is found the section runs to
    // the end of the report.
    return l.mid(start, end - start);
}

QPushButton* copyAllButton(MainWindow& w)
{
    // Searches all descendants of the report page, not only its direct children, and matches the
    // visible text exactly; a null result lets callers fail with QVERIFY.
    for (QPushButton* b : Access::reportPage(w)->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Copy all"))
            return b;
    return nullptr;
}

// Members are built in declaration order, so the temporary directory exists before cwd uses its
// path, and cwd is in effect before the constructor body creates the MainWindow; destruction runs
// the other way, so the window goes before the directory is restored.
struct Window {
    // A null set points the working directory at the empty temporary directory, which is how a
    // window without games.json is made.
    explicit Window(appfix::SampleSet* set) : cwd(set ? set->root() : empty.path()) { w = std::make_unique<MainWindow>(); }
    QTemporaryDir empty;
    appfix::SampleSet::Cwd cwd;
    std::unique_ptr<MainWindow> w;
};

} // namespace

class ReportTest : public QObject {
    Q_OBJECT

private slots:
    void beforeALoad();
    void withoutGamesJson();
    void pageWidgets();
    void snesImageRowsDescribeTheOutputImage();
    void manifestRows();
    void sourceNesRomRows();
    void gameRowFromTheDatabaseNamesTheLaterOfTwo();
    void supportedGames();
    void supportedGamesHeaderFacts_data();
    void supportedGamesHeaderFacts();
    void missingBasePatchTurnsOnlyItsRowRed();
    void textsFromFilesShowAsTyped();
    void copyAllGivesThePlainText();
    void longRunsGetPlacesToBreak_data();
    void longRunsGetPlacesToBreak();
    void aLongNameShowsWholeAndCopiesAsItIs_data();
    void aLongNameShowsWholeAndCopiesAsItIs();
    void refreshesKeepTheScrollPositionAndFollowTheInfoTab();
};

// The sample set holds three games, which is where the "3 game(s)" count and the three titles come
// from.
void ReportTest::beforeALoad()
{
    appfix::SampleSet set;
    Window s(&set);
    const QString text = Access::report(*s.w)->toPlainText();
    QVERIFY(text.startsWith(QStringLiteral("For players and romhackers. The options in TEAM Morvak Patcher are not "
                                           "just for changing how a game plays.")));
    QVERIFY(text.contains(QStringLiteral("\nSelected ROM\nNothing loaded yet. Open your NES ROM (or a built port) above.\n")));
    QVERIFY(!text.contains(QStringLiteral("SNES image")));
    QVERIFY(text.contains(QStringLiteral("\nSupported games\n3 game(s). Use exactly this NES dump (the same game data "
                                         "under another iNES header, or with none, works too).\n")));
    // Checked with contains on the line list, so each title must be a whole line of its own, as
    // section and row headings need.
    for (const char* title : {"Alpha Quest", "Bravo Knights", "Charlie's Cavern"})
        QVERIFY2(lines(*s.w).contains(QString::fromUtf8(title)), title);
}

void ReportTest::withoutGamesJson()
{
    // With the empty directory as working directory the database is absent, and the report must
    // end with the supported-games heading and its not-found message.
    Window s(nullptr);
    QVERIFY(Access::report(*s.w)->toPlainText().endsWith(
        QStringLiteral("Supported games\ngames.json was not found next to the program.")));

    // A port opened without a database: no "Game" row, since the window has no game and nothing to look one up in.
    appfix::SampleSet set;
    // The port comes from a separate sample set and is opened by its full path, while the working
    // directory stays the empty one.
    invoke(*s.w, "openPortFile", set.put(QStringLiteral("p.sfc"), set.ports[0]));
    QVERIFY(Access::port(*s.w).isPort());
    // 64 is the length of a SHA-256 digest in hex, so the port's recorded source digest is shown
    // even with no database to look it up in.
    QVERIFY(row(*s.w, QStringLiteral("Expected SHA-256")).size() == 64);
    QVERIFY(row(*s.w, QStringLiteral("Game")).isNull());
}

void ReportTest::pageWidgets()
{
    Window s(nullptr);
    QTextBrowser* browser = Access::report(*s.w);
    QVERIFY(browser);
    // Links in the report must not open an external browser when clicked.
    QVERIFY(!browser->openExternalLinks());
    QVERIFY(Access::reportPage(*s.w)->isAncestorOf(browser));
    // The document uses the widget's font, and that font is larger than the application default.
    QCOMPARE(browser->document()->defaultFont(), browser->font());
    QVERIFY(browser->font().pointSizeF() > QApplication::font().pointSizeF());
    QPushButton* copy = copyAllButton(*s.w);
    QVERIFY(copy);
    QCOMPARE(copy->toolTip(), QStringLiteral("Copy this page as plain text (for a bug report or a forum post)."));
}

void ReportTest::snesImageRowsDescribeTheOutputImage()
{
    appfix::SampleSet set;
    Window s(&set);
    MainWindow& w = *s.w;
    invoke(w, "openNesFile", set.nesPath("alpha"));
    QVERIFY(Access::port(w).isPort());

    // "Smallest" makes the saved image differ from the port in memory: the report must describe the saved one.
    // A broken checksum in the port shows that the saved image's checksum is fixed.
    Access::port(w).image[0x7FDE] ^= 0xFF;
    // The option is found by its label, among every radio button in the window.
    for (QRadioButton* r : w.findChildren<QRadioButton*>())
        if (r->text() == QStringLiteral("Smallest (no empty space)"))
            r->setChecked(true);
    // The trip through the output page makes the last selection of the Info tab a real change of
    // tab, which is what rebuilds the report, as the refresh test shows.
    Access::tabs(w)->setCurrentWidget(Access::reportPage(w));
    Access::tabs(w)->setCurrentWidget(Access::outputPage(w));
    Access::tabs(w)->setCurrentWidget(Access::reportPage(w));

    // Expected values are taken from the image the window would save, not from the port held in
    // memory.
    mrv::PortImage out = Access::buildOutputImage(w);
    // Smaller than the port in memory, so rows that described the in-memory port could not pass by
    // chance.
    QVERIFY(out.image.size() < Access::port(w).image.size());
    const QString sec = QStringLiteral("SNES image (as it would be saved now)");
    // For example, an image of 524288 bytes would show "512 KB (524,288 bytes)".
    QCOMPARE(row(w, "Size", sec), QStringLiteral("%1 KB (%2 bytes)")
                                      .arg(out.image.size() / 1024)
                                      .arg(QString::fromStdString(mrv::withCommas(out.image.size()))));
    QCOMPARE(row(w, "CRC16", sec), hexText(mrv::crc16(out.image), 4));
    QCOMPARE(row(w, "CRC32", sec), hexText(mrv::crc32(out.image), 8));
    QCOMPARE(row(w, "SHA-256", sec), QString::fromStdString(mrv::sha256Hex(out.image)));

    const mrv::SnesHeader h = out.snesHeader();
    QCOMPARE(row(w, "Header title", sec), QStringLiteral("\"MRV TEST PORT\""));
    QCOMPARE(row(w, "Map mode", sec), QStringLiteral("$%1 %2 %3").arg(hexText(h.mapMode, 2), kEmDash, QString::fromStdString(h.mapModeName())));
    QCOMPARE(row(w, "Cartridge", sec), QStringLiteral("$%1 %2 %3").arg(hexText(h.chipset, 2), kEmDash, QString::fromStdString(h.chipsetName())));
    // The size byte is a power of two in KB; for example a byte of $0A gives "1024 KB class".
    QCOMPARE(row(w, "ROM size byte", sec), QStringLiteral("$%1 %2 %3 KB class").arg(hexText(h.romSize, 2), kEmDash).arg(1u << h.romSize));
    // Zero shows "none"; any other byte n shows 1 << n KB, for example 3 gives "8 KB".
    QCOMPARE(row(w, "SRAM", sec), h.ramSize == 0 ? QStringLiteral("none") : QStringLiteral("%1 KB").arg(1u << h.ramSize));
    QCOMPARE(row(w, "Region", sec), QStringLiteral("$%1 %2 %3").arg(hexText(h.region, 2), kEmDash, QString::fromStdString(h.regionName())));
    QCOMPARE(row(w, "Version", sec), QStringLiteral("1.%1").arg(h.version));
    QCOMPARE(row(w, "Checksum", sec), QStringLiteral("$%1 / complement $%2 %3 correct")
                                          .arg(hexText(h.checksum, 4), hexText(h.complement, 4), kEmDash));
    // Checksum and complement XOR to $FFFF, so the byte flipped in the port above was corrected in
    // the saved image and the row can say "correct".
    QCOMPARE(h.checksum ^ h.complement, 0xFFFF);
}

void ReportTest::manifestRows()
{
    appfix::SampleSet set;
    Window s(nullptr);
    MainWindow& w = *s.w;
    // A SuperFX port whose description carries an engine note, an MSU-1 song replaced and one picked, and FastROM off.
    fx::PortOptions o;
    // Chip 1 is the SuperFX, as the "Chip" row below expects.
    o.chip = 1;
    // Bit 9 is 0x200 and bit 24 is 0x01000000, which together give the "$01000200" Flags row.
    o.switchFlags = (1u << 9) | (1u << 24);
    o.docExtra = "\"spec\": \"engine 2.4\"";
    o.fontNames = {"Plain", "Bold", "Tall"};
    o.splashSounds = {false, true, true};
    o.nes = set.games[0].makeRom();
    mrv::PortImage p(fx::makePort(o));
    const std::vector<mrv::MsuSong> songs = p.msuSongs();
    QCOMPARE(songs.size(), std::size_t{4});
    // Song 1 is replaced in the ROM and song 0 is picked on the Music tab below, giving "1
    // replaced in the ROM, 1 picked".
    p.setMsuTrack(songs[1].id, 7);
    Access::loadPortImage(w, p, QStringLiteral("x.sfc"));
    Access::musicPicks(w)[songs[0].id] = MainWindow::MusicPick{QStringLiteral("a.wav"), 1.0, false, 0.0};
    // Choosing the Info tab after loading and picking makes the report include the Music tab pick.
    Access::tabs(w)->setCurrentWidget(Access::reportPage(w));

    const QString sec = QStringLiteral("TEAM Morvak manifest");
    QCOMPARE(row(w, "Spec", sec), QStringLiteral("engine 2.4")); // the later of two such members wins
    QCOMPARE(row(w, "Table layout", sec), QStringLiteral("this ROM (layout v1), 18 switches listed"));
    QCOMPARE(row(w, "Flags", sec), QStringLiteral("$01000200"));
    // Bit 24 (first splash) and bit 9 on; the on-bits as labels in table order.
    QStringList on;
    for (const mrv::SwitchInfo& r : mrv::switchTable())
        if (r.bit == 9 || r.bit == 24)
            on << QString::fromUtf8(r.label);
    // "Switches on" spans one line per label, so it is checked on the joined section text, between
    // its label and "Palette slot", instead of through row().
    QCOMPARE(section(w, sec, {QStringLiteral("Source NES ROM")}).join('\n').contains(
                 QStringLiteral("Switches on\n") + on.join('\n') + QStringLiteral("\nPalette slot")),
             true);
    QCOMPARE(row(w, "Palette slot", sec), QString::number(Access::port(w).paletteTable()));
    // MHz is printed with one decimal; the ROM limit is given in bytes and divided by 1048576 to
    // print whole MB.
    QCOMPARE(row(w, "Chip", sec), QStringLiteral("SuperFX (GSU-1) %1 %2 MHz (coprocessor header: FXPak Pro / emulators only, %3 MB max)")
                                      .arg(kEmDash)
                                      .arg(mrv::chipMhz(1), 0, 'f', 1)
                                      .arg(mrv::chipMaxRom(1) / 1048576));
    QCOMPARE(row(w, "Fonts", sec), QStringLiteral("3: Plain, Bold, Tall"));
    QCOMPARE(row(w, "Splash sounds", sec), QStringLiteral("splash 2, splash 3"));
    QCOMPARE(row(w, "MSU-1", sec), QStringLiteral("4 songs, 1 replaced in the ROM, 1 picked on the Music tab"));
    mrv::PortImage out = Access::buildOutputImage(w);
    // The offset is shown as six hex digits, and the smallest valid size comes from validRomSize
    // on that same offset, in KB.
    QCOMPARE(row(w, "Content ends", sec), QStringLiteral("$%1 (smallest valid size %2 KB)")
                                              .arg(hexText(out.contentSize(), 6))
                                              .arg(mrv::validRomSize(out.contentSize()) / 1024));

    // No chip, no fonts, no sounds, no MSU-1, no readable doc blob.
    fx::PortOptions bare;
    // The doc blob is cut off in the middle of a member, so no "Spec" row can be read from it.
    bare.docOverride = "{\"port\": \"BARE\", \"spec\": ";
    bare.fonts = false;
    bare.msu = false;
    bare.splashSounds = {false, false, false};
    bare.switchFlags = 0;
    Access::loadPortImage(w, mrv::PortImage(fx::makePort(bare)), QStringLiteral("bare.sfc"));
    QCOMPARE(row(w, "Chip", sec), QStringLiteral("None"));
    // The count is printed even when it is zero, leaving an empty name list after the colon.
    QCOMPARE(row(w, "Fonts", sec), QStringLiteral("0: "));
    QCOMPARE(row(w, "Splash sounds", sec), QStringLiteral("none"));
    QCOMPARE(row(w, "Switches on", sec), QStringLiteral("none"));
    // Both rows are left out entirely rather than shown empty.
    QVERIFY(row(w, "Spec", sec).isNull());
    QVERIFY(row(w, "MSU-1", sec).isNull());
}

void ReportTest::sourceNesRomRows()
{
    appfix::SampleSet set;
    Window s(&set);
    MainWindow& w = *s.w;
    invoke(w, "openNesFile", set.nesPath("alpha"));
    const Bytes rom = set.games[0].makeRom();
    const QString sec = QStringLiteral("Source NES ROM");
    // Searched from the top of the report, with no heading, so the first "Opened from" anywhere is
    // taken.
    QCOMPARE(row(w, "Opened from"), QStringLiteral("to be built from your Alpha Quest ROM"));
    // The selected ROM line names the game from the database together with the platform.
    QCOMPARE(lines(w).contains(QStringLiteral("Selected ROM: Alpha Quest SNES")), true);
    QCOMPARE(row(w, "Game", sec), QStringLiteral("Alpha Quest"));
    QCOMPARE(row(w, "Expected SHA-256", sec), QString::fromStdString(mrv::sha256Hex(rom)));
    // 16 + 32 KB + 8 KB, not a multiple of 1024.
    QCOMPARE(row(w, "Embedded copy", sec), QStringLiteral("at file $058000, 40,976 bytes (it matches the SHA-256 above)"));
    QCOMPARE(row(w, "NES ROM in use", sec), QStringLiteral("alpha.nes"));
    QCOMPARE(row(w, "Its CRC16", sec), hexText(mrv::crc16(rom), 4));
    QCOMPARE(row(w, "Its CRC32", sec), hexText(mrv::crc32(rom), 8));
    QCOMPARE(row(w, "Its SHA-256", sec), QString::fromStdString(mrv::sha256Hex(rom)));
    QCOMPARE(row(w, "Its header", sec), QStringLiteral("iNES, mapper 0, PRG 32 KB, CHR 8 KB, horizontal mirroring"));
    QCOMPARE(row(w, "Match", sec), QStringLiteral("exact"));

    // The same game under a ripper's old header: matched with a repair, which the report names.
    fx::NesRomOptions tagged = set.games[0].rom;
    tagged.rippedTag = true;
    // Opening a second NES file replaces the one in use, and the Match row then shows the window's
    // match note word for word.
    invoke(w, "openNesFile", set.put(QStringLiteral("tagged.nes"), fx::makeNesRom(tagged)));
    QCOMPARE(row(w, "NES ROM in use", sec), QStringLiteral("tagged.nes"));
    QCOMPARE(row(w, "Match", sec), toQString(Access::matchNote(w)));
    QVERIFY(!Access::matchNote(w).empty());
    // Either layout is accepted: the ripper-tag note inside the header cell after a line break, or
    // as a line of its own.
    QVERIFY(row(w, "Its header", sec).endsWith(
        QStringLiteral("\nbytes 7-15 hold a ripper tag (old header): ignored, as emulators do")) ||
            lines(w).contains(QStringLiteral("bytes 7-15 hold a ripper tag (old header): ignored, as emulators do")));

    // A port without its NES ROM and no NES ROM in use: neither the copy nor the "Its" rows.
    fx::PortOptions o;
    // The port records the ROM's digest but carries no embedded copy and no copied banks.
    o.nes = rom;
    o.embedNes = false;
    o.copyBanks = false;
    o.digest = fx::digestBytes(mrv::sha256Hex(rom));
    // Opening a port drops the NES ROM that was in use, so the "Its" rows and "NES ROM in use"
    // disappear.
    invoke(w, "openPortFile", set.put(QStringLiteral("bare.sfc"), fx::makePort(o)));
    QCOMPARE(row(w, "Embedded copy", sec), QStringLiteral("not in this image"));
    QVERIFY(row(w, "NES ROM in use", sec).isNull());
    QCOMPARE(row(w, "Game", sec), QStringLiteral("Alpha Quest")); // looked up by the port's SHA-256
}

void ReportTest::gameRowFromTheDatabaseNamesTheLaterOfTwo()
{
    std::vector<fx::GameSpec> games = fx::sampleGames();
    // The third entry copies the first with a new id and title, so two database entries share one
    // ROM and one digest.
    games[2] = games[0];
    games[2].id = "alpha2";
    games[2].title = "Alpha Quest Again";
    appfix::SampleSet set(games);
    Window s(&set);
    fx::PortOptions o;
    o.nes = games[0].makeRom();
    o.embedNes = false;
    o.copyBanks = false;
    o.digest = fx::digestBytes(mrv::sha256Hex(o.nes));
    invoke(*s.w, "openPortFile", set.put(QStringLiteral("p.sfc"), fx::makePort(o)));
    // An opened port leaves the window with no game, so the "Game" row can only come from a lookup
    // by the port's recorded digest, and that lookup must name the later of the two entries.
    QVERIFY(!Access::game(*s.w));
    QCOMPARE(row(*s.w, "Game", QStringLiteral("Source NES ROM")), QStringLiteral("Alpha Quest Again"));
}

void ReportTest::supportedGames()
{
    appfix::SampleSet set;
    Window s(&set);
    MainWindow& w = *s.w;
    const QStringList titles = {"Alpha Quest", "Bravo Knights", "Charlie's Cavern"};
    // Each game's rows are searched from its title heading onward, so the same labels in the other
    // games' sections are never taken.
    for (std::size_t i = 0; i < set.games.size(); ++i) {
        const fx::GameSpec& g = set.games[i];
        const Bytes rom = g.makeRom();
        const QString t = titles[int(i)];
        QCOMPARE(row(w, "Port", t), toQString(g.port));
        QCOMPARE(row(w, "File name", t), toQString(g.file));
        // The size row shows only when the size is not a whole number of KB; for alpha, 16 + 32768
        // + 8192 = 40976 bytes gives "40,976 bytes", while a multiple of 1024 leaves the row out
        // and row() returns null.
        QCOMPARE(row(w, "Size", t), rom.size() % 1024 ? QString::fromStdString(mrv::withCommas(rom.size())) + " bytes"
                                                      : QString());
        QCOMPARE(row(w, "CRC16", t), hexText(mrv::crc16(rom), 4));
        QCOMPARE(row(w, "CRC32", t), hexText(mrv::crc32(rom), 8));
        QCOMPARE(row(w, "SHA-256", t), QString::fromStdString(mrv::sha256Hex(rom)));
        // The payload is the file without its first 16 bytes, the iNES header, as the "w/o header"
        // rows describe.
        const Bytes payload(rom.begin() + 16, rom.end());
        QCOMPARE(row(w, "CRC32 w/o header", t), hexText(mrv::crc32(payload), 8) + QStringLiteral(" (No-Intro style)"));
        QCOMPARE(row(w, "SHA-256 w/o header", t), QString::fromStdString(mrv::sha256Hex(payload)));
        const Bytes patch = mrv::readFile(pathToUtf8(set.gamesDir() + "/" + toQString(g.patchName())));
        // The row joins the patch's name, its size with commas, an arrow, the 1 MB result and the
        // CRC32 of the default port the sample set built from that patch.
        QCOMPARE(row(w, "Base patch", t),
                 QStringLiteral("%1, %2 bytes %3 1024 KB (1,048,576 bytes), default build CRC32 %4")
                     .arg(toQString(g.patchName()), QString::fromStdString(mrv::withCommas(patch.size())), QChar(0x2192),
                          hexText(mrv::crc32(set.ports[i]), 8)));
    }
    QCOMPARE(row(w, "Also known as", titles[0]), QStringLiteral("Alpha Quest (Europe), Alpha no Bouken"));
    QCOMPARE(row(w, "Notes", titles[0]), QStringLiteral("Synthetic test dump."));
    // Rows that are left out when games.json has nothing for them.
    const QStringList charlie = section(w, titles[2], titles);
    QVERIFY(!charlie.contains(QStringLiteral("Also known as")));
    QVERIFY(!charlie.contains(QStringLiteral("Notes")));

    // Entries without payload checksums or with a header that isn't 16 bytes show neither.
    std::vector<fx::GameSpec> games = fx::sampleGames();
    games[0].withPayload = false;
    // Six hex digits make a header of three bytes instead of sixteen, which should hide the header
    // dump and cartridge rows along with the payload rows.
    games[0].headerHex = "4E4553";
    appfix::SampleSet other(games);
    Window t(&other);
    const QStringList alpha = section(*t.w, titles[0], titles);
    QVERIFY(!alpha.isEmpty());
    for (const char* label : {"CRC32 w/o header", "SHA-256 w/o header", "iNES header", "Cartridge"})
        QVERIFY2(!alpha.contains(QString::fromUtf8(label)), label);
}

void ReportTest::supportedGamesHeaderFacts_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("dump");
    QTest::addColumn<QString>("cartridge");
    QTest::newRow("alpha") << 0 << QStringLiteral("4E 45 53 1A 02 01 00 00 00 00 00 00 00 00 00 00  |NES.............|")
                           << QStringLiteral("iNES, mapper 0, PRG 32 KB, CHR 8 KB, horizontal mirroring");
    QTest::newRow("bravo") << 1 << QStringLiteral("4E 45 53 1A 04 02 12 00 00 00 00 00 00 00 00 00  |NES.............|")
                           << QStringLiteral("iNES, mapper 1, PRG 64 KB, CHR 16 KB, horizontal mirroring, battery");
    QTest::newRow("charlie") << 2 << QStringLiteral("4E 45 53 1A 08 04 41 08 00 00 00 00 00 00 00 00  |NES...A.........|")
                             << QStringLiteral("NES 2.0, mapper 4, PRG 128 KB, CHR 32 KB, vertical mirroring");
}

void ReportTest::supportedGamesHeaderFacts()
{
    QFETCH(int, index);
    QFETCH(QString, dump);
    QFETCH(QString, cartridge);
    appfix::SampleSet set;
    Window s(&set);
    const QString title = toQString(set.games[std::size_t(index)].title);
    // The printable header byte $41 shows as itself, the others as dots; the no-break spaces read as spaces.
    QCOMPARE(row(*s.w, "iNES header", title), dump);
    QCOMPARE(row(*s.w, "Cartridge", title), cartridge);
}

void ReportTest::missingBasePatchTurnsOnlyItsRowRed()
{
    appfix::SampleSet set;
    // The patch is removed before the window exists, so the report is built with it missing from
    // the start.
    QVERIFY(QFile::remove(set.gamesDir() + "/bravo.bps"));
    Window s(&set);
    const QStringList titles = {"Alpha Quest", "Bravo Knights", "Charlie's Cavern"};
    // The expected path is the one the window's database gives for the second game.
    const QString expected = QStringLiteral("bravo.bps: cannot open ") + toQString(Access::db(*s.w).patchPath(Access::db(*s.w).games[1]));
    QCOMPARE(row(*s.w, "Base patch", titles[1]), expected);
    QVERIFY(row(*s.w, "Base patch", titles[0]).startsWith(QStringLiteral("alpha.bps, ")));
    QVERIFY(row(*s.w, "Base patch", titles[2]).startsWith(QStringLiteral("charlie.bps, ")));
    // The rows after it are still there.
    QVERIFY(!row(*s.w, "Port", titles[2]).isNull());

    // Red, and only that row.
    const QString html = Access::report(*s.w)->toHtml();
    // A single occurrence in the HTML shows that no other row reports a missing file.
    QCOMPARE(html.count(QStringLiteral("cannot open")), 1);
    const qsizetype at = html.indexOf(QStringLiteral("bravo.bps: cannot open"));
    // The nearest span opened before the message must set the colour, so only this row is red.
    const qsizetype span = html.lastIndexOf(QStringLiteral("<span"), at);
    QVERIFY(html.mid(span, at - span).contains(QStringLiteral("color:#ff0000")));

    // A file that is there but is no BPS patch: the core's message.
    mrv::writeFile(pathToUtf8(set.gamesDir() + "/bravo.bps"), Bytes{'n', 'o', 'p', 'e'});
    Window t(&set);
    QVERIFY(row(*t.w, "Base patch", titles[1]).startsWith(QStringLiteral("bravo.bps: ")));
    QVERIFY(!row(*t.w, "Base patch", titles[1]).contains(QStringLiteral("default build")));
}

void ReportTest::textsFromFilesShowAsTyped()
{
    // Markup in every text that comes from a file: games.json, the port's doc blob, the file names.
    std::vector<fx::GameSpec> games = fx::sampleGames();
    // Every text that comes from games.json carries markup or entities, so the report must show
    // each one as typed.
    games[0].title = "Alpha <b>Bold</b> & Co";
    games[0].port = "<i>Port</i>";
    games[0].file = "<u>a</u>.nes";
    games[0].aliases = {"<s>alias</s>", "R&D"};
    games[0].notes = "Line <br> break &amp; more";
    appfix::SampleSet set(games);
    const QString nesName = QStringLiteral("my <b>rom & co.nes"); // no slash: it names a file
    set.put(nesName, games[0].makeRom());
    Window s(&set);
    MainWindow& w = *s.w;
    // Opening the NES file makes its database title, file name and origin line appear in the
    // report.
    invoke(w, "openNesFile", set.path(nesName));
    QVERIFY(Access::port(w).isPort());

    const QStringList l = lines(w);
    const QString title = QStringLiteral("Alpha <b>Bold</b> & Co");
    // Finding the raw strings in the plain text shows the markup was escaped; rendered markup
    // would lose its tags there.
    QVERIFY(l.contains(title));
    QCOMPARE(row(w, "Port", title), QStringLiteral("<i>Port</i>"));
    QCOMPARE(row(w, "File name", title), QStringLiteral("<u>a</u>.nes"));
    QCOMPARE(row(w, "Also known as", title), QStringLiteral("<s>alias</s>, R&D"));
    QCOMPARE(row(w, "Notes", title), QStringLiteral("Line <br> break &amp; more"));
    QCOMPARE(row(w, "Game", QStringLiteral("Source NES ROM")), title);
    QCOMPARE(row(w, "NES ROM in use"), nesName);
    QCOMPARE(row(w, "Opened from"), QStringLiteral("to be built from your Alpha <b>Bold</b> & Co ROM"));

    // The port's own texts: its name, the doc blob's engine note and its font names.
    fx::PortOptions o;
    o.portName = "P<b>ort</b>";
    o.docExtra = "\"spec\": \"<h1>v2</h1>\"";
    o.fontNames = {"<b>F</b>", "A&B"};
    o.title = "TITLE <X> & \"Q\"";
    // The origin name with angle brackets must come back unchanged in the "Opened from" row.
    Access::loadPortImage(w, mrv::PortImage(fx::makePort(o)), QStringLiteral("<origin>.sfc"));
    QVERIFY(lines(w).contains(QStringLiteral("Selected ROM: P<b>ort</b>")));
    QCOMPARE(row(w, "Opened from"), QStringLiteral("<origin>.sfc"));
    QCOMPARE(row(w, "Spec"), QStringLiteral("<h1>v2</h1>"));
    QCOMPARE(row(w, "Fonts"), QStringLiteral("2: <b>F</b>, A&B"));
    // The header title is wrapped in quotes, and the quotes inside it are kept as they are.
    QCOMPARE(row(w, "Header title"), QStringLiteral("\"TITLE <X> & \"Q\"\""));
}

void ReportTest::copyAllGivesThePlainText()
{
    appfix::SampleSet set;
    Window s(&set);
    invoke(*s.w, "openNesFile", set.nesPath("alpha"));
    s.w->show();
    Access::tabs(*s.w)->setCurrentWidget(Access::reportPage(*s.w));
    appfix::shoot(*s.w, QStringLiteral("report_info"));
    QScrollBar* bar = Access::report(*s.w)->verticalScrollBar();
    bar->setValue(bar->maximum() / 3);
    appfix::shoot(*s.w, QStringLiteral("report_info_source"));
    bar->setValue(bar->maximum() * 2 / 3);
    appfix::shoot(*s.w, QStringLiteral("report_info_games"));
    // The clipboard is preset, so a click that copied nothing would still fail the comparison
    // below.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QPushButton* copy = copyAllButton(*s.w);
    QVERIFY(copy);
    copy->click();
    const QString copied = QGuiApplication::clipboard()->text();
    // The copied text must equal the browser's plain text exactly.
    QCOMPARE(copied, Access::report(*s.w)->toPlainText());
    QVERIFY(copied.contains(QStringLiteral("SNES image (as it would be saved now)")));
    // No tags and no HTML entity names get through to the clipboard.
    QVERIFY(!copied.contains(QLatin1Char('<')));
    QVERIFY(!copied.contains(QStringLiteral("&mdash;")));
}

void ReportTest::longRunsGetPlacesToBreak_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("breaks");
    // The bold letter is one code point stored as two UTF-16 units; the accented e is three units,
    // a base and two marks.
    const QString bold = QString::fromUtf8("\xF0\x9D\x90\x80");       // a letter of two UTF-16 units
    const QString accented = QString::fromUtf8("e\xCC\x81\xCC\xA3");  // e and two combining marks
    // The counts fix the rule: runs split by spaces stay whole, 256 letters stay whole, and 257
    // letters already get four breaks.
    QTest::newRow("words") << QString(QStringLiteral("word ")).repeated(200) << 0;
    QTest::newRow("a run of 256") << QString(256, QLatin1Char('a')) << 0;
    QTest::newRow("a run of 257") << QString(257, QLatin1Char('a')) << 4;
    // Only the 640-letter run is cut; the 64-digit run beside it stays whole.
    QTest::newRow("a digest beside a long run")
        << QString(64, QLatin1Char('f')) + QLatin1Char(' ') + QString(640, QLatin1Char('a')) << 9;
    QTest::newRow("characters of two units") << QLatin1Char('x') + bold.repeated(200) << 6; // unit 64 is a second half
    QTest::newRow("combining marks") << accented.repeated(200) << 9;
    QTest::newRow("a letter under a long run of marks") << QLatin1Char('a') + QString(1000, QChar(0x0301)) << 15;
    // No-break spaces of each kind do not end a run, so the joined words count as one long run.
    QTest::newRow("words joined by no-break spaces")
        << QStringList(100, QStringLiteral("abcd")).join(QChar(0x00A0)) << 7;
    QTest::newRow("words joined by narrow, figure and zero-width no-break spaces")
        << QStringLiteral("abcd\u202Fabcd\u2007abcd\u2060").repeated(40) << 9;
    // Korean breaks at spaces, so a document keeps a run of Hangul whole, however it is written.
    QTest::newRow("Hangul syllables") << QString(1000, QChar(0xD55C)) << 15;
    QTest::newRow("Hangul compatibility jamo") << QString(640, QChar(0x3131)) << 9;
    // Each syllable is three jamo units, and the 300 units get breaks only between syllables.
    QTest::newRow("Hangul syllables of conjoining jamo") // three units each, never cut apart
        << QStringLiteral("\u1112\u1161\u11AB").repeated(100) << 4;
}

void ReportTest::longRunsGetPlacesToBreak()
{
    QFETCH(QString, text);
    QFETCH(int, breaks);
    // cutAtPlacesToBreak returns the pieces between the places where a break may go.
    const QStringList pieces = cutAtPlacesToBreak(text);
    QCOMPARE(pieces.size() - 1, breaks);
    // Joined back, the pieces give the input unchanged, so cutting only marks places and never
    // drops or adds text.
    QCOMPARE(pieces.join(QString()), text);
    // Grapheme boundaries are the user-visible characters the cut positions are checked against.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        // Never inside a code point; inside a character (before a mark) only once it has run kBreakEvery units.
        const QString& before = pieces.at(i - 1);
        const QString& piece = pieces.at(i);
        QVERIFY(!piece.isEmpty());
        // A piece never starts with a low surrogate, so no code point is split between two pieces.
        QVERIFY(!piece.front().isLowSurrogate());
        // A piece may start with a combining mark only when the piece before it is at least
        // kBreakEvery units long and ends in kBreakEvery - 1 marks.
        if (piece.front().isMark())
            QVERIFY(before.size() >= kBreakEvery &&
                    std::all_of(before.end() - (kBreakEvery - 1), before.end(), [](QChar c) { return c.isMark(); }));
        // `at` is the running offset of the current cut in the whole text.
        at += before.size();
        characters.setPosition(at);
        // A cut inside a character is allowed only when that character already began at least
        // kBreakEvery units earlier.
        if (!characters.isAtBoundary())
            QVERIFY(characters.toPreviousBoundary() <= at - kBreakEvery);
    }
}

void ReportTest::aLongNameShowsWholeAndCopiesAsItIs_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("title");
    const QChar zeroWidthSpace(0x200B);
    // A 100000-letter port name, far longer than any run the report leaves whole.
    QTest::newRow("a long run") << QString(100000, QLatin1Char('A')) << QStringLiteral("Alpha Quest");
    QTest::newRow("the user's zero-width spaces")
        << QStringLiteral("Alpha") + zeroWidthSpace + QStringLiteral("Quest")
        << QStringLiteral("Alpha") + zeroWidthSpace + QStringLiteral("Quest (USA)");
    QTest::newRow("the user's zero-width spaces in long runs")
        << QString(300, QLatin1Char('A')) + zeroWidthSpace + QString(300, QLatin1Char('B'))
        << QString(1000, QLatin1Char('T')) + zeroWidthSpace;
}

void ReportTest::aLongNameShowsWholeAndCopiesAsItIs()
{
    // A port's name and a game's title can be any length: the report shows them whole, and "Copy all" gives them as
    // the port and games.json have them.
    QFETCH(QString, port);
    QFETCH(QString, title);
    fx::PortOptions o;
    // The port is built at 2 MB with its doc blob at $100000, and the sample set is made with
    // these options.
    o.romSize = 0x200000;
    o.docOffset = 0x100000;
    std::vector<fx::GameSpec> games = fx::sampleGames();
    games[0].port = port.toStdString();
    games[0].title = title.toStdString();
    appfix::SampleSet set(games, o);
    Window s(&set);
    invoke(*s.w, "openNesFile", set.nesPath("alpha"));
    // The port stores the name exactly as given in games.json.
    QCOMPARE(Access::port(*s.w).portName(), games[0].port);
    // Shown, a zero-width space is nothing; copied, only the report's own are left out.
    const QString reported = Access::report(*s.w)->toPlainText().remove(kPlaceToBreak);
    // The same character is removed from the expected name, so where the report inserted break
    // places does not matter.
    const QString shownPort = QString(port).remove(kPlaceToBreak);
    QVERIFY(reported.contains(QStringLiteral("Selected ROM: ") + shownPort + QLatin1Char('\n')));
    QVERIFY(reported.contains(QLatin1Char('\n') + QString(title).remove(kPlaceToBreak) + QLatin1Char('\n')));
    QPushButton* copy = copyAllButton(*s.w);
    QVERIFY(copy);
    copy->click();
    const QString copied = QGuiApplication::clipboard()->text();
    // The copied text has the name exactly as given, so copying drops only the places the report
    // inserted and keeps the user's own zero-width spaces.
    QVERIFY(copied.contains(QStringLiteral("Selected ROM: ") + port + QLatin1Char('\n')));
    QVERIFY(copied.contains(QStringLiteral("\nGame\n") + title + QLatin1Char('\n')));
    // In the supported-games section the title line is followed by the "Port" label and its value.
    QVERIFY(copied.contains(QLatin1Char('\n') + title + QStringLiteral("\nPort\n") + port + QLatin1Char('\n')));
}

void ReportTest::refreshesKeepTheScrollPositionAndFollowTheInfoTab()
{
    appfix::SampleSet set;
    Window s(&set);
    MainWindow& w = *s.w;
    // The window is small and shown so the browser lays out and has a scroll range; QTRY_VERIFY
    // waits until that range is over 100.
    w.resize(600, 400);
    w.show();
    invoke(w, "openNesFile", set.nesPath("alpha"));
    Access::tabs(w)->setCurrentWidget(Access::reportPage(w));
    QScrollBar* bar = Access::report(w)->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 100);
    const int middle = bar->maximum() / 2;
    bar->setValue(middle);

    // An option change shows once the Info tab is chosen again; the reader stays where they were.
    Access::tabs(w)->setCurrentWidget(Access::outputPage(w));
    // The palette slot changes while another tab is current, so the report still shows the old
    // value.
    Access::port(w).setPaletteTable(5);
    QCOMPARE(row(w, "Palette slot"), QStringLiteral("0"));
    // Selecting the tab that is already current is no change, so nothing is rebuilt.
    Access::tabs(w)->setCurrentWidget(Access::outputPage(w));
    QCOMPARE(row(w, "Palette slot"), QStringLiteral("0")); // another tab: no refresh
    // Returning to the Info tab rebuilds the report with the new slot, and the scroll bar keeps
    // the reader's place.
    Access::tabs(w)->setCurrentWidget(Access::reportPage(w));
    QCOMPARE(row(w, "Palette slot"), QStringLiteral("5"));
    QCOMPARE(bar->value(), middle);
}

// QTEST_MAIN makes the application and runs every slot; the moc include is needed because Q_OBJECT
// is declared in this .cpp file.
QTEST_MAIN(ReportTest)
#include "report_test.moc"
