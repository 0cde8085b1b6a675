// Help > About: the dialog's widgets and texts, the banner that plays by itself 300 ms after opening, the Play
// button that restarts it, and a dialog closed early that plays nothing.

#include "app/main_window.h"
#include "views/banner_view.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString kTitle = QStringLiteral("About TEAM Morvak Patcher");

const QString kAboutText = QStringLiteral(
    "<b>TEAM Morvak Patcher</b> 0.1<br>Builds and configures TEAM Morvak NES-to-SNES ports.<br><br>Open your own "
    "NES ROM, choose the switches, controls, splash and fonts, then save a SNES ROM or a BPS patch. No ROM data "
    "ships with the patcher: each port is a patch against your NES ROM.<br><br><b>For players <i>and</i> "
    "romhackers.</b> The options in TEAM Morvak Patcher are not just for changing how a game plays. They are also "
    "meant to give romhackers a solid base of tools from the very start (a documented ROM layout and manifest, a "
    "utility library, fonts and symbols, an on-screen overlay, saves, freeze / frame step and speed control, MSU-1 "
    "music, SA-1, SuperFX headers) so that hacking a game, by hand or with AI, is easier and faster.");

// Opens About on the window and runs `inspect` on the dialog once it runs modally; closes it afterwards if the
// inspection didn't. Returns false when the dialog never showed up.
bool inspectAbout(MainWindow& window, const std::function<void(QDialog&)>& inspect)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Only once the dialog's own event loop runs: before that it is still being set up.
        if (!dialog || dialog->windowTitle() != kTitle || seen || QThread::currentThread()->loopLevel() < 1)
            return;
        seen = true;
        poll.stop();
        inspect(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    poll.start();
    QMetaObject::invokeMethod(&window, "about", Qt::DirectConnection);
    return seen;
}

QPushButton* button(QDialog& d, const QString& text)
{
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QImage picture(QWidget* w)
{
    return w->grab().toImage();
}

// How the About dialog's banner looks on its first frame.
QImage firstFramePicture(MainWindow& window)
{
    BannerView banner(&window, 0.35, 0.5);
    banner.play(false); // shows frame 0 at once; the next frame needs the event loop
    return picture(&banner);
}

} // namespace

class AboutTest : public QObject {
    Q_OBJECT

private slots:
    void dialogHoldsBannerPlayTextAndOk();
    void bannerPlaysByItselfAfterOpening();
    void playButtonRestartsTheBanner();
    void closingEarlyPlaysNothing();
};

void AboutTest::dialogHoldsBannerPlayTextAndOk()
{
    MainWindow window;
    window.show();
    const QRect avail = window.screen()->availableGeometry();
    bool closedByOk = false;
    const bool seen = inspectAbout(window, [&](QDialog& d) {
        QCOMPARE(d.parentWidget(), &window);
        auto* layout = qobject_cast<QVBoxLayout*>(d.layout());
        QVERIFY(layout);
        QCOMPARE(layout->count(), 4);

        auto* banner = qobject_cast<BannerView*>(layout->itemAt(0)->widget());
        QVERIFY(banner);
        QCOMPARE(banner->parentWidget(), &d);
        QCOMPARE(layout->itemAt(0)->alignment(), Qt::AlignHCenter);
        // Half the frames' height, unless the screen is too short even for that.
        const int limit = std::min(int(avail.height() * 0.35), 170);
        QCOMPARE(banner->size(), QSize(360 * limit / 340, limit));

        auto* play = qobject_cast<QPushButton*>(layout->itemAt(1)->widget());
        QVERIFY(play);
        QCOMPARE(play->text(), QString::fromUtf8("\xE2\x96\xB6  Play"));
        QCOMPARE(play->toolTip(), QStringLiteral("Play the TEAM Morvak banner and its stamp sound again."));
        QCOMPARE(layout->itemAt(1)->alignment(), Qt::AlignHCenter);

        auto* text = qobject_cast<QLabel*>(layout->itemAt(2)->widget());
        QVERIFY(text);
        QCOMPARE(text->text(), kAboutText);
        QCOMPARE(text->textFormat(), Qt::RichText);
        QVERIFY(text->wordWrap());
        QCOMPARE(text->maximumWidth(), std::min(460, avail.width() - 80));
        QCOMPARE(layout->itemAt(2)->alignment(), Qt::Alignment());

        auto* ok = qobject_cast<QPushButton*>(layout->itemAt(3)->widget());
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(layout->itemAt(3)->alignment(), Qt::AlignRight);
        ok->click();
        closedByOk = !d.isVisible();
    });
    QVERIFY(seen);
    QVERIFY(closedByOk);
}

