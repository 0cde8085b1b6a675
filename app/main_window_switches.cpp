// The "Switches" and "Splash && Sound" pages, and refreshOptions, which copies the port's option values into every
// option widget of the window. Edits go straight into `port`; anything the port may refuse, or that moves more
// than one widget, ends with refreshOptions so the widgets show what the port really holds.

#include "app/main_window.h"
#include "app/gray_note.h"
#include "views/library_reference.h"
#include "views/plain_message.h"
#include "views/qt_convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <map>
#include <stdexcept>
#include <string>

using mrv::port::kChipGsu1;
using mrv::port::kChipNone;
using mrv::port::kFastRomBit;
using mrv::port::kFirstSplashBit;
using mrv::port::kMaxChip;
using mrv::port::kMegabyte;
using mrv::port::kPadButtons;
using mrv::port::kPadNothing;
using mrv::port::kPadTargets;
using mrv::port::kPaletteTables;
using mrv::port::kSplashSlots;

namespace {

// Pause after the last edit in the Game Genie box before the codes are checked; every edit
// restarts it, so codes are checked only once typing stops for this long.
constexpr int kCodeCheckDelayMs = 500;

// Tooltip for the chip combo.
const QString kChipTooltip = QStringLiteral(
    "Writes a coprocessor cartridge header (SuperFX or SA-1), so the ROM starts on that board\n"
    "(FXPak Pro, emulators). Loaders without that core won't start it.\n"
    "\n"
    "SA-1: a second 65816 at 10.7 MHz. Engine builds with the SA-1 kit (utility library v4 and up) run a\n"
    "small routine on it at power-on; utility-library calls 83-90 hand it work and SA1_CALL runs your own\n"
    "code on it. Older builds park it (STP) until your own code drives it. Saves work on SA-1 too: newer\n"
    "engine builds keep them in the SA-1's BW-RAM.\n"
    "The chip does NOT make the game faster by itself.\n"
    "\n"
    "LoROM details: SuperFX carts are LoROM (map $20) like the port, and SlowROM (FastROM is switched off).\n"
    "They reach 1 MB (GSU-1) or 2 MB (GSU-2) of ROM, put the chip's registers at $3000-$34FF and its 32 KB RAM\n"
    "at $70:0000 (where the save container lives). The CPU can't read ROM while the chip runs.\n"
    "The MHz figure is the real chip's clock (GSU-1 10.7, GSU-2 21.4); the FXPak and emulators run one SuperFX\n"
    "core for every revision (the FXPak at the speed set in its menu, bsnes at 21.4 MHz).");

// The four group boxes of the Switches page in their grid cells, by title.
std::map<std::string, QVBoxLayout*> switchGroups(QGridLayout* grid)
{
    // One group box of the Switches page and its cell in the 2 by 2 grid.
    struct GroupPlace {
        const char* title;
        int row;
        int column;
    };
    // A switch table row is placed only when its group string matches one of these titles exactly;
    // rows of any other group are left to other pages.
    static constexpr GroupPlace kGroups[] = {
        {"Controls", 0, 0}, {"Extras", 0, 1}, {"Accuracy", 1, 0}, {"System", 1, 1}};
    // Keyed by title, so buildSwitchesPage and its helpers find a group's layout by the same
    // string the switch table uses.
    std::map<std::string, QVBoxLayout*> groups;
    for (const GroupPlace& g : kGroups) {
        auto* box = new QGroupBox(QString::fromUtf8(g.title));
        groups[g.title] = new QVBoxLayout(box);
        grid->addWidget(box, g.row, g.column);
    }
    return groups;
}

} // namespace

// Builds the four-group Switches page: one check box per switch table row, then the extra widgets
// under Extras and System, each group topped up with a stretch.
QWidget* MainWindow::buildSwitchesPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    std::map<std::string, QVBoxLayout*> groups = switchGroups(grid);

    for (const mrv::SwitchInfo& row : mrv::switchTable()) {
        const auto group = groups.find(row.group);
        if (group == groups.end())
            continue; // "Splash": those three live on the splash page
        auto* box = new QCheckBox(QString::fromUtf8(row.label));
        box->setToolTip(QString::fromUtf8(row.help));
        // Kept by bit so refreshOptions can set every box from the port; the splash page adds its
        // boxes to the same map.
        switchBoxes[row.bit] = box;
        group->second->addWidget(box);
        // The bit is copied into the lambda, so each box reports its own bit when toggled.
        const int bit = row.bit;
        auto onSwitchToggled = [this, bit](bool on) { setSwitchChecked(bit, on); };
        connect(box, &QCheckBox::toggled, this, onSwitchToggled);
    }
    // Called after the switch loop, so these widgets sit below the group's check boxes.
    addLibraryAndCodes(groups["Extras"]);
    addPaletteAndChip(groups["System"]);

    // The stretch goes last in each group, keeping its widgets at the top of the box.
    for (auto& [name, layout] : groups)
        layout->addStretch();
    return page;
}

