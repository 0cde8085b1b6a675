/*
 * Shows a numbered PNG frame animation from the resources, sized to the screen, and a splash
 * window around it. The constructor loads and shrinks the frames and leaves the last frame
 * showing. play() restarts at frame 0, and a fast timer picks each frame from elapsed time until
 * it emits finished(). showSplash centres a self-deleting splash on the main window and closes it
 * after finished().
 */
#include "views/banner_view.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/play_sound.h"

#include <algorithm>
#include <cstdio>

namespace {

// The 8 ms tick polls about four times per 33 ms frame, so a frame change shows at most about 8 ms
// late.
constexpr int kFramesPerSecond = 30;
constexpr int kTickMs = 8;
constexpr int kSourceWidth = 360;
constexpr int kSourceHeight = 340;
constexpr int kMinScaledHeight = 40;

QString framePath(int n)
{
    // Two-digit zero-padded numbering: 1 gives :/banner/01.png, 12 gives :/banner/12.png.
    return QStringLiteral(":/banner/%1.png").arg(n, 2, 10, QLatin1Char('0'));
}

// The stamp sound, read once and kept for the whole process: an asynchronous playback reads it
// after play() has returned, possibly after the banner that started it is gone.
void playStampSound()
{
    static QByteArray wav;
    if (wav.isEmpty()) {
        QFile file(QStringLiteral(":/banner/stamp.wav"));
        if (!file.open(QIODevice::ReadOnly))
            return; // try again on the next play
        wav = file.readAll();
    }
    mrv::playWavAsync(wav.constData(), static_cast<std::size_t>(wav.size()));
}

class Splash : public QWidget
{
public:
    Splash()
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        // Deleting on close frees the splash and its banner, whether the timed close or a click
        // comes first.
        setAttribute(Qt::WA_DeleteOnClose);
    }
    ~Splash() override = default;

    BannerView* banner = nullptr;

protected:
    void mousePressEvent(QMouseEvent*) override { close(); }
};

} // namespace

BannerView::BannerView(QWidget* parent, double screenFraction, double scale)
    : QWidget(parent)
    , displaySize(-1, -1)
{
    // Without a screen, a 1080-pixel-high area and a device pixel ratio of 1 are assumed.
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int availableHeight = screen ? screen->availableGeometry().height() : 1080;
    const double dpr = screen ? screen->devicePixelRatio() : 1.0;

    // A gap in the numbering ends the animation there.
    for (int n = 1; QFile::exists(framePath(n)); ++n)
        frames.append(QPixmap(framePath(n)));

    const QSize source = frames.isEmpty() ? QSize(kSourceWidth, kSourceHeight) : frames.first().size();
    const int w = source.width();
    const int h = source.height();
    displaySize = source;

    // With 700 available pixels at 0.45, the height is capped at 315, below a 340 source, so 360 x
    // 340 becomes 333 x 315. A cap of 40 or less, or one not below the source height, keeps the
    // source size.
    const int limit = std::min(static_cast<int>(availableHeight * screenFraction), static_cast<int>(h * scale));
    if (limit < h && limit > kMinScaledHeight) {
        displaySize = QSize(w * limit / h, limit);
        const QSize device(qRound(displaySize.width() * dpr), qRound(displaySize.height() * dpr));
        for (QPixmap& pixmap : frames) {
            // Frames are scaled in device pixels and tagged with the ratio so they stay sharp on
            // high-density screens at the logical size.
            pixmap = pixmap.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(dpr);
        }
    }

    // Until play() or showFirstFrame() runs, the final frame is what gets painted.
    frame = frames.isEmpty() ? 0 : static_cast<int>(frames.size()) - 1;

    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kTickMs);
    connect(&timer, &QTimer::timeout, this, &BannerView::step);

    setFixedSize(displaySize);
}

BannerView::~BannerView() = default;

QSize BannerView::sizeHint() const
{
    return displaySize;
}

void BannerView::play(bool withSound)
{
    if (frames.isEmpty()) {
        emit finished();
        return;
    }
    frame = 0;
    // repaint() paints frame 0 at once, so it is on screen before the sound and the clock start.
    repaint();
    if (withSound)
        playStampSound();
    clock.start();
    timer.start();
}

void BannerView::showFirstFrame()
{
    frame = 0;
    update();
}

qint64 BannerView::frameAt(qint64 elapsedMs)
{
    // Integer division truncates: 100 ms gives frame 3, and 999 ms gives frame 29.
    return elapsedMs * kFramesPerSecond / 1000;
}

void BannerView::step()
{
    const qint64 f = frameAt(clock.elapsed());
    const int count = static_cast<int>(frames.size());
    if (f < count) {
        // Frames the event loop was too late for are skipped rather than shown late.
        if (f == frame)
            return;
        frame = static_cast<int>(f);
        update();
        if (qEnvironmentVariableIsSet("MRV_BANNERLOG"))
            std::fprintf(stderr, "banner frame %d at %lld ms\n", frame + 1, static_cast<long long>(clock.elapsed()));
        return;
    }
    // Past the end, the last frame stays and the stopped timer sends no more ticks, so finished()
    // is emitted once.
    frame = count - 1;
    update();
    timer.stop();
    emit finished();
}

void BannerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (frames.isEmpty())
        return;
    // An empty source rectangle draws the whole pixmap, fitted to the widget.
    painter.drawPixmap(QRectF(0, 0, width(), height()), frames.at(frame), QRectF());
}

void showSplash(QWidget* mainWindow)
{
    auto* splash = new Splash;
    auto* layout = new QVBoxLayout(splash);
    layout->setContentsMargins(0, 0, 0, 0);
    splash->banner = new BannerView(splash, 0.45, 1.0);
    layout->addWidget(splash->banner);
    QObject::connect(splash->banner, &BannerView::finished, splash,
                     [splash] { QTimer::singleShot(400, splash, &QWidget::close); });
    splash->adjustSize();

    const QPoint centre = mainWindow->frameGeometry().center();
    int x = centre.x() - splash->width() / 2;
    int y = centre.y() - splash->height() / 2;
    if (QScreen* screen = mainWindow->screen()) {
        const QRect area = screen->availableGeometry();
        // The upper bound first: a splash larger than the area is pinned to its left or top edge.
        x = std::max(area.left(), std::min(x, area.right() - splash->width()));
        y = std::max(area.top(), std::min(y, area.bottom() - splash->height()));
    }
    splash->move(x, y);
    splash->show();
    splash->raise();

    playBannerWithSoundAfter(splash->banner, 150);
}

void playBannerWithSoundAfter(BannerView* banner, int delayMs)
{
    banner->showFirstFrame();
    // The banner is the context object, so the delayed start is dropped if the banner is deleted
    // first.
    QTimer::singleShot(delayMs, banner, playBannerWithSound{banner});
}
