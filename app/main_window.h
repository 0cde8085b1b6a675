#pragma once
// The program's one top-level window. It owns all running state: the game database, the current port image, the
// NES ROM it came from, the user's music picks and the widgets that the pages fill. One class, its definitions
// spread over app/main_window_<area>.cpp by page or flow.

#include "core/bytes.h"
#include "core/game_db.h"
#include "core/port_image.h"

#include <QMainWindow>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStatusBar>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTextBrowser;
class QVBoxLayout;
class GlyphEditor;
class GlyphPage;
class ShineIcon;

// codeNes is a slot that returns a buffer, so the buffer type must be known to the meta-object system.
Q_DECLARE_METATYPE(mrv::Bytes)

// The first games.json beside the program (its games folder, lib/games, ../Resources/games) or in the current
// directory's games folder; a null string when there is none. Only tests existence.
QString findGamesJson();

// Where a window of `size` sits centred on a screen's available area; nothing when that area is smaller than
// 960 x 720 and the window should fill it instead.
std::optional<QPoint> centredTopLeft(const QRect& avail, const QSize& size);

// Gives the window's tests a way in to its private state; defined by the tests only.
struct MainWindowTestAccess;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The user's audio for one MSU-1 song of the port.
    struct MusicPick {
        QString path;          // as the file dialog returned it
        double seconds = 0;    // decoded length
        bool loop = false;     // the song jumps back to loopStart at its end
        double loopStart = 0;  // seconds; used only when loop is set
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The unattended mode: opens loadPath and saves pictures of the window named from prefix. Returns the
    // program's exit status: 1 when the open failed or a file could not be saved (the reason then went to
    // standard error), else 0. With no folder of the prefix's name nothing is saved, and that is no failure.
    int runScreenshotScript(const QString& loadPath, const QString& prefix);

    // When set, the save flows ask this instead of showing a file dialog (tests answer in the user's place). Same
    // arguments as the dialogs; an empty answer is a cancel.
    std::function<QString(const QString& caption, const QString& startPath, const QString& filter)> fileNameHook;

private slots:
    void openNes();
    void openNesFile(const QString& path);
    void openPortFile(const QString& path);
    void checkCodes();
    mrv::Bytes codeNes() const;
    void openPort();
    void applyPatchFile();
    void saveRom();
    void savePatch();
    void about();

private:
    friend struct MainWindowTestAccess;

    // Runs a small action that has no dialog of its own: a failure becomes a status-bar line for 10 seconds
    // and goes no further.
    template <typename Action>
    void guarded(Action&& action)
    {
        try {
            action();
        } catch (const std::exception& e) {
            statusBar()->showMessage(QStringLiteral("Error: %1").arg(QString::fromUtf8(e.what())), 10000);
        } catch (...) {
            statusBar()->showMessage(QStringLiteral("Error"), 10000);
        }
    }
    // Sets `updating` while widgets are filled from the port and puts the previous value back on the way out,
    // also when an exception passes, so a nested fill leaves it set.
    class UpdatingScope {
    public:
        explicit UpdatingScope(bool& flag) : flag(flag), saved(flag) { flag = true; }
        ~UpdatingScope() { flag = saved; }
        UpdatingScope(const UpdatingScope&) = delete;
        UpdatingScope& operator=(const UpdatingScope&) = delete;

    private:
        bool& flag;
        bool saved;
    };

    // Construction (main_window.cpp)
    void loadGameDatabase();
    QString databaseStatus() const;
    QHBoxLayout* buildTopRow();
    void addPages();
    void enableOnlyInfoAndOutput();
    void onTabChanged(int index);
    void refreshReportIfShown();

    // Opening an NES ROM or a built port (main_window_open.cpp)
    void loadPortImage(const mrv::PortImage& image, const QString& origin);
    void showSwitchNotes();
    void enablePagesForPort();
    QString flagDescription(const char* key);
    void showNotAPort(const mrv::Bytes& image);
    void showWrongRom(const mrv::Bytes& bytes, const QString& fileName);
    void showOpenError(const std::exception& e);
    // Every box of the open flows goes through here: shown modally, or in the unattended screenshot run, where
    // nobody could dismiss it, written to standard error instead.
    void showOpenBox(QMessageBox& box);

    // Info page: the ROM report
    QWidget* buildReportPage();
    void refreshReport();

    // Switches page, splash page and option sync
    QWidget* buildSwitchesPage();
    void addLibraryAndCodes(QVBoxLayout* extras);
    void addPaletteAndChip(QVBoxLayout* system);
    QWidget* buildSplashPage();
    void refreshOptions();
    void setSwitchChecked(int bit, bool on);
    void setChipFromCombo(int comboIndex);

    // Controls page
    QWidget* buildControlsPage();
    static QString turboRateText(int frames);   // "= %1 presses per second" beside the turbo cycle

    // Fonts and symbols page
    QWidget* buildFontsPage();
    void fillGlyphSetCombo();
    void refreshGlyphPage();
    void showPickedGlyph(int index);
    void storeEditedGlyph();

    // Music page and MSU-1 tracks
    QWidget* buildMusicPage();
    void rebuildMusicTab();
    void chooseTrackAudio(int soundId);
    void onClearTrack(int soundId);
    void writeMsuTracks(const QString& savedPath);

    // Output page, output image and saving
    QWidget* buildOutputPage();
    mrv::PortImage buildOutputImage();
    QString suggestedSavePath(const QString& prefix, const QString& suffix);
    // File names for the save flows: fileNameHook when set, else the Qt file dialogs.
    QString askFileName(bool save, const QString& caption, const QString& startPath, const QString& filter);

    ShineIcon* shine = nullptr;
    mrv::GameDb db;
    bool dbLoaded = false;
    QString dbError;
    mrv::PortImage port{mrv::Bytes{}};
    mrv::Bytes nesFileBytes;
    mrv::Bytes nesNormalized;
    const mrv::Game* game = nullptr;
    std::string docJson;
    QLabel* statusLabel = nullptr;
    QTabWidget* tabs = nullptr;
    std::map<int, QCheckBox*> switchBoxes;
    QComboBox* paletteCombo = nullptr;
    QComboBox* chipCombo = nullptr;
    QPlainTextEdit* ggEdit = nullptr;
    QLabel* ggResult = nullptr;
    QLabel* chipLabel = nullptr;
    std::vector<QComboBox*> padCombos;
    QSpinBox* turboSpin = nullptr;
    QLabel* turboRate = nullptr;
    QSpinBox* chordSpin = nullptr;
    QComboBox* presetCombo = nullptr;
    std::vector<QLabel*> splashSoundLabels;
    std::vector<QPushButton*> splashRemoveButtons;
    QComboBox* glyphSetCombo = nullptr;
    GlyphPage* glyphPage = nullptr;
    GlyphEditor* glyphEditor = nullptr;
    QLabel* glyphCaption = nullptr;
    QComboBox* hintCombo = nullptr;
    QRadioButton* sizeSmallest = nullptr;
    QRadioButton* sizeAsIs = nullptr;
    QRadioButton* size2MB = nullptr;
    QRadioButton* size4MB = nullptr;
    QPushButton* saveRomButton = nullptr;
    QPushButton* savePatchButton = nullptr;
    QLabel* sizeInfo = nullptr;
    bool updating = false;
    bool unattended = false; // set while the screenshot script runs
    std::map<int, MusicPick> musicPicks;
    QWidget* musicHost = nullptr;
    QGridLayout* musicGrid = nullptr;
    QLabel* musicSummary = nullptr;
    QTextBrowser* report = nullptr;
    QWidget* reportPage = nullptr;
    QWidget* outputPage = nullptr;
    QString nesFileName;
    QString portOrigin;
    QString nesFilePath;
    QString portFilePath;
    std::string matchNote;
};
