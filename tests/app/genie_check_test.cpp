// The Game Genie check: one escaped line per code half a second after the last edit, the NES ROM the codes are
// matched against, and a window port that the check never changes.

#include "tests/app/options_fixture.h"

#include "core/game_genie.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <cctype>

using appfix::Access;
using mrv::fixture::PortOptions;
using optfix::LoadedWindow;

namespace {

const QString kNoNes = QStringLiteral("No NES ROM to match the codes against (open the NES ROM).");

// What a rich-text label shows to the user.
QString shownText(QLabel* label)
{
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

PortOptions portWithNes(std::uint32_t seed = 1)
{
    PortOptions o;
    mrv::fixture::NesRomOptions rom;
    rom.seed = seed;
    o.nes = mrv::fixture::makeNesRom(rom);
    return o;
}

// A code that changes the byte at NES address $8000 + offset (program bank 0) of the fixture ROM.
std::string changingCode(const mrv::Bytes& nes, unsigned offset)
{
    const std::uint8_t old = nes[mrv::fixture::prgOffset({}) + offset];
    return optfix::encodeGameGenie(std::uint16_t(0x8000 + offset), std::uint8_t(old ^ 0x5A));
}

// The 500 ms single-shot timer that edits of the codes box restart.
QTimer* codeTimer(MainWindow& w)
{
    for (QTimer* t : w.findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (t->isSingleShot() && t->interval() == 500)
            return t;
    return nullptr;
}

} // namespace

class GenieCheckTest : public QObject {
    Q_OBJECT

private slots:
    void encoderAgreesWithTheDecoder()
    {
        for (unsigned address : {0x8000u, 0x8100u, 0xA5C3u, 0xFFFFu})
            for (unsigned value : {0x00u, 0x5Au, 0xFFu}) {
                const mrv::GgCode six = mrv::decodeGameGenie(optfix::encodeGameGenie(std::uint16_t(address),
                                                                                      std::uint8_t(value)));
                QVERIFY(six.ok);
                QCOMPARE(unsigned(six.address), address);
                QCOMPARE(unsigned(six.value), value);
                QCOMPARE(six.compare, -1);
                const mrv::GgCode eight = mrv::decodeGameGenie(
                    optfix::encodeGameGenie(std::uint16_t(address), std::uint8_t(value), 0xC4));
                QVERIFY(eight.ok);
                QCOMPARE(unsigned(eight.address), address);
                QCOMPARE(eight.compare, 0xC4);
            }
    }

    void oneEscapedLinePerCodeInInputOrder()
    {
        const PortOptions o = portWithNes();
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        std::string good = changingCode(o.nes, 0x100);
        std::string typed = good;
        for (char& c : typed)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        typed = typed.substr(0, 3) + "-" + typed.substr(3);
        // A valid code typed in lower case with a dash, a bad letter that must show as typed, and a short code.
        Access::ggEdit(w)->setPlainText(QString::fromStdString(typed) + QStringLiteral("\nAAAA&A, \"<b>x;"));
        Access::checkCodes(w);

        QLabel* result = Access::ggResult(w);
        QCOMPARE(result->textFormat(), Qt::RichText);
        const QStringList lines = result->text().split(QStringLiteral("<br>"));
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith(QStringLiteral("\u2714 ") + QString::fromStdString(good) + QStringLiteral(": ")),
                 qPrintable(lines[0]));
        QVERIFY(lines[0].contains(QStringLiteral("patched")));
        QVERIFY2(lines[1].startsWith(QStringLiteral("\u2716 AAAA&amp;A: ")), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(QStringLiteral("\u2716 &quot;&lt;B&gt;X: ")), qPrintable(lines[2]));
        QVERIFY(!result->text().contains(QStringLiteral("<b>")));

        const QStringList shown = shownText(result).split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[1].startsWith(QStringLiteral("\u2716 AAAA&A: ")), qPrintable(shown[1]));
        QVERIFY2(shown[2].startsWith(QStringLiteral("\u2716 \"<B>X: ")), qPrintable(shown[2]));

        // The check worked on a copy.
        QVERIFY(lw.port().image == lw.original);
    }

