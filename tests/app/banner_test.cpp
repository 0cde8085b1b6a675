/*
 * Checks the banner animation, its splash window and its sound player from outside, through
 * BannerView's public members, showSplash, playBannerWithSound and mrv::playWavAsync. The first
 * tests pin down the bundled resources and the pure arithmetic: sixty 360×340 frames, a two-second
 * 16-bit stereo WAV, frameAt's time-to-frame mapping and the sizes a banner takes for a screen
 * fraction and scale. Later tests run the real event loop with QTest::qWait and QSignalSpy on
 * finished, so their timings are only lower bounds. Splash tests find the splash window with
 * findSplash and close it at the end, so no later test finds a leftover splash.
 */
#include "views/banner_view.h"

#include "platform/play_sound.h"
#include "tests/app/stderr_capture.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>

#include <cstdio>

namespace {

// Height of the primary screen's usable area, without taskbars and docks; the screen fractions in
// the size cases are written against it.
int availableHeight()
{
    return QGuiApplication::primaryScreen()->availableGeometry().height();
}

QWidget* findSplash()
{
    // The splash is told apart from other top-level widgets by being visible, having the
    // SplashScreen flag and holding a BannerView. With none of these windows open it returns
    // nullptr.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::SplashScreen) == Qt::SplashScreen
            && w->findChild<BannerView*>())
            return w;
    return nullptr;
}

} // namespace

class BannerTest : public QObject
{
    Q_OBJECT

private slots:
    void resourcesHaveTheExpectedShape();
    void frameFollowsElapsedTime_data();
    void frameFollowsElapsedTime();
    void displaySizeFollowsScreenAndScale_data();
    void displaySizeFollowsScreenAndScale();
    void idleBannerShowsLastFrame();
    void playRunsTwoSecondsAndEndsOnLastFrame();
    void playDuringRunRestartsIt();
    void bannerLogListsShownFrames();
    void functorPlaysWithSound();
    void splashIsCentredAndClosesAfterTheBanner();
    void splashWaitsOnTheFirstFrame();
    void splashIsClampedToTheScreen();
    void clickClosesSplash();
    void soundRefusesMalformedWav_data();
    void soundRefusesMalformedWav();
};

void BannerTest::resourcesHaveTheExpectedShape()
{
    for (int n = 1; n <= 60; ++n) {
        // Names are zero-padded to two digits, so n = 7 gives ":/banner/07.png".
        const QImage img(QStringLiteral(":/banner/%1.png").arg(n, 2, 10, QLatin1Char('0')));
        QCOMPARE(img.size(), QSize(360, 340));
        QCOMPARE(img.format(), QImage::Format_Indexed8);
        QVERIFY(img.hasAlphaChannel());
        // Corner pixel fully transparent: the artwork is a card on a transparent background.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
    }
    // Exactly sixty frames: the numbering stops at 60.
    QVERIFY(!QFile::exists(QStringLiteral(":/banner/61.png")));

    QFile wav(QStringLiteral(":/banner/stamp.wav"));
    QVERIFY(wav.open(QIODevice::ReadOnly));
    const QByteArray b = wav.readAll();
    // 78 bytes of headers plus a 256000-byte data chunk.
    QCOMPARE(b.size(), 256078);
    const auto u16 = [&](int at) { return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8); };
    const auto u32 = [&](int at) { return quint32(u16(at) | quint32(u16(at + 2)) << 16); };
    QCOMPARE(b.mid(0, 4), QByteArray("RIFF"));
    // The RIFF size counts everything after its own 8-byte header: 256078 − 8 = 256070.
    QCOMPARE(u32(4), 256070u);
    QCOMPARE(b.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(u16(20), 1);       // PCM
    QCOMPARE(u16(22), 2);       // channels
    QCOMPARE(u32(24), 32000u);  // sample rate
    QCOMPARE(u32(28), 128000u); // byte rate
    // Block align and bits per sample: 2 channels × 2 bytes = 4 bytes per sample frame, which
    // gives 32000 × 4 = 128000 bytes per second.
    QCOMPARE(u16(32), 4);
    QCOMPARE(u16(34), 16);
    QCOMPARE(b.mid(36, 4), QByteArray("LIST"));
    // A LIST chunk at 36 with a 26-byte body ends at 36 + 8 + 26 = 70, which is where the data
    // chunk header must begin.
    QCOMPARE(u32(40), 26u);
    QCOMPARE(b.mid(70, 4), QByteArray("data"));
    // 256000 bytes at 128000 bytes per second is exactly two seconds, the length of the animation.
    QCOMPARE(u32(74), 256000u);

    // The loudest moment is the seal landing, about 1.4 s in.
    int loudest = 0, at = 0;
    // Walks every 16-bit sample from the first data byte at 78, both channels.
    for (int i = 78; i + 1 < b.size(); i += 2) {
        const int v = std::abs(qint16(u16(i)));
        if (v > loudest) {
            loudest = v;
            // Dividing the byte offset by the 4-byte block size turns it into a sample-frame
            // index, so both channels of one frame map to the same time.
            at = (i - 78) / 4;
        }
    }
    // 1.3 s to 1.5 s is sample frames 41600 to 48000 at 32000 Hz.
    QVERIFY2(at > 1.3 * 32000 && at < 1.5 * 32000, qPrintable(QString::number(at)));
}

