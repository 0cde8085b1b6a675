#include "views/plain_message.h"

#include <QLabel>
#include <QString>

void showTextsAsTyped(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
    // The informative text has a label of its own that doesn't follow the box's format and opens links in the
    // browser; the icon's label holds no text, so making every label plain covers both without naming Qt's parts.
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

QMessageBox::StandardButton showPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    showTextsAsTyped(box);
    box.exec();
    return box.standardButton(box.clickedButton());
}
