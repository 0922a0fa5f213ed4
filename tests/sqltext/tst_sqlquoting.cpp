/*
 * Tests the SQL text helpers: backtick-escaping identifiers, writing names as string literals,
 * backslash-style string escaping, value literals and tuples from QVariant, plain export text, and
 * the export value kind of a type name. Pure cases compare exact output text. Server cases send
 * the produced literal to a live server and compare HEX of what it parsed with the bytes meant,
 * under sql_mode values such as NO_BACKSLASH_ESCAPES, ANSI_QUOTES and ANSI, so the check is what
 * the server reads, not how the text looks. namesFoundThroughStringLiterals uses a scratch
 * database with a decoy table to show a look-up by name matches exactly one table.
 */
#include "testmain.h"
#include "testserver.h"

#include "sqltext/sqlquoting.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <limits>

class TestSqlQuoting : public QObject
{
    Q_OBJECT

private slots:
    void escapeIdentifier_data();
    void escapeIdentifier();
    void sqlNameLiteral_data();
    void sqlNameLiteral();
    void escapeSqlString_data();
    void escapeSqlString();
    void appendKeepsWhatIsThere();
    void sqlValueLiteral_data();
    void sqlValueLiteral();
    void sqlValueTuple_data();
    void sqlValueTuple();
    void variantToExportText_data();
    void variantToExportText();
    void valueKindForDataType_data();
    void valueKindForDataType();

    void serverReadsTextLiteralsBack_data();
    void serverReadsTextLiteralsBack();
    void serverReadsByteLiteralsBack_data();
    void serverReadsByteLiteralsBack();
    void namesFoundThroughStringLiterals_data();
    void namesFoundThroughStringLiterals();
    void sessionLiteralsReadAlike_data();
    void sessionLiteralsReadAlike();
};

void TestSqlQuoting::escapeIdentifier_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // Only backticks are doubled; no enclosing backticks are added, so callers write them, and
    // quotes and backslashes pass as they are.
    QTest::newRow("plain") << "orders" << "orders";
    QTest::newRow("one backtick") << "a`b" << "a``b";
    QTest::newRow("only backticks") << "``" << "````";
    QTest::newRow("backtick at the end") << "t`" << "t``";
    QTest::newRow("quotes and backslashes untouched") << "a'b\"c\\d" << "a'b\"c\\d";
    QTest::newRow("mixed name") << "a`b'c\\d" << "a``b'c\\d";
    QTest::newRow("empty") << "" << "";
}

void TestSqlQuoting::escapeIdentifier()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(::escapeIdentifier(name), expected);
}

void TestSqlQuoting::sqlNameLiteral_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // Without a backslash the name becomes a quoted literal with each quote doubled.
    QTest::newRow("plain") << "orders" << "'orders'";
    QTest::newRow("empty") << "" << "''";
    QTest::newRow("quote") << "O'Brien" << "'O''Brien'";
    QTest::newRow("backtick and double quote untouched") << "a`b\"c" << "'a`b\"c'";
    QTest::newRow("percent sign") << "50%_off" << "'50%_off'";
    // A backslash reads differently under NO_BACKSLASH_ESCAPES: hex.
    QTest::newRow("backslash") << "a\\b" << "_utf8mb4 X'615C62'";
    QTest::newRow("ends in a backslash") << "t\\" << "_utf8mb4 X'745C'";
    // The hex is the UTF-8 of the name, one pair per byte: 61 a, 60 backtick, 62 b, 27 quote, 63
    // c, 5C backslash, 64 d.
    QTest::newRow("mixed name") << "a`b'c\\d" << "_utf8mb4 X'61606227635C64'";
    // é is C3 A9 in UTF-8, followed by 5C for the backslash.
    QTest::newRow("non-ascii with backslash") << QString::fromUtf8("\xC3\xA9\\") << "_utf8mb4 X'C3A95C'";
}

void TestSqlQuoting::sqlNameLiteral()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(::sqlNameLiteral(name), expected);
}

