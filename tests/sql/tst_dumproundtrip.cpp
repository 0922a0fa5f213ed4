/*
 * Round-trips table data through the dump path against a live server. A bridge reads a fixture
 * table, PelvorTest::writeTableScript turns it into a script, runScript sends the statements to a
 * second scratch database, and compareTables checks the copy cell by cell. Further tests check
 * three things: the grid's first load names only the columns SELECT * returns, TIMESTAMPs in a
 * daylight-saving zone's repeated hour keep their instants, and rows read through the binary
 * protocol are written as the same bytes as rows from the text stream. The last test checks that
 * statements the binary path cannot read return binaryStreamUnsupported and leave the table
 * unchanged.
 */
#include "bridgefixture.h"
#include "dumpfixture.h"
#include "tablescript.h"
#include "testmain.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "sql/dumpcolumns.h"
#include "sql/dumpwriter.h"
#include "sql/floattext.h"
#include "sql/rawinsertbatchwriter.h"
#include "sqltext/sqlquoting.h"
#include "sql/tableinitialload.h"

#include <QBuffer>
#include <QProcess>
#include <QTextStream>
#include <QStandardPaths>

// A table read through the bridge, written as a dump script, cut into
// statements and run into a second database must come back byte for byte,
// invisible columns and TIMESTAMPs of a repeated hour included; the grid's
// first load shows every value under its own column.
class TestDumpRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void everyValueSurvivesTheScript_data();
    void everyValueSurvivesTheScript();
    void gridShowsEachValueUnderItsColumn();
    void timestampsOfTheRepeatedHourKeepTheirInstant();
    void binaryRowsWriteAsTheTextRows_data();
    void binaryRowsWriteAsTheTextRows();
    void binaryStreamLeavesToTheTextStream_data();
    void binaryStreamLeavesToTheTextStream();
};

namespace {

using namespace PelvorTest::DumpFixture;

// The fixture's table name, quoted through quotedName wherever it enters SQL.
const QString tableName = mainTable();

QString quotedTable()
{
    return quotedName(tableName);
}

} // namespace

void TestDumpRoundTrip::everyValueSurvivesTheScript_data()
{
    QTest::addColumn<int>("rows");

    // The enum travels through the test data as an int and is cast back when passed to
    // writeTableScript.
    QTest::newRow("rows streamed into the writer") << int(PelvorTest::ScriptRows::Streamed);
    QTest::newRow("rows of a buffered result") << int(PelvorTest::ScriptRows::Buffered);
}

