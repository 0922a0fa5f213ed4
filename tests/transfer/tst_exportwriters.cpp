#include "testmain.h"

#include "sql/sqlquoting.h"
#include "transfer/csvexportwriter.h"
#include "transfer/jsonexportwriter.h"
#include "transfer/xlsxcells.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>

#include <xlsxwriter.h>

#include <cmath>
#include <cstring>
#include <limits>

// The bytes of the CSV and JSON exports, and the cell rules of the workbook.
class TestExportWriters : public QObject
{
    Q_OBJECT

private slots:
    void csvBytes_data();
    void csvBytes();
    void csvMatchesTheTextRule();
    void jsonBytes();
    void jsonMatchesQtsWriter_data();
    void jsonMatchesQtsWriter();
    void jsonNumbersMatchQtsWriter();
    void failedWritesAreReported();
    void sheetName_data();
    void sheetName();
    void dateTimeText_data();
    void dateTimeText();
    void sanitize_data();
    void sanitize();
};

namespace {

using Rows = QList<QVariantList>;

QByteArray csvOf(const QStringList& titles, const Rows& rows, bool includeTitles, QChar separator)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CsvExportWriter writer(&buffer, separator);
    if (!writer.writeStart(titles, includeTitles))
        return "start failed";
    for (const QVariantList& row : rows) {
        if (!writer.writeRow(row))
            return "row failed";
    }
    return writer.finish() ? buffer.data() : QByteArray("finish failed");
}

QByteArray jsonOf(const QStringList& names, const Rows& rows)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    JsonExportWriter writer(&buffer);
    if (!writer.writeStart(names))
        return "start failed";
    for (const QVariantList& row : rows) {
        if (!writer.writeRow(row))
            return "row failed";
    }
    return writer.finish() ? buffer.data() : QByteArray("finish failed");
}

// A row object as the export's rule describes it: QJsonObject, members by
// name, NULL left out, texts and bytes as strings of their export text.
QByteArray referenceObject(const QStringList& names, const QVariantList& row)
{
    QJsonObject object;
    for (qsizetype j = 0; j < row.size() && j < names.size(); ++j) {
        const QVariant& value = row.at(j);
        if (value.isNull())
            continue;
        if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
            object.insert(names.at(j), QJsonValue(variantToExportText(value)));
        else
            object.insert(names.at(j), QJsonValue::fromVariant(value));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

void TestExportWriters::csvBytes_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<bool>("includeTitles");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QByteArray>("expected");

    const QStringList titles{QStringLiteral("id"), QStringLiteral("na\"me"), QStringLiteral("price")};
    const Rows rows{
        {QVariant(qlonglong(1)), QVariant(), QVariant(QStringLiteral("2.50"))},
        {QVariant(qlonglong(2)), QVariant(QString()), QVariant(QStringLiteral("say \"hi\"\r\nbye"))},
    };
    QTest::newRow("titles, comma") << titles << rows << true << ","
                                   << QByteArray("\xEF\xBB\xBFsep=,\r\n"
                                                 "\"id\",\"na\"\"me\",\"price\"\r\n"
                                                 "\"1\",,\"2.50\"\r\n"
                                                 "\"2\",\"\",\"say \"\"hi\"\"\r\nbye\"\r\n");
    QTest::newRow("no titles, semicolon") << titles << rows << false << ";"
                                          << QByteArray("\xEF\xBB\xBFsep=;\r\n"
                                                        "\"1\";;\"2.50\"\r\n"
                                                        "\"2\";\"\";\"say \"\"hi\"\"\r\nbye\"\r\n");
    QTest::newRow("no rows") << titles << Rows{} << false << "," << QByteArray("\xEF\xBB\xBFsep=,\r\n");
}

void TestExportWriters::csvBytes()
{
    QFETCH(QStringList, titles);
    QFETCH(Rows, rows);
    QFETCH(bool, includeTitles);
    QFETCH(QString, separator);
    QFETCH(QByteArray, expected);
    QCOMPARE(csvOf(titles, rows, includeTitles, separator.at(0)), expected);
}

// Every cell type the value stream hands over is written as the shared text
// rule says, encoded as UTF-8.
void TestExportWriters::csvMatchesTheTextRule()
{
    const QVariantList cells = {
        QVariant(int(-128)), QVariant(qlonglong(std::numeric_limits<qlonglong>::min())),
        QVariant(qulonglong(18446744073709551615ULL)), QVariant(float(1.1f)), QVariant(double(0.1)),
        QVariant(1e10), QVariant(-1.7976931348623157e308), QVariant(QByteArray("\x00\xAB\x5C", 3)),
        QVariant(QByteArray()), QVariant(QString::fromUtf8("\xF0\x9F\x98\x80 caf\xC3\xA9 \"q\" \x01")),
        QVariant(true),
    };
    QByteArray expected = "\xEF\xBB\xBFsep=,\r\n";
    QStringList fields;
    for (const QVariant& cell : cells)
        fields << QLatin1Char('"') + variantToExportText(cell).replace(QLatin1String("\""), QLatin1String("\"\""))
                      + QLatin1Char('"');
    expected += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    QCOMPARE(csvOf({}, {cells}, false, QChar(u',')), expected);
    // FLOAT 1.1 is 1.1, not its widened double.
    QVERIFY(expected.contains("\"1.1\""));
}

void TestExportWriters::jsonBytes()
{
    QCOMPARE(jsonOf({QStringLiteral("a")}, {}), QByteArray("[\n\n]"));
    const QStringList names{QStringLiteral("id"), QStringLiteral("b"), QStringLiteral("a")};
    const Rows rows{
        {QVariant(qlonglong(1)), QVariant(QStringLiteral("x")), QVariant()},
        {QVariant(qlonglong(2)), QVariant(), QVariant(float(1.1f))},
    };
    QCOMPARE(jsonOf(names, rows), QByteArray("[\n{\"b\":\"x\",\"id\":1},\n{\"a\":1.100000023841858,\"id\":2}\n]"));
    // BIGINT UNSIGNED keeps its digits where a double would round them.
    QCOMPARE(jsonOf({QStringLiteral("u")}, {{QVariant(qulonglong(18446744073709551615ULL))}}),
             QByteArray("[\n{\"u\":18446744073709551615}\n]"));
}

// One object per row equals what QJsonDocument writes of the row's
// QJsonObject, whatever the names and values.
void TestExportWriters::jsonMatchesQtsWriter_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<Rows>("rows");

    QString controls;
    for (char16_t c = 0; c < 0x80; ++c)
        controls.append(QChar(c));
    controls += QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\xA8");
    QString lone = QStringLiteral("a");
    lone.append(QChar(0xD800));
    lone.append(QStringLiteral("b"));
    lone.append(QChar(0xDC00));

    QTest::newRow("texts and bytes")
        << QStringList{QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("bin"), QStringLiteral("empty")}
        << Rows{{QVariant(controls), QVariant(lone), QVariant(QByteArray("\x00\xFF", 2)), QVariant(QString())}};
    QTest::newRow("names in UTF-16 order")
        << QStringList{QStringLiteral("b"), QStringLiteral("_"), QStringLiteral("B"), QString::fromUtf8("\xC3\xA9"),
                       QStringLiteral("aa"), QStringLiteral("a"), QStringLiteral("a\"\\\n")}
        << Rows{{1, 2, 3, 4, 5, 6, 7}, {QVariant(), 2, QVariant(), 4, QVariant(), 6, QVariant()}};
    QTest::newRow("repeated names: the last that is not NULL")
        << QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x")}
        << Rows{{1, 2, 3}, {1, 2, QVariant()}, {QVariant(), 2, QVariant()}};
    QTest::newRow("integers")
        << QStringList{QStringLiteral("i"), QStringLiteral("l"), QStringLiteral("u"), QStringLiteral("v")}
        << Rows{{QVariant(int(-7)), QVariant(qlonglong(std::numeric_limits<qlonglong>::min())),
                 QVariant(qulonglong(9223372036854775807ULL)), QVariant(qulonglong(42))}};
    QTest::newRow("no columns, a row") << QStringList{} << Rows{{}};
}