void TestSqlQuoting::escapeSqlString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // No enclosing quotes are added; a quote is doubled, a backslash doubled, and CR, LF, tab, NUL
    // and backspace become \r, \n, \t, \0 and \b.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("plain") << "hello" << "hello";
    QTest::newRow("single quote") << "It's" << "It''s";
    QTest::newRow("two quotes") << "''" << "''''";
    QTest::newRow("backslash") << "a\\b" << "a\\\\b";
    QTest::newRow("trailing backslash") << "x\\" << "x\\\\";
    // Backslash then quote: the backslash doubles to two and the quote to two.
    QTest::newRow("backslash quote") << "\\'" << "\\\\''";
    QTest::newRow("CR LF TAB") << "a\r\nb\tc" << "a\\r\\nb\\tc";
    QTest::newRow("NUL") << QString(QChar(0)) + "x" << "\\0x";
    QTest::newRow("backspace") << QString("\b") << "\\b";
    // Other control characters, form feed, Ctrl-Z, 1, 31 and 11 among them, pass unchanged.
    QTest::newRow("form feed passes") << QString("\f") << "\f";
    QTest::newRow("ctrl-z passes") << QString(QChar(26)) << QString(QChar(26));
    QTest::newRow("char 1 passes") << QString(QChar(1)) << QString(QChar(1));
    QTest::newRow("char 31 and 11 pass") << QString(QChar(31)) + QChar(11)
                                         << QString(QChar(31)) + QChar(11);
    QTest::newRow("double quote passes") << "say \"hi\"" << "say \"hi\"";
    QTest::newRow("non-ascii passes") << QString::fromUtf8("h\xC3\xA9 \xF0\x9F\x98\x80")
                                      << QString::fromUtf8("h\xC3\xA9 \xF0\x9F\x98\x80");
    QTest::newRow("every escape in a run")
        << QString::fromUtf16(u"\\'\r\n\t\0\b\f", 8) << "\\\\''\\r\\n\\t\\0\\b\f";
}

void TestSqlQuoting::escapeSqlString()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::escapeSqlString(text), expected);
}

void TestSqlQuoting::appendKeepsWhatIsThere()
{
    // Both append helpers add to the end of out and keep the text already there.
    QString out = QStringLiteral("VALUES ('");
    // The escaped text gets no quotes of its own, while the value literal comes complete as X'01'.
    appendEscapedSqlString(out, u"a'b");
    QCOMPARE(out, QStringLiteral("VALUES ('a''b"));

    out = QStringLiteral("(1, ");
    appendSqlValueLiteral(out, QVariant(QByteArray("\x01", 1)));
    QCOMPARE(out, QStringLiteral("(1, X'01'"));
}

void TestSqlQuoting::sqlValueLiteral_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    // Null becomes NULL, and bytes become an X'...' hex literal even when empty or null.
    QTest::newRow("null") << QVariant() << "NULL";
    QTest::newRow("empty bytes are an empty value") << QVariant(QByteArray("")) << "X''";
    QTest::newRow("null bytes are an empty value") << QVariant(QByteArray()) << "X''";
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xAB", 2)) << "X'00AB'";
    QTest::newRow("quote and backslash bytes") << QVariant(QByteArray("\x00\x27\x5C\xFF\x0F", 5))
                                               << "X'00275CFF0F'";
    QTest::newRow("true") << QVariant(true) << "1";
    QTest::newRow("false") << QVariant(false) << "0";
    // Dates and times are quoted, with milliseconds dropped.
    QTest::newRow("date-time drops milliseconds")
        << QVariant(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 123))) << "'2024-03-05 07:08:09'";
    QTest::newRow("date") << QVariant(QDate(2024, 3, 5)) << "'2024-03-05'";
    QTest::newRow("time") << QVariant(QTime(7, 8, 9)) << "'07:08:09'";
    QTest::newRow("int") << QVariant(42) << "42";
    QTest::newRow("negative int") << QVariant(-7) << "-7";
    QTest::newRow("uint") << QVariant(4294967295u) << "4294967295";
    QTest::newRow("longlong min") << QVariant(std::numeric_limits<qlonglong>::min())
                                  << "-9223372036854775808";
    QTest::newRow("ulonglong max") << QVariant(std::numeric_limits<qulonglong>::max())
                                   << "18446744073709551615";
    // Floating values use the shortest text that reads back, so float 0.1 gives 0.1.
    QTest::newRow("double") << QVariant(1.5) << "1.5";
    QTest::newRow("double shortest") << QVariant(0.1) << "0.1";
    QTest::newRow("float shortest") << QVariant(0.1f) << "0.1";
    QTest::newRow("float negative") << QVariant(-2.5f) << "-2.5";
    QTest::newRow("short") << QVariant::fromValue(short(-5)) << "-5";
    QTest::newRow("ushort") << QVariant::fromValue(ushort(65535)) << "65535";
    // A char is written as its number, so a quote character gives 39 and nothing needs escaping.
    QTest::newRow("char as its number") << QVariant::fromValue(char('A')) << "65";
    QTest::newRow("quote char as its number") << QVariant::fromValue(char('\'')) << "39";
    // long, ulong and uchar are written as quoted, escaped text, so uchar quote becomes ''''.
    QTest::newRow("long quoted") << QVariant::fromValue(long(-5)) << "'-5'";
    QTest::newRow("ulong quoted") << QVariant::fromValue(ulong(7)) << "'7'";
    QTest::newRow("uchar quoted and escaped") << QVariant::fromValue(uchar('\'')) << "''''";
    QTest::newRow("empty text") << QVariant(QStringLiteral("")) << "''";
    QTest::newRow("null text is empty text") << QVariant(QString()) << "''";
    QTest::newRow("O'Brien") << QVariant(QStringLiteral("O'Brien")) << "'O''Brien'";
    // Text is always quoted, so "NULL" stays a string and is never read as SQL NULL.
    QTest::newRow("text that looks like NULL") << QVariant(QStringLiteral("NULL")) << "'NULL'";
    QTest::newRow("text escapes") << QVariant(QStringLiteral("a\\b\nc")) << "'a\\\\b\\nc'";
    // Decimal text is quoted as it stands, keeping all its digits.
    QTest::newRow("decimal text stays exact") << QVariant(QStringLiteral("12345678901234567890.0123456789"))
                                              << "'12345678901234567890.0123456789'";
}

