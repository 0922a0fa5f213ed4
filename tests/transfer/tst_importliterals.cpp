#include "testmain.h"
#include "testserver.h"

#include "transfer/importbatch.h"
#include "transfer/importliterals.h"
#include "transfer/jsonarrayreader.h"

#include <QBuffer>

// How imported values become SQL: the literals, the converter's tuple lines
// (data only), and the batches with the places of their rows.
class TestImportLiterals : public QObject
{
    Q_OBJECT

private slots:
    void plainTuples_data();
    void plainTuples();
    void binaryColumnsTakeHex_data();
    void binaryColumnsTakeHex();
    void valuesArriveAsWritten_data();
    void valuesArriveAsWritten();
    void batchBounds();
    void batchPlaces_data();
    void batchPlaces();
};

void TestImportLiterals::plainTuples_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("tuple");

    QTest::newRow("every plain literal")
        << QByteArray("  (NULL, -12, 3.5e-2, .5, 'O''Brien', 'a\\'b\\nc\\\\', X'00ff', null)\r")
        << true << QByteArray("(NULL, -12, 3.5e-2, .5, 'O''Brien', _utf8mb4 X'6127620A635C', X'00ff', NULL)");
    QTest::newRow("one value") << QByteArray("(1)") << true << QByteArray("(1)");
    QTest::newRow("statement after the tuple") << QByteArray("(1); DROP TABLE t; (2)") << false << QByteArray();
    QTest::newRow("function call") << QByteArray("(SLEEP(10))") << false << QByteArray();
    QTest::newRow("subquery") << QByteArray("((SELECT 1))") << false << QByteArray();
    QTest::newRow("bare word") << QByteArray("(abc)") << false << QByteArray();
    QTest::newRow("comment") << QByteArray("(1 -- x)") << false << QByteArray();
    QTest::newRow("open quote") << QByteArray("('abc)") << false << QByteArray();
    QTest::newRow("trailing comma") << QByteArray("(1,)") << false << QByteArray();
    QTest::newRow("empty") << QByteArray("()") << false << QByteArray();
    QTest::newRow("odd hex") << QByteArray("(X'ABC')") << false << QByteArray();
    QTest::newRow("word glued to NULL") << QByteArray("(NULLX)") << false << QByteArray();
    QTest::newRow("a warning in parentheses") << QByteArray("(warning: column B is empty)") << false << QByteArray();
}

void TestImportLiterals::plainTuples()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, tuple);
    QByteArray converted;
    QCOMPARE(convertPlainTuple(line, &converted), accepted);
    if (accepted)
        QCOMPARE(converted, tuple);
}

// A binary column's text is its bytes in hex digits, as every export writes
// them; a text that is no such digits is taken as its own bytes.
void TestImportLiterals::binaryColumnsTakeHex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("literal");

    QTest::newRow("hex of four bytes") << QByteArray("00FF0A27") << QByteArray("X'00FF0A27'");
    QTest::newRow("lower-case hex") << QByteArray("c3a9") << QByteArray("X'c3a9'");
    QTest::newRow("empty: no bytes") << QByteArray("") << QByteArray("X''");
    QTest::newRow("odd count: text") << QByteArray("ABC") << QByteArray("'ABC'");
    QTest::newRow("not hex: text") << QByteArray("0x1F") << QByteArray("'0x1F'");
    QTest::newRow("a quote: text") << QByteArray("a'b\\") << QByteArray("_utf8mb4 X'6127625C'");
}

void TestImportLiterals::binaryColumnsTakeHex()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, literal);
    QByteArray out;
    appendBinaryTextLiteral(out, text);
    QCOMPARE(out, literal);
    out.clear();
    appendCsvFieldLiteral(out, text, true, true);
    QCOMPARE(out, literal);
    QVERIFY(isBinaryDataType(QStringLiteral("VARBINARY")) && isBinaryDataType(QStringLiteral("bit"))
            && isBinaryDataType(QStringLiteral("point")) && !isBinaryDataType(QStringLiteral("varchar")));
}

// Each literal, inserted on a session with the mode, stores the value that
// was written in the file.
void TestImportLiterals::valuesArriveAsWritten_data()
{
    QTest::addColumn<QString>("sqlMode");
    QTest::newRow("default") << QString();
    QTest::newRow("NO_BACKSLASH_ESCAPES") << QStringLiteral("NO_BACKSLASH_ESCAPES");
    QTest::newRow("ANSI") << QStringLiteral("ANSI,STRICT_ALL_TABLES");
}

