/*
 * Checks the CSV and JSON export writers byte for byte, along with the helper functions behind
 * workbook cells and fixed time-zone offsets. The anonymous-namespace helpers turn test rows into
 * the raw stream the writers take. RawCells splits a row into parallel pointer and length arrays.
 * csvOf and jsonOfRaw drive a writer through writeStart, one writeRow per row and finish into a
 * QBuffer, returning a marker text at the first failing step so QCOMPARE shows which step failed.
 * jsonOf derives each column's kinds from its first non-null value and turns values into
 * server-style text. referenceObject builds the expected row object with QJsonDocument, the
 * yardstick for the JSON writer, while the sheet tests call the parsing and cleaning functions
 * directly.
 */
#include "testmain.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "transfer/csvexportwriter.h"
#include "transfer/instantzone.h"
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
    void jsonBytes();
    void jsonMatchesQtsWriter_data();
    void jsonMatchesQtsWriter();
    void jsonNumbersMatchQtsWriter();
    void jsonRawCells_data();
    void jsonRawCells();
    void failedWritesAreReported();
    void sheetName_data();
    void sheetName();
    void dateTimeText_data();
    void dateTimeText();
    void sheetNumbers_data();
    void sheetNumbers();
    void sanitize_data();
    void sanitize();
    void fixedZoneOffsets_data();
    void fixedZoneOffsets();
};

namespace {

using Rows = QList<QVariantList>;

// Raw rows: a null QByteArray is NULL; `kinds` holds each column's raw kind.
using RawRows = QList<QByteArrayList>;

// A raw row as the stream hands it: a pointer and a length a cell.
struct RawCells
{
    // A null cell becomes nullptr, which is how NULL travels in the stream. An empty but non-null
    // cell keeps a real pointer with length 0, so a writer can tell empty text from NULL. The
    // pointers point into the row's own buffers, so a RawCells must not outlive the row it was
    // built from.
    explicit RawCells(const QByteArrayList& row)
    {
        for (const QByteArray& cell : row) {
            cells << (cell.isNull() ? nullptr : cell.constData());
            lengths << (unsigned long)cell.size();
        }
    }
    // Parallel to lengths: entry j of each describes column j.
    QList<const char*> cells;
    QList<unsigned long> lengths;
};

// Each int in kinds is cast to a RawFieldKind, and the same per-column kinds array goes with every
// row. Each row passes its own size as the column count.
QByteArray csvOf(const QStringList& titles, const RawRows& rows, const QList<int>& kinds, bool includeTitles,
                 QChar separator, bool blankZero)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CsvExportWriter writer(&buffer, separator, blankZero);
    if (!writer.writeStart(titles, includeTitles))
        return "start failed";
    QList<DatabaseBridge::RawFieldKind> rawKinds;
    for (int kind : kinds)
        rawKinds << DatabaseBridge::RawFieldKind(kind);
    for (const QByteArrayList& row : rows) {
        const RawCells raw(row);
        if (!writer.writeRow(int(row.size()), raw.cells.constData(), raw.lengths.constData(), rawKinds.constData()))
            return "row failed";
    }
    // The writer may hold bytes back until finish (failedWritesAreReported sees writeStart succeed
    // on a full device), so the buffer is read only after finish has succeeded.
    return writer.finish() ? buffer.data() : QByteArray("finish failed");
}

// A column of the raw row stream as the server sends the values: the kind
// and value kind of the first value that is not NULL, each value as its text.
struct RawColumn
{
    // Text with Other is what a column whose values are all NULL keeps, since jsonOf never
    // overwrites it.
    DatabaseBridge::RawFieldKind kind = DatabaseBridge::Text;
    ColumnValueKind valueKind = ColumnValueKind::Other;
};

// Float and Double both travel as Decimal and differ only in the value kind, which lets the writer
// treat a FLOAT's text differently from a DOUBLE's. Strings and every type not listed fall to the
// defaults, Text with Other.
RawColumn rawColumnOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return {DatabaseBridge::Binary, ColumnValueKind::Other};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return {DatabaseBridge::Integer, ColumnValueKind::Other};
    case QMetaType::Float:
        return {DatabaseBridge::Decimal, ColumnValueKind::Float};
    case QMetaType::Double:
        return {DatabaseBridge::Decimal, ColumnValueKind::Double};
    default:
        return {};
    }
}

// A float gets 9 significant digits and a double 17, enough for each to read back as exactly the
// same value. For example 1.1f comes out as "1.10000002", which the writer must shorten back to
// 1.1, as jsonBytes checks.
QByteArray rawTextOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::Float:
        return QByteArray::number(value.toFloat(), 'g', 9);
    case QMetaType::Double:
        return QByteArray::number(value.toDouble(), 'g', 17);
    default:
        // Integers, including qulonglong's largest value, come out as all their decimal digits.
        return value.toString().toUtf8();
    }
}

