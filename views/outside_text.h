#pragma once
// Texts from outside the program as the window shows them: a port's name and its songs' names, a file's name,
// games.json with its path and entries. Such a text can be of any length, and can be one word of any length.
//
// A label breaks its lines only between words, so its least width, and the window's, is that of the text's widest
// word: a long enough name makes the window wider than any screen. A word is what no line can be broken inside: a run
// of letters, but also words joined by no-break spaces or word joiners, a letter under any number of marks, a run of
// Hangul (Korean breaks at spaces), or what shaping draws as one (an emoji under skin tones). Qt's own text engine,
// which lays out labels and documents, tells where words end. Fitted to a label, a text keeps to
// kMostShownCharacters, and no word of it is wider than a number of average characters of the label's font; what is
// left out stands as "…". The whole text stays where the user can still read it: the report, a message box, the
// file they chose.
//
// A document (the report) breaks a word that doesn't fit anywhere, but it finds where at a cost that grows with the
// square of the word's length, and it places a letter's marks at such a cost too: a name of 100,000 letters, or one
// letter under 100,000 marks, takes seconds to lay out. In a document such a run gets places to break.

#include <QChar>
#include <QStringList>

class QFont;
class QString;

constexpr int kMostShownCharacters = 400;
constexpr int kWidestWordCharacters = 80;   // a line of its own across the window
constexpr int kWidestWordInColumn = 30;     // a column of a table, beside others

// `text` as a label in `font` shows it, no word wider than `widestWord` average characters.
QString fittedToLabel(const QString& text, const QFont& font, int widestWord = kWidestWordCharacters);

// Words of more than kLongestUnbrokenRun UTF-16 units get a place to break every kBreakEvery units, between two
// characters; a character longer than that (a letter under a pile of marks) gets them inside too, every kBreakEvery
// units of it, though never between the two halves of a code point. Shorter words, such as a SHA-256 digest or a
// file's name, stay as they are. Here words are found without shaping, which would cost seconds for a letter under
// marks: a run that only shaping draws as one (skin tones after each other) is words of a character each.
constexpr int kLongestUnbrokenRun = 256;
constexpr int kBreakEvery = 64;
// What a document shows at a place to break.
constexpr QChar kPlaceToBreak(0x200B);

// `text` cut at its places to break, for a document to show with kPlaceToBreak between the pieces: one piece when it
// needs none. Each kPlaceToBreak must differ in format from the pieces around it, so that the document shapes the
// pieces apart: a zero-width space alone is left out of shaping, and the marks after it would still be placed as
// one letter's.
QStringList cutAtPlacesToBreak(const QString& text);
