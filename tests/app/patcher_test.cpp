// "Apply patch file...", end to end on fixture files: the three dialogs, BPS and IPS results on disk, the name
// proposed for the result, opening a patched port and the NES ROM it keeps, and every failure's "Patch failed" box.

#include "tests/app/app_fixture.h"

#include "core/checksums.h"
#include "core/rom_identify.h"

#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QtTest>

#include <deque>

#include <unistd.h>

using appfix::Access;
using appfix::invoke;
using mrv::Bytes;
namespace fx = mrv::fixture;

namespace {

const QString kRomCaption = QStringLiteral("1/3  Pick the ROM to patch");
const QString kPatchCaption = QStringLiteral("2/3  Pick the patch");
const QString kSaveCaption = QStringLiteral("3/3  Save the patched ROM");
const QString kOpenText = QStringLiteral("The result is a TEAM Morvak port. Open it to change its settings?");

// An IPS patch of plain records (offset, bytes).
Bytes ipsPatch(const std::vector<std::pair<std::uint32_t, Bytes>>& records)
{
    Bytes p = {'P', 'A', 'T', 'C', 'H'};
    for (const auto& [offset, data] : records) {
        p.push_back(static_cast<unsigned char>(offset >> 16));
        p.push_back(static_cast<unsigned char>(offset >> 8));
        p.push_back(static_cast<unsigned char>(offset));
        p.push_back(static_cast<unsigned char>(data.size() >> 8));
        p.push_back(static_cast<unsigned char>(data.size()));
        p.insert(p.end(), data.begin(), data.end());
    }
    p.insert(p.end(), {'E', 'O', 'F'});
    return p;
}

// Bytes that are no NES ROM and no port, e.g. the SNES file a patch was made against.
Bytes otherFile(std::size_t size, unsigned char seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>((i * 131 + seed) ^ (i >> 9));
    return b;
}

// The message the core gives for applying this patch to this ROM.
QString coreMessage(const Bytes& rom, const Bytes& patch)
{
    try {
        if (patch.size() >= 4 && std::equal(patch.begin(), patch.begin() + 4, "BPS1"))
            mrv::applyBps(rom, patch);
        else
            mrv::applyIps(rom, patch);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// A window over the sample folder whose file dialogs and boxes are answered by the test.
struct Session : appfix::FileDialogScript {
    Session() : cwd(set.root())
    {
        attach(window);
    }

    // Runs the patcher with these answers to the three dialogs and this answer to "Open it?".
    void patch(const QString& rom, const QString& patchFile, const QString& save, const QString& open = QString())
    {
        answers = {rom, patchFile, save};
        if (!open.isEmpty())
            closer.answer(open);
        invoke(window, "applyPatchFile");
    }

    QString status() { return window.statusBar()->currentMessage(); }
    QString patchPath(const std::string& id) const { return set.gamesDir() + "/" + toQString(id) + ".bps"; }

    appfix::SampleSet set;
    appfix::SampleSet::Cwd cwd;
    MainWindow window;
    appfix::ModalCloser closer;
};

} // namespace

class PatcherTest : public QObject {
    Q_OBJECT

private slots:
    void bpsResultIsSavedAndOpenedWithItsNesRom();
    void answeringNoLeavesTheWindowAsItWas();
    void ipsResultThatIsNoPort();
    void ipsPortOpensWithoutAnNesRom();
    void suggestedName_data();
    void suggestedName();
    void suggestedNameIsNeverTheRomItself_data();
    void suggestedNameIsNeverTheRomItself();
    void failures_data();
    void failures();
    void cancelledDialogsDoNothing();
    void nesRomIsKeptOnlyWhenItIsThePortsSource_data();
    void nesRomIsKeptOnlyWhenItIsThePortsSource();
};

void PatcherTest::bpsResultIsSavedAndOpenedWithItsNesRom()
{
    Session s;
    const QString out = s.set.path("out.sfc");
    s.patch(s.set.nesPath("alpha"), s.patchPath("alpha"), out, "&Yes");

    QCOMPARE(s.captions, (QStringList{kRomCaption, kPatchCaption, kSaveCaption}));
    QCOMPARE(s.filters, (QStringList{"ROMs (*.nes *.sfc *.smc);;All files (*)", "Patches (*.bps *.ips);;All files (*)", ""}));
    QCOMPARE(s.startPaths, (QStringList{"", "", s.set.root() + "/alpha.sfc"}));
    QCOMPARE(mrv::readFile(pathToUtf8(out)), s.set.ports[0]);

    QCOMPARE(s.closer.boxes.size(), std::size_t{1});
    const appfix::SeenBox& box = s.closer.boxes[0];
    QCOMPARE(box.windowTitle, QStringLiteral("Open it?"));
    QCOMPARE(box.text, kOpenText);
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons.size(), 2);

    MainWindow& w = s.window;
    QCOMPARE(Access::port(w).image, s.set.ports[0]);
    QCOMPARE(Access::nesFileBytes(w), s.set.games[0].makeRom());
    QVERIFY(Access::nesNormalized(w).empty());
    QCOMPARE(Access::game(w), &Access::db(w).games[0]);
    QCOMPARE(Access::nesFileName(w), QStringLiteral("alpha.nes"));
    QCOMPARE(Access::nesFilePath(w), QFileInfo(s.set.nesPath("alpha")).absoluteFilePath());
    QVERIFY(Access::matchNote(w).empty());
    QCOMPARE(Access::portFilePath(w), QFileInfo(out).absoluteFilePath());
    QCOMPARE(Access::portOrigin(w), QStringLiteral("out.sfc"));
    QCOMPARE(Access::tabs(w)->currentWidget(), Access::outputPage(w));
    // The Game Genie search has the right NES ROM to look in.
    QCOMPARE(Access::codeNes(w), s.set.games[0].makeRom());
}

void PatcherTest::answeringNoLeavesTheWindowAsItWas()
{
    Session s;
    invoke(s.window, "openNesFile", s.set.nesPath("bravo"));
    const Bytes before = Access::port(s.window).image;
    const Bytes nes = Access::nesFileBytes(s.window);
    const QString out = s.set.path("a % b %2.sfc");
    s.patch(s.set.nesPath("alpha"), s.patchPath("alpha"), out, "&No");

    QCOMPARE(s.closer.boxes.size(), std::size_t{1});
    QCOMPARE(mrv::readFile(pathToUtf8(out)), s.set.ports[0]);
    QCOMPARE(s.status(), QStringLiteral("Patched: %1 (1048576 bytes)").arg(out));
    QCOMPARE(Access::port(s.window).image, before);
    QCOMPARE(Access::nesFileBytes(s.window), nes);
    QCOMPARE(Access::game(s.window), &Access::db(s.window).games[1]);
    QCOMPARE(Access::portFilePath(s.window), QString());
}

void PatcherTest::ipsResultThatIsNoPort()
{
    Session s;
    const Bytes rom = otherFile(1000, 7);
    const QString romPath = s.set.put("small.bin", rom);
    // One record inside, one that grows the file.
    const QString patchPath = s.set.put("tweak.ips", ipsPatch({{10, {0xAA, 0xBB}}, {1000, {1, 2, 3}}}));
    const QString out = s.set.path("tweaked.bin");
    s.patch(romPath, patchPath, out);

    QCOMPARE(s.startPaths.last(), s.set.root() + "/tweak.bin");
    Bytes expected = rom;
    expected[10] = 0xAA;
    expected[11] = 0xBB;
    expected.insert(expected.end(), {1, 2, 3});
    QCOMPARE(mrv::readFile(pathToUtf8(out)), expected);
    QVERIFY(s.closer.boxes.empty()); // no port, no question
    QCOMPARE(s.status(), QStringLiteral("Patched: %1 (1003 bytes)").arg(out));
    QVERIFY(!Access::port(s.window).isPort());
}

void PatcherTest::ipsPortOpensWithoutAnNesRom()
{
    Session s;
    invoke(s.window, "openNesFile", s.set.nesPath("alpha"));
    QVERIFY(!Access::nesFileBytes(s.window).empty());
    // An IPS patch on a built port (a byte of filler changed): the result is a port, but no NES ROM goes with it.
    const QString portPath = s.set.put("bravo.sfc", s.set.ports[1]);
    const QString patchPath = s.set.put("fix.ips", ipsPatch({{0x100, {0x42}}}));
    const QString out = s.set.path("fixed.sfc");
    s.patch(portPath, patchPath, out, "&Yes");

    Bytes expected = s.set.ports[1];
    expected[0x100] = 0x42;
    QCOMPARE(mrv::readFile(pathToUtf8(out)), expected);
    MainWindow& w = s.window;
    QCOMPARE(Access::port(w).image, expected);
    QVERIFY(Access::nesFileBytes(w).empty());
    QVERIFY(Access::nesNormalized(w).empty());
    QVERIFY(!Access::game(w));
    QVERIFY(Access::nesFileName(w).isEmpty());
    QVERIFY(Access::nesFilePath(w).isEmpty());
    QVERIFY(Access::matchNote(w).empty());
    QCOMPARE(Access::portFilePath(w), QFileInfo(out).absoluteFilePath());
    QCOMPARE(Access::portOrigin(w), QStringLiteral("fixed.sfc"));
}

void PatcherTest::suggestedName_data()
{
    QTest::addColumn<int>("kind"); // 0 = plain bytes of `size`, 1 = a port of `size`
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("just under 256 KB") << 0 << 262143 << ".bin";
    QTest::newRow("256 KB") << 0 << 262144 << ".sfc";
    QTest::newRow("small port") << 1 << 0x20000 << ".sfc";
}

void PatcherTest::suggestedName()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(QString, suffix);
    Session s;
    fx::PortOptions o;
    o.romSize = std::size_t(size);
    const Bytes rom = kind == 1 ? fx::makePort(o) : otherFile(std::size_t(size), 3);
    QVERIFY(QDir(s.set.root()).mkpath("roms") && QDir(s.set.root()).mkpath("p"));
    const QString romPath = s.set.put("roms/game.nes", rom);
    // A patch of no records: the result is the ROM itself.
    const QString patchPath = s.set.put("p/fix.final.ips", ipsPatch({}));
    s.patch(romPath, patchPath, QString()); // cancelled at the save dialog
    QCOMPARE(s.startPaths.last(), s.set.root() + "/roms/fix.final" + suffix);
    QVERIFY(!QFile::exists(s.set.root() + "/roms/fix.final" + suffix));
}

