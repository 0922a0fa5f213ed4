/*
 * Checks how imported values are turned into SQL text. convertPlainTuple accepts only a line made
 * of plain literals in one tuple and rewrites it. ImportValueWriter turns CSV fields and JSON
 * cells into literals according to each column's ImportTarget, and instantInUtc turns a date-time
 * with an offset into UTC. ImportBatch packs tuples into one INSERT within row and byte limits and
 * maps a server error back to the source lines of its tuples. valuesArriveAsWritten runs the
 * literals against a scratch database under several sql_mode settings and reads each value back
 * through HEX, so stored bytes are compared exactly.
 */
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
    void instantsInUtc_data();
    void instantsInUtc();
    void valuesArriveAsWritten_data();
    void valuesArriveAsWritten();
    void batchBounds();
    void batchPlaces_data();
    void batchPlaces();
};

void TestImportLiterals::plainTuples_data()
{
    // An accepted line yields a rewritten tuple; a refused line leaves tuple unchecked.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("tuple");

    // Leading blanks and the trailing CR go, and lower-case null becomes NULL. Numbers,
    // doubled-quote strings and X'' literals pass through. The backslash-escaped string becomes
    // _utf8mb4 X'6127620A635C', its decoded bytes a ' b LF c \, so its meaning no longer depends
    // on the session's escaping, as valuesArriveAsWritten checks under NO_BACKSLASH_ESCAPES.
    QTest::newRow("every plain literal")
        << QByteArray("  (NULL, -12, 3.5e-2, .5, 'O''Brien', 'a\\'b\\nc\\\\', X'00ff', null)\r")
        << true << QByteArray("(NULL, -12, 3.5e-2, .5, 'O''Brien', _utf8mb4 X'6127620A635C', X'00ff', NULL)");
    QTest::newRow("one value") << QByteArray("(1)") << true << QByteArray("(1)");
    // Anything but literals, commas and the one pair of parentheses is refused: a second
    // statement, calls, subqueries, bare words, comments, an open quote, an empty or
    // trailing-comma tuple, or an odd number of hex digits.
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
// them; any other text is refused, never taken as its own bytes (cafe and
// hello would mean two kinds of thing).
void TestImportLiterals::binaryColumnsTakeHex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("literal"); // empty: refused

    // Accepted hex keeps its case and is wrapped in X'', and an empty text gives the empty binary
    // X''.
    QTest::newRow("hex of four bytes") << QByteArray("00FF0A27") << QByteArray("X'00FF0A27'");
    QTest::newRow("lower-case hex") << QByteArray("cafe") << QByteArray("X'cafe'");
    QTest::newRow("empty: no bytes") << QByteArray("") << QByteArray("X''");
    QTest::newRow("a word") << QByteArray("hello") << QByteArray();
    QTest::newRow("odd count") << QByteArray("ABC") << QByteArray();
    QTest::newRow("0x in front") << QByteArray("0x1F") << QByteArray();
}

void TestImportLiterals::binaryColumnsTakeHex()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, literal);
    // Both binary targets must behave the same, on the CSV path and on the JSON path alike. Column
    // 1 is the binary column; column 0 is a Text one.
    for (const ImportTarget target : {ImportTarget::Bytes, ImportTarget::Bit}) {
        ImportValueWriter values({ImportTarget::Text, target}, QStringLiteral("SYSTEM"));
        QByteArray out;
        // The final true marks the field as quoted.
        QCOMPARE(values.appendCsvField(out, 1, text, true), !literal.isEmpty());
        QByteArray json = "[\"" + text + "\"]";
        QBuffer buffer(&json);
        buffer.open(QIODevice::ReadOnly);
        JsonArrayReader reader(&buffer);
        QCOMPARE(reader.next(), JsonArrayReader::Status::Element);
        QByteArray fromJson;
        QCOMPARE(values.appendJsonCell(fromJson, 1, reader.value(0)), !literal.isEmpty());
        if (literal.isEmpty()) {
            // A refusal names the column and starts with the offending text in double quotes.
            QCOMPARE(values.errorColumn(), 1);
            QVERIFY2(values.errorString().startsWith(QLatin1Char('"') + QString::fromUtf8(text) + QLatin1Char('"')),
                     qPrintable(values.errorString()));
        } else {
            QCOMPARE(out, literal);
            QCOMPARE(fromJson, literal);
        }
    }
    // Type names match in either case, a spatial type takes bytes like a binary one, and year is a
    // number.
    QCOMPARE(importTargetForDataType(QStringLiteral("VARBINARY")), ImportTarget::Bytes);
    QCOMPARE(importTargetForDataType(QStringLiteral("point")), ImportTarget::Bytes);
    QCOMPARE(importTargetForDataType(QStringLiteral("bit")), ImportTarget::Bit);
    QCOMPARE(importTargetForDataType(QStringLiteral("varchar")), ImportTarget::Text);
    QCOMPARE(importTargetForDataType(QStringLiteral("year")), ImportTarget::Number);
    QCOMPARE(importTargetForDataType(QStringLiteral("timestamp")), ImportTarget::Timestamp);
}