void BannerTest::frameFollowsElapsedTime_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("frame");
    QTest::newRow("start") << qint64(0) << qint64(0);
    QTest::newRow("33 ms") << qint64(33) << qint64(0);
    // Frames come at 30 per second, rounded down: 34 × 30 / 1000 = 1.02 gives frame 1, while 33 ms
    // gives 0.99 and stays on frame 0.
    QTest::newRow("34 ms") << qint64(34) << qint64(1);
    QTest::newRow("one second") << qint64(1000) << qint64(30);
    QTest::newRow("seal lands") << qint64(1400) << qint64(42);
    QTest::newRow("1999 ms") << qint64(1999) << qint64(59);
    // At 2000 ms the count reaches 60, one past the last zero-based frame 59.
    QTest::newRow("end") << qint64(2000) << qint64(60);
    // A stalled event loop must not wrap the frame number around to a valid-looking index.
    QTest::newRow("far past the end") << qint64(100000000000LL) << qint64(3000000000LL);
}

void BannerTest::frameFollowsElapsedTime()
{
    QFETCH(qint64, ms);
    QFETCH(qint64, frame);
    QCOMPARE(BannerView::frameAt(ms), frame);
}

void BannerTest::displaySizeFollowsScreenAndScale_data()
{
    const double h = availableHeight();
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("size");
    QTest::newRow("about dialog") << 1.0 << 0.5 << QSize(180, 170);
    // The limit is about 300 px, and keeping the 360:340 ratio gives a width of 360 × 300 / 340 =
    // 317.6, cut down to 317.
    QTest::newRow("limited by screen") << 300.5 / h << 1.0 << QSize(317, 300);
    QTest::newRow("limit equals height") << 1.0 << 1.0 << QSize(360, 340);
    QTest::newRow("limit 41 still scales") << 41.5 / h << 1.0 << QSize(43, 41);
    // A limit of 40 px or less is not applied, so the banner stays at full size, while 41 px still
    // shrinks it to 43 × 41.
    QTest::newRow("limit 40 keeps full size") << 40.5 / h << 1.0 << QSize(360, 340);
    // Scales above one are held to full size rather than enlarged.
    QTest::newRow("scale above one") << 1.0 << 2.0 << QSize(360, 340);
}

void BannerTest::displaySizeFollowsScreenAndScale()
{
    // The full-size cases need a screen at least as tall as one frame.
    if (availableHeight() < 340)
        QSKIP("screen too small for these cases");
    QFETCH(double, fraction);
    QFETCH(double, scale);
    QFETCH(QSize, size);
    BannerView banner(nullptr, fraction, scale);
    QCOMPARE(banner.sizeHint(), size);
    QCOMPARE(banner.size(), size);
    QCOMPARE(banner.minimumSize(), size);
    QCOMPARE(banner.maximumSize(), size);
    QCOMPARE(banner.frames.size(), 60);
    // Only scaled frames are drawn at the screen's device pixel ratio; full-size frames keep ratio
    // 1.
    const double dpr = size == QSize(360, 340) ? 1.0 : QGuiApplication::primaryScreen()->devicePixelRatio();
    QCOMPARE(banner.frames.first().devicePixelRatio(), dpr);
    // The stored image is the logical size times the ratio: 180 × 170 at ratio 2 is 360 × 340
    // pixels.
    QCOMPARE(banner.frames.last().size(), QSize(qRound(size.width() * dpr), qRound(size.height() * dpr)));
}