void PatcherTest::suggestedNameIsNeverTheRomItself_data()
{
    QTest::addColumn<QString>("patchName");  // in p/; the ROM is roms/game.sfc
    QTest::addColumn<QString>("beside");     // what else is in roms/: "" nothing, "copy", "hard link", "link"
                                             // (a file of the patch's name), "patched" (game (patched).sfc taken)
    QTest::addColumn<QString>("suggested");  // in roms/
    QTest::newRow("patch named after the ROM") << "game.ips" << "" << "game (patched).sfc";
    QTest::newRow("that name taken too") << "game.ips" << "patched" << "game (patched 2).sfc";
    QTest::newRow("a second name of the ROM") << "fix.ips" << "hard link" << "fix (patched).sfc";
    QTest::newRow("a link to the ROM") << "fix.ips" << "link" << "fix (patched).sfc";
    QTest::newRow("another file of that name") << "fix.ips" << "copy" << "fix.sfc";
    QTest::newRow("no file of that name") << "fix.ips" << "" << "fix.sfc";
}

void PatcherTest::suggestedNameIsNeverTheRomItself()
{
    QFETCH(QString, patchName);
    QFETCH(QString, beside);
    QFETCH(QString, suggested);
    Session s;
    QVERIFY(QDir(s.set.root()).mkpath("roms") && QDir(s.set.root()).mkpath("p"));
    const Bytes rom = otherFile(262144, 5); // SNES-sized, so the result is offered as .sfc
    const QString romPath = s.set.put("roms/game.sfc", rom);
    const QString other = s.set.path("roms/" + QFileInfo(patchName).completeBaseName() + ".sfc");
    if (beside == "copy")
        s.set.put("roms/fix.sfc", rom);
    else if (beside == "hard link")
        QVERIFY(::link(QFile::encodeName(romPath).constData(), QFile::encodeName(other).constData()) == 0);
    else if (beside == "link")
        QVERIFY(QFile::link("game.sfc", other));
    else if (beside == "patched")
        s.set.put("roms/game (patched).sfc", {'x'});
    // A patch of no records: the result is the ROM itself, so writing it anywhere shows no difference.
    const QString patchPath = s.set.put("p/" + patchName, ipsPatch({}));

    s.patch(romPath, patchPath, QString()); // cancelled at the save dialog
    QCOMPARE(s.startPaths.last(), s.set.path("roms/" + suggested));
    QCOMPARE(mrv::readFile(pathToUtf8(romPath)), rom);
}