// The JSON export of raw rows: a null QByteArray is NULL.
QByteArray jsonOfRaw(const QStringList& names, const RawRows& rows, const QList<RawColumn>& columns)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    JsonExportWriter writer(&buffer);
    QList<DatabaseBridge::RawFieldKind> kinds;
    QList<ColumnValueKind> valueKinds;
    for (const RawColumn& column : columns) {
        kinds << column.kind;
        valueKinds << column.valueKind;
    }
    if (!writer.writeStart(names, kinds, valueKinds))
        return "start failed";
    for (const QByteArrayList& row : rows) {
        const RawCells raw(row);
        if (!writer.writeRow(int(row.size()), raw.cells.constData(), raw.lengths.constData()))
            return "row failed";
    }
    return writer.finish() ? buffer.data() : QByteArray("finish failed");
}

// The JSON export of rows of values, each sent as the server sends it.
QByteArray jsonOf(const QStringList& names, const Rows& rows)
{
    // A column takes its kinds from the first row that has a non-null value there; the j <
    // row.size() check lets rows be shorter than names.
    QList<RawColumn> columns(names.size());
    for (qsizetype j = 0; j < names.size(); ++j) {
        for (const QVariantList& row : rows) {
            if (j < row.size() && !row.at(j).isNull()) {
                columns[j] = rawColumnOf(row.at(j));
                break;
            }
        }
    }
    RawRows raw;
    for (const QVariantList& row : rows) {
        QByteArrayList cells;
        for (const QVariant& value : row) {
            const QByteArray text = rawTextOf(value);
            // A null value becomes a null QByteArray, meaning NULL. A non-null value whose text
            // comes out null is replaced by an empty non-null array, so it stays an empty text and
            // is not mistaken for NULL.
            cells << (value.isNull() ? QByteArray() : text.isNull() ? QByteArray("") : text);
        }
        raw << cells;
    }
    return jsonOfRaw(names, raw, columns);
}

// A row object as the export's rule describes it: QJsonObject, members by
// name, NULL left out, texts and bytes as strings of their export text.
QByteArray referenceObject(const QStringList& names, const QVariantList& row)
{
    QJsonObject object;
    // QJsonObject keeps its keys sorted, and the writer must match that order. Names past the
    // row's end, and values past the names' end, are ignored.
    for (qsizetype j = 0; j < row.size() && j < names.size(); ++j) {
        const QVariant& value = row.at(j);
        if (value.isNull())
            continue;
        // Only texts and bytes go through variantToExportText; numbers and other values use Qt's
        // own JSON conversion.
        if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
            object.insert(names.at(j), QJsonValue(variantToExportText(value)));
        else
            object.insert(names.at(j), QJsonValue::fromVariant(value));
    }
    // Compact output has no spaces and no newline, the form each row takes on its own line of the
    // export.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

void TestExportWriters::csvBytes_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<RawRows>("rows");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<bool>("includeTitles");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("blankZero");
    QTest::addColumn<QByteArray>("expected");

    // The quote in the second title checks that quotes in the title row are doubled too.
    const QStringList titles{QStringLiteral("id"), QStringLiteral("na\"me"), QStringLiteral("price"), QStringLiteral("bin")};
    const QList<int> kinds{DatabaseBridge::Integer, DatabaseBridge::Text, DatabaseBridge::Decimal, DatabaseBridge::Binary};
    // The rows cover NULL next to empty text, binary bytes, a negative zero decimal, a zero
    // integer, and a text holding quotes and a CR LF, each in every position the separator and
    // quoting rules touch.
    const RawRows rows{
        {"1", QByteArray(), "2.50", QByteArray("\x00\xAB\x5C", 3)},
        {"2", "", "-0.00", QByteArray()},
        {"0", "say \"hi\"\r\nbye \xF0\x9F\x98\x80", "1e-300", ""},
    };
    // Each export opens with the UTF-8 byte-order mark and a sep= line naming the separator. Every
    // non-null cell is quoted with inner quotes doubled. NULL is an empty unquoted field, empty
    // text is "", binary becomes upper-case hex, and lines end in CR LF.
    QTest::newRow("titles, comma")
        << titles << rows << kinds << true << "," << false
        << QByteArray("\xEF\xBB\xBFsep=,\r\n"
                      "\"id\",\"na\"\"me\",\"price\",\"bin\"\r\n"
                      "\"1\",,\"2.50\",\"00AB5C\"\r\n"
                      "\"2\",\"\",\"-0.00\",\r\n"
                      "\"0\",\"say \"\"hi\"\"\r\nbye \xF0\x9F\x98\x80\",\"1e-300\",\"\"\r\n");
    // With blankZero, the integer "0" and the decimal "-0.00" become empty unquoted fields, while
    // the empty binary cell stays "". Without titles the header row is missing but the sep= line
    // stays.
    QTest::newRow("no titles, semicolon, blank if zero")
        << titles << rows << kinds << false << ";" << true
        << QByteArray("\xEF\xBB\xBFsep=;\r\n"
                      "\"1\";;\"2.50\";\"00AB5C\"\r\n"
                      "\"2\";\"\";;\r\n"
                      ";\"say \"\"hi\"\"\r\nbye \xF0\x9F\x98\x80\";\"1e-300\";\"\"\r\n");
    // No rows and no titles: only the byte-order mark and the sep= line.
    QTest::newRow("no rows") << titles << RawRows{} << kinds << false << "," << false
                             << QByteArray("\xEF\xBB\xBFsep=,\r\n");
}