void BannerTest::idleBannerShowsLastFrame()
{
    BannerView banner(nullptr, 1.0, 1.0);
    // An idle banner rests on the zero-based last frame, with no timer running and no clock
    // started.
    QCOMPARE(banner.frame, 59);
    QVERIFY(!banner.timer.isActive());
    QVERIFY(!banner.clock.isValid());
    QCOMPARE(banner.timer.timerType(), Qt::PreciseTimer);
    QCOMPARE(banner.timer.interval(), 8);

    // What is painted is the last frame itself (inside the card, where it is opaque).
    const QImage shown = banner.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage last = QImage(QStringLiteral(":/banner/60.png")).convertToFormat(QImage::Format_RGB32);
    const QImage first = QImage(QStringLiteral(":/banner/01.png")).convertToFormat(QImage::Format_RGB32);
    int differences = 0;
    // Sampling every 7th pixel inside the card (20..319, 20..339) keeps the transparent border,
    // where colours depend on what the grab paints behind, out of the comparison.
    for (int y = 20; y < 320; y += 7)
        for (int x = 20; x < 340; x += 7)
            differences += shown.pixel(x, y) != last.pixel(x, y);
    QCOMPARE(differences, 0);
    // A point where the first and last frames differ, so this test would fail if the banner showed
    // frame 1.
    QVERIFY(shown.pixel(180, 200) != first.pixel(180, 200));
}