// A date and time with a UTC offset is an instant, given in UTC; anything
// else is no instant (and is sent as the text it is).
void TestImportLiterals::instantsInUtc_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("utc"); // empty: no instant

    // The offset is subtracted: 02:30+02:00 gives 00:30. The fraction is kept as written.
    QTest::newRow("the first 02:30 in Berlin") << QByteArray("2024-10-27 02:30:00+02:00") << QByteArray("2024-10-27 00:30:00");
    QTest::newRow("the second, with a fraction") << QByteArray("2024-10-27 02:30:00.5+01:00")
                                                 << QByteArray("2024-10-27 01:30:00.5");
    QTest::newRow("T and Z") << QByteArray("2024-10-27T00:30:00Z") << QByteArray("2024-10-27 00:30:00");
    // Trace: 2024-01-01 00:30 minus 5:30 is 2023-12-31 19:00. Subtracting -01:00 from 23:00 on 29
    // February moves on to 1 March.
    QTest::newRow("back over a year's end") << QByteArray("2024-01-01 00:30:00+05:30") << QByteArray("2023-12-31 19:00:00");
    QTest::newRow("on over a leap day") << QByteArray("2024-02-29 23:00:00.000001-01:00")
                                        << QByteArray("2024-03-01 00:00:00.000001");
    QTest::newRow("offset without colon") << QByteArray("2024-10-27 02:30:00+0200") << QByteArray("2024-10-27 00:30:00");
    // Without an offset, an impossible date, the zero date, a non-digit, a result before the year
    // 1, a seven-digit fraction, a one-digit offset hour, or a date without a time, there is no
    // instant.
    QTest::newRow("no offset") << QByteArray("2024-10-27 02:30:00") << QByteArray();
    QTest::newRow("no such day") << QByteArray("2023-02-29 10:00:00+00:00") << QByteArray();
    QTest::newRow("the zero date") << QByteArray("0000-00-00 00:00:00+00:00") << QByteArray();
    QTest::newRow("a letter in the year") << QByteArray("20x4-10-27 02:30:00+00:00") << QByteArray();
    // 00:30 on 1 January of the year 1 minus an hour would fall before the year 1.
    QTest::newRow("back before the year 1") << QByteArray("0001-01-01 00:30:00+01:00") << QByteArray();
    QTest::newRow("seven digits of a second") << QByteArray("2024-10-27 02:30:00.1234567+00:00") << QByteArray();
    // The offset hour must have two digits, unlike a session time_zone, which fixedZoneOffsets
    // accepts with one.
    QTest::newRow("one-digit hour offset") << QByteArray("2024-10-27 02:30:00+2:00") << QByteArray();
    QTest::newRow("a date alone") << QByteArray("2024-10-27+02:00") << QByteArray();
}