void TestExportWriters::csvBytes()
{
    QFETCH(QStringList, titles);
    QFETCH(RawRows, rows);
    QFETCH(QList<int>, kinds);
    QFETCH(bool, includeTitles);
    QFETCH(QString, separator);
    QFETCH(bool, blankZero);
    QFETCH(QByteArray, expected);
    // The separator comes as a QString column and only its first character is used.
    QCOMPARE(csvOf(titles, rows, kinds, includeTitles, separator.at(0), blankZero), expected);
}

void TestExportWriters::jsonBytes()
{
    // An export with no rows is "[", an empty line and "]", the same frame jsonMatchesQtsWriter
    // builds around zero objects.
    QCOMPARE(jsonOf({QStringLiteral("a")}, {}), QByteArray("[\n\n]"));
    // The columns are listed id, b, a, yet the members come out sorted by name, and NULL members
    // are left out of the object.
    const QStringList names{QStringLiteral("id"), QStringLiteral("b"), QStringLiteral("a")};
    const Rows rows{
        {QVariant(qlonglong(1)), QVariant(QStringLiteral("x")), QVariant()},
        {QVariant(qlonglong(2)), QVariant(), QVariant(float(1.1f))},
    };
    // FLOAT 1.1 is 1.1, its own shortest text, not its widened double.
    QCOMPARE(jsonOf(names, rows), QByteArray("[\n{\"b\":\"x\",\"id\":1},\n{\"a\":1.1,\"id\":2}\n]"));
    // BIGINT UNSIGNED keeps its digits where a double would round them.
    QCOMPARE(jsonOf({QStringLiteral("u")}, {{QVariant(qulonglong(18446744073709551615ULL))}}),
             QByteArray("[\n{\"u\":18446744073709551615}\n]"));
    // A repeated name (a query's a.id, b.id) keeps every column's value, as
    // a member named as a sheet's repeated title is read, never one taken
    // by another column.
    const QStringList repeated{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x"), QStringLiteral("x (2)")};
    // Trace: the second "x" is renamed "x (2)", which then clashes with the fourth column's own "x
    // (2)", so that one becomes "x (2) (2)". In the second row the NULLs drop out while the
    // remaining values keep their columns' names.
    QCOMPARE(jsonOf(repeated, {{1, 2, 3, 4}, {QVariant(), 2, QVariant(), 4}}),
             QByteArray("[\n{\"x\":1,\"x (2)\":3,\"x (2) (2)\":4,\"y\":2},\n{\"x (2) (2)\":4,\"y\":2}\n]"));
}

// One object per row equals what QJsonDocument writes of the row's
// QJsonObject, whatever the names and values.
void TestExportWriters::jsonMatchesQtsWriter_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<Rows>("rows");

    // Every code unit below 0x80, so each control character, the quote and the backslash are all
    // escaped. Non-ASCII characters are appended after them.
    QString controls;
    for (char16_t c = 0; c < 0x80; ++c)
        controls.append(QChar(c));
    controls += QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\xA8");
    QTest::newRow("texts and bytes")
        << QStringList{QStringLiteral("t"), QStringLiteral("bin"), QStringLiteral("empty")}
        << Rows{{QVariant(controls), QVariant(QByteArray("\x00\xFF", 2)), QVariant(QString())}};
    // UTF-16 order puts "B" (0x42) before "_" (0x5F) before "a", and "a\"\\\n" before "aa" because
    // '"' (0x22) sorts below 'a'. The second row checks that order with some members missing.
    QTest::newRow("names in UTF-16 order")
        << QStringList{QStringLiteral("b"), QStringLiteral("_"), QStringLiteral("B"), QString::fromUtf8("\xC3\xA9"),
                       QStringLiteral("aa"), QStringLiteral("a"), QStringLiteral("a\"\\\n")}
        << Rows{{1, 2, 3, 4, 5, 6, 7}, {QVariant(), 2, QVariant(), 4, QVariant(), 6, QVariant()}};
    // The extremes of the signed range and a large unsigned value check that integers are written
    // as Qt writes them.
    QTest::newRow("integers")
        << QStringList{QStringLiteral("i"), QStringLiteral("l"), QStringLiteral("u"), QStringLiteral("v")}
        << Rows{{QVariant(int(-7)), QVariant(qlonglong(std::numeric_limits<qlonglong>::min())),
                 QVariant(qulonglong(9223372036854775807ULL)), QVariant(qulonglong(42))}};
    // A row with no columns must come out as {}.
    QTest::newRow("no columns, a row") << QStringList{} << Rows{{}};
}

