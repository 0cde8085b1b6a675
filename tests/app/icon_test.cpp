#include "views/app_icon.h"
#include "views/shine_icon.h"

#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

const QList<int> kAppSizes{16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
const QList<int> kShineSizes{16, 20, 24, 32, 40, 48, 64};

QString shinePath(int n)
{
    return QStringLiteral(":/icons/shine/morvak_shine_%1.ico").arg(n, 2, 10, QLatin1Char('0'));
}

QList<int> widths(const QList<QSize>& sizes)
{
    QList<int> out;
    for (const QSize& s : sizes) {
        if (s.width() != s.height())
            return {};
        out.append(s.width());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The earliest a Qt::CoarseTimer of this interval may fire after it was started: to wake the process less often,
// Qt moves its timeout by up to 5% of the interval either way, and it does so in whole milliseconds, dropping the
// fraction of the one it is in.
qint64 earliestCoarse(qint64 intervalMs)
{
    return intervalMs - intervalMs / 20 - 1;
}

QImage argb(const QImage& img)
{
    return img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class IconTest : public QObject
{
    Q_OBJECT

private slots:
    void appIconHasAllTenSizes();
    void shineFramesAreMultiSizeIcons();
    void construction();
    void shineStepsThroughFramesAndBack();
    void hiddenOrMinimizedWindowPauses_data();
    void hiddenOrMinimizedWindowPauses();
    void startedShineRunsToItsEnd();
    void firstShineComesAfterTwoSecondsWithRealTimers();
    void animatorDiesWithWindow();
};

void IconTest::appIconHasAllTenSizes()
{
    const QIcon icon = makeAppIcon();
    QCOMPARE(widths(icon.availableSizes(QIcon::Normal, QIcon::Off)), kAppSizes);
    for (int size : kAppSizes) {
        const QImage png(QStringLiteral(":/icons/png/morvak_%1.png").arg(size));
        QCOMPARE(png.size(), QSize(size, size));
        QVERIFY(png.hasAlphaChannel());
        QCOMPARE(qAlpha(png.pixel(0, 0)), 0);                     // round corners
        QCOMPARE(qAlpha(png.pixel(size / 2, size / 2)), 255);
        QCOMPARE(argb(icon.pixmap(QSize(size, size)).toImage()), argb(png));
    }
    // The multi-size ICO holds the same ten pictures.
    QImageReader ico(QStringLiteral(":/icons/morvak.ico"));
    QCOMPARE(ico.imageCount(), 10);
}

void IconTest::shineFramesAreMultiSizeIcons()
{
    for (int n = 1; n <= 20; ++n) {
        QVERIFY2(QFile::exists(shinePath(n)), qPrintable(shinePath(n)));
        const QIcon icon(shinePath(n));
        QCOMPARE(widths(icon.availableSizes(QIcon::Normal, QIcon::Off)), kShineSizes);
    }
    QVERIFY(!QFile::exists(shinePath(21)));

    // Frame 01 is the plain icon; the light band shows on the frames in between.
    const QIcon first(shinePath(1));
    const QIcon middle(shinePath(10));
    for (int size : kShineSizes) {
        const QImage base = argb(QImage(QStringLiteral(":/icons/png/morvak_%1.png").arg(size)));
        QCOMPARE(argb(first.pixmap(QSize(size, size)).toImage()), base);
        QVERIFY(argb(middle.pixmap(QSize(size, size)).toImage()) != base);
    }
}

void IconTest::construction()
{
    QWidget window;
    auto* shine = new ShineIcon(&window);
    QCOMPARE(shine->parent(), &window);
    QCOMPARE(shine->periodMs, 5000);
    QCOMPARE(shine->frameMs, 35);
    QCOMPARE(shine->frames.size(), 20);
    QCOMPARE(shine->frame, -1);
    QVERIFY(shine->timer.isSingleShot());
    // A shine a few milliseconds early or late looks the same, so the animator keeps Qt's default timer; the
    // real-timer test below allows exactly that timer's slack.
    QCOMPARE(shine->timer.timerType(), Qt::CoarseTimer);
    QVERIFY(shine->timer.isActive());
    QCOMPARE(shine->timer.interval(), 2000);
    QCOMPARE(window.windowIcon().cacheKey(), shine->baseIcon.cacheKey());
    QCOMPARE(widths(window.windowIcon().availableSizes()), kAppSizes);
}

void IconTest::shineStepsThroughFramesAndBack()
{
    QWidget window;
    window.show();
    ShineIcon* shine = new ShineIcon(&window);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20; ++i) {
            shine->step();
            QCOMPARE(shine->frame, i);
            QCOMPARE(window.windowIcon().cacheKey(), shine->frames.at(i).cacheKey());
            QCOMPARE(shine->timer.interval(), 35);
            QVERIFY(shine->timer.isActive());
        }
        // Back to the base icon, with the gap that makes shines start 5 s apart.
        shine->step();
        QCOMPARE(shine->frame, -1);
        QCOMPARE(window.windowIcon().cacheKey(), shine->baseIcon.cacheKey());
        QCOMPARE(shine->timer.interval(), 5000 - 20 * 35);
    }
}

void IconTest::hiddenOrMinimizedWindowPauses_data()
{
    QTest::addColumn<bool>("minimize");
    QTest::newRow("hidden") << false;
    QTest::newRow("minimized") << true;
}

void IconTest::hiddenOrMinimizedWindowPauses()
{
    QFETCH(bool, minimize);
    QWidget window;
    if (minimize)
        window.showMinimized();
    ShineIcon* shine = new ShineIcon(&window);
    QVERIFY(!minimize || window.isMinimized());
    for (int check = 0; check < 3; ++check) {
        shine->step();
        QCOMPARE(shine->frame, -1);
        QCOMPARE(shine->timer.interval(), 5000);
        QCOMPARE(window.windowIcon().cacheKey(), shine->baseIcon.cacheKey());
    }
    // Shown again: the next check starts a shine.
    window.showNormal();
    shine->step();
    QCOMPARE(shine->frame, 0);
    QCOMPARE(shine->timer.interval(), 35);
}

void IconTest::startedShineRunsToItsEnd()
{
    QWidget window;
    window.show();
    ShineIcon* shine = new ShineIcon(&window);
    shine->step();
    window.hide();
    for (int i = 1; i < 20; ++i)
        shine->step();
    QCOMPARE(shine->frame, 19);
    shine->step();
    QCOMPARE(shine->frame, -1);
    QCOMPARE(shine->timer.interval(), 4300);
    shine->step();
    QCOMPARE(shine->frame, -1);
    QCOMPARE(shine->timer.interval(), 5000);
}

void IconTest::firstShineComesAfterTwoSecondsWithRealTimers()
{
    QWidget window;
    window.show();
    QElapsedTimer watch;
    watch.start();
    QSignalSpy changes(&window, &QWidget::windowIconChanged);
    new ShineIcon(&window);
    const int initial = changes.count(); // the base icon
    QList<qint64> at;
    connect(&window, &QWidget::windowIconChanged, this, [&] { at.append(watch.elapsed()); });
    QTRY_COMPARE_WITH_TIMEOUT(at.size(), 21, 20000);
    QCOMPARE(changes.count(), initial + 21);
    // Only lower bounds: a loaded machine may run timers late. A coarse timer may also fire up to 5% of its
    // interval early, and that much early is still on time.
    QVERIFY2(at.first() >= earliestCoarse(2000), qPrintable(QString::number(at.first())));
    // Twenty frames of 35 ms each, then the base icon.
    const qint64 shineLength = at.last() - at.first();
    QVERIFY2(shineLength >= 20 * earliestCoarse(35), qPrintable(QString::number(shineLength)));
}

void IconTest::animatorDiesWithWindow()
{
    auto* window = new QWidget;
    QPointer<ShineIcon> shine = new ShineIcon(window);
    delete window;
    QVERIFY(!shine);
}

QTEST_MAIN(IconTest)
#include "icon_test.moc"