void TestImportLiterals::instantsInUtc()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, utc);
    QByteArray found;
    QCOMPARE(instantInUtc(text, &found), !utc.isEmpty());
    if (!utc.isEmpty())
        QCOMPARE(found, utc);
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
    // Each data row runs against a fresh scratch database.
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT, n DECIMAL(30,10))")),
             qPrintable(db.error()));
    // The default row sets an empty sql_mode. ANSI changes how double quotes are read, and
    // NO_BACKSLASH_ESCAPES stops backslash escaping.
    QVERIFY2(db.admin().exec(QStringLiteral("SET SESSION sql_mode = '%1'").arg(sqlMode)), qPrintable(db.error()));

    struct Case
    {
        QByteArray literal;
        QByteArray storedHex; // empty for NULL
    };
    QList<Case> cases;
    // One Text column at index 0, in the SYSTEM zone.
    ImportValueWriter values({ImportTarget::Text}, QStringLiteral("SYSTEM"));
    auto csv = [&](const QByteArray& field, bool quoted, const QByteArray& stored) {
        QByteArray literal;
        QVERIFY(values.appendCsvField(literal, 0, field, quoted));
        cases.append({literal, stored});
    };
    csv("C:\\temp\\", true, QByteArray("C:\\temp\\").toHex());
    csv("it's \"q\"", true, QByteArray("it's \"q\"").toHex());
    csv(QByteArray("cr\r\nlf\0nul", 10), true, QByteArray("cr\r\nlf\0nul", 10).toHex());
    // An unquoted empty CSV field is NULL, so the expected HEX is empty.
    csv("", false, QByteArray());
    csv("nUlL", false, QByteArray("nUlL").toHex()); // a word like any other
    csv("\xF0\x9F\x98\x80", false, QByteArray("\xF0\x9F\x98\x80").toHex());

    // Three JSON values, becoming cases 6, 7 and 8 after the six CSV cases: a string with escapes,
    // a nested array and true.
    QByteArray json = "[{\"s\": \"a\\\\b\\u0027\", \"nested\": [1, {\"k\": \"v\\\\\"}], \"t\": true}]";
    QBuffer buffer(&json);
    buffer.open(QIODevice::ReadOnly);
    JsonArrayReader reader(&buffer);
    QCOMPARE(reader.next(), JsonArrayReader::Status::Element);
    for (int i = 0; i < reader.valueCount(); ++i) {
        QByteArray literal;
        QVERIFY(values.appendJsonCell(literal, 0, reader.value(i)));
        cases.append({literal, QByteArray()});
    }
    // Their stored forms are set afterwards by index, because the loop above appends them with an
    // empty placeholder.
    cases[6].storedHex = QByteArray("a\\b'").toHex();
    // The nested array is stored as compact JSON text, without the spaces it had in the file.
    cases[7].storedHex = QByteArray("[1,{\"k\":\"v\\\\\"}]").toHex();
    cases[8].storedHex = QByteArray("true").toHex(); // into text as the word

    QByteArray tuple;
    QVERIFY(convertPlainTuple("('back\\\\slash''s', 12345678901234567890.0123456789)", &tuple));
    // insert(1, "100, ") puts the id first inside the converted tuple. The DECIMAL(30,10) keeps
    // all 30 digits of its literal.
    QVERIFY2(db.admin().exec(QStringLiteral("INSERT INTO t (id, v, n) VALUES ") + QString::fromUtf8(tuple.insert(1, "100, "))),
             qPrintable(db.error()));

    for (qsizetype i = 0; i < cases.size(); ++i) {
        QVERIFY2(db.admin().exec(QStringLiteral("INSERT INTO t (id, v) VALUES (%1, ").arg(i)
                                 + QString::fromUtf8(cases.at(i).literal) + QLatin1Char(')')),
                 qPrintable(db.error() + QLatin1Char(' ') + QString::fromUtf8(cases.at(i).literal)));
    }
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QByteArray stored = db.admin().scalar(QStringLiteral("SELECT HEX(v) FROM t WHERE id = %1").arg(i));
        // HEX returns upper-case digits, so the expected hex is upper-cased too.
        QCOMPARE(stored, cases.at(i).storedHex.toUpper());
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(v, '|', n) FROM t WHERE id = 100")),
             QByteArray("back\\slash's|12345678901234567890.0123456789"));
}