void TestExportWriters::jsonMatchesQtsWriter()
{
    QFETCH(QStringList, names);
    QFETCH(Rows, rows);
    // The writer's frame: "[\n", then objects joined by ",\n", then "\n]".
    QByteArray expected = "[\n";
    for (qsizetype i = 0; i < rows.size(); ++i)
        expected += (i > 0 ? ",\n" : "") + referenceObject(names, rows.at(i));
    expected += "\n]";
    QCOMPARE(jsonOf(names, rows), expected);
}

// DOUBLE values in every range, each written as Qt writes it; FLOAT values
// as their own shortest text (whole ones as Qt writes them).
void TestExportWriters::jsonNumbersMatchQtsWriter()
{
    // Fixed edge cases: signed zeros, 2^53 and the next integer a double cannot hold, denormals,
    // the largest finite values, infinity and NaN.
    QList<double> values = {0.0, -0.0, 0.1, 1e10, 1e16, 1e21, 2.5, 9007199254740992.0, 9007199254740993.0,
                            -9007199254740992.0, 1.8446744073709552e19, 123456789012345678.0, 1e-300, 5e-324,
                            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(), std::nan("")};
    // A fixed seed makes a failing value reproduce on every run.
    QRandomGenerator random(17);
    for (int i = 0; i < 1000; ++i) {
        // Random bit patterns read as doubles reach every exponent, and some NaN and infinity
        // patterns as well.
        const quint64 bits = random.generate64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.append(value);
        // Whole numbers up to 1e18 with alternating sign, then doubles that hold a float exactly.
        values.append(std::trunc(random.bounded(1e18)) * (i % 2 ? 1 : -1));
        values.append(double(float(random.bounded(1e6))));
    }
    // A DOUBLE column, then a FLOAT one.
    Rows doubles;
    Rows floats;
    for (double value : values) {
        doubles.append({QVariant(value)});
        floats.append({QVariant(float(value))});
    }
    // Rows are concatenated in the same order as the two exports' lines, so index i pairs each
    // line with its cell.
    const Rows rows = doubles + floats;
    // Splitting on ",\n" leaves "[\n" on the first line and "\n]" on the last line of each export;
    // both are removed before comparing.
    const QStringList lines = QString::fromUtf8(jsonOf({QStringLiteral("n")}, doubles)).split(QStringLiteral(",\n"))
        + QString::fromUtf8(jsonOf({QStringLiteral("n")}, floats)).split(QStringLiteral(",\n"));
    QCOMPARE(lines.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariant& cell = rows.at(i).first();
        QString expected = QString::fromUtf8(referenceObject({QStringLiteral("n")}, rows.at(i)));
        if (cell.typeId() == QMetaType::Float) {
            const float value = cell.value<float>();
            // Non-finite floats and whole floats up to 2^53 are expected as Qt writes their
            // widened double. Other floats are expected as their shortest round-trip text. For
            // example, 3.0f is expected as Qt writes 3.0, and 1.1f as "1.1".
            const bool asDouble = !std::isfinite(value) || (std::fabs(value) <= 9007199254740992.0f && std::trunc(value) == value);
            if (!asDouble) {
                // The text that reads back as the same float, and no shorter one does.
                const QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
                expected = QStringLiteral("{\"n\":%1}").arg(QString::fromLatin1(text));
            } else {
                expected = QString::fromUtf8(referenceObject({QStringLiteral("n")}, {QVariant(double(value))}));
            }
        }
        QString actual = lines.at(i);
        actual.remove(QStringLiteral("[\n")).remove(QStringLiteral("\n]"));
        // mid(5, size - 6) strips the five characters {"n": and the closing brace. A different
        // spelling of the float passes if it reads back as the same float and, once its '+' is
        // removed, is no longer than the expected one. For example "1e+38" against "1e38" gives 4
        // characters against 4.
        if (cell.typeId() == QMetaType::Float && actual != expected) {
            // The same float, written as short: another spelling of it (e+38 against e38).
            QString number = actual.mid(5, actual.size() - 6);
            const QString wanted = expected.mid(5, expected.size() - 6);
            if (number.toFloat() == wanted.toFloat() && number.remove(QLatin1Char('+')).size() <= wanted.size())
                continue;
        }
        // QFAIL stops at the first mismatch and names the value, the written text and the expected
        // one.
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3").arg(cell.toString(), actual, expected)));
    }
}

