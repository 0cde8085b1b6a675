#pragma once
// Input as the window system delivers it, for the tests of work that holds the user's input off.

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

namespace userinput {

// A click and a Space press on the button, queued the way input from the window system waits until the event
// loop next reads it.
inline void queueClickAndSpace(QPushButton& button)
{
    const QPointF centre = QRectF(button.rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(&button, new QMouseEvent(type, centre, button.mapToGlobal(centre), Qt::LeftButton,
                                                             Qt::LeftButton, Qt::NoModifier));
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(&button, new QKeyEvent(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
}

// What the window system sends when the user closes a window with its title bar: the widget gets a spontaneous
// close event.
inline void closeAsTheUserDoes(QWidget& window)
{
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::sendEvent(window.windowHandle(), &close);
}

} // namespace userinput
