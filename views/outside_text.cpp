#include "views/outside_text.h"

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
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + kEllipsis;
}

// `text` with each run of characters without a space replaced by what `change` makes of it; spaces stay as they are.
template <typename Change>
QString withEachWord(const QString& text, Change change)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at;
        while (end < text.size() && text.at(end).isSpace())
            ++end;
        out += QStringView(text).sliced(at, end - at);
        at = end;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        if (end > at)
            out += change(QStringView(text).sliced(at, end - at));
        at = end;
    }
    return out;
}

} // namespace

QString fittedToLabel(const QString& text, const QFont& font, int widestWord)
{
    const QFontMetrics metrics(font);
    const int widest = metrics.averageCharWidth() * widestWord;
    return withEachWord(cutToLength(text, kMostShownCharacters), [&](QStringView word) {
        const QString whole = word.toString();
        return metrics.horizontalAdvance(whole) > widest ? metrics.elidedText(whole, Qt::ElideMiddle, widest) : whole;
    });
}

QString breakableText(const QString& text)
{
    return withEachWord(text, [](QStringView word) {
        if (word.size() <= kLongestUnbrokenRun)
            return word.toString();
        QString broken;
        broken.reserve(word.size() + word.size() / kBreakEvery);
        qsizetype sinceBreak = 0;
        for (const QChar c : word) {
            // Never between the two halves of one character, nor before a mark that belongs to the one before.
            if (sinceBreak >= kBreakEvery && !c.isLowSurrogate() && !c.isMark()) {
                broken += kPlaceToBreak;
                sinceBreak = 0;
            }
            broken += c;
            ++sinceBreak;
        }
        return broken;
    });
}