void TestSqlQuoting::sqlValueLiteral()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(::sqlValueLiteral(value), expected);
}

void TestSqlQuoting::sqlValueTuple_data()
{
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<QString>("expected");

    // Values are joined by ", " inside parentheses; an empty row gives ().
    QTest::newRow("empty row") << QVariantList() << "()";
    QTest::newRow("one value") << QVariantList{QVariant(QStringLiteral("x"))} << "('x')";
    QTest::newRow("number, null, text")
        << QVariantList{QVariant(1), QVariant(), QVariant(QStringLiteral("x"))} << "(1, NULL, 'x')";
    QTest::newRow("bytes and quote")
        << QVariantList{QVariant(QByteArray()), QVariant(QStringLiteral("'")), QVariant(true)}
        << "(X'', '''', 1)";
}

void TestSqlQuoting::sqlValueTuple()
{
    QFETCH(QVariantList, row);
    QFETCH(QString, expected);
    QCOMPARE(::sqlValueTuple(row), expected);
}

void TestSqlQuoting::variantToExportText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    // Export text is unquoted: null is empty, bytes are uppercase hex without X'', and text is
    // neither quoted nor escaped.
    QTest::newRow("null") << QVariant() << "";
    QTest::newRow("bytes") << QVariant(QByteArray("\x0F", 1)) << "0F";
    QTest::newRow("empty bytes") << QVariant(QByteArray("")) << "";
    QTest::newRow("bytes all nibbles") << QVariant(QByteArray("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8))
                                       << "0123456789ABCDEF";
    QTest::newRow("false") << QVariant(false) << "0";
    QTest::newRow("true") << QVariant(true) << "1";
    QTest::newRow("text not quoted or escaped") << QVariant(QStringLiteral("It's \"x\"\n\\"))
                                                << "It's \"x\"\n\\";
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 500)))
                               << "2024-03-05 07:08:09";
    QTest::newRow("date") << QVariant(QDate(1999, 12, 31)) << "1999-12-31";
    QTest::newRow("time") << QVariant(QTime(23, 59, 58)) << "23:59:58";
    QTest::newRow("longlong") << QVariant(qlonglong(-42)) << "-42";
    QTest::newRow("double") << QVariant(2.25) << "2.25";
    QTest::newRow("float shortest") << QVariant(0.3f) << "0.3";
}

void TestSqlQuoting::variantToExportText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(::variantToExportText(value), expected);
}

