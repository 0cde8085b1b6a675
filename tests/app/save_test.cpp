// Saving the SNES ROM and creating the BPS patch, end to end on fixture files: what lands on disk, the names the
// save dialogs propose, the ROM-size choices, the NES ROM the patch is made against, and failures.

#include "tests/app/app_fixture.h"

#include "core/checksums.h"
#include "core/game_genie.h"
#include "core/rom_identify.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QtTest>

#include <deque>

using appfix::Access;
using appfix::invoke;

namespace {

mrv::Bytes readBytes(const QString& path)
{
    return mrv::readFile(pathToUtf8(path));
}

// A window over a sample folder (games.json, NES ROMs, base patches) whose file dialogs are answered by the test.
struct Session : appfix::FileDialogScript {
    explicit Session(bool withGames = true) : cwd(withGames ? set.root() : emptyDir.path())
    {
        attach(window);
    }

    QString status() const { return const_cast<MainWindow&>(window).statusBar()->currentMessage(); }

    QRadioButton* radio(const QString& text)
    {
        for (QRadioButton* r : window.findChildren<QRadioButton*>())
            if (r->text() == text)
                return r;
        return nullptr;
    }

    appfix::SampleSet set;
    QTemporaryDir emptyDir;
    appfix::SampleSet::Cwd cwd;
    MainWindow window;
    appfix::ModalCloser closer;
};

// What "Save SNES ROM" must write for the window's current port with no codes and "As it is".
mrv::Bytes fixedCopy(const mrv::PortImage& p)
{
    mrv::PortImage copy(p);
    copy.fixChecksum();
    return copy.image;
}

} // namespace

class SaveTest : public QObject {
    Q_OBJECT

private slots:
    void outputPageWidgets();
    void saveRomFromOpenedNesRom();
    void patchAppliesToTheUsersOwnFile();
    void suggestedNamesFollowTheTable();
    void romSizeChoices();
    void sizeThePortCantTakeWritesNothing();
    void failedWriteLeavesPreviousFileIntact();
    void folderAtTheSavePathIsKept();
    void cancelledDialogsWriteNothing();
    void patchAsksForTheNesRomAndChecksIt();
    void portWithoutSourceHashAcceptsAnyRomWithoutDatabase();
    void trackCountInStatusMessages();
    void codesAreWrittenIntoBothSaves();
};

void SaveTest::outputPageWidgets()
{
    Session s;
    QWidget* page = Access::outputPage(s.window);
    QVERIFY(page);
    QVERIFY(!page->isEnabled()); // greyed out until a port is loaded
    const QStringList radios = {"Smallest (no empty space)", "As it is", "2 MB (room for hacks)",
                                "4 MB (largest LoROM)"};
    for (const QString& text : radios) {
        QRadioButton* r = s.radio(text);
        QVERIFY2(r, qPrintable(text));
        QCOMPARE(r->isChecked(), text == "As it is");
    }
    // One group: checking one unchecks the others.
    s.radio("2 MB (room for hacks)")->setChecked(true);
    QVERIFY(!s.radio("As it is")->isChecked());
    QPushButton* patch = Access::savePatchButton(s.window);
    QVERIFY(patch);
    QCOMPARE(patch->text(), QStringLiteral("Create BPS patch (against the NES ROM)..."));
    QVERIFY(!patch->isEnabled());
    QCOMPARE(patch->toolTip(),
             QStringLiteral("A patch anyone can apply to their own copy of the NES ROM to get exactly this configuration."));
    bool romButton = false;
    for (QPushButton* b : page->findChildren<QPushButton*>())
        romButton |= b->text() == "Save SNES ROM (.sfc)...";
    QVERIFY(romButton);
}

void SaveTest::saveRomFromOpenedNesRom()
{
    Session s;
    invoke(s.window, "openNesFile", s.set.nesPath("alpha"));
    QVERIFY(Access::port(s.window).isPort());
    QVERIFY(Access::savePatchButton(s.window)->isEnabled());

    const QString out = s.set.path("saved.sfc");
    s.answers.push_back(out);
    invoke(s.window, "saveRom");

    QCOMPARE(s.captions, QStringList{"Save SNES ROM"});
    QCOMPARE(s.filters, QStringList{"SNES ROM (*.sfc)"});
    QCOMPARE(s.startPaths, QStringList{s.set.root() + "/TEAM Morvak - alpha.sfc"});
    QVERIFY(s.closer.boxes.empty());

    const mrv::Bytes saved = readBytes(out);
    QVERIFY(mrv::PortImage(mrv::Bytes(saved)).checksumOk());
    // The built port already had a right checksum, so the file is the port byte for byte.
    QCOMPARE(saved, Access::port(s.window).image);
    QCOMPARE(saved, s.set.ports[0]);
    QCOMPARE(s.status(), QStringLiteral("Saved %1 (%2 KB)").arg(out, QString::number(saved.size() / 1024)));
    QVERIFY(!QFile::exists(out + ".tmp"));
}

