// The Music page and the MSU-1 track export, on fixture ports with songs and WAV files made here: the rows and
// their widgets, picking and clearing audio (and what that writes into the port), the loop controls, refused
// files, and the files a ROM or patch save writes beside itself.

#include "tests/app/app_fixture.h"
#include "tests/app/user_input.h"

#include "core/audio.h"
#include "core/byte_io.h"
#include "core/port_layout.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QCursor>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>

using appfix::Access;
using appfix::invoke;

namespace {

constexpr int kMsuSwitch = 12;
const QString kNote = QStringLiteral(
    "Your tracks play through MSU-1 (FXPak Pro, bsnes, snes9x, ...). The patcher saves them next to the ROM as "
    "<name>-<n>.pcm with a <name>.msu file; copy them together. Without MSU-1 the original NES music plays. "
    "Looping songs: the loop start is where the song jumps back to when it reaches its end. Any length works.");
const QString kCrafted = QStringLiteral("<b>Evil</b> & <img src='x'> \"q\"");

mrv::Bytes readBytes(const QString& path)
{
    return mrv::readFile(pathToUtf8(path));
}

QByteArray bytes(const mrv::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

bool busyCursorShown()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// Notes the status line each time the status bar is painted.
struct StatusPaints : QObject {
    explicit StatusPaints(QStatusBar* bar) : bar(bar) { bar->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            shown << bar->currentMessage();
        return false;
    }
    QStatusBar* bar;
    QStringList shown;
};

// A 16-bit PCM WAV file of a quiet tone; `extraDataBytes` adds bytes short of a whole frame to the data chunk.
mrv::Bytes makeWav(int rate, int channels, std::size_t frames, std::size_t extraDataBytes = 0)
{
    const std::size_t dataSize = frames * static_cast<std::size_t>(channels) * 2 + extraDataBytes;
    mrv::Bytes b(44 + dataSize, 0);
    std::memcpy(b.data(), "RIFF", 4);
    mrv::writeU32(b, 4, static_cast<std::uint32_t>(36 + dataSize));
    std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    mrv::writeU32(b, 16, 16);
    mrv::writeU16(b, 20, 1);
    mrv::writeU16(b, 22, static_cast<std::uint16_t>(channels));
    mrv::writeU32(b, 24, static_cast<std::uint32_t>(rate));
    mrv::writeU32(b, 28, static_cast<std::uint32_t>(rate * channels * 2));
    mrv::writeU16(b, 32, static_cast<std::uint16_t>(channels * 2));
    mrv::writeU16(b, 34, 16);
    std::memcpy(b.data() + 36, "data", 4);
    mrv::writeU32(b, 40, static_cast<std::uint32_t>(dataSize));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(3000.0 * std::sin(0.05 * static_cast<double>(i))));
        for (int c = 0; c < channels; ++c)
            mrv::writeU16(b, 44 + (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * 2,
                          static_cast<std::uint16_t>(v));
    }
    return b;
}

// The port options of every test: songs $05, $0A (a name with markup) and $1A.
mrv::fixture::PortOptions songPort()
{
    mrv::fixture::PortOptions o;
    o.songs = {{"05", "Title"}, {"1A", "Boss"}, {"0A", kCrafted.toStdString()}};
    return o;
}

// A window over a sample folder whose ports carry `o`, with alpha's NES ROM opened, and whose file dialogs are
// answered by the test.
struct Session : appfix::FileDialogScript {
    explicit Session(const mrv::fixture::PortOptions& o = songPort())
        : set(mrv::fixture::sampleGames(), o), cwd(set.root()), window(std::make_unique<MainWindow>())
    {
        attach(*window);
        invoke(*window, "openNesFile", set.nesPath("alpha"));
    }

    MainWindow& w() { return *window; }
    mrv::PortImage& port() { return Access::port(*window); }
    QString status() { return window->statusBar()->currentMessage(); }

    QWidget* page()
    {
        QTabWidget* tabs = Access::tabs(*window);
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("Music"))
                return tabs->widget(i);
        return nullptr;
    }
    QLabel* summary() { return qobject_cast<QLabel*>(page()->layout()->itemAt(0)->widget()); }
    QGridLayout* grid() { return qobject_cast<QGridLayout*>(page()->findChild<QScrollArea*>()->widget()->layout()); }