// Extras, after its switches: the library reference and the Game Genie codes.
void MainWindow::addLibraryAndCodes(QVBoxLayout* extras)
{
    // Adds the library reference button and the Game Genie box with its delayed check.
    auto* libraryButton = new QPushButton(QStringLiteral("Utility functions && engine reference..."));
    libraryButton->setToolTip(QStringLiteral(
        "Every utility-library call (id, parameters, results, what it does), plus the engine reference for hack "
        "code: trampolines, saves (.srm files), text and the overlay, the hack registry, the memory map, the ROM "
        "layout, chords, splash screens, MSU-1, palette tables and the coprocessor chips."));
    extras->addWidget(libraryButton, 0, Qt::AlignLeft);
    // The reference text is read from the port at each click, so it follows the port currently
    // loaded.
    auto onLibraryButton = [this] { showLibraryReference(this, port.docText()); };
    connect(libraryButton, &QPushButton::clicked, this, onLibraryButton);

    extras->addWidget(new QLabel(QStringLiteral("<b>Game Genie codes</b> (NES; one per line):")));
    ggEdit = new QPlainTextEdit;
    ggEdit->setPlaceholderText(QStringLiteral("e.g. SXIOPO   (6 or 8 letters)"));
    ggEdit->setFixedHeight(70);
    ggEdit->setToolTip(QStringLiteral(
        "NES Game Genie codes. They are written into the port's copies of the NES program when you save the ROM "
        "or create a BPS, so they work on real hardware without a cheat device.\n"
        "8-letter codes only patch where the original byte matches (like a real Game Genie). A code that lands on "
        "a spot the port itself changed is not applied (and is reported)."));
    extras->addWidget(ggEdit);
    ggResult = grayNote(QString());
    extras->addWidget(ggResult);

    // Every edit starts the countdown afresh, so a burst of typing is checked once, after the last key.
    auto* codeTimer = new QTimer(this);
    // Single-shot, so one pause gives one check; start() on a running timer restarts the
    // countdown.
    codeTimer->setSingleShot(true);
    codeTimer->setInterval(kCodeCheckDelayMs);
    connect(ggEdit, &QPlainTextEdit::textChanged, codeTimer, qOverload<>(&QTimer::start));
    auto onCodesTimer = [this] { guarded([this] { checkCodes(); }); };
    connect(codeTimer, &QTimer::timeout, this, onCodesTimer);
}

// System, after its switch: the palette slot and the coprocessor chip.
void MainWindow::addPaletteAndChip(QVBoxLayout* system)
{
    auto* paletteRow = new QHBoxLayout;
    paletteRow->addWidget(new QLabel(QStringLiteral("NES palette:")));
    paletteCombo = new QComboBox;
    // Item index equals the slot number, so the index goes straight to setPaletteTable; with eight
    // tables the items run 0 to 7.
    paletteCombo->addItem(QStringLiteral("Slot 0 (canonical)"));
    for (int slot = 1; slot < kPaletteTables; ++slot)
        paletteCombo->addItem(QStringLiteral("Slot %1").arg(slot));
    paletteCombo->setToolTip(QStringLiteral("Which of the ROM's 8 NES-to-SNES colour tables the game uses."));
    paletteRow->addWidget(paletteCombo);
    paletteRow->addStretch();
    system->addLayout(paletteRow);
    auto onPaletteSlotChanged = [this](int index) {
        // refreshOptions changes the index while `updating` is set; this check keeps that from
        // being written back into the port.
        if (updating)
            return;
        port.setPaletteTable(static_cast<unsigned>(index));
    };
    connect(paletteCombo, &QComboBox::currentIndexChanged, this, onPaletteSlotChanged);

    auto* chipRow = new QHBoxLayout;
    chipLabel = new QLabel(QStringLiteral("Chip:"));
    chipRow->addWidget(chipLabel);
    chipCombo = new QComboBox;
    // Each item carries its chip number as data, so the code looks items up by data and never
    // assumes that index and chip number match.
    chipCombo->addItem(QString::fromUtf8(mrv::chipName(kChipNone)), kChipNone);
    for (int chip = kChipGsu1; chip <= kMaxChip; ++chip)
        chipCombo->addItem(QStringLiteral("%1 \u2014 %2 MHz")
                               .arg(QString::fromUtf8(mrv::chipName(chip)))
                               .arg(mrv::chipMhz(chip), 0, 'f', 1),
                           chip);
    chipCombo->setToolTip(kChipTooltip);
    chipRow->addWidget(chipCombo);
    chipRow->addStretch();
    system->addLayout(chipRow);
    system->addWidget(grayNote(QStringLiteral(
        "For romhacking: a SuperFX or SA-1 chip doesn't make the game faster by itself. It only helps when a "
        "romhack's own code uses it (on SA-1, through utility functions 83-90). FXPak Pro / emulators only.")));
    auto onChipChanged = [this](int index) { setChipFromCombo(index); };
    connect(chipCombo, &QComboBox::currentIndexChanged, this, onChipChanged);
}

