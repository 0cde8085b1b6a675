#pragma once
// Helpers for the window tests: fixture files in a temporary folder (an NES ROM with its games.json and base
// patch, a built port), a way into the window's private state, and a closer for the modal boxes and file dialogs
// that the window's slots open.

#include "app/main_window.h"
#include "core/file_io.h"
#include "core/patch.h"
#include "tests/fixtures/games_fixture.h"
#include "tests/fixtures/nes_fixture.h"
#include "tests/fixtures/port_fixture.h"
#include "views/qt_convert.h"
#include "views/shine_icon.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Every private member of the window the tests look at, by reference.
struct MainWindowTestAccess {
    static mrv::GameDb& db(MainWindow& w) { return w.db; }
    static bool dbLoaded(MainWindow& w) { return w.dbLoaded; }
    static QString& dbError(MainWindow& w) { return w.dbError; }
    static ShineIcon* shine(MainWindow& w) { return w.shine; }
    static mrv::PortImage& port(MainWindow& w) { return w.port; }
    static mrv::Bytes& nesFileBytes(MainWindow& w) { return w.nesFileBytes; }
    static mrv::Bytes& nesNormalized(MainWindow& w) { return w.nesNormalized; }
    static const mrv::Game*& game(MainWindow& w) { return w.game; }
    static std::string& docJson(MainWindow& w) { return w.docJson; }
    static QLabel* statusLabel(MainWindow& w) { return w.statusLabel; }
    static QTabWidget* tabs(MainWindow& w) { return w.tabs; }
    static std::map<int, QCheckBox*>& switchBoxes(MainWindow& w) { return w.switchBoxes; }
    static QComboBox*& glyphSetCombo(MainWindow& w) { return w.glyphSetCombo; }
    static QComboBox*& presetCombo(MainWindow& w) { return w.presetCombo; }
    static QSpinBox*& turboSpin(MainWindow& w) { return w.turboSpin; }
    static QSpinBox*& chordSpin(MainWindow& w) { return w.chordSpin; }
    static QRadioButton* size2MB(MainWindow& w) { return w.size2MB; }
    static QPushButton*& savePatchButton(MainWindow& w) { return w.savePatchButton; }
    static bool& updating(MainWindow& w) { return w.updating; }
    static std::map<int, MainWindow::MusicPick>& musicPicks(MainWindow& w) { return w.musicPicks; }
    static QTextBrowser* report(MainWindow& w) { return w.report; }
    static QWidget* reportPage(MainWindow& w) { return w.reportPage; }
    static QWidget* outputPage(MainWindow& w) { return w.outputPage; }
    static QString& nesFileName(MainWindow& w) { return w.nesFileName; }
    static QString& portOrigin(MainWindow& w) { return w.portOrigin; }
    static QString& nesFilePath(MainWindow& w) { return w.nesFilePath; }
    static QString& portFilePath(MainWindow& w) { return w.portFilePath; }
    static std::string& matchNote(MainWindow& w) { return w.matchNote; }
    // Option widgets (Switches, Controls, Splash && Sound, Output size) and the codes box.
    static QComboBox* paletteCombo(MainWindow& w) { return w.paletteCombo; }
    static QComboBox* chipCombo(MainWindow& w) { return w.chipCombo; }
    static QPlainTextEdit* ggEdit(MainWindow& w) { return w.ggEdit; }
    static QLabel* ggResult(MainWindow& w) { return w.ggResult; }
    static std::vector<QComboBox*>& padCombos(MainWindow& w) { return w.padCombos; }
    static QLabel* turboRate(MainWindow& w) { return w.turboRate; }
    static std::vector<QLabel*>& splashSoundLabels(MainWindow& w) { return w.splashSoundLabels; }
    static std::vector<QPushButton*>& splashRemoveButtons(MainWindow& w) { return w.splashRemoveButtons; }
    static QRadioButton* sizeAsIs(MainWindow& w) { return w.sizeAsIs; }
    static QRadioButton* size4MB(MainWindow& w) { return w.size4MB; }
    static QLabel* sizeInfo(MainWindow& w) { return w.sizeInfo; }
    static void checkCodes(MainWindow& w) { w.checkCodes(); }
    static mrv::Bytes codeNes(MainWindow& w) { return w.codeNes(); }
    static mrv::PortImage buildOutputImage(MainWindow& w) { return w.buildOutputImage(); }
    static auto& fileNameHook(MainWindow& w) { return w.fileNameHook; }

