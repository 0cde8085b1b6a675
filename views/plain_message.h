#pragma once
// Message boxes whose texts show exactly as typed. What they say often comes from outside: a path, a file's
// name or title, an entry of games.json, a message that quotes one of them. Qt would render such a text as markup
// when it looks like some (a link that opens the browser, an image loaded from the working folder, "&amp;" shown
// as "&"), so every box that can carry outside text is made plain here.

#include <QMessageBox>

class QString;
class QWidget;

// Makes the box's text and informative text plain text, with no link that opens anything. Call it after the
// texts are set: the informative text's label only exists once there is one.
void showTextsAsTyped(QMessageBox& box);

// A modal box like QMessageBox::critical/warning (Qt chooses the default button), with its text shown as typed.
// Returns the button the user pressed, or NoButton when the box was closed otherwise.
QMessageBox::StandardButton showPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text,
                                             QMessageBox::StandardButtons buttons = QMessageBox::Ok);
