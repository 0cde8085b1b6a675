#include "views/shine_icon.h"

#include <QFile>
#include <QWidget>

#include "platform/system_params.h"
#include "views/app_icon.h"

namespace {

constexpr int kFirstShineMs = 2000;

bool animationsOff()
{
    bool on = true;
    // A setting that can't be read counts as on.
    return mrv::readClientAreaAnimation(on) && !on;
}

} // namespace

ShineIcon::ShineIcon(QWidget* window)
    : QObject(window)
    , window(window)
    , baseIcon(makeAppIcon())
{
    window->setWindowIcon(baseIcon);

    for (int n = 1;; ++n) {
        const QString path = QStringLiteral(":/icons/shine/morvak_shine_%1.ico").arg(n, 2, 10, QLatin1Char('0'));
        if (!QFile::exists(path))
            break;
        QIcon icon(path);
        // One unusable frame would leave a hole in every shine, so there is no animation at all then.
        if (icon.availableSizes(QIcon::Normal, QIcon::Off).isEmpty()) {
            frames.clear();
            break;
        }
        frames.append(icon);
    }

    if (frames.isEmpty())
        return;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &ShineIcon::step);
    timer.start(kFirstShineMs);
}

void ShineIcon::step()
{
    // Only a shine about to start can be put off; one that has started runs to its end.
    if (frame == -1 && (!window->isVisible() || window->isMinimized() || animationsOff())) {
        timer.start(periodMs);
        return;
    }
    ++frame;
    const int count = static_cast<int>(frames.size());
    if (frame < count) {
        window->setWindowIcon(frames.at(frame));
        timer.start(frameMs);
        return;
    }
    window->setWindowIcon(baseIcon);
    frame = -1;
    // Shines start every periodMs, whatever their own length.
    timer.start(periodMs - count * frameMs);
}