    template <typename T>
    T* cell(int row, int column)
    {
        QLayoutItem* item = grid()->itemAtPosition(row, column);
        return item ? qobject_cast<T*>(item->widget()) : nullptr;
    }
    // The row of a sound id, in the port's song order.
    int rowOf(int id)
    {
        const std::vector<mrv::MsuSong> songs = port().msuSongs();
        for (std::size_t r = 0; r < songs.size(); ++r)
            if (songs[r].id == id)
                return static_cast<int>(r);
        return -1;
    }
    QLabel* fileLabel(int id) { return cell<QLabel>(rowOf(id), 1); }
    QPushButton* chooseButton(int id) { return cell<QPushButton>(rowOf(id), 2); }
    QCheckBox* loopBox(int id) { return cell<QCheckBox>(rowOf(id), 3); }
    QDoubleSpinBox* loopSpin(int id) { return cell<QDoubleSpinBox>(rowOf(id), 4); }
    QPushButton* clearButton(int id) { return cell<QPushButton>(rowOf(id), 5); }

    // "Choose..." on a song's row, answered with `path` ("" = cancelled).
    void choose(int id, const QString& path)
    {
        answers.push_back(path);
        chooseButton(id)->click();
        // The old rows are deleted now rather than at the next event loop turn, so a dangling use would show.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void clear(int id)
    {
        clearButton(id)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString put(const QString& name, const mrv::Bytes& bytes) { return set.put(name, bytes); }

    appfix::SampleSet set;
    appfix::SampleSet::Cwd cwd;
    std::unique_ptr<MainWindow> window;
    appfix::ModalCloser closer;
};

// The file makeMsuPcm gives for an audio file.
mrv::Bytes expectedPcm(const QString& audioPath, double loopSeconds)
{
    return mrv::makeMsuPcm(mrv::decodeAudio(readBytes(audioPath)), loopSeconds, 0.0);
}

} // namespace

class MusicTest : public QObject {
    Q_OBJECT

private slots:
    void rowsListTheSongsWithoutPicks()
    {
        // The port's loop flag for $1A is set before the load, so the unpicked row shows it.
        mrv::fixture::PortOptions o = songPort();
        Session s(o);
        mrv::PortImage changed = s.port();
        changed.setMsuLoop(0x1A, 1);
        Access::loadPortImage(s.w(), changed, QStringLiteral("changed.sfc"));

        QCOMPARE(s.summary()->text(), QStringLiteral("Replace any of the 3 songs with your own audio (WAV, MP3, OGG or "
                                                     "FLAC). Sound effects stay as they are."));
        QVERIFY(s.summary()->wordWrap());
        auto* note = qobject_cast<QLabel*>(s.page()->layout()->itemAt(2)->widget());
        QCOMPARE(note->text(), kNote);
        QVERIFY(note->wordWrap());
        QCOMPARE(note->styleSheet(), QStringLiteral("color: gray"));
        QVERIFY(s.page()->findChild<QScrollArea*>()->widgetResizable());

        const std::vector<mrv::MsuSong> songs = s.port().msuSongs();
        QCOMPARE(songs.size(), std::size_t(3));
        QCOMPARE(s.grid()->count(), 3 * 6);
        const std::map<int, QString> hex = {{0x05, "$05"}, {0x0A, "$0A"}, {0x1A, "$1A"}};
        for (std::size_t r = 0; r < songs.size(); ++r) {
            const int row = static_cast<int>(r);
            const int id = songs[r].id;
            QCOMPARE(s.cell<QLabel>(row, 0)->text(),
                     QStringLiteral("%1  <span style='color:gray'>%2</span>")
                         .arg(toQString(songs[r].name).toHtmlEscaped(), hex.at(id)));
            QCOMPARE(s.cell<QLabel>(row, 1)->text(), QStringLiteral("<span style='color:gray'>original NES music</span>"));
            QCOMPARE(s.cell<QPushButton>(row, 2)->text(), QStringLiteral("Choose..."));
            QVERIFY(s.cell<QPushButton>(row, 2)->isEnabled());
            QCheckBox* box = s.cell<QCheckBox>(row, 3);
            QCOMPARE(box->text(), QStringLiteral("Loop from"));
            QVERIFY(!box->isEnabled());
            QCOMPARE(box->isChecked(), id == 0x1A);
            QDoubleSpinBox* spin = s.cell<QDoubleSpinBox>(row, 4);
            QVERIFY(!spin->isEnabled());
            QCOMPARE(spin->suffix(), QStringLiteral(" s"));
            QCOMPARE(spin->decimals(), 2);
            QCOMPARE(spin->minimum(), 0.0);
            QCOMPARE(spin->maximum(), 0.0);
            QCOMPARE(s.cell<QPushButton>(row, 5)->text(), QStringLiteral("Clear"));
            QVERIFY(!s.cell<QPushButton>(row, 5)->isEnabled());
        }
        QCOMPARE(s.grid()->columnStretch(1), 1);
        QCOMPARE(s.grid()->rowStretch(3), 1);
        QCOMPARE(s.grid()->rowStretch(2), 0);
        // Toggling a box without a pick writes nothing.
        const mrv::Bytes before = s.port().image;
        s.loopBox(0x05)->setChecked(true);
        QCOMPARE(s.port().image, before);
    }

