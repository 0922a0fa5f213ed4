/*
 * Tests CellRule, which turns raw cells from the MySQL client library into QVariant values and
 * sorts columns into DatabaseBridge kinds. Each test builds MYSQL_FIELD values with only the type,
 * charset number and flags set. cellToVariant is table-driven: each row gives a field, the cell
 * bytes, a NULL mark and the expected variant, and the check compares validity, metatype and
 * value. rowAssembly checks conversion of a whole row of mixed cells, and records checks the
 * default values of ConnectionInfo, QueryResult, DatabaseCharsetInfo and a new DatabaseBridge.
 */
#include "testmain.h"

#include "core/cellrule.h"
#include "core/databasecharsetinfo.h"
#include "core/databasebridge.h"

#include <mysql.h>

#include <limits>

Q_DECLARE_METATYPE(enum_field_types)

class TestCellRule : public QObject
{
    Q_OBJECT

private slots:
    void cellToVariant_data();
    void cellToVariant();
    void rawFieldKind_data();
    void rawFieldKind();
    void rowAssembly();
    void records();
};

// All other members are zero, so rows differ only in type, charset and flags.
static MYSQL_FIELD makeField(enum_field_types type, unsigned int charset, unsigned int flags = 0)
{
    MYSQL_FIELD field{};
    field.type = type;
    field.charsetnr = charset;
    field.flags = flags;
    return field;
}

