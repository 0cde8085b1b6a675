// Program start-up: library path, application object, window, splash, and the unattended screenshot mode.

#include "app/main_window.h"
#include "platform/module_path.h"
#include "views/app_icon.h"
#include "views/banner_view.h"
#include "views/qt_convert.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTimer>

namespace {

// What the screenshot timer runs once the event loop is going: the script, then the end of the program with the
// script's exit status.
struct runScreenshotScriptTask {
    MainWindow& window;
    const QByteArray& load;
    const QByteArray& shot;
    QApplication& app;

    void operator()() const
    {
        app.exit(window.runScreenshotScript(QString::fromLocal8Bit(load), QString::fromLocal8Bit(shot)));
    }
};

QString programDirectory()
{
    const QString exe = toQString(mrv::modulePath());
    const qsizetype cut = exe.lastIndexOf(QLatin1Char('/'));
    return cut < 0 ? QString() : exe.left(cut);
}

} // namespace

int main(int argc, char* argv[])
{
    // A platform plugin folder shipped beside the program must be found before the application object exists.
    const QString programDir = programDirectory();
    if (QFile::exists(programDir + QStringLiteral("/lib/platforms")))
        QCoreApplication::addLibraryPath(programDir + QStringLiteral("/lib"));

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TEAM Morvak Patcher"));
    QCoreApplication::setOrganizationName(QStringLiteral("TEAM Morvak"));
    QGuiApplication::setWindowIcon(makeAppIcon());

    MainWindow window;
    window.show();

    // The screenshot mode wants an undisturbed window, so it implies no splash.
    if (qgetenv("MRV_SHOT").isEmpty() && qgetenv("MRV_NOSPLASH").isEmpty())
        showSplash(&window);

    // These live until exec() returns, so the timer's task may hold on to them.
    const QByteArray load = qgetenv("MRV_LOAD");
    const QByteArray shot = qgetenv("MRV_SHOT");
    if (!load.isEmpty() && !shot.isEmpty())
        QTimer::singleShot(200, Qt::PreciseTimer, runScreenshotScriptTask{window, load, shot, app});

    return app.exec();
}
