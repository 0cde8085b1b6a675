// The Output page: the ROM-size choice, the image every save writes, the proposed file names, and saving the
// SNES ROM.

#include "app/main_window.h"

#include "core/file_io.h"
#include "core/game_genie.h"
#include "views/plain_message.h"
#include "views/qt_convert.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Ports saved under a name of their own already carry this; it is taken off before a save puts it back on.
const QString kTeamPrefix = QStringLiteral("TEAM Morvak - ");

} // namespace

QWidget* MainWindow::buildOutputPage()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);

    auto* sizeBox = new QGroupBox(QStringLiteral("ROM size"));
    auto* sizeColumn = new QVBoxLayout(sizeBox);
    // Children of one group box, so they exclude each other. Nothing is connected: the choice is read whenever an
    // output image is made.
    sizeSmallest = new QRadioButton(QStringLiteral("Smallest (no empty space)"));
    sizeAsIs = new QRadioButton(QStringLiteral("As it is"));
    size2MB = new QRadioButton(QStringLiteral("2 MB (room for hacks)"));
    size4MB = new QRadioButton(QStringLiteral("4 MB (largest LoROM)"));
    sizeInfo = new QLabel;
    sizeInfo->setStyleSheet(QStringLiteral("color: gray"));
    sizeColumn->addWidget(sizeSmallest);
    sizeColumn->addWidget(sizeAsIs);
    sizeColumn->addWidget(size2MB);
    sizeColumn->addWidget(size4MB);
    sizeColumn->addWidget(sizeInfo);
    sizeAsIs->setChecked(true);
    column->addWidget(sizeBox);

    auto* note = new QLabel(QStringLiteral(
        "<b>Note:</b> <i>Apply patch file...</i> (top) works with any BPS or IPS patch and any ROM, like Flips. The "
        "option pages here (Switches, Controls, Splash &amp; Sound, Fonts &amp; Symbols, Music) are made for TEAM "
        "Morvak NES-to-SNES ports: the ROM or BPS saved below is the port with the options you chose."));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: gray; padding: 4px 2px"));
    column->addWidget(note);

    saveRomButton = new QPushButton(QStringLiteral("Save SNES ROM (.sfc)..."));
    savePatchButton = new QPushButton(QStringLiteral("Create BPS patch (against the NES ROM)..."));
    savePatchButton->setToolTip(QStringLiteral(
        "A patch anyone can apply to their own copy of the NES ROM to get exactly this configuration."));
    column->addWidget(saveRomButton);
    column->addWidget(savePatchButton);
    column->addStretch();

    connect(saveRomButton, &QAbstractButton::clicked, this, &MainWindow::saveRom);
    connect(savePatchButton, &QAbstractButton::clicked, this, &MainWindow::savePatch);
    return page;
}

mrv::PortImage MainWindow::buildOutputImage()
{
    mrv::PortImage out(port);

    // Codes first, so a size change moves nothing out from under them; the results are the check's business.
    if (ggEdit) {
        const std::vector<std::string> codes = mrv::splitCodes(toUtf8(ggEdit->toPlainText()));
        const mrv::Bytes nes = codeNes();
        if (!codes.empty() && !nes.empty())
            mrv::applyGameGenie(out, nes, codes);
    }

    if (sizeSmallest && sizeSmallest->isChecked())
        out.setRomSize(mrv::validRomSize(out.contentSize()));
    else if (size2MB && size2MB->isChecked())
        out.setRomSize(mrv::port::kTwoMegabytes);
    else if (size4MB && size4MB->isChecked())
        out.setRomSize(mrv::port::kMaxLoRom);

    // Last, so every saved image carries a valid checksum, whatever the option pages wrote.
    out.fixChecksum();
    return out;
}

QString MainWindow::suggestedSavePath(const QString& prefix, const QString& suffix)
{
    QString dir;
    QString base;
    if (!nesFilePath.isEmpty()) {
        const QFileInfo nes(nesFilePath);
        dir = nes.absolutePath();
        base = nes.completeBaseName();
    } else if (portFilePath.isEmpty()) {
        return QString();
    } else {
        dir = QFileInfo(portFilePath).absolutePath();
        const QString expected = game ? toQString(game->file) : QString();
        base = QFileInfo(expected.isEmpty() ? portFilePath : expected).completeBaseName();
        if (base.startsWith(kTeamPrefix, Qt::CaseInsensitive))
            base.remove(0, kTeamPrefix.size());
    }
    return dir + QLatin1Char('/') + prefix + base + suffix;
}

QString MainWindow::askFileName(bool save, const QString& caption, const QString& startPath, const QString& filter)
{
    if (fileNameHook)
        return fileNameHook(caption, startPath, filter);
    return save ? QFileDialog::getSaveFileName(this, caption, startPath, filter)
                : QFileDialog::getOpenFileName(this, caption, startPath, filter);
}

void MainWindow::saveRom()
{
    const QString path = askFileName(true, QStringLiteral("Save SNES ROM"), suggestedSavePath(kTeamPrefix, QStringLiteral(".sfc")),
                                     QStringLiteral("SNES ROM (*.sfc)"));
    if (path.isEmpty())
        return;
    try {
        const mrv::PortImage image = buildOutputImage();
        // Through a temporary file: a failed write leaves whatever was at the path before.
        mrv::writeFile(pathToUtf8(path), image.image);
        writeMsuTracks(path);
        const QString tracks = musicPicks.empty()
                                   ? QString()
                                   : QStringLiteral(" + %1 MSU-1 track(s)").arg(musicPicks.size());
        // One pass over the template, so a "%2" in the path is never taken for a placeholder.
        statusBar()->showMessage(QStringLiteral("Saved %1 (%2 KB)%3")
                                     .arg(path, QString::number(image.image.size() / 1024), tracks));
    } catch (const std::exception& e) {
        showPlainMessage(this, QMessageBox::Critical, QStringLiteral("Error"), QString::fromUtf8(e.what()));
    }
}