    // Keys that read as one sound id ("01", "1g0", "1g1") give one row, named by the first of them in key order; the
    // summary and the report count that row once.
    void oneRowPerSoundId()
    {
        mrv::fixture::PortOptions o;
        o.songs = {{"1g0", "Copy"}, {"1g1", "Copy 2"}, {"01", "Title"}, {"05", "Town"}};
        Session s(o);
        QCOMPARE(s.summary()->text(), QStringLiteral("Replace any of the 2 songs with your own audio (WAV, MP3, OGG or "
                                                     "FLAC). Sound effects stay as they are."));
        QCOMPARE(s.grid()->count(), 2 * 6);
        QCOMPARE(s.cell<QLabel>(0, 0)->text(), QStringLiteral("Title  <span style='color:gray'>$01</span>"));
        QCOMPARE(s.cell<QLabel>(1, 0)->text(), QStringLiteral("Town  <span style='color:gray'>$05</span>"));
        QVERIFY(Access::report(s.w())->toPlainText().contains(
            QStringLiteral("2 songs, 0 replaced in the ROM, 0 picked on the Music tab")));
    }

    void songNamesAreShownAsTextNotMarkup()
    {
        Session s;
        QLabel* label = s.cell<QLabel>(s.rowOf(0x0A), 0);
        QVERIFY(label->text().contains(QStringLiteral("&lt;b&gt;Evil&lt;/b&gt; &amp; &lt;img src='x'&gt; &quot;q&quot;")));
        QVERIFY(!label->text().contains(QStringLiteral("<b>")));
        // Rendered as rich text (for the grey id), the name comes out as the characters of the description.
        QTextDocument doc;
        doc.setHtml(label->text());
        QCOMPARE(doc.toPlainText(), kCrafted + QStringLiteral(" $0A"));
    }

    // A song's name comes from the port and a file's name from the disk, and either can be long, or of words that
    // no line can be broken between: the rows show them cut down, so the page fits the window, and a long name wraps
    // instead of widening it.
    void longNamesKeepThePageInTheWindow_data()
    {
        QTest::addColumn<QString>("song");
        QTest::addColumn<QString>("file"); // without its extension
        QTest::newRow("letters") << QString(100000, QLatin1Char('S')) << QString(240, QLatin1Char('W'));
        QTest::newRow("words joined by no-break spaces")
            << QStringList(100, QStringLiteral("abcd")).join(QChar(0x00A0))
            << QStringList(30, QStringLiteral("wxyz")).join(QChar(0x202F));
        // Korean breaks at spaces: a run of Hangul is one word to a label, whatever a plain line-break rule allows.
        QTest::newRow("Hangul syllables") << QString(450, QChar(0xD55C)) << QString(60, QChar(0xAE00));
        QTest::newRow("Hangul compatibility jamo") << QString(450, QChar(0x3131)) << QString(60, QChar(0x314F));
        // Runs that shaping draws as one cluster, though the line-break rules alone would break them anywhere.
        QTest::newRow("a Myanmar letter under signs")
            << QChar(0x1000) + QString(449, QChar(0x1037)) << QChar(0x1001) + QString(59, QChar(0x1037));
        const QString skinTone = QString::fromUtf8("\xF0\x9F\x8F\xBB"); // U+1F3FB
        QTest::newRow("skin-tone modifiers") << skinTone.repeated(225) << skinTone.repeated(40);
    }

    void longNamesKeepThePageInTheWindow()
    {
        QFETCH(QString, song);
        QFETCH(QString, file);
        mrv::fixture::PortOptions o;
        o.romSize = 0x200000;
        o.docOffset = 0x100000;
        o.songs = {{"05", song.toStdString()}, {"06", "Town"}};
        Session s(o);
        s.w().show();
        const QString wav = s.put(file + QStringLiteral(".wav"), makeWav(44100, 1, 4410));
        s.choose(0x06, wav);
        QCOMPARE(Access::musicPicks(s.w()).count(0x06), std::size_t(1));

        QWidget* host = s.page()->findChild<QScrollArea*>()->widget();
        QVERIFY2(host->minimumSizeHint().width() <= s.w().width(),
                 qPrintable(QString::number(host->minimumSizeHint().width())));
        QVERIFY(s.cell<QLabel>(s.rowOf(0x05), 0)->text().size() < 1000);
        QVERIFY(s.fileLabel(0x06)->text().endsWith(QStringLiteral(".wav  (0.1 s)")));
        QVERIFY(s.fileLabel(0x06)->text().contains(QChar(0x2026)));

        // Each row's buttons are in view, not behind a sideways scroll bar.
        Access::tabs(s.w())->setCurrentWidget(s.page());
        QCoreApplication::processEvents();
        QWidget* viewport = s.page()->findChild<QScrollArea*>()->viewport();
        for (const int id : {0x05, 0x06}) {
            const std::initializer_list<QWidget*> controls = {s.chooseButton(id), s.loopBox(id), s.clearButton(id)};
            for (QWidget* control : controls) {
                const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
                QVERIFY2(viewport->rect().contains(shown),
                         qPrintable(appfix::controlName(control) + QStringLiteral(" ends at x %1 of %2")
                                                                       .arg(shown.right())
                                                                       .arg(viewport->width())));
            }
        }
    }