    static QString flagDescription(MainWindow& w, const char* key) { return w.flagDescription(key); }
    static void loadPortImage(MainWindow& w, const mrv::PortImage& image, const QString& origin)
    {
        w.loadPortImage(image, origin);
    }
    template <typename Action>
    static void guarded(MainWindow& w, Action&& action)
    {
        w.guarded(std::forward<Action>(action));
    }
    static void fill(MainWindow& w, const std::function<void()>& inside)
    {
        MainWindow::UpdatingScope scope(w.updating);
        inside();
    }
};

namespace appfix {

using Access = MainWindowTestAccess;

// Calls one of the window's slots through its meta-object, as a button or the screenshot script would.
inline void invoke(MainWindow& w, const char* slot)
{
    QMetaObject::invokeMethod(&w, slot, Qt::DirectConnection);
}

inline void invoke(MainWindow& w, const char* slot, const QString& path)
{
    QMetaObject::invokeMethod(&w, slot, Qt::DirectConnection, Q_ARG(QString, path));
}

inline void writeBytes(const QString& path, const mrv::Bytes& bytes)
{
    mrv::writeFile(pathToUtf8(path), bytes);
}

inline void writeText(const QString& path, const std::string& text)
{
    writeBytes(path, mrv::Bytes(text.begin(), text.end()));
}

// A folder holding what a user has: games/games.json with base patches beside it, the NES ROMs those patches
// were made from, and the ports they build. Construct it, then make it the working directory before the window is
// built, so the window finds games/games.json there.
class SampleSet {
public:
    // The games of the set: the sample games, each with a port built from its own ROM (the port carries that ROM).
    explicit SampleSet(std::vector<mrv::fixture::GameSpec> specs = mrv::fixture::sampleGames(),
                       mrv::fixture::PortOptions portOptions = {})
        : games(std::move(specs))
    {
        QDir(root()).mkpath(QStringLiteral("games"));
        for (const mrv::fixture::GameSpec& g : games) {
            const mrv::Bytes rom = g.makeRom();
            mrv::fixture::PortOptions o = portOptions;
            o.portName = g.port.empty() ? g.id : g.port;
            o.nes = rom;
            mrv::Bytes built = mrv::fixture::makePort(o);
            writeBytes(nesPath(g.id), rom);
            writeBytes(gamesDir() + QLatin1Char('/') + toQString(g.patchName()), mrv::createBps(rom, built, "fixture"));
            ports.push_back(std::move(built));
        }
        writeText(gamesJsonPath(), mrv::fixture::gamesJson(games));
    }

    QString root() const { return dir.path(); }
    QString gamesDir() const { return root() + QStringLiteral("/games"); }
    QString gamesJsonPath() const { return gamesDir() + QStringLiteral("/games.json"); }
    QString nesPath(const std::string& id) const { return root() + QLatin1Char('/') + toQString(id) + QStringLiteral(".nes"); }
    QString path(const QString& name) const { return root() + QLatin1Char('/') + name; }

    // Writes a file into the folder and gives its path.
    QString put(const QString& name, const mrv::Bytes& bytes) const
    {
        writeBytes(path(name), bytes);
        return path(name);
    }

    // Makes this folder the working directory for the life of the object that is returned.
    struct Cwd {
        explicit Cwd(const QString& to) : saved(QDir::currentPath()) { QDir::setCurrent(to); }
        ~Cwd() { QDir::setCurrent(saved); }
        QString saved;
    };