void BannerTest::playRunsTwoSecondsAndEndsOnLastFrame()
{
    BannerView banner(nullptr, 0.35, 0.5);
    QSignalSpy finished(&banner, &BannerView::finished);
    QElapsedTimer watch;
    watch.start();
    banner.play(false);
    // Playing resets the frame to 0 at once, before any tick of the timer.
    QCOMPARE(banner.frame, 0);
    QVERIFY(banner.timer.isActive());
    QTest::qWait(500);
    QVERIFY(banner.frame >= 1 && banner.frame <= 59);
    // The wait is skipped when finished has already fired during the earlier qWait.
    QVERIFY(finished.count() == 1 || finished.wait(15000));
    const qint64 took = watch.elapsed();
    // Only a lower bound: a loaded machine may run timers late, never early.
    QVERIFY2(took >= 2000, qPrintable(QString::number(took)));
    QCOMPARE(banner.frame, 59);
    QVERIFY(!banner.timer.isActive());
    // A short extra wait would catch a second finished signal.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

void BannerTest::playDuringRunRestartsIt()
{
    BannerView banner(nullptr, 0.35, 0.5);
    QSignalSpy finished(&banner, &BannerView::finished);
    QElapsedTimer watch;
    watch.start();
    banner.play(false);
    QTest::qWait(600);
    QCOMPARE(finished.count(), 0);
    // Restarting at about 600 ms puts the frame back to 0, so the run cannot end before 600 + 2000
    // = 2600 ms.
    banner.play(false);
    QCOMPARE(banner.frame, 0);
    QVERIFY(finished.wait(15000));
    QVERIFY2(watch.elapsed() >= 2600, qPrintable(QString::number(watch.elapsed())));
    QTest::qWait(50);
    // The first run is dropped without emitting finished; only the restarted run reports.
    QCOMPARE(finished.count(), 1);
}

void BannerTest::bannerLogListsShownFrames()
{
    BannerView banner(nullptr, 0.35, 0.5);
    QSignalSpy finished(&banner, &BannerView::finished);
    qputenv("MRV_BANNERLOG", "");
    // Captures what the banner writes to stderr while the log variable is set; it is unset as soon
    // as the capture ends.
    StderrCapture capture;
    QElapsedTimer watch;
    watch.start();
    banner.play(false);
    const bool ended = finished.wait(15000);
    const qint64 run = watch.elapsed();
    const QByteArray log = capture.finish();
    qunsetenv("MRV_BANNERLOG");
    QVERIFY(ended);

    const QList<QByteArray> lines = log.trimmed().split('\n');
    QVERIFY(!lines.isEmpty());
    // Starting from 1 means the first line listed must be frame 2 or later. Frames may be skipped,
    // but each line is later than the one before.
    int previous = 1;
    long long previousMs = 0;
    for (const QByteArray& line : lines) {
        int frame = 0;
        long long ms = -1;
        QVERIFY2(std::sscanf(line.constData(), "banner frame %d at %lld ms", &frame, &ms) == 2, line.constData());
        QVERIFY2(frame > previous, line.constData());
        // Never before the frame is due. The time is read again for the line, so on a busy machine it may run past
        // the two seconds, but never past the end of the run, and it never goes back.
        QVERIFY2(ms >= (frame - 1) * 1000 / 30 && ms >= previousMs && ms <= run, line.constData());
        previous = frame;
        previousMs = ms;
    }
    // The last frame listed is the 60th.
    QCOMPARE(previous, 60);

    // Without the variable nothing is written.
    StderrCapture quiet;
    banner.play(false);
    QVERIFY(finished.wait(15000));
    QCOMPARE(quiet.finish(), QByteArray());
}

void BannerTest::functorPlaysWithSound()
{
    // With sound on a machine without audio output: the animation still plays and ends.
    BannerView banner(nullptr, 0.35, 0.5);
    QSignalSpy finished(&banner, &BannerView::finished);
    // The first play comes from the event loop; once the timer runs, a second play starts the run
    // again while the first is in progress.
    QTimer::singleShot(0, &banner, playBannerWithSound{&banner});
    QTRY_VERIFY(banner.timer.isActive());
    playBannerWithSound{&banner}();
    QVERIFY(finished.wait(15000));
    // The two plays end in one finished signal, as a restart does.
    QCOMPARE(finished.count(), 1);
}

void BannerTest::splashIsCentredAndClosesAfterTheBanner()
{
    QWidget window;
    window.resize(400, 300);
    window.move(100, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QElapsedTimer watch;
    watch.start();
    showSplash(&window);
    // QPointer clears itself when the splash is deleted, which lets the later checks see it go.
    QPointer<QWidget> splash = findSplash();
    QVERIFY(splash);
    const Qt::WindowFlags flags = splash->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(splash->testAttribute(Qt::WA_DeleteOnClose));
    QPointer<BannerView> banner = splash->findChild<BannerView*>();
    // The splash is exactly the size of its banner, with no margin.
    QCOMPARE(splash->size(), banner->size());

    const QPoint c = window.frameGeometry().center();
    const QRect area = window.screen()->availableGeometry();
    // Centred on the owner's frame, then held inside the screen's usable area; the left edge wins
    // when the splash is wider than the area.
    const int x = std::max(area.left(), std::min(c.x() - splash->width() / 2, area.right() - splash->width()));
    const int y = std::max(area.top(), std::min(c.y() - splash->height() / 2, area.bottom() - splash->height()));
    QCOMPARE(splash->pos(), QPoint(x, y));

    // The banner starts 150 ms after the splash appears; the splash goes 400 ms after the banner ends.
    QSignalSpy finished(banner.data(), &BannerView::finished);
    QVERIFY(finished.wait(15000));
    QVERIFY2(watch.elapsed() >= 2150, qPrintable(QString::number(watch.elapsed())));
    QVERIFY(splash);
    // WA_DeleteOnClose deletes the splash after it closes, and the banner goes with it as its
    // child.
    QTRY_VERIFY_WITH_TIMEOUT(!splash, 10000);
    QVERIFY(!banner);
    QVERIFY2(watch.elapsed() >= 2550, qPrintable(QString::number(watch.elapsed())));
}

void BannerTest::splashWaitsOnTheFirstFrame()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    showSplash(&window);
    QPointer<QWidget> splash = findSplash();
    QVERIFY(splash);
    auto closeSplash = qScopeGuard([&] {
        if (splash)
            splash->close(); // also after a failed check, so the next test finds no splash of ours
    });
    BannerView* banner = splash->findChild<BannerView*>();

    // The play starts 150 ms from now, from the event loop; until then the splash shows where the animation
    // begins, not the finished picture it would jump back from.
    QVERIFY(!banner->timer.isActive());
    QCOMPARE(banner->frame, 0);
    {
        // With scale 1.0 and the splash as parent, this banner draws its frames like the splash's
        // own, so the two grabs can be compared.
        BannerView idle(splash, 0.45, 1.0); // gone before the splash, which would delete it as its child
        const QImage last = idle.grab().toImage();
        idle.play(false);
        // play(false) moves the idle banner to frame 0, and the splash's waiting banner must
        // already look the same.
        QCOMPARE(banner->grab().toImage(), idle.grab().toImage());
        QVERIFY(banner->grab().toImage() != last);
    }

    // The delayed start comes from the event loop, so the check polls for it.
    QTRY_VERIFY(banner->timer.isActive());
    splash->close();
    QTRY_VERIFY(!splash);
}

void BannerTest::splashIsClampedToTheScreen()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Hanging off the bottom-right corner.
    window.move(area.right() - 100, area.bottom() - 50);
    showSplash(&window);
    QPointer<QWidget> splash = findSplash();
    QVERIFY(splash);
    // Both corners are clamped: right and bottom edges meet the area's edges, unless the splash is
    // larger than the area.
    QCOMPARE(splash->pos(),
             QPoint(std::max(area.left(), area.right() - splash->width()),
                    std::max(area.top(), area.bottom() - splash->height())));
    splash->close();
    QTRY_VERIFY(!splash);
}