    void portWithoutSongsShowsOnlyTheNotice()
    {
        Session s;
        QCOMPARE(s.grid()->count(), 18);
        mrv::fixture::PortOptions o = songPort();
        o.songs.clear();
        Access::loadPortImage(s.w(), mrv::PortImage(mrv::fixture::makePort(o)), QStringLiteral("bare.sfc"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(s.summary()->text(), QStringLiteral("This ROM has no MSU-1 support (built before it was added)."));
        QCOMPARE(s.grid()->count(), 0);
        QVERIFY(s.page()->findChild<QScrollArea*>()->widget()->findChildren<QWidget*>().isEmpty());

        o.msu = false; // no tables at all: the same notice
        Access::loadPortImage(s.w(), mrv::PortImage(mrv::fixture::makePort(o)), QStringLiteral("old.sfc"));
        QCOMPARE(s.summary()->text(), QStringLiteral("This ROM has no MSU-1 support (built before it was added)."));
        QCOMPARE(s.grid()->count(), 0);
    }

    void pickWritesTheTablesAndFillsTheRow()
    {
        Session s;
        const QString ten = s.put("ten.wav", makeWav(8000, 1, 80000)); // 10.0 s
        QVERIFY(!s.port().switchOn(kMsuSwitch));
        QCOMPARE(s.port().msuTrack(0x1A), -1);

        s.choose(0x1A, QString()); // cancelled: nothing happens
        QVERIFY(Access::musicPicks(s.w()).empty());
        s.choose(0x1A, ten);
        QCOMPARE(s.captions.last(), QStringLiteral("Choose audio"));
        QCOMPARE(s.startPaths.last(), QString());
        QCOMPARE(s.filters.last(), QStringLiteral("Audio (*.wav *.mp3 *.ogg *.flac);;All files (*)"));
        QVERIFY(s.closer.boxes.empty());

        const auto& picks = Access::musicPicks(s.w());
        QCOMPARE(picks.size(), std::size_t(1));
        const MainWindow::MusicPick& pick = picks.at(0x1A);
        QCOMPARE(pick.path, ten);
        QCOMPARE(pick.seconds, 10.0);
        QVERIFY(!pick.loop);
        QCOMPARE(pick.loopStart, 0.0);

        // The track number is the sound id; the "msu1" switch goes on and its box follows.
        QCOMPARE(s.port().msuTrack(0x1A), 0x1A);
        QVERIFY(s.port().switchOn(kMsuSwitch));
        QVERIFY(Access::switchBoxes(s.w()).at(kMsuSwitch)->isChecked());

        QCOMPARE(s.fileLabel(0x1A)->text(), QStringLiteral("ten.wav  (10.0 s)"));
        QVERIFY(s.loopBox(0x1A)->isEnabled());
        QVERIFY(!s.loopBox(0x1A)->isChecked());
        QVERIFY(!s.loopSpin(0x1A)->isEnabled());
        QCOMPARE(s.loopSpin(0x1A)->maximum(), 9.95);
        QVERIFY(s.clearButton(0x1A)->isEnabled());
        // Other rows stay unpicked.
        QVERIFY(!s.clearButton(0x05)->isEnabled());
        QCOMPARE(s.port().msuTrack(0x05), -1);
    }

    void loopControlsWriteThePickAndThePort()
    {
        Session s;
        const QString ten = s.put("ten.wav", makeWav(8000, 2, 80000));
        s.choose(0x05, ten);
        auto& picks = Access::musicPicks(s.w());

        s.loopBox(0x05)->setChecked(true);
        QVERIFY(picks.at(0x05).loop);
        QVERIFY(s.port().msuLoop(0x05));
        QVERIFY(s.loopSpin(0x05)->isEnabled());
        s.loopSpin(0x05)->setValue(3.5);
        QCOMPARE(picks.at(0x05).loopStart, 3.5);
        s.loopSpin(0x05)->setValue(12.0); // beyond the range: clamped by the box
        QCOMPARE(picks.at(0x05).loopStart, 9.95);

        s.loopBox(0x05)->setChecked(false);
        QVERIFY(!picks.at(0x05).loop);
        QVERIFY(!s.port().msuLoop(0x05));
        QVERIFY(!s.loopSpin(0x05)->isEnabled());
        QCOMPARE(picks.at(0x05).loopStart, 9.95); // kept for when the loop goes back on

        // A new file for the song: loop start back to 0, loop flag read back from the port.
        s.loopBox(0x05)->setChecked(true);
        s.loopSpin(0x05)->setValue(2.0);
        s.choose(0x05, ten);
        QVERIFY(picks.at(0x05).loop);
        QCOMPARE(picks.at(0x05).loopStart, 0.0);
        QVERIFY(s.loopBox(0x05)->isChecked());
        QVERIFY(s.loopSpin(0x05)->isEnabled());
        QCOMPARE(s.loopSpin(0x05)->value(), 0.0);

        // A loop start past the end shows clamped after a rebuild, and the pick keeps its own value.
        picks.at(0x05).loopStart = 50.0;
        s.choose(0x1A, ten); // rebuilds every row
        QCOMPARE(s.loopSpin(0x05)->value(), 9.95);
        QCOMPARE(picks.at(0x05).loopStart, 50.0);
    }

    void loopStartRangeFollowsTheLength_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QString>("shown");
        QTest::newRow("10 s") << 80000 << 9.95 << "(10.0 s)";
        QTest::newRow("0.03 s") << 240 << 0.0 << "(0.0 s)";
        QTest::newRow("0.05 s") << 400 << 0.0 << "(0.1 s)";
        QTest::newRow("2.5 s") << 20000 << 2.45 << "(2.5 s)";
    }

    void loopStartRangeFollowsTheLength()
    {
        QFETCH(int, frames);
        QFETCH(double, maximum);
        QFETCH(QString, shown);
        Session s;
        const QString file = s.put("a.wav", makeWav(8000, 1, static_cast<std::size_t>(frames)));
        s.choose(0x05, file);
        QVERIFY(s.closer.boxes.empty());
        QVERIFY(Access::musicPicks(s.w()).count(0x05));
        QCOMPARE(s.loopSpin(0x05)->minimum(), 0.0);
        QCOMPARE(s.loopSpin(0x05)->maximum(), maximum);
        QVERIFY(s.fileLabel(0x05)->text().endsWith(shown));
    }

    void clearingTheLastPickTurnsMsuOff()
    {
        Session s;
        const QString file = s.put("a.wav", makeWav(8000, 1, 8000));
        s.choose(0x05, file);
        s.choose(0x1A, file);
        const std::size_t tracks = s.port().layout().msu_tracks;

        s.clear(0x05);
        QCOMPARE(Access::musicPicks(s.w()).size(), std::size_t(1));
        QVERIFY(s.port().switchOn(kMsuSwitch));
        QCOMPARE(s.port().msuTrack(0x05), -1);
        QCOMPARE(int(s.port().image[tracks + 0x05]), int(mrv::port::kMsuKeepNes));
        QCOMPARE(s.fileLabel(0x05)->text(), QStringLiteral("<span style='color:gray'>original NES music</span>"));
        QVERIFY(!s.clearButton(0x05)->isEnabled());
        QVERIFY(!s.loopBox(0x05)->isEnabled());
        QCOMPARE(s.port().msuTrack(0x1A), 0x1A);

        s.clear(0x1A);
        QVERIFY(Access::musicPicks(s.w()).empty());
        QVERIFY(!s.port().switchOn(kMsuSwitch));
        QVERIFY(!Access::switchBoxes(s.w()).at(kMsuSwitch)->isChecked());
        QCOMPARE(int(s.port().image[tracks + 0x1A]), int(mrv::port::kMsuKeepNes));
    }

    void unusableFileIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty name = the file doesn't exist
        QTest::addColumn<QString>("message");
        QTest::newRow("not audio") << QByteArray("just some text, not a sound") << "unknown audio format (WAV, MP3, OGG or FLAC)";
        QTest::newRow("WAV without data") << QByteArray("RIFF\x04\x00\x00\x00WAVE", 12) << "WAV: no fmt/data chunk";
        // Decodes, but to nothing a track could be made of: refused now, not at the save.
        QTest::newRow("no whole frame") << bytes(makeWav(8000, 1, 0, 1)) << "no audio";
        QTest::newRow("half a stereo frame") << bytes(makeWav(44100, 2, 0, 2)) << "no audio";
        // Named like markup: the message quotes the path, and the box shows it as typed.
        QTest::newRow("missing") << QByteArray() << "cannot open ROOT/gone <img src=canary.png> &amp;.wav";
    }

