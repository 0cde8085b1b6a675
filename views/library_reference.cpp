/*
 * Builds the library reference dialog from a port's JSON description and compiled-in resources.
 * loadLibraryListing reads the port's library version and ids, then takes the rows from that
 * version's resource file, keeping only the port's ids. When there is no such file, it falls back
 * to the port's own signatures. buildEngineReference turns reference.json into both HTML and plain
 * text. showLibraryReference puts both into tabs with a search box and a copy button, whose
 * handlers are the small functor structs defined here. The listing stays on showLibraryReference's
 * stack for the whole modal run, because the copy handler holds a pointer to its rows.
 */
#include "views/library_reference.h"

#include "core/json.h"
#include "core/text_scan.h"
#include "views/output_file.h"
#include "views/qt_convert.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

namespace {

QString stringMember(const mrv::JsonValue& v, const char* key)
{
    return toQString(v[key].stringOr(std::string()));
}

// A JSON number as an int, cut toward zero. The limits are applied while the value is still a double, since
// converting an out-of-range double to int is undefined.
int clampedInt(double d, int lo, int hi)
{
    // NaN compares false with everything, so it is caught explicitly and mapped to lo. Example:
    // 3.9 within 1..99 gives 3, and 150.0 gives 99.
    if (std::isnan(d) || d < double(lo))
        return lo;
    if (d > double(hi))
        return hi;
    return int(d);
}

// The whole resource, or nothing when it can't be opened.
bool readResource(const QString& path, std::string& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    out.assign(data.constData(), std::size_t(data.size()));
    return true;
}

const QString kEngineTabNote = QStringLiteral(
    "<br>The <b>Engine reference</b> tab covers everything else hack code can use: the trampolines, saves (.srm "
    "files), text and the overlay, the hack registry, the memory map, the ROM layout, chords, splash screens, MSU-1, "
    "palette tables and the coprocessor chips.");

} // namespace

int leadingInt(const std::string& text)
{
    bool negative = false;
    std::size_t i = mrv::skipSpaceAndSign(text, negative);
    // Digits beyond what an int holds only push the value further out, so the sum stops growing at the limit.
    const long long limit = negative ? -(long long)INT_MIN : (long long)INT_MAX;
    long long value = 0;
    // The loop ends at the first character decimalDigit rejects, so "12abc" gives 12 and "40-43"
    // gives 40.
    for (; i < text.size() && mrv::decimalDigit(text[i]) >= 0; ++i)
        value = std::min(limit, value * 10 + mrv::decimalDigit(text[i]));
    return int(negative ? -value : value);
}

int libraryVersion(const mrv::JsonValue& lib)
{
    return clampedInt(lib["lib_ver"].numberOr(1.0), 1, 99);
}

std::set<int> libraryIds(const mrv::JsonValue& lib)
{
    std::set<int> ids;
    const mrv::JsonValue& members = lib["ids"];
    // A missing or non-object ids member gives an empty set, which loadLibraryListing treats as no
    // filter at all.
    if (members.type != mrv::JsonValue::Object)
        return ids;
    for (const auto& member : members.object) {
        const std::string& key = member.first;
        const int first = leadingInt(key);
        const std::size_t dash = key.find('-');
        // Example: key "40-43" gives 40 and 43, and key "12" gives 12 for both ends.
        const int last = dash == std::string::npos ? first : leadingInt(key.substr(dash + 1));
        const int lo = std::clamp(first, 0, 255);
        // hi is clamped from lo, so a reversed key such as "43-40" yields only 43, and ends
        // outside 0..255 are pulled into that range.
        const int hi = std::clamp(last, lo, 255);
        for (int id = lo; id <= hi; ++id)
            ids.insert(id);
    }
    return ids;
}

