#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QTimer>

class QWidget;

// Gives a window the program's icon and, every five seconds, plays a short shine over it by stepping
// through the compiled-in shine frames. Pauses while the window is hidden or minimized and while the
// desktop has animations inside windows switched off.
class ShineIcon : public QObject
{
    Q_OBJECT

public:
    // The window becomes the parent, so the animator goes with it.
    explicit ShineIcon(QWidget* window);

    // One timer tick: starts a shine, shows its next frame, or ends it.
    void step();

private:
    friend class IconTest;

    int periodMs = 5000;
    int frameMs = 35;
    QWidget* window;
    QIcon baseIcon;
    QList<QIcon> frames;
    QTimer timer;
    int frame = -1;
};