    void unusableFileIsRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        Session s;
        const QString good = s.put("good.wav", makeWav(8000, 1, 8000));
        s.choose(0x05, good);
        const auto picksBefore = Access::musicPicks(s.w()).size();
        const mrv::Bytes before = s.port().image;

        const QString bad = content.isEmpty()
                                ? s.set.path("gone <img src=canary.png> &amp;.wav")
                                : s.put("bad.wav", mrv::Bytes(content.begin(), content.end()));
        s.choose(0x1A, bad);
        QCOMPARE(s.closer.boxes.size(), std::size_t(1));
        const appfix::SeenBox& box = s.closer.boxes.front();
        QCOMPARE(box.windowTitle, QStringLiteral("Can't use that file"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons.size(), qsizetype(1));
        QVERIFY(!box.busyCursor); // the busy cursor went with the decoding, before the box
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(box.text, message.replace(QStringLiteral("ROOT"), s.set.root()));
        QVERIFY(box.textsShownAsTyped);
        QCOMPARE(Access::musicPicks(s.w()).size(), picksBefore);
        QVERIFY(!Access::musicPicks(s.w()).count(0x1A));
        QCOMPARE(s.port().image, before);
        QVERIFY(!s.clearButton(0x1A)->isEnabled());
    }

    void saveRomWritesTracksBesideIt()
    {
        Session s;
        const QString five = s.put("five.wav", makeWav(22050, 2, 22050));
        const QString boss = s.put("boss.wav", makeWav(8000, 1, 16000));
        s.choose(0x1A, boss);
        s.choose(0x05, five);
        s.loopBox(0x1A)->setChecked(true);
        s.loopSpin(0x1A)->setValue(1.0);

        QDir().mkpath(s.set.path("out"));
        const QString rom = s.set.path("out/My Game.sfc");
        s.answers.push_back(rom);
        invoke(s.w(), "saveRom");
        QVERIFY(s.closer.boxes.empty());

        const QString dir = s.set.path("out");
        QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names, QStringList({"My Game-26.pcm", "My Game-5.pcm", "My Game.msu", "My Game.sfc"}));
        QCOMPARE(QFileInfo(dir + "/My Game.msu").size(), qint64(0));
        QCOMPARE(readBytes(dir + "/My Game-5.pcm"), expectedPcm(five, -1.0));
        QCOMPARE(readBytes(dir + "/My Game-26.pcm"), expectedPcm(boss, 1.0));
        // The loop point of the looping track is in the file: 1.0 s at 44.1 kHz.
        QCOMPARE(mrv::readU32(readBytes(dir + "/My Game-26.pcm"), 4), 44100u);
        QCOMPARE(mrv::readU32(readBytes(dir + "/My Game-5.pcm"), 4), 0u);
        // The saved ROM carries the tables the picks wrote.
        mrv::PortImage saved(readBytes(rom));
        QCOMPARE(saved.msuTrack(0x1A), 0x1A);
        QCOMPARE(saved.msuTrack(0x05), 0x05);
        QVERIFY(saved.msuLoop(0x1A));
        QVERIFY(saved.switchOn(kMsuSwitch));
    }