void TestExportWriters::jsonMatchesQtsWriter()
{
    QFETCH(QStringList, names);
    QFETCH(Rows, rows);
    QByteArray expected = "[\n";
    for (qsizetype i = 0; i < rows.size(); ++i)
        expected += (i > 0 ? ",\n" : "") + referenceObject(names, rows.at(i));
    expected += "\n]";
    QCOMPARE(jsonOf(names, rows), expected);
}

// FLOAT and DOUBLE values in every range, each written as Qt writes it.
void TestExportWriters::jsonNumbersMatchQtsWriter()
{
    QList<double> values = {0.0, -0.0, 0.1, 1e10, 1e16, 1e21, 2.5, 9007199254740992.0, 9007199254740993.0,
                            -9007199254740992.0, 1.8446744073709552e19, 123456789012345678.0, 1e-300, 5e-324,
                            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(), std::nan("")};
    QRandomGenerator random(17);
    for (int i = 0; i < 1000; ++i) {
        const quint64 bits = random.generate64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.append(value);
        values.append(std::trunc(random.bounded(1e18)) * (i % 2 ? 1 : -1));
        values.append(double(float(random.bounded(1e6))));
    }
    Rows rows;
    for (double value : values) {
        rows.append({QVariant(value)});
        rows.append({QVariant(float(value))});
    }
    const QStringList lines = QString::fromUtf8(jsonOf({QStringLiteral("n")}, rows)).split(QStringLiteral(",\n"));
    QCOMPARE(lines.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString expected = QString::fromUtf8(referenceObject({QStringLiteral("n")}, rows.at(i)));
        QString actual = lines.at(i);
        actual.remove(QStringLiteral("[\n")).remove(QStringLiteral("\n]"));
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3").arg(rows.at(i).first().toString(), actual, expected)));
    }
}

