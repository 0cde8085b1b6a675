/*
 * Shortens outside texts for a label in two steps. cutToLength limits the whole text to
 * kMostShownCharacters UTF-16 units. fittedToLabel then elides in the middle each word wider than
 * the given number of average character widths, keeping the white space between words as it was.
 */
#include "views/label_text.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace {

const QChar kEllipsis(0x2026);

// The first `most` UTF-16 units of `text`, a character split in two left out, and "…" for the rest.
QString cutToLength(const QString& text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    qsizetype cut = most;
    // A high surrogate at the cut would be half a character, so one unit fewer is kept before the
    // ellipsis.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + kEllipsis;
}

} // namespace

QString fittedToLabel(const QString& text, const QFont& font, int widestWord)
{
    const QString shown = cutToLength(text, kMostShownCharacters);
    const QFontMetrics metrics(font);
    const int widest = metrics.averageCharWidth() * widestWord;
    QString fitted;
    fitted.reserve(shown.size());
    // Each pass copies one run of white space, then one word; either run may be empty at the ends
    // of the text.
    for (qsizetype at = 0; at < shown.size();) {
        qsizetype end = at;
        while (end < shown.size() && shown.at(end).isSpace())
            ++end;
        fitted += QStringView(shown).sliced(at, end - at);
        at = end;
        while (end < shown.size() && !shown.at(end).isSpace())
            ++end;
        const QString word = shown.sliced(at, end - at);
        fitted += metrics.horizontalAdvance(word) > widest ? metrics.elidedText(word, Qt::ElideMiddle, widest) : word;
        at = end;
    }
    return fitted;
}
