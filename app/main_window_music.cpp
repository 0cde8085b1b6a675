// The "Music" page: one row per song of the port's MSU-1 list, where the user picks their own audio file for the
// song. A pick is checked (decoded once, to learn its length) and written into the port's MSU-1 tables at once;
// the audio itself is converted only when a ROM or patch is saved, by writeMsuTracks, beside the saved file.

#include "app/main_window.h"
#include "app/gray_note.h"
#include "app/busy_scope.h"
#include "core/audio.h"
#include "core/bytes.h"
#include "core/file_io.h"
#include "views/outside_text.h"
#include "views/plain_message.h"
#include "views/qt_convert.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>

namespace {

// The loop start must lie a little before the end of the track.
constexpr double kLoopEndMargin = 0.05;

double lengthInSeconds(const mrv::Audio& audio)
{
    if (audio.samples.empty() || audio.channels <= 0 || audio.sampleRate <= 0)
        return 0.0;
    return static_cast<double>(audio.samples.size()) / audio.channels / audio.sampleRate;
}

// A pick's audio file, read and decoded under the busy cursor. A file without a single whole frame is refused
// here: it would pass the pick and leave the saved ROM pointing at a track that is never written.
mrv::Audio readTrackAudio(const QString& path)
{
    const BusyCursor busy;
    mrv::Audio audio = mrv::decodeAudio(mrv::readFile(pathToUtf8(path)));
    mrv::requireAudio(audio);
    return audio;
}

} // namespace

QWidget* MainWindow::buildMusicPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    musicSummary = new QLabel;
    musicSummary->setWordWrap(true);
    layout->addWidget(musicSummary, 0);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    musicHost = new QWidget;
    musicGrid = new QGridLayout(musicHost);
    scroll->setWidget(musicHost);
    layout->addWidget(scroll, 1);

    const QString note = QStringLiteral(
        "Your tracks play through MSU-1 (FXPak Pro, bsnes, snes9x, ...). The patcher saves them next to the ROM as "
        "<name>-<n>.pcm with a <name>.msu file; copy them together. Without MSU-1 the original NES music plays. "
        "Looping songs: the loop start is where the song jumps back to when it reaches its end. Any length works.");
    layout->addWidget(grayNote(note), 0);

    return page;
}