// A device that refuses the bytes (a full disk) fails the writer.
void TestExportWriters::failedWritesAreReported()
{
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly))
        QSKIP("/dev/full is not available");
    CsvExportWriter csv(&full, QChar(u','));
    QVERIFY(csv.writeStart({QStringLiteral("a")}, true)); // collected, not yet written
    QVERIFY(!csv.finish());
    QVERIFY(!csv.errorString().isEmpty());

    JsonExportWriter json(&full);
    QVERIFY(json.writeStart({QStringLiteral("a")}));
    const QVariantList big{QVariant(QString(3 << 20, QLatin1Char('x')))};
    QVERIFY(!json.writeRow(big)); // past the buffer: written, refused
    QVERIFY(!json.finish());
}

void TestExportWriters::sheetName_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("plain") << "orders" << "orders";
    QTest::newRow("colon and slash") << "a:b/c" << "a_b_c";
    QTest::newRow("every refused character") << "\\/?*[]:" << "_______";
    QTest::newRow("40 characters") << QString(40, QLatin1Char('x')) << QString(31, QLatin1Char('x'));
    QTest::newRow("blanks") << "   " << "Sheet1";
    QTest::newRow("query") << "Custom Query" << "Custom Query";
}

void TestExportWriters::sheetName()
{
    QFETCH(QString, table);
    QFETCH(QString, sheet);
    QCOMPARE(xlsxSheetName(table), sheet);
}

void TestExportWriters::dateTimeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isDate");
    QTest::addColumn<QString>("expected");

    QTest::newRow("date") << QByteArray("2024-03-05") << true << "2024-03-05 00:00:00";
    QTest::newRow("date-time") << QByteArray("2024-03-05 14:07:09") << true << "2024-03-05 14:07:09";
    QTest::newRow("fractions dropped") << QByteArray("2024-03-05 14:07:09.123456") << true << "2024-03-05 14:07:09";
    QTest::newRow("zero date") << QByteArray("0000-00-00") << false << "";
    QTest::newRow("zero date-time") << QByteArray("0000-00-00 00:00:00") << false << "";
    QTest::newRow("month zero") << QByteArray("2024-00-00") << false << "";
    QTest::newRow("month 13") << QByteArray("2024-13-01") << false << "";
    QTest::newRow("day 32") << QByteArray("2024-01-32") << false << "";
    QTest::newRow("before 1900") << QByteArray("1000-01-01") << false << "";
    QTest::newRow("not digits") << QByteArray("20x4-03-05") << false << "";
    QTest::newRow("hour 24") << QByteArray("2024-03-05 24:00:00") << false << "";
    QTest::newRow("time") << QByteArray("10:30:00") << false << "";
    QTest::newRow("long time") << QByteArray("-838:59:59.000000") << false << "";
    QTest::newRow("cut date-time") << QByteArray("2024-03-05 14") << false << "";
}

void TestExportWriters::dateTimeText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isDate);
    QFETCH(QString, expected);
    lxw_datetime moment{};
    QCOMPARE(parseSqlDateTimeText(text.constData(), unsigned(text.size()), &moment), isDate);
    if (isDate) {
        QCOMPARE(QStringLiteral("%1-%2-%3 %4:%5:%6")
                     .arg(moment.year, 4, 10, QLatin1Char('0'))
                     .arg(moment.month, 2, 10, QLatin1Char('0'))
                     .arg(moment.day, 2, 10, QLatin1Char('0'))
                     .arg(moment.hour, 2, 10, QLatin1Char('0'))
                     .arg(moment.min, 2, 10, QLatin1Char('0'))
                     .arg(int(moment.sec), 2, 10, QLatin1Char('0')),
                 expected);
    }
}

void TestExportWriters::sanitize_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<unsigned>("firstTwoCodePoints");

    QTest::newRow("clean: nothing to do") << QByteArray("a\tb\r\nc") << QByteArray() << 2u;
    QTest::newRow("0x01 removed, tab kept") << QByteArray("a\x01\tb") << QByteArray("a\tb") << 2u;
    QTest::newRow("only control bytes") << QByteArray("\x01\x02\x0B") << QByteArray("") << 2u;
    QTest::newRow("NUL removed") << QByteArray("x\0y", 3) << QByteArray("xy") << 2u;
    QTest::newRow("surrogate replaced") << QByteArray("a\xED\xA0\x80z") << QByteArray("a\xEF\xBF\xBDz") << 4u;
    QTest::newRow("emoji kept") << QByteArray("\xF0\x9F\x98\x80\x01") << QByteArray("\xF0\x9F\x98\x80") << 5u;
}

void TestExportWriters::sanitize()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QFETCH(unsigned, firstTwoCodePoints);
    const QByteArray cleaned = sanitizeUtf8ForXlsx(text.constData(), unsigned(text.size()));
    QCOMPARE(cleaned.isNull(), expected.isNull());
    QCOMPARE(cleaned, expected);
    QCOMPARE(utf8PrefixLength(text.constData(), unsigned(text.size()), 2), firstTwoCodePoints);
}

PELVOR_TEST_MAIN(TestExportWriters)
#include "tst_exportwriters.moc"