    void twoCodesOnOneAddressGiveTwoLines()
    {
        const PortOptions o = portWithNes();
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        const std::string first = optfix::encodeGameGenie(0x8200, 0x11);
        const std::string second = optfix::encodeGameGenie(0x8200, 0x22);
        Access::ggEdit(w)->setPlainText(QString::fromStdString(first + " " + second));
        Access::checkCodes(w);
        const QStringList lines = Access::ggResult(w)->text().split(QStringLiteral("<br>"));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].contains(QString::fromStdString(first)));
        QVERIFY(lines[1].contains(QString::fromStdString(second)));
        QVERIFY(lw.port().image == lw.original);
    }

    void aSpotThePortChangedInEveryCopyGetsTheCross()
    {
        PortOptions o = portWithNes();
        const mrv::fixture::BuiltPort built = mrv::fixture::buildPort(o);
        mrv::Bytes image = built.image;
        for (const mrv::fixture::BankCopy& copy : built.bankCopies)
            image[copy.offset + 0x100] ^= 0xFF;
        QTemporaryDir dir;
        appfix::SampleSet::Cwd cwd(dir.path());
        MainWindow w;
        Access::loadPortImage(w, mrv::PortImage(mrv::Bytes(image)), QStringLiteral("changed.sfc"));
        Access::ggEdit(w)->setPlainText(QString::fromStdString(changingCode(o.nes, 0x100)));
        Access::checkCodes(w);
        QVERIFY2(Access::ggResult(w)->text().startsWith(QStringLiteral("\u2716 ")), qPrintable(Access::ggResult(w)->text()));
        QVERIFY(Access::port(w).image == image);
    }

    void emptyOrSeparatorOnlyTextClearsTheLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("separators") << QStringLiteral("  ,;\n ;, \t");
    }

    void emptyOrSeparatorOnlyTextClearsTheLabel()
    {
        QFETCH(QString, text);
        const PortOptions o = portWithNes();
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        Access::ggEdit(w)->setPlainText(QString::fromStdString(changingCode(o.nes, 0x10)));
        Access::checkCodes(w);
        QVERIFY(!Access::ggResult(w)->text().isEmpty());
        Access::ggEdit(w)->setPlainText(text);
        Access::checkCodes(w);
        QVERIFY(Access::ggResult(w)->text().isEmpty());
    }

    void withoutAPortNothingHappens()
    {
        QTemporaryDir dir;
        appfix::SampleSet::Cwd cwd(dir.path());
        MainWindow w;
        Access::ggResult(w)->setText(QStringLiteral("earlier"));
        Access::ggEdit(w)->setPlainText(QStringLiteral("SXIOPO"));
        Access::checkCodes(w);
        QCOMPARE(Access::ggResult(w)->text(), QStringLiteral("earlier"));
    }

    void withoutAnyNesRomTheLabelSaysSo()
    {
        PortOptions o; // no NES ROM carried, and the window has none either
        LoadedWindow lw(o);
        QVERIFY(Access::codeNes(lw.w()).empty());
        Access::ggEdit(lw.w())->setPlainText(QStringLiteral("SXIOPO"));
        Access::checkCodes(lw.w());
        QCOMPARE(Access::ggResult(lw.w())->text(), kNoNes);
    }

    void codeNesPrefersTheNormalisedRom_data()
    {
        QTest::addColumn<bool>("normalised");
        QTest::addColumn<bool>("fileBytes");
        QTest::addColumn<int>("expected"); // 0 normalised, 1 file bytes, 2 embedded copy
        QTest::newRow("both") << true << true << 0;
        QTest::newRow("file only") << false << true << 1;
        QTest::newRow("neither") << false << false << 2;
    }

    void codeNesPrefersTheNormalisedRom()
    {
        QFETCH(bool, normalised);
        QFETCH(bool, fileBytes);
        QFETCH(int, expected);
        const PortOptions o = portWithNes(7);
        LoadedWindow lw(o);
        const mrv::Bytes a = mrv::fixture::makeNesRom({.seed = 11});
        const mrv::Bytes b = mrv::fixture::makeNesRom({.seed = 12});
        Access::nesNormalized(lw.w()) = normalised ? a : mrv::Bytes{};
        Access::nesFileBytes(lw.w()) = fileBytes ? b : mrv::Bytes{};
        const mrv::Bytes want = expected == 0 ? a : expected == 1 ? b : o.nes;
        QVERIFY(Access::codeNes(lw.w()) == want);
    }

    void codesAreMatchedAgainstTheNormalisedRom()
    {
        // The window's file bytes are a different dump; the normalised ROM is the one the port was built from.
        const PortOptions o = portWithNes(3);
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        Access::nesNormalized(w) = o.nes;
        Access::nesFileBytes(w) = mrv::fixture::makeNesRom({.seed = 99});
        Access::ggEdit(w)->setPlainText(QString::fromStdString(changingCode(o.nes, 0x300)));
        Access::checkCodes(w);
        QVERIFY2(Access::ggResult(w)->text().startsWith(QStringLiteral("\u2714 ")), qPrintable(Access::ggResult(w)->text()));
    }

    void typingChecksHalfASecondAfterTheLastKey()
    {
        const PortOptions o = portWithNes();
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        QTimer* timer = codeTimer(w);
        QVERIFY(timer);
        QVERIFY(!timer->isActive());

        const QString code = QString::fromStdString(changingCode(o.nes, 0x40));
        QPlainTextEdit* edit = Access::ggEdit(w);
        QTest::keyClicks(edit, code.left(3));
        QVERIFY(timer->isActive());
        QVERIFY(Access::ggResult(w)->text().isEmpty()); // nothing before the countdown ends
        timer->stop(); // stands for the time between keys: the next key must start the countdown afresh
        QTest::keyClicks(edit, code.mid(3));
        QVERIFY(timer->isActive());
        QVERIFY(timer->remainingTime() > 250);
        QTRY_VERIFY_WITH_TIMEOUT(!Access::ggResult(w)->text().isEmpty(), 5000);
        QVERIFY(Access::ggResult(w)->text().startsWith(QStringLiteral("\u2714 ") + code));
        QVERIFY(!timer->isActive());
        QVERIFY(lw.port().image == lw.original);
    }

    // On screen the result lines appear one under the other, in the order of the codes, and the page makes room
    // for all of them. With MRV_TEST_SHOTS naming a folder, a picture of it for a person to look at.
    void resultLinesShowWhole()
    {
        const PortOptions o = portWithNes();
        LoadedWindow lw(o);
        MainWindow& w = lw.w();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Access::tabs(w)->setCurrentIndex(1);
        QWidget* page = Access::tabs(w)->currentWidget();
        const QString code = QString::fromStdString(changingCode(o.nes, 0x100));
        Access::ggEdit(w)->setPlainText(code + QStringLiteral("\nAAAA&A\nsx-iopo-ax"));
        Access::checkCodes(w);

        QLabel* result = Access::ggResult(w);
        const QStringList lines = shownText(result).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith(QStringLiteral("\u2714 ") + code + QLatin1Char(':')), qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("\u2716 AAAA&A: not a Game Genie letter: &"));
        QVERIFY2(lines[2].startsWith(QStringLiteral("\u2716 SXIOPOAX: ")), qPrintable(lines[2]));
        QVERIFY(result->isVisible());
        // The label grows with its lines once the layouts have run; nothing of the page is cut off then.
        QTRY_VERIFY2(appfix::unreadableParts(page).isEmpty(),
                     qPrintable(appfix::unreadableParts(page).join(QLatin1Char('\n'))));
        appfix::shoot(w, QStringLiteral("genie_check"));
    }
};

QTEST_MAIN(GenieCheckTest)
#include "genie_check_test.moc"