    std::vector<mrv::fixture::GameSpec> games;
    std::vector<mrv::Bytes> ports; // what each game's base patch builds, same order as games

private:
    QTemporaryDir dir;
};

// Answers the window's file dialogs in the user's place, in order, through the window's file-name hook, and
// records what each dialog was asked. Answers run out -> the dialog counts as cancelled.
struct FileDialogScript {
    void attach(MainWindow& w)
    {
        w.fileNameHook = [this](const QString& caption, const QString& startPath, const QString& filter) {
            captions << caption;
            startPaths << startPath;
            filters << filter;
            if (answers.empty())
                return QString();
            const QString a = answers.front();
            answers.pop_front();
            return a;
        };
    }

    std::deque<QString> answers;
    QStringList captions, startPaths, filters;
};

// What a closed modal box showed.
struct SeenBox {
    QString windowTitle;
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat textFormat = Qt::AutoText;
    QStringList buttons;
    QStringList fontFamilies;
    QFont::StyleHint styleHint = QFont::AnyStyle;
    bool busyCursor = false; // an override cursor was up while the box showed
    // Every text of the box shows as typed: its labels take no markup and open no link.
    bool textsShownAsTyped = false;
    // The box closed on a click given through the event system, as a user's click comes, not only on a call.
    bool closedByUserClick = false;
};

// Whether every label of the box shows its text as typed and opens no link.
inline bool showsTextsAsTyped(const QMessageBox& box)
{
    for (const QLabel* label : box.findChildren<QLabel*>())
        if (!label->text().isEmpty() && (label->textFormat() != Qt::PlainText || label->openExternalLinks()))
            return false;
    return true;
}

// Watches for the modal widgets that a slot opens and answers them from a queue: message boxes get the button
// with the queued text clicked ("" = the first accepting button), file dialogs get the queued path chosen ("" =
// cancelled). Everything seen is recorded. Answers run out -> boxes are closed with their first button, dialogs
// cancelled, so a test never hangs on a box it didn't expect. A box's button is clicked as a user would, through
// the event system (where an input filter would see it); only a box that ignores that is closed by a call, and
// recorded as such.
class ModalCloser {
public:
    ModalCloser()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { poll(); });
        timer.start();
    }

    void answer(const QString& buttonOrPath) { answers.push_back(buttonOrPath); }

    std::vector<SeenBox> boxes;
    QStringList dialogCaptions;
    QStringList dialogFilters;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled)
            return;
        handled = modal;
        const QString reply = answers.empty() ? QString() : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            SeenBox seen;
            seen.windowTitle = box->windowTitle();
            seen.text = box->text();
            seen.informativeText = box->informativeText();
            seen.icon = box->icon();
            seen.textFormat = box->textFormat();
            seen.fontFamilies = box->font().families();
            seen.styleHint = box->font().styleHint();
            seen.busyCursor = QGuiApplication::overrideCursor() != nullptr;
            seen.textsShownAsTyped = showsTextsAsTyped(*box);
            QAbstractButton* press = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                seen.buttons << b->text();
                if (!reply.isEmpty() && b->text() == reply)
                    press = b;
            }
            if (!press && !box->buttons().isEmpty())
                press = box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok) : box->buttons().front();
            shootBox(box);
            if (press) {
                QTest::mouseClick(press, Qt::LeftButton);
                seen.closedByUserClick = !box->isVisible();
                if (!seen.closedByUserClick)
                    press->click();
            } else {
                box->reject();
            }
            boxes.push_back(seen);
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialogCaptions << dialog->windowTitle();
            dialogFilters << dialog->nameFilters().join(QStringLiteral(";;"));
            if (reply.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(reply);
                static_cast<QDialog*>(dialog)->accept(); // public as a QDialog; the override checks the file
            }
        } else {
            modal->close();
        }
    }

    // With MRV_TEST_SHOTS set, a picture of each box as it was answered.
    static void shootBox(QMessageBox* box)
    {
        const QString dir = qEnvironmentVariable("MRV_TEST_SHOTS");
        if (dir.isEmpty())
            return;
        static int count = 0;
        QDir().mkpath(dir);
        box->grab().save(QStringLiteral("%1/box_%2_%3.png").arg(dir).arg(++count).arg(box->windowTitle().replace(QLatin1Char(' '), QLatin1Char('_'))));
    }

    QTimer timer;
    std::deque<QString> answers;
    QPointer<QWidget> handled;
};