void TestCellRule::cellToVariant_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<unsigned int>("charset");
    QTest::addColumn<unsigned int>("flags");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<bool>("isNull");
    // An invalid QVariant here stands for SQL NULL.
    QTest::addColumn<QVariant>("expected");

    const unsigned int utf8 = 45;    // utf8mb4_general_ci
    const unsigned int binary = 63;

    // Every row built by this helper is not NULL; the NULL rows are added directly at the end.
    auto row = [](const char* name, int type, unsigned int charset, unsigned int flags,
                  const QByteArray& cell, const QVariant& expected) {
        QTest::newRow(name) << type << charset << flags << cell << false << expected;
    };

    // 32-bit ints
    row("tinyint", MYSQL_TYPE_TINY, binary, 0, "-128", QVariant(int(-128)));
    // Text that is not a number gives 0 instead of an error.
    row("tinyint not a number", MYSQL_TYPE_TINY, binary, 0, "abc", QVariant(int(0)));
    row("smallint min", MYSQL_TYPE_SHORT, binary, 0, "-32768", QVariant(int(-32768)));
    row("year", MYSQL_TYPE_YEAR, binary, UNSIGNED_FLAG, "2024", QVariant(int(2024)));
    // The column type alone chooses int; a value beyond int range gives 0, not a wider type.
    row("smallint out of int range", MYSQL_TYPE_SHORT, binary, 0, "2147483648", QVariant(int(0)));
    // 64-bit ints
    row("int unsigned max", MYSQL_TYPE_LONG, binary, UNSIGNED_FLAG, "4294967295",
        QVariant(qlonglong(4294967295LL)));
    // MEDIUMINT and INT columns, signed or not, give qlonglong.
    row("mediumint min", MYSQL_TYPE_INT24, binary, 0, "-8388608", QVariant(qlonglong(-8388608)));
    row("int not a number", MYSQL_TYPE_LONG, binary, 0, "12x", QVariant(qlonglong(0)));
    row("bigint min", MYSQL_TYPE_LONGLONG, binary, 0, "-9223372036854775808",
        QVariant(std::numeric_limits<qlonglong>::min()));
    // An unsigned BIGINT gives qlonglong while the value fits, and qulonglong only above
    // 9223372036854775807, as the next two rows show.
    row("bigint unsigned small", MYSQL_TYPE_LONGLONG, binary, UNSIGNED_FLAG, "42", QVariant(qlonglong(42)));
    row("bigint unsigned max", MYSQL_TYPE_LONGLONG, binary, UNSIGNED_FLAG, "18446744073709551615",
        QVariant(std::numeric_limits<qulonglong>::max()));
    row("bigint unsigned above signed", MYSQL_TYPE_LONGLONG, binary, UNSIGNED_FLAG, "9223372036854775808",
        QVariant(qulonglong(9223372036854775808ULL)));
    // floating point
    row("float", MYSQL_TYPE_FLOAT, binary, 0, "1.5", QVariant(1.5f));
    row("double", MYSQL_TYPE_DOUBLE, binary, 0, "-2.25e10", QVariant(-2.25e10));
    row("double not a number", MYSQL_TYPE_DOUBLE, binary, 0, "x", QVariant(0.0));
    // text kept as sent
    row("decimal keeps zeros", MYSQL_TYPE_NEWDECIMAL, binary, 0, "1.500", QVariant(QStringLiteral("1.500")));
    row("old decimal", MYSQL_TYPE_DECIMAL, binary, 0, "-0.10", QVariant(QStringLiteral("-0.10")));
    row("datetime", MYSQL_TYPE_DATETIME, binary, 0, "2024-02-29 23:59:59.123456",
        QVariant(QStringLiteral("2024-02-29 23:59:59.123456")));
    // Dates and times stay text exactly as sent, including "0000-00-00" and negative times.
    row("date", MYSQL_TYPE_DATE, binary, 0, "0000-00-00", QVariant(QStringLiteral("0000-00-00")));
    row("time", MYSQL_TYPE_TIME, binary, 0, "-838:59:59", QVariant(QStringLiteral("-838:59:59")));
    row("timestamp", MYSQL_TYPE_TIMESTAMP, binary, 0, "2020-01-01 00:00:00",
        QVariant(QStringLiteral("2020-01-01 00:00:00")));
    // A charset other than 63 gives text, decoded as UTF-8.
    row("varchar utf8", MYSQL_TYPE_VAR_STRING, utf8, 0, "h\xC3\xA9llo \xF0\x9F\x98\x80",
        QVariant(QString::fromUtf8("h\xC3\xA9llo \xF0\x9F\x98\x80")));
    // VARCHAR and JSON give text even with charset 63, while VAR_STRING, STRING and BLOB with 63
    // give bytes in the rows below.
    row("varchar type 15 with 63 is text", MYSQL_TYPE_VARCHAR, binary, 0, "abc", QVariant(QStringLiteral("abc")));
    row("text blob", MYSQL_TYPE_BLOB, utf8, 0, "long text", QVariant(QStringLiteral("long text")));
    row("json with 63 is text", MYSQL_TYPE_JSON, binary, 0, "{\"a\":1}", QVariant(QStringLiteral("{\"a\":1}")));
    row("enum", MYSQL_TYPE_ENUM, utf8, 0, "small", QVariant(QStringLiteral("small")));
    row("set", MYSQL_TYPE_SET, utf8, 0, "a,b", QVariant(QStringLiteral("a,b")));
    // An empty text cell gives an empty but non-null QString, which the check at the end confirms.
    row("empty string", MYSQL_TYPE_VAR_STRING, utf8, 0, "", QVariant(QString(QLatin1String(""))));
    // The length comes from the cell size, so a zero byte inside the text is kept.
    row("embedded zero in text", MYSQL_TYPE_STRING, utf8, 0, QByteArray("a\0b", 3),
        QVariant(QString::fromUtf8("a\0b", 3)));
    // bytes
    row("blob", MYSQL_TYPE_BLOB, binary, 0, QByteArray("\x00\x27\x5c\xff", 4), QVariant(QByteArray("\x00\x27\x5c\xff", 4)));
    row("tiny blob", MYSQL_TYPE_TINY_BLOB, binary, 0, "x", QVariant(QByteArray("x")));
    row("medium blob", MYSQL_TYPE_MEDIUM_BLOB, binary, 0, "x", QVariant(QByteArray("x")));
    row("long blob", MYSQL_TYPE_LONG_BLOB, binary, 0, "x", QVariant(QByteArray("x")));
    row("varbinary", MYSQL_TYPE_VAR_STRING, binary, 0, QByteArray("\0\0", 2), QVariant(QByteArray("\0\0", 2)));
    row("binary(16)", MYSQL_TYPE_STRING, binary, 0, QByteArray(16, '\x01'), QVariant(QByteArray(16, '\x01')));
    row("empty varbinary", MYSQL_TYPE_VAR_STRING, binary, 0, QByteArray(""), QVariant(QByteArray("")));
    // BIT gives bytes with any charset or flags.
    row("bit(1)", MYSQL_TYPE_BIT, binary, UNSIGNED_FLAG, QByteArray("\x01", 1), QVariant(QByteArray("\x01", 1)));
    row("bit with other charset", MYSQL_TYPE_BIT, utf8, 0, QByteArray("\x00", 1), QVariant(QByteArray("\x00", 1)));
    row("geometry", MYSQL_TYPE_GEOMETRY, binary, 0, QByteArray("\x00\x00\x00\x00\x01", 5),
        QVariant(QByteArray("\x00\x00\x00\x00\x01", 5)));

    // SQL NULL is the invalid value in every kind of column
    QTest::newRow("null int") << int(MYSQL_TYPE_LONG) << binary << 0u << QByteArray() << true << QVariant();
    QTest::newRow("null text") << int(MYSQL_TYPE_VAR_STRING) << utf8 << 0u << QByteArray() << true << QVariant();
    QTest::newRow("null blob") << int(MYSQL_TYPE_BLOB) << binary << 0u << QByteArray() << true << QVariant();
}

void TestCellRule::cellToVariant()
{
    QFETCH(int, type);
    QFETCH(unsigned int, charset);
    QFETCH(unsigned int, flags);
    QFETCH(QByteArray, cell);
    QFETCH(bool, isNull);
    QFETCH(QVariant, expected);

    const MYSQL_FIELD field = makeField(enum_field_types(type), charset, flags);
    // A null pointer marks SQL NULL; an empty cell passes a real pointer with length 0 and must
    // give an empty value, not NULL.
    const QVariant value = CellRule::cellToVariant(isNull ? nullptr : cell.constData(),
                                                         isNull ? 0 : cell.size(), field);
    QCOMPARE(value.isValid(), expected.isValid());
    if (!expected.isValid())
        return;
    // Metatypes are compared first, because QVariant's == treats int 0 and qlonglong 0 as equal.
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
    if (expected.typeId() == QMetaType::QString)
        QVERIFY(!value.toString().isNull()); // an empty cell is an empty text, never NULL
    if (expected.typeId() == QMetaType::QByteArray)
        QVERIFY(!value.toByteArray().isNull());
}

