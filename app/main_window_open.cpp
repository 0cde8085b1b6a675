// Opening an NES ROM or a built port, and taking a port image into the window.

#include "app/main_window.h"

#include "core/checksums.h"
#include "core/file_io.h"
#include "core/ines_header.h"
#include "core/json.h"
#include "core/patch.h"
#include "core/port_image.h"
#include "core/rom_identify.h"
#include "views/outside_text.h"
#include "views/plain_message.h"
#include "views/qt_convert.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <cstdio>
#include <stdexcept>

namespace {

// A switch's tooltip with the ROM's own note below its help. A tooltip's format is decided by its first line,
// which is our help text; only when that makes it rich text could the note's characters be read as markup.
QString switchToolTip(const QString& help, const QString& note)
{
    if (note.isEmpty())
        return help;
    const QString tip = QStringLiteral("%1\n\nROM notes: %2").arg(help, note);
    if (!Qt::mightBeRichText(tip))
        return tip;
    return QStringLiteral("%1\n\nROM notes: %2").arg(help, note.toHtmlEscaped());
}

// The doc blob's "flags" member, parsed once for all the switches; null when there is no blob or it isn't JSON.
// A broken doc blob only costs the ROM's notes; the help text still shows.
mrv::JsonValue docFlags(const std::string& docJson)
{
    return mrv::parseJsonOrNull(docJson)["flags"];
}

// The ROM's note on a switch: the first string among the flags, in key order, whose name contains the key.
QString flagNote(const mrv::JsonValue& flags, const char* key)
{
    if (key == nullptr)
        return QString();
    for (const auto& [name, value] : flags.object) {
        if (name.find(key) != std::string::npos && value.type == mrv::JsonValue::String)
            return toQString(value.string);
    }
    return QString();
}

} // namespace

void MainWindow::openNes()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open NES ROM"), QString(),
                                                      QStringLiteral("NES ROMs (*.nes);;All files (*)"));
    if (!path.isEmpty())
        openNesFile(path);
}

void MainWindow::openPort()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open SNES port"), QString(),
                                                      QStringLiteral("SNES ROMs (*.sfc *.smc);;All files (*)"));
    if (!path.isEmpty())
        openPortFile(path);
}

void MainWindow::openNesFile(const QString& path)
{
    try {
        mrv::Bytes bytes = mrv::readFile(pathToUtf8(path));
        // A games.json that was found but couldn't be read is named with its reason, as in the status line.
        if (!dbLoaded)
            throw std::runtime_error(dbError.isEmpty() ? std::string("games.json was not found next to the program.")
                                                       : toUtf8(dbError));
        mrv::RomMatch m = db.match(bytes);
        const QFileInfo info(path);
        if (!m.game) {
            showWrongRom(bytes, info.fileName());
            return;
        }
        const mrv::Bytes patch = mrv::readFile(db.patchPath(*m.game));
        const mrv::PortImage image(mrv::applyBps(m.rom, patch));
        const QString origin = QStringLiteral("to be built from your %1 ROM").arg(toQString(m.game->title));

        // A built image that turns out not to be a port is refused with the window left exactly as it was: the
        // loaded port keeps its own NES ROM, so codes and save names never come from the refused file.
        if (!image.isPort()) {
            loadPortImage(image, origin);
            return;
        }

        nesFileBytes = std::move(bytes);
        nesNormalized = std::move(m.rom);
        game = m.game;
        nesFileName = info.fileName();
        nesFilePath = info.absoluteFilePath();
        portFilePath.clear();
        matchNote = m.note;
        if (!matchNote.empty())
            statusBar()->showMessage(toQString(matchNote), 15000);

        loadPortImage(image, origin);
    } catch (const std::exception& e) {
        showOpenError(e);
    }
}

void MainWindow::openPortFile(const QString& path)
{
    try {
        mrv::Bytes bytes = mrv::readFile(pathToUtf8(path));
        // A file of a multiple of 32 KB plus a copier's header: the header goes.
        if (bytes.size() % mrv::port::kBankSize == mrv::port::kCopierHeader)
            bytes.erase(bytes.begin(), bytes.begin() + mrv::port::kCopierHeader);
        const QFileInfo info(path);
        const mrv::PortImage image(std::move(bytes));

        // Refused files leave the window as it was; see openNesFile.
        if (!image.isPort()) {
            loadPortImage(image, info.fileName());
            return;
        }

        nesFileBytes.clear();
        nesNormalized.clear();
        game = nullptr;
        nesFileName.clear();
        matchNote.clear();
        nesFilePath.clear();
        portFilePath = info.absoluteFilePath();

        // A port that carries its NES ROM can be turned into a BPS patch without the NES file.
        mrv::Bytes embedded = image.embeddedNes();
        if (!embedded.empty()) {
            if (dbLoaded)
                game = db.identify(embedded);
            nesNormalized = embedded;
            nesFileBytes = std::move(embedded);
            nesFileName = QStringLiteral("the copy embedded in the port");
            matchNote = "taken from the port itself, so a BPS can be made without the NES ROM file";
        }

        loadPortImage(image, info.fileName());
    } catch (const std::exception& e) {
        showOpenError(e);
    }
}