void TestImportLiterals::batchBounds()
{
    const QByteArray head("INSERT INTO `d`.`t` (`a`) VALUES ");
    ImportBatch batch(head, QStringLiteral("line"), QStringLiteral("lines"));
    QVERIFY(batch.isEmpty());
    // An empty batch accepts even a tuple twice the byte limit, so no row is ever too large to
    // send at all.
    QVERIFY(batch.fits(ImportBatch::defaultMaxBytes * 2)); // the first tuple always fits
    const QByteArray small("(1)");
    // maxRows tiny tuples fit, and the one after them does not, whatever their bytes.
    for (int i = 0; i < ImportBatch::maxRows; ++i) {
        QVERIFY(batch.fits(small.size()));
        batch.add(small, {i + 1, i + 1});
    }
    QVERIFY(!batch.fits(small.size())); // 5000 rows, not 5001
    QVERIFY(batch.statement().startsWith("INSERT INTO `d`.`t` (`a`) VALUES (1), (1)"));
    QCOMPARE(batch.statement().count("(1)"), ImportBatch::maxRows);
    batch.clear();

    // The head and each tuple counted as bytes + 2: four tuples that fill
    // 4 MiB with the head fit, a fifth byte not.
    const QByteArray quarter((ImportBatch::defaultMaxBytes - head.size()) / 4 - 2, 'x');
    for (int i = 0; i < 3; ++i) {
        QVERIFY(batch.fits(quarter.size()));
        batch.add(quarter, {1, 1});
    }
    // Fills the remaining bytes exactly: the limit, less the head, less three quarters each
    // counted at size + 2, less the new tuple's own 2.
    const QByteArray rest(ImportBatch::defaultMaxBytes - head.size() - 3 * (quarter.size() + 2) - 2, 'x');
    QVERIFY(batch.fits(rest.size()));
    QVERIFY(!batch.fits(rest.size() + 1));
    batch.add(rest, {1, 1});
    QVERIFY(!batch.fits(1));
    batch.clear();
    // A tuple larger than the limit still goes into an empty batch, then nothing more fits.
    batch.add(QByteArray(5 << 20, 'y'), {1, 1});
    QVERIFY(!batch.fits(1)); // a 5 MiB tuple goes alone

    // A server of small packets: statements of that many bytes.
    ImportBatch packets(head, QStringLiteral("line"), QStringLiteral("lines"), 1000);
    const QByteArray row(100, 'z');
    int rows = 0;
    while (packets.fits(row.size())) {
        packets.add(row, {1, 1});
        ++rows;
    }
    // With the 33-byte head, (1000 - 33) / 102 gives 9 tuples of 100 bytes.
    QCOMPARE(rows, int((1000 - head.size()) / (row.size() + 2)));
    QVERIFY(packets.statement().size() <= 1000);
    // A tuple sent alone costs the head and its own bytes only, without the 2 a tuple in a batch
    // is counted with.
    QCOMPARE(packets.aloneBytes(row.size()), head.size() + row.size());
}

void TestImportLiterals::batchPlaces_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("place");
    QTest::newRow("the server names a row")
        << "Incorrect integer value: 'abc' for column `d`.`t`.`n` at row 2" << "lines 5-7";
    // With no row named, or a row past the batch's three tuples, the place is the span of the
    // whole batch, 2-9.
    QTest::newRow("no row named") << "Duplicate entry '3' for key 'PRIMARY'" << "lines 2-9";
    QTest::newRow("a row past the batch") << "Data too long for column 'v' at row 9" << "lines 2-9";
}

void TestImportLiterals::batchPlaces()
{
    QFETCH(QString, error);
    QFETCH(QString, place);
    // Each add records the first and last source line of its tuple.
    ImportBatch batch("H", QStringLiteral("line"), QStringLiteral("lines"));
    batch.add("(1)", {2, 4});
    batch.add("(2)", {5, 7});
    batch.add("(3)", {8, 9});
    QCOMPARE(batch.placeOf(error), place);

    // A place of a single line uses the singular label: row 1 of this batch is sheet row 2.
    ImportBatch rows("H", QStringLiteral("sheet row"), QStringLiteral("sheet rows"));
    rows.add("(1)", {2, 2});
    rows.add("(2)", {3, 3});
    QCOMPARE(rows.placeOf(QStringLiteral("x at row 1")), QStringLiteral("sheet row 2"));
}

PELVOR_TEST_MAIN(TestImportLiterals)
#include "tst_importliterals.moc"
