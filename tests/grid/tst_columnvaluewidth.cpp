/*
 * Checks that ColumnValueWidth::valueTextWidth gives each value a result page can hold the same
 * width it gives that value's QVariant::toString() text. A data-driven test walks single values of
 * each kind: null, texts with and without line breaks, byte arrays with control or non-ASCII
 * bytes, integer extremes, and awkward floats and doubles. A second test sweeps many thousands of
 * generated numbers. Both measure with the font a polished QTableView uses, so widths match what
 * the grid lays out.
 */
#include "testmain.h"

#include "grid/columnvaluewidth.h"

#include <QFontMetrics>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <limits>

// A result column is as wide as the texts its values show. Numbers are
// measured from their values without making their texts: the width must be
// the one of the text the grid shows (QVariant::toString()), for every kind
// of value a page brings.
class TestColumnValueWidth : public QObject
{
    Q_OBJECT

private slots:
    void valueWidthIsTheShownTextsWidth_data();
    void valueWidthIsTheShownTextsWidth();
    void numbersMeasureAsTheirShownTexts();
};

namespace {

// Builds a throwaway table view and polishes it so the style applies its font. The returned font
// is the one cells are drawn with, whereas measuring with another font could pass while the grid
// differs.
QFont cellFont()
{
    QTableView view;
    view.ensurePolished();
    return view.font();
}

} // namespace

// Each row is a value whose shown text is easy to get wrong: the lowest int and qlonglong, the
// highest qulonglong, floats whose text differs from their double form, doubles near the switch
// between decimal and exponent notation, zero with either sign, and the non-finite values.
void TestColumnValueWidth::valueWidthIsTheShownTextsWidth_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("text") << QVariant(QStringLiteral("label number 42"));
    QTest::newRow("empty text") << QVariant(QString(""));
    QTest::newRow("decimal") << QVariant(QStringLiteral("-1234567890.12"));
    QTest::newRow("datetime") << QVariant(QStringLiteral("2024-01-01 00:00:42"));
    // These byte arrays hold NUL, tab, line-feed and high bytes, so the measured width has to
    // follow the text toString() makes of the bytes rather than their count.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\x86\xa0", 4));
    QTest::newRow("bytes of ASCII") << QVariant(QByteArray("\x00\x00\x01 label 7", 11));
    QTest::newRow("bytes with a tab") << QVariant(QByteArray("\x00\x09" "ab\x0a", 5));
    QTest::newRow("bytes with a tab, longer") << QVariant(QByteArray("\x00\x09" "abcdefgh\x0a", 11));
    QTest::newRow("text with a line break") << QVariant(QStringLiteral("first line\nsecond line"));
    QTest::newRow("bytes of UTF-8") << QVariant(QByteArray("caf\xc3\xa9 \xe2\x82\xac"));
    QTest::newRow("int") << QVariant(int(-2147483647 - 1));
    QTest::newRow("bigint") << QVariant(qlonglong(std::numeric_limits<qlonglong>::min()));
    QTest::newRow("bigint unsigned") << QVariant(qulonglong(std::numeric_limits<qulonglong>::max()));
    QTest::newRow("float") << QVariant(33.333332f);
    QTest::newRow("float of a third") << QVariant(0.3333f);
    QTest::newRow("float smallest") << QVariant(std::numeric_limits<float>::min());
    QTest::newRow("float round") << QVariant(1e7f);
    QTest::newRow("double") << QVariant(1414.213562373095);
    QTest::newRow("double negative") << QVariant(-2.2250738585072014e-308);
    QTest::newRow("double zero") << QVariant(0.0);
    QTest::newRow("double negative zero") << QVariant(-0.0);
    QTest::newRow("double shorter as exponent") << QVariant(0.0001);
    QTest::newRow("double as decimal at a tie") << QVariant(0.001);
    QTest::newRow("double round power") << QVariant(1e14);
    QTest::newRow("double integer below 1e15") << QVariant(999999999999999.0);
    QTest::newRow("double padded with zeros") << QVariant(123456789012345678.0);
    QTest::newRow("double largest") << QVariant(std::numeric_limits<double>::max());
    QTest::newRow("double infinite") << QVariant(-std::numeric_limits<double>::infinity());
    QTest::newRow("double not a number") << QVariant(std::numeric_limits<double>::quiet_NaN());
}

// The first check ties the typed measure to the measure of the plain text. The second keeps it at
// least the font's advance of that text, so a measure that matched a wrong text measure would
// still fail.
void TestColumnValueWidth::valueWidthIsTheShownTextsWidth()
{
    QFETCH(QVariant, value);
    const QFont font = cellFont();
    const QString shown = value.toString();
    // As the text itself measures, and never narrower than it lays out.
    QCOMPARE(ColumnValueWidth::valueTextWidth(font, value), ColumnValueWidth::valueTextWidth(font, QVariant(shown)));
    QVERIFY(ColumnValueWidth::valueTextWidth(font, value) >= QFontMetrics(font).horizontalAdvance(shown));
}

// FLOAT and DOUBLE values across their ranges, as a page brings them
// (computed values, rounded ones, integers, tiny and huge ones): each
// measures as the text the grid shows for it.
void TestColumnValueWidth::numbersMeasureAsTheirShownTexts()
{
    const QFont font = cellFont();
    QList<QVariant> values;
    // Exponents from -320 to 308 span the double range, subnormals included. Each product is added
    // as itself, negated and narrowed to float. Products past the double range, such as 9.99 ×
    // 10^308, become infinity, and float(1.5e-320) becomes zero, so both overflow and underflow
    // are measured too.
    for (int exponent = -320; exponent <= 308; ++exponent) {
        for (const double mantissa : {1.0, 1.5, 9.99, 1.23456789, 12.0, 123.0}) {
            const double value = mantissa * std::pow(10.0, exponent);
            values << value << -value << float(value);
        }
    }
    // For i from -3000 to 3000 this adds whole doubles, repeating sevenths, square roots scaled by
    // 1000, float thirds, and tiny and huge multiples. For example, i = 7 gives exactly 1 for i /
    // 7.0, while i = 1 gives a long repeating fraction.
    for (int i = -3000; i <= 3000; ++i)
        values << double(i) << i / 7.0 << std::sqrt(std::abs(i)) * 1000 << float(i / 3.0) << i * 1e-7 << i * 1e12;
    for (const QVariant& value : std::as_const(values)) {
        const int measured = ColumnValueWidth::valueTextWidth(font, value);
        const int asShown = ColumnValueWidth::valueTextWidth(font, QVariant(value.toString()));
        // Reports the type, shown text and both widths of the first mismatch, because thousands of
        // values share one test; QFAIL stops at that first one.
        if (measured != asShown)
            QFAIL(qPrintable(QStringLiteral("%1 shows as \"%2\": %3 pixels, measured %4")
                                 .arg(value.typeName())
                                 .arg(value.toString())
                                 .arg(asShown)
                                 .arg(measured)));
    }
}

PELVOR_TEST_MAIN(TestColumnValueWidth)
#include "tst_columnvaluewidth.moc"
