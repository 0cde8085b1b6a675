// The Info page: a read-only HTML report of the opened port as it would be saved now, the NES ROM it came from,
// and every game of games.json with the dump it needs and the facts of its base patch. "Copy all" puts the same
// report on the clipboard as plain text, for bug reports and forum posts.
//
// Everything that comes out of a file (titles, names, paths, notes, error messages) can hold '<' or '&', so it is
// escaped on its way into the HTML; only fixed texts, numbers and hex digits go in as they are.

#include "views/report_page.h"

#include "core/checksums.h"
#include "core/file_io.h"
#include "core/game_db.h"
#include "core/ines_header.h"
#include "core/json.h"
#include "core/patch.h"
#include "core/port_image.h"
#include "views/outside_text.h"
#include "views/program_purpose.h"
#include "views/qt_convert.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

namespace {

// Bigger than the default, so the checksums and hex dumps read comfortably.
constexpr double kExtraPoints = 3;
// Used instead of kExtraPoints when the browser's font is sized in pixels, where Qt reports a
// point size of -1.
constexpr int kExtraPixels = 4;

// A header's ROM-size byte above this names no size a cartridge can have.
constexpr unsigned kLargestRomSizeByte = 15;

// The hex dump shows the first 16 bytes at most; a shorter input gives a shorter line.
constexpr std::size_t kHexDumpBytes = 16;

// Opens an h3 heading and a table that the caller fills with rows and must close with
// reportEndTable. The title goes in as markup, so callers escape any outside text in it first, as
// gameSection and selectedRomSection do.
QString reportSection(const QString& title)
{
    return QStringLiteral("<h3 style='margin-bottom:2px'>") + title + QStringLiteral("</h3><table cellspacing=0 cellpadding=2>");
}

QString reportEndTable(const QString& section)
{
    return section + QStringLiteral("</table>");
}

// Label and value go into the HTML unchanged, so outside text must already be escaped. The label
// cell keeps to one line and aligns to the top, so it stays beside the first line of a value that
// wraps.
void appendRow(QString& section, const QString& label, const QString& value)
{
    section += QStringLiteral("<tr><td style='color:gray; padding-right:14px; white-space:nowrap' valign=top>") + label +
               QStringLiteral("</td><td>") + value + QStringLiteral("</td></tr>");
}

// Wraps the value in tt so hex and digests line up in a fixed-width face; the value is still
// inserted as markup.
void appendMonoRow(QString& section, const QString& label, const QString& value)
{
    appendRow(section, label, QStringLiteral("<tt>") + value + QStringLiteral("</tt>"));
}

// The anchor name that marks a place to break the report put in. It doesn't change how the report looks; being a
// format of its own, it makes the document shape the pieces on either side apart; and it lets reportPlainText tell
// those places from the zero-width spaces of the texts themselves.
const QString kAddedBreak = QStringLiteral("mrv-break");

// A text from the port, the NES ROM or games.json, ready for the report: markup in it shows as typed, and a very
// long run of it can be broken cheaply.
QString htmlEscaped(const QString& text)
{
    // Each piece is escaped on its own and the anchors are added afterwards, so the anchor markup
    // itself is not escaped. A text that needs no break is one piece and gets no anchor. For
    // example, a single word of 300 units becomes pieces of 64, 64, 64, 64 and 44 units, joined by
    // four anchors.
    QStringList pieces = cutAtPlacesToBreak(text);
    for (QString& piece : pieces)
        piece = piece.toHtmlEscaped();
    // Each place to break is a U+200B inside an anchor named kAddedBreak, which gives it a
    // character format of its own and lets reportPlainText drop it again.
    return pieces.join(QStringLiteral("<a name='") + kAddedBreak + QStringLiteral("'>") + kPlaceToBreak +
                       QStringLiteral("</a>"));
}

QString htmlEscaped(const std::string& utf8)
{
    return htmlEscaped(toQString(utf8));
}

// Upper-case hex, zero-filled to at least `width` digits; a wider value keeps all of its digits.
QString hexUpper(std::uint64_t value, int width)
{
    // The zero fill only pads on the left, so hexUpper(0xAB, 4) gives "00AB" and hexUpper(0x12345,
    // 4) gives "12345".
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

QString sizeText(std::uint64_t n)
{
    const QString bytes = QString::fromStdString(mrv::withCommas(n));
    // A whole number of KiB is shown in KB followed by the byte count, so 40,960 reads "40 KB
    // (…)". Any other size, such as 40,961, shows only the byte count and " bytes".
    if (n % 1024 != 0)
        return bytes + QStringLiteral(" bytes");
    return QStringLiteral("%1 KB (%2 bytes)").arg(QString::number(n / 1024), bytes);
}

// Every checksum is taken over all of `bytes`, with any header they start with included.
void appendChecksumRows(QString& section, const mrv::Bytes& bytes)
{
    appendRow(section, QStringLiteral("Size"), sizeText(bytes.size()));
    appendMonoRow(section, QStringLiteral("CRC16"), hexUpper(mrv::crc16(bytes), 4));
    appendMonoRow(section, QStringLiteral("CRC32"), hexUpper(mrv::crc32(bytes), 8));
    appendMonoRow(section, QStringLiteral("SHA-256"), QString::fromStdString(mrv::sha256Hex(bytes)));
}

QString hexDumpLine(const mrv::Bytes& bytes)
{
    const std::size_t count = std::min(bytes.size(), kHexDumpBytes);
    QString line;
    QString shown;
    for (std::size_t i = 0; i < count; ++i) {
        line += hexUpper(bytes[i], 2);
        // A space follows each byte except the sixteenth, so a full line has no trailing space.
        if (i + 1 != kHexDumpBytes)
            line += QLatin1Char(' ');
        const unsigned char c = bytes[i];
        // Only printable ASCII from 0x20 to 0x7E is shown as itself; every other byte shows as
        // '.'.
        shown += (c >= 0x20 && c <= 0x7E) ? QLatin1Char(static_cast<char>(c)) : QLatin1Char('.');
    }
    // The ASCII column is escaped because bytes such as '<' and '&' are printable. The two &nbsp;
    // are needed because plain spaces would collapse into one in HTML.
    return line + QStringLiteral("&nbsp;&nbsp;|") + shown.toHtmlEscaped() + QLatin1Char('|');
}

QString describeInesHeader(const mrv::InesInfo& info)
{
    // The result is HTML, because the ripper-tag warning below carries a span. A typical result
    // reads "iNES, mapper 4, PRG 128 KB, CHR 128 KB, vertical mirroring, battery".
    if (!info.present)
        return QStringLiteral("none (headerless)");
    const QString chr = info.chrKb == 0 ? QStringLiteral("RAM (no CHR-ROM)") : QStringLiteral("%1 KB").arg(info.chrKb);
    QString text = QStringLiteral("%1, mapper %2, PRG %3 KB, CHR %4")
                       .arg(info.nes2 ? QStringLiteral("NES 2.0") : QStringLiteral("iNES"), QString::number(info.mapper),
                            QString::number(info.prgKb), chr);
    // A four-screen header is reported in place of its mirroring bit, never together with it.
    if (info.fourScreen)
        text += QStringLiteral(", four-screen");
    else
        text += info.verticalMirroring ? QStringLiteral(", vertical mirroring") : QStringLiteral(", horizontal mirroring");
    if (info.battery)
        text += QStringLiteral(", battery");
    if (info.trainer)
        text += QStringLiteral(", 512-byte trainer");
    if (info.dirty)
        text += QStringLiteral("<br><span style='color:#b07000'>bytes 7-15 hold a ripper tag (old header): ignored, as "
                               "emulators do</span>");
    return text;
}

// "$XX &mdash; name" for one header byte and the name the core gives it.
QString byteWithName(unsigned byte, const std::string& name)
{
    // The hex digits go in as they are; only the core's name for the byte is escaped.
    return QStringLiteral("$%1 &mdash; %2").arg(hexUpper(byte, 2), htmlEscaped(name));
}

// The doc blob's "spec" text, or empty when there is none or the blob can't be read.
std::string docSpec(const mrv::PortImage& p)
{
    return mrv::parseJsonOrNull(p.docText())["spec"].stringOr(std::string());
}

QString gameSection(const mrv::GameDb& db, const mrv::Game& g)
{
    // Rows follow a fixed order. File name, aliases and notes are left out when empty, the
    // header-less checksums when payloadCrc32 is 0, and the header rows unless the header has
    // exactly kHeaderSize bytes.
    QString section = reportSection(htmlEscaped(g.title));
    appendRow(section, QStringLiteral("Port"), htmlEscaped(g.port));
    if (!g.file.empty())
        appendRow(section, QStringLiteral("File name"), htmlEscaped(g.file));
    if (!g.aliases.empty()) {
        QStringList names;
        for (const std::string& a : g.aliases)
            names << htmlEscaped(a);
        appendRow(section, QStringLiteral("Also known as"), names.join(QStringLiteral(", ")));
    }
    appendRow(section, QStringLiteral("Size"), sizeText(g.nesSize));
    appendMonoRow(section, QStringLiteral("CRC16"), hexUpper(g.crc16, 4));
    appendMonoRow(section, QStringLiteral("CRC32"), hexUpper(g.crc32, 8));
    appendMonoRow(section, QStringLiteral("SHA-256"), htmlEscaped(g.sha256));
    if (g.payloadCrc32 != 0) {
        appendMonoRow(section, QStringLiteral("CRC32 w/o header"),
                      hexUpper(g.payloadCrc32, 8) + QStringLiteral(" <span style='color:gray'>(No-Intro style)</span>"));
        appendMonoRow(section, QStringLiteral("SHA-256 w/o header"), htmlEscaped(g.payloadSha256));
    }
    if (g.header.size() == mrv::ines::kHeaderSize) {
        appendMonoRow(section, QStringLiteral("iNES header"), hexDumpLine(g.header));
        appendRow(section, QStringLiteral("Cartridge"), describeInesHeader(mrv::inesInfo(g.header)));
    }
    QString basePatch;
    // Reading or parsing the base patch can throw. Any std::exception becomes a red row carrying
    // its message, so one bad patch still leaves the rest of the report intact.
    try {
        const mrv::Bytes patch = mrv::readFile(db.patchPath(g));
        const mrv::BpsHeader h = mrv::readBpsHeader(patch);
        // Shows the patch file's own size, then the size of the ROM it builds and that build's
        // CRC32, both taken from the BPS header.
        basePatch = QStringLiteral("%1, %2 &rarr; %3, default build CRC32 <tt>%4</tt>")
                        .arg(htmlEscaped(g.basePatch), sizeText(patch.size()), sizeText(h.targetSize),
                             hexUpper(h.targetCrc, 8));
    } catch (const std::exception& e) {
        basePatch = QStringLiteral("<span style='color:red'>") + htmlEscaped(g.basePatch) + QStringLiteral(": ") +
                    htmlEscaped(QString::fromUtf8(e.what())) + QStringLiteral("</span>");
    }
    appendRow(section, QStringLiteral("Base patch"), basePatch);
    if (!g.notes.empty())
        appendRow(section, QStringLiteral("Notes"), htmlEscaped(g.notes));
    return reportEndTable(section);
}

} // namespace


ReportPageWidgets makeReportPage()
{
    ReportPageWidgets w;
    // The widgets are made without a parent; the layouts hand them to the page, and the caller
    // gets all of them through the returned struct.
    w.page = new QWidget;
    auto* column = new QVBoxLayout(w.page);

    w.browser = new QTextBrowser;
    // Links in the report are never opened in the browser.
    w.browser->setOpenExternalLinks(false);
    QFont font = w.browser->font();
    // A font sized in pixels reports a point size of -1, so it is enlarged by pixels instead.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + kExtraPoints);
    else
        font.setPixelSize(font.pixelSize() + kExtraPixels);
    w.browser->setFont(font);
    // The font is set on the document as well, so the HTML text is laid out in the enlarged font.
    w.browser->document()->setDefaultFont(font);
    // A stretch of 1 gives the browser all the spare height, leaving the button row at its own
    // height.
    column->addWidget(w.browser, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    w.copyAll = new QPushButton(QStringLiteral("Copy all"));
    w.copyAll->setToolTip(QStringLiteral("Copy this page as plain text (for a bug report or a forum post)."));
    buttons->addWidget(w.copyAll);
    column->addLayout(buttons);
    return w;
}

QString reportIntroduction()
{
    // Leaves html and body open; the sections are appended after this and reportEnd closes both.
    return QStringLiteral("<html><body><p style='color:gray'>") + forPlayersAndRomhackers() + QStringLiteral("</p>");
}

QString reportNothingLoaded()
{
    // A heading and a paragraph only, with no table to close.
    return QStringLiteral("<h3>Selected ROM</h3><p>Nothing loaded yet. Open your NES ROM (or a built port) above.</p>");
}

QString selectedRomSection(const std::string& portName, const QString& origin)
{
    QString section = reportSection(QStringLiteral("Selected ROM: ") + htmlEscaped(portName));
    appendRow(section, QStringLiteral("Opened from"), htmlEscaped(origin));
    return reportEndTable(section);
}

QString snesImageSection(mrv::PortImage& out)
{
    QString section = reportSection(QStringLiteral("SNES image (as it would be saved now)"));
    appendChecksumRows(section, out.image);
    const mrv::SnesHeader h = out.snesHeader();
    if (h.found) {
        appendMonoRow(section, QStringLiteral("Header title"), QLatin1Char('"') + htmlEscaped(h.title) + QLatin1Char('"'));
        appendRow(section, QStringLiteral("Map mode"), byteWithName(h.mapMode, h.mapModeName()));
        appendRow(section, QStringLiteral("Cartridge"), byteWithName(h.chipset, h.chipsetName()));
        // The byte is a power of two in KB: $0C gives a 4096 KB class. Any byte above 15, such as
        // $20, shows a class of 0.
        const std::uint64_t kbClass = h.romSize > kLargestRomSizeByte ? 0 : (std::uint64_t{1} << h.romSize);
        appendRow(section, QStringLiteral("ROM size byte"),
                  QStringLiteral("$%1 &mdash; %2 KB class").arg(hexUpper(h.romSize, 2), QString::number(kbClass)));
        QString sram;
        // A byte n from 1 to 31 means 2^n KB, so 3 gives "8 KB".
        if (h.ramSize == 0)
            sram = QStringLiteral("none");
        else if (h.ramSize < 32)
            sram = QStringLiteral("%1 KB").arg(std::uint32_t{1} << h.ramSize);
        else
            sram = QStringLiteral("$%1 (not a size)").arg(hexUpper(h.ramSize, 2)); // a shift this wide means nothing
        appendRow(section, QStringLiteral("SRAM"), sram);
        appendRow(section, QStringLiteral("Region"), byteWithName(h.region, h.regionName()));
        // The version byte is shown after "1.", so 0 reads "1.0".
        appendRow(section, QStringLiteral("Version"), QStringLiteral("1.%1").arg(h.version));
        // The checksum and its complement are shown whatever the verdict; the verdict itself comes
        // from checksumOk.
        const QString verdict = out.checksumOk() ? QStringLiteral("<span style='color:green'>correct</span>")
                                                 : QStringLiteral("<span style='color:red'>WRONG</span>");
        appendMonoRow(section, QStringLiteral("Checksum"),
                      QStringLiteral("$%1 / complement $%2 &mdash; %3")
                          .arg(hexUpper(h.checksum, 4), hexUpper(h.complement, 4), verdict));
    }
    return reportEndTable(section);
}

QString manifestSection(mrv::PortImage& port, std::size_t outputContentSize, std::size_t musicPicks)
{
    QString section = reportSection(QStringLiteral("TEAM Morvak manifest"));
    // The Spec row appears only when docSpec found a non-empty text.
    if (const std::string spec = docSpec(port); !spec.empty())
        appendRow(section, QStringLiteral("Spec"), htmlEscaped(spec));
    const mrv::PortLayout& layout = port.layout();
    QString layoutText = htmlEscaped(layout.description);
    if (!layout.switches.empty())
        layoutText += QStringLiteral(", %1 switches listed").arg(layout.switches.size());
    appendRow(section, QStringLiteral("Table layout"), layoutText);
    appendMonoRow(section, QStringLiteral("Flags"), QLatin1Char('$') + hexUpper(port.switchFlags(), 8));
    QStringList on;
    // A switch is listed only when it is both on and offered. Its label is escaped directly, with
    // no places to break added.
    for (const mrv::SwitchInfo& row : mrv::switchTable()) {
        if (port.switchOn(row.bit) && port.switchOffered(row.bit))
            on << QString::fromUtf8(row.label).toHtmlEscaped();
    }
    appendRow(section, QStringLiteral("Switches on"), on.isEmpty() ? QStringLiteral("none") : on.join(QStringLiteral("<br>")));
    appendRow(section, QStringLiteral("Palette slot"), QString::number(port.paletteTable()));
    const int chip = port.chip();
    QString chipText = QString::fromUtf8(mrv::chipName(chip));
    // With no chip, only the chip's name is shown. Otherwise the clock is given with one decimal
    // and the largest ROM is given in whole megabytes.
    if (chip != mrv::port::kChipNone) {
        chipText += QStringLiteral(" \u2014 %1 MHz").arg(mrv::chipMhz(chip), 0, 'f', 1);
        chipText += QStringLiteral(" (coprocessor header: FXPak Pro / emulators only, %1 MB max)")
                        .arg(mrv::chipMaxRom(chip) / mrv::port::kMegabyte);
    }
    appendRow(section, QStringLiteral("Chip"), chipText);
    QStringList fonts;
    const int fontCount = port.fontCount();
    for (int i = 0; i < fontCount; ++i)
        fonts << htmlEscaped(port.fontName(i));
    appendRow(section, QStringLiteral("Fonts"), QStringLiteral("%1: %2").arg(QString::number(fontCount), fonts.join(QStringLiteral(", "))));
    QStringList sounds;
    // Slots are counted from 0 in code but numbered from 1 in the text.
    for (int slot = 0; slot < mrv::port::kSplashSlots; ++slot) {
        if (port.splashSoundPresent(slot))
            sounds << QStringLiteral("splash %1").arg(slot + 1);
    }
    appendRow(section, QStringLiteral("Splash sounds"), sounds.isEmpty() ? QStringLiteral("none") : sounds.join(QStringLiteral(", ")));
    if (port.hasMsu()) {
        const std::vector<mrv::MsuSong> songs = port.msuSongs();
        int replaced = 0;
        for (const mrv::MsuSong& song : songs)
            replaced += port.msuTrack(song.id) >= 0 ? 1 : 0;
        appendRow(section, QStringLiteral("MSU-1"),
                  QStringLiteral("%1 songs, %2 replaced in the ROM, %3 picked on the Music tab")
                      .arg(QString::number(songs.size()), QString::number(replaced), QString::number(musicPicks)));
    }
    // The end of the content is shown as 6 hex digits. The smallest valid size is validRomSize's
    // result in KB, with any remainder below 1024 dropped.
    appendRow(section, QStringLiteral("Content ends"),
              QStringLiteral("$%1 (smallest valid size %2 KB)")
                  .arg(hexUpper(outputContentSize, 6), QString::number(mrv::validRomSize(outputContentSize) / 1024)));
    return reportEndTable(section);
}

QString sourceNesRomSection(mrv::PortImage& port, const mrv::Game* game, const NesRomInUse& nes)
{
    QString section = reportSection(QStringLiteral("Source NES ROM"));
    if (game)
        appendRow(section, QStringLiteral("Game"), htmlEscaped(game->title));
    if (const std::string expected = port.sourceSha256(); !expected.empty())
        appendMonoRow(section, QStringLiteral("Expected SHA-256"), htmlEscaped(expected));
    const mrv::EmbeddedNesPlace embedded = port.embeddedNesPlace();
    // A negative offset means the image holds no copy. Otherwise the offset is shown in hex as an
    // unsigned 32-bit value.
    appendRow(section, QStringLiteral("Embedded copy"),
              embedded.offset < 0 ? QStringLiteral("not in this image")
                                  : QStringLiteral("at file $%1, %2 (it matches the SHA-256 above)")
                                        .arg(hexUpper(static_cast<std::uint32_t>(embedded.offset), 6),
                                             sizeText(embedded.size)));
    // These rows appear only when a NES ROM is loaded; an empty matchNote reads as "exact".
    if (!nes.bytes.empty()) {
        appendRow(section, QStringLiteral("NES ROM in use"), htmlEscaped(nes.fileName));
        appendMonoRow(section, QStringLiteral("Its CRC16"), hexUpper(mrv::crc16(nes.bytes), 4));
        appendMonoRow(section, QStringLiteral("Its CRC32"), hexUpper(mrv::crc32(nes.bytes), 8));
        appendMonoRow(section, QStringLiteral("Its SHA-256"), QString::fromStdString(mrv::sha256Hex(nes.bytes)));
        appendRow(section, QStringLiteral("Its header"), describeInesHeader(mrv::inesInfo(nes.bytes)));
        appendRow(section, QStringLiteral("Match"), nes.matchNote.empty() ? QStringLiteral("exact") : htmlEscaped(nes.matchNote));
    }
    return reportEndTable(section);
}

QString supportedGamesPart(const mrv::GameDb* db)
{
    QString html = QStringLiteral("<hr><h2>Supported games</h2>");
    // Without a database the part is just the heading and this one paragraph.
    if (!db)
        return html + QStringLiteral("<p>games.json was not found next to the program.</p>");
    html += QStringLiteral("<p>%1 game(s). Use exactly this NES dump (the same game data under another iNES header, "
                           "or with none, works too).</p>")
                .arg(db->games.size());
    for (const mrv::Game& g : db->games)
        html += gameSection(*db, g);
    return html;
}

QString reportEnd()
{
    return QStringLiteral("</body></html>");
}

QString reportPlainText(const QTextDocument& report)
{
    // A position in the document is an index in its plain text.
    const QString all = report.toPlainText();
    QString text;
    text.reserve(all.size());
    qsizetype from = 0;
    // Fragments come in document order, so `from` only moves forward. Each fragment anchored with
    // kAddedBreak is skipped, which drops only the added U+200B and keeps any that the texts hold
    // themselves.
    for (QTextBlock block = report.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment added = it.fragment();
            if (!added.charFormat().anchorNames().contains(kAddedBreak))
                continue;
            // Copies the text between the end of the previous added break and the start of this
            // one.
            text += QStringView(all).sliced(from, added.position() - from);
            from = added.position() + added.length();
        }
    }
    // The rest after the last added break; with none, this is the whole plain text.
    text += QStringView(all).sliced(from);
    return text;
}

void showReportHtml(QTextBrowser& browser, const QString& html)
{
    // setHtml moves the view back to the top, so the scroll position is read first and put back
    // afterwards, keeping the reader's place when the report is rebuilt.
    QScrollBar* bar = browser.verticalScrollBar();
    const int scrolled = bar ? bar->value() : 0;
    browser.setHtml(html);
    if (bar)
        bar->setValue(scrolled);
}