void BannerTest::clickClosesSplash()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    showSplash(&window);
    QPointer<QWidget> splash = findSplash();
    QVERIFY(splash);
    QTest::qWait(300); // the banner and its sound have started
    QTest::mouseClick(splash, Qt::RightButton, {}, QPoint(10, 10));
    // The click hides the splash at once; deletion follows later from the event loop.
    QVERIFY(!splash || !splash->isVisible());
    QTRY_VERIFY(!splash);
}

namespace {

// Builds one RIFF chunk: a four-character id, a little-endian 32-bit size and the body. The size
// is the body's real length unless declared gives another, so 0xFFFFFFFF itself cannot be
// declared.
QByteArray chunk(const char* id, const QByteArray& body, quint32 declared = 0xFFFFFFFFu)
{
    const quint32 size = declared == 0xFFFFFFFFu ? quint32(body.size()) : declared;
    QByteArray out(id, 4);
    for (int k = 0; k < 4; ++k)
        out.append(char((size >> (8 * k)) & 0xFF));
    return out + body;
}

QByteArray fmtBody(quint16 tag, quint16 bits)
{
    // A 16-byte fmt body with only the format tag, 2 channels, a rate of 0x7D00 = 32000 and the
    // bit depth filled in; byte rate and block align stay zero.
    QByteArray b(16, '\0');
    b[0] = char(tag);
    b[2] = 2;                 // channels
    b[4] = char(0x00);        // 32000 Hz
    b[5] = char(0x7D);
    b[14] = char(bits);
    return b;
}

QByteArray riff(const QByteArray& chunks)
{
    // The RIFF size is computed from the "WAVE" tag plus the chunks, so only inner chunks are
    // malformed.
    return chunk("RIFF", QByteArray("WAVE") + chunks);
}

} // namespace

void BannerTest::soundRefusesMalformedWav_data()
{
    QTest::addColumn<QByteArray>("wav");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not RIFF") << QByteArray("RIFX\0\0\0\0WAVEfmt ");
    QTest::newRow("header only") << riff({});
    QTest::newRow("float samples") << riff(chunk("fmt ", fmtBody(3, 32)) + chunk("data", QByteArray(64, '\0')));
    QTest::newRow("24-bit") << riff(chunk("fmt ", fmtBody(1, 24)) + chunk("data", QByteArray(60, '\0')));
    QTest::newRow("data before fmt") << riff(chunk("data", QByteArray(8, '\0')) + chunk("fmt ", fmtBody(1, 16)));
    QTest::newRow("short fmt") << riff(chunk("fmt ", QByteArray(8, '\1')) + chunk("data", QByteArray(8, '\0')));
    // The LIST size points far past the end of the buffer.
    QTest::newRow("chunk past the end") << riff(chunk("fmt ", fmtBody(1, 16)) + chunk("LIST", "INFO", 0xFFFFFFF0u)
                                                + chunk("data", QByteArray(8, '\0')));
    // The fmt chunk declares 16 bytes but only 6 follow before the buffer ends.
    QTest::newRow("fmt cut short") << riff(chunk("fmt ", fmtBody(1, 16).left(6), 16));
}

void BannerTest::soundRefusesMalformedWav()
{
    QFETCH(QByteArray, wav);
    // An empty buffer is passed as a null pointer with size 0; every row must be refused rather
    // than played.
    QVERIFY(!mrv::playWavAsync(wav.isEmpty() ? nullptr : wav.constData(), std::size_t(wav.size())));
}

QTEST_MAIN(BannerTest)
#include "banner_test.moc"