LibraryListing loadLibraryListing(const std::string& docJson)
{
    const mrv::JsonValue doc = mrv::parseJsonOrNull(docJson);
    const mrv::JsonValue& lib = doc["library"];

    LibraryListing listing;
    listing.version = libraryVersion(lib);
    const std::set<int> ids = libraryIds(lib);

    std::string text;
    // Example: version 3 opens :/library/library_v3.json; a version with no such resource goes to
    // the fallback below.
    if (readResource(QStringLiteral(":/library/library_v%1.json").arg(listing.version), text)) {
        mrv::JsonValue file;
        // A resource that is found but doesn't parse leaves file as a default value, and the
        // listing still returns from this branch instead of falling back to the signatures.
        try {
            file = mrv::parseJson(text);
        } catch (const std::exception&) {
            file = mrv::JsonValue();
        }
        listing.calling = stringMember(file, "calling");
        listing.chipNote = stringMember(file, "superfx");
        for (const mrv::JsonValue& f : file["functions"].array) {
            const mrv::JsonValue& idValue = f["id"];
            // An id that is missing or not a number counts as 0.
            const int id = idValue.type == mrv::JsonValue::Number ? clampedInt(idValue.number, INT_MIN, INT_MAX) : 0;
            // An empty id set keeps every function; otherwise only the port's ids are listed.
            if (!ids.empty() && !ids.count(id))
                continue;
            listing.rows.push_back(LibraryFunction{id, stringMember(f, "group"), stringMember(f, "name"),
                                                   stringMember(f, "params"), stringMember(f, "returns"),
                                                   stringMember(f, "desc")});
        }
        listing.header = QStringLiteral("Library version %1: %2 functions.")
                             .arg(listing.version)
                             .arg(qsizetype(listing.rows.size()));
        return listing;
    }

    // A version newer than this program: all there is are the port's own one-line signatures.
    const mrv::JsonValue& members = lib["ids"];
    if (members.type == mrv::JsonValue::Object) {
        for (const auto& member : members.object) {
            // Example: "draw_box x y w h" splits at its first space into the name draw_box and the
            // description "x y w h"; a non-string value leaves both empty.
            const QString signature = member.second.type == mrv::JsonValue::String ? toQString(member.second.string)
                                                                                     : QString();
            LibraryFunction row;
            // Only the key's leading number is kept, so a range key such as "40-43" becomes one
            // row with id 40.
            row.id = leadingInt(member.first);
            const qsizetype sp = signature.indexOf(QLatin1Char(' '));
            row.name = sp < 0 ? signature : signature.left(sp);
            row.desc = sp < 0 ? QString() : signature.mid(sp + 1);
            listing.rows.push_back(row);
        }
    }
    // Keys come in text order ("10" before "9"); the table wants them by number.
    std::stable_sort(listing.rows.begin(), listing.rows.end(),
                     [](const LibraryFunction& a, const LibraryFunction& b) { return a.id < b.id; });
    listing.calling = QStringLiteral("lib_call: ") + stringMember(lib, "slot") + QStringLiteral(". Arguments ")
                      + stringMember(lib, "args") + QStringLiteral(", results ") + stringMember(lib, "results")
                      + QStringLiteral(". ") + stringMember(lib, "return");
    listing.header = QStringLiteral("Library version %1 (this patcher has no detailed notes for it: the ROM's own "
                                    "one-line signatures are shown).")
                         .arg(listing.version);
    return listing;
}

void buildEngineReference(QString& html, QString& plain)
{
    std::string text;
    if (!readResource(QStringLiteral(":/library/reference.json"), text))
        return;
    mrv::JsonValue doc;
    try {
        doc = mrv::parseJson(text);
    } catch (const std::exception&) {
        return;
    }
    for (const mrv::JsonValue& section : doc["sections"].array) {
        const QString title = stringMember(section, "title");
        // Only the HTML copy is escaped; the plain copy keeps titles and lines as written.
        html += QStringLiteral("<h3>") + title.toHtmlEscaped() + QStringLiteral("</h3>");
        plain += title + QLatin1Char('\n');
        bool listOpen = false;
        // Blank lines are kept, and each becomes an empty paragraph.
        const QStringList lines = stringMember(section, "text").split(QLatin1Char('\n'), Qt::KeepEmptyParts);
        for (const QString& line : lines) {
            // Consecutive "- " lines share one list; any other line closes it first, and a list
            // still open at the section's end is closed after the loop.
            if (line.startsWith(QLatin1String("- "))) {
                if (!listOpen) {
                    html += QStringLiteral("<ul>");
                    listOpen = true;
                }
                const QString item = line.mid(2);
                html += QStringLiteral("<li>") + item.toHtmlEscaped() + QStringLiteral("</li>");
                plain += QStringLiteral("  * ") + item + QLatin1Char('\n');
            } else {
                if (listOpen) {
                    html += QStringLiteral("</ul>");
                    listOpen = false;
                }
                html += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
                plain += line + QLatin1Char('\n');
            }
        }
        if (listOpen)
            html += QStringLiteral("</ul>");
        plain += QLatin1Char('\n');
    }
}