void TestSqlQuoting::valueKindForDataType_data()
{
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<ExportValueKind>("kind");

    // Integer names match in any case, but only as the whole text: "int unsigned" falls to Other.
    QTest::newRow("tinyint") << "tinyint" << ExportValueKind::Integer;
    QTest::newRow("int") << "int" << ExportValueKind::Integer;
    QTest::newRow("BIGINT") << "BIGINT" << ExportValueKind::Integer;
    QTest::newRow("YEAR") << "YEAR" << ExportValueKind::Integer;
    QTest::newRow("bit") << "bit" << ExportValueKind::Integer;
    QTest::newRow("int unsigned is whole-text") << "int unsigned" << ExportValueKind::Other;
    QTest::newRow("float") << "float" << ExportValueKind::Decimal;
    QTest::newRow("double") << "Double" << ExportValueKind::Decimal;
    QTest::newRow("DECIMAL") << "DECIMAL" << ExportValueKind::Decimal;
    // Decimal matches inside longer text, as with decimal(10,2).
    QTest::newRow("contains decimal") << "decimal(10,2)" << ExportValueKind::Decimal;
    QTest::newRow("datetime") << "datetime" << ExportValueKind::DateTime;
    QTest::newRow("timestamp") << "TIMESTAMP" << ExportValueKind::DateTime;
    QTest::newRow("date") << "date" << ExportValueKind::Date;
    QTest::newRow("time") << "time" << ExportValueKind::Time;
    QTest::newRow("json") << "json" << ExportValueKind::Other;
    QTest::newRow("varchar") << "varchar" << ExportValueKind::Other;
    // A leading blank is not trimmed, so " int" is Other.
    QTest::newRow("padded is not trimmed") << " int" << ExportValueKind::Other;
    QTest::newRow("empty") << "" << ExportValueKind::Other;
}

void TestSqlQuoting::valueKindForDataType()
{
    QFETCH(QString, dataType);
    QFETCH(ExportValueKind, kind);
    QCOMPARE(::valueKindForDataType(dataType), kind);
}

// The server must read every escaped text back as exactly the text written.
void TestSqlQuoting::serverReadsTextLiteralsBack_data()
{
    QTest::addColumn<QString>("text");

    // All 32 control characters, both those escaped and those passed through.
    QString controls;
    for (char16_t c = 0; c < 32; ++c)
        controls.append(QChar(c));
    QTest::newRow("every control character") << controls;
    QTest::newRow("quotes and backslashes") << QStringLiteral("'\\''\\\\\"'");
    QTest::newRow("trailing backslash") << QStringLiteral("abc\\");
    QTest::newRow("backslash before quote") << QStringLiteral("\\'; SELECT 1; -- ");
    QTest::newRow("emoji and accents") << QString::fromUtf8("\xF0\x9F\x98\x80 caf\xC3\xA9 \xE4\xB8\xAD");
    QTest::newRow("ctrl-z and CR LF") << QString::fromUtf16(u"a\x1A\r\nb");
    QTest::newRow("percent and underscore") << QStringLiteral("100%_\\%");
}

void TestSqlQuoting::serverReadsTextLiteralsBack()
{
    QFETCH(QString, text);
    PELVOR_REQUIRE_SERVER();
    PelvorTest::AdminConnection admin;
    QVERIFY2(admin.isOpen(), qPrintable(admin.error()));

    // HEX shows the bytes the server parsed, compared with the UTF-8 of the original text.
    const QByteArray hex = admin.scalar(QStringLiteral("SELECT HEX(%1)").arg(::sqlValueLiteral(text)));
    QVERIFY2(!hex.isNull(), qPrintable(admin.error()));
    QCOMPARE(hex, text.toUtf8().toHex().toUpper());
}

void TestSqlQuoting::serverReadsByteLiteralsBack_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QByteArray all;
    // Every byte value 0 to 255 once.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QTest::newRow("every byte") << all;
    QTest::newRow("zero quote backslash") << QByteArray("\x00\x27\x5C", 3);
    QTest::newRow("empty") << QByteArray("");
}

void TestSqlQuoting::serverReadsByteLiteralsBack()
{
    QFETCH(QByteArray, bytes);
    PELVOR_REQUIRE_SERVER();
    PelvorTest::AdminConnection admin;
    QVERIFY2(admin.isOpen(), qPrintable(admin.error()));

    const QString literal = ::sqlValueLiteral(QVariant(bytes));
    // One query checks the bytes, that the literal is not NULL even when empty, and its length.
    const QList<PelvorTest::Row> rows =
        admin.query(QStringLiteral("SELECT HEX(%1), %1 IS NULL, LENGTH(%1)").arg(literal));
    QVERIFY2(rows.size() == 1, qPrintable(admin.error()));
    QCOMPARE(rows[0][0], bytes.toHex().toUpper());
    QCOMPARE(rows[0][1], QByteArray("0"));
    QCOMPARE(rows[0][2], QByteArray::number(bytes.size()));
}

