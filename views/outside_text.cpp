#include "views/outside_text.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QTextBoundaryFinder>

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

// Calls `visit(word, gap)` for each piece of `text` in order: a word is what no line can be broken inside, the gap
// the white space after it, where a line can end.
template <typename Visit>
void forEachWord(const QString& text, Visit visit)
{
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    for (qsizetype at = 0, end = lines.toNextBoundary(); end > at; at = end, end = lines.toNextBoundary()) {
        qsizetype wordEnd = end;
        while (wordEnd > at && text.at(wordEnd - 1).isSpace())
            --wordEnd;
        visit(QStringView(text).sliced(at, wordEnd - at), QStringView(text).sliced(wordEnd, end - wordEnd));
    }
}

} // namespace

QString fittedToLabel(const QString& text, const QFont& font, int widestWord)
{
    const QFontMetrics metrics(font);
    const int widest = metrics.averageCharWidth() * widestWord;
    const QString shown = cutToLength(text, kMostShownCharacters);
    QString fitted;
    fitted.reserve(shown.size() + 1);
    forEachWord(shown, [&](QStringView word, QStringView gap) {
        const QString whole = word.toString();
        fitted +=
            metrics.horizontalAdvance(whole) > widest ? metrics.elidedText(whole, Qt::ElideMiddle, widest) : whole;
        fitted += gap;
    });
    return fitted;
}

QStringList cutAtPlacesToBreak(const QString& text)
{
    QStringList pieces(1);
    forEachWord(text, [&](QStringView word, QStringView gap) {
        if (word.size() > kLongestUnbrokenRun) {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
            qsizetype sinceBreak = 0;
            qsizetype ofCharacter = 0; // units of the current character since it began, or since a break inside it
            for (qsizetype i = 0; i < word.size(); ++i) {
                characters.setPosition(i);
                if (characters.isAtBoundary())
                    ofCharacter = 0;
                // Between two characters, or inside one that has run kBreakEvery units, but never inside a code point.
                const bool mayBreak = ofCharacter == 0 || (ofCharacter >= kBreakEvery && !word.at(i).isLowSurrogate());
                if (sinceBreak >= kBreakEvery && mayBreak) {
                    pieces.append(QString());
                    sinceBreak = 0;
                    ofCharacter = 0;
                }
                pieces.back() += word.at(i);
                ++sinceBreak;
                ++ofCharacter;
            }
        } else {
            pieces.back() += word;
        }
        pieces.back() += gap;
    });
    return pieces;
}
