#include "app/main_window.h"

#include "views/outside_text.h"
#include "views/qt_convert.h"
#include "views/shine_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

// The address behind the link at the right of the top row. A packager sets the project's own site with
// -DMRV_HOMEPAGE_URL=...; the default is a reserved example domain, so no build points anywhere real by accident.
#ifndef MRV_HOMEPAGE_URL
#define MRV_HOMEPAGE_URL "https://example.org/"
#endif

namespace {

const QSize kWindowSize(900, 680);
const QSize kLeastCentringScreen(960, 720);

QPushButton* topButton(const QString& text, const QString& tip)
{
    auto* button = new QPushButton(text);
    button->setToolTip(tip);
    return button;
}

QLabel* siteLink()
{
    const QString url = QStringLiteral(MRV_HOMEPAGE_URL);
    QString shown = url;
    shown.remove(QStringLiteral("https://")).remove(QStringLiteral("http://"));
    if (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:#2b7de9; font-weight:bold; font-size:x-large; "
                                           "text-decoration:underline\">%2</a>")
                                .arg(url.toHtmlEscaped(), shown.toHtmlEscaped()));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setOpenExternalLinks(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setToolTip(QStringLiteral("Open the project's site in your browser: releases, downloads and the web patcher."));
    return link;
}

} // namespace

std::optional<QPoint> centredTopLeft(const QRect& avail, const QSize& size)
{
    // Below this the window would not sit comfortably with room around it, so it fills the screen instead.
    if (avail.width() < kLeastCentringScreen.width() || avail.height() < kLeastCentringScreen.height())
        return std::nullopt;
    // QRect's right and bottom are inclusive; the halvings truncate toward zero.
    const int left = (avail.left() + avail.right()) / 2 - (size.width() - 1) / 2;
    const int top = (avail.top() + avail.bottom()) / 2 - (size.height() - 1) / 2;
    return QPoint(left, top);
}

namespace {

// Centred on the primary screen's available area, or filling it, maximised, when that area is small.
void placeOnPrimaryScreen(QWidget& window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    if (const auto topLeft = centredTopLeft(avail, window.size())) {
        window.move(*topLeft);
    } else {
        window.setGeometry(avail);
        window.setWindowState(Qt::WindowMaximized);
    }
}

} // namespace

QString findGamesJson()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        appDir + QStringLiteral("/games/games.json"),
        appDir + QStringLiteral("/lib/games/games.json"),
        appDir + QStringLiteral("/../Resources/games/games.json"),
        QDir::currentPath() + QStringLiteral("/games/games.json"),
    };
    for (const QString& path : candidates) {
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("TEAM Morvak Patcher"));
    shine = new ShineIcon(this);
    loadGameDatabase();

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->addLayout(buildTopRow(), 0);
    statusLabel = new QLabel;
    statusLabel->setWordWrap(true);
    // games.json's path and its error can quote anything: shown as text, never as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setText(fittedToLabel(databaseStatus(), statusLabel->font()));
    column->addWidget(statusLabel);
    addPages();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(tabs);
    column->addWidget(scroll, 1);
    setCentralWidget(central);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* aboutAction = help->addAction(QStringLiteral("About"));
    connect(aboutAction, &QAction::triggered, this, &MainWindow::about);

    enableOnlyInfoAndOutput();
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::onTabChanged);
    refreshReport();

    resize(kWindowSize);
    placeOnPrimaryScreen(*this);
    statusBar()->showMessage(QStringLiteral("Ready"));
}

// A missing or broken database is no reason to stop: built ports open without it.
void MainWindow::loadGameDatabase()
{
    const QString gamesPath = findGamesJson();
    if (gamesPath.isEmpty())
        return;
    try {
        db = mrv::GameDb::load(pathToUtf8(gamesPath));
        dbLoaded = true;
    } catch (const std::exception& e) {
        dbError = QStringLiteral("%1 could not be read: %2")
                      .arg(QDir::toNativeSeparators(gamesPath), QString::fromUtf8(e.what()));
    }
}

QString MainWindow::databaseStatus() const
{
    if (dbLoaded)
        return QStringLiteral("%1 game(s) in the database. Open a NES ROM to begin.").arg(db.games.size());
    if (!dbError.isEmpty())
        return dbError + QStringLiteral(" You can still open a built SNES port.");
    return QStringLiteral("No games.json found next to the program: you can still open a built SNES port.");
}

// The three open buttons, and the site link at the right end.
QHBoxLayout* MainWindow::buildTopRow()
{
    auto* top = new QHBoxLayout;
    QPushButton* openNesButton = topButton(
        QStringLiteral("Open NES ROM..."),
        QStringLiteral("Pick your NES ROM: the patcher recognises the game and builds the SNES port from it."));
    QPushButton* openPortButton = topButton(
        QStringLiteral("Open SNES port..."),
        QStringLiteral("Open an already-built TEAM Morvak SNES port (.sfc) to change its settings."));
    QPushButton* applyPatchButton = topButton(QStringLiteral("Apply patch file..."),
                                              QStringLiteral("Apply any BPS or IPS patch to a ROM and save the result."));
    top->addWidget(openNesButton, 0);
    top->addWidget(openPortButton, 0);
    top->addWidget(applyPatchButton, 0);
    top->addStretch();
    top->addWidget(siteLink(), 0, Qt::AlignVCenter);

    connect(openNesButton, &QPushButton::clicked, this, &MainWindow::openNes);
    connect(openPortButton, &QPushButton::clicked, this, &MainWindow::openPort);
    connect(applyPatchButton, &QPushButton::clicked, this, &MainWindow::applyPatchFile);
    return top;
}

void MainWindow::addPages()
{
    tabs = new QTabWidget;
    reportPage = buildReportPage();
    tabs->addTab(reportPage, QStringLiteral("Info"));
    tabs->addTab(buildSwitchesPage(), QStringLiteral("Switches"));
    tabs->addTab(buildControlsPage(), QStringLiteral("Controls"));
    tabs->addTab(buildSplashPage(), QStringLiteral("Splash && Sound"));
    tabs->addTab(buildFontsPage(), QStringLiteral("Fonts && Symbols"));
    tabs->addTab(buildMusicPage(), QStringLiteral("Music"));
    outputPage = buildOutputPage();
    tabs->addTab(outputPage, QStringLiteral("Output"));
}

// Until a port is loaded only the Info page is usable; the Output tab can be looked at but not pressed.
void MainWindow::enableOnlyInfoAndOutput()
{
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        const bool selectable = page == reportPage || page == outputPage;
        tabs->setTabEnabled(i, selectable);
        if (selectable)
            page->setEnabled(page == reportPage);
    }
    if (savePatchButton)
        savePatchButton->setEnabled(false);
}

MainWindow::~MainWindow() = default;

void MainWindow::onTabChanged(int)
{
    guarded([this] { refreshReportIfShown(); });
}

void MainWindow::refreshReportIfShown()
{
    if (tabs->currentWidget() == reportPage)
        refreshReport();
}