// Builds one group per splash slot: its enable box, a sound label and a button to remove the
// sound.
QWidget* MainWindow::buildSplashPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    for (int slot = 0; slot < kSplashSlots; ++slot) {
        // Slot 0 uses bit kFirstSplashBit, slot 1 the next bit, and so on.
        const int bit = kFirstSplashBit + slot;
        const char* label = nullptr;
        // The last switch table row with this bit supplies the label; when no row has it the box
        // reads "Enabled".
        for (const mrv::SwitchInfo& row : mrv::switchTable())
            if (row.bit == bit)
                label = row.label;

        auto* group = new QGroupBox(QStringLiteral("Splash slot %1").arg(slot + 1));
        auto* row = new QHBoxLayout(group);
        auto* box = new QCheckBox(label ? QString::fromUtf8(label) : QStringLiteral("Enabled"));
        // Kept in the same map as the Switches page boxes, so refreshOptions updates these boxes
        // too.
        switchBoxes[bit] = box;
        // The port model refuses only the FastROM bit, so a splash bit has no refusal to undo.
        auto onSplashSlotToggled = [this, bit](bool on) {
            if (updating)
                return;
            port.setSwitch(bit, on);
        };
        connect(box, &QCheckBox::toggled, this, onSplashSlotToggled);

        auto* soundLabel = new QLabel;
        // Labels and buttons are appended in slot order, so refreshOptions can index them by slot.
        splashSoundLabels.push_back(soundLabel);
        auto* remove = new QPushButton(QStringLiteral("Remove sound"));
        splashRemoveButtons.push_back(remove);
        auto onRemoveSplashSound = [this, slot] {
            guarded([this, slot] {
                // After the sound is removed, refreshOptions shows "no sound" for this slot and
                // disables its button.
                port.clearSplashSound(slot);
                refreshOptions();
            });
        };
        connect(remove, &QPushButton::clicked, this, onRemoveSplashSound);

        row->addWidget(box);
        row->addWidget(soundLabel);
        row->addStretch();
        row->addWidget(remove);
        layout->addWidget(group);
    }

    layout->addWidget(grayNote(QStringLiteral("Each game ships with its own splash movie; the banner and its stamp "
                                              "sound are shared. Start skips the splashes.")));
    layout->addStretch();
    return page;
}

