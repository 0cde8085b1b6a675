// The Game Genie check: while the user types codes, show what each would do, by applying them to a throw-away copy
// of the port. The codes reach the port itself only in the output image at save time.

#include "app/main_window.h"
#include "core/game_genie.h"
#include "views/qt_convert.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>

#include <string>
#include <vector>

void MainWindow::checkCodes()
{
    if (!ggEdit || !port.isPort())
        return;
    const std::vector<std::string> codes = mrv::splitCodes(toUtf8(ggEdit->toPlainText()));
    if (codes.empty()) {
        ggResult->clear();
        return;
    }
    const mrv::Bytes nes = codeNes();
    if (nes.empty()) {
        ggResult->setText(QStringLiteral("No NES ROM to match the codes against (open the NES ROM)."));
        return;
    }

    mrv::PortImage trial(port);
    const std::vector<mrv::GgResult> results = mrv::applyGameGenie(trial, nes, codes);

    // Codes and messages are the user's own text: escaped, so "&" or "<" show as typed.
    QStringList lines;
    for (const mrv::GgResult& r : results)
        lines << QStringLiteral("%1 %2: %3")
                     .arg(r.patched != 0 ? QStringLiteral("\u2714") : QStringLiteral("\u2716"), toQString(r.code),
                          toQString(r.message))
                     .toHtmlEscaped();
    ggResult->setTextFormat(Qt::RichText);
    ggResult->setText(lines.join(QStringLiteral("<br>")));
}

mrv::Bytes MainWindow::codeNes() const
{
    // The normalised ROM is what the base patch was applied to, so its bytes are the ones the port copied.
    if (!nesNormalized.empty())
        return nesNormalized;
    if (!nesFileBytes.empty())
        return nesFileBytes;
    return port.embeddedNes();
}