void SaveTest::patchAppliesToTheUsersOwnFile()
{
    // The user's file has no iNES header at all; the database repairs it to build the port, but the patch must be
    // made against the file as the user has it.
    Session s;
    const mrv::fixture::GameSpec& bravo = s.set.games[1];
    const mrv::Bytes dump = bravo.makeRom();
    const mrv::Bytes headerless(dump.begin() + 16, dump.end());
    const QString userFile = s.set.put("My Bravo (U).nes", headerless);
    invoke(s.window, "openNesFile", userFile);
    QVERIFY(Access::port(s.window).isPort());
    QCOMPARE(Access::nesFileBytes(s.window), headerless);

    // Make the image differ from the bare port: an unfixed checksum must be fixed in both saves.
    Access::port(s.window).image[0x7FDE] ^= 0xFF;

    const QString rom = s.set.path("bravo %2.sfc"); // a "%2" in a path must show as typed
    const QString bps = s.set.path("bravo %2.bps");
    s.answers = {rom, bps};
    invoke(s.window, "saveRom");
    invoke(s.window, "savePatch");
    QVERIFY(s.closer.boxes.empty());
    QCOMPARE(s.captions, (QStringList{"Save SNES ROM", "Create BPS patch"}));
    QCOMPARE(s.filters[1], QStringLiteral("BPS patch (*.bps)"));
    QCOMPARE(s.startPaths[1], s.set.root() + "/My Bravo (U).bps");

    const mrv::Bytes savedRom = readBytes(rom);
    const mrv::Bytes patch = readBytes(bps);
    QVERIFY(mrv::PortImage(mrv::Bytes(savedRom)).checksumOk());
    QCOMPARE(mrv::applyBps(readBytes(userFile), patch), savedRom);
    const mrv::BpsHeader h = mrv::readBpsHeader(patch);
    QCOMPARE(std::string(h.metadata.begin(), h.metadata.end()), "TEAM Morvak Patcher: " + bravo.port);
    QCOMPARE(s.status(), QStringLiteral("Patch saved: %1 (%2 KB)").arg(bps, QString::number(patch.size() / 1024)));
}

void SaveTest::suggestedNamesFollowTheTable()
{
    Session s;
    Access::nesFileBytes(s.window) = {1, 2, 3}; // so the patch flow goes straight to its save dialog
    mrv::Game known;
    known.file = "Game (USA).nes";
    const mrv::Game noFile;
    struct Row {
        QString nesPath, portPath;
        const mrv::Game* game;
        QString rom, patch;
    };
    const std::vector<Row> rows = {
        {"/roms/Game (USA).nes", "", nullptr, "/roms/TEAM Morvak - Game (USA).sfc", "/roms/Game (USA).bps"},
        {"", "/out/TEAM Morvak - Game.sfc", nullptr,
         "/out/TEAM Morvak - Game.sfc", "/out/Game.bps"},
        {"", "/out/x.sfc", &known, "/out/TEAM Morvak - Game (USA).sfc", "/out/Game (USA).bps"},
        {"", "", nullptr, "", ""},
        // The prefix is found in any letter case and put back once, in the save's own case.
        {"", "/out/team morvak - Game.sfc", nullptr, "/out/TEAM Morvak - Game.sfc", "/out/Game.bps"},
        // Only the last dot starts the extension; an NES file name keeps a prefix it happens to have.
        {"/roms/Game v1.1.nes", "/out/x.sfc", &known, "/roms/TEAM Morvak - Game v1.1.sfc", "/roms/Game v1.1.bps"},
        {"/roms/TEAM Morvak - X.nes", "", nullptr, "/roms/TEAM Morvak - TEAM Morvak - X.sfc",
         "/roms/TEAM Morvak - X.bps"},
        // A game without an expected file name falls back to the port's own name.
        {"", "/out/Other.sfc", &noFile, "/out/TEAM Morvak - Other.sfc",
         "/out/Other.bps"},
    };
    for (const Row& r : rows) {
        Access::nesFilePath(s.window) = r.nesPath;
        Access::portFilePath(s.window) = r.portPath;
        Access::game(s.window) = r.game;
        s.startPaths.clear();
        invoke(s.window, "saveRom");   // cancelled: the hook has no answer
        invoke(s.window, "savePatch");
        QCOMPARE(s.startPaths, (QStringList{r.rom, r.patch}));
    }
    Access::game(s.window) = nullptr;
}

