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

// Calls `space(from, to)` for each run of spaces and `word(from, to)` for each run without one, in order.
template <typename Space, typename Word>
void forEachRun(const QString& text, Space space, Word word)
{
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at;
        while (end < text.size() && text.at(end).isSpace())
            ++end;
        space(at, end);
        at = end;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        if (end > at)
            word(at, end);
        at = end;
    }
}

} // namespace

QString fittedToLabel(const QString& text, const QFont& font, int widestWord)
{
    const QString shown = cutToLength(text, kMostShownCharacters);
    const QFontMetrics metrics(font);
    const int widest = metrics.averageCharWidth() * widestWord;
    QString fitted;
    fitted.reserve(shown.size());
    forEachRun(
        shown, [&](qsizetype from, qsizetype to) { fitted += QStringView(shown).sliced(from, to - from); },
        [&](qsizetype from, qsizetype to) {
            const QString word = shown.sliced(from, to - from);
            fitted += metrics.horizontalAdvance(word) > widest ? metrics.elidedText(word, Qt::ElideMiddle, widest)
                                                               : word;
        });
    return fitted;
}

QString breakableText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    forEachRun(
        text, [&](qsizetype from, qsizetype to) { out += QStringView(text).sliced(from, to - from); },
        [&](qsizetype from, qsizetype to) {
            if (to - from <= kLongestUnbrokenRun) {
                out += QStringView(text).sliced(from, to - from);
                return;
            }
            qsizetype sinceBreak = 0;
            for (qsizetype i = from; i < to; ++i) {
                // Never between the two halves of one character, nor before a mark that belongs to the one before.
                const QChar c = text.at(i);
                if (sinceBreak >= kBreakEvery && !c.isLowSurrogate() && !c.isMark()) {
                    out += kPlaceToBreak;
                    sinceBreak = 0;
                }
                out += c;
                ++sinceBreak;
            }
        });
    return out;
}
