#pragma once
// Texts from outside the program as the window shows them: a port's name and its songs' names, a file's name,
// games.json with its path and entries. Such a text can be of any length, and can be one word of any length.
//
// A label breaks its lines only between words, so its least width, and the window's, is that of the text's widest
// word: a long enough name makes the window wider than any screen. Fitted to a label, a text keeps to
// kMostShownCharacters, and no word of it is wider than a number of average characters of the label's font; what
// is left out stands as "…". The whole text stays where the user can still read it: the report, a message box, the
// file they chose.
//
// A document (the report) breaks a word that doesn't fit anywhere, but it finds where at a cost that grows with the
// square of the word's length: a name of 100,000 letters takes seconds to lay out. In a document such a run gets
// places to break.

#include <QChar>

class QFont;
class QString;

constexpr int kMostShownCharacters = 400;
constexpr int kWidestWordCharacters = 80;   // a line of its own across the window
constexpr int kWidestWordInColumn = 30;     // a column of a table, beside others

// `text` as a label in `font` shows it, no word wider than `widestWord` average characters.
QString fittedToLabel(const QString& text, const QFont& font, int widestWord = kWidestWordCharacters);

// Runs of more than kLongestUnbrokenRun characters without a space get a place to break (a zero-width space) every
// kBreakEvery characters; shorter ones, such as a SHA-256 digest or a file's name, stay as they are.
constexpr int kLongestUnbrokenRun = 256;
constexpr int kBreakEvery = 64;
constexpr QChar kPlaceToBreak(0x200B);

// `text` with its places to break, for a document.
QString breakableText(const QString& text);
