// "Apply patch file...": any BPS or IPS patch applied to any ROM, without the game database, saved where the user
// says; a result that is a port can then be opened as the current port.

#include "app/main_window.h"

#include "core/checksums.h"
#include "core/file_io.h"
#include "core/patch.h"
#include "core/rom_identify.h"
#include "views/plain_message.h"
#include "views/qt_convert.h"

#include <QFileInfo>
#include <QMessageBox>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Results this large are SNES-sized, so they are proposed as .sfc even when they are no port.
constexpr std::size_t kSnesSizedResult = 262144;

bool isBps(const mrv::Bytes& patch)
{
    return patch.size() >= 4 && std::memcmp(patch.data(), "BPS1", 4) == 0;
}

// Whether `rom` is the NES ROM the port says it was built from: the port records no source at all, or the
// digest it records is that of the file or of the file normalised to a database dump (`db` null when none).
bool isRecordedSource(const mrv::PortImage& result, const mrv::Bytes& rom, const mrv::GameDb* db)
{
    const std::string expected = result.sourceSha256();
    if (expected.empty() || mrv::sha256Hex(rom) == expected)
        return true;
    if (!db)
        return false;
    const mrv::RomMatch m = db->match(rom);
    return m.game && mrv::sha256Hex(m.rom) == expected;
}

// Whether the two paths name one file: the same path, or another name or a link of it.
bool isSameFile(const QString& a, const QString& b)
{
    std::error_code ec;
    return std::filesystem::equivalent(std::filesystem::path(pathToUtf8(a)), std::filesystem::path(pathToUtf8(b)),
                                       ec) &&
           !ec;
}

bool nameIsTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link is taken too
}

// The name the result is offered under: the patch's name in the ROM's folder. Patches are usually named after the
// ROM they are made for, so that is often the ROM itself, which must never be one "Yes" away from being replaced:
// then a free name beside it is offered instead.
QString suggestedResultPath(const QString& romPath, const QString& patchPath, const QString& suffix)
{
    const QString start = QFileInfo(romPath).absolutePath() + QLatin1Char('/') + QFileInfo(patchPath).completeBaseName();
    const QString plain = start + suffix;
    if (!isSameFile(plain, romPath))
        return plain;
    QString path = start + QStringLiteral(" (patched)") + suffix;
    for (int n = 2; nameIsTaken(path); ++n)
        path = start + QStringLiteral(" (patched %1)").arg(n) + suffix;
    return path;
}

} // namespace

void MainWindow::applyPatchFile()
{
    const QString romPath = askFileName(false, QStringLiteral("1/3  Pick the ROM to patch"), QString(),
                                        QStringLiteral("ROMs (*.nes *.sfc *.smc);;All files (*)"));
    if (romPath.isEmpty())
        return;
    const QString patchPath = askFileName(false, QStringLiteral("2/3  Pick the patch"), QString(),
                                          QStringLiteral("Patches (*.bps *.ips);;All files (*)"));
    if (patchPath.isEmpty())
        return;

    try {
        mrv::Bytes rom = mrv::readFile(pathToUtf8(romPath));
        const mrv::Bytes patch = mrv::readFile(pathToUtf8(patchPath));
        // Exactly as read: no copier header dropped, no iNES header repaired. A patch is made for one exact file.
        const bool bps = isBps(patch);
        const mrv::PortImage result(bps ? mrv::applyBps(rom, patch) : mrv::applyIps(rom, patch));
        const bool isPort = result.isPort();

        const QString suffix = isPort || result.image.size() >= kSnesSizedResult ? QStringLiteral(".sfc")
                                                                                 : QStringLiteral(".bin");
        const QString savePath = askFileName(true, QStringLiteral("3/3  Save the patched ROM"),
                                             suggestedResultPath(romPath, patchPath, suffix), QString());
        if (savePath.isEmpty())
            return;

        mrv::writeFile(pathToUtf8(savePath), result.image);
        // One pass over the template, so a "%2" in the path is never taken for a placeholder.
        statusBar()->showMessage(
            QStringLiteral("Patched: %1 (%2 bytes)").arg(savePath, QString::number(result.image.size())));

        if (!isPort)
            return;
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Open it?"),
            QStringLiteral("The result is a TEAM Morvak port. Open it to change its settings?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return;

        // The picked ROM becomes the port's NES ROM only when it is the one the port was built from. Anything else
        // (an SNES file the patch was made against, say) would have Game Genie codes searched in it as NES program
        // banks and a later BPS patch made against the wrong file.
        if (bps && isRecordedSource(result, rom, dbLoaded ? &db : nullptr)) {
            game = dbLoaded ? db.identify(rom) : nullptr;
            nesFileBytes = std::move(rom);
            nesNormalized.clear();
            const QFileInfo info(romPath);
            nesFileName = info.fileName();
            nesFilePath = info.absoluteFilePath();
        } else {
            nesFileBytes.clear();
            nesNormalized.clear();
            game = nullptr;
            nesFileName.clear();
            nesFilePath.clear();
        }
        matchNote.clear();
        const QFileInfo saved(savePath);
        portFilePath = saved.absoluteFilePath();
        loadPortImage(result, saved.fileName());
    } catch (const std::exception& e) {
        showPlainMessage(this, QMessageBox::Critical, QStringLiteral("Patch failed"), QString::fromUtf8(e.what()));
    }
}