void TestDumpRoundTrip::everyValueSurvivesTheScript()
{
    QFETCH(int, rows);
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase target(QStringLiteral("roundtrip_target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    QVERIFY2(source.admin().exec(createMainTable()), qPrintable(source.admin().error()));
    QVERIFY2(target.admin().exec(createMainTable()), qPrintable(target.admin().error()));
    // Only the source is filled; the target has the same empty table for the script to insert
    // into.
    QVERIFY2(fillMainTable(source.admin()), qPrintable(source.admin().error()));

    DatabaseBridge reader;
    QVERIFY2(reader.connectAsync(PelvorTest::serverConnectionInfo(source.name())).result(),
             qPrintable(reader.lastError()));
    QString error;
    const QString script = PelvorTest::writeTableScript(reader, source.name(), tableName, false, &error,
                                                        PelvorTest::ScriptRows(rows));
    QVERIFY2(!script.isEmpty(), qPrintable(error));

    // The script opens with SET NAMES utf8mb4, so the restoring session reads its text as UTF-8.
    QVERIFY(script.startsWith(QLatin1String("SET NAMES utf8mb4;\n")));
    // Binary values are written as hex literals, and an empty binary value as X'', which stays
    // distinct from NULL.
    QVERIFY(script.contains(QLatin1String("(3, '', '', X'FF5C27', X'', NULL,"))); // empty bytes stay empty
    // Every statement names its columns, the invisible one in its place.
    const QString head = QStringLiteral("INSERT INTO `a``b'c\\d` (`id`, `txt`, `hid``den'\\`, `vb`, ");
    // Each of the three INSERT statements carries the full column list, and no other INSERT
    // appears.
    QCOMPARE(script.count(head), 3);
    QCOMPARE(script.count(QLatin1String("INSERT INTO ")), 3);

    DatabaseBridge restorer;
    QVERIFY2(restorer.connectAsync(PelvorTest::serverConnectionInfo(target.name())).result(),
             qPrintable(restorer.lastError()));
    int sent = 0;
    const QString failure = PelvorTest::runScript(restorer, script, &sent);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The count pins how many statements the header and footer add, so a change to either shows up
    // here.
    QCOMPARE(sent, 5 + 3 + 3); // header, three INSERTs, footer

    // Column by column, every row, NULLs and the invisible column included.
    const QString targetTable = QStringLiteral("`%1`.%2").arg(target.name(), quotedTable());
    // The copy must hold every fixture row, compared as the scalar's text.
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(targetTable)),
             QByteArray::number(mainTableRows()));
    // compareTables returns an empty string when every cell matches.
    const QString difference = PelvorTest::compareTables(source.admin(), source.name(), tableName, target.name());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // No copied row may hold 'reset' in the invisible column, so its values must come from the
    // script.
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 'reset'")
                                       .arg(targetTable, quotedName(hiddenColumn()))),
             QByteArray("0"));
}

// SELECT * leaves the invisible column out: the first load's names must do
// the same, on the first page and on the next ones, which the grid reads
// with SELECT * too.
void TestDumpRoundTrip::gridShowsEachValueUnderItsColumn()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(createMainTable()), qPrintable(db.admin().error()));
    QVERIFY2(fillMainTable(db.admin()), qPrintable(db.admin().error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(),
             qPrintable(bridge.lastError()));

    TableInitialLoadRequest request;
    request.database = db.name();
    request.table = tableName;
    // A page smaller than the table, so the comparison below can read a second page.
    request.pageSize = 200;
    const TableInitialLoadBundle bundle = loadTableInitial(bridge.programSession(), request);
    // One column fewer than the table: the invisible one, which SELECT * leaves out.
    QCOMPARE(bundle.columnNames.size(), mainTableColumns() - 1);
    QVERIFY(!bundle.columnNames.contains(hiddenColumn()));
    QCOMPARE(bundle.columnTypes.size(), mainTableColumns() - 1);
    // Column types come as full column-type text, length included.
    QCOMPARE(bundle.columnTypes.at(2), QStringLiteral("varbinary(64)"));
    QCOMPARE(bundle.primaryKeyColumns, QStringList{QStringLiteral("id")});
    // The total counts the whole table, not the loaded page.
    QCOMPARE(bundle.totalRowCount, qint64(mainTableRows()));

    // The same rows selected by the load's names, column by column.
    const QString target = QStringLiteral("`%1`.%2").arg(escapeIdentifier(db.name()), quotedTable());
    // Only %1 and %2 are filled here; %3 is left for the offset, filled later with 0 and then 200.
    const QString byName = QStringLiteral("SELECT %1 FROM %2 ORDER BY id LIMIT 200 OFFSET %3")
                               .arg(quotedColumnList(bundle.columnNames), target);
    QueryResult named = bridge.programSession()->executeNativeQuerySync(byName.arg(0));
    QVERIFY2(named.error.isEmpty(), qPrintable(named.error));
    // The first page is full, and its rows must match those selected by the load's names in the
    // same order.
    QCOMPARE(bundle.rows.size(), 200);
    QCOMPARE(bundle.rows, named.rows);

    const QueryResult page2 =
        bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT * FROM %1 LIMIT 200 OFFSET 200").arg(target));
    QVERIFY2(page2.error.isEmpty(), qPrintable(page2.error));
    // A later SELECT * page must name the same columns as the first load, invisible column
    // excluded.
    QCOMPARE(page2.columns, bundle.columnNames);
    named = bridge.programSession()->executeNativeQuerySync(byName.arg(200));
    QCOMPARE(page2.rows, named.rows);
}