void PatcherTest::failures_data()
{
    QTest::addColumn<QString>("romName");
    QTest::addColumn<Bytes>("rom");
    QTest::addColumn<Bytes>("patch");
    QTest::addColumn<QString>("saveName");
    QTest::addColumn<QString>("message"); // empty = the core's message for this ROM and patch

    const fx::GameSpec alpha = fx::sampleGames()[0];
    const Bytes rom = alpha.makeRom();
    const Bytes port = fx::makePort();
    const Bytes headerless(rom.begin() + 16, rom.end());
    fx::NesRomOptions otherSeed = alpha.rom;
    otherSeed.seed = 0x99;

    QTest::newRow("3-byte patch is read as IPS") << "a.nes" << rom << Bytes{'B', 'P', 'S'} << "o.sfc" << "not an IPS patch";
    QTest::newRow("neither format") << "a.nes" << rom << Bytes{'x', 'y', 'z', 'w', 'v', 'u'} << "o.sfc" << "not an IPS patch";
    QTest::newRow("headerless patch on a headered file")
        << "a.nes" << rom << mrv::createBps(headerless, port, "t") << "o.sfc" << "";
    QTest::newRow("patch made for another ROM")
        << "a.nes" << rom << mrv::createBps(fx::makeNesRom(otherSeed), port, "t") << "o.sfc" << "";
    QTest::newRow("truncated IPS") << "a.nes" << rom << Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 1} << "o.sfc" << "";
    QTest::newRow("missing ROM") << "" << Bytes{} << mrv::createBps(rom, port, "t") << "o.sfc" << "cannot open %ROM%";
    QTest::newRow("unwritable target")
        << "a.nes" << rom << mrv::createBps(rom, port, "t") << "no/such/dir/o.sfc" << "cannot write %SAVE%";
    QTest::newRow("unwritable target named like markup")
        << "a.nes" << rom << mrv::createBps(rom, port, "t")
        << "no <a href=\"http://127.0.0.1:8765/x\">link</a> <img src=canary.png> &amp;.sfc" << "cannot write %SAVE%";
}

