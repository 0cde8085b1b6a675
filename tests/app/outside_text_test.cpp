// Outside texts fitted to the labels that show them: whatever the script, the label's own layout finds no word in the
// fitted text wider than fittedToLabel allows, so the label's least width stays within that.

#include "views/outside_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QtTest>

#include <utility>

class OutsideTextTest : public QObject {
    Q_OBJECT

private slots:
    void aFittedTextKeepsItsLabelNarrow_data();
    void aFittedTextKeepsItsLabelNarrow();
};

void OutsideTextTest::aFittedTextKeepsItsLabelNarrow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("widestWord");
    // Korean breaks at spaces: a run of Hangul is one word, next to Latin letters too.
    QTest::newRow("Hangul syllables") << QString(450, QChar(0xD55C)) << kWidestWordInColumn;
    QTest::newRow("Hangul syllables of conjoining jamo")
        << QStringLiteral("\u1112\u1161\u11AB").repeated(150) << kWidestWordCharacters;
    QTest::newRow("Hangul compatibility jamo") << QString(450, QChar(0x3131)) << kWidestWordCharacters;
    QTest::newRow("Hangul and Latin letters") << (QString(5, QChar(0xD55C)) + QStringLiteral("abc")).repeated(60)
                                              << kWidestWordInColumn;
    // Shaping draws these as one cluster, which no line ends inside, though the line-break rules allow it.
    QTest::newRow("a Myanmar letter under signs")
        << QChar(0x1000) + QString(449, QChar(0x1037)) << kWidestWordInColumn;
    QTest::newRow("a Myanmar letter under signs between Latin letters")
        << QStringLiteral("abc") + QChar(0x1000) + QString(300, QChar(0x1037)) + QStringLiteral("def")
        << kWidestWordInColumn;
    QTest::newRow("skin-tone modifiers") << QString::fromUtf8("\xF0\x9F\x8F\xBB").repeated(225)
                                         << kWidestWordCharacters;
}

void OutsideTextTest::aFittedTextKeepsItsLabelNarrow()
{
    QFETCH(QString, text);
    QFETCH(int, widestWord);
    // As the line under the buttons and the Music page's rows show texts: plain, and in bold within rich text.
    QLabel plain;
    plain.setWordWrap(true);
    plain.setTextFormat(Qt::PlainText);
    plain.setText(fittedToLabel(text, plain.font(), widestWord));
    QLabel rich;
    rich.setWordWrap(true);
    rich.setTextFormat(Qt::RichText);
    QFont bold = rich.font();
    bold.setBold(true);
    rich.setText(QStringLiteral("<b>%1</b>").arg(fittedToLabel(text, bold, widestWord).toHtmlEscaped()));

    for (const auto& [label, font] : {std::pair<QLabel*, QFont>(&plain, plain.font()), {&rich, bold}}) {
        const int promised = QFontMetrics(font).averageCharWidth() * widestWord;
        QVERIFY2(label->minimumSizeHint().width() <= promised,
                 qPrintable(QStringLiteral("%1 px, %2 promised").arg(label->minimumSizeHint().width()).arg(promised)));
    }
}

QTEST_MAIN(OutsideTextTest)
#include "outside_text_test.moc"
