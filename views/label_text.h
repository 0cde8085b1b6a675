#pragma once
// Texts from outside the program in a label: a port's name and its songs' names, a file's name, games.json's path
// and why it could not be read. Such a text can be of any length, and a label breaks its lines only between
// words, so its least width, and the window's, is that of the text's widest word: a long enough name makes the
// window wider than any screen. Shown here, a text keeps to kMostShownCharacters, and no word of it is wider than
// a number of average characters of the label's font; what is left out stands as "…". The whole text stays where
// the user can still read it: the report, a message box, the file they chose.

class QFont;
class QString;

constexpr int kMostShownCharacters = 400;
constexpr int kWidestWordCharacters = 80;   // a line of its own across the window
constexpr int kWidestWordInColumn = 30;     // a column of a table, beside others

// `text` as a label in `font` shows it, no word wider than `widestWord` average characters.
QString fittedToLabel(const QString& text, const QFont& font, int widestWord = kWidestWordCharacters);