void MainWindow::loadPortImage(const mrv::PortImage& image, const QString& origin)
{
    if (!image.isPort()) {
        showNotAPort(image.image);
        return;
    }

    port = image;
    docJson = port.docText();

    showSwitchNotes();
    fillGlyphSetCombo();
    {
        UpdatingScope filling(updating);
        if (presetCombo)
            presetCombo->setCurrentIndex(0);
    }

    // Name and origin come from the file (and games.json), so they go into the rich text escaped, and fitted to
    // the label: the report shows the whole name.
    QFont bold = statusLabel->font();
    bold.setBold(true);
    statusLabel->setTextFormat(Qt::RichText);
    statusLabel->setText(QStringLiteral("<b>%1</b> &mdash; %2")
                             .arg(fittedToLabel(toQString(port.portName()), bold).toHtmlEscaped(),
                                  fittedToLabel(origin, statusLabel->font()).toHtmlEscaped()));
    portOrigin = origin;

    // The report builds the output image, which can refuse the current size choice for this port. That must not
    // leave the load half done (new port, old pages and music picks), so it only costs a status line, which then
    // stays up instead of the "Loaded" line below.
    bool reportBuilt = false;
    guarded([this, &reportBuilt] {
        refreshReport();
        reportBuilt = true;
    });

    tabs->setCurrentWidget(outputPage);
    musicPicks.clear();

    enablePagesForPort();

    refreshOptions();
    refreshGlyphPage();
    rebuildMusicTab();

    if (reportBuilt)
        statusBar()->showMessage(QStringLiteral("Loaded: %1 bytes").arg(port.image.size()));
}

// Each switch box's tooltip: its help text, with the ROM's own note on the switch below it when the port has one.
void MainWindow::showSwitchNotes()
{
    const mrv::JsonValue flags = docFlags(docJson);
    for (const mrv::SwitchInfo& row : mrv::switchTable()) {
        const auto box = switchBoxes.find(row.bit);
        if (box == switchBoxes.end())
            continue;
        box->second->setToolTip(switchToolTip(QString::fromUtf8(row.help), flagNote(flags, row.key)));
    }
}

// What a loaded port can do decides the pages: every page opens, except that fonts, music and the timing values
// need their tables, and only the switches the port offers are shown.
void MainWindow::enablePagesForPort()
{
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setTabEnabled(i, true);
        tabs->widget(i)->setEnabled(true);
    }
    if (savePatchButton)
        savePatchButton->setEnabled(true);

    for (const auto& [bit, box] : switchBoxes)
        box->setVisible(port.switchOffered(bit));

    for (int i = 0; i < tabs->count(); ++i) {
        const QString text = tabs->tabText(i);
        if (text.startsWith(QStringLiteral("Fonts")))
            tabs->setTabEnabled(i, port.hasFonts());
        else if (text == QStringLiteral("Music"))
            tabs->setTabEnabled(i, port.hasMsu());
    }

    const bool config = port.hasConfig();
    if (turboSpin)
        turboSpin->setEnabled(config);
    if (chordSpin)
        chordSpin->setEnabled(config);
}

QString MainWindow::flagDescription(const char* key)
{
    return flagNote(docFlags(docJson), key);
}

void MainWindow::showWrongRom(const mrv::Bytes& bytes, const QString& fileName)
{
    const QString details = toQString(db.mismatchReport(bytes, toUtf8(fileName)));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Wrong ROM"),
                    QStringLiteral("This isn't the NES ROM the patch was made from."), QMessageBox::Ok, this);
    box.setInformativeText(details);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The report lines up checksums in columns, so it needs a fixed-width face.
    QFont mono(QStringLiteral("Consolas, monospace"));
    mono.setStyleHint(QFont::Monospace);
    box.setFont(mono);
    QPushButton* copy = box.addButton(QStringLiteral("Copy details"), QMessageBox::ActionRole);
    // The report quotes the file's name and the database's titles.
    showTextsAsTyped(box);
    showOpenBox(box);
    if (box.clickedButton() == copy)
        QGuiApplication::clipboard()->setText(details);
}

void MainWindow::showNotAPort(const mrv::Bytes& image)
{
    QString reason;
    if (mrv::hasInesHeader(image)) {
        reason = QStringLiteral("This is an NES ROM. Use \"Open NES ROM...\" to build the port from it.");
    } else if (const QString title = toQString(mrv::probeSnesTitle(image)); !title.isEmpty()) {
        reason = QStringLiteral("It's \"%1\" (from its SNES header), not a TEAM Morvak port (no QKMF manifest).")
                     .arg(title);
    } else {
        reason = QStringLiteral("It isn't a TEAM Morvak SNES port (no QKMF manifest).");
    }
    // One pass over the template, so a "%1" inside a file's title is never taken for a placeholder.
    const QString text = QStringLiteral("%1\n\n%2 bytes, CRC16 %3, CRC32 %4\nSHA-256 %5")
                             .arg(reason, QString::number(image.size()), toQString(mrv::hex(mrv::crc16(image), 4)),
                                  toQString(mrv::hex(mrv::crc32(image), 8)), toQString(mrv::sha256Hex(image)));
    // The title comes from the file.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Not a port"), text, QMessageBox::Ok, this);
    showTextsAsTyped(box);
    showOpenBox(box);
}

void MainWindow::showOpenError(const std::exception& e)
{
    // Messages quote paths, the patch names of games.json and the like.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromUtf8(e.what()), QMessageBox::Ok, this);
    showTextsAsTyped(box);
    showOpenBox(box);
}

void MainWindow::showOpenBox(QMessageBox& box)
{
    if (!unattended) {
        box.exec();
        return;
    }
    QString message = box.text();
    if (!box.informativeText().isEmpty())
        message += QLatin1Char('\n') + box.informativeText();
    std::fprintf(stderr, "%s\n", qPrintable(message));
}