// Copies every option the port holds into the widgets that exist, and enables or disables the ones
// the current chip rules out.
void MainWindow::refreshOptions()
{
    // Holds `updating` set for the whole call, so the handlers ignore every widget change made
    // here.
    UpdatingScope scope(updating);

    for (const auto& [bit, box] : switchBoxes)
        box->setChecked(port.switchOn(bit));

    if (paletteCombo)
        paletteCombo->setCurrentIndex(port.paletteTable());

    const int chip = port.chip();
    if (chipCombo) {
        // A chip with no item gives findData -1, and the combo then shows no selection;
        // setChipFromCombo handles -1 with a resync only.
        chipCombo->setCurrentIndex(chipCombo->findData(chip));
        chipCombo->setEnabled(port.hasConfig());
    }
    // The FastROM box can be used only when there is no chip.
    if (const auto fastRom = switchBoxes.find(kFastRomBit); fastRom != switchBoxes.end())
        fastRom->second->setEnabled(chip == kChipNone);

    // GSU-1 reaches only 1 MB, so it is the one chip that also rules out 2 MB.
    if (size4MB)
        size4MB->setEnabled(chip == kChipNone);
    if (size2MB)
        size2MB->setEnabled(chip != kChipGsu1);
    // A size that is checked but now disabled falls back to "as is": for example, choosing GSU-1
    // while 2 MB is checked disables 2 MB and checks sizeAsIs.
    if (sizeAsIs && ((size4MB && size4MB->isChecked() && !size4MB->isEnabled())
                     || (size2MB && size2MB->isChecked() && !size2MB->isEnabled())))
        sizeAsIs->setChecked(true);

    // Stops at whichever is smaller, kPadButtons or the number of pad combos built.
    for (int i = 0; i < kPadButtons && i < static_cast<int>(padCombos.size()); ++i) {
        const int v = port.padMap(i);
        // A stored value of kPadTargets or more is looked up as kPadNothing.
        const int found = padCombos[i]->findData(v < kPadTargets ? v : kPadNothing);
        // "(nothing)" is the item after the ten NES inputs.
        padCombos[i]->setCurrentIndex(found >= 0 ? found : kPadTargets);
    }

    // A stored byte outside the spin box's range shows as the nearest value it can take; the rate is that value's.
    int turbo = port.turboPeriod();
    // The spin box clamps out-of-range values, and the value it keeps is read back for the rate
    // text.
    if (turboSpin) {
        turboSpin->setValue(turbo);
        turbo = turboSpin->value();
    }
    if (turboRate)
        turboRate->setText(turboRateText(turbo));
    if (chordSpin)
        chordSpin->setValue(port.chordHold());

    // Each slot's label and Remove button follow whether the port holds a sound for that slot.
    for (int slot = 0; slot < kSplashSlots && slot < static_cast<int>(splashSoundLabels.size()); ++slot) {
        const bool sound = port.splashSoundPresent(slot);
        splashSoundLabels[slot]->setText(sound ? QStringLiteral("with sound") : QStringLiteral("no sound"));
        splashRemoveButtons[slot]->setEnabled(sound);
    }

    // Both figures are in whole KB, rounded down by integer division: an image of 1,536,000 bytes
    // reads 1500 KB.
    if (sizeInfo)
        sizeInfo->setText(QStringLiteral("Now %1 KB; smallest %2 KB")
                              .arg(port.image.size() / 1024)
                              .arg(mrv::validRomSize(port.contentSize()) / 1024));
}

// Writes one switch to the port; on a refusal, shows the port's reason.
void MainWindow::setSwitchChecked(int bit, bool on)
{
    if (updating)
        return;
    try {
        port.setSwitch(bit, on);
    } catch (const std::exception& e) {
        showPlainMessage(this, QMessageBox::Warning, QStringLiteral("Not possible"), QString::fromUtf8(e.what()));
        refreshOptions(); // the box springs back to the flag the port kept
    }
}

// Applies the chip chosen in the combo, then resyncs every option widget.
void MainWindow::setChipFromCombo(int comboIndex)
{
    if (updating)
        return;
    // An index of -1 (no item) carries no chip; reading its missing item data as 0 would silently take the chip
    // out, so only the resync runs.
    if (comboIndex >= 0) {
        try {
            // Item data carries the chip number set when the combo was filled.
            port.setChip(static_cast<unsigned>(chipCombo->itemData(comboIndex).toInt()));
            // The 15-second status message appears only when the port keeps a non-zero chip; the
            // MB figure is the chip's ROM limit divided by kMegabyte.
            if (const int chip = port.chip(); chip != 0)
                statusBar()->showMessage(
                    QStringLiteral("%1: cartridge header written, FastROM off, %2 MB max. For FXPak Pro / emulators.")
                        .arg(QString::fromUtf8(mrv::chipName(chip)))
                        .arg(mrv::chipMaxRom(chip) / kMegabyte),
                    15000);
        } catch (const std::exception& e) {
            showPlainMessage(this, QMessageBox::Warning, QStringLiteral("Chip"), QString::fromUtf8(e.what()));
        }
    }
    // Runs on success, on a refusal and for index -1: it puts the combo back on the chip the port
    // holds and updates the FastROM and size widgets that depend on the chip.
    refreshOptions();
}