    void savePatchWritesTracksBesideIt()
    {
        Session s;
        const QString file = s.put("a.wav", makeWav(8000, 1, 8000));
        s.choose(0x1A, file);
        QDir().mkpath(s.set.path("p"));
        const QString bps = s.set.path("p/song.final.bps"); // only the last suffix goes
        s.answers.push_back(bps);
        invoke(s.w(), "savePatch");
        QVERIFY(s.closer.boxes.empty());
        QCOMPARE(QDir(s.set.path("p")).entryList(QDir::Files, QDir::Name),
                 QStringList({"song.final-26.pcm", "song.final.bps", "song.final.msu"}));
        QCOMPARE(readBytes(s.set.path("p/song.final-26.pcm")), expectedPcm(file, -1.0));
    }

    void markerOnlyWhenPicksAndMissing()
    {
        Session s;
        QDir().mkpath(s.set.path("m"));
        // No picks: no marker and no tracks.
        s.answers.push_back(s.set.path("m/plain.sfc"));
        invoke(s.w(), "saveRom");
        QCOMPARE(QDir(s.set.path("m")).entryList(QDir::Files), QStringList({"plain.sfc"}));

        // With a pick, a marker the user already has is left as it is.
        const QString marker = s.set.path("m/plain.msu");
        appfix::writeText(marker, "keep me");
        s.choose(0x05, s.put("a.wav", makeWav(8000, 1, 800)));
        s.answers.push_back(s.set.path("m/plain.sfc"));
        invoke(s.w(), "saveRom");
        QVERIFY(s.closer.boxes.empty());
        QCOMPARE(readBytes(marker), mrv::Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
        QVERIFY(QFileInfo::exists(s.set.path("m/plain-5.pcm")));
    }

    void eventsRunBetweenTracksWithTheListFixedAtTheStart()
    {
        Session s;
        const QString five = s.put("five.wav", makeWav(8000, 1, 800));
        const QString ten = s.put("ten.wav", makeWav(8000, 1, 800));
        const QString boss = s.put("boss.wav", makeWav(8000, 1, 800));
        s.choose(0x1A, boss);
        s.choose(0x0A, ten);
        s.choose(0x05, five);

        // Runs whenever the export lets events through: records the status line, and at the first chance a queued
        // call clears every pick (the user's clicks are held off, but the window's own code still runs); the export
        // goes on with the list it started with.
        QStringList seen;
        bool active = true;
        std::function<void()> watch = [&] {
            if (!active)
                return;
            seen << s.status();
            if (seen.size() == 1)
                s.clear(0x05), s.clear(0x0A), s.clear(0x1A);
            QMetaObject::invokeMethod(&s.w(), watch, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(&s.w(), watch, Qt::QueuedConnection);
        QDir().mkpath(s.set.path("e"));
        s.answers.push_back(s.set.path("e/game.sfc"));
        invoke(s.w(), "saveRom");
        active = false;

        // One round per track, and one more at the end, where queued input is let through to be dropped.
        seen.removeDuplicates();
        QCOMPARE(seen, QStringList({"Converting five.wav ...", "Converting ten.wav ...", "Converting boss.wav ..."}));
        QVERIFY(Access::musicPicks(s.w()).empty());
        QCOMPARE(QDir(s.set.path("e")).entryList(QDir::Files, QDir::Name),
                 QStringList({"game-10.pcm", "game-26.pcm", "game-5.pcm", "game.msu", "game.sfc"}));
        QCOMPARE(readBytes(s.set.path("e/game-10.pcm")), expectedPcm(ten, -1.0));
        QCOMPARE(readBytes(s.set.path("e/game-26.pcm")), expectedPcm(boss, -1.0));
    }

    void failedTrackEndsTheExport_data()
    {
        QTest::addColumn<bool>("removed"); // else cut to less than one frame
        QTest::addColumn<QString>("message");
        QTest::newRow("cut short") << false << "no audio";
        QTest::newRow("removed") << true << "cannot open %1/later.wav";
    }

    void failedTrackEndsTheExport()
    {
        QFETCH(bool, removed);
        QFETCH(QString, message);
        Session s;
        // Accepted by the page, then changed before the save: only the conversion finds out.
        const QString later = s.put("later.wav", makeWav(8000, 1, 800));
        const QString good = s.put("good.wav", makeWav(8000, 1, 800));
        s.choose(0x05, good);
        s.choose(0x0A, later);
        s.choose(0x1A, good);
        QVERIFY(s.closer.boxes.empty());
        if (removed)
            QVERIFY(QFile::remove(later));
        else
            s.put("later.wav", makeWav(8000, 1, 0, 1));
        if (removed)
            message = message.arg(s.set.root());

        QDir().mkpath(s.set.path("f"));
        s.answers.push_back(s.set.path("f/game.sfc"));
        invoke(s.w(), "saveRom");
        QCOMPARE(s.closer.boxes.size(), std::size_t(1));
        QCOMPARE(s.closer.boxes.front().text, message);
        QVERIFY(!s.closer.boxes.front().busyCursor);
        QVERIFY(s.closer.boxes.front().closedByUserClick); // no input blocker outlives the export
        // The main file and the tracks before the failure stay; nothing after it is written.
        QCOMPARE(QDir(s.set.path("f")).entryList(QDir::Files, QDir::Name),
                 QStringList({"game-5.pcm", "game.msu", "game.sfc"}));
        // The status line tells what happened instead of going on saying the track is being converted.
        QCOMPARE(s.status(), QStringLiteral("Converting later.wav failed: %1").arg(message));
        appfix::shoot(s.w(), QStringLiteral("music_track_failed_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void userInputDuringTheExportStartsNothing()
    {
        Session s;
        s.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.w()));
        s.choose(0x05, s.put("five.wav", makeWav(8000, 1, 800)));
        s.choose(0x1A, s.put("boss.wav", makeWav(8000, 1, 800)));

        // The buttons that start a save or a load.
        const QStringList starters = {"Save SNES ROM (.sfc)...", "Create BPS patch (against the NES ROM)...",
                                      "Open NES ROM...", "Open SNES port...", "Apply patch file..."};
        QList<QPushButton*> buttons;
        for (QPushButton* b : s.w().findChildren<QPushButton*>())
            if (starters.contains(b->text()))
                buttons << b;
        QCOMPARE(buttons.size(), starters.size());

        // Whenever the export lets events through: note the status line and the cursor, and at the first chance
        // do what an impatient user would: click every starter, press Space on it, open the Help menu by its
        // mnemonic, and close the window. While the last track converts, the event loop doesn't run: a click and
        // a key given then wait in the queue, and must not act once the export is over.
        QStringList seen;
        QList<bool> busy;
        bool active = true;
        bool queued = false;
        std::function<void()> watch = [&] {
            if (!active)
                return;
            seen << s.status();
            busy << busyCursorShown();
            if (s.status() == QStringLiteral("Converting boss.wav ...") && !queued) {
                queued = true;
                for (QPushButton* b : buttons)
                    userinput::queueClickAndSpace(*b);
            }
            if (seen.size() == 1) {
                appfix::shoot(s.w(), QStringLiteral("music_export_running"));
                for (QPushButton* b : buttons) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    b->setFocus();
                    QTest::keyClick(b, Qt::Key_Space);
                }
                QTest::keyClick(s.w().windowHandle(), Qt::Key_H, Qt::AltModifier);
                userinput::closeAsTheUserDoes(s.w());
            }
            QMetaObject::invokeMethod(&s.w(), watch, Qt::QueuedConnection);
        };
        StatusPaints paints(s.w().statusBar());
        QMetaObject::invokeMethod(&s.w(), watch, Qt::QueuedConnection);
        QDir().mkpath(s.set.path("i"));
        s.answers.push_back(s.set.path("i/game.sfc"));
        invoke(s.w(), "saveRom");
        active = false;
        QVERIFY(queued);
        QCoreApplication::processEvents(); // whatever was still queued would act now

        // Nothing else started: one save asked for its file name, no open dialog or box came up, no menu, and the
        // window is still there.
        QCOMPARE(s.captions.filter(QStringLiteral("Save SNES ROM")).size(), qsizetype(1));
        QCOMPARE(s.captions.size(), qsizetype(3)); // the two picks and the save
        QVERIFY(s.closer.dialogCaptions.isEmpty());
        QVERIFY(s.closer.boxes.empty());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QVERIFY(s.w().isVisible());
        QCOMPARE(QDir(s.set.path("i")).entryList(QDir::Files, QDir::Name),
                 QStringList({"game-26.pcm", "game-5.pcm", "game.msu", "game.sfc"}));
        QVERIFY(s.status().startsWith(QStringLiteral("Saved ")));

        // Meanwhile the status line moved on per track and was painted, under the busy cursor (which stays up
        // while the export's end lets the queued input through to be dropped).
        seen.removeDuplicates();
        QCOMPARE(seen, QStringList({"Converting five.wav ...", "Converting boss.wav ..."}));
        QVERIFY(!busy.contains(false));
        QVERIFY2(paints.shown.contains(QStringLiteral("Converting five.wav ...")), qPrintable(paints.shown.join('|')));
        QVERIFY2(paints.shown.contains(QStringLiteral("Converting boss.wav ...")), qPrintable(paints.shown.join('|')));

        // Afterwards input acts again, and the cursor is back to normal.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QPushButton* save = *std::find_if(buttons.begin(), buttons.end(),
                                          [&](QPushButton* b) { return b->text() == starters.front(); });
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(s.captions.filter(QStringLiteral("Save SNES ROM")).size(), qsizetype(2));
    }

    // On screen, in the window as it opens (on a small screen the rows scroll) and at its own size of 900 x 680,
    // every row can be read whole: the song, the picked file with its length, the loop settings and the buttons,
    // none cut off or over another. With MRV_TEST_SHOTS naming a folder, pictures of both for a person to look at.
    void shownPageReadsWhole()
    {
        Session s;
        s.choose(0x05, s.put("Overture (final mix).wav", makeWav(8000, 2, 80000)));
        s.choose(0x1A, s.put("boss.wav", makeWav(8000, 1, 20000)));
        s.loopBox(0x1A)->setChecked(true);
        s.loopSpin(0x1A)->setValue(1.25);
        Access::tabs(s.w())->setCurrentWidget(s.page());
        s.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.w()));
        QCoreApplication::processEvents();
        QStringList unreadable = appfix::unreadableParts(s.page());
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
        appfix::shoot(s.w(), QStringLiteral("music_page"));

        s.w().setWindowState(Qt::WindowNoState);
        s.w().resize(900, 680);
        QCoreApplication::processEvents();
        QVERIFY(s.page()->isEnabled());
        QCOMPARE(s.fileLabel(0x05)->text(), QStringLiteral("Overture (final mix).wav  (10.0 s)"));
        QCOMPARE(s.fileLabel(0x1A)->text(), QStringLiteral("boss.wav  (2.5 s)"));
        QVERIFY(s.loopBox(0x1A)->isChecked() && s.loopSpin(0x1A)->isEnabled());
        QCOMPARE(s.loopSpin(0x1A)->text(), QStringLiteral("1.25 s"));
        for (int id : {0x05, 0x0A, 0x1A})
            QVERIFY(s.fileLabel(id)->isVisible() && s.chooseButton(id)->isVisible() && s.clearButton(id)->isVisible());
        unreadable = appfix::unreadableParts(s.page());
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
        appfix::shoot(s.w(), QStringLiteral("music_page_900"));
    }
};

QTEST_MAIN(MusicTest)
#include "music_test.moc"
