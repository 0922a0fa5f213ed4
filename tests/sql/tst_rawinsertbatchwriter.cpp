/*
 * Checks RawInsertBatchWriter, which turns raw result cells, given as byte pointers with lengths
 * and a null pointer for NULL, into INSERT statements on a QIODevice. setColumnTypes comes before
 * addRow so each cell is written by its field kind and data type. addRow returns false once a
 * write fails, flush writes the held statement, and hasFailed and errorString keep the failure.
 * The tests cover single literals, statement sizing, a full round trip on a test server, and a
 * failing device.
 */
#include "testmain.h"

#include "bridgefixture.h"
#include "dumpfixture.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "sql/createtablebuilder.h"
#include "sql/dumpcolumns.h"
#include "sql/dumpwriter.h"
#include "sql/rawinsertbatchwriter.h"
#include "sqltext/sqlquoting.h"
#include "transfer/sqlscripttask.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

// The dumps write literals straight from the raw stream's cells: each kind
// of value in its shortest form that reads back as the same bytes, as many
// rows a statement as fit, and every value of the fixture and beyond back
// byte for byte through the program's script reader and through the
// command-line client.
class TestRawInsertBatchWriter : public QObject
{
    Q_OBJECT

private slots:
    void literals_data();
    void literals();
    void statementsHoldWhatFits();
    void rowsReadBackThroughBothReaders_data();
    void rowsReadBackThroughBothReaders();
    void failedWriteIsKept();
};

void TestRawInsertBatchWriter::literals_data()
{
    QTest::addColumn<DatabaseBridge::RawFieldKind>("kind");
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<QByteArray>("cell"); // a null array is SQL NULL
    QTest::addColumn<QByteArray>("literal");

    QTest::newRow("NULL") << DatabaseBridge::Text << "varchar" << QByteArray() << QByteArray("NULL");
    QTest::newRow("integer") << DatabaseBridge::Integer << "int" << QByteArray("-2147483648") << QByteArray("-2147483648");
    // Zerofill padding is dropped; the number reads back the same without it.
    QTest::newRow("zerofill integer") << DatabaseBridge::Integer << "int" << QByteArray("00042") << QByteArray("42");
    QTest::newRow("year zero") << DatabaseBridge::Integer << "year" << QByteArray("0000") << QByteArray("0");
    // Decimal kinds, which float and double also use here, go out bare as the server sent them,
    // without quotes.
    QTest::newRow("decimal, bare") << DatabaseBridge::Decimal << "decimal" << QByteArray("-0.0000000001")
                                   << QByteArray("-0.0000000001");
    QTest::newRow("float, shortest") << DatabaseBridge::Decimal << "float" << QByteArray("0.1") << QByteArray("0.1");
    QTest::newRow("double, shortest") << DatabaseBridge::Decimal << "double" << QByteArray("0.30000000000000004")
                                      << QByteArray("0.30000000000000004");
    QTest::newRow("datetime") << DatabaseBridge::DateTime << "datetime" << QByteArray("2024-02-29 23:59:59.123456")
                              << QByteArray("'2024-02-29 23:59:59.123456'");
    // The quote is doubled and backslash, CR, LF, tab, NUL and backspace take a backslash escape,
    // while the 0x1A byte and multibyte text pass through as they are.
    QTest::newRow("text with every escape") << DatabaseBridge::Text << "text"
                                            << QByteArrayLiteral("a'b\\c\r\n\t\0\b\x1A \xC3\xA9")
                                            << QByteArray("'a''b\\\\c\\r\\n\\t\\0\\b\x1A \xC3\xA9'");
    // A binary cell that is valid UTF-8 goes out as a quoted string with the same escapes; any
    // other bytes become a hex literal.
    QTest::newRow("blob of UTF-8 text") << DatabaseBridge::Binary << "blob" << QByteArray("caf\xC3\xA9")
                                        << QByteArray("'caf\xC3\xA9'");
    QTest::newRow("blob of NUL, quote, backslash") << DatabaseBridge::Binary << "longblob" << QByteArray("\0'\\", 3)
                                                   << QByteArray("'\\0''\\\\'");
    QTest::newRow("blob not UTF-8") << DatabaseBridge::Binary << "blob" << QByteArray("\xC3\xA9\xFF\x80")
                                    << QByteArray("X'C3A9FF80'");
    // A multibyte sequence cut short is not valid UTF-8, so it is written as hex.
    QTest::newRow("varbinary cut in a character") << DatabaseBridge::Binary << "varbinary" << QByteArray("a\xE2\x82")
                                                  << QByteArray("X'61E282'");
    // Empty binary is written as '' rather than X''.
    QTest::newRow("empty binary") << DatabaseBridge::Binary << "binary" << QByteArray("") << QByteArray("''");
    // bit and geometry types are hex even when their bytes are valid UTF-8, so the choice also
    // rests on the data type.
    QTest::newRow("bit") << DatabaseBridge::Binary << "bit" << QByteArray("\x01") << QByteArray("X'01'");
    QTest::newRow("geometry") << DatabaseBridge::Binary << "point" << QByteArray("\0\0\0\0\x01", 5)
                              << QByteArray("X'0000000001'");
}

