// The Info page's two window members: building the page, and putting the report together from the window's state
// (the HTML pieces are views/report_page.*).

#include "app/main_window.h"
#include "views/report_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTextBrowser>

namespace {

// The game the report names for a port: the window's own, else the last game in database order whose dump the port
// says it was built from.
const mrv::Game* reportedGame(const mrv::Game* game, const mrv::GameDb* db, const std::string& sourceSha256)
{
    if (game || !db || sourceSha256.empty())
        return game;
    const mrv::Game* found = nullptr;
    for (const mrv::Game& g : db->games) {
        if (g.sha256 == sourceSha256)
            found = &g;
    }
    return found;
}

} // namespace

QWidget* MainWindow::buildReportPage()
{
    const ReportPageWidgets page = makeReportPage();
    report = page.browser;
    // copyReportText: the whole report, without markup and without the places to break the page gave long runs of
    // text, for pasting anywhere.
    connect(page.copyAll, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(reportPlainText(*report->document()), QClipboard::Clipboard);
    });
    return page.page;
}

void MainWindow::refreshReport()
{
    if (!report)
        return;
    const mrv::GameDb* database = dbLoaded ? &db : nullptr;

    QString html = reportIntroduction();
    if (!port.isPort()) {
        html += reportNothingLoaded();
    } else {
        mrv::PortImage out = buildOutputImage();
        html += selectedRomSection(port.portName(), portOrigin);
        html += snesImageSection(out);
        html += manifestSection(port, out.contentSize(), musicPicks.size());
        html += sourceNesRomSection(port, reportedGame(game, database, port.sourceSha256()),
                                    NesRomInUse{nesFileBytes, nesFileName, matchNote});
    }
    html += supportedGamesPart(database);
    html += reportEnd();
    showReportHtml(*report, html);
}
