// The Switches and Splash && Sound pages and the option sync: widgets follow the port after a load, every edit goes
// back into the port, nothing is written while the window fills its widgets, the port's refusals spring the widgets
// back, and a saved ROM carries every change.

#include "tests/app/options_fixture.h"

#include "core/file_io.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

#include <stdexcept>

using appfix::Access;
using mrv::fixture::PortOptions;
using optfix::LoadedWindow;

namespace {

// Mask for the three-bit palette slot, bits 15 to 17 of the switch flags (0x38000); the tests
// clear it wherever they compare the other switches.
constexpr std::uint32_t kPaletteBits = 7u << 15;

// Takes the port by value, so the edit runs on a copy and the window's port is never touched. It
// returns the exception's text, or an empty string when the port accepts the edit, so the message
// a dialog must show can be known beforehand.
std::string refusalOf(mrv::PortImage copy, const std::function<void(mrv::PortImage&)>& edit)
{
    try {
        edit(copy);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace

// Each slot builds its own LoadedWindow, so no window or port state carries from one test to the
// next.
class SwitchesTest : public QObject {
    Q_OBJECT

private slots:
    // The boxes are looked up by bit number, so each table row must map to exactly one box.
    void pagesHoldEverySwitchInItsGroup()
    {
        LoadedWindow lw;
        auto& boxes = Access::switchBoxes(lw.w());
        // Every switch of the table has a box: 15 on the Switches page, 3 on the splash page.
        QCOMPARE(boxes.size(), mrv::switchTable().size());
        for (const mrv::SwitchInfo& row : mrv::switchTable()) {
            QCheckBox* box = boxes.at(row.bit);
            auto* group = qobject_cast<QGroupBox*>(box->parentWidget());
            QVERIFY(group);
            // Splash rows are titled by slot, counted from bit 24: bit 24 gives "Splash slot 1"
            // and bit 26 gives "Splash slot 3". Every other row keeps the table's group name.
            const QString expectedGroup = std::string(row.group) == "Splash"
                                              ? QStringLiteral("Splash slot %1").arg(row.bit - 23)
                                              : QString::fromUtf8(row.group);
            QCOMPARE(group->title(), expectedGroup);
            QCOMPARE(box->text(), QString::fromUtf8(row.label));
        }

        // The item data of each entry equals its index, from 0 to 4. The chip tests below rely on
        // this when they set the combo index to a chip number.
        QComboBox* chip = Access::chipCombo(lw.w());
        const QStringList chipTexts = {QStringLiteral("None"), QStringLiteral("SuperFX (GSU-1) \u2014 10.7 MHz"),
                                       QStringLiteral("SuperFX 2 (GSU-2) \u2014 21.4 MHz"),
                                       QStringLiteral("SuperFX 2 Rev 1 (GSU-2-SP1) \u2014 21.4 MHz"),
                                       QStringLiteral("SA-1 \u2014 10.7 MHz")};
        QCOMPARE(chip->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(chip->itemText(i), chipTexts[i]);
            QCOMPARE(chip->itemData(i).toInt(), i);
        }
        QComboBox* palette = Access::paletteCombo(lw.w());
        // Eight entries, one for each value the three palette bits can hold.
        QCOMPARE(palette->count(), 8);
        QCOMPARE(palette->itemText(0), QStringLiteral("Slot 0 (canonical)"));
        QCOMPARE(palette->itemText(7), QStringLiteral("Slot 7"));
    }

    void loadShowsTheStoredFlagsAndWritesNothing_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::newRow("fixture default") << quint32((1u << 0) | (1u << 9) | (1u << 24) | (1u << 25));
        QTest::newRow("none") << quint32(0);
        // All bits set also puts 7 into bits 15 to 17, so the palette combo must show slot 7.
        QTest::newRow("all, palette 7") << quint32(0xFFFFFFFFu);
        QTest::newRow("palette 5, high bits") << quint32((5u << 15) | (1u << 31) | (1u << 27) | (1u << 26) | 2u);
    }

    // Each box must match its own bit, and the palette index must be (flags >> 15) & 7. The
    // byte-for-byte compare with the loaded image proves that filling the widgets wrote nothing
    // back, and the updating flag must be clear once loading ends.
    void loadShowsTheStoredFlagsAndWritesNothing()
    {
        QFETCH(quint32, flags);
        PortOptions o;
        o.switchFlags = flags;
        LoadedWindow lw(o);
        for (const auto& [bit, box] : Access::switchBoxes(lw.w()))
            QVERIFY2(box->isChecked() == (((flags >> bit) & 1u) != 0), qPrintable(QString::number(bit)));
        QCOMPARE(Access::paletteCombo(lw.w())->currentIndex(), int((flags >> 15) & 7u));
        QVERIFY(Access::port(lw.w()).image == lw.original);
        QVERIFY(!Access::updating(lw.w()));
    }

    void everyBoxWritesItsBitBack()
    {
        LoadedWindow lw;
        for (const auto& [bit, box] : Access::switchBoxes(lw.w())) {
            // The before value is read fresh for each box, so every click is checked against the
            // port as the previous box left it.
            const std::uint32_t before = lw.port().switchFlags();
            box->click();
            // A click must flip exactly one bit: XOR with 1 << bit leaves every other switch as it
            // was.
            QVERIFY2(lw.port().switchFlags() == (before ^ (1u << bit)), qPrintable(QString::number(bit)));
            box->click();
            QCOMPARE(lw.port().switchFlags(), before);
        }
        // FastROM also keeps the header's map mode in step; clicking twice restores every byte.
        QVERIFY(lw.port().image == lw.original);
    }

    void paletteSlotWritesBits15To17Only()
    {
        PortOptions o;
        // Every bit except the palette field is set, so a palette write that spilled outside bits
        // 15 to 17 would show as a changed flag.
        o.switchFlags = 0xFFFFFFFFu & ~kPaletteBits;
        LoadedWindow lw(o);
        QComboBox* palette = Access::paletteCombo(lw.w());
        palette->setCurrentIndex(6);
        // Index 6 must add 6 << 15 (0x30000) and nothing else; going back to 0 must restore the
        // flags exactly.
        QCOMPARE(lw.port().switchFlags(), o.switchFlags | (6u << 15));
        QCOMPARE(lw.port().paletteTable(), 6);
        palette->setCurrentIndex(0);
        QCOMPARE(lw.port().switchFlags(), o.switchFlags);
    }

    void nothingIsWrittenWhileUpdating()
    {
        PortOptions o;
        o.romSize = 0x100000;
        LoadedWindow lw(o);
        appfix::ModalCloser closer;
        MainWindow& w = lw.w();
        // Each change made inside fill runs while the window is filling its widgets, so none of
        // the value-change handlers may write to the port or open a dialog.
        Access::fill(w, [&] {
            Access::splashRemoveButtons(w)[0]->click(); // a push button is no value change: it does write
            for (const auto& [bit, box] : Access::switchBoxes(w))
                box->setChecked(!box->isChecked());
            Access::paletteCombo(w)->setCurrentIndex(5);
            Access::chipCombo(w)->setCurrentIndex(4);
            for (QComboBox* pad : Access::padCombos(w))
                pad->setCurrentIndex(10);
            Access::presetCombo(w)->setCurrentIndex(4);
            Access::turboSpin(w)->setValue(30);
            Access::chordSpin(w)->setValue(99);
        });
        QVERIFY(closer.boxes.empty());
        // The only write is the push button's: the port is the loaded image with splash sound 1 cleared.
        mrv::PortImage expected{mrv::Bytes(lw.original)};
        expected.clearSplashSound(0);
        QVERIFY(lw.port().image == expected.image);
        QCOMPARE(Access::turboRate(w)->text(), QStringLiteral("= 2.0 presses per second"));
    }

    void fastRomWithAChipIsRefusedAndTheBoxSpringsBack()
    {
        PortOptions o;
        o.chip = 1;
        // The chip is set and bit 9 is on, but bit 0 is off, so FastROM starts out both unticked
        // and disabled.
        o.switchFlags = 1u << 9;
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        QCheckBox* fastRom = Access::switchBoxes(w).at(0);
        QVERIFY(!fastRom->isEnabled());
        QVERIFY(!fastRom->isChecked());
        QCOMPARE(Access::chipCombo(w)->currentIndex(), 1);

        // The port's own refusal text is taken from a copy first, so the dialog text can be
        // compared exactly.
        const std::string message = refusalOf(lw.port(), [](mrv::PortImage& p) { p.setSwitch(0, true); });
        QVERIFY(!message.empty());
        appfix::ModalCloser closer;
        fastRom->setChecked(true); // the box is disabled for the user; a programmatic tick still reaches the handler
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QCOMPARE(closer.boxes[0].windowTitle, QStringLiteral("Not possible"));
        QCOMPARE(closer.boxes[0].text, QString::fromStdString(message));
        QCOMPARE(closer.boxes[0].icon, QMessageBox::Warning);
        // After the refusal, the box springs back to unticked and the image is still the loaded
        // one.
        QVERIFY(!fastRom->isChecked());
        QVERIFY(lw.port().image == lw.original);

        // Taking the chip out frees FastROM again, without a status message.
        const QString before = w.statusBar()->currentMessage();
        // Removing the chip re-enables the box. Whatever the port then holds for bit 0, the box
        // must mirror it, and a later click must toggle it with no new dialog.
        Access::chipCombo(w)->setCurrentIndex(0);
        QCOMPARE(lw.port().chip(), 0);
        QVERIFY(fastRom->isEnabled());
        QCOMPARE(w.statusBar()->currentMessage(), before);
        const bool restored = lw.port().switchOn(0);
        QCOMPARE(fastRom->isChecked(), restored);
        fastRom->click();
        QCOMPARE(lw.port().switchOn(0), !restored);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
    }

    void chipChoiceFollowsThroughTheOptionWidgets_data()
    {
        QTest::addColumn<int>("chip");
        QTest::addColumn<bool>("twoMbAllowed");
        QTest::addColumn<int>("sizeKb");
        QTest::addColumn<QString>("message");
        // Only GSU-1 is limited to 1 MB. It therefore loses the 2 MB radio and shrinks the 2048 KB
        // image to 1024 KB, while the other chips keep 2048 KB.
        QTest::newRow("GSU-1") << 1 << false << 1024
                               << QStringLiteral("SuperFX (GSU-1): cartridge header written, FastROM off, 1 MB max. "
                                                 "For FXPak Pro / emulators.");
        QTest::newRow("GSU-2") << 2 << true << 2048
                               << QStringLiteral("SuperFX 2 (GSU-2): cartridge header written, FastROM off, 2 MB max. "
                                                 "For FXPak Pro / emulators.");
        QTest::newRow("GSU-2-SP1") << 3 << true << 2048
                                   << QStringLiteral("SuperFX 2 Rev 1 (GSU-2-SP1): cartridge header written, FastROM "
                                                     "off, 2 MB max. For FXPak Pro / emulators.");
        QTest::newRow("SA-1") << 4 << true << 2048
                              << QStringLiteral("SA-1: cartridge header written, FastROM off, 4 MB max. For FXPak "
                                                "Pro / emulators.");
    }

    void chipChoiceFollowsThroughTheOptionWidgets()
    {
        QFETCH(int, chip);
        QFETCH(bool, twoMbAllowed);
        QFETCH(int, sizeKb);
        QFETCH(QString, message);
        PortOptions o;
        // 0x200000 bytes is 2048 KB, which matches the "Now 2048 KB" size text checked below.
        o.romSize = 0x200000; // GSU-1 reaches 1 MB only, so it must shrink this image
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        QVERIFY(Access::size4MB(w)->isEnabled());
        QVERIFY(Access::size2MB(w)->isEnabled());
        // The 4 MB radio is chosen first so that, once a chip disables it, the selection must move
        // to "as is".
        Access::size4MB(w)->setChecked(true);
        // The smallest size depends only on the content, so the same value is expected before and
        // after the chip change.
        const int smallest = int(mrv::validRomSize(lw.port().contentSize()) / 1024);
        QCOMPARE(Access::sizeInfo(w)->text(), QStringLiteral("Now 2048 KB; smallest %1 KB").arg(smallest));

        appfix::ModalCloser closer;
        Access::chipCombo(w)->setCurrentIndex(chip);
        QVERIFY(closer.boxes.empty());
        QCOMPARE(lw.port().chip(), chip);
        QCOMPARE(w.statusBar()->currentMessage(), message);
        QCheckBox* fastRom = Access::switchBoxes(w).at(0);
        QVERIFY(!fastRom->isEnabled());
        QVERIFY(!fastRom->isChecked());
        // Choosing any chip turns FastROM off in the port itself, not only in the widget.
        QVERIFY(!lw.port().switchOn(0));
        QVERIFY(!Access::size4MB(w)->isEnabled());
        QCOMPARE(Access::size2MB(w)->isEnabled(), twoMbAllowed);
        QVERIFY(Access::sizeAsIs(w)->isChecked()); // the disabled 4 MB radio handed its selection over
        QCOMPARE(Access::sizeInfo(w)->text(), QStringLiteral("Now %1 KB; smallest %2 KB").arg(sizeKb).arg(smallest));
        QCOMPARE(Access::chipCombo(w)->currentIndex(), chip);

        // And back to none: the radios and FastROM box are free again, FastROM as the player had it.
        Access::chipCombo(w)->setCurrentIndex(0);
        QVERIFY(fastRom->isEnabled());
        QVERIFY(Access::size4MB(w)->isEnabled());
        QVERIFY(Access::size2MB(w)->isEnabled());
        QCOMPARE(fastRom->isChecked(), lw.port().switchOn(0));
        // Bit 0 is on again after returning to no chip, the state the player had before the chip
        // was chosen.
        QVERIFY(lw.port().switchOn(0));
    }

    void chipThePortRefusesShowsChipAndTheComboSpringsBack()
    {
        PortOptions o;
        o.romSize = 0x200000;
        // 0x180000 bytes is 1.5 MB of content. GSU-1 can reach only 1 MB, so the port refuses chip
        // 1.
        o.contentEnd = 0x180000; // more than GSU-1's 1 MB reach
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        const std::string message = refusalOf(lw.port(), [](mrv::PortImage& p) { p.setChip(1); });
        QVERIFY(!message.empty());
        appfix::ModalCloser closer;
        const QString before = w.statusBar()->currentMessage();
        Access::chipCombo(w)->setCurrentIndex(1);
        QCOMPARE(closer.boxes.size(), std::size_t(1));
        QCOMPARE(closer.boxes[0].windowTitle, QStringLiteral("Chip"));
        QCOMPARE(closer.boxes[0].text, QString::fromStdString(message));
        // After the refusal, the combo springs back to no chip; the image and the status bar stay
        // as they were.
        QCOMPARE(Access::chipCombo(w)->currentIndex(), 0);
        QVERIFY(lw.port().image == lw.original);
        QCOMPARE(w.statusBar()->currentMessage(), before);
    }

    void portWithoutConfigBlockKeepsTheChipComboDisabled()
    {
        PortOptions o;
        // Without the config block, the chip combo stays disabled. A port built with default
        // options keeps it enabled, which shows the block is what decides.
        o.config = false;
        LoadedWindow lw(o);
        QVERIFY(!Access::chipCombo(lw.w())->isEnabled());
        PortOptions with;
        LoadedWindow lw2(with);
        QVERIFY(Access::chipCombo(lw2.w())->isEnabled());
    }

    void splashSlotsShowTheirSoundAndRemoveIt()
    {
        PortOptions o;
        // Slots 1 and 2 start with sound and slot 3 without, so each label and each remove button
        // must follow its own slot.
        o.splashSounds = {true, true, false};
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        auto& labels = Access::splashSoundLabels(w);
        auto& buttons = Access::splashRemoveButtons(w);
        QCOMPARE(labels.size(), std::size_t(3));
        QCOMPARE(labels[0]->text(), QStringLiteral("with sound"));
        QCOMPARE(labels[1]->text(), QStringLiteral("with sound"));
        QCOMPARE(labels[2]->text(), QStringLiteral("no sound"));
        QVERIFY(buttons[0]->isEnabled());
        QVERIFY(buttons[1]->isEnabled());
        QVERIFY(!buttons[2]->isEnabled());

        // Removing slot 2's sound must leave slot 1's alone, and must update that slot's label and
        // button at once.
        buttons[1]->click();
        QVERIFY(!lw.port().splashSoundPresent(1));
        QVERIFY(lw.port().splashSoundPresent(0));
        QCOMPARE(labels[1]->text(), QStringLiteral("no sound"));
        QVERIFY(!buttons[1]->isEnabled());
        QVERIFY(buttons[0]->isEnabled());
    }

    void savedRomCarriesEveryChange()
    {
        PortOptions o;
        o.nes = mrv::fixture::makeNesRom();
        // Clicking bit 9 off, bit 31 on and bit 26 on, then choosing chip 4 (which turns FastROM
        // bit 0 off), leaves bits 24, 25, 26 and 31.
        o.switchFlags = (1u << 0) | (1u << 9) | (1u << 24) | (1u << 25);
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        auto& boxes = Access::switchBoxes(w);
        boxes.at(9)->click();  // off
        boxes.at(31)->click(); // on
        boxes.at(26)->click(); // splash slot 3 on
        Access::paletteCombo(w)->setCurrentIndex(6);
        Access::presetCombo(w)->setCurrentIndex(4); // "No turbo"
        // The pad is set after the preset, so the saved map holds 8 in entry 0 and the preset's
        // values elsewhere.
        Access::padCombos(w)[0]->setCurrentIndex(8); // B -> Turbo A, after the preset
        Access::turboSpin(w)->setValue(10);
        Access::chordSpin(w)->setValue(45);
        Access::splashRemoveButtons(w)[1]->click();
        Access::chipCombo(w)->setCurrentIndex(4);

        // A code that writes a new byte at $8100 (program bank 0, byte $100).
        const std::size_t at = mrv::fixture::prgOffset({}) + 0x100;
        // XOR with 0x5A always gives a byte that differs from the original, so a patched copy can
        // be told from an untouched one.
        const std::uint8_t newByte = std::uint8_t(o.nes[at] ^ 0x5A);
        Access::ggEdit(w)->setPlainText(QString::fromStdString(optfix::encodeGameGenie(0x8100, newByte)));

        const QString path = lw.dir.filePath(QStringLiteral("out.sfc"));
        // The hook hands back the path directly, so saving opens no file dialog.
        Access::fileNameHook(w) = [&](const QString&, const QString&, const QString&) { return path; };
        appfix::ModalCloser closer;
        appfix::invoke(w, "saveRom");
        QVERIFY(closer.boxes.empty());

        // The saved file is read back from disk and parsed again, so every check below sees what
        // was written, not the window's state.
        mrv::PortImage saved(mrv::readFile(pathToUtf8(path)));
        QVERIFY(saved.isPort());
        QCOMPARE(saved.switchFlags() & ~kPaletteBits, (1u << 24) | (1u << 25) | (1u << 26) | (1u << 31));
        QCOMPARE(saved.paletteTable(), 6);
        // Entry 0 comes from the pad combo; entries 1 to 11 are what preset 4 stores.
        const std::uint8_t pads[12] = {8, 1, 2, 3, 4, 5, 6, 7, 1, 0, 255, 255};
        for (int i = 0; i < 12; ++i)
            QCOMPARE(saved.padMap(i), pads[i]);
        QCOMPARE(saved.turboPeriod(), 10);
        QCOMPARE(saved.chordHold(), 45);
        QVERIFY(saved.splashSoundPresent(0));
        QVERIFY(!saved.splashSoundPresent(1));
        QCOMPARE(saved.chip(), 4);
        QVERIFY(saved.checksumOk());

        // The code went into the saved image's program copies, not into the window's port.
        const mrv::fixture::BuiltPort built = mrv::fixture::buildPort(o);
        int patchedCopies = 0;
        for (const mrv::fixture::BankCopy& copy : built.bankCopies) {
            if (copy.bank != 0)
                continue;
            QCOMPARE(lw.port().image[copy.offset + 0x100], o.nes[at]);
            patchedCopies += saved.image[copy.offset + 0x100] == newByte;
        }
        QVERIFY(patchedCopies > 0);
    }

    // On screen both pages can be read and used whole: every switch, selector, note and button, none cut off or
    // over another. With MRV_TEST_SHOTS naming a folder, pictures of them for a person to look at.
    void shownPagesReadWhole_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("picture");
        // Each data tag must equal its tab's text exactly, which for the splash tab includes the
        // doubled ampersand.
        QTest::newRow("Switches") << 1 << QStringLiteral("switches_page");
        QTest::newRow("Splash && Sound") << 3 << QStringLiteral("splash_page");
    }

    void shownPagesReadWhole()
    {
        QFETCH(int, tab);
        QFETCH(QString, picture);
        LoadedWindow lw;
        MainWindow& w = lw.w();
        w.show();
        // The window must be exposed, and events processed after the tab switch, so that layout
        // and visibility have settled before they are checked.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Access::tabs(w)->setCurrentIndex(tab);
        QCOMPARE(Access::tabs(w)->tabText(tab), QString::fromLatin1(QTest::currentDataTag()));
        QWidget* page = Access::tabs(w)->currentWidget();
        QCoreApplication::processEvents();
        QVERIFY(page->isVisible() && page->isEnabled());
        // Each switch box of the page is on show (the splash switches are boxes too).
        int boxes = 0;
        for (const auto& [bit, box] : Access::switchBoxes(w))
            if (page->isAncestorOf(box)) {
                QVERIFY2(box->isVisible(), qPrintable(box->text()));
                ++boxes;
            }
        // The Switches tab holds every box except the three splash ones, and the splash tab holds
        // exactly those three.
        QCOMPARE(boxes, tab == 1 ? int(Access::switchBoxes(w).size()) - 3 : 3);
        if (tab == 3)
            for (QLabel* sound : Access::splashSoundLabels(w))
                QVERIFY2(sound->isVisible(), qPrintable(sound->text()));
        const QStringList unreadable = appfix::unreadableParts(page);
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
        appfix::shoot(w, picture);
    }
};

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SwitchesTest)
#include "switches_test.moc"
