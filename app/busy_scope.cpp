#include "app/busy_scope.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>

BusyCursor::BusyCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

BusyCursor::~BusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

UserInputBlocker::UserInputBlocker()
{
    QCoreApplication::instance()->installEventFilter(this);
}

UserInputBlocker::~UserInputBlocker()
{
    // A click given during the last stretch of work would otherwise act the moment the filter is gone: after a
    // save, an open dialog that nobody asked for any more.
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(this);
}

bool UserInputBlocker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
        return true;
    case QEvent::Close:
        // Every close of a top-level window passes its QWindow as a spontaneous event, the program's own
        // (QWidget::close, QDialog::done) included; the widget then gets a spontaneous close only when the
        // window system asked for it, that is when the user did. Refusing that one keeps the window open.
        if (!watched->isWidgetType() || !event->spontaneous())
            return false;
        event->ignore();
        return true;
    default:
        return false;
    }
}
