#include "views/outside_text.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QTextBoundaryFinder>

// QTextEngine is what QLabel, QTextLayout and QTextDocument lay text out with; its break rules are only reachable
// through Qt's private headers.
#include <private/qtextengine_p.h>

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

// `word` cut to `widest` pixels with "…" in its middle. Where that keeps nothing of it (its first or last character
// alone takes more than half the room, such as a run of skin tones drawn as one), "…" stands for its start instead,
// keeping a file's extension, or else for its end. Such a cut counts only if it fits once shaped on its own: Myanmar
// signs parted from their letter are drawn wider than they were measured within the word.
QString elided(const QFontMetrics& metrics, const QString& word, int widest)
{
    const QString middle = metrics.elidedText(word, Qt::ElideMiddle, widest);
    if (middle != kEllipsis)
        return middle;
    for (const Qt::TextElideMode mode : {Qt::ElideLeft, Qt::ElideRight}) {
        const QString cut = metrics.elidedText(word, mode, widest);
        if (cut != kEllipsis && metrics.horizontalAdvance(cut) <= widest)
            return cut;
    }
    return middle;
}

// A break the text engine allows can fall inside what shaping then draws as one glyph cluster (skin tones after an
// emoji or after each other, Myanmar signs after their letter), and a line never ends inside a cluster. Only shaping
// tells where the clusters are, and it costs what laying the text out does: seconds for a letter under 100,000 marks.
enum class Clusters {
    Shaped,   // each run of the text that holds a break between two of its characters is shaped, and a break
              // inside a cluster is left out
    Unshaped, // every break the engine allows is taken, inside a cluster too
};

// Calls `visit(word, gap)` for each piece of `text` in order: a word is what no line can be broken inside, the gap
// the white space after it, where a line can end. The breaks are those of the text engine that labels and documents
// lay text out with, as `font` shows it: its line-break rules run over the text cut into runs of one script, and keep
// a run of Hangul whole, as Korean breaks at spaces.
template <typename Visit>
void forEachWord(const QString& text, const QFont& font, Clusters clusters, Visit visit)
{
    QTextEngine engine(text, font);
    const QCharAttributes* attributes = engine.attributes();
    if (!attributes) { // the engine had no memory for them: no break at all
        visit(QStringView(text), QStringView());
        return;
    }
    qsizetype wordStart = 0;
    const auto endWordAt = [&](qsizetype end) {
        qsizetype wordEnd = end;
        while (wordEnd > wordStart && text.at(wordEnd - 1).isSpace())
            --wordEnd;
        const QStringView all(text);
        visit(all.sliced(wordStart, wordEnd - wordStart), all.sliced(wordEnd, end - wordEnd));
        wordStart = end;
    };
    // The engine shapes the text run by run (its items), so a cluster never goes past the end of one.
    for (int item = 0; item < engine.layoutData->items.size(); ++item) {
        const qsizetype from = engine.layoutData->items.at(item).position;
        const qsizetype to = from + engine.length(item);
        const unsigned short* glyphOf = nullptr; // each unit's first glyph, once the item is shaped
        for (qsizetype at = from; at < to; ++at) {
            if (at == 0 || !attributes[at].lineBreak)
                continue;
            if (at > from && clusters == Clusters::Shaped) {
                if (!glyphOf) {
                    engine.shape(item);
                    attributes = engine.attributes(); // shaping can move the engine's memory
                    glyphOf = engine.logClusters(&engine.layoutData->items.at(item));
                }
                if (glyphOf[at - from] == glyphOf[at - from - 1])
                    continue;
            }
            endWordAt(at);
        }
    }
    if (!text.isEmpty())
        endWordAt(text.size());
}

} // namespace

QString fittedToLabel(const QString& text, const QFont& font, int widestWord)
{
    const QFontMetrics metrics(font);
    const int widest = metrics.averageCharWidth() * widestWord;
    const QString shown = cutToLength(text, kMostShownCharacters);
    QString fitted;
    fitted.reserve(shown.size() + 1);
    // The label shapes the text anyway, and it is short.
    forEachWord(shown, font, Clusters::Shaped, [&](QStringView word, QStringView gap) {
        const QString whole = word.toString();
        fitted += metrics.horizontalAdvance(whole) > widest ? elided(metrics, whole, widest) : whole;
        fitted += gap;
    });
    return fitted;
}

QStringList cutAtPlacesToBreak(const QString& text)
{
    QStringList pieces(1);
    // Unshaped: a document's text can be any length, and shaping a letter under marks costs seconds. So a run that
    // only shaping joins (skin tones, Myanmar signs) gets no places to break and stays on one line, but the document
    // lays it out about as fast as a broken one. Without shaping, the font plays no part in the breaks.
    forEachWord(text, QFont(), Clusters::Unshaped, [&](QStringView word, QStringView gap) {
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