void TestRawInsertBatchWriter::literals()
{
    QFETCH(DatabaseBridge::RawFieldKind, kind);
    QFETCH(QString, dataType);
    QFETCH(QByteArray, cell);
    QFETCH(QByteArray, literal);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    RawInsertBatchWriter writer(&buffer, QStringLiteral("`t`"));
    writer.setColumnTypes({kind}, {dataType});
    // A null QByteArray gives a null cell pointer, which is SQL NULL; an empty one still has a
    // non-null pointer and becomes ''.
    const char* cells[] = {cell.isNull() ? nullptr : cell.constData()};
    const unsigned long lengths[] = {static_cast<unsigned long>(cell.size())};
    QVERIFY(writer.addRow(1, cells, lengths));
    QVERIFY(writer.flush());
    QCOMPARE(buffer.data(), "INSERT INTO `t` VALUES (" + literal + ");\n");
}

// A statement holds every row that fits in the size given, ";" and line
// feed counted; the next row starts the next statement; a row larger than
// the size goes alone.
void TestRawInsertBatchWriter::statementsHoldWhatFits()
{
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    // "INSERT INTO `t` VALUES " is 23 bytes, "(NN)" 4, "," 1, ";\n" 2: ten
    // rows make 23 + 40 + 9 + 2 = 74.
    RawInsertBatchWriter writer(&buffer, QStringLiteral("`t`"), {}, 74);
    writer.setColumnTypes({DatabaseBridge::Integer}, {QStringLiteral("int")});
    auto add = [&](const QByteArray& value) {
        const char* cells[] = {value.constData()};
        const unsigned long lengths[] = {static_cast<unsigned long>(value.size())};
        return writer.addRow(1, cells, lengths);
    };
    // Rows 10 to 30: ten fill the first statement's 74 bytes exactly, ten more fill the second,
    // and 30 starts the third.
    for (int i = 10; i < 31; ++i)
        QVERIFY(add(QByteArray::number(i)));
    // Alone, the 80-digit row makes 23 + 82 + 2 = 107 bytes, over 74, so it cannot join (30) and
    // goes by itself; 99 then starts a new statement.
    QVERIFY(add(QByteArray(80, '7')));
    QVERIFY(add("99"));
    QVERIFY(writer.flush());
    const QList<QByteArray> statements = buffer.data().split('\n');
    QCOMPARE(statements.size(), 6); // the last line is empty
    QCOMPARE(statements.at(0), QByteArray("INSERT INTO `t` VALUES (10),(11),(12),(13),(14),(15),(16),(17),(18),(19);"));
    // The line feed removed by split is added back, showing the first statement uses all 74 bytes.
    QCOMPARE(statements.at(0).size() + 1, 74);
    QCOMPARE(statements.at(1), QByteArray("INSERT INTO `t` VALUES (20),(21),(22),(23),(24),(25),(26),(27),(28),(29);"));
    QCOMPARE(statements.at(2), QByteArray("INSERT INTO `t` VALUES (30);"));
    QCOMPARE(statements.at(3), "INSERT INTO `t` VALUES (" + QByteArray(80, '7') + ");");
    QCOMPARE(statements.at(4), QByteArray("INSERT INTO `t` VALUES (99);"));
}

