// The unattended screenshot mode: opens one ROM and saves pictures of every part of the window, for documentation
// and for checking a build with nobody at the keyboard. It drives the same slots and widgets a user would.

#include "app/main_window.h"
#include "views/banner_view.h"
#include "views/glyph_page.h"
#include "views/library_reference.h"
#include "views/output_file.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <memory>

int MainWindow::runScreenshotScript(const QString& loadPath, const QString& prefix)
{
    {
        // Nobody is at the keyboard to dismiss a box: a failed open says why on standard error and ends the run.
        const QScopedValueRollback<bool> noBoxes(unattended, true);
        if (loadPath.endsWith(QLatin1String(".nes"), Qt::CaseInsensitive))
            openNesFile(loadPath);
        else
            openPortFile(loadPath);
    }
    if (!port.isPort())
        return 1;
    QCoreApplication::processEvents();

    const QString codes = qEnvironmentVariable("MRV_GG");
    if (!codes.isEmpty()) {
        ggEdit->setPlainText(codes);
        checkCodes();
    }

    // Every output goes into the prefix's folder. When that folder doesn't exist, the run goes through its steps
    // and writes nothing; any other file it can't save is said on standard error and fails the run, after the
    // rest has been saved.
    const bool folderExists = QFileInfo(prefix + QStringLiteral("_names.txt")).absoluteDir().exists();
    int status = 0;
    const auto keep = [&](const QString& path, const auto& save) {
        if (folderExists && !sayIfNotSaved(path, save(path)))
            status = 1;
    };
    const auto keepPicture = [&](const QString& path, const QImage& picture) {
        keep(path, [&](const QString& p) { return savePicture(p, picture); });
    };

    keepPicture(QStringLiteral("%1_loaded.png").arg(prefix), grab().toImage());

    {
        // Never played, so it shows its last frame.
        BannerView banner(this, 0.35, 0.5);
        keepPicture(QStringLiteral("%1_banner.png").arg(prefix), banner.grab().toImage());
    }

    // The dialog saves its own picture, wherever MRV_LIBSHOT says.
    if (!qEnvironmentVariable("MRV_LIBSHOT").isEmpty() && !showLibraryReference(this, port.docText()))
        status = 1;

    const QByteArray names = suggestedSavePath(QStringLiteral("TEAM Morvak - "), QStringLiteral(".sfc")).toUtf8() +
                             '\n' + suggestedSavePath(QString(), QStringLiteral(".bps")).toUtf8() + '\n';
    keep(prefix + QStringLiteral("_names.txt"), [&](const QString& p) { return saveWholeFile(p, names); });

    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        if (tabs->tabText(i).startsWith(QLatin1String("Fonts")) && port.hasFonts()) {
            // Item 9 is the second symbol page of a port with eight fonts. With fewer fonts the combo is shorter,
            // and an index past its end would leave it showing nothing, so take its last item then.
            glyphSetCombo->setCurrentIndex(std::min(9, glyphSetCombo->count() - 1));
            emit glyphPage->picked(36);
        }
        QCoreApplication::processEvents();
        // Both filled in one pass: a chained arg() would take a "%1" or "%2" inside the prefix for a placeholder.
        keepPicture(QStringLiteral("%1_%2.png").arg(prefix, QString::number(i)), grab().toImage());
    }

    // The report as one tall picture, laid out at a fixed width whatever the window's size.
    if (!report)
        return status;
    // The clone is the window's child only while it is painted; it goes when this ends, however this ends.
    const std::unique_ptr<QTextDocument> doc(report->document()->clone(this));
    doc->setTextWidth(760);
    const int height = int(doc->size().height()) + 8;
    QImage image(760, height, QImage::Format_RGB32);
    if (!image.isNull()) {
        image.fill(Qt::white);
        QPainter painter(&image);
        doc->drawContents(&painter);
        painter.end();
    }
    keepPicture(QStringLiteral("%1_info.png").arg(prefix), image);
    return status;
}