void AboutTest::bannerPlaysByItselfAfterOpening()
{
    MainWindow window;
    window.show();
    const QImage idle = picture(std::make_unique<BannerView>(&window, 0.35, 0.5).get()); // the last frame
    const QImage first = firstFramePicture(window);
    QVERIFY(first != idle);
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    const bool seen = inspectAbout(window, [&](QDialog& d) {
        auto* banner = d.findChild<BannerView*>();
        QSignalSpy finished(banner, &BannerView::finished);
        // Until it starts, the banner waits on its first frame: the finished picture would only jump back.
        if (sinceOpen.elapsed() < 250)
            QCOMPARE(picture(banner), first);
        QTRY_VERIFY_WITH_TIMEOUT(picture(banner) != first, 3000); // playing
        QVERIFY(finished.isEmpty());
        QVERIFY(finished.wait(5000));
        // 300 ms before the start, two seconds of frames.
        QVERIFY2(sinceOpen.elapsed() >= 2300, qPrintable(QString::number(sinceOpen.elapsed())));
        QCOMPARE(picture(banner), idle); // ends on the last frame
        QVERIFY(!finished.wait(300));    // and plays only once by itself
    });
    QVERIFY(seen);
}

void AboutTest::playButtonRestartsTheBanner()
{
    MainWindow window;
    window.show();
    const QImage idle = picture(std::make_unique<BannerView>(&window, 0.35, 0.5).get());
    const bool seen = inspectAbout(window, [&](QDialog& d) {
        auto* banner = d.findChild<BannerView*>();
        QSignalSpy finished(banner, &BannerView::finished);
        QVERIFY(finished.wait(5000)); // the automatic run
        QElapsedTimer sinceClick;
        sinceClick.start();
        button(d, QString::fromUtf8("\xE2\x96\xB6  Play"))->click();
        QVERIFY(picture(banner) != idle); // back to the first frame at once
        QVERIFY(finished.wait(5000));
        QVERIFY2(sinceClick.elapsed() >= 2000, qPrintable(QString::number(sinceClick.elapsed())));
        QCOMPARE(finished.count(), 2);

        // Pressed during a run, it starts that run over: one more end, two seconds after the second press.
        button(d, QString::fromUtf8("\xE2\x96\xB6  Play"))->click();
        QTest::qWait(500);
        sinceClick.restart();
        button(d, QString::fromUtf8("\xE2\x96\xB6  Play"))->click();
        QVERIFY(finished.wait(5000));
        QVERIFY2(sinceClick.elapsed() >= 2000, qPrintable(QString::number(sinceClick.elapsed())));
        QVERIFY(!finished.wait(300));
        QCOMPARE(finished.count(), 3);
    });
    QVERIFY(seen);
}

void AboutTest::closingEarlyPlaysNothing()
{
    MainWindow window;
    window.show();
    QList<QPointer<BannerView>> banners;
    for (int opening = 0; opening < 2; ++opening) {
        const bool seen = inspectAbout(window, [&](QDialog& d) {
            banners.append(d.findChild<BannerView*>());
            button(d, QStringLiteral("OK"))->click();
        });
        QVERIFY(seen);
    }
    // Each opening built its own banner, and each went with its dialog, taking the pending play with it.
    QCOMPARE(banners.size(), 2);
    QVERIFY(banners[0].isNull() && banners[1].isNull());
    QVERIFY(window.findChildren<BannerView*>().isEmpty());
    QTest::qWait(500); // the 300 ms timers have come due and found nothing to play
    QVERIFY(window.findChildren<QDialog*>().isEmpty());
}

QTEST_MAIN(AboutTest)
#include "about_test.moc"