void TestRawInsertBatchWriter::rowsReadBackThroughBothReaders_data()
{
    QTest::addColumn<QString>("setup"); // empty: the dump fixture's main table
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("statements");

    // The fixture's rows fit in a single statement.
    QTest::newRow("every type of the fixture") << QString() << PelvorTest::DumpFixture::mainTable() << 1;
    // Rows of 350 KB once escaped: two fit in 1 MiB.
    QTest::newRow("rows past the statement size")
        << "CREATE TABLE big (id INT PRIMARY KEY, t LONGTEXT, b LONGBLOB);"
           "INSERT INTO big SELECT seq, REPEAT('ab\\\\c''', 50000), REPEAT(X'5C00', 10) FROM seq_1_to_7"
        << "big" << 4;
    // Values at the edges of each numeric type, including negative zero, subnormal and very large
    // doubles, the largest unsigned bigint and a zero-filled tinyint, must read back as stored.
    QTest::newRow("numbers as the server keeps them")
        << "CREATE TABLE n (id INT PRIMARY KEY, f FLOAT, d DOUBLE, z TINYINT(3) ZEROFILL, y YEAR, r REAL,"
           " m DECIMAL(65,30), u BIGINT UNSIGNED);"
           "INSERT INTO n VALUES (1, 1.1, 0.30000000000000004, 7, 0, 1e308, -0.000000000000000000000000000001,"
           " 18446744073709551615), (2, -0, -0, 0, 1999, NULL, 12345678901234567890123456789012345.5, 0),"
           " (3, 3.4e38, 5e-324, 255, NULL, 2.5, 0, NULL)"
        << "n" << 1;
    // Mixes cells that are valid UTF-8 and cells that are not in BLOB, VARBINARY and BINARY
    // columns, together with bytes that need escaping.
    QTest::newRow("binary strings text or not")
        << "CREATE TABLE b (id INT PRIMARY KEY, v BLOB, w VARBINARY(20), x BINARY(4));"
           "INSERT INTO b VALUES (1, X'C3A9FF80', X'E282', X'F09F'), (2, X'00275C0D0A1A09085A', X'636166C3A9', 'ab'),"
           " (3, X'', X'27', X'5C'), (4, X'F09F9880', X'80', X'C3A9C3A9')"
        << "b" << 1;
}

