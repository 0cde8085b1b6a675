#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QTimer>
#include <QWidget>

class QPaintEvent;

// The start-up banner: 60 compiled-in frames played at 30 frames per second, optionally with the
// stamp sound. Idle, it shows the last frame.
class BannerView : public QWidget
{
    Q_OBJECT

public:
    // screenFraction caps the height at that share of the screen's available height, scale at that
    // share of the frames' own height; the frames are scaled once, here.
    explicit BannerView(QWidget* parent = nullptr, double screenFraction = 0.35, double scale = 1.0);
    ~BannerView() override;

    // Starts the animation from its first frame (restarting a run in progress), with the sound if asked.
    void play(bool withSound);
    // Shows the first frame without playing, for a banner that is about to play: until it starts, it must not show
    // the finished picture and then jump back to the beginning.
    void showFirstFrame();
    QSize sizeHint() const override;

signals:
    // A run reached its end; also at once from play() when there are no frames.
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class BannerTest;

    // The frame due after elapsedMs of a run, counted at 30 per second.
    static qint64 frameAt(qint64 elapsedMs);
    void step();

    QList<QPixmap> frames;
    QTimer timer;
    int frame = 0;
    QSize displaySize;
    QElapsedTimer clock;
};

// Starts a banner with its sound; the About dialog's button and timer and the splash use it.
struct playBannerWithSound {
    BannerView* banner;
    void operator()() const { banner->play(true); }
};

// Shows the banner's first frame now and plays it with its sound after delayMs. The banner is the timer's
// context, so a banner destroyed before then plays nothing.
void playBannerWithSoundAfter(BannerView* banner, int delayMs);

// Shows the frameless start-up splash centred on the main window and plays its banner 150 ms later.
// The splash closes itself 400 ms after the banner ends, or at once on a mouse click, and deletes itself.
void showSplash(QWidget* mainWindow);
