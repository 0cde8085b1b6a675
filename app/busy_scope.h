#pragma once
// Scopes for work that keeps the GUI thread busy while the user waits: the busy cursor, and a guard that lets the
// event loop repaint the window but lets no user input act. Both undo themselves on the way out, also when an
// exception passes.

#include <QObject>

class QEvent;

// Shows the busy cursor while it lives.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// While it lives, clicks, keys, the wheel, shortcuts and the user's closing of a window are dropped for every
// widget, so work that runs the event loop part way through can't be started a second time from inside itself.
// Timers, repaints and posted calls still run. Widgets keep their enabled state: nothing is disabled. The
// program may still close its own windows and dialogs.
// Input the user gave while the work ran without the event loop is still queued when the work ends; it belongs
// to the busy time, so the blocker's end delivers what is pending (and drops its input) before it lets go.
class UserInputBlocker : public QObject {
public:
    UserInputBlocker();
    ~UserInputBlocker() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
