#pragma once
// The Info page's report: the page itself, and the HTML pieces that MainWindow::refreshReport puts together from
// the window's state. Everything that comes out of a file goes into the HTML escaped.

#include "core/bytes.h"

#include <QString>

#include <cstddef>
#include <string>

class QPushButton;
class QTextBrowser;
class QTextDocument;
class QWidget;

namespace mrv {
class PortImage;
struct Game;
struct GameDb;
} // namespace mrv

// The page: the browser, with a font a little larger than the default, above a right-aligned "Copy all" button.
struct ReportPageWidgets {
    QWidget* page = nullptr;
    QTextBrowser* browser = nullptr;
    QPushButton* copyAll = nullptr;
};
ReportPageWidgets makeReportPage();

// "<html><body>" and the gray paragraph on who the program is for.
QString reportIntroduction();
// The placeholder in place of the port's sections before anything is loaded.
QString reportNothingLoaded();
QString selectedRomSection(const std::string& portName, const QString& origin);
// Checksums and internal header of the image as a save would write it.
QString snesImageSection(mrv::PortImage& out);
// The port's manifest and options; the content end is the output image's, and musicPicks counts the Music tab's picks.
QString manifestSection(mrv::PortImage& port, std::size_t outputContentSize, std::size_t musicPicks);

// The NES ROM the window holds for the port: the file as read, its name and how it matched the database.
struct NesRomInUse {
    const mrv::Bytes& bytes;
    const QString& fileName;
    const std::string& matchNote;
};
// Where the port's NES ROM comes from; `game` is the one the window names, or null.
QString sourceNesRomSection(mrv::PortImage& port, const mrv::Game* game, const NesRomInUse& nes);
// "Supported games" with a section per game of the database; db is null when games.json was not loaded.
QString supportedGamesPart(const mrv::GameDb* db);
QString reportEnd();

// The report's text as "Copy all" gives it: plain, without the places to break that the report gave long runs, and
// with everything else as shown, the texts' own zero-width spaces included.
QString reportPlainText(const QTextDocument& report);
// Gives the browser the report without moving the reader's place in it.
void showReportHtml(QTextBrowser& browser, const QString& html);