// With the server on a zone with daylight saving, two instants an hour
// apart read the same local time when the clocks go back. The script carries
// them as UTC and runs them back as UTC, whatever zone the restoring
// session uses, and gives that session its zone back.
void TestDumpRoundTrip::timestampsOfTheRepeatedHourKeepTheirInstant()
{
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase target(QStringLiteral("tz_target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    const QString zone = QStringLiteral("Europe/Berlin");
    // CONVERT_TZ returns NULL for a zone the server has not loaded, which is the signal to load
    // it.
    if (source.admin().scalar(QStringLiteral("SELECT CONVERT_TZ('2023-10-29 00:30:00', '+00:00', '%1')").arg(zone))
            .isNull()) {
        // Load the zone into the server's tables as its administrator would.
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("mariadb-tzinfo-to-sql"));
        QVERIFY2(!tool.isEmpty(), "mariadb-tzinfo-to-sql not found: run scripts/setup.sh");
        QProcess convert;
        // The tool reads the zone file and prints SQL that fills the time zone tables under the
        // given name.
        convert.start(tool, {QStringLiteral("/usr/share/zoneinfo/") + zone, zone});
        // Allows the conversion up to 60 seconds.
        QVERIFY(convert.waitForFinished(60000));
        QCOMPARE(convert.exitCode(), 0);
        // The printed SQL runs in the mysql schema, where the time zone tables live.
        QVERIFY2(source.admin().exec(QStringLiteral("USE mysql;") + QString::fromUtf8(convert.readAllStandardOutput())),
                 qPrintable(source.admin().error()));
        // Switches back to the scratch database for the statements that follow.
        QVERIFY2(source.admin().exec(QStringLiteral("USE `%1`").arg(escapeIdentifier(source.name()))),
                 qPrintable(source.admin().error()));
    }

    const QString create = QStringLiteral("CREATE TABLE ts (id INT PRIMARY KEY, t TIMESTAMP NULL)");
    QVERIFY2(source.admin().exec(create), qPrintable(source.admin().error()));
    QVERIFY2(target.admin().exec(create), qPrintable(target.admin().error()));
    // Under UTC, 00:30 and 01:30 on 29 October are an hour apart, but Berlin sets its clocks back
    // at 01:00 UTC, so both read 02:30 there. The July row is outside the repeated hour.
    QVERIFY2(source.admin().exec(QStringLiteral("SET time_zone = '+00:00';"
                                                "INSERT INTO ts VALUES (1, '2023-10-29 00:30:00'),"
                                                " (2, '2023-10-29 01:30:00'), (3, '2023-07-01 12:00:00')")),
             qPrintable(source.admin().error()));

    const QString setZone = QStringLiteral("SET SESSION time_zone = '%1'").arg(zone);
    DatabaseBridge reader;
    QVERIFY2(reader.connectAsync(PelvorTest::serverConnectionInfo(source.name())).result(),
             qPrintable(reader.lastError()));
    // The reader's user session is put into the zone, as a user might have done before dumping.
    QVERIFY2(PelvorTest::userRuns(*reader.userSession(), setZone), qPrintable(reader.lastError()));
    // In the zone itself both instants read alike: the fault this guards.
    QCOMPARE(PelvorTest::userValue(*reader.userSession(), QStringLiteral("SELECT COUNT(DISTINCT CAST(t AS CHAR)) FROM ts WHERE id < 3")),
             QVariant(QStringLiteral("1")));
    QString error;
    // The script is written while the reading user session is in Berlin time.
    const QString script = PelvorTest::writeTableScript(reader, source.name(), QStringLiteral("ts"), false, &error);
    QVERIFY2(!script.isEmpty(), qPrintable(error));

    DatabaseBridge restorer;
    QVERIFY2(restorer.connectAsync(PelvorTest::serverConnectionInfo(target.name())).result(),
             qPrintable(restorer.lastError()));
    // The restorer's user session is also in Berlin time before the script runs.
    QVERIFY2(PelvorTest::userRuns(*restorer.userSession(), setZone), qPrintable(restorer.lastError()));
    const QString failure = PelvorTest::runScript(restorer, script);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // After the script, the restoring session is back on its own zone.
    QCOMPARE(PelvorTest::userValue(*restorer.userSession(), QStringLiteral("SELECT @@SESSION.time_zone")), QVariant(zone));

    const QByteArray instants("SELECT GROUP_CONCAT(id, ':', UNIX_TIMESTAMP(t) ORDER BY id) FROM ts");
    const QByteArray expected = source.admin().scalar(QString::fromLatin1(instants));
    // The source instants of rows 1 and 2 differ by 3600 seconds; the copy must give the same
    // text, so neither was folded onto the other.
    QCOMPARE(expected, QByteArray("1:1698539400,2:1698543000,3:1688212800"));
    QCOMPARE(target.admin().scalar(QString::fromLatin1(instants)), expected);
}

namespace {

// The rows of `db`.t as a dump writes them, read through the binary
// protocol or through the text stream (a FLOAT as the DOUBLE of its stored
// value, as the dumps read it there); `read` receives the stream's result.
QByteArray writtenRows(ServerSession& session, const QString& database, bool binary, qint64* read, QString* error)
{
    QStringList dataTypes;
    // Fills dataTypes alongside the column names, one entry per column in the same order.
    const QStringList columns = loadDumpColumns(&session, database, QStringLiteral("t"), error, &dataTypes);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    RawInsertBatchWriter writer(&buffer, QStringLiteral("`t`"), columns, 4096);
    // The header hands the writer each field's kind together with the loaded data types, before
    // any row arrives.
    const auto onHeader = [&](const QList<QString>&, const QList<ServerSession::RawFieldKind>& kinds) {
        writer.setColumnTypes(kinds, dataTypes);
    };
    // Each row's cells and lengths go to the writer, and its result is returned to the stream.
    const auto onRow = [&](int count, const char* const* cells, const unsigned long* lengths,
                           const ServerSession::RawFieldKind*) { return writer.addRow(count, cells, lengths); };
    QStringList selected;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // On the text path, a float column is selected through FloatText::selectExpression, and
        // every other column by its quoted name.
        selected << (!binary && dataTypes.at(i) == QLatin1String("float") ? FloatText::selectExpression(columns.at(i), false)
                                                                           : quotedName(columns.at(i)));
    }
    const QString select = QStringLiteral("SELECT %1 FROM %2.`t` ORDER BY `id`")
                               .arg(selected.join(QLatin1String(", ")), quotedName(database));
    *read = binary ? session.executeBinaryStreamingQuery(select, onHeader, onRow, ServerSession::StreamTimeZone::Utc)
                   : session.executeRawStreamingQuery(select, onHeader, onRow, ServerSession::StreamTimeZone::Utc);
    // The writer is flushed before the bytes are returned, so rows still held by the writer reach
    // the buffer.
    writer.flush();
    // A negative count means the stream failed, and the session's last error is handed back.
    if (*read < 0)
        *error = session.lastError();
    return bytes;
}

// The cells of `db`.t as a stream hands them, one text a cell ("NULL" for
// none).
QList<QByteArray> streamedCells(ServerSession& session, const QString& database, bool binary)
{
    QList<QByteArray> cells;
    const auto onRow = [&](int count, const char* const* row, const unsigned long* lengths,
                           const ServerSession::RawFieldKind*) {
        for (int i = 0; i < count; ++i)
            cells << (row[i] ? QByteArray(row[i], qsizetype(lengths[i])) : QByteArray("NULL"));
        return true;
    };
    const QString select = QStringLiteral("SELECT * FROM %1.`t` ORDER BY `id`").arg(quotedName(database));
    // No header callback and the default time zone: only the raw cell texts are gathered.
    if (binary)
        session.executeBinaryStreamingQuery(select, {}, onRow);
    else
        session.executeRawStreamingQuery(select, {}, onRow);
    return cells;
}

} // namespace