void TestImportLiterals::valuesArriveAsWritten()
{
    QFETCH(QString, sqlMode);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT, n DECIMAL(30,10))")),
             qPrintable(db.error()));
    QVERIFY2(db.admin().exec(QStringLiteral("SET SESSION sql_mode = '%1'").arg(sqlMode)), qPrintable(db.error()));

    struct Case
    {
        QByteArray literal;
        QByteArray storedHex; // empty for NULL
    };
    QList<Case> cases;
    auto csv = [&](const QByteArray& field, bool quoted, const QByteArray& stored) {
        QByteArray literal;
        appendCsvFieldLiteral(literal, field, quoted);
        cases.append({literal, stored});
    };
    csv("C:\\temp\\", true, QByteArray("C:\\temp\\").toHex());
    csv("it's \"q\"", true, QByteArray("it's \"q\"").toHex());
    csv(QByteArray("cr\r\nlf\0nul", 10), true, QByteArray("cr\r\nlf\0nul", 10).toHex());
    csv("", false, QByteArray());
    csv("nUlL", false, QByteArray());
    csv("\xF0\x9F\x98\x80", false, QByteArray("\xF0\x9F\x98\x80").toHex());

    QByteArray json = "[{\"s\": \"a\\\\b\\u0027\", \"nested\": [1, {\"k\": \"v\\\\\"}], \"t\": true}]";
    QBuffer buffer(&json);
    buffer.open(QIODevice::ReadOnly);
    JsonArrayReader reader(&buffer);
    QCOMPARE(reader.next(), JsonArrayReader::Status::Element);
    for (int i = 0; i < reader.valueCount(); ++i) {
        QByteArray literal;
        appendJsonCellLiteral(literal, reader.value(i));
        cases.append({literal, QByteArray()});
    }
    cases[6].storedHex = QByteArray("a\\b'").toHex();
    cases[7].storedHex = QByteArray("[1,{\"k\":\"v\\\\\"}]").toHex();
    cases[8].storedHex = QByteArray("1").toHex();

    QByteArray tuple;
    QVERIFY(convertPlainTuple("('back\\\\slash''s', 12345678901234567890.0123456789)", &tuple));
    QVERIFY2(db.admin().exec(QStringLiteral("INSERT INTO t (id, v, n) VALUES ") + QString::fromUtf8(tuple.insert(1, "100, "))),
             qPrintable(db.error()));

    for (qsizetype i = 0; i < cases.size(); ++i) {
        QVERIFY2(db.admin().exec(QStringLiteral("INSERT INTO t (id, v) VALUES (%1, ").arg(i)
                                 + QString::fromUtf8(cases.at(i).literal) + QLatin1Char(')')),
                 qPrintable(db.error() + QLatin1Char(' ') + QString::fromUtf8(cases.at(i).literal)));
    }
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QByteArray stored = db.admin().scalar(QStringLiteral("SELECT HEX(v) FROM t WHERE id = %1").arg(i));
        QCOMPARE(stored, cases.at(i).storedHex.toUpper());
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(v, '|', n) FROM t WHERE id = 100")),
             QByteArray("back\\slash's|12345678901234567890.0123456789"));
}

void TestImportLiterals::batchBounds()
{
    ImportBatch batch("INSERT INTO `d`.`t` (`a`) VALUES ", QStringLiteral("line"), QStringLiteral("lines"));
    QVERIFY(batch.isEmpty());
    QVERIFY(batch.fits(ImportBatch::maxBytes * 2)); // the first tuple always fits
    const QByteArray small("(1)");
    for (int i = 0; i < ImportBatch::maxRows; ++i) {
        QVERIFY(batch.fits(small.size()));
        batch.add(small, {i + 1, i + 1});
    }
    QVERIFY(!batch.fits(small.size())); // 5000 rows, not 5001
    QVERIFY(batch.statement().startsWith("INSERT INTO `d`.`t` (`a`) VALUES (1), (1)"));
    QCOMPARE(batch.statement().count("(1)"), ImportBatch::maxRows);
    batch.clear();

    // Counted as bytes + 2: four tuples of exactly 1 MiB each fit, a fifth byte not.
    const QByteArray mib(1048576 - 2, 'x');
    for (int i = 0; i < 4; ++i) {
        QVERIFY(batch.fits(mib.size()));
        batch.add(mib, {1, 1});
    }
    QVERIFY(!batch.fits(1));
    batch.clear();
    batch.add(QByteArray(5 << 20, 'y'), {1, 1});
    QVERIFY(!batch.fits(1)); // a 5 MiB tuple goes alone
}

void TestImportLiterals::batchPlaces_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("place");
    QTest::newRow("the server names a row")
        << "Incorrect integer value: 'abc' for column `d`.`t`.`n` at row 2" << "lines 5-7";
    QTest::newRow("no row named") << "Duplicate entry '3' for key 'PRIMARY'" << "lines 2-9";
    QTest::newRow("a row past the batch") << "Data too long for column 'v' at row 9" << "lines 2-9";
}

void TestImportLiterals::batchPlaces()
{
    QFETCH(QString, error);
    QFETCH(QString, place);
    ImportBatch batch("H", QStringLiteral("line"), QStringLiteral("lines"));
    batch.add("(1)", {2, 4});
    batch.add("(2)", {5, 7});
    batch.add("(3)", {8, 9});
    QCOMPARE(batch.placeOf(error), place);

    ImportBatch rows("H", QStringLiteral("sheet row"), QStringLiteral("sheet rows"));
    rows.add("(1)", {2, 2});
    rows.add("(2)", {3, 3});
    QCOMPARE(rows.placeOf(QStringLiteral("x at row 1")), QStringLiteral("sheet row 2"));
}

PELVOR_TEST_MAIN(TestImportLiterals)
#include "tst_importliterals.moc"