void TestCellRule::rawFieldKind_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<unsigned int>("charset");
    QTest::addColumn<int>("kind");

    QTest::newRow("tiny") << int(MYSQL_TYPE_TINY) << 63u << int(DatabaseBridge::Integer);
    QTest::newRow("year") << int(MYSQL_TYPE_YEAR) << 63u << int(DatabaseBridge::Integer);
    QTest::newRow("bigint") << int(MYSQL_TYPE_LONGLONG) << 63u << int(DatabaseBridge::Integer);
    QTest::newRow("newdecimal") << int(MYSQL_TYPE_NEWDECIMAL) << 63u << int(DatabaseBridge::Decimal);
    QTest::newRow("double") << int(MYSQL_TYPE_DOUBLE) << 63u << int(DatabaseBridge::Decimal);
    QTest::newRow("date") << int(MYSQL_TYPE_DATE) << 63u << int(DatabaseBridge::DateTime);
    QTest::newRow("newdate") << int(MYSQL_TYPE_NEWDATE) << 63u << int(DatabaseBridge::DateTime);
    QTest::newRow("timestamp") << int(MYSQL_TYPE_TIMESTAMP) << 63u << int(DatabaseBridge::DateTime);
    // TIME counts as Text, while DATE, NEWDATE and TIMESTAMP count as DateTime.
    QTest::newRow("time is text") << int(MYSQL_TYPE_TIME) << 63u << int(DatabaseBridge::Text);
    // STRING with charset 63 counts as Binary; BLOB with charset 45 counts as Text.
    QTest::newRow("binary(16)") << int(MYSQL_TYPE_STRING) << 63u << int(DatabaseBridge::Binary);
    QTest::newRow("bit") << int(MYSQL_TYPE_BIT) << 63u << int(DatabaseBridge::Binary);
    QTest::newRow("enum") << int(MYSQL_TYPE_ENUM) << 45u << int(DatabaseBridge::Text);
    QTest::newRow("json") << int(MYSQL_TYPE_JSON) << 63u << int(DatabaseBridge::Text);
    QTest::newRow("text") << int(MYSQL_TYPE_BLOB) << 45u << int(DatabaseBridge::Text);
}

void TestCellRule::rawFieldKind()
{
    QFETCH(int, type);
    QFETCH(unsigned int, charset);
    QFETCH(int, kind);
    QCOMPARE(int(CellRule::rawFieldKind(makeField(enum_field_types(type), charset))), kind);
}

void TestCellRule::rowAssembly()
{
    const MYSQL_FIELD fields[3] = {makeField(MYSQL_TYPE_LONG, 63), makeField(MYSQL_TYPE_VAR_STRING, 45),
                                   makeField(MYSQL_TYPE_BLOB, 63)};
    char id[] = "7";
    char blob[] = {'\x00', '\x01'};
    // The null middle cell is SQL NULL; lengths are given because the blob has no terminator and
    // begins with a zero byte.
    char* row[3] = {id, nullptr, blob};
    const unsigned long lengths[3] = {1, 0, 2};

    // The count tells how many entries of each array to read.
    const QVariantList values = CellRule::rowToVariants(row, lengths, fields, 3);
    QCOMPARE(values.size(), 3);
    // The LONG cell gives qlonglong, the same as in the single-cell rows.
    QCOMPARE(values.at(0), QVariant(qlonglong(7)));
    QVERIFY(!values.at(1).isValid());
    QCOMPARE(values.at(2), QVariant(QByteArray("\x00\x01", 2)));
}

void TestCellRule::records()
{
    const ConnectionInfo info;
    // Default ports are 3306 for the database and 22 for SSH, with SSH, HTTP and Base64 all off.
    QCOMPARE(info.port, 3306);
    QCOMPARE(info.sshPort, 22);
    QVERIFY(!info.useSsh && !info.useHttp && !info.httpUseBase64);

    const QueryResult result;
    QVERIFY(result.columns.isEmpty() && result.rows.isEmpty() && result.error.isEmpty());
    QCOMPARE(result.affectedRows, quint64(0));

    DatabaseCharsetInfo charset;
    // A new charset record starts out marked not valid.
    QVERIFY(!charset.valid);

    DatabaseBridge bridge;
    // A new bridge is not cancelled, has no error and carries the default connection info.
    QVERIFY(!bridge.isCancelled());
    QVERIFY(bridge.lastError().isEmpty());
    QCOMPARE(bridge.connectionInfo().port, 3306);
}

PELVOR_TEST_MAIN(TestCellRule)
#include "tst_cellrule.moc"
