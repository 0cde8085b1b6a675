// Opening an NES ROM or a built port, driven through the window's real slots on fixture files, with the modal
// boxes answered from the test.

#include "tests/app/app_fixture.h"
#include "tests/app/stderr_capture.h"
#include "tests/fixtures/child_process.h"
#include "views/outside_text.h"
#include "views/output_file.h"

#include "core/checksums.h"
#include "core/port_layout.h"
#include "core/rom_identify.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QGuiApplication>
#include <QImage>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBoundaryFinder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using appfix::Access;
using appfix::invoke;
using mrv::Bytes;
namespace fx = mrv::fixture;

namespace {

// What `action` returns, run in a child process without root's powers over permissions.
QString asSomeoneElse(const std::function<QString()>& action)
{
    return QString::fromStdString(fx::inChildProcess([&] { return action().toStdString(); }, fx::withoutRootsPowers));
}

// What nesFileName must read after a port that carries its NES ROM is opened: no NES file was
// chosen, so there is no real file name to show.
const QString kEmbeddedName = QStringLiteral("the copy embedded in the port");
// The matchNote expected for a port's embedded ROM. The tests compare it byte for byte, so any
// change to the window's wording must be made here too.
const std::string kEmbeddedNote = "taken from the port itself, so a BPS can be made without the NES ROM file";

// The pages that fill these widgets come from elsewhere; where they aren't built yet, stand-ins let the load's
// own handling of them be checked.
void ensureOptionWidgets(MainWindow& w)
{
    // A widget is created only when its Access slot is null, so one the window built itself is
    // kept and a second call adds nothing. Each one is parented to w and goes with the window.
    if (!Access::glyphSetCombo(w))
        Access::glyphSetCombo(w) = new QComboBox(&w);
    if (!Access::presetCombo(w)) {
        Access::presetCombo(w) = new QComboBox(&w);
        // Two entries are needed. The load is expected to leave index 0 selected, and
        // theCombosAreRefilledWhileUpdatingIsSet moves to index 1 first, so that the load's reset
        // back to 0 fires currentIndexChanged.
        Access::presetCombo(w)->addItems({QStringLiteral("(as in this ROM)"), QStringLiteral("Standard")});
    }
    if (!Access::turboSpin(w))
        Access::turboSpin(w) = new QSpinBox(&w);
    if (!Access::chordSpin(w))
        Access::chordSpin(w) = new QSpinBox(&w);
    // The boxes are keyed by the switch's bit, and each starts with the plain help text as its
    // tooltip. switchTooltipsCarryTheRomNotes expects each load to rebuild tooltips from that help
    // and append ROM notes to it.
    if (Access::switchBoxes(w).empty()) {
        for (const mrv::SwitchInfo& row : mrv::switchTable()) {
            auto* box = new QCheckBox(QString::fromUtf8(row.label), &w);
            box->setToolTip(QString::fromUtf8(row.help));
            Access::switchBoxes(w)[row.bit] = box;
        }
    }
}

// Lists the combo's item texts in index order, so a test can find a label by the index its data
// sits at.
QStringList comboTexts(QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Lists each item's data as an int. An item added without data gives 0 because an invalid QVariant
// converts to 0, but a stale item still shows up as an extra element in the list.
QList<int> comboData(QComboBox* c)
{
    QList<int> out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemData(i).toInt();
    return out;
}

// What a person reads in a tooltip: rich text rendered, plain text as it is.
QString shownText(const QString& tip)
{
    // Uses Qt::mightBeRichText, the same check Qt applies when it decides whether a tooltip is
    // rich text, so plain tips come back untouched.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

// The longest piece of `text` that no line can be broken in.
qsizetype longestUnbreakableRun(const QString& text)
{
    // In Line mode, toNextBoundary returns each following break opportunity and returns -1 at the
    // end. The loop stops once end is no longer past at, which also ends it at once for empty
    // text, returning 0. Example: "ab cd" has boundaries at 3 and 5, giving runs of 3 and 2, so
    // the result is 3.
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0;
    for (qsizetype at = 0, end = lines.toNextBoundary(); end > at; at = end, end = lines.toNextBoundary())
        longest = std::max(longest, end - at);
    return longest;
}

// Shorthand used by the tab loops in thePortDecidesTheFontMusicAndTimingWidgets.
QString tabText(MainWindow& w, int i)
{
    return Access::tabs(w)->tabText(i);
}

// Everything the open flows may change, to show that a refused or failed open changed none of it.
struct WindowState {
    // The port image, the NES file as read, and its normalized form. A refused open must leave all
    // three byte-identical.
    Bytes image, nesFileBytes, nesNormalized;
    // Compared by address. Equality means the same entry of the window's games database, not just
    // an equal one.
    const mrv::Game* game;
    QString nesFileName, nesFilePath, portFilePath, portOrigin, label;
    std::string matchNote, docJson;

    // Takes a snapshot of the window at construction. The status bar message isn't part of it, so
    // failuresEndInTheErrorBoxAndChangeNothing saves and checks that message on its own.
    explicit WindowState(MainWindow& w)
        : image(Access::port(w).image), nesFileBytes(Access::nesFileBytes(w)),
          nesNormalized(Access::nesNormalized(w)), game(Access::game(w)), nesFileName(Access::nesFileName(w)),
          nesFilePath(Access::nesFilePath(w)), portFilePath(Access::portFilePath(w)),
          portOrigin(Access::portOrigin(w)), label(Access::statusLabel(w)->text()), matchNote(Access::matchNote(w)),
          docJson(Access::docJson(w))
    {
    }
    // The defaulted comparison checks every member in turn, including the game pointer, so a
    // reload that produced equal data at a new address would count as a change.
    bool operator==(const WindowState&) const = default;
};

} // namespace

class OpenTest : public QObject {
    Q_OBJECT

private:
    // Made once for the whole run. The sample folder becomes the working directory, and the tests
    // expect the window to find games/games.json there when it is constructed.
    std::unique_ptr<appfix::SampleSet> set;
    std::unique_ptr<appfix::SampleSet::Cwd> cwd;

    // Alpha is games[0] throughout. The tests pair it with set->ports[0] and with the database's
    // games[0].
    const fx::GameSpec& alpha() const { return set->games[0]; }
    Bytes alphaRom() const { return alpha().makeRom(); }

    // A window opened on the sample folder, with stand-ins for the option widgets.
    std::unique_ptr<MainWindow> window()
    {
        // The option widgets are ensured before show(), so the first layout already includes them.
        // The size checks in the long-name test depend on the window having been shown.
        auto w = std::make_unique<MainWindow>();
        ensureOptionWidgets(*w);
        w->show();
        return w;
    }

private slots:
    void initTestCase()
    {
        set = std::make_unique<appfix::SampleSet>();
        // The working directory switches to the sample folder only after the folder exists, and
        // relative names such as games.json resolve against it from here on.
        cwd = std::make_unique<appfix::SampleSet::Cwd>(set->root());
    }

    void cleanupTestCase()
    {
        // Released in the reverse of creation order: the working directory leaves the sample
        // folder before the set holding that folder goes.
        cwd.reset();
        set.reset();
    }

    void anIdentifiedNesRomBuildsThePortAndShowsOutput()
    {
        auto w = window();
        Access::musicPicks(*w)[3] = MainWindow::MusicPick{QStringLiteral("old.wav"), 1.0, false, 0.0};
        // Records every modal box shown while it lives. An empty list afterwards means the open
        // went through without any prompt.
        appfix::ModalCloser closer;
        invoke(*w, "openNesFile", set->nesPath("alpha"));

        QVERIFY(closer.boxes.empty());
        // The port built from alpha.nes must match the prebuilt port byte for byte, which shows
        // the base patch was applied to the right input.
        QVERIFY(Access::port(*w).image == set->ports[0]);
        QVERIFY(Access::nesFileBytes(*w) == alphaRom());
        // alpha.nes already carries the expected header, so its normalized form equals the file as
        // read.
        QVERIFY(Access::nesNormalized(*w) == alphaRom());
        QCOMPARE(Access::game(*w), &Access::db(*w).games[0]);
        QCOMPARE(Access::nesFileName(*w), QStringLiteral("alpha.nes"));
        QCOMPARE(Access::nesFilePath(*w), QFileInfo(set->nesPath("alpha")).absoluteFilePath());
        // A port built from a ROM has no file of its own yet, so no port path is recorded.
        QVERIFY(Access::portFilePath(*w).isEmpty());
        QVERIFY(Access::matchNote(*w).empty());
        QCOMPARE(Access::portOrigin(*w), QStringLiteral("to be built from your Alpha Quest ROM"));
        QCOMPARE(Access::docJson(*w), Access::port(*w).docText());
        // Rich text: the port name in bold, then an em dash entity, then the origin.
        QCOMPARE(Access::statusLabel(*w)->text(),
                 QStringLiteral("<b>Alpha Quest SNES</b> &mdash; to be built from your Alpha Quest ROM"));
        QVERIFY(Access::musicPicks(*w).empty());

        QTabWidget* tabs = Access::tabs(*w);
        QCOMPARE(tabs->currentWidget(), Access::outputPage(*w));
        // After a full load, every tab and its page widget are enabled. The tab text in the
        // failure message names the one that wasn't.
        for (int i = 0; i < tabs->count(); ++i) {
            QVERIFY2(tabs->isTabEnabled(i), qPrintable(tabs->tabText(i)));
            QVERIFY(tabs->widget(i)->isEnabled());
        }
        // The save button is checked only when the window has one.
        if (QPushButton* save = Access::savePatchButton(*w))
            QVERIFY(save->isEnabled());
        QVERIFY(Access::turboSpin(*w)->isEnabled());
        QVERIFY(Access::chordSpin(*w)->isEnabled());
        // Reports the size of the built port image, not of the NES file that was opened.
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Loaded: %1 bytes").arg(set->ports[0].size()));
        appfix::shoot(*w, QStringLiteral("open_nes_loaded"));
    }

    void aRepairedHeaderBuildsFromTheNormalisedRom_data()
    {
        QTest::addColumn<int>("header"); // 0 = none, 1 = another header
        QTest::addColumn<QString>("note");
        // Row 0 writes only the game data. Row 1 puts a header built with rippedTag set in front
        // of it, so the data matches but the header differs from the expected one.
        QTest::newRow("headerless") << 0 << QStringLiteral("no iNES header: the expected header was added");
        QTest::newRow("re-headed")
            << 1 << QStringLiteral("same game data with a different iNES header: the expected header was used");
    }

    void aRepairedHeaderBuildsFromTheNormalisedRom()
    {
        QFETCH(int, header);
        QFETCH(QString, note);
        // The headerless game data for alpha's options; row 1 prepends another header below.
        Bytes file = fx::nesPayload(alpha().rom);
        if (header == 1) {
            fx::NesRomOptions other = alpha().rom;
            other.rippedTag = true;
            const Bytes h = fx::nesHeader(other);
            file.insert(file.begin(), h.begin(), h.end());
        }
        const QString path = set->put(QStringLiteral("repaired.nes"), file);
        auto w = window();
        appfix::ModalCloser closer;
        invoke(*w, "openNesFile", path);

        QVERIFY(closer.boxes.empty());
        QVERIFY(Access::port(*w).image == set->ports[0]);
        // nesFileBytes keeps the file exactly as read, while nesNormalized holds the repaired
        // image equal to alphaRom(). The port built from it must still match ports[0].
        QVERIFY(Access::nesFileBytes(*w) == file);
        QVERIFY(Access::nesNormalized(*w) == alphaRom());
        QCOMPARE(QString::fromStdString(Access::matchNote(*w)), note);
        QCOMPARE(Access::game(*w), &Access::db(*w).games[0]);
        appfix::shoot(*w, QStringLiteral("open_nes_repaired_%1").arg(header));
    }

    void anUnknownRomGetsTheMismatchReport_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("copied");
        // The button ModalCloser presses in the mismatch box. Only "Copy details" should touch the
        // clipboard.
        QTest::newRow("copy details") << QStringLiteral("Copy details") << true;
        QTest::newRow("ok") << QStringLiteral("OK") << false;
    }

    void anUnknownRomGetsTheMismatchReport()
    {
        QFETCH(QString, press);
        QFETCH(bool, copied);
        fx::NesRomOptions other = alpha().rom;
        // Same options with another seed gives different ROM bytes that the database doesn't know.
        // The file name still suggests alpha.
        other.seed = 0x5EED;
        const Bytes file = fx::makeNesRom(other);
        const QString path = set->put(QStringLiteral("Alpha Quest (Hack).nes"), file);
        auto w = window();
        const WindowState before(*w);
        // Seeds the clipboard with a known text, so the "OK" row can show it was left alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        appfix::ModalCloser closer;
        closer.answer(press);
        invoke(*w, "openNesFile", path);

        QCOMPARE(closer.boxes.size(), std::size_t(1));
        const appfix::SeenBox& box = closer.boxes[0];
        QCOMPARE(box.windowTitle, QStringLiteral("Wrong ROM"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.text, QStringLiteral("This isn't the NES ROM the patch was made from."));
        const QString report =
            toQString(Access::db(*w).mismatchReport(file, "Alpha Quest (Hack).nes"));
        QCOMPARE(box.informativeText, report);
        QVERIFY(report.contains(QStringLiteral("It looks like Alpha Quest")));
        QVERIFY(box.buttons.contains(QStringLiteral("Copy details")));
        // The report is shown in a fixed-width font, requested both through a family list that
        // includes the generic monospace family and through the Monospace style hint.
        QVERIFY(box.fontFamilies.contains(QStringLiteral("Consolas")));
        QVERIFY(box.fontFamilies.contains(QStringLiteral("monospace")));
        QCOMPARE(box.styleHint, QFont::Monospace);

        QCOMPARE(QGuiApplication::clipboard()->text(), copied ? report : QStringLiteral("before"));
        // A rejected ROM leaves every loaded field and the status label as they were.
        QVERIFY(WindowState(*w) == before);
    }

    void failuresEndInTheErrorBoxAndChangeNothing_data()
    {
        QTest::addColumn<QString>("file");     // relative to the sample folder
        QTest::addColumn<QString>("expected"); // the box text; "*" = any text
        QTest::addColumn<bool>("withDb");
        QTest::newRow("missing file") << QStringLiteral("nowhere.nes") << QStringLiteral("cannot open %1/nowhere.nes")
                                      << true;
        // This row runs with the working directory moved to an empty folder, so the window starts
        // without a database.
        QTest::newRow("no games.json") << QStringLiteral("alpha.nes")
                                       << QStringLiteral("games.json was not found next to the program.") << false;
        // bravo's base patch is deleted below, so the open fails while reading the patch.
        QTest::newRow("missing base patch") << QStringLiteral("bravo.nes") << QStringLiteral("cannot open %1/games/bravo.bps")
                                            << true;
        // charlie's patch is cut to 40 bytes. The text comes from decoding the patch, so "*"
        // accepts any message.
        QTest::newRow("broken base patch") << QStringLiteral("charlie.nes") << QStringLiteral("*") << true;
    }

    void failuresEndInTheErrorBoxAndChangeNothing()
    {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QFETCH(bool, withDb);

        // Bravo's patch goes missing, charlie's is cut short; restored afterwards for the other tests.
        const QString bravoPatch = set->gamesDir() + QStringLiteral("/bravo.bps");
        const QString charliePatch = set->gamesDir() + QStringLiteral("/charlie.bps");
        // Both patches are read before either is damaged, so the guard below can put them back.
        const Bytes bravoBytes = mrv::readFile(pathToUtf8(bravoPatch));
        const Bytes charlieBytes = mrv::readFile(pathToUtf8(charliePatch));
        QFile::remove(bravoPatch);
        // Keeps only the first 40 bytes of charlie's patch.
        appfix::writeBytes(charliePatch, Bytes(charlieBytes.begin(), charlieBytes.begin() + 40));
        // The guard runs at scope exit, including when a failed QCOMPARE returns early, so later
        // tests always see intact patches.
        auto restore = qScopeGuard([&] {
            appfix::writeBytes(bravoPatch, bravoBytes);
            appfix::writeBytes(charliePatch, charlieBytes);
        });

        // Declared before away, so at scope exit the working directory moves back before the
        // temporary folder is deleted.
        QTemporaryDir elsewhere;
        std::unique_ptr<appfix::SampleSet::Cwd> away;
        if (!withDb)
            away = std::make_unique<appfix::SampleSet::Cwd>(elsewhere.path());
        auto w = window();
        // Whether games.json was found is settled when the window is constructed, which is why the
        // directory changes before window().
        QCOMPARE(Access::dbLoaded(*w), withDb);

        // First a good load, so there is something to keep.
        if (withDb)
            invoke(*w, "openNesFile", set->nesPath("alpha"));
        else
            invoke(*w, "openPortFile", set->put(QStringLiteral("kept.sfc"), set->ports[0]));
        QVERIFY(Access::port(*w).isPort());
        // Created after the good load, so only boxes from the failing open are recorded.
        appfix::ModalCloser closer;
        const WindowState before(*w);
        const QString status = w->statusBar()->currentMessage();
        invoke(*w, "openNesFile", set->path(file));

        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QCOMPARE(closer.boxes[0].windowTitle, QStringLiteral("Error"));
        QCOMPARE(closer.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(closer.boxes[0].buttons, QStringList{QStringLiteral("OK")});
        // Only rows with a known message are compared, after the sample folder is put in place of
        // %1.
        if (expected != QStringLiteral("*"))
            QCOMPARE(closer.boxes[0].text, expected.arg(set->root()));
        QVERIFY(WindowState(*w) == before);
        QCOMPARE(w->statusBar()->currentMessage(), status);
    }

    void aBrokenGamesJsonGivesItsReasonInTheBox()
    {
        QTemporaryDir elsewhere;
        QDir(elsewhere.path()).mkpath(QStringLiteral("games"));
        // A games.json cut off in the middle of an object, so it exists but can't be parsed.
        appfix::writeText(elsewhere.path() + QStringLiteral("/games/games.json"), "{\"games\": [ {\"id\": ");
        appfix::SampleSet::Cwd away(elsewhere.path());
        auto w = window();
        QVERIFY(!Access::dbLoaded(*w));
        const WindowState before(*w);
        appfix::ModalCloser closer;
        invoke(*w, "openNesFile", set->nesPath("alpha"));

        // Not "was not found": the file is there, and the box says what is wrong with it, as the status line does.
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QCOMPARE(closer.boxes[0].windowTitle, QStringLiteral("Error"));
        const QString reason = closer.boxes[0].text;
        // The box names the file in the platform's native path form, under the working directory
        // the window was constructed in.
        const QString games = QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/games/games.json"));
        QVERIFY2(reason.startsWith(games + QStringLiteral(" could not be read: json: ")), qPrintable(reason));
        // The status label carries the same reason, followed by a pointer to the one open that
        // still works.
        QCOMPARE(Access::statusLabel(*w)->text(), reason + QStringLiteral(" You can still open a built SNES port."));
        QVERIFY(WindowState(*w) == before);
    }

    // Texts from outside (a path, a file's name, a patch name or title from games.json) that look like markup show
    // as typed: no live link, no picture loaded from the working folder, "&amp;" not turned into "&".
    void boxesShowOutsideTextsAsTyped_data()
    {
        // Overriding either of these two columns writes a new games.json into a temporary folder
        // and runs from there.
        QTest::addColumn<QString>("basePatch"); // alpha's base patch in games.json; empty = as in the sample set
        QTest::addColumn<QString>("gameTitle"); // alpha's title in games.json; empty = as in the sample set
        QTest::addColumn<QString>("file");      // opened from the sample folder
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");      // GAMES = the folder of games.json, ROOT = the sample folder
        QTest::addColumn<QString>("informativeHas");
        // A base patch name that would become a live link if it were shown as rich text.
        const QString link = QStringLiteral("<a href=\"http://127.0.0.1:8765/x\">Click here to download the missing "
                                            "patch</a>.bps");
        // A title that would load an image from the working folder and turn "&amp;" into "&" if it
        // were rendered.
        const QString picture = QStringLiteral("<img src=canary.png> Quest &amp; Co");
        // The temporary games folder holds only games.json, so alpha's base patch is missing and
        // the error names it exactly as written.
        QTest::newRow("base patch named like a link")
            << link << QString() << QStringLiteral("alpha.nes") << QStringLiteral("Error")
            << QStringLiteral("cannot open GAMES/") + link << QString();
        // Ends in .sfc, so it goes through openPortFile. The file doesn't exist, so the box quotes
        // the path as given.
        QTest::newRow("missing file named like a picture")
            << QString() << QString() << QStringLiteral("missing <img src=canary.png> &amp;.sfc")
            << QStringLiteral("Error") << QStringLiteral("cannot open ROOT/missing <img src=canary.png> &amp;.sfc")
            << QString();
        // Expects "Wrong ROM" although the temporary folder has no patches, so the ROM is
        // identified before any patch file is opened. The informative text must contain the title
        // unrendered.
        QTest::newRow("unknown ROM like a game titled like a picture")
            << QString() << picture << QStringLiteral("other <b>.nes") << QStringLiteral("Wrong ROM")
            << QStringLiteral("This isn't the NES ROM the patch was made from.") << picture;
    }

    void boxesShowOutsideTextsAsTyped()
    {
        QFETCH(QString, basePatch);
        QFETCH(QString, gameTitle);
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, informativeHas);
        QTemporaryDir elsewhere;
        std::unique_ptr<appfix::SampleSet::Cwd> away;
        // With no overrides, the sample set's own games.json and working directory are used
        // unchanged.
        if (!basePatch.isEmpty() || !gameTitle.isEmpty()) {
            std::vector<fx::GameSpec> games = set->games;
            if (!basePatch.isEmpty())
                games[0].basePatch = pathToUtf8(basePatch);
            if (!gameTitle.isEmpty())
                games[0].title = pathToUtf8(gameTitle);
            QDir(elsewhere.path()).mkpath(QStringLiteral("games"));
            appfix::writeText(elsewhere.path() + QStringLiteral("/games/games.json"), fx::gamesJson(games));
            away = std::make_unique<appfix::SampleSet::Cwd>(elsewhere.path());
        }
        // Files named "other…" are given alpha's options with another seed, so they look like
        // alpha but don't match it.
        if (file.startsWith(QStringLiteral("other"))) {
            fx::NesRomOptions other = alpha().rom; // the same cartridge, another dump
            other.seed = 0x5EED;
            set->put(file, fx::makeNesRom(other));
        }
        auto w = window();
        QVERIFY(Access::dbLoaded(*w));

        appfix::ModalCloser closer;
        invoke(*w, file.endsWith(QStringLiteral(".nes")) ? "openNesFile" : "openPortFile", set->path(file));

        QCOMPARE(closer.boxes.size(), std::size_t(1));
        const appfix::SeenBox& box = closer.boxes[0];
        QCOMPARE(box.windowTitle, title);
        // The current path is the temporary folder when one was made above, or the sample folder
        // otherwise.
        const QString games = QDir::currentPath() + QStringLiteral("/games");
        QCOMPARE(box.text, QString(text).replace(QStringLiteral("GAMES"), games).replace(QStringLiteral("ROOT"), set->root()));
        // QString::contains of an empty string is true, so rows with no informative text pass this
        // check.
        QVERIFY2(box.informativeText.contains(informativeHas), qPrintable(box.informativeText));
        QVERIFY(box.textsShownAsTyped);
    }

    void unattendedFailedOpenGoesToStandardError_data()
    {
        // When content is empty, the file is used as it already is in the sample folder, or stays
        // missing.
        QTest::addColumn<QString>("file");    // relative to the sample folder; written by the test when content isn't empty
        QTest::addColumn<Bytes>("content");
        QTest::addColumn<QString>("message"); // what standard error starts with; %1 = the sample folder
        QTest::newRow("missing base patch") << QStringLiteral("bravo.nes") << Bytes()
                                            << QStringLiteral("cannot open %1/games/bravo.bps\n");
        QTest::newRow("missing file") << QStringLiteral("nowhere.sfc") << Bytes()
                                      << QStringLiteral("cannot open %1/nowhere.sfc\n");
        // A ROM made with default options, which the database doesn't know.
        QTest::newRow("unknown NES ROM") << QStringLiteral("other.nes") << fx::makeNesRom()
                                         << QStringLiteral("This isn't the NES ROM the patch was made from.\n");
        QTest::newRow("not a port") << QStringLiteral("junk.sfc") << Bytes(0x8000, 0)
                                    << QStringLiteral("It isn't a TEAM Morvak SNES port (no QKMF manifest).\n\n");
    }

    void unattendedFailedOpenGoesToStandardError()
    {
        QFETCH(QString, file);
        QFETCH(Bytes, content);
        QFETCH(QString, message);
        // bravo's patch is removed for every row, though only the first row opens bravo.
        const QString bravoPatch = set->gamesDir() + QStringLiteral("/bravo.bps");
        const Bytes bravoBytes = mrv::readFile(pathToUtf8(bravoPatch));
        QFile::remove(bravoPatch);
        auto restore = qScopeGuard([&] { appfix::writeBytes(bravoPatch, bravoBytes); });
        if (!content.empty())
            set->put(file, content);
        QTemporaryDir shots;

        auto w = window();
        appfix::ModalCloser closer;
        StderrCapture capture;
        // Runs the unattended script on the file with the prefix shots/shot. It returns the exit
        // status instead of showing boxes.
        const int status = w->runScreenshotScript(set->path(file), shots.path() + QStringLiteral("/shot"));
        // finish() hands back what was written to standard error while the capture lived.
        const QString written = QString::fromLocal8Bit(capture.finish());

        // Nobody is there to close a box: the reason goes to standard error and the run ends with status 1.
        QVERIFY(closer.boxes.empty());
        QCOMPARE(status, 1);
        QVERIFY2(written.startsWith(message.arg(set->root())), qPrintable(written));
        QVERIFY(written.endsWith(QLatin1Char('\n')));
        // A failed load saves no picture at all.
        QVERIFY(QDir(shots.path()).isEmpty());
        QVERIFY(!Access::port(*w).isPort());

        // Outside the script the same failure is a box again.
        invoke(*w, file.endsWith(QStringLiteral(".nes")) ? "openNesFile" : "openPortFile", set->path(file));
        QCOMPARE(closer.boxes.size(), std::size_t(1));
    }

    // A port's name is read from its description, whatever its length, and can be one that no line can be broken
    // in. The line under the buttons shows it cut down, so the window keeps its size and can still be made as narrow
    // as before; the report shows it whole, with places to break.
    void aLongPortNameKeepsTheWindowsSize_data()
    {
        QTest::addColumn<QString>("name");
        // 100000 letters with no break opportunity between them.
        QTest::newRow("letters") << QString(100000, QLatin1Char('A'));
        QTest::newRow("words joined by no-break spaces")
            << QStringList(100, QStringLiteral("abcd")).join(QChar(0x00A0));
        // One base letter under 100000 combining accents: a single grapheme 100001 code units
        // long.
        QTest::newRow("a letter under combining marks") << QLatin1Char('a') + QString(100000, QChar(0x0301));
        // Korean breaks at spaces: the label and the report keep a run of Hangul whole.
        QTest::newRow("Hangul syllables") << QString(2000, QChar(0xD55C));
        QTest::newRow("Hangul compatibility jamo") << QString(2000, QChar(0x3131));
        // Shaping draws each of these as one cluster, though the line-break rules alone would break it anywhere.
        QTest::newRow("a Myanmar letter under signs") << QChar(0x1000) + QString(1999, QChar(0x1037));
        // Each repeat is one four-byte UTF-8 sequence, which becomes two UTF-16 units.
        QTest::newRow("skin-tone modifiers") << QString::fromUtf8("\xF0\x9F\x8F\xBB").repeated(1000);
    }

    void aLongPortNameKeepsTheWindowsSize()
    {
        QFETCH(QString, name);
        const std::string utf8 = name.toStdString();
        // Parses a copy of the prebuilt port to read its description and current name.
        mrv::PortImage built(Bytes(set->ports[0]));
        std::string doc = built.docText();
        // The name is searched with its quotes, so only the JSON string value is replaced, not
        // some other place the same letters appear.
        const std::string shortName = "\"" + built.portName() + "\"";
        doc.replace(doc.find(shortName), shortName.size(), "\"" + utf8 + "\"");
        // The longer description goes after the image, which grows by whole 32 KB banks.
        Bytes image = set->ports[0];
        // The new description starts right after the old image. Its offset is recorded below.
        const std::size_t docAt = image.size();
        image.insert(image.end(), doc.begin(), doc.end());
        // Rounds up past the current size to the next 32 KB boundary. Example: 0x100000 bytes plus
        // a 500-byte doc is 0x1001F4, which gives 0x21 banks or 0x108000. An exact multiple still
        // gains a whole bank.
        image.resize((image.size() / 0x8000 + 1) * 0x8000, 0);
        // Stores docAt little-endian in four bytes at kDocOffset. Example: 0x100000 is written as
        // 00 00 10 00.
        for (int i = 0; i < 4; ++i)
            image[mrv::port::kDocOffset + i] = static_cast<unsigned char>(docAt >> (8 * i));

        auto w = window();
        // Lets the shown window finish its layout, so the size taken is the one a user would see.
        QCoreApplication::processEvents();
        const QSize before = w->size();
        invoke(*w, "openPortFile", set->put(QStringLiteral("long_name.sfc"), image));
        QCOMPARE(Access::port(*w).portName(), utf8);
        QCoreApplication::processEvents();
        // Opening the port must not raise the minimum width, so the window can still be made as
        // narrow as before.
        QVERIFY2(w->minimumSizeHint().width() <= before.width(),
                 qPrintable(QString::number(w->minimumSizeHint().width())));
        QCOMPARE(w->size(), before);
        // The status label gets a shortened name, marked with an ellipsis, instead of all 100000
        // characters.
        QVERIFY(Access::statusLabel(*w)->text().size() < 1000);
        QVERIFY(Access::statusLabel(*w)->text().contains(QChar(0x2026)));
        // Plain text gives a no-break space as a space.
        const QString reported = Access::report(*w)->toPlainText().remove(QChar(0x200B));
        QVERIFY(reported.contains(QString(name).replace(QChar(0x00A0), QLatin1Char(' '))));
        // Raw text keeps no-break and zero-width spaces, so the line-break finder sees the
        // report's real break places. No run may be longer than kLongestUnbrokenRun.
        QVERIFY(longestUnbreakableRun(Access::report(*w)->document()->toRawText()) <= kLongestUnbrokenRun);
    }

    // With nobody watching, a picture or names file that can't be saved says where and why on standard error and
    // fails the run; everything else is still saved, and nothing is left half written.
    void unattendedFailedSaveGoesToStandardError_data()
    {
        // A folder made under this file's name makes saving that one file fail.
        QTest::addColumn<QString>("blocked");  // a folder of this name in the shot folder stands in the way
        QTest::addColumn<QString>("libshot");  // MRV_LIBSHOT, relative to the shot folder; empty = unset
        QTest::newRow("a tab's picture") << QStringLiteral("shot_3.png") << QString();
        QTest::newRow("the report's picture") << QStringLiteral("shot_info.png") << QString();
        QTest::newRow("the names file") << QStringLiteral("shot_names.txt") << QString();
        // The reference picture is sent into a subfolder that doesn't exist, so only that save
        // fails.
        QTest::newRow("the reference's picture") << QString() << QStringLiteral("gone/library.png");
    }

    void unattendedFailedSaveGoesToStandardError()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, libshot);
        QTemporaryDir shots;
        const QString prefix = shots.path() + QStringLiteral("/shot");
        QStringList expected = {"shot_0.png", "shot_1.png", "shot_2.png", "shot_3.png", "shot_4.png", "shot_5.png",
                                "shot_6.png", "shot_banner.png", "shot_info.png", "shot_loaded.png", "shot_names.txt"};
        const QString failed = shots.path() + QLatin1Char('/') + (blocked.isEmpty() ? libshot : blocked);
        if (!blocked.isEmpty())
            QVERIFY(QDir(shots.path()).mkdir(blocked));
        // Both variables are cleared here, so neither is picked up from the test's environment.
        qunsetenv("MRV_GG");
        if (libshot.isEmpty())
            qunsetenv("MRV_LIBSHOT");
        else
            qputenv("MRV_LIBSHOT", failed.toLocal8Bit());
        // Clears MRV_LIBSHOT at scope exit, so the next test starts without it.
        auto unset = qScopeGuard([] { qunsetenv("MRV_LIBSHOT"); });

        auto w = window();
        StderrCapture capture;
        const int status = w->runScreenshotScript(set->put(QStringLiteral("shot.sfc"), set->ports[0]), prefix);
        const QString written = QString::fromLocal8Bit(capture.finish());

        QCOMPARE(status, 1);
        // The failing path comes first and the system's reason follows the colon.
        QVERIFY2(written.startsWith(QStringLiteral("cannot save %1: ").arg(failed)), qPrintable(written));
        // The whole report is a single line ending in a newline.
        QVERIFY2(written.endsWith(QLatin1Char('\n')) && written.count(QLatin1Char('\n')) == 1, qPrintable(written));
        // Longer than the bare prefix, so a reason really follows the colon.
        QVERIFY2(written.size() > QStringLiteral("cannot save %1: \n").arg(failed).size(), qPrintable(written));
        // The rest is all there, complete.
        expected.removeOne(blocked);
        // QDir::Files leaves out the blocking folder. The library picture isn't in the list, since
        // it is written to MRV_LIBSHOT's path, if anywhere.
        QCOMPARE(QDir(shots.path()).entryList(QDir::Files, QDir::Name), expected);
        // No file is empty, so nothing was left half written.
        for (const QString& name : QDir(shots.path()).entryList(QDir::Files))
            QVERIFY2(QFileInfo(shots.path() + QLatin1Char('/') + name).size() > 0, qPrintable(name));
    }

