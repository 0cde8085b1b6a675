// Creating a BPS patch that turns the user's NES ROM into the configured port.

#include "app/main_window.h"

#include "core/checksums.h"
#include "core/file_io.h"
#include "core/patch.h"
#include "core/rom_identify.h"
#include "views/plain_message.h"
#include "views/qt_convert.h"

#include <QFileInfo>

#include <stdexcept>

void MainWindow::savePatch()
{
    // A port opened from an SNES file without its NES ROM inside: ask for the ROM, and take only the one the port
    // records it was built from. Once taken it stays the window's NES ROM, whatever happens below.
    if (nesFileBytes.empty()) {
        const QString path = askFileName(false, QStringLiteral("The NES ROM this port was made from"), QString(),
                                         QStringLiteral("NES ROMs (*.nes);;All files (*)"));
        if (path.isEmpty())
            return;
        try {
            mrv::Bytes bytes = mrv::readFile(pathToUtf8(path));
            mrv::RomMatch m = dbLoaded ? db.match(bytes) : mrv::RomMatch{};
            // A dump with a different or missing iNES header is still the right ROM when its normalised form is.
            const std::string actual = mrv::sha256Hex(m.game ? m.rom : bytes);
            const std::string expected = port.sourceSha256();
            if (!expected.empty() && actual != expected) {
                // The recorded digest is read from the port file, so it is shown as typed too.
                showPlainMessage(this, QMessageBox::Warning, QStringLiteral("Wrong NES ROM"),
                                 QStringLiteral("This port was made from the NES ROM with SHA-256\n%1\n\n"
                                                "That file is\n%2")
                                     .arg(toQString(expected), toQString(mrv::sha256Hex(bytes))));
                return;
            }
            // The file as read, header and all: the patch must apply to the user's own file.
            nesFileBytes = std::move(bytes);
            game = m.game;
            const QFileInfo info(path);
            nesFileName = info.fileName();
            nesFilePath = info.absoluteFilePath();
            matchNote = m.note;
        } catch (const std::exception& e) {
            showPlainMessage(this, QMessageBox::Critical, QStringLiteral("Error"), QString::fromUtf8(e.what()));
            return;
        }
    }

    const QString out = askFileName(true, QStringLiteral("Create BPS patch"),
                                    suggestedSavePath(QString(), QStringLiteral(".bps")),
                                    QStringLiteral("BPS patch (*.bps)"));
    if (out.isEmpty())
        return;
    try {
        const mrv::PortImage target = buildOutputImage();
        const std::string metadata = "TEAM Morvak Patcher: " + (game ? game->port : std::string("port"));
        const mrv::Bytes patch = mrv::createBps(nesFileBytes, target.image, metadata);
        // Proven before anything reaches the disk: a patch that doesn't rebuild the image exactly is never written.
        if (mrv::applyBps(nesFileBytes, patch) != target.image)
            throw std::runtime_error("internal error: the patch did not round-trip");
        mrv::writeFile(pathToUtf8(out), patch);
        writeMsuTracks(out);
        const QString tracks = musicPicks.empty()
                                   ? QString()
                                   : QStringLiteral(" + %1 MSU-1 track(s) beside it").arg(musicPicks.size());
        // One pass over the template, so a "%2" in the path is never taken for a placeholder.
        statusBar()->showMessage(
            QStringLiteral("Patch saved: %1 (%2 KB)%3").arg(out, QString::number(patch.size() / 1024), tracks));
    } catch (const std::exception& e) {
        showPlainMessage(this, QMessageBox::Critical, QStringLiteral("Error"), QString::fromUtf8(e.what()));
    }
}