void MainWindow::rebuildMusicTab()
{
    // The rows may be rebuilt from a handler of one of their own buttons, so the old widgets go later, not now.
    while (QLayoutItem* item = musicGrid->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Row and column stretches outlive the items; a shorter list must not keep the old last row's stretch.
    for (int r = 0; r < musicGrid->rowCount(); ++r)
        musicGrid->setRowStretch(r, 0);

    const std::vector<mrv::MsuSong> songs = port.msuSongs();
    if (songs.empty()) {
        musicSummary->setText(QStringLiteral("This ROM has no MSU-1 support (built before it was added)."));
        return;
    }
    musicSummary->setText(QStringLiteral("Replace any of the %1 songs with your own audio (WAV, MP3, OGG or FLAC). "
                                         "Sound effects stay as they are.")
                              .arg(songs.size()));

    int row = 0;
    for (const mrv::MsuSong& song : songs) {
        const int id = song.id;
        const auto found = musicPicks.find(id);
        const MusicPick* pick = found == musicPicks.end() ? nullptr : &found->second;

        // The name comes from the port's description: escaped, so a crafted port can't slip markup into the label,
        // and fitted to it, so a long one wraps instead of widening the page.
        auto* nameLabel = new QLabel;
        nameLabel->setWordWrap(true);
        const QString name = fittedToLabel(toQString(song.name), nameLabel->font(), kWidestWordInColumn);
        nameLabel->setText(QStringLiteral("%1  <span style='color:gray'>$%2</span>")
                               .arg(name.toHtmlEscaped(), toQString(mrv::hex(id, 2))));
        musicGrid->addWidget(nameLabel, row, 0);

        auto* fileLabel = new QLabel;
        fileLabel->setWordWrap(true);
        if (pick) {
            // A file name is shown as it is, never read as markup.
            fileLabel->setTextFormat(Qt::PlainText);
            fileLabel->setText(QStringLiteral("%1  (%2 s)")
                                   .arg(fittedToLabel(QFileInfo(pick->path).fileName(), fileLabel->font(),
                                                      kWidestWordInColumn),
                                        QString::number(pick->seconds, 'f', 1)));
        } else {
            fileLabel->setText(QStringLiteral("<span style='color:gray'>original NES music</span>"));
        }
        musicGrid->addWidget(fileLabel, row, 1);

        auto* choose = new QPushButton(QStringLiteral("Choose..."));
        musicGrid->addWidget(choose, row, 2);

        auto* loopBox = new QCheckBox(QStringLiteral("Loop from"));
        loopBox->setEnabled(pick != nullptr);

        auto* loopStart = new QDoubleSpinBox;
        loopStart->setSuffix(QStringLiteral(" s"));
        loopStart->setDecimals(2);
        if (pick) {
            loopStart->setRange(0.0, std::max(pick->seconds - kLoopEndMargin, 0.0));
            loopStart->setEnabled(pick->loop);
            loopBox->setChecked(pick->loop);
            loopStart->setValue(pick->loopStart); // shown clamped to the range; the pick keeps its own value
        } else {
            loopStart->setRange(0.0, 0.0);
            loopStart->setEnabled(false);
            loopBox->setChecked(port.msuLoop(id));
        }
        musicGrid->addWidget(loopBox, row, 3);
        musicGrid->addWidget(loopStart, row, 4);

        auto* clear = new QPushButton(QStringLiteral("Clear"));
        clear->setEnabled(pick != nullptr);
        musicGrid->addWidget(clear, row, 5);

        // Connected only now, so setting the initial values above wrote nothing back.
        connect(choose, &QAbstractButton::clicked, this, [this, id] { chooseTrackAudio(id); });
        connect(loopBox, &QAbstractButton::toggled, loopStart, [this, id, loopStart](bool on) {
            const auto it = musicPicks.find(id);
            if (it == musicPicks.end())
                return;
            it->second.loop = on;
            port.setMsuLoop(id, on ? 1 : 0);
            loopStart->setEnabled(on);
        });
        connect(loopStart, &QDoubleSpinBox::valueChanged, this, [this, id](double value) {
            const auto it = musicPicks.find(id);
            if (it != musicPicks.end())
                it->second.loopStart = value;
        });
        connect(clear, &QAbstractButton::clicked, this, [this, id] { onClearTrack(id); });
        ++row;
    }
    musicGrid->setColumnStretch(1, 1);
    musicGrid->setRowStretch(row, 1);
}

void MainWindow::chooseTrackAudio(int soundId)
{
    const QString path = askFileName(false, QStringLiteral("Choose audio"), QString(),
                                     QStringLiteral("Audio (*.wav *.mp3 *.ogg *.flac);;All files (*)"));
    if (path.isEmpty())
        return;
    try {
        const mrv::Audio audio = readTrackAudio(path);
        MusicPick pick;
        pick.path = path;
        pick.seconds = lengthInSeconds(audio);
        pick.loop = port.msuLoop(soundId);
        pick.loopStart = 0.0;
        musicPicks[soundId] = pick;

        // The track number is the sound id itself.
        port.setMsuTrack(soundId, soundId);
        port.setMsuLoop(soundId, pick.loop ? 1 : 0);
        port.setSwitch(mrv::port::kMsuSwitchBit, true);
        refreshOptions();
        rebuildMusicTab();
    } catch (const std::exception& e) {
        showPlainMessage(this, QMessageBox::Warning, QStringLiteral("Can't use that file"),
                         QString::fromUtf8(e.what()));
    }
}

void MainWindow::onClearTrack(int soundId)
{
    musicPicks.erase(soundId);
    port.setMsuTrack(soundId, -1); // the song plays the NES music again
    if (musicPicks.empty())
        port.setSwitch(mrv::port::kMsuSwitchBit, false);
    refreshOptions();
    rebuildMusicTab();
}

void MainWindow::writeMsuTracks(const QString& savedPath)
{
    if (musicPicks.empty())
        return;

    // Both fixed before the first track: events run between tracks, and the user may change the picks meanwhile.
    const QFileInfo saved(savedPath);
    const QString base = saved.absolutePath() + QLatin1Char('/') + saved.completeBaseName();
    const std::map<int, MusicPick> picks = musicPicks;

    // Players look for the empty marker beside the tracks; one the user already has is left alone.
    QFile marker(base + QStringLiteral(".msu"));
    if (!marker.exists() && marker.open(QIODevice::WriteOnly))
        marker.close();

    // Events run between tracks so the status line shows and the window repaints, but no click or key acts until
    // the export is done: it could start a second save or a load in the middle of this one.
    const BusyCursor busy; // declared first: it stays up while the blocker's end drops what came in meanwhile
    const UserInputBlocker noInput;
    for (const auto& [id, pick] : picks) {
        const QString name = QFileInfo(pick.path).fileName();
        statusBar()->showMessage(QStringLiteral("Converting %1 ...").arg(name));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        try {
            const mrv::Audio audio = readTrackAudio(pick.path);
            const mrv::Bytes pcm = mrv::makeMsuPcm(audio, pick.loop ? pick.loopStart : -1.0, 0.0);
            // One pass over the template, so a "%2" in the folder or file name is never taken for a placeholder.
            mrv::writeFile(pathToUtf8(QStringLiteral("%1-%2.pcm").arg(base, QString::number(id))), pcm);
        } catch (const std::exception& e) {
            // The caller's box names the failure; the status line must not stay on "Converting" as if it went on.
            statusBar()->showMessage(
                QStringLiteral("Converting %1 failed: %2").arg(name, QString::fromUtf8(e.what())));
            throw;
        }
    }
}