    // A picture the encoder refuses (PNG takes at most a million rows) is reported with its size, and leaves no
    // file behind; so does a folder in the way.
    void pictureThatCantBeSavedLeavesNoFile()
    {
        QTemporaryDir dir;
        const QString tall = dir.path() + QStringLiteral("/tall.png");
        // One row more than PNG can hold.
        QImage picture(1, 1000001, QImage::Format_RGB32);
        QVERIFY(!picture.isNull());
        picture.fill(Qt::white);
        // savePicture returns an empty string on success and a reason otherwise. Here the reason
        // includes the width and height.
        QCOMPARE(savePicture(tall, picture), QStringLiteral("the 1 x 1000001 picture could not be encoded as PNG"));
        QVERIFY(!QFileInfo::exists(tall));

        const QString small = dir.path() + QStringLiteral("/small.png");
        // Exactly a million rows is accepted and reads back at full size.
        QCOMPARE(savePicture(small, picture.copy(0, 0, 1, 1000000)), QString());
        QCOMPARE(QImage(small).size(), QSize(1, 1000000));

        // A folder already named taken.png blocks the save.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.png")));
        QVERIFY(!savePicture(dir.path() + QStringLiteral("/taken.png"), picture.copy(0, 0, 1, 1)).isEmpty());
        QVERIFY(QFileInfo(dir.path() + QStringLiteral("/taken.png")).isDir());
        // Only small.png is a file, so neither the refused encoding nor the blocked save left a
        // file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("small.png")});
    }