void SaveTest::romSizeChoices()
{
    Session s;
    mrv::fixture::PortOptions o;
    o.romSize = 0x140000;
    o.contentEnd = 1100000;
    mrv::PortImage built(mrv::fixture::makePort(o));
    QCOMPARE(built.contentSize(), std::size_t(1100000));
    Access::loadPortImage(s.window, built, "fixture");
    QVERIFY(Access::outputPage(s.window)->isEnabled());

    struct Choice {
        QString radio;
        std::size_t size;
    };
    const std::vector<Choice> choices = {
        {"Smallest (no empty space)", 1114112}, // 1 MB + 64 KB
        {"As it is", 0x140000},
        {"2 MB (room for hacks)", 0x200000},
        {"4 MB (largest LoROM)", 0x400000},
    };
    for (const Choice& c : choices) {
        s.radio(c.radio)->setChecked(true);
        const QString out = s.set.path("size.sfc");
        s.answers.push_back(out);
        invoke(s.window, "saveRom");
        const mrv::Bytes saved = readBytes(out);
        QCOMPARE(saved.size(), c.size);
        QVERIFY2(mrv::PortImage(mrv::Bytes(saved)).checksumOk(), qPrintable(c.radio));
        QCOMPARE(s.status(), QStringLiteral("Saved %1 (%2 KB)").arg(out, QString::number(c.size / 1024)));
        // The content past the tables (which record the size) is kept; the window's own port never changes.
        QVERIFY(std::equal(saved.begin() + 0x14000, saved.begin() + 1100000, built.image.begin() + 0x14000));
        QCOMPARE(Access::port(s.window).image, built.image);
    }
    QVERIFY(s.closer.boxes.empty());
    s.radio("Smallest (no empty space)")->setChecked(true);
    s.answers.push_back(s.set.path("small.sfc"));
    invoke(s.window, "saveRom");
    QCOMPARE(s.status(), QStringLiteral("Saved %1 (1088 KB)").arg(s.set.path("small.sfc")));
}