QString libraryCopyText(const std::vector<LibraryFunction>& rows, const QString& calling, const QString& plain)
{
    QString text = calling + QStringLiteral("\n\n");
    for (const LibraryFunction& r : rows) {
        // One pass over the pattern, so a per cent sign inside a field is copied as it is.
        text += QStringLiteral("%1  %2  [%3]\n    in:  %4\n    out: %5\n    %6\n\n")
                    .arg(QString::number(r.id), r.name, r.group, r.params, r.returns, r.desc);
    }
    return text + plain;
}

void resizeLibraryRows::operator()() const
{
    table->resizeRowsToContents();
}

void filterLibraryTable::operator()(const QString& text) const
{
    // Empty text shows every row. Otherwise a row stays visible when any of columns 1 to 5
    // contains the text, ignoring case; the ID column is not searched.
    for (int r = 0; r < table->rowCount(); ++r) {
        bool match = text.isEmpty();
        for (int c = 1; c <= 5 && !match; ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            match = item && item->text().indexOf(text, 0, Qt::CaseInsensitive) >= 0;
        }
        table->setRowHidden(r, !match);
    }
}

void copyLibraryText::operator()() const
{
    // Dereferences rows, so the vector it points at must outlive every click of the button.
    QGuiApplication::clipboard()->setText(libraryCopyText(*rows, calling, plain), QClipboard::Clipboard);
}

namespace {

// The line above the tabs: the library version, how hack code calls it, the chip note, and what the second tab holds.
QLabel* libraryHeader(const LibraryListing& listing)
{
    // The header and the calling text come from data and are escaped; kEngineTabNote is markup and
    // is appended as it is.
    QString html = QStringLiteral("<b>") + listing.header.toHtmlEscaped() + QStringLiteral("</b><br>")
                   + listing.calling.toHtmlEscaped();
    if (!listing.chipNote.isEmpty())
        html += QStringLiteral("<br><i>") + listing.chipNote.toHtmlEscaped() + QStringLiteral("</i>");
    html += kEngineTabNote;
    auto* header = new QLabel;
    header->setWordWrap(true);
    header->setTextFormat(Qt::RichText);
    header->setText(html);
    return header;
}

// One row per function, read-only, sorted by id; the user may sort by any column.
QTableWidget* functionTable(const std::vector<LibraryFunction>& rows)
{
    // Sorting is still off, so the items of rows[i] all land in table row i.
    auto* table = new QTableWidget(int(rows.size()), 6);
    table->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Group"), QStringLiteral("Function"),
                                      QStringLiteral("Parameters (a0-a15)"), QStringLiteral("Returns (r0-r15)"),
                                      QStringLiteral("What it does")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(true);
    table->setAlternatingRowColors(true);
    QFont bold;
    bold.setWeight(QFont::Bold);
    // Filled with sorting off, sorted once at the end.
    for (int i = 0; i < int(rows.size()); ++i) {
        const LibraryFunction& row = rows[std::size_t(i)];
        auto* idItem = new QTableWidgetItem;
        idItem->setData(Qt::DisplayRole, row.id); // an int, so the column sorts by number
        table->setItem(i, 0, idItem);
        const QString* texts[] = {&row.group, &row.name, &row.params, &row.returns, &row.desc};
        for (int c = 1; c <= 5; ++c) {
            auto* item = new QTableWidgetItem(*texts[c - 1]);
            // The tooltip holds the full text, which a stretched column may wrap or cut.
            item->setData(Qt::ToolTipRole, *texts[c - 1]);
            // Column 2 is the function name.
            if (c == 2)
                item->setFont(bold);
            table->setItem(i, c, item);
        }
    }
    QHeaderView* columns = table->horizontalHeader();
    // The ID, group and name columns fit their contents, and the three descriptive columns share
    // the rest of the width.
    for (int c = 0; c < 3; ++c)
        columns->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    for (int c = 3; c < 6; ++c)
        columns->setSectionResizeMode(c, QHeaderView::Stretch);
    // With sorting on, each setItem could move its row, and the later items for row i would land
    // in another row.
    table->setSortingEnabled(true);
    table->sortByColumn(0, Qt::AscendingOrder);
    return table;
}

// The "Functions" tab: the search box above the table.
QWidget* functionsPage(QLineEdit* search, QTableWidget* table)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(search, 0);
    layout->addWidget(table, 1);
    return page;
}

