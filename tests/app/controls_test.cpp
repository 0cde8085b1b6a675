// The Controls page: the button grid and its selectors, presets rewriting the 12 selectors and the port's
// controller table, the turbo rate label (also while the window fills its widgets) and the timing values.

#include "tests/app/options_fixture.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QtTest>

using appfix::Access;
using mrv::fixture::PortOptions;
using optfix::LoadedWindow;

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void gridHoldsTwelveSelectorsInTwoColumns()
    {
        // Loaded with the fixture's default options.
        LoadedWindow lw;
        auto& pads = Access::padCombos(lw.w());
        QCOMPARE(pads.size(), std::size_t(12));
        const QStringList names = {"B", "Y", "Select", "Start", "Up", "Down", "Left", "Right", "A", "X", "L", "R"};
        const QStringList items = {"NES A", "NES B",   "Select",  "Start",    "Up",  "Down",
                                   "Left",  "Right",   "Turbo A", "Turbo B", "(nothing)"};
        // The grid is the second item of the layout that holds the selectors.
        auto* grid = qobject_cast<QGridLayout*>(pads[0]->parentWidget()->layout()->itemAt(1)->layout());
        QVERIFY(grid);
        for (int i = 0; i < 12; ++i) {
            QComboBox* pad = pads[std::size_t(i)];
            QCOMPARE(pad->count(), 11);
            for (int k = 0; k < 11; ++k) {
                QCOMPARE(pad->itemText(k), items[k]);
                // The first ten items carry their own index as data; "(nothing)" carries 255.
                QCOMPARE(pad->itemData(k).toInt(), k < 10 ? k : 255);
            }
            // Selectors 0–5 go down the left pair of columns and 6–11 down the right pair, each
            // with its label just left of it. For example, i = 8 ("A") puts the label at row 2,
            // column 2 and the combo at row 2, column 3.
            const int row = i % 6, column = (i / 6) * 2;
            QCOMPARE(grid->itemAtPosition(row, column + 1)->widget(), pad);
            auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, column)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), QStringLiteral("SNES ") + names[i]);
        }
        QComboBox* presets = Access::presetCombo(lw.w());
        QCOMPARE(presets->count(), 5);
        QCOMPARE(presets->itemText(0), QStringLiteral("(as in this ROM)"));
        QCOMPARE(presets->itemText(4), QStringLiteral("No turbo"));
    }

    void loadShowsTheControllerTable()
    {
        PortOptions o;
        // Button 10 is stored as 0xFF and button 11 as 12, which is out of range.
        o.padMap = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xFF, 12};
        o.turboPeriod = 7;
        o.chordHold = 200;
        LoadedWindow lw(o);
        auto& pads = Access::padCombos(lw.w());
        for (int i = 0; i < 10; ++i)
            QCOMPARE(pads[std::size_t(i)]->currentData().toInt(), int(o.padMap[std::size_t(i)]));
        // $FF and any value from 10 up show "(nothing)".
        QCOMPARE(pads[10]->currentText(), QStringLiteral("(nothing)"));
        QCOMPARE(pads[11]->currentText(), QStringLiteral("(nothing)"));
        QCOMPARE(Access::turboSpin(lw.w())->value(), 7);
        // The rate is 60 divided by the period: 60 / 7 = 8.57, shown as 8.6.
        QCOMPARE(Access::turboRate(lw.w())->text(), QStringLiteral("= 8.6 presses per second"));
        QCOMPARE(Access::chordSpin(lw.w())->value(), 200);
        // Loading and showing the values writes nothing to the port.
        QVERIFY(lw.port().image == lw.original);
    }

    void presetsRewriteTheTwelveSelectors_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QByteArray>("targets");
        auto bytes = [](std::initializer_list<int> v) {
            QByteArray out;
            for (int b : v)
                out.append(char(b));
            return out;
        };
        // Targets are item data values: 8 is "Turbo A", 9 is "Turbo B", 255 is "(nothing)".
        QTest::newRow("standard") << 1 << bytes({0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 9, 8});
        QTest::newRow("NES layout") << 2 << bytes({1, 1, 2, 3, 4, 5, 6, 7, 0, 0, 9, 8});
        QTest::newRow("turbo on L/R") << 3 << bytes({0, 1, 2, 3, 4, 5, 6, 7, 1, 0, 9, 8});
        QTest::newRow("no turbo") << 4 << bytes({0, 1, 2, 3, 4, 5, 6, 7, 1, 0, 255, 255});
    }

    void presetsRewriteTheTwelveSelectors()
    {
        QFETCH(int, preset);
        QFETCH(QByteArray, targets);
        PortOptions o;
        // Every button starts on 5, so every selector a preset sets shows a visible change.
        o.padMap = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
        LoadedWindow lw(o);
        auto& pads = Access::padCombos(lw.w());
        Access::presetCombo(lw.w())->setCurrentIndex(preset);
        for (int i = 0; i < 12; ++i) {
            // Read as unsigned so that 255 does not come back as −1 from a signed char.
            const int want = std::uint8_t(targets[i]);
            QCOMPARE(int(lw.port().padMap(i)), want);
            QCOMPARE(pads[std::size_t(i)]->currentData().toInt(), want);
        }
        if (preset == 4) {
            QCOMPARE(pads[10]->currentText(), QStringLiteral("(nothing)"));
            QCOMPARE(pads[11]->currentText(), QStringLiteral("(nothing)"));
        }
        QCOMPARE(Access::presetCombo(lw.w())->currentIndex(), preset);
        // After the preset has rewritten the selectors, the window is no longer in its filling
        // state.
        QVERIFY(!Access::updating(lw.w()));

        // Only the controller table changed.
        mrv::PortImage expected{mrv::Bytes(lw.original)};
        for (int i = 0; i < 12; ++i)
            expected.setPadMap(i, std::uint8_t(targets[i]));
        QVERIFY(lw.port().image == expected.image);
    }

    void asInThisRomNeverWrites()
    {
        LoadedWindow lw;
        QComboBox* presets = Access::presetCombo(lw.w());
        presets->setCurrentIndex(4);
        Access::padCombos(lw.w())[0]->setCurrentIndex(9); // a change of its own after the preset
        const mrv::Bytes edited = lw.port().image;
        // Index 0 only names the ROM's own setting: neither the port nor the selector edited after
        // the preset changes.
        presets->setCurrentIndex(0);
        QVERIFY(lw.port().image == edited);
        QCOMPARE(Access::padCombos(lw.w())[0]->currentIndex(), 9);
    }

    void aSelectorWritesItsButton()
    {
        LoadedWindow lw;
        auto& pads = Access::padCombos(lw.w());
        // Index 10 is "(nothing)", stored as 255; index 8 is "Turbo A", stored as 8.
        pads[9]->setCurrentIndex(10);
        QCOMPARE(lw.port().padMap(9), std::uint8_t(255));
        pads[3]->setCurrentIndex(8);
        QCOMPARE(lw.port().padMap(3), std::uint8_t(8));
        mrv::PortImage expected{mrv::Bytes(lw.original)};
        expected.setPadMap(9, 255);
        expected.setPadMap(3, 8);
        QVERIFY(lw.port().image == expected.image);
    }

    // A turbo byte outside the spin box's range shows as the nearest value it can show; the rate beside it is the
    // rate of that value, and nothing is written until the user changes it.
    void aTurboByteOutOfRangeShowsTheRateOfWhatTheSpinBoxShows_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("text");
        // Stored values below 2 show the minimum, and values above 60 show the maximum, 60 frames
        // or 1.0 per second.
        QTest::newRow("0") << 0 << 2 << QStringLiteral("= 30.0 presses per second");
        QTest::newRow("1") << 1 << 2 << QStringLiteral("= 30.0 presses per second");
        QTest::newRow("61") << 61 << 60 << QStringLiteral("= 1.0 presses per second");
        QTest::newRow("255") << 255 << 60 << QStringLiteral("= 1.0 presses per second");
    }

    void aTurboByteOutOfRangeShowsTheRateOfWhatTheSpinBoxShows()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        QFETCH(QString, text);
        PortOptions o;
        o.turboPeriod = static_cast<std::uint8_t>(stored);
        LoadedWindow lw(o);
        QCOMPARE(Access::turboSpin(lw.w())->value(), shown);
        QCOMPARE(Access::turboRate(lw.w())->text(), text);
        // Even though the spin box shows a clamped value, the stored byte stays as loaded.
        QVERIFY(lw.port().image == lw.original);
    }

    void turboRateLabel_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("text");
        QTest::newRow("2") << 2 << QStringLiteral("= 30.0 presses per second");
        QTest::newRow("7") << 7 << QStringLiteral("= 8.6 presses per second");
        QTest::newRow("60") << 60 << QStringLiteral("= 1.0 presses per second");
    }

    void turboRateLabel()
    {
        QFETCH(int, frames);
        QFETCH(QString, text);
        PortOptions o;
        // 12 differs from every row's value, so the filling step is a real change.
        o.turboPeriod = 12;
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        // While the window fills its widgets the label follows, the port doesn't.
        Access::fill(w, [&] { Access::turboSpin(w)->setValue(frames); });
        QCOMPARE(Access::turboRate(w)->text(), text);
        QCOMPARE(lw.port().turboPeriod(), 12);
        QVERIFY(lw.port().image == lw.original);

        // Going through 13 makes the second setValue a real change; setting the value already
        // shown would emit no signal and write nothing.
        Access::turboSpin(w)->setValue(13);
        Access::turboSpin(w)->setValue(frames);
        QCOMPARE(Access::turboRate(w)->text(), text);
        QCOMPARE(lw.port().turboPeriod(), frames);
    }

    void chordHoldWritesOnlyWhenNotUpdating()
    {
        LoadedWindow lw;
        MainWindow& w = lw.w();
        Access::fill(w, [&] { Access::chordSpin(w)->setValue(77); });
        // Changes made while filling leave the port's loaded chord hold of 30.
        QCOMPARE(lw.port().chordHold(), 30);
        Access::chordSpin(w)->setValue(200);
        QCOMPARE(lw.port().chordHold(), 200);
    }

    void spinBoxesKeepTheirRanges()
    {
        LoadedWindow lw;
        QSpinBox* turbo = Access::turboSpin(lw.w());
        QSpinBox* chord = Access::chordSpin(lw.w());
        QCOMPARE(turbo->minimum(), 2);
        QCOMPARE(turbo->maximum(), 60);
        QCOMPARE(chord->minimum(), 1);
        QCOMPARE(chord->maximum(), 255);
        QCOMPARE(turbo->suffix(), QStringLiteral(" frames"));
        // Out-of-range values are clamped by the spin box before they reach the port: 99 is
        // written as 60, 0 as 1.
        turbo->setValue(99);
        QCOMPARE(lw.port().turboPeriod(), 60);
        chord->setValue(0);
        QCOMPARE(lw.port().chordHold(), 1);
    }

    void beforeAnyPortTheSpinsShowTheirMinimums()
    {
        QTemporaryDir dir;
        // An empty temporary folder as working directory, so the window starts with no port
        // loaded.
        appfix::SampleSet::Cwd cwd(dir.path());
        MainWindow w;
        QCOMPARE(Access::turboSpin(w)->value(), 2);
        QCOMPARE(Access::chordSpin(w)->value(), 1);
        QVERIFY(Access::turboRate(w)->text().isEmpty());
    }

    // On screen the whole page can be read and used: every selector, label and spin box whole, none over another.
    // With MRV_TEST_SHOTS naming a folder, a picture of it for a person to look at.
    void shownPageReadsWhole()
    {
        LoadedWindow lw;
        MainWindow& w = lw.w();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Tab 2 is the Controls page, as the tab text check below confirms.
        Access::tabs(w)->setCurrentIndex(2);
        QCoreApplication::processEvents();
        QWidget* page = Access::tabs(w)->currentWidget();
        QCOMPARE(Access::tabs(w)->tabText(2), QStringLiteral("Controls"));
        QVERIFY(page->isVisible() && page->isEnabled());
        for (QComboBox* pad : Access::padCombos(w))
            QVERIFY(pad->isVisible() && pad->isEnabled());
        QVERIFY(Access::turboRate(w)->isVisible());
        // The default fixture's turbo period gives 15.0, which is 60 / 4.
        QCOMPARE(Access::turboRate(w)->text(), QStringLiteral("= 15.0 presses per second"));
        const QStringList unreadable = appfix::unreadableParts(page);
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
        appfix::shoot(w, QStringLiteral("controls_page"));
    }
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