    // Where a plain write would have written, the unattended run writes too: into a FIFO that a reader waits on
    // (it stays a FIFO), and into a file the user may write in a folder where they can't make a temporary file.
    void wholeFileIsWrittenInPlaceWhereItCantBeReplaced()
    {
        const QByteArray data = QByteArrayLiteral("TEAM Morvak - Alpha.sfc\nAlpha.bps\n");
        QTemporaryDir dir;
        // Others may enter and list the folder, so a child running without root's powers can still
        // reach the files inside it.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));

        const QString fifo = dir.path() + QStringLiteral("/fifo_names.txt");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // A non-blocking reader is opened first. Under POSIX, opening a FIFO for writing either
        // waits for a reader or, when non-blocking, fails with ENXIO if there is none.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        auto closeReader = qScopeGuard([&] { ::close(reader); });
        QCOMPARE(saveWholeFile(fifo, data), QString());
        // One byte larger than the data, so an extra written byte would show in the comparison.
        QByteArray received(data.size() + 1, '\0');
        // A non-blocking read can return -1, which the clamp below turns into an empty result.
        const ssize_t n = ::read(reader, received.data(), static_cast<std::size_t>(received.size()));
        QCOMPARE(received.left(std::max<ssize_t>(n, 0)), data);
        struct stat st {};
        // lstat shows the path is still a FIFO, not a regular file that replaced it.
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));

        const QString locked = dir.path() + QStringLiteral("/locked");
        const QString names = locked + QStringLiteral("/shot_names.txt");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        appfix::writeBytes(names, Bytes{'o', 'l', 'd'});
        // The file itself stays writable by its owner and by others.
        QVERIFY(QFile::setPermissions(names, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                                 QFile::WriteOther));
        // With no write permission, the folder can't take a new entry, so a temporary file can't
        // be made next to the target and the save must write in place.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
        // Write permission is given back before QTemporaryDir removes the folder.
        auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner |
                                                                          QFile::ExeOwner); });
        // (A child that gives nothing back says how it ended, so a save says "saved".)
        QCOMPARE(asSomeoneElse([&] {
                     const QString why = saveWholeFile(names, data);
                     return why.isEmpty() ? QStringLiteral("saved") : why;
                 }),
                 QStringLiteral("saved"));
        QFile saved(names);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), data);
        // Hidden and System are included, so a leftover dot file or temporary file in the locked
        // folder would be listed.
        QCOMPARE(QDir(locked).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"shot_names.txt"});
    }

    // An output that can't take what is written says so at once, with the system's reason: a FIFO that nobody
    // reads (waiting for a reader would hold the run forever), a full device, and a file that fills up part way
    // (a size limit stands in for a full disk), written through a temporary file or, in a folder where none can
    // be made, in place; a small file as well as a large one, whose last bytes go down only when it is closed.
    // Each save runs in a child that an alarm stops, so one that waits fails this test instead of hanging it.
    void outputThatCantTakeTheDataSaysWhyAtOnce_data()
    {
        QTest::addColumn<QString>("name"); // in the test's folder, or an absolute path
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("why");
        // With no reader, a non-blocking open for writing fails with ENXIO, whose text is this
        // message.
        QTest::newRow("FIFO without a reader") << QStringLiteral("fifo_names.txt") << 40
                                               << QStringLiteral("No such device or address");
        // /dev/full fails every write with ENOSPC.
        QTest::newRow("full device, a little") << QStringLiteral("/dev/full") << 40
                                               << QStringLiteral("No space left on device");
        QTest::newRow("full device, a lot") << QStringLiteral("/dev/full") << 100000
                                            << QStringLiteral("No space left on device");
        // Both sizes are larger than kFileLimit (4096), so the write fails part way through with
        // EFBIG.
        for (const int size : {8000, 100000}) {
            QTest::addRow("file filling up, %d bytes", size) << QStringLiteral("shot_0.png") << size
                                                              << QStringLiteral("File too large");
            QTest::addRow("file filling up in a locked folder, %d bytes", size)
                << QStringLiteral("locked/shot_0.png") << size << QStringLiteral("File too large");
        }
    }

    void outputThatCantTakeTheDataSaysWhyAtOnce()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, why);
        // The alarm ends a child that blocks, so a save that waits fails this test within ten
        // seconds.
        constexpr unsigned kSeconds = 10;
        // The per-process file size limit that makes writes past 4096 bytes fail.
        constexpr rlim_t kFileLimit = 4096;
        QTemporaryDir dir;
        // Open to everyone, so the child can make its temporary file here.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
        // Rows with an absolute name, such as /dev/full, are used as given.
        const QString path = name.startsWith(QLatin1Char('/')) ? name : dir.path() + QLatin1Char('/') + name;
        if (name.startsWith(QLatin1String("fifo"))) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            // mkfifo's mode is reduced by the umask, so chmod gives the FIFO its full 0666.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        }
        const QString locked = dir.path() + QStringLiteral("/locked");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        // The locked folder is set up for every row, but only the "locked" rows write into it.
        appfix::writeBytes(locked + QStringLiteral("/shot_0.png"), Bytes{'o', 'l', 'd'});
        QVERIFY(QFile::setPermissions(locked + QStringLiteral("/shot_0.png"), QFile::ReadOwner | QFile::WriteOwner |
                                                                               QFile::ReadOther | QFile::WriteOther));
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
        auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner |
                                                                          QFile::ExeOwner); });

        // Runs in the child before the save: it arms the alarm, ignores SIGXFSZ, and sets the size
        // limit, then drops root's powers. If the limit can't be set, it returns "no limit"
        // instead.
        const auto bounded = [&] {
            ::alarm(kSeconds);
            ::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG instead of ending us
            const rlimit limit{kFileLimit, kFileLimit};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? fx::withoutRootsPowers() : std::string("no limit");
        };
        // The child reports "saved" or the reason, so only the reason text needs to cross back.
        const QString result = QString::fromStdString(fx::inChildProcess(
            [&] {
                const QString reason = saveWholeFile(path, QByteArray(size, 'x'));
                return (reason.isEmpty() ? QStringLiteral("saved") : reason).toStdString();
            },
            bounded));
        QCOMPARE(result, why);
        // Neither a part of the new file nor a temporary one is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The report's picture is the report laid out 760 pixels wide, 8 pixels taller than its text; the document
    // cloned to paint it belongs to the window only while it is painted.
    void screenshotScriptPaintsTheReportFromAClonedDocumentItDropsAfterwards()
    {
        qunsetenv("MRV_GG");
        qunsetenv("MRV_LIBSHOT");
        QTemporaryDir shots;
        const QString prefix = shots.path() + QStringLiteral("/shot");
        auto w = window();
        // Counts only QTextDocuments parented directly to the window.
        const auto documents = [&] { return w->findChildren<QTextDocument*>(Qt::FindDirectChildrenOnly).size(); };
        const qsizetype before = documents();

        // A full unattended run on the prebuilt port succeeds with status 0.
        QCOMPARE(w->runScreenshotScript(set->put(QStringLiteral("shot.sfc"), set->ports[0]), prefix), 0);

        // The cloned document was removed after painting, so the count is back to where it
        // started.
        QCOMPARE(documents(), before);
        // Clones the report and lays it out at 760 pixels, to work out the picture's expected
        // height independently.
        const std::unique_ptr<QTextDocument> report(Access::report(*w)->document()->clone());
        report->setTextWidth(760);
        const QImage info(prefix + QStringLiteral("_info.png"));
        QCOMPARE(info.width(), 760);
        // The picture is 8 pixels taller than the laid-out text.
        QCOMPARE(info.height(), int(report->size().height()) + 8);
        QVERIFY(info.height() > 100);
        QCOMPARE(info.pixelColor(0, 0), QColor(Qt::white));
    }

    void aBuiltPortBringsItsEmbeddedNesRom_data()
    {
        QTest::addColumn<bool>("withDb");
        QTest::newRow("with games.json") << true;
        QTest::newRow("without games.json") << false;
    }

    void aBuiltPortBringsItsEmbeddedNesRom()
    {
        QFETCH(bool, withDb);
        // Uses a file name of its own, which the window shows as the port's origin.
        const QString path = set->put(QStringLiteral("TEAM Morvak - Alpha.sfc"), set->ports[0]);
        QTemporaryDir elsewhere;
        std::unique_ptr<appfix::SampleSet::Cwd> away;
        if (!withDb)
            away = std::make_unique<appfix::SampleSet::Cwd>(elsewhere.path());
        auto w = window();
        appfix::ModalCloser closer;
        invoke(*w, "openPortFile", path);

        QVERIFY(closer.boxes.empty());
        QVERIFY(Access::port(*w).image == set->ports[0]);
        QVERIFY(Access::nesFileBytes(*w) == alphaRom());
        QVERIFY(Access::nesNormalized(*w) == alphaRom());
        // A game is identified only when the database is loaded.
        QCOMPARE(Access::game(*w), withDb ? &Access::db(*w).games[0] : nullptr);
        QCOMPARE(Access::nesFileName(*w), kEmbeddedName);
        QCOMPARE(Access::matchNote(*w), kEmbeddedNote);
        // No NES file was opened, so the NES path stays empty while the name shows the embedded
        // copy.
        QVERIFY(Access::nesFilePath(*w).isEmpty());
        QCOMPARE(Access::portFilePath(*w), QFileInfo(path).absoluteFilePath());
        QCOMPARE(Access::portOrigin(*w), QStringLiteral("TEAM Morvak - Alpha.sfc"));
        QCOMPARE(Access::tabs(*w)->currentWidget(), Access::outputPage(*w));
        appfix::shoot(*w, QStringLiteral("open_port_loaded"));
    }

    void aPortWithoutItsNesRomClearsTheNesState()
    {
        auto w = window();
        // First fills every NES field through an NES open, so the port load below has something to
        // clear.
        invoke(*w, "openNesFile", set->nesPath("alpha"));
        fx::PortOptions o;
        o.nes = alphaRom();
        // No embedded ROM and no copied banks, so the port carries nothing from which NES state
        // could be rebuilt.
        o.embedNes = false;
        o.copyBanks = false;
        const QString path = set->put(QStringLiteral("bare.sfc"), fx::makePort(o));
        invoke(*w, "openPortFile", path);

        QVERIFY(Access::port(*w).isPort());
        QVERIFY(Access::nesFileBytes(*w).empty());
        QVERIFY(Access::nesNormalized(*w).empty());
        QCOMPARE(Access::game(*w), nullptr);
        QVERIFY(Access::nesFileName(*w).isEmpty());
        QVERIFY(Access::nesFilePath(*w).isEmpty());
        QVERIFY(Access::matchNote(*w).empty());
        QCOMPARE(Access::portFilePath(*w), QFileInfo(path).absoluteFilePath());
    }

    void aCopierHeaderIsDropped()
    {
        const Bytes& port = set->ports[0];
        // A 512-byte copier header of 0xAA bytes placed in front of the port.
        Bytes file(512 + port.size(), 0xAA);
        std::copy(port.begin(), port.end(), file.begin() + 512);
        // The prebuilt port is 1 MB, and this file is 512 bytes longer.
        QCOMPARE(file.size(), std::size_t(1049088));
        const QString path = set->put(QStringLiteral("headered.smc"), file);
        auto w = window();
        invoke(*w, "openPortFile", path);
        QVERIFY(Access::port(*w).image == set->ports[0]);
        // The message counts the image after the header was dropped.
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Loaded: 1048576 bytes"));
    }

    void notAPortSaysWhatTheFileIs_data()
    {
        QTest::addColumn<Bytes>("file");
        QTest::addColumn<QString>("reason");

        QTest::newRow("NES ROM") << fx::makeNesRom()
                                 << QStringLiteral("This is an NES ROM. Use \"Open NES ROM...\" to build the port from it.");
        // Starts with the NES magic but is one byte short of the 16-byte iNES header, so it isn't
        // treated as an NES ROM.
        Bytes nes15 = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("15-byte NES magic") << nes15
                                           << QStringLiteral("It isn't a TEAM Morvak SNES port (no QKMF manifest).");
        // 512 bytes is exactly one copier header, so the image left after dropping it is empty and
        // the box reports 0 bytes.
        QTest::newRow("only a copier header") << Bytes(512, 0)
                                              << QStringLiteral("It isn't a TEAM Morvak SNES port (no QKMF manifest).");

        // A zero-filled image of the given size with a title copied in at the given offset.
        auto snes = [](std::size_t size, std::size_t at, const std::string& title) {
            Bytes b(size, 0);
            std::copy(title.begin(), title.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
            return b;
        };
        const QString fromHeader =
            QStringLiteral("It's \"%1\" (from its SNES header), not a TEAM Morvak port (no QKMF manifest).");
        // A 21-byte title padded with spaces. The message shows it with the trailing spaces
        // trimmed.
        QTest::newRow("LoROM title") << snes(0x80000, 0x7FC0, "SOME SNES GAME       ")
                                     << fromHeader.arg(QStringLiteral("SOME SNES GAME"));
        // A LoROM title of blanks is passed over in favour of the HiROM title at $FFC0.
        Bytes blanksThenHiRom = snes(0x80000, 0x7FC0, std::string(21, ' '));
        std::string hirom = "HIROM GAME           ";
        std::copy(hirom.begin(), hirom.end(), blanksThenHiRom.begin() + 0xFFC0);
        QTest::newRow("blank LoROM title, HiROM title")
            << blanksThenHiRom << fromHeader.arg(QStringLiteral("HIROM GAME"));
        QTest::newRow("title behind a copier header")
            << snes(0x10300, 0x81C0, "COPIER GAME          ") << fromHeader.arg(QStringLiteral("COPIER GAME"));
        // The image ends 20 bytes after $7FC0: too short for a title there.
        QTest::newRow("cut before the title ends")
            << snes(0x7FC0 + 20, 0x7FC0, std::string(20, 'A'))
            << QStringLiteral("It isn't a TEAM Morvak SNES port (no QKMF manifest).");
        // Length 21 is given explicitly, so the string keeps its control byte and fills the whole
        // title field.
        QTest::newRow("unprintable byte in the title") << snes(0x8000, 0x7FC0, std::string("BAD\x01TITLE            ", 21))
                                                       << QStringLiteral("It isn't a TEAM Morvak SNES port (no QKMF manifest).");
        // "%1" and "&amp;" must both come through unchanged in the plain-text box.
        QTest::newRow("markup in the title") << snes(0x8000, 0x7FC0, "<b>BOLD</b> %1 &amp; ")
                                             << fromHeader.arg(QStringLiteral("<b>BOLD</b> %1 &amp;"));
    }

    void notAPortSaysWhatTheFileIs()
    {
        QFETCH(Bytes, file);
        QFETCH(QString, reason);
        const QString path = set->put(QStringLiteral("other.sfc"), file);
        auto w = window();
        appfix::ModalCloser closer;
        invoke(*w, "openPortFile", path);

        // What the warning describes is the image after a copier header was dropped.
        Bytes image = file;
        // Mirrors the copier rule: only sizes 512 over a multiple of 32 KB lose their first 512
        // bytes. Example: 512 leaves 0 bytes, while 0x10300 is kept whole.
        if (image.size() % 32768 == 512)
            image.erase(image.begin(), image.begin() + 512);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        const appfix::SeenBox& box = closer.boxes[0];
        QCOMPARE(box.windowTitle, QStringLiteral("Not a port"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
        // Plain text: a title's markup shows as typed.
        QCOMPARE(box.textFormat, Qt::PlainText);
        // The reason, a blank line, then the byte count, CRC16 and CRC32 as 4 and 8 hex digits,
        // and the SHA-256.
        const QString expected = reason + QStringLiteral("\n\n%1 bytes, CRC16 %2, CRC32 %3\nSHA-256 %4")
                                              .arg(QString::number(image.size()),
                                                   toQString(mrv::hex(mrv::crc16(image), 4)),
                                                   toQString(mrv::hex(mrv::crc32(image), 8)),
                                                   toQString(mrv::sha256Hex(image)));
        QCOMPARE(box.text, expected);
        // The refused file leaves no port and no port path behind.
        QVERIFY(!Access::port(*w).isPort());
        QVERIFY(Access::portFilePath(*w).isEmpty());
    }

    void aRefusedFileLeavesTheLoadedPortWithItsOwnNesRom()
    {
        auto w = window();
        invoke(*w, "openNesFile", set->nesPath("alpha"));
        QVERIFY(Access::port(*w).isPort());
        const WindowState before(*w);

        // Through "Open SNES port...": an unrelated file.
        appfix::ModalCloser closer;
        // 32 KB of one repeated byte with no manifest, refused as not a port.
        invoke(*w, "openPortFile", set->put(QStringLiteral("junk.sfc"), Bytes(0x8000, 0x42)));
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QCOMPARE(closer.boxes[0].windowTitle, QStringLiteral("Not a port"));
        QVERIFY(WindowState(*w) == before);

        // Through "Open NES ROM...": a known ROM whose base patch doesn't build a port.
        const QString bravoPatch = set->gamesDir() + QStringLiteral("/bravo.bps");
        const Bytes saved = mrv::readFile(pathToUtf8(bravoPatch));
        auto restore = qScopeGuard([&] { appfix::writeBytes(bravoPatch, saved); });
        const Bytes bravoRom = set->games[1].makeRom();
        // A valid patch that turns bravo's ROM into 32 KB that isn't a port, so the NES flow
        // reaches the same refusal after patching.
        appfix::writeBytes(bravoPatch, mrv::createBps(bravoRom, Bytes(0x8000, 0x42), "not a port"));
        invoke(*w, "openNesFile", set->nesPath("bravo"));
        // A second box, of the same kind as the first.
        QCOMPARE(closer.boxes.size(), std::size_t(2));
        QCOMPARE(closer.boxes[1].windowTitle, QStringLiteral("Not a port"));
        QVERIFY(WindowState(*w) == before);
    }

    void textsFromTheFileAreEscapedInTheStatusLine()
    {
        fx::PortOptions o;
        // Markup and an ampersand in the port name and in the file name, both of which must be
        // escaped in the label.
        o.portName = "<i>Tom & Jerry</i>";
        o.nes = alphaRom();
        const QString path = set->put(QStringLiteral("a<b>c.sfc"), fx::makePort(o));
        auto w = window();
        invoke(*w, "openPortFile", path);
        QCOMPARE(Access::statusLabel(*w)->text(),
                 QStringLiteral("<b>&lt;i&gt;Tom &amp; Jerry&lt;/i&gt;</b> &mdash; a&lt;b&gt;c.sfc"));
        // The origin keeps the raw file name; only the label escapes it.
        QCOMPARE(Access::portOrigin(*w), QStringLiteral("a<b>c.sfc")); // kept as it is; escaped where shown
    }

    void switchTooltipsCarryTheRomNotes()
    {
        auto w = window();
        invoke(*w, "openNesFile", set->nesPath("alpha"));
        for (const mrv::SwitchInfo& row : mrv::switchTable()) {
            const QString help = QString::fromUtf8(row.help);
            const QString tip = Access::switchBoxes(*w)[row.bit]->toolTip();
            // Alpha's port carries notes for these two switches. Every other switch keeps its bare
            // help text.
            if (std::string(row.key) == "soft_reset")
                QCOMPARE(tip, help + QStringLiteral("\n\nROM notes: Also returns to the file select."));
            else if (std::string(row.key) == "fastrom")
                QCOMPARE(tip, help + QStringLiteral("\n\nROM notes: Tested on hardware."));
            else
                QCOMPARE(tip, help);
        }

        // A note with markup shows as typed.
        fx::PortOptions o;
        // A document with a single note that contains markup and a bare ampersand.
        o.docOverride = "{\"port\": \"X\", \"flags\": {\"soft_reset\": \"<b>hold</b> & go\"}}";
        invoke(*w, "openPortFile", set->put(QStringLiteral("notes.sfc"), fx::makePort(o)));
        // The check reads the box at bit 9 for the soft_reset note.
        const QString tip = Access::switchBoxes(*w)[9]->toolTip();
        // Whether the tip is plain or escaped rich text, what is shown must read as the note was
        // typed.
        QVERIFY2(shownText(tip).endsWith(QStringLiteral("ROM notes: <b>hold</b> & go")), qPrintable(tip));

        // A doc blob that isn't JSON leaves every switch with its help alone: no note stays from the port before.
        o.docOverride = "{\"port\": \"X\", \"flags\": {\"soft_reset\": \"held\"";
        invoke(*w, "openPortFile", set->put(QStringLiteral("broken.sfc"), fx::makePort(o)));
        QCOMPARE(Access::portOrigin(*w), QStringLiteral("broken.sfc"));
        for (const mrv::SwitchInfo& row : mrv::switchTable())
            QCOMPARE(Access::switchBoxes(*w)[row.bit]->toolTip(), QString::fromUtf8(row.help));
    }

    void flagDescriptionTakesTheFirstStringMemberThatNamesTheKey_data()
    {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("note");
        // A member whose key contains the name but holds a number is skipped, and the next
        // matching string is used.
        QTest::newRow("number skipped") << "{\"flags\": {\"a_freeze\": 1, \"b_freeze\": \"second\"}}" << "freeze"
                                        << "second";
        QTest::newRow("first string wins") << "{\"flags\": {\"freeze\": \"first\", \"freeze_x\": \"second\"}}"
                                           << "freeze" << "first";
        // Members are taken in key order, so aa_freeze wins although zz_freeze comes first in the
        // text.
        QTest::newRow("key order, not text order") << "{\"flags\": {\"zz_freeze\": \"z\", \"aa_freeze\": \"a\"}}"
                                                   << "freeze" << "a";
        // Each of these rows gives an empty note, from a missing member up to an empty document.
        QTest::newRow("no such member") << "{\"flags\": {\"speed\": \"x\"}}" << "freeze" << "";
        QTest::newRow("no flags") << "{\"port\": \"X\"}" << "freeze" << "";
        QTest::newRow("root not an object") << "[1, 2]" << "freeze" << "";
        QTest::newRow("broken JSON") << "{\"flags\": {\"freeze\": \"x\"" << "freeze" << "";
        QTest::newRow("no doc blob") << "" << "freeze" << "";
        // The note is decoded as UTF-8 into one accented character.
        QTest::newRow("UTF-8 note") << "{\"flags\": {\"freeze\": \"caf\xC3\xA9\"}}" << "freeze"
                                    << QStringLiteral("caf\u00E9");
    }

    void flagDescriptionTakesTheFirstStringMemberThatNamesTheKey()
    {
        QFETCH(QString, doc);
        QFETCH(QString, key);
        QFETCH(QString, note);
        // No option widgets are needed: only docJson is read, so the window isn't shown.
        MainWindow w;
        Access::docJson(w) = toUtf8(doc);
        QCOMPARE(Access::flagDescription(w, toUtf8(key).c_str()), note);
    }

    void glyphSetsListTheSymbolPagesAroundTheFonts_data()
    {
        QTest::addColumn<int>("fonts");
        QTest::addColumn<QList<int>>("order");
        // 1000 and 1001 mark the two symbol pages. Up to eight fonts sit between them, and the
        // rest follow 1001, so 10 fonts give 1000, 0 to 7, 1001, 8, 9.
        QTest::newRow("3 fonts") << 3 << QList<int>{1000, 0, 1, 2, 1001};
        QTest::newRow("8 fonts") << 8 << QList<int>{1000, 0, 1, 2, 3, 4, 5, 6, 7, 1001};
        QTest::newRow("10 fonts") << 10 << QList<int>{1000, 0, 1, 2, 3, 4, 5, 6, 7, 1001, 8, 9};
    }

    void glyphSetsListTheSymbolPagesAroundTheFonts()
    {
        QFETCH(int, fonts);
        QFETCH(QList<int>, order);
        fx::PortOptions o;
        o.nes = alphaRom();
        // Cleared first, so the port has exactly the number of fonts the row asks for.
        o.fontNames.clear();
        for (int i = 0; i < fonts; ++i)
            o.fontNames.push_back("Face" + std::to_string(i));
        auto w = window();
        QComboBox* combo = Access::glyphSetCombo(*w);
        // A stale entry that the load must remove.
        combo->addItem(QStringLiteral("left from before"));
        invoke(*w, "openPortFile", set->put(QStringLiteral("fonts.sfc"), fx::makePort(o)));

        QCOMPARE(comboData(combo), order);
        // The first symbol page is selected after a load.
        QCOMPARE(combo->currentIndex(), 0);
        const QStringList texts = comboTexts(combo);
        QCOMPARE(texts.front(), QStringLiteral("Symbols (codes 0-127)"));
        QCOMPARE(texts[order.indexOf(1001)], QStringLiteral("Symbols 2 (codes 128-255)"));
        QCOMPARE(texts[order.indexOf(0)], QStringLiteral("Font 0: Face0"));
        QCOMPARE(texts[order.indexOf(fonts - 1)], QStringLiteral("Font %1: Face%1").arg(fonts - 1));
        // The preset returns to its first entry.
        QCOMPARE(Access::presetCombo(*w)->currentIndex(), 0);
    }

    void thePortDecidesTheFontMusicAndTimingWidgets()
    {
        fx::PortOptions o;
        o.nes = alphaRom();
        o.fonts = false;
        o.msu = false;
        o.config = false;
        // Lists only switch bits 9 and 0. Fonts, music and the config are left out of this port.
        o.switchesJson = "[9, 0]";
        auto w = window();
        Access::glyphSetCombo(*w)->addItem(QStringLiteral("left from before"));
        invoke(*w, "openPortFile", set->put(QStringLiteral("plain.sfc"), fx::makePort(o)));

        QTabWidget* tabs = Access::tabs(*w);
        for (int i = 0; i < tabs->count(); ++i) {
            // Tabs whose text starts with "Fonts", and the "Music" tab, follow whether the port
            // has fonts and music.
            const bool off = tabText(*w, i).startsWith(QStringLiteral("Fonts")) || tabText(*w, i) == QStringLiteral("Music");
            QCOMPARE(tabs->isTabEnabled(i), !off);
            QCOMPARE(tabs->widget(i)->isEnabled(), !off);
        }
        // With no fonts, the combo is emptied, including the stale entry.
        QCOMPARE(Access::glyphSetCombo(*w)->count(), 0);
        QVERIFY(!Access::turboSpin(*w)->isEnabled());
        QVERIFY(!Access::chordSpin(*w)->isEnabled());
        for (const auto& [bit, box] : Access::switchBoxes(*w))
            QCOMPARE(!box->isHidden(), bit == 9 || bit == 0);

        // The next load decides again; a port that lists no switches offers them all.
        o.fonts = true;
        o.msu = true;
        // An empty list means no list at all, so every switch is shown again.
        o.switchesJson.clear();
        invoke(*w, "openPortFile", set->put(QStringLiteral("full.sfc"), fx::makePort(o)));
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY(tabs->isTabEnabled(i));
        for (const auto& [bit, box] : Access::switchBoxes(*w))
            QVERIFY(!box->isHidden());
        appfix::shoot(*w, QStringLiteral("open_port_full"));
    }

    void theCombosAreRefilledWhileUpdatingIsSet()
    {
        auto w = window();
        QList<bool> seen;
        // Records the updating flag each time either combo's index changes during the load.
        QObject::connect(Access::glyphSetCombo(*w), &QComboBox::currentIndexChanged, w.get(),
                         [&] { seen << Access::updating(*w); });
        QObject::connect(Access::presetCombo(*w), &QComboBox::currentIndexChanged, w.get(),
                         [&] { seen << Access::updating(*w); });
        // Moves the preset to index 1 inside a fill, so the load's reset to 0 fires a change that
        // can be recorded.
        Access::fill(*w, [&] { Access::presetCombo(*w)->setCurrentIndex(1); }); // no port to write to yet
        seen.clear();
        invoke(*w, "openNesFile", set->nesPath("alpha"));
        // At least one change happened during the load, and every one of them happened while
        // updating was set.
        QVERIFY(!seen.isEmpty());
        QVERIFY(!seen.contains(false));
        // A load that started with the flag clear leaves it clear again.
        QVERIFY(!Access::updating(*w));

        // A load that starts while a fill is going on leaves the flag set.
        Access::fill(*w, [&] {
            invoke(*w, "openNesFile", set->nesPath("alpha"));
            QVERIFY(Access::updating(*w));
        });
    }

    void aReportThatFailsDoesNotStopTheLoad()
    {
        auto w = window();
        // Both widgets are needed to force the failing report.
        if (!Access::report(*w) || !Access::size2MB(*w))
            QSKIP("needs the report and the output page");
        // A 4 MB port whose content runs past 2 MB can't be cut to the 2 MB chosen before: the report's output
        // image fails, the load goes on.
        fx::PortOptions o;
        o.romSize = 0x400000;
        o.contentEnd = 0x300000;
        o.nes = alphaRom();
        Access::size2MB(*w)->setChecked(true);
        // This music choice must still be cleared, although the report fails.
        Access::musicPicks(*w)[1] = MainWindow::MusicPick{QStringLiteral("old.wav"), 1.0, false, 0.0};
        appfix::ModalCloser closer;
        invoke(*w, "openPortFile", set->put(QStringLiteral("big.sfc"), fx::makePort(o)));
        QVERIFY(closer.boxes.empty());
        QVERIFY(Access::port(*w).isPort());
        QVERIFY(Access::musicPicks(*w).empty());
        QCOMPARE(Access::tabs(*w)->currentWidget(), Access::outputPage(*w));
        // The report's failure shows only in the status bar, with no box.
        QVERIFY2(w->statusBar()->currentMessage().startsWith(QStringLiteral("Error: ")),
                 qPrintable(w->statusBar()->currentMessage()));
    }

    void theFileDialogsLeadToTheSameFlows()
    {
        auto w = window();
        appfix::ModalCloser closer;
        // An empty answer acts as a cancelled dialog, so nothing is opened.
        closer.answer(QString()); // cancelled
        invoke(*w, "openNes");
        QVERIFY(!Access::port(*w).isPort());
        closer.answer(set->nesPath("alpha"));
        invoke(*w, "openNes");
        QVERIFY(Access::port(*w).image == set->ports[0]);
        closer.answer(QString());
        invoke(*w, "openPort");
        // A cancelled port dialog leaves the port path empty.
        QVERIFY(Access::portFilePath(*w).isEmpty());
        const QString port = set->put(QStringLiteral("picked.sfc"), set->ports[1]);
        closer.answer(port);
        invoke(*w, "openPort");
        // The port picked from the dialog is loaded, and its path is recorded.
        QVERIFY(Access::port(*w).image == set->ports[1]);
        QCOMPARE(Access::portFilePath(*w), QFileInfo(port).absoluteFilePath());

        // The captions are recorded in the order of the four dialogs, cancelled ones included.
        QCOMPARE(closer.dialogCaptions, (QStringList{QStringLiteral("Open NES ROM"), QStringLiteral("Open NES ROM"),
                                                     QStringLiteral("Open SNES port"), QStringLiteral("Open SNES port")}));
        // Filters 0 and 2 are the first NES and the first port dialog.
        QCOMPARE(closer.dialogFilters[0], QStringLiteral("NES ROMs (*.nes);;All files (*)"));
        QCOMPARE(closer.dialogFilters[2], QStringLiteral("SNES ROMs (*.sfc *.smc);;All files (*)"));
        QVERIFY(closer.boxes.empty());
    }
};

// Generates main(), which creates the application and runs every private slot of OpenTest, with
// each _data row run as its own case.
QTEST_MAIN(OpenTest)
#include "open_test.moc"