// Cells as the server sends them, each written as the value the bridge
// reads from it: texts as Qt's UTF-8 decoder reads them (a bad sequence as
// U+FFFD), integers as their value, numbers as Qt writes them.
void TestExportWriters::jsonRawCells_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("valueKind");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QByteArray>("expected");

    // A leading byte-order mark is a character of the value: kept, as CSV
    // keeps it (QString::fromUtf8 alone would drop it).
    const auto asQtWrites = [](const QByteArray& text) {
        const QString value = QString(QChar(0xFEFF)) + QString::fromUtf8(text.mid(3));
        return QJsonDocument(QJsonObject{{QStringLiteral("v"), value}}).toJson(QJsonDocument::Compact);
    };
    const int text = DatabaseBridge::Text;
    const int integer = DatabaseBridge::Integer;
    const int decimal = DatabaseBridge::Decimal;
    const int other = int(ColumnValueKind::Other);
    // Row "text, not UTF-8": a leading mark followed by byte sequences that are not valid UTF-8.
    const QByteArray invalid("\xEF\xBB\xBF" "a\xED\xA0\x80" "b\xFF" "c\xC3");
    const QByteArray marked("\xEF\xBB\xBF\"q\"\\\x01\x1F\x7F \xC3\xA9\xE2\x80\xA8");
    QTest::newRow("text, not UTF-8") << text << other << invalid << asQtWrites(invalid);
    QTest::newRow("text, byte-order mark, escapes") << text << other << marked << asQtWrites(marked);
    // Integer cells are written as numbers, so leading zeros go: "0042" gives 42 and "0000" gives
    // 0.
    QTest::newRow("ZEROFILL") << integer << other << QByteArray("0042") << QByteArray("{\"v\":42}");
    QTest::newRow("YEAR 0000") << integer << other << QByteArray("0000") << QByteArray("{\"v\":0}");
    QTest::newRow("BIGINT UNSIGNED max") << integer << other << QByteArray("18446744073709551615")
                                         << QByteArray("{\"v\":18446744073709551615}");
    QTest::newRow("BIGINT min") << integer << other << QByteArray("-9223372036854775808")
                                << QByteArray("{\"v\":-9223372036854775808}");
    // A DECIMAL stays a JSON string, so none of its digits are rounded by a reader.
    QTest::newRow("DECIMAL, a string") << decimal << other << QByteArray("-0.0000000001")
                                       << QByteArray("{\"v\":\"-0.0000000001\"}");
    QTest::newRow("DATETIME(6), a string") << int(DatabaseBridge::DateTime) << other
                                           << QByteArray("2024-01-02 03:04:05.123456")
                                           << QByteArray("{\"v\":\"2024-01-02 03:04:05.123456\"}");
    // A TIMESTAMP column's value gets the session's offset appended, here +00:00. A DATETIME with
    // the same kind but valueKind Other stays as sent.
    QTest::newRow("TIMESTAMP, an instant") << int(DatabaseBridge::DateTime) << int(ColumnValueKind::Timestamp)
                                           << QByteArray("2024-10-27 00:30:00.5")
                                           << QByteArray("{\"v\":\"2024-10-27 00:30:00.5+00:00\"}");
    // The zero date is no instant, so it gets no offset.
    QTest::newRow("TIMESTAMP, the zero date") << int(DatabaseBridge::DateTime) << int(ColumnValueKind::Timestamp)
                                              << QByteArray("0000-00-00 00:00:00")
                                              << QByteArray("{\"v\":\"0000-00-00 00:00:00\"}");
    // A DOUBLE is parsed and written as Qt writes it: "1e300" comes out as 1e+300.
    QTest::newRow("DOUBLE") << decimal << int(ColumnValueKind::Double) << QByteArray("1e300")
                            << QByteArray("{\"v\":1e+300}");
    QTest::newRow("FLOAT") << decimal << int(ColumnValueKind::Float) << QByteArray("0.1") << QByteArray("{\"v\":0.1}");
    // Its shortest text, 3.4028235e+38, is a DOUBLE past the FLOAT range.
    QTest::newRow("FLOAT max") << decimal << int(ColumnValueKind::Float) << QByteArray("3.4028234663852886e38")
                               << QByteArray("{\"v\":3.4028234663852886e+38}");
    // A BIT value is written as its bytes in upper-case hex, like binary cells in the CSV.
    QTest::newRow("BIT") << int(DatabaseBridge::Binary) << int(ColumnValueKind::Bit) << QByteArray("\x01\xA2", 2)
                         << QByteArray("{\"v\":\"01A2\"}");
}