// A widget a user reads or works: a label, button, box, selector, spin box or text field.
inline bool isControl(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w);
}

// The visible controls of a page; the line edit inside a spin box or a selector is part of it, not one of its own.
inline QList<QWidget*> visibleControls(QWidget* page)
{
    auto insideControl = [page](const QWidget* w) {
        for (const QWidget* up = w->parentWidget(); up && up != page; up = up->parentWidget())
            if (isControl(up))
                return true;
        return false;
    };
    QList<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (w->isVisible() && isControl(w) && !insideControl(w))
            controls.append(w);
    return controls;
}

// A control's class and the start of its text, for a failure message.
inline QString controlName(const QWidget* w)
{
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (auto* box = qobject_cast<const QComboBox*>(w))
        text = box->currentText();
    else if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        text = spin->text();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40));
}

// Whether a control has the room to show its whole text at its present size.
inline bool showsWholeText(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap())
            return label->height() >= label->heightForWidth(label->width());
        const QSize need = label->minimumSizeHint();
        return label->width() >= need.width() && label->height() >= need.height();
    }
    if (auto* box = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        return box->fontMetrics().horizontalAdvance(box->currentText()) <= field.width();
    }
    if (qobject_cast<const QPlainTextEdit*>(w))
        return true; // it scrolls
    const QSize need = qobject_cast<const QAbstractSpinBox*>(w) ? w->minimumSizeHint() : w->sizeHint();
    return w->width() >= need.width() && w->height() >= need.height();
}

// The widget that cuts a control off (a group box, the page), or none. The search ends at the page or at a scroll
// area's view, which brings all of its content into sight.
inline const QWidget* cutOffBy(const QWidget* w, const QWidget* page)
{
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
        auto* scroll = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
        if (scroll && scroll->viewport() == up)
            return nullptr;
        if (!up->rect().contains(QRect(w->mapTo(up, QPoint(0, 0)), w->size())))
            return up;
        if (up == page)
            return nullptr;
    }
    return nullptr;
}

// What a user can't read of a page as it is laid out on screen now: every visible control whose text doesn't fit
// in it, that is cut off by the widgets it sits in, or that overlaps another control. One line per fault; empty
// when the whole page can be read.
inline QStringList unreadableParts(QWidget* page)
{
    const QList<QWidget*> controls = visibleControls(page);
    QStringList faults;
    for (const QWidget* w : controls) {
        if (!showsWholeText(w))
            faults << controlName(w) + QStringLiteral(" doesn't show its whole text");
        if (const QWidget* cutter = cutOffBy(w, page))
            faults << controlName(w) + QStringLiteral(" is cut off by a ") +
                          QString::fromLatin1(cutter->metaObject()->className());
    }
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype k = i + 1; k < controls.size(); ++k) {
            const QRect a(controls[i]->mapTo(page, QPoint(0, 0)), controls[i]->size());
            const QRect b(controls[k]->mapTo(page, QPoint(0, 0)), controls[k]->size());
            if (a.intersects(b))
                faults << controlName(controls[i]) + QStringLiteral(" overlaps ") + controlName(controls[k]);
        }
    return faults;
}

// Saves a picture of the window when MRV_TEST_SHOTS names a folder, so a person can look at each state.
inline void shoot(QWidget& w, const QString& name)
{
    const QString dir = qEnvironmentVariable("MRV_TEST_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace appfix
