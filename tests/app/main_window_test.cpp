// The window frame: what it finds at start-up, its tabs and their enabling before a port is loaded, its slots, the
// guarded actions, the updating convention and where it sits on the screen.

#include "tests/app/app_fixture.h"

#include "platform/module_path.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QStatusBar>
#include <QtTest>

#include <stdexcept>

using appfix::Access;

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Every test that builds a MainWindow without a games folder of its own relies on this
    // directory. findGamesJson also depends on the current directory being this empty one, so
    // nothing is found there.
    QTemporaryDir emptyDir; // a working directory with no games folder

private slots:
    void initTestCase()
    {
        QVERIFY(emptyDir.isValid());
        // Run once before any test, so the first MainWindow already starts in a directory with no
        // games/games.json beside it.
        QDir::setCurrent(emptyDir.path());
    }

    void withoutGamesJsonSaysBuiltPortsStillOpen()
    {
        MainWindow w;
        // A missing database is not an error, so dbError stays empty. A broken file, by contrast,
        // fills dbError.
        QVERIFY(!Access::dbLoaded(w));
        QVERIFY(Access::dbError(w).isEmpty());
        QCOMPARE(Access::statusLabel(w)->text(),
                 QStringLiteral("No games.json found next to the program: you can still open a built SNES port."));
        QVERIFY(Access::statusLabel(w)->wordWrap());
        QCOMPARE(w.windowTitle(), QStringLiteral("TEAM Morvak Patcher"));
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Ready"));
        QVERIFY(!Access::port(w).isPort());
        QVERIFY(Access::shine(w) != nullptr);
        // The shine object is owned by the window through Qt parenting, so it is destroyed with
        // it.
        QCOMPARE(Access::shine(w)->parent(), &w);
    }

    void countsTheGamesOfTheDatabase_data()
    {
        QTest::addColumn<int>("games");
        QTest::newRow("three") << 3;
        QTest::newRow("none") << 0;
    }

    void countsTheGamesOfTheDatabase()
    {
        QFETCH(int, games);
        std::vector<mrv::fixture::GameSpec> specs = mrv::fixture::sampleGames();
        // The sample list is cut to the row's count. The "none" row writes an empty games array,
        // which still counts as a loaded database.
        specs.resize(static_cast<std::size_t>(games));
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("games"));
        appfix::writeText(dir.path() + QStringLiteral("/games/games.json"), mrv::fixture::gamesJson(specs));
        appfix::SampleSet::Cwd cwd(dir.path());

        MainWindow w;
        QVERIFY(Access::dbLoaded(w));
        QCOMPARE(Access::db(w).games.size(), std::size_t(games));
        // The count is formatted as-is, so zero games still reads "0 game(s)" and no separate
        // empty-database message is expected.
        QCOMPARE(Access::statusLabel(w)->text(),
                 QStringLiteral("%1 game(s) in the database. Open a NES ROM to begin.").arg(games));
    }

    void aBrokenGamesJsonIsReportedAndTheWindowStillOpens()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("games"));
        // The JSON is cut off mid-object so the parser fails. The window must still be
        // constructed.
        appfix::writeText(dir.path() + QStringLiteral("/games/games.json"), "{\"games\": [ {\"id\": ");
        appfix::SampleSet::Cwd cwd(dir.path());

        MainWindow w;
        QVERIFY(!Access::dbLoaded(w));
        QVERIFY(Access::db(w).games.empty());
        // The expected path uses native separators because the error message shows the path that
        // way, with backslashes on Windows.
        const QString path = QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/games/games.json"));
        QVERIFY2(Access::dbError(w).startsWith(path + QStringLiteral(" could not be read: json: ")),
                 qPrintable(Access::dbError(w)));
        // The status line is the full error text followed by the reassurance sentence, with one
        // space between them.
        QCOMPARE(Access::statusLabel(w)->text(), Access::dbError(w) + QStringLiteral(" You can still open a built SNES port."));
    }

    // games.json's path, and what is said of it, can hold anything a folder's name can: the line shows it as
    // typed, and a folder name of any length leaves the window its size.
    void theDatabaseLineShowsItsTextAsTyped()
    {
        QTemporaryDir dir;
        const QString markup = QStringLiteral("<img src=canary.png> &amp; <a href='x'>y");
        // The folder name carries HTML-like markup followed by 200 'W' characters. This tests both
        // rich-text interpretation and width growth.
        const QString folder = dir.path() + QLatin1Char('/') + markup + QString(200, QLatin1Char('W'));
        QDir().mkpath(folder + QStringLiteral("/games"));
        // An unterminated array makes loading fail, so the error message, which contains the path,
        // reaches the label.
        appfix::writeText(folder + QStringLiteral("/games/games.json"), "{\"games\": [");
        appfix::SampleSet::Cwd cwd(folder);

        MainWindow w;
        QLabel* line = Access::statusLabel(w);
        // Only the path up to the markup is required here. The label need not show all 200 W's,
        // while dbError below must hold the whole folder.
        QVERIFY2(line->text().startsWith(dir.path() + QLatin1Char('/') + markup), qPrintable(line->text()));
        // Plain text keeps the markup literal: no image is fetched and no link is formed.
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QVERIFY(!line->openExternalLinks());
        QVERIFY(Access::dbError(w).contains(folder)); // whole, for the box that opening an NES ROM shows
        // A long unbreakable path must not raise the window's minimum width above its actual
        // width.
        QVERIFY2(w.minimumSizeHint().width() <= w.width(), qPrintable(QString::number(w.minimumSizeHint().width())));
    }

    void findGamesJsonLooksInTheWorkingDirectoryLast()
    {
        // QCOMPARE against QString() also passes for an empty non-null string, hence the separate
        // isNull check.
        QCOMPARE(findGamesJson(), QString()); // null, not just empty: nothing exists
        QVERIFY(findGamesJson().isNull());
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("games"));
        appfix::writeText(dir.path() + QStringLiteral("/games/games.json"), "{}");
        appfix::SampleSet::Cwd cwd(dir.path());
        // The result is an absolute path built from the current directory, not the relative
        // "games/games.json".
        QCOMPARE(findGamesJson(), QDir::currentPath() + QStringLiteral("/games/games.json"));
    }

    void modulePathIsTheRunningExecutable()
    {
        // The native module path, once converted, must match Qt's own idea of the executable's
        // file path.
        QCOMPARE(toQString(mrv::modulePath()), QCoreApplication::applicationFilePath());
    }

    void hasTheSevenPagesInOrderAndOnlyInfoUsableBeforeALoad()
    {
        MainWindow w;
        QTabWidget* tabs = Access::tabs(w);
        const QStringList expected = {QStringLiteral("Info"),          QStringLiteral("Switches"),
                                      QStringLiteral("Controls"),      QStringLiteral("Splash && Sound"),
                                      QStringLiteral("Fonts && Symbols"), QStringLiteral("Music"),
                                      QStringLiteral("Output")};
        QCOMPARE(tabs->count(), expected.size());
        for (int i = 0; i < tabs->count(); ++i) {
            QCOMPARE(tabs->tabText(i), expected[i]);
            // Output (index 6) has a selectable tab, but its page is disabled. Only Info's page is
            // enabled before a port is loaded.
            const bool selectable = i == 0 || i == 6;
            QCOMPARE(tabs->isTabEnabled(i), selectable);
            QCOMPARE(tabs->widget(i)->isEnabled(), i == 0);
        }
        QCOMPARE(tabs->widget(0), Access::reportPage(w));
        QCOMPARE(tabs->widget(6), Access::outputPage(w));

        // The Output tab can be looked at; what's on it can't be pressed until a port is loaded.
        w.show();
        tabs->setCurrentIndex(6);
        QCOMPARE(tabs->currentWidget(), Access::outputPage(w));
        QVERIFY(!Access::outputPage(w)->isEnabled());
        // The save button may be absent. It is only checked when Access finds one.
        if (QPushButton* save = Access::savePatchButton(w))
            QVERIFY(!save->isEnabled());
        // A disabled tab can't be selected by the user.
        QTabBar* bar = tabs->tabBar();
        // Tab 2 is disabled, so clicking it leaves Output current. The click on tab 0 then shows
        // that enabled tabs do respond.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QCOMPARE(tabs->currentIndex(), 6);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        QCOMPARE(tabs->currentIndex(), 0);
        appfix::shoot(w, QStringLiteral("window_no_port"));
    }

    void theTabsSitInAFramelessScrollArea()
    {
        MainWindow w;
        // A QScrollArea reparents its widget into its viewport, so the tab widget's grandparent is
        // the scroll area itself.
        auto* scroll = qobject_cast<QScrollArea*>(Access::tabs(w)->parentWidget()->parentWidget());
        QVERIFY(scroll);
        // Resizable, so the tabs stretch with the area and scroll bars only appear when the window
        // is smaller than the tabs need.
        QVERIFY(scroll->widgetResizable());
        QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
        QCOMPARE(scroll->widget(), Access::tabs(w));
    }

    void topRowHasItsButtonsTooltipsAndLink()
    {
        MainWindow w;
        const std::pair<QString, QString> buttons[] = {
            {QStringLiteral("Open NES ROM..."),
             QStringLiteral("Pick your NES ROM: the patcher recognises the game and builds the SNES port from it.")},
            {QStringLiteral("Open SNES port..."),
             QStringLiteral("Open an already-built TEAM Morvak SNES port (.sfc) to change its settings.")},
            {QStringLiteral("Apply patch file..."),
             QStringLiteral("Apply any BPS or IPS patch to a ROM and save the result.")},
        };
        const QList<QPushButton*> all = w.centralWidget()->findChildren<QPushButton*>();
        for (const auto& [text, tip] : buttons) {
            QPushButton* found = nullptr;
            // If two buttons share a text, the last one found is the one checked.
            for (QPushButton* b : all)
                if (b->text() == text)
                    found = b;
            QVERIFY2(found, qPrintable(text));
            QCOMPARE(found->toolTip(), tip);
        }

        QLabel* link = nullptr;
        // The link is identified as the only kind of label that opens external links. If several
        // do, the last is taken.
        for (QLabel* l : w.centralWidget()->findChildren<QLabel*>())
            if (l->openExternalLinks())
                link = l;
        QVERIFY(link);
        QCOMPARE(link->textFormat(), Qt::RichText);
        QVERIFY(link->text().contains(QStringLiteral("<a href=")));
        QVERIFY(link->text().contains(
            QStringLiteral("color:#2b7de9; font-weight:bold; font-size:x-large; text-decoration:underline")));
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        // The link must be reachable by keyboard, not only by mouse.
        QVERIFY(link->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
        QVERIFY(!link->toolTip().isEmpty());
    }

    void helpMenuHasAbout()
    {
        MainWindow w;
        const QList<QAction*> menus = w.menuBar()->actions();
        // Exactly one top-level menu and one item: any added menu or action fails here.
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.front()->text(), QStringLiteral("&Help"));
        const QList<QAction*> items = menus.front()->menu()->actions();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.front()->text(), QStringLiteral("About"));
    }

    void slotsAreTheTenInMetaObjectOrder()
    {
        const QMetaObject& mo = MainWindow::staticMetaObject;
        const QList<QByteArray> expected = {"openNes()",      "openNesFile(QString)", "openPortFile(QString)",
                                            "checkCodes()",   "codeNes()",            "openPort()",
                                            "applyPatchFile()", "saveRom()",          "savePatch()",
                                            "about()"};
        // methodOffset skips what QMainWindow and its bases declare, so this counts only
        // MainWindow's own methods. Any new signal, slot or invokable changes the count.
        QCOMPARE(mo.methodCount() - mo.methodOffset(), int(expected.size()));
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + i);
            // Meta-object order follows declaration order in the class, so reordering the slots in
            // the header fails this loop.
            QVERIFY(m.methodSignature().startsWith(expected[i]));
            QCOMPARE(m.access(), QMetaMethod::Private);
            QCOMPARE(m.methodType(), QMetaMethod::Slot);
        }
        const QMetaMethod codeNes = mo.method(mo.indexOfMethod("codeNes()"));
        // typeName reports the return type as declared, so codeNes must keep returning mrv::Bytes.
        QCOMPARE(QByteArray(codeNes.typeName()), QByteArray("mrv::Bytes"));

        // And the buffer comes back through the meta-object call.
        MainWindow w;
        mrv::Bytes out{1, 2, 3};
        // The buffer is pre-filled so an empty result proves the call overwrote it.
        // DirectConnection makes the call synchronous.
        QVERIFY(QMetaObject::invokeMethod(&w, "codeNes", Qt::DirectConnection, Q_RETURN_ARG(mrv::Bytes, out)));
        QVERIFY(out.empty()); // no NES ROM, no port
    }

    void guardedTurnsFailuresIntoAStatusLine()
    {
        MainWindow w;
        // A std::exception's what() text follows "Error: ".
        Access::guarded(w, [] { throw std::runtime_error("font id"); });
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Error: font id"));
        // Anything not derived from std::exception gives the bare word "Error" with no detail.
        Access::guarded(w, [] { throw 42; });
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Error"));
        // Placeholders in a message are text, not a template.
        Access::guarded(w, [] { throw std::out_of_range("%1 \xC3\xA9"); });
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Error: %1 \u00E9"));
        bool ran = false;
        w.statusBar()->showMessage(QStringLiteral("untouched"));
        // A body that returns normally runs once and leaves the status bar as it was.
        Access::guarded(w, [&] { ran = true; });
        QVERIFY(ran);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("untouched"));
    }

    void updatingIsPutBackAfterAFillEvenWhenItThrows()
    {
        MainWindow w;
        QVERIFY(!Access::updating(w));
        Access::fill(w, [&] {
            QVERIFY(Access::updating(w));
            Access::fill(w, [&] { QVERIFY(Access::updating(w)); });
            // The inner fill puts back the value it found (true) instead of clearing it. Otherwise
            // the outer fill would lose its guard halfway through.
            QVERIFY(Access::updating(w)); // a nested fill leaves it set
        });
        QVERIFY(!Access::updating(w));
        // Unlike guarded, fill lets the exception escape, yet updating is still reset on the way
        // out.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 Access::fill(w, [] { throw std::runtime_error("glyph index"); }));
        QVERIFY(!Access::updating(w));
    }

    void centresOnLargeScreensAndFillsSmallOnes_data()
    {
        QTest::addColumn<QRect>("avail");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<QPoint>("topLeft");
        // Here the slack halves exactly: (1920-900)/2 = 510 and (1040-680)/2 = 180. The 1280x1000
        // second-screen row works the same way from its own origin: 190 and 160.
        QTest::newRow("1920x1040") << QRect(0, 0, 1920, 1040) << true << QPoint(510, 180);
        QTest::newRow("least size") << QRect(0, 0, 960, 720) << true << QPoint(30, 20);
        QTest::newRow("second screen") << QRect(1920, 24, 1280, 1000) << true << QPoint(1920 + 190, 24 + 160);
        // Halvings truncate toward zero, also left of and above the primary screen.
        QTest::newRow("negative origin") << QRect(-2000, -900, 1000, 800) << true << QPoint(-1949, -839);
        // With the least-size row these pin the threshold: 960 wide and 720 high are accepted, and
        // one pixel less in either direction is refused.
        QTest::newRow("too low") << QRect(0, 0, 1280, 700) << false << QPoint();
        QTest::newRow("too narrow") << QRect(0, 0, 959, 1200) << false << QPoint();
    }

    void centresOnLargeScreensAndFillsSmallOnes()
    {
        QFETCH(QRect, avail);
        QFETCH(bool, centred);
        QFETCH(QPoint, topLeft);
        // 900x680 is the window's default size, as the next test confirms against a real
        // MainWindow.
        const std::optional<QPoint> at = centredTopLeft(avail, QSize(900, 680));
        QCOMPARE(at.has_value(), centred);
        if (centred)
            QCOMPARE(*at, topLeft);
    }

    void sizeFollowsThePrimaryScreen()
    {
        MainWindow w;
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // The same helper decides between a centred 900x680 window and a maximized one, so this
        // test holds on whatever screen it runs on.
        if (const auto at = centredTopLeft(avail, QSize(900, 680))) {
            QCOMPARE(w.size(), QSize(900, 680));
            QCOMPARE(w.pos(), *at);
        } else {
            QVERIFY(w.windowState() & Qt::WindowMaximized);
            QCOMPARE(w.geometry(), avail);
        }
    }

    void tabChangesAreGuarded()
    {
        MainWindow w;
        w.show();
        // Going back and forth between the selectable tabs refreshes the report without disturbing anything.
        Access::tabs(w)->setCurrentIndex(6);
        Access::tabs(w)->setCurrentIndex(0);
        QCOMPARE(Access::tabs(w)->currentWidget(), Access::reportPage(w));
        // guarded prefixes every failure with "Error", so any exception in the tab-change refresh
        // would show up here.
        QVERIFY(!w.statusBar()->currentMessage().startsWith(QStringLiteral("Error")));
    }
};

// QTEST_MAIN supplies main() with the QApplication these widgets need. The moc include is required
// because Q_OBJECT appears in a .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