void TestExportWriters::jsonRawCells()
{
    QFETCH(int, kind);
    QFETCH(int, valueKind);
    QFETCH(QByteArray, cell);
    QFETCH(QByteArray, expected);
    const RawColumn column{DatabaseBridge::RawFieldKind(kind), ColumnValueKind(valueKind)};
    // One column named "v" and one row holding the single cell.
    QCOMPARE(jsonOfRaw({QStringLiteral("v")}, {{cell}}, {column}), "[\n" + expected + "\n]");
}

// A device that refuses the bytes (a full disk) fails the writer.
void TestExportWriters::failedWritesAreReported()
{
    // /dev/full opens for writing but refuses every write as if the disk were full. Where it is
    // missing, the test is skipped.
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly))
        QSKIP("/dev/full is not available");
    CsvExportWriter csv(&full, QChar(u','));
    QVERIFY(csv.writeStart({QStringLiteral("a")}, true)); // collected, not yet written
    // The collected title row reaches the device only in finish, which must report the refusal and
    // leave an error text.
    QVERIFY(!csv.finish());
    QVERIFY(!csv.errorString().isEmpty());

    JsonExportWriter json(&full);
    QVERIFY(json.writeStart({QStringLiteral("a")}, {DatabaseBridge::Text}, {ColumnValueKind::Other}));
    // A 3 MiB cell is larger than the writer holds back, so writeRow itself writes and sees the
    // refusal.
    const QByteArray big(3 << 20, 'x');
    const char* cells[] = {big.constData()};
    const unsigned long lengths[] = {(unsigned long)big.size()};
    QVERIFY(!json.writeRow(1, cells, lengths)); // past the buffer: written, refused
    // Once a write has failed, finish must fail too.
    QVERIFY(!json.finish());
}

void TestExportWriters::sheetName_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sheet");
    // Each character a sheet name refuses becomes '_', longer names are cut to 31 characters, and
    // a name of only blanks becomes "Sheet1".
    QTest::newRow("plain") << "orders" << "orders";
    QTest::newRow("colon and slash") << "a:b/c" << "a_b_c";
    QTest::newRow("every refused character") << "\\/?*[]:" << "_______";
    // 40 characters come out as the first 31.
    QTest::newRow("40 characters") << QString(40, QLatin1Char('x')) << QString(31, QLatin1Char('x'));
    // Only blanks left: the name falls back to "Sheet1".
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

    // A date alone is midnight, and a fraction of one to six digits is scaled to seconds: ".5"
    // gives 09.500000.
    QTest::newRow("date") << QByteArray("2024-03-05") << true << "2024-03-05 00:00:00.000000";
    QTest::newRow("date-time") << QByteArray("2024-03-05 14:07:09") << true << "2024-03-05 14:07:09.000000";
    QTest::newRow("microseconds kept") << QByteArray("2024-03-05 14:07:09.123456") << true << "2024-03-05 14:07:09.123456";
    QTest::newRow("tenths kept") << QByteArray("2024-03-05 14:07:09.5") << true << "2024-03-05 14:07:09.500000";
    // Refused: an empty or seven-digit fraction, zero dates, a month or day out of range, years
    // before 1900, hour 24, plain times, and texts that stop short.
    QTest::newRow("a point without digits") << QByteArray("2024-03-05 14:07:09.") << false << "";
    QTest::newRow("seven digits") << QByteArray("2024-03-05 14:07:09.1234567") << false << "";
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
    // Zero-initialised so a refused text leaves a known value; the fields are compared only when
    // the text was accepted.
    lxw_datetime moment{};
    QCOMPARE(parseSqlDateTimeText(text.constData(), unsigned(text.size()), &moment), isDate);
    if (isDate) {
        // sec holds the fraction as well. Width 9 with 6 decimals and zero padding turns 9.5 into
        // "09.500000", matching the expected strings.
        QCOMPARE(QStringLiteral("%1-%2-%3 %4:%5:%6")
                     .arg(moment.year, 4, 10, QLatin1Char('0'))
                     .arg(moment.month, 2, 10, QLatin1Char('0'))
                     .arg(moment.day, 2, 10, QLatin1Char('0'))
                     .arg(moment.hour, 2, 10, QLatin1Char('0'))
                     .arg(moment.min, 2, 10, QLatin1Char('0'))
                     .arg(moment.sec, 9, 'f', 6, QLatin1Char('0')),
                 expected);
    }
}