// An information_schema look-up finds exactly the named table, whatever the
// name holds and whatever the session's sql_mode: a name ending in a
// backslash must not close its literal, and NO_BACKSLASH_ESCAPES must not
// change what the literal says.
void TestSqlQuoting::namesFoundThroughStringLiterals_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sqlMode");

    // Four names in four modes give sixteen rows.
    const QStringList names = {QStringLiteral("a`b'c\\d"), QStringLiteral("t\\"), QStringLiteral("x\\'y"),
                               QStringLiteral("O'Brien")};
    const QStringList modes = {QString(), QStringLiteral("NO_BACKSLASH_ESCAPES"), QStringLiteral("ANSI_QUOTES"),
                               QStringLiteral("ANSI,NO_BACKSLASH_ESCAPES")};
    for (const QString& mode : modes) {
        for (const QString& name : names)
            QTest::addRow("%s in mode '%s'", qPrintable(name), qPrintable(mode)) << name << mode;
    }
}

void TestSqlQuoting::namesFoundThroughStringLiterals()
{
    QFETCH(QString, table);
    QFETCH(QString, sqlMode);
    PELVOR_SCRATCH_DATABASE(db);

    // The table is created through escapeIdentifier inside backticks, so its real name is exactly
    // table.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE `%1` (id INT)").arg(::escapeIdentifier(table))),
             qPrintable(db.admin().error()));
    // The decoy must never match, so a single row proves the literal named only the target table.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE decoy (id INT)")), qPrintable(db.admin().error()));
    // The mode is set after both CREATE statements, so only the look-up runs under it.
    QVERIFY2(db.admin().exec(QStringLiteral("SET SESSION sql_mode = '%1'").arg(sqlMode)),
             qPrintable(db.admin().error()));

    const QList<PelvorTest::Row> rows = db.admin().query(
        QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
            .arg(::sqlNameLiteral(db.name()), ::sqlNameLiteral(table)));
    QVERIFY2(db.admin().error().isEmpty(), qPrintable(db.admin().error()));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(QString::fromUtf8(rows[0][0]), table);
}

// A literal sent to a live session reads back as its bytes whatever the
// session's mode: quotes, backslashes, line breaks, NUL, Ctrl-Z, emoji.
void TestSqlQuoting::sessionLiteralsReadAlike_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("sqlMode");

    // Explicit lengths keep the embedded NUL: "nul\0ctrl-z\x1a" is 3 + 1 + 6 + 1 = 11 bytes, and
    // "line\r\nfeed\ttab" is 14.
    const QList<QByteArray> texts = {
        QByteArray(""),
        QByteArray("plain"),
        QByteArray("O'Brien ''"),
        QByteArray("C:\\temp\\"),
        QByteArray("\\'; DROP TABLE t; --"),
        QByteArray("line\r\nfeed\ttab", 14),
        QByteArray("nul\0ctrl-z\x1a", 11),
        QByteArray("\xF0\x9F\x98\x80 caf\xC3\xA9"),
    };
    // Eight texts in three modes give 24 rows; the empty mode is the default without
    // NO_BACKSLASH_ESCAPES.
    for (const QString& mode : {QString(), QStringLiteral("NO_BACKSLASH_ESCAPES"), QStringLiteral("ANSI")}) {
        for (qsizetype i = 0; i < texts.size(); ++i)
            QTest::addRow("text %d in mode '%s'", int(i), qPrintable(mode)) << texts.at(i) << mode;
    }
}

void TestSqlQuoting::sessionLiteralsReadAlike()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, sqlMode);
    PELVOR_REQUIRE_SERVER();
    PelvorTest::AdminConnection admin;
    QVERIFY2(admin.isOpen(), qPrintable(admin.error()));
    QVERIFY2(admin.exec(QStringLiteral("SET SESSION sql_mode = '%1'").arg(sqlMode)), qPrintable(admin.error()));

    QByteArray literal;
    // appendSessionTextLiteral appends a complete literal to a byte array, so the query is built
    // from bytes and decoded once as UTF-8.
    appendSessionTextLiteral(literal, text);
    const QList<PelvorTest::Row> rows =
        admin.query(QString::fromUtf8("SELECT HEX(" + literal + "), CHARSET(" + literal + ")"));
    QVERIFY2(rows.size() == 1, qPrintable(admin.error()));
    QCOMPARE(rows[0][0], text.toHex().toUpper());
    // The literal must also carry the utf8mb4 character set, whatever the session's mode.
    QCOMPARE(rows[0][1], QByteArray("utf8mb4"));
}

PELVOR_TEST_MAIN(TestSqlQuoting)
#include "tst_sqlquoting.moc"