void PatcherTest::failures()
{
    QFETCH(QString, romName);
    QFETCH(Bytes, rom);
    QFETCH(Bytes, patch);
    QFETCH(QString, saveName);
    QFETCH(QString, message);
    Session s;
    invoke(s.window, "openNesFile", s.set.nesPath("bravo"));
    const Bytes before = Access::port(s.window).image;

    const QString romPath = romName.isEmpty() ? s.set.path("missing.nes") : s.set.put(romName, rom);
    const QString patchPath = s.set.put("p.bin", patch);
    const QString savePath = s.set.path(saveName);
    s.patch(romPath, patchPath, savePath);

    if (message.isEmpty())
        message = coreMessage(rom, patch);
    message.replace("%ROM%", romPath).replace("%SAVE%", savePath);
    QVERIFY(!message.isEmpty());
    QCOMPARE(s.closer.boxes.size(), std::size_t{1});
    QCOMPARE(s.closer.boxes[0].windowTitle, QStringLiteral("Patch failed"));
    QCOMPARE(s.closer.boxes[0].text, message);
    QCOMPARE(s.closer.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(s.closer.boxes[0].textsShownAsTyped);
    QVERIFY(!QFile::exists(savePath));
    QCOMPARE(Access::port(s.window).image, before);
    QCOMPARE(Access::game(s.window), &Access::db(s.window).games[1]);
}

void PatcherTest::cancelledDialogsDoNothing()
{
    for (int answered = 0; answered < 3; ++answered) {
        Session s;
        const QString out = s.set.path("out.sfc");
        const QStringList all = {s.set.nesPath("alpha"), s.patchPath("alpha"), out};
        s.answers.assign(all.begin(), all.begin() + answered); // the next dialog is cancelled
        const QString status = s.status();
        invoke(s.window, "applyPatchFile");
        QCOMPARE(s.captions.size(), answered + 1);
        QVERIFY(!QFile::exists(out));
        QVERIFY(s.closer.boxes.empty());
        QCOMPARE(s.status(), status);
        QVERIFY(!Access::port(s.window).isPort());
    }
}

void PatcherTest::nesRomIsKeptOnlyWhenItIsThePortsSource_data()
{
    QTest::addColumn<int>("romKind");   // 0 = an SNES file, 1 = the sample ROM under an old ripper's header
    QTest::addColumn<bool>("recorded"); // the port records the sample ROM's SHA-256 (else no source at all)
    QTest::addColumn<bool>("kept");
    QTest::newRow("SNES file, port records another source") << 0 << true << false;
    QTest::newRow("same game under another header") << 1 << true << true;
    QTest::newRow("SNES file, port records no source") << 0 << false << true;
}

void PatcherTest::nesRomIsKeptOnlyWhenItIsThePortsSource()
{
    QFETCH(int, romKind);
    QFETCH(bool, recorded);
    QFETCH(bool, kept);
    Session s;
    MainWindow& w = s.window;

    const fx::GameSpec& alpha = s.set.games[0];
    fx::NesRomOptions tagged = alpha.rom;
    tagged.rippedTag = true;
    const Bytes rom = romKind == 0 ? otherFile(0x40000, 5) : fx::makeNesRom(tagged);
    fx::PortOptions o;
    o.nes = alpha.makeRom();
    if (!recorded)
        o.digest = Bytes(32, 0xFF);
    const Bytes port = fx::makePort(o);
    QCOMPARE(mrv::PortImage(Bytes(port)).sourceSha256().empty(), !recorded);

    const QString romPath = s.set.put("picked.sfc", rom);
    const QString patchPath = s.set.put("made.bps", mrv::createBps(rom, port, "t"));
    s.patch(romPath, patchPath, s.set.path("made.sfc"), "&Yes");
    QCOMPARE(Access::port(w).image, port);

    if (kept) {
        QCOMPARE(Access::nesFileBytes(w), rom);
        QCOMPARE(Access::nesFileName(w), QStringLiteral("picked.sfc"));
        QCOMPARE(Access::nesFilePath(w), QFileInfo(romPath).absoluteFilePath());
        // Identified only as an exact dump; a repaired header is not one (the report finds the game by digest).
        QVERIFY(!Access::game(w));
    } else {
        QVERIFY(Access::nesFileBytes(w).empty());
        QVERIFY(Access::nesFileName(w).isEmpty());
        QVERIFY(Access::nesFilePath(w).isEmpty());
        QVERIFY(!Access::game(w));
        // Codes are matched against the NES ROM the port carries, never against the SNES file.
        QCOMPARE(Access::codeNes(w), alpha.makeRom());
    }
    QVERIFY(Access::nesNormalized(w).empty());
    QVERIFY(Access::matchNote(w).empty());
}

QTEST_MAIN(PatcherTest)
#include "patcher_test.moc"
