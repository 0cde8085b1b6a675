#pragma once
// The explanatory note under a page's widgets: word-wrapped, in gray. One look for every page's notes.

#include <QLabel>
#include <QString>

inline QLabel* grayNote(const QString& text)
{
    auto* note = new QLabel(text);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: gray"));
    return note;
}