// As large as the parent's screen allows, at most 1150 x 720; without a screen, as on a 1280 x 800 one.
QSize referenceDialogSize(QWidget* parent)
{
    // Example: an available area of 1920 x 1040 gives 1150 x 720, and one of 1024 x 700 gives 984
    // x 640.
    QRect avail(0, 0, 1280, 800);
    if (parent && parent->screen())
        avail = parent->screen()->availableGeometry();
    return QSize(std::min(avail.width() - 40, 1150), std::min(avail.height() - 60, 720));
}

} // namespace

bool showLibraryReference(QWidget* parent, const std::string& docJson)
{
    // The rows outlive the dialog: the copy handler points at them while the dialog runs.
    const LibraryListing listing = loadLibraryListing(docJson);

    // The dialog lives on this stack frame, and the layouts make it the owner of every widget
    // created below.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Utility functions & engine reference"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(libraryHeader(listing), 0);

    auto* tabs = new QTabWidget;
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search (name, group, parameters, description)..."));
    search->setClearButtonEnabled(true);
    QTableWidget* table = functionTable(listing.rows);
    tabs->addTab(functionsPage(search, table), QStringLiteral("Functions"));
    QString engineHtml;
    QString enginePlain;
    buildEngineReference(engineHtml, enginePlain);
    if (!engineHtml.isEmpty()) {
        auto* browser = new QTextBrowser;
        browser->setHtml(engineHtml);
        browser->setOpenLinks(false);
        tabs->addTab(browser, QStringLiteral("Engine reference"));
    }
    // Index 1 is the engine reference tab only when that tab was added above.
    if (qEnvironmentVariable("MRV_LIBTAB") == QLatin1String("1"))
        tabs->setCurrentIndex(1);
    layout->addWidget(tabs, 1);

    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("Copy all as text"));
    auto* close = new QPushButton(QStringLiteral("Close"));
    buttons->addWidget(copy);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // Column widths decide how tall wrapped text is, so the rows are refitted whenever a section
    // resizes. The table is the context of both table handlers, so those connections end with it.
    QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, table, resizeLibraryRows{table});
    QObject::connect(search, &QLineEdit::textChanged, table, filterLibraryTable{table});
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    // The calling text and the plain reference are copied into the handler, while the rows are
    // reached through a pointer into listing.
    QObject::connect(copy, &QPushButton::clicked, &dialog, copyLibraryText{&listing.rows, listing.calling, enginePlain});

    dialog.resize(referenceDialogSize(parent));

    // Modal from the moment it shows: exec() on a dialog that is already visible doesn't make it modal any more.
    dialog.setModal(true);
    dialog.show();
    // The pending events let the layout give the columns their widths before the rows are fitted
    // to them.
    QCoreApplication::processEvents();
    table->resizeRowsToContents();

    const QString shotPath = qEnvironmentVariable("MRV_LIBSHOT");
    if (shotPath.isEmpty()) {
        // What exec returns is not used; closing the dialog in any way returns true.
        dialog.exec();
        return true;
    }
    // A second pass lets the refitted rows paint before grab() takes the picture.
    QCoreApplication::processEvents();
    // An empty reason from savePicture means the picture was saved; any other reason is printed on
    // standard error and gives false.
    return sayIfNotSaved(shotPath, savePicture(shotPath, dialog.grab().toImage()));
}
