// The "Controls" page: which NES input each of the 12 SNES buttons drives, four ready-made layouts, and the two
// timing values of the port's config block. Every change goes into `port` at once; refreshOptions fills the page.

#include "app/main_window.h"
#include "app/gray_note.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <cstdint>
#include <vector>

using mrv::port::kPadButtons;
using mrv::port::kPadNothing;
using mrv::port::kPadTargets;

namespace {

// SNES buttons in controller-table order: the index is the button number the port's pad map takes.
const std::array<const char*, kPadButtons> kButtonNames = {"B",    "Y",    "Select", "Start", "Up", "Down",
                                                            "Left", "Right", "A",     "X",     "L",  "R"};
// NES inputs 0-9 in value order; kPadNothing is "(nothing)".
const std::array<const char*, kPadTargets> kTargetNames = {"NES A", "NES B", "Select", "Start",   "Up",
                                                  "Down",  "Left",  "Right",  "Turbo A", "Turbo B"};

struct PadPreset {
    const char* name;
    std::array<std::uint8_t, kPadButtons> targets; // unused for entry 0
};

const std::array<PadPreset, 5> kPresets = {{
    {"(as in this ROM)", {}},
    {"Standard: B jump, Y fire, A/X turbo", {0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 9, 8}},
    {"NES layout: B = NES B, A = NES A", {1, 1, 2, 3, 4, 5, 6, 7, 0, 0, 9, 8}},
    {"Turbo on L / R", {0, 1, 2, 3, 4, 5, 6, 7, 1, 0, 9, 8}},
    {"No turbo", {0, 1, 2, 3, 4, 5, 6, 7, 1, 0, kPadNothing, kPadNothing}},
}};

} // namespace

QString MainWindow::turboRateText(int frames)
{
    // The engine runs 60 frames a second; one turbo cycle is one press.
    return QStringLiteral("= %1 presses per second").arg(60.0 / frames, 0, 'f', 1);
}

namespace {

QHBoxLayout* presetRow(QComboBox* presets)
{
    for (const PadPreset& preset : kPresets)
        presets->addItem(QString::fromUtf8(preset.name));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Preset:")));
    row->addWidget(presets);
    row->addStretch();
    return row;
}

// One selector per SNES button, each listing the NES inputs with their stored value as item data. B to Down fill
// the first two columns, Left to R the next two.
QGridLayout* padGrid(std::vector<QComboBox*>& combos)
{
    auto* grid = new QGridLayout;
    for (int i = 0; i < kPadButtons; ++i) {
        const int row = i % 6;
        const int column = (i / 6) * 2;
        grid->addWidget(new QLabel(QStringLiteral("SNES %1").arg(QString::fromUtf8(kButtonNames[i]))), row, column);
        auto* combo = new QComboBox;
        for (int v = 0; v < static_cast<int>(kTargetNames.size()); ++v)
            combo->addItem(QString::fromUtf8(kTargetNames[v]), v);
        combo->addItem(QStringLiteral("(nothing)"), int{kPadNothing});
        grid->addWidget(combo, row, column + 1);
        combos.push_back(combo);
    }
    return grid;
}

QSpinBox* framesSpin(int least, int most)
{
    auto* spin = new QSpinBox;
    spin->setRange(least, most);
    spin->setSuffix(QStringLiteral(" frames"));
    return spin;
}

QFormLayout* timingForm(QSpinBox* turbo, QLabel* turboRate, QSpinBox* chord)
{
    auto* form = new QFormLayout;
    // Some styles stretch every field across the page; a spin box that wide reads as a text field.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    auto* turboRow = new QHBoxLayout;
    turboRow->addWidget(turbo);
    turboRow->addWidget(turboRate);
    turboRow->addStretch();
    form->addRow(QStringLiteral("Turbo cycle:"), turboRow);
    form->addRow(QStringLiteral("Chord hold:"), chord);
    return form;
}

} // namespace

QWidget* MainWindow::buildControlsPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    presetCombo = new QComboBox;
    layout->addLayout(presetRow(presetCombo));
    layout->addLayout(padGrid(padCombos));
    turboSpin = framesSpin(mrv::port::kTurboMin, mrv::port::kTurboMax);
    turboRate = new QLabel;
    chordSpin = framesSpin(mrv::port::kChordMin, mrv::port::kChordMax);
    chordSpin->setToolTip(QStringLiteral("How long freeze / save / load chords must be held."));
    layout->addLayout(timingForm(turboSpin, turboRate, chordSpin));
    layout->addWidget(grayNote(QStringLiteral(
        "Engine chords (soft reset, freeze, speed, save / load) always read the raw buttons, so remapping never "
        "breaks them; L+R stay the chord prefix even when used as turbo.")));
    layout->addStretch();

    for (int i = 0; i < static_cast<int>(padCombos.size()); ++i) {
        // The index the signal carries is not needed: the item data is the stored value.
        auto onPadMapChanged = [this, button = i, combo = padCombos[i]](int) {
            if (updating)
                return;
            port.setPadMap(button, combo->currentData().toInt());
        };
        connect(padCombos[i], &QComboBox::currentIndexChanged, this, onPadMapChanged);
    }
    // The rate label follows the spin box even while the page is being filled; only the port write waits.
    auto onTurboCycleChanged = [this](int frames) {
        turboRate->setText(turboRateText(frames));
        if (!updating)
            port.setTurboPeriod(frames);
    };
    connect(turboSpin, &QSpinBox::valueChanged, this, onTurboCycleChanged);
    auto onChordHoldChanged = [this](int frames) {
        if (!updating)
            port.setChordHold(frames);
    };
    connect(chordSpin, &QSpinBox::valueChanged, this, onChordHoldChanged);
    auto onPresetChosen = [this](int index) {
        if (updating || index <= 0 || index >= static_cast<int>(kPresets.size()))
            return;
        const PadPreset& preset = kPresets[static_cast<std::size_t>(index)];
        for (int i = 0; i < kPadButtons; ++i)
            port.setPadMap(i, preset.targets[static_cast<std::size_t>(i)]);
        refreshOptions();
    };
    connect(presetCombo, &QComboBox::currentIndexChanged, this, onPresetChosen);
    return page;
}