// Which values a sheet's number cell (a double written with 16 digits)
// and date cell keep exactly; the others go in as text.
void TestExportWriters::sheetNumbers_data()
{
    // number is true only when sheetNumberOf accepts the text; value is then the double it must
    // hold exactly.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<double>("value");

    QTest::newRow("integer") << QByteArray("-7") << true << -7.0;
    QTest::newRow("DECIMAL") << QByteArray("-12.50") << true << -12.5;
    QTest::newRow("a tenth") << QByteArray("0.1") << true << 0.1;
    QTest::newRow("needs no 16th digit") << QByteArray("7e-10") << true << 7e-10;
    QTest::newRow("tiny DOUBLE") << QByteArray("1e-300") << true << 1e-300;
    // 2^53 is the largest integer from which every smaller integer fits a double, so it is kept.
    QTest::newRow("2^53") << QByteArray("9007199254740992") << true << 9007199254740992.0;
    // 9007199254740993 rounds to 9007199254740992 as a double, so it is refused and goes in as
    // text.
    QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << false << 0.0;
    QTest::newRow("BIGINT UNSIGNED max") << QByteArray("18446744073709551615") << false << 0.0;
    QTest::newRow("DECIMAL(30,10)") << QByteArray("12345678901234567890.0123456789") << false << 0.0;
    QTest::newRow("DECIMAL(65,30) min")
        << QByteArray("-99999999999999999999999999999999999.999999999999999999999999999999") << false << 0.0;
    QTest::newRow("DOUBLE max") << QByteArray("1.7976931348623157e308") << false << 0.0;
    // 0.30000000000000004 needs 17 digits, one more than the 16 a number cell keeps.
    QTest::newRow("a double of 17 digits") << QByteArray("0.30000000000000004") << false << 0.0;
    QTest::newRow("beyond a double") << QByteArray("1.5e400") << false << 0.0;
    QTest::newRow("no number") << QByteArray("12abc") << false << 0.0;
    QTest::newRow("empty") << QByteArray() << false << 0.0;
}

void TestExportWriters::sheetNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, number);
    QFETCH(double, value);
    double held = 0;
    QCOMPARE(sheetNumberOf(text.constData(), unsigned(text.size()), &held), number);
    if (number)
        QCOMPARE(held, value);

    // Zero in any spelling counts, sign, fraction and exponent included. A tiny non-zero value,
    // empty text and a non-number do not.
    for (const auto& [zero, isZero] : {std::pair{"0", true}, std::pair{"-0.00", true}, std::pair{"0e5", true},
                                       std::pair{"0.001", false}, std::pair{"", false}, std::pair{"x", false}})
        QCOMPARE(isZeroNumberText(zero, unsigned(qstrlen(zero))), isZero);

    lxw_datetime moment{};
    QVERIFY(parseSqlDateTimeText("2024-03-05 14:07:09.123456", 26, &moment));
    // The second argument is the number of fraction digits the value carries.
    QVERIFY(sheetKeepsDateTime(moment, 6));
    QVERIFY(parseSqlDateTimeText("9999-12-31 23:59:59.999999", 26, &moment));
    // The last microsecond of 9999 cannot be held to the microsecond, yet the same day's last
    // whole second (0 digits) can.
    QVERIFY(!sheetKeepsDateTime(moment, 6)); // too far for microseconds
    QVERIFY(parseSqlDateTimeText("9999-12-31 23:59:59", 19, &moment));
    QVERIFY(sheetKeepsDateTime(moment, 0));
    // A reader rounds a date cell to the millisecond: past the last one of
    // 9999 it would be a date of the year 10000.
    QVERIFY(parseSqlDateTimeText("9999-12-31 23:59:59.999", 23, &moment));
    // The last millisecond of 9999 survives a millisecond rounding.
    QVERIFY(sheetKeepsDateTime(moment, 3));
    QVERIFY(parseSqlDateTimeText("9999-12-31 23:59:59.9996", 24, &moment));
    // .9996 rounds up to the next millisecond, which falls in the year 10000.
    QVERIFY(!sheetKeepsDateTime(moment, 4));
}