// The writer's file for a table, with the session header and the table's
// CREATE TABLE, run into two fresh databases: by the program's own script
// task and by the command-line client. Both hold the source's rows.
void TestRawInsertBatchWriter::rowsReadBackThroughBothReaders()
{
    QFETCH(QString, setup);
    QFETCH(QString, table);
    QFETCH(int, statements);
    // A source database and two empty ones, one for each reader to restore into.
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::ScratchDatabase byProgram(QStringLiteral("program"));
    PelvorTest::ScratchDatabase byClient(QStringLiteral("client"));
    QVERIFY(byProgram.isValid() && byClient.isValid());
    if (setup.isEmpty())
        QVERIFY2(PelvorTest::DumpFixture::create(db.admin()), qPrintable(db.admin().error()));
    else
        QVERIFY2(db.admin().exec(setup), qPrintable(db.admin().error()));
    auto bridge = PelvorTest::connectedBridge(db.name());
    QVERIFY(bridge);

    QString error;
    QStringList dataTypes;
    // loadDumpColumns also fills dataTypes, which setColumnTypes needs together with the kinds the
    // stream reports.
    const QStringList columns = loadDumpColumns(bridge.get()->programSession(), db.name(), table, &error, &dataTypes);
    QVERIFY2(!columns.isEmpty(), qPrintable(error));
    const QString target = quotedName(table);
    QString head;
    {
        QTextStream out(&head);
        writeDumpSessionHeader(out);
        out << buildCreateTableStatement(bridge.get()->programSession(), db.name(), table) << ";\n";
    }
    QString tail;
    {
        QTextStream out(&tail);
        writeDumpSessionFooter(out);
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("rows.sql")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The header goes to the file first, then the raw writer appends to the same QFile, then the
    // footer after flush, so the script reads in that order.
    QVERIFY(file.write(head.toUtf8()) > 0);
    RawInsertBatchWriter raw(&file, target, columns);
    // Rows come in id order and in UTC, the '+00:00' time zone the header sets, so temporal values
    // read back unchanged.
    QVERIFY(bridge->programSession()->executeRawStreamingQuery(
                QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(quotedColumnList(columns), target),
                [&](const QList<QString>&, const QList<DatabaseBridge::RawFieldKind>& kinds) {
                    raw.setColumnTypes(kinds, dataTypes);
                },
                [&](int count, const char* const* cells, const unsigned long* lengths,
                    const DatabaseBridge::RawFieldKind*) { return raw.addRow(count, cells, lengths); },
                DatabaseBridge::StreamTimeZone::Utc)
            > 0);
    QVERIFY(raw.flush());
    QVERIFY(file.write(tail.toUtf8()) > 0);
    file.close();
    QFile written(file.fileName());
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The statement count shows the byte limit split the rows as expected.
    QCOMPARE(written.readAll().count("INSERT INTO "), statements);

    // The program's script task must commit with no failed statement; otherwise the test reports
    // its error or its first failure.
    SqlScriptTask task(bridge->acquireUse(), SqlScriptTask::Mode::Execute, byProgram.name(), file.fileName(), {});
    const SqlScriptTask::Outcome run = task.run();
    QVERIFY2(run.committed && run.counts.failed == 0,
             qPrintable(run.error + (run.failures.isEmpty() ? QString() : run.failures.first().error)));
    // An empty result from the client means it ran without error; otherwise the text is its error
    // output.
    const QString client = PelvorTest::runWithCommandLineClient(file.fileName(), byClient.name());
    QVERIFY2(client.isEmpty(), qPrintable(client));
    for (const PelvorTest::ScratchDatabase* restored : {&byProgram, &byClient}) {
        // Each restored table must match the source.
        const QString difference = PelvorTest::compareTables(db.admin(), db.name(), table, restored->name());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void TestRawInsertBatchWriter::failedWriteIsKept()
{
    QBuffer readOnly;
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    // A read-only QBuffer fails every write; with a 30-byte size, two rows make 23 + 3 + 1 + 3 + 2
    // = 32 bytes, so the second row forces the first statement out.
    RawInsertBatchWriter writer(&readOnly, QStringLiteral("`t`"), {}, 30);
    writer.setColumnTypes({DatabaseBridge::Integer}, {QStringLiteral("int")});
    const char* cells[] = {"1"};
    const unsigned long lengths[] = {1};
    QVERIFY(writer.addRow(1, cells, lengths)); // held for its statement
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY(!writer.addRow(1, cells, lengths)); // the first statement's write fails
    // The failure stays recorded: hasFailed is true, errorString is non-empty, and a later flush
    // also returns false.
    QVERIFY(writer.hasFailed());
    QVERIFY(!writer.errorString().isEmpty());
    QVERIFY(!writer.flush());
}

PELVOR_TEST_MAIN(TestRawInsertBatchWriter)
#include "tst_rawinsertbatchwriter.moc"