void SaveTest::sizeThePortCantTakeWritesNothing()
{
    Session s;
    mrv::fixture::PortOptions o;
    o.romSize = 0x300000;
    o.contentEnd = 0x280000;
    Access::loadPortImage(s.window, mrv::PortImage(mrv::fixture::makePort(o)), "fixture");
    s.radio("2 MB (room for hacks)")->setChecked(true);
    const QString before = s.status();

    const QString out = s.set.put("big.sfc", {'o', 'l', 'd'});
    s.answers.push_back(out);
    invoke(s.window, "saveRom");
    QCOMPARE(s.closer.boxes.size(), std::size_t(1));
    QCOMPARE(s.closer.boxes[0].windowTitle, QStringLiteral("Error"));
    QCOMPARE(s.closer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(s.closer.boxes[0].buttons, QStringList{"OK"});
    QCOMPARE(s.closer.boxes[0].text, QStringLiteral("that size would cut off content"));
    QCOMPARE(readBytes(out), (mrv::Bytes{'o', 'l', 'd'}));
    QCOMPARE(s.status(), before);

    // The patch flow builds the same image and fails the same way, before writing.
    Access::nesFileBytes(s.window) = mrv::fixture::makeNesRom();
    s.answers.push_back(s.set.path("big.bps"));
    invoke(s.window, "savePatch");
    QCOMPARE(s.closer.boxes.size(), std::size_t(2));
    QCOMPARE(s.closer.boxes[1].text, QStringLiteral("that size would cut off content"));
    QVERIFY(!QFile::exists(s.set.path("big.bps")));
}

void SaveTest::failedWriteLeavesPreviousFileIntact()
{
    Session s;
    invoke(s.window, "openNesFile", s.set.nesPath("alpha"));
    const mrv::Bytes old = {'p', 'r', 'e', 'v'};
    const QString rom = s.set.put("keep.sfc", old);
    const QString bps = s.set.put("keep.bps", old);
    // A folder where the temporary file must go makes the write fail before the target is touched.
    QVERIFY(QDir(s.set.root()).mkdir("keep.sfc.tmp"));
    QVERIFY(QDir(s.set.root()).mkdir("keep.bps.tmp"));
    const QString before = s.status();
    s.answers = {rom, bps};
    invoke(s.window, "saveRom");
    invoke(s.window, "savePatch");
    QCOMPARE(s.closer.boxes.size(), std::size_t(2));
    for (const auto& box : s.closer.boxes) {
        QCOMPARE(box.windowTitle, QStringLiteral("Error"));
        QVERIFY2(box.text.startsWith("cannot write "), qPrintable(box.text));
        QVERIFY(box.textsShownAsTyped); // the message quotes the path
    }
    QCOMPARE(readBytes(rom), old);
    QCOMPARE(readBytes(bps), old);
    QCOMPARE(s.status(), before);
}

void SaveTest::folderAtTheSavePathIsKept()
{
    // An empty folder named like the chosen file can't take the ROM: it stays, the box says why, nothing says
    // "Saved" and no temporary file is left beside it.
    Session s;
    invoke(s.window, "openNesFile", s.set.nesPath("alpha"));
    QVERIFY(QDir(s.set.root()).mkdir("hollow.sfc"));
    const QString target = s.set.path("hollow.sfc");
    const QString before = s.status();
    s.answers = {target};
    invoke(s.window, "saveRom");
    QCOMPARE(s.closer.boxes.size(), std::size_t(1));
    QCOMPARE(s.closer.boxes[0].windowTitle, QStringLiteral("Error"));
    QCOMPARE(s.closer.boxes[0].text, QStringLiteral("cannot replace %1: Is a directory").arg(target));
    QVERIFY(QFileInfo(target).isDir());
    QVERIFY(!QFileInfo::exists(target + ".tmp"));
    QCOMPARE(s.status(), before);
}

void SaveTest::cancelledDialogsWriteNothing()
{
    Session s;
    invoke(s.window, "openNesFile", s.set.nesPath("alpha"));
    const QString before = s.status();
    const QStringList filesBefore = QDir(s.set.root()).entryList(QDir::Files);
    invoke(s.window, "saveRom");
    invoke(s.window, "savePatch");
    QCOMPARE(s.captions.size(), 2);
    QCOMPARE(QDir(s.set.root()).entryList(QDir::Files), filesBefore);
    QCOMPARE(s.status(), before);
    QVERIFY(s.closer.boxes.empty());
}

void SaveTest::patchAsksForTheNesRomAndChecksIt()
{
    Session s;
    const mrv::fixture::GameSpec& alpha = s.set.games[0];
    const mrv::Bytes dump = alpha.makeRom();
    // A port file that records the dump's digest but doesn't carry the dump.
    mrv::fixture::PortOptions o;
    o.portName = alpha.port;
    o.nes = dump;
    o.embedNes = false;
    o.digest = mrv::fixture::digestBytes(mrv::sha256Hex(dump));
    const QString portPath = s.set.put("TEAM Morvak - Alpha.sfc", mrv::fixture::makePort(o));
    invoke(s.window, "openPortFile", portPath);
    QVERIFY(Access::port(s.window).isPort());
    QVERIFY(Access::nesFileBytes(s.window).empty());

    // A different dump: the warning names both digests, no save dialog, no trace kept.
    const QString wrong = s.set.nesPath("bravo");
    s.answers = {wrong};
    invoke(s.window, "savePatch");
    QCOMPARE(s.captions, QStringList{"The NES ROM this port was made from"});
    QCOMPARE(s.filters, QStringList{"NES ROMs (*.nes);;All files (*)"});
    QCOMPARE(s.startPaths, QStringList{QString()});
    QCOMPARE(s.closer.boxes.size(), std::size_t(1));
    QCOMPARE(s.closer.boxes[0].windowTitle, QStringLiteral("Wrong NES ROM"));
    QCOMPARE(s.closer.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(s.closer.boxes[0].text,
             QStringLiteral("This port was made from the NES ROM with SHA-256\n%1\n\nThat file is\n%2")
                 .arg(toQString(mrv::sha256Hex(dump)), toQString(mrv::sha256Hex(readBytes(wrong)))));
    QVERIFY(s.closer.boxes[0].textsShownAsTyped); // the recorded digest is read from the port file
    QVERIFY(Access::nesFileBytes(s.window).empty());
    QVERIFY(Access::nesFilePath(s.window).isEmpty());

    // The right game with a header that differs from the database's dump: accepted as the file reads.
    mrv::Bytes userFile = dump;
    for (int i = 7; i < 16; ++i)
        userFile[i] = static_cast<unsigned char>("DiskDude!"[i - 7]);
    QVERIFY(userFile != dump);
    const QString user = s.set.put("alpha (dirty).nes", userFile);
    const QString rom = s.set.path("alpha-port.sfc");
    const QString bps = s.set.path("alpha-port.bps");
    s.captions.clear();
    s.startPaths.clear();
    s.answers = {user, QString()}; // take the ROM, then cancel the save: the ROM stays taken
    invoke(s.window, "savePatch");
    QCOMPARE(s.captions, (QStringList{"The NES ROM this port was made from", "Create BPS patch"}));
    QCOMPARE(s.closer.boxes.size(), std::size_t(1));
    QCOMPARE(Access::nesFileBytes(s.window), userFile);
    QVERIFY(Access::game(s.window));
    QCOMPARE(Access::game(s.window)->id, alpha.id);
    QCOMPARE(Access::nesFileName(s.window), QStringLiteral("alpha (dirty).nes"));
    QCOMPARE(Access::nesFilePath(s.window), QFileInfo(user).absoluteFilePath());
    QVERIFY(Access::nesNormalized(s.window).empty());
    QCOMPARE(Access::portFilePath(s.window), QFileInfo(portPath).absoluteFilePath());

    // The next patch doesn't ask again; its name now comes from the NES file.
    s.captions.clear();
    s.startPaths.clear();
    s.answers = {bps, rom};
    invoke(s.window, "savePatch");
    QCOMPARE(s.captions, QStringList{"Create BPS patch"});
    QCOMPARE(s.startPaths, QStringList{s.set.root() + "/alpha (dirty).bps"});
    invoke(s.window, "saveRom");
    QCOMPARE(s.closer.boxes.size(), std::size_t(1));
    QCOMPARE(mrv::applyBps(userFile, readBytes(bps)), readBytes(rom));
    const mrv::BpsHeader h = mrv::readBpsHeader(readBytes(bps));
    QCOMPARE(std::string(h.metadata.begin(), h.metadata.end()), "TEAM Morvak Patcher: " + alpha.port);
}

void SaveTest::portWithoutSourceHashAcceptsAnyRomWithoutDatabase()
{
    Session s(false);
    QVERIFY(!Access::dbLoaded(s.window));
    mrv::fixture::PortOptions o;
    o.embedNes = false;
    o.digest = mrv::Bytes(32, 0xFF); // no digest recorded
    const QString portPath = s.set.put("plain.sfc", mrv::fixture::makePort(o));
    invoke(s.window, "openPortFile", portPath);
    QVERIFY(Access::port(s.window).isPort());
    QVERIFY(Access::port(s.window).sourceSha256().empty());

    const mrv::Bytes anyRom = mrv::fixture::makeNesRom(mrv::fixture::NesRomOptions{.seed = 77});
    const QString nes = s.set.put("whatever.nes", anyRom);
    const QString bps = s.set.path("plain.bps");
    s.answers = {nes, bps};
    invoke(s.window, "savePatch");
    QVERIFY(s.closer.boxes.empty());
    QVERIFY(!Access::game(s.window));
    const mrv::Bytes patch = readBytes(bps);
    const mrv::BpsHeader h = mrv::readBpsHeader(patch);
    QCOMPARE(std::string(h.metadata.begin(), h.metadata.end()), std::string("TEAM Morvak Patcher: port"));
    QCOMPARE(mrv::applyBps(anyRom, patch), fixedCopy(Access::port(s.window)));
}

void SaveTest::trackCountInStatusMessages()
{
    Session s;
    invoke(s.window, "openNesFile", s.set.nesPath("alpha"));
    const QString tone = QStringLiteral(MRV_TEST_DATA "/audio/tone.wav");
    auto& picks = Access::musicPicks(s.window);
    picks[1] = MainWindow::MusicPick{tone, 1.0, false, 0.0};
    picks[2] = MainWindow::MusicPick{tone, 1.0, true, 0.0};
    const QString rom = s.set.path("music.sfc");
    const QString bps = s.set.path("music.bps");
    s.answers = {rom};
    invoke(s.window, "saveRom");
    QVERIFY(s.closer.boxes.empty());
    QCOMPARE(s.status(),
             QStringLiteral("Saved %1 (%2 KB) + 2 MSU-1 track(s)").arg(rom, QString::number(readBytes(rom).size() / 1024)));
    s.answers = {bps};
    invoke(s.window, "savePatch");
    QVERIFY(s.closer.boxes.empty());
    QCOMPARE(s.status(), QStringLiteral("Patch saved: %1 (%2 KB) + 2 MSU-1 track(s) beside it")
                             .arg(bps, QString::number(readBytes(bps).size() / 1024)));
}

void SaveTest::codesAreWrittenIntoBothSaves()
{
    Session s;
    invoke(s.window, "openNesFile", s.set.nesPath("alpha"));
    auto* codesBox = s.window.findChild<QPlainTextEdit*>();
    if (!codesBox)
        QSKIP("the Game Genie codes box is not on the Switches page yet");

    // A code aimed at a byte of the fixed bank, which the port holds in two copies.
    const mrv::Bytes nes = Access::nesNormalized(s.window);
    const std::size_t prg = 16;
    const std::size_t bank1 = prg + 16384;
    const unsigned char was = nes[bank1 + 0x0123];
    const unsigned char value = static_cast<unsigned char>(was ^ 0x5A);
    // Encode $C123 = value as a six-letter code.
    const char* L = "APZLGITYEOXUKSVN";
    const unsigned a = 0xC123 - 0x8000;
    const int d[6] = {int(((value >> 4) & 8) | (value & 7)), int(((value >> 4) & 7) | ((a >> 4) & 8)),
                      int((a >> 4) & 7), int(((a >> 12) & 7) | (a & 8)), int(((a >> 8) & 8) | (a & 7)),
                      int(((a >> 8) & 7) | (value & 8))};
    QString code;
    for (int v : d)
        code += QLatin1Char(L[v]);
    codesBox->setPlainText(" , " + code.toLower() + " ;");

    const QString rom = s.set.path("codes.sfc");
    const QString bps = s.set.path("codes.bps");
    s.answers = {rom, bps};
    invoke(s.window, "saveRom");
    invoke(s.window, "savePatch");
    QVERIFY(s.closer.boxes.empty());
    const mrv::Bytes saved = readBytes(rom);
    const mrv::Bytes& original = Access::port(s.window).image;
    std::size_t written = 0;
    for (std::size_t i = 0; i < saved.size(); ++i)
        if (saved[i] != original[i] && (i < 0x7FDC || i > 0x7FDF)) {
            QCOMPARE(saved[i], value);
            QCOMPARE(original[i], was);
            ++written;
        }
    QVERIFY(written >= 1);
    QVERIFY(mrv::PortImage(mrv::Bytes(saved)).checksumOk());
    QCOMPARE(mrv::applyBps(readBytes(s.set.nesPath("alpha")), readBytes(bps)), saved);

    // Only separators in the box: nothing is applied.
    codesBox->setPlainText(" ,;\n; ");
    s.answers = {rom};
    invoke(s.window, "saveRom");
    QCOMPARE(readBytes(rom), fixedCopy(Access::port(s.window)));

    // Codes but no NES ROM anywhere (no file, no copy in the port): saved without them, and without a word.
    mrv::fixture::PortOptions o;
    o.nes = mrv::fixture::makeNesRom();
    o.embedNes = false;
    Access::loadPortImage(s.window, mrv::PortImage(mrv::fixture::makePort(o)), "fixture");
    Access::nesFileBytes(s.window).clear();
    Access::nesNormalized(s.window).clear();
    codesBox->setPlainText(code);
    s.answers = {rom};
    invoke(s.window, "saveRom");
    QVERIFY(s.closer.boxes.empty());
    QCOMPARE(readBytes(rom), fixedCopy(Access::port(s.window)));
}

QTEST_MAIN(SaveTest)
#include "save_test.moc"