void TestExportWriters::sanitize_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<unsigned>("firstTwoCodePoints");

    // A null expected means sanitizeUtf8ForXlsx returned a null array, meaning nothing needed
    // changing. Tabs, CR, LF and control bytes are then left to the library.
    QTest::newRow("clean: nothing to do") << QByteArray("a\tb\r\nc") << QByteArray() << 2u;
    QTest::newRow("control bytes kept (the library escapes them)") << QByteArray("a\x01\tb") << QByteArray() << 2u;
    // A NUL byte becomes the _x0000_ escape.
    QTest::newRow("NUL as its escape") << QByteArray("x\0y", 3) << QByteArray("x_x0000_y") << 2u;
    // Text already shaped like _xHHHH_ gets its underscore escaped as _x005F_, so a reader does
    // not decode it. "_x41_" is left alone because it has only two hex digits.
    QTest::newRow("text that reads as an escape") << QByteArray("a_x0041_b_x41_") << QByteArray("a_x005F_x0041_b_x41_") << 2u;
    // A surrogate's three-byte encoding is replaced by U+FFFD's. The first two code points are
    // then 1 + 3 = 4 bytes.
    QTest::newRow("surrogate replaced") << QByteArray("a\xED\xA0\x80z") << QByteArray("a\xEF\xBF\xBDz") << 4u;
    // Nothing is changed here, and the first two code points take 4 + 1 = 5 bytes.
    QTest::newRow("emoji kept") << QByteArray("\xF0\x9F\x98\x80\x01") << QByteArray() << 5u;
    QTest::newRow("U+FFFE and U+FFFF as their escapes (XML cannot hold them)")
        << QByteArray("a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\xEF\xBF\xBD") << QByteArray("a_xFFFE_b_xFFFF_c\xEF\xBF\xBD")
        << 4u;
}

void TestExportWriters::sanitize()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QFETCH(unsigned, firstTwoCodePoints);
    const QByteArray cleaned = sanitizeUtf8ForXlsx(text.constData(), unsigned(text.size()));
    QCOMPARE(cleaned.isNull(), expected.isNull());
    QCOMPARE(cleaned, expected);
    // utf8PrefixLength counts the bytes of the first two code points of the original text, not of
    // the cleaned one.
    QCOMPARE(utf8PrefixLength(text.constData(), unsigned(text.size()), 2), firstTwoCodePoints);
}

// A session's time_zone of a fixed offset, as the server shows it, and the
// offset written after each TIMESTAMP read in it; a named zone has none.
void TestExportWriters::fixedZoneOffsets_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QByteArray>("written"); // after 2021-11-07 14:30:00; empty: no fixed offset

    // written is the offset text expected after the TIMESTAMP value below; an empty written means
    // the zone must parse as no fixed offset.
    QTest::newRow("east") << "+09:00" << QByteArray("+09:00");
    QTest::newRow("west, half hour") << "-03:30" << QByteArray("-03:30");
    QTest::newRow("west, under an hour") << "-00:30" << QByteArray("-00:30");
    // A one-digit hour is accepted and written back with two digits.
    QTest::newRow("one hour digit") << "+9:00" << QByteArray("+09:00");
    QTest::newRow("UTC") << "+00:00" << QByteArray("+00:00");
    QTest::newRow("named") << "Europe/Berlin" << QByteArray();
    QTest::newRow("the system's") << "SYSTEM" << QByteArray();
    // An offset without minutes, or with minutes past 59, is no fixed offset, and neither is a
    // named zone or SYSTEM.
    QTest::newRow("no minutes") << "+09" << QByteArray();
    QTest::newRow("minutes past 59") << "+09:60" << QByteArray();
}

void TestExportWriters::fixedZoneOffsets()
{
    QFETCH(QString, zone);
    QFETCH(QByteArray, written);
    const std::optional<int> offset = InstantZone::parseFixedOffset(zone);
    QCOMPARE(offset.has_value(), !written.isEmpty());
    if (!offset)
        return;
    const InstantZone fixed = InstantZone::fixed(*offset);
    // out has exactly offsetSize bytes and is compared whole, with no terminator, against written.
    char out[InstantZone::offsetSize];
    const QByteArray value("2021-11-07 14:30:00.654321");
    QVERIFY(fixed.writeOffset(value.constData(), value.size(), out));
    QCOMPARE(QByteArray(out, sizeof out), written);
    // writeOffset refuses the zero date, so no offset is written after it.
    QVERIFY(!fixed.writeOffset("0000-00-00 00:00:00", 19, out)); // the zero date is no instant
}

PELVOR_TEST_MAIN(TestExportWriters)
#include "tst_exportwriters.moc"
