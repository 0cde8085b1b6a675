#pragma once
// The "Utility functions & engine reference" dialog: the port engine's utility-library calls for the library
// version of the opened port, searchable and copyable, plus a tab with the engine reference for hack code.

#include <QString>

#include <set>
#include <string>
#include <vector>

class QTableWidget;
class QWidget;

namespace mrv {
struct JsonValue;
}

// One row of the function table.
struct LibraryFunction {
    int id = 0;
    QString group;
    QString name;
    QString params;   // what goes into a0-a15
    QString returns;  // what comes back in r0-r15
    QString desc;
};

// What the dialog shows: the rows in load order and the texts around them.
struct LibraryListing {
    int version = 1;
    std::vector<LibraryFunction> rows;
    QString calling;   // how hack code calls the library
    QString chipNote;  // the library and the coprocessor chips; may be empty
    QString header;    // "Library version ..." line
};

// The library version of a port's "library" member: "lib_ver" cut toward zero and kept within 1..99
// (1 when missing or not a number).
int libraryVersion(const mrv::JsonValue& lib);

// The function ids a port carries, from the keys of its "library"."ids" member: "12", or a range "40-43"; every id
// lands in 0..255.
std::set<int> libraryIds(const mrv::JsonValue& lib);

// The leading integer of a key: optional white space, an optional sign, decimal digits; 0 without digits. Runs
// too long for an int stop at the int's limits.
int leadingInt(const std::string& text);

// Everything the dialog lists for a port's JSON description: the compiled-in file of its library version, or,
// for a version this program has no file for, the port's own one-line signatures.
LibraryListing loadLibraryListing(const std::string& docJson);

// Appends the compiled-in engine reference as HTML and as plain text; appends nothing when it can't be read.
void buildEngineReference(QString& html, QString& plain);

// The text "Copy all as text" puts on the clipboard: the calling text, every row in vector order, then the plain
// engine reference.
QString libraryCopyText(const std::vector<LibraryFunction>& rows, const QString& calling, const QString& plain);

// Handlers of the dialog, each holding what it works on.
struct resizeLibraryRows {
    QTableWidget* table;
    void operator()() const;
};

struct filterLibraryTable {
    QTableWidget* table;
    void operator()(const QString& text) const;
};

struct copyLibraryText {
    const std::vector<LibraryFunction>* rows;
    QString calling;
    QString plain;
    void operator()() const;
};

// Builds the dialog and runs it modally. With MRV_LIBSHOT set it saves a picture of itself to that path instead
// and returns at once; a picture it can't save is said on standard error and makes it return false.
bool showLibraryReference(QWidget* parent, const std::string& docJson);