// Each type's extremes, read through the binary protocol, are written into
// the dump byte for byte as the text stream's values are, and come back
// from the script as they were: long values fetched whole, then a short one
// after them; times beyond a day; every fraction to its column's precision.
void TestDumpRoundTrip::binaryRowsWriteAsTheTextRows_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("values");

    // Each row's values are SQL expressions inserted one per row, with a NULL row added after
    // them.
    QTest::newRow("TINYINT") << "TINYINT" << QStringList{"-128", "127", "0"};
    QTest::newRow("INT UNSIGNED") << "INT UNSIGNED" << QStringList{"0", "4294967295"};
    QTest::newRow("BIGINT") << "BIGINT" << QStringList{"-9223372036854775808", "9223372036854775807", "-1"};
    QTest::newRow("BIGINT UNSIGNED") << "BIGINT UNSIGNED" << QStringList{"18446744073709551615", "0"};
    QTest::newRow("MEDIUMINT ZEROFILL") << "MEDIUMINT(6) ZEROFILL" << QStringList{"0", "42", "16777215"};
    QTest::newRow("YEAR") << "YEAR" << QStringList{"0", "1901", "2155"};
    // Edge values of FLOAT: largest and smallest magnitudes, a subnormal, an integer past float
    // precision, and negative zero.
    QTest::newRow("FLOAT") << "FLOAT"
                           << QStringList{"3.4028234e38", "-3.4028234e38", "1.17549435e-38", "1.4e-45", "16777217",
                                          "0.1", "-7.654321e-12", "1e10", "123456792", "-0"};
    QTest::newRow("FLOAT with decimals") << "FLOAT(9,4)" << QStringList{"1.2346", "-9999.9999", "0.0001"};
    QTest::newRow("DOUBLE") << "DOUBLE"
                            << QStringList{"1.7976931348623157e308", "-1.7976931348623157e308", "4.9e-324",
                                           "2.2250738585072014e-308", "0.1", "1e15", "1e16", "123456789012345678"};
    QTest::newRow("DOUBLE with decimals") << "DOUBLE(20,3)" << QStringList{"123456789.123", "-0.001", "0"};
    QTest::newRow("DECIMAL(65,30)") << "DECIMAL(65,30)"
                                    << QStringList{"99999999999999999999999999999999999.999999999999999999999999999999",
                                                   "-99999999999999999999999999999999999.999999999999999999999999999999",
                                                   "0.000000000000000000000000000001", "0"};
    // Zero dates are among the values, written as quoted literals.
    QTest::newRow("DATE") << "DATE" << QStringList{"'0000-00-00'", "'1000-01-01'", "'9999-12-31'"};
    QTest::newRow("DATETIME") << "DATETIME"
                              << QStringList{"'0000-00-00 00:00:00'", "'1000-01-01 00:00:00'", "'9999-12-31 23:59:59'"};
    QTest::newRow("DATETIME(6)") << "DATETIME(6)"
                                 << QStringList{"'9999-12-31 23:59:59.999999'", "'2024-02-29 12:00:00.000001'",
                                                "'0000-00-00 00:00:00'"};
    QTest::newRow("DATETIME(3)") << "DATETIME(3)" << QStringList{"'2000-01-01 00:00:00.5'", "'2000-01-01 00:00:00'"};
    QTest::newRow("TIMESTAMP(6)") << "TIMESTAMP(6) NULL"
                                  << QStringList{"'1970-01-01 00:00:01'", "'2038-01-19 03:14:07.999999'",
                                                 "'0000-00-00 00:00:00'"};
    // TIME values beyond one day, negative ones, and a negative value under one second.
    QTest::newRow("TIME(6)") << "TIME(6)"
                             << QStringList{"'-838:59:59.999999'", "'838:59:59'", "'-00:00:00.000001'", "'34:05:00'",
                                            "'00:00:00'", "'-100:00:00'"};
    QTest::newRow("TIME") << "TIME" << QStringList{"'-12:30:00'", "'99:00:01'"};
    QTest::newRow("VARCHAR") << "VARCHAR(20) CHARACTER SET utf8mb4"
                             << QStringList{"''", "'it''s \\\\ \\n \\r \\t \\0 \"'", "X'F09F9880'"};
    QTest::newRow("CHAR latin1") << "CHAR(3) CHARACTER SET latin1" << QStringList{"X'E9FF'", "''"};
    QTest::newRow("BINARY") << "BINARY(4)" << QStringList{"X'00275C00'", "X''", "X'FFFFFFFF'"};
    QTest::newRow("VARBINARY") << "VARBINARY(8)" << QStringList{"X''", "X'C3A9'", "X'FF00'"};
    // Longer than the first buffer (64 KiB), then short ones after it.
    QTest::newRow("LONGBLOB") << "LONGBLOB" << QStringList{"REPEAT(X'00FF5C27', 50000)", "X'01'", "X''"};
    QTest::newRow("LONGTEXT") << "LONGTEXT CHARACTER SET utf8mb4"
                              << QStringList{"REPEAT(X'C3A9', 100000)", "'short'", "REPEAT('x', 70000)"};
    QTest::newRow("BIT(64)") << "BIT(64)" << QStringList{"b'1111111111111111111111111111111111111111111111111111111111111111'",
                                                         "b'0'", "b'101'"};
    QTest::newRow("ENUM") << "ENUM('a', 'b b', '')" << QStringList{"'b b'", "''", "'a'"};
    QTest::newRow("SET") << "SET('x', 'y')" << QStringList{"'x,y'", "''"};
    QTest::newRow("JSON") << "JSON" << QStringList{"'{\"a\": [1, 2.5, null, \"\\\\u00e9\"]}'"};
    QTest::newRow("POINT") << "POINT" << QStringList{"ST_GeomFromText('POINT(1.5 -2)')"};
    QTest::newRow("INET6") << "INET6" << QStringList{"'::1'", "'2001:db8::ff00:42:8329'", "'::ffff:1.2.3.4'"};
    QTest::newRow("UUID") << "UUID" << QStringList{"'123e4567-e89b-12d3-a456-426655440000'"};
}

void TestDumpRoundTrip::binaryRowsWriteAsTheTextRows()
{
    QFETCH(QString, type);
    QFETCH(QStringList, values);
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase target(QStringLiteral("binary_target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    // The session's sql_mode is set to NO_ENGINE_SUBSTITUTION alone, with no strict mode, before
    // the table is created.
    const QString create = QStringLiteral("SET SESSION sql_mode = 'NO_ENGINE_SUBSTITUTION';"
                                          "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v %1)")
                               .arg(type);
    QVERIFY2(source.admin().exec(create), qPrintable(source.admin().error()));
    QVERIFY2(target.admin().exec(create), qPrintable(target.admin().error()));
    // Values {"0","42"} give INSERT INTO t (v) VALUES (0), (42), (NULL): one row per value, then
    // the NULL row.
    QVERIFY2(source.admin().exec(QStringLiteral("INSERT INTO t (v) VALUES (%1), (NULL)")
                                     .arg(values.join(QLatin1String("), (")))),
             qPrintable(source.admin().error()));

    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(source.name())).result(),
             qPrintable(bridge.lastError()));
    QString error;
    // A task session of its own, separate from the bridge's program and user sessions.
    const std::unique_ptr<ServerSession> session = bridge.openTaskSession(&error);
    QVERIFY2(session, qPrintable(error));
    qint64 read = 0;
    const QByteArray binary = writtenRows(*session, source.name(), true, &read, &error);
    QCOMPARE(read, qint64(values.size() + 1)); // read through the binary protocol, not left to the text stream
    const QByteArray text = writtenRows(*session, source.name(), false, &read, &error);
    QCOMPARE(read, qint64(values.size() + 1));
    // Both paths must write the same bytes, batch boundaries included.
    QCOMPARE(binary, text);
    // Cell by cell as the text protocol prints them (ZEROFILL, a TIME's
    // hours, fractions), but for a FLOAT or DOUBLE of no fixed decimals, which
    // comes as the shortest text of its stored value.
    const bool shortest = (type.startsWith(QLatin1String("FLOAT")) || type.startsWith(QLatin1String("DOUBLE")))
                          && !type.contains(QLatin1Char('('));
    if (!shortest)
        QCOMPARE(streamedCells(*session, source.name(), true), streamedCells(*session, source.name(), false));

    QString script;
    {
        // The stream lives in its own block, so its destructor flushes everything into script
        // before the script is run.
        QTextStream out(&script);
        writeDumpSessionHeader(out);
        // The written rows go between the dump's session header and footer, as in a real dump.
        out << QString::fromUtf8(binary);
        writeDumpSessionFooter(out);
    }
    DatabaseBridge restorer;
    QVERIFY2(restorer.connectAsync(PelvorTest::serverConnectionInfo(target.name())).result(),
             qPrintable(restorer.lastError()));
    const QString failure = PelvorTest::runScript(restorer, script);
    // The message is cut to 2000 characters, as a failing statement can hold long values.
    QVERIFY2(failure.isEmpty(), qPrintable(failure.left(2000)));
    const QString difference = PelvorTest::compareTables(source.admin(), source.name(), QStringLiteral("t"), target.name());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// What the binary protocol cannot read is not run at all: the caller reads
// it through the text stream, as before.
void TestDumpRoundTrip::binaryStreamLeavesToTheTextStream_data()
{
    QTest::addColumn<QString>("statement");

    // Each row is a statement that the binary path must refuse before running it.
    QTest::newRow("a write, which has no rows") << "INSERT INTO t VALUES (2)";
    QTest::newRow("a statement with a parameter") << "SELECT id FROM t WHERE id = ?";
    QTest::newRow("a text the server does not prepare") << "SELECT id FROM t; INSERT INTO t VALUES (3)";
}

void TestDumpRoundTrip::binaryStreamLeavesToTheTextStream()
{
    QFETCH(QString, statement);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1)")),
             qPrintable(db.admin().error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    int called = 0;
    // Both callbacks bump the same counter, so any header or row delivered shows up as a nonzero
    // count.
    const qint64 read = bridge.programSession()->executeBinaryStreamingQuery(
        statement, [&](const QList<QString>&, const QList<ServerSession::RawFieldKind>&) { ++called; },
        [&](int, const char* const*, const unsigned long*, const ServerSession::RawFieldKind*) {
            ++called;
            return true;
        });
    // The stream returns binaryStreamUnsupported, leaving the caller to fall back to the text
    // stream.
    QCOMPARE(read, ServerSession::binaryStreamUnsupported);
    QCOMPARE(called, 0);
    // The table still holds only its first row, so neither INSERT in the data rows ran.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM t")), QByteArray("1"));
    // The session goes on as before.
    QCOMPARE(bridge.programSession()->executeScalar(QStringLiteral("SELECT COUNT(*) FROM t")), QVariant(QStringLiteral("1")));
}

PELVOR_TEST_MAIN(TestDumpRoundTrip)
#include "tst_dumproundtrip.moc"
