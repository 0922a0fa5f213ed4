#include "testmain.h"

#include "importtaskfixture.h"

// Tables exported and imported again on the real server: every value as it
// was, empty text apart from NULL, TIMESTAMPs at their instant in the
// server's zone, and statements kept to the server's packet limit.
class TestImportTaskRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void roundTripThroughTheExport_data();
    void roundTripThroughTheExport();
    void emptyTextOnAServerOfEmptyStringIsNull_data();
    void emptyTextOnAServerOfEmptyStringIsNull();
    void packetLimitShapesTheStatements_data();
    void packetLimitShapesTheStatements();
    void csvTellsEmptyTextFromNull_data();
    void csvTellsEmptyTextFromNull();
    void timestampsInTheServersZone_data();
    void timestampsInTheServersZone();
    void queryExportKeepsTheTabsInstants_data();
    void queryExportKeepsTheTabsInstants();
};

namespace {

// The columns of a table exported into a file of that format.
ExportOutcome::Kind exportTable(DatabaseBridge& bridge, int format, const QString& path, const QString& database,
                                const QString& table, const QStringList& columns)
{
    return PelvorTest::exportTable(bridge, ExportRequest::Format(format), path, database, table, columns).kind;
}

ImportRequest::Format importFormatOf(int exportFormat)
{
    return exportFormat == ExportRequest::Csv    ? ImportRequest::Csv
           : exportFormat == ExportRequest::Json ? ImportRequest::Json
                                                 : ImportRequest::Excel;
}

const char* const roundTripSql = R"SQL(
CREATE TABLE `im``po'r\t` (
  id INT PRIMARY KEY,
  i BIGINT,
  u BIGINT UNSIGNED,
  f FLOAT,
  f2 FLOAT,
  d DOUBLE,
  `de``c` DECIMAL(30,10),
  dt DATETIME(6),
  dd DATE,
  tm TIME(3),
  t TEXT,
  e ENUM('a','b''c'),
  j JSON,
  b VARBINARY(40),
  bn BINARY(4),
  bl BLOB,
  bt BIT(10),
  pt POINT,
  y YEAR,
  d0 DATETIME,
  d3 DATETIME(3),
  ts TIMESTAMP(2) NULL,
  b64 BIT(64)
)
)SQL";

const char* const roundTripRows = R"SQL(
INSERT INTO `im``po'r\t` VALUES
  (1, -9223372036854775808, 18446744073709551615, 1.2345678, 123456792, 0.1, 12345678901234567890.0123456789,
   '2024-02-29 23:59:59.123456', '2024-03-05', '-838:59:58.999',
   CONVERT(X'F09F9880202227205C2022715C222000200D0A206C617374EFBFBEEFBFBF' USING utf8mb4), 'b''c', '{"k": [1, "x"]}', X'00275C',
   X'00FF0A27', X'00FF0A27', b'1011', ST_GeomFromText('POINT(1 2)'), 2024, '2024-02-29 23:59:59',
   '2024-02-29 23:59:59.123', '2024-02-29 23:59:59.12', b'1011'),
  (2, 0, 0, -3.4e38, 1.1754944e-38, 1e-300, -0.0000000001, '1970-01-01 00:00:01', '1000-01-01', '00:00:00', '', 'a',
   '"s"', X'', X'', X'', b'0', NULL, 1901, '1000-01-01 00:00:00', '1970-01-01 00:00:01.5', '1970-01-01 00:00:01', 0),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL),
  (4, 9007199254740993, 1, 16777216, 98765.43, 1e10, 0, '2000-01-01 00:00:00', '2024-12-31', '12:34:56.5', 'NULL', 'a',
   '[]', X'FF', X'FF', X'5C', b'1111111111', ST_GeomFromText('POINT(-0.5 1e10)'), 2155, '0000-00-00 00:00:00',
   '2000-01-01 04:00:00.000', '0000-00-00 00:00:00', 9007199254740993),
  (5, 1, 2, 3.4028234e38, -3.4028234e38, -1.7976931348623157e308, 1, '2000-01-01 01:00:00', '2000-01-02', '01:00:00',
   't', 'a', '{}', X'01', X'01', X'01', b'1', NULL, 2000, '2000-01-01 01:00:00', '2000-01-01 01:00:00.000',
   '2000-01-01 01:00:00', 18446744073709551615)
)SQL";

const QString roundTripTable = QStringLiteral("im`po'r\\t");

QStringList roundTripColumns()
{
    return {QStringLiteral("id"), QStringLiteral("i"),  QStringLiteral("u"),    QStringLiteral("f"),
            QStringLiteral("f2"), QStringLiteral("d"),  QStringLiteral("de`c"), QStringLiteral("dt"),
            QStringLiteral("dd"), QStringLiteral("tm"), QStringLiteral("t"),    QStringLiteral("e"),
            QStringLiteral("j"),  QStringLiteral("b"),  QStringLiteral("bn"),   QStringLiteral("bl"),
            QStringLiteral("bt"), QStringLiteral("pt"), QStringLiteral("y"),    QStringLiteral("d0"),
            QStringLiteral("d3"), QStringLiteral("ts"), QStringLiteral("b64")};
}

// The table ts (id, t of `type`) in `source`, holding the rows `values`
// (SQL tuples, times in UTC), and an empty one like it in `copy`.
bool makeTimestampTables(PelvorTest::ScratchDatabase& source, PelvorTest::ScratchDatabase& copy, const QString& type,
                         const QString& values)
{
    const QString create = QStringLiteral("CREATE TABLE ts (id INT PRIMARY KEY, t %1 NULL)").arg(type);
    return copy.admin().exec(create)
        && source.admin().exec(create + QStringLiteral(";SET time_zone = '+00:00'; INSERT INTO ts VALUES ") + values);
}

// The instants of ts, by id.
const char timestampInstants[] =
    "SELECT GROUP_CONCAT(id, ':', IFNULL(UNIX_TIMESTAMP(t), 'NULL') ORDER BY id) FROM ts";

} // namespace

// The fixture exported and imported again comes back byte for byte in
// every format: FLOAT to its last bit and at its limits, bytes of every
// binary type (BINARY, VARBINARY, BLOB, BIT, POINT), BIT(64) past 2^53,
// '' apart from NULL, the text NULL, date-times of every precision whose
// workbook serial falls a hair short of the whole hour, zero dates.
void TestImportTaskRoundTrip::roundTripThroughTheExport_data()
{
    QTest::addColumn<int>("format");

    QTest::newRow("CSV") << int(ExportRequest::Csv);
    QTest::newRow("JSON") << int(ExportRequest::Json);
    QTest::newRow("workbook") << int(ExportRequest::Workbook);
}

void TestImportTaskRoundTrip::roundTripThroughTheExport()
{
    QFETCH(int, format);
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase copy(QStringLiteral("import_copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    QVERIFY2(source.admin().exec(QString::fromUtf8(roundTripSql)), qPrintable(source.error()));
    QVERIFY2(source.admin().exec(QString::fromUtf8(roundTripRows)), qPrintable(source.error()));
    QVERIFY2(copy.admin().exec(QString::fromUtf8(roundTripSql)), qPrintable(copy.error()));
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QString path = dir.filePath(format == ExportRequest::Workbook ? QStringLiteral("rows.xlsx") : QStringLiteral("rows"));
    QCOMPARE(exportTable(*bridge, format, path, source.name(), roundTripTable, roundTripColumns()),
             ExportOutcome::Finished);

    ImportRequest request = importRequestFor(copy.name(), roundTripTable, roundTripColumns(), importFormatOf(format), path);
    pickFirstSheet(request);
    PelvorTest::TaskRecorder recorded;
    ImportTask importer(bridge->acquireUse(), request, recorded.reports());
    const ImportOutcome outcome = importer.run();
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(outcome.processed, qint64(5));
    QCOMPARE(outcome.success, qint64(5));

    const QString left = QStringLiteral("`%1`.`%2`").arg(source.name(), escapeIdentifier(roundTripTable));
    const QString right = QStringLiteral("`%1`.`%2`").arg(copy.name(), escapeIdentifier(roundTripTable));
    for (const QString& column : roundTripColumns()) {
        // Byte for byte: the hex of each value, NULL apart from every text.
        const QString name = escapeIdentifier(column);
        const QString differing = QStringLiteral("SELECT GROUP_CONCAT(s.id ORDER BY s.id) FROM %1 s JOIN %2 c ON s.id = c.id"
                                                 " WHERE NOT (HEX(s.`%3`) <=> HEX(c.`%3`)) OR NOT (s.`%3` <=> c.`%3`)")
                                      .arg(left, right, name);
        const QByteArray rows = source.admin().scalar(differing);
        QVERIFY2(rows.isNull(), qPrintable(QStringLiteral("column %1 differs in rows %2").arg(column, QString::fromUtf8(rows))));
    }
}

// On a server whose default sql_mode holds EMPTY_STRING_IS_NULL (every new
// session starts with it), '' exported and imported again is '', apart from
// NULL, in every format: the import's session works in the program's own
// mode. The server's default changes while the test runs: it runs alone,
// as tst_importtask_empty_string_is_null.
void TestImportTaskRoundTrip::emptyTextOnAServerOfEmptyStringIsNull_data()
{
    roundTripThroughTheExport_data();
}

void TestImportTaskRoundTrip::emptyTextOnAServerOfEmptyStringIsNull()
{
    PELVOR_REQUIRE_ALONE("tst_importtask_empty_string_is_null");
    QFETCH(int, format);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE src (id INT PRIMARY KEY, v VARCHAR(5) NULL,"
                                            " w VARCHAR(5) NOT NULL); CREATE TABLE dst LIKE src;"
                                            "INSERT INTO src VALUES (1, '', ''), (2, NULL, 'x'), (3, 'y', '')")),
             qPrintable(db.error()));
    const PelvorTest::ServerGlobal mode(QStringLiteral("sql_mode"),
                                        QStringLiteral("CONCAT(@@GLOBAL.sql_mode, ',EMPTY_STRING_IS_NULL')"));
    QVERIFY2(mode.isSet(), qPrintable(mode.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    const QStringList columns = {QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("w")};
    QTemporaryDir dir;
    const QString path =
        dir.filePath(format == ExportRequest::Workbook ? QStringLiteral("rows.xlsx") : QStringLiteral("rows"));
    QCOMPARE(exportTable(*bridge, format, path, db.name(), QStringLiteral("src"), columns), ExportOutcome::Finished);

    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importFile(*bridge, db.name(), QStringLiteral("dst"), columns,
                                             importFormatOf(format), path, recorded);
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM src s JOIN dst d ON d.id = s.id"
                                              " WHERE s.v <=> d.v AND HEX(s.v) <=> HEX(d.v) AND s.w <=> d.w"
                                              " AND HEX(s.w) <=> HEX(d.w)")),
             QByteArray("3"));
}

// On a server that takes packets of 1 MiB (as hosting plans set it), the
// program's own export of 20,000 rows of 300 characters imports back whole,
// in statements the server takes; a row that alone makes a longer statement
// is refused before anything is sent, naming the limit. The server's
// default changes while the test runs: it runs alone, as
// tst_importtask_packet_limit.
void TestImportTaskRoundTrip::packetLimitShapesTheStatements_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("oneRowTooLong"); // a file of a row longer than the limit, else the export

    QTest::newRow("CSV export") << int(ImportRequest::Csv) << false;
    QTest::newRow("JSON export") << int(ImportRequest::Json) << false;
    QTest::newRow("CSV of a row too long") << int(ImportRequest::Csv) << true;
    QTest::newRow("JSON of a row too long") << int(ImportRequest::Json) << true;
}

void TestImportTaskRoundTrip::packetLimitShapesTheStatements()
{
    PELVOR_REQUIRE_ALONE("tst_importtask_packet_limit");
    QFETCH(int, format);
    QFETCH(bool, oneRowTooLong);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE src (id INT PRIMARY KEY, v MEDIUMTEXT);"
                                            "CREATE TABLE t LIKE src;"
                                            "INSERT INTO src SELECT seq, CONCAT(seq, REPEAT('x', 300 - LENGTH(seq)))"
                                            " FROM seq_1_to_20000")),
             qPrintable(db.error()));
    const PelvorTest::ServerGlobal packet(QStringLiteral("max_allowed_packet"), QStringLiteral("1048576"));
    QVERIFY2(packet.isSet(), qPrintable(packet.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    const QStringList columns = {QStringLiteral("id"), QStringLiteral("v")};
    PelvorTest::TaskRecorder recorded;
    if (oneRowTooLong) {
        const QByteArray value(1100000, 'y');
        const QByteArray file = format == ImportRequest::Csv
            ? "id,v\n1,a\n2," + value + "\n3,c\n"
            : "[{\"id\": 1, \"v\": \"a\"}, {\"id\": 2, \"v\": \"" + value + "\"}, {\"id\": 3, \"v\": \"c\"}]";
        const ImportOutcome outcome = importIntoT(*bridge, db.name(), format, file, recorded);
        const QString log = recorded.log.join(QLatin1Char('\n'));
        QVERIFY2(outcome.kind == ImportOutcome::RolledBack, qPrintable(log));
        const QRegularExpression refusal(
            QStringLiteral("Error: %1 makes an INSERT statement (\\d+) bytes long, more than the server's "
                           "max_allowed_packet of 1048576 bytes: the server refuses it unless its "
                           "max_allowed_packet is at least (\\d+) bytes\\.")
                .arg(format == ImportRequest::Csv ? QStringLiteral("Line 3") : QStringLiteral("Element 2")));
        const QRegularExpressionMatch said = refusal.match(log);
        QVERIFY2(said.hasMatch() && said.captured(1).toLongLong() > 1100000
                     && said.captured(2).toLongLong() == said.captured(1).toLongLong() + 1,
                 qPrintable(log));
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows"));
    QCOMPARE(exportTable(*bridge, format == ImportRequest::Csv ? ExportRequest::Csv : ExportRequest::Json, path,
                         db.name(), QStringLiteral("src"), columns),
             ExportOutcome::Finished);
    QVERIFY(QFileInfo(path).size() > 6000000);
    const ImportOutcome outcome =
        importFile(*bridge, db.name(), QStringLiteral("t"), columns, ImportRequest::Format(format), path, recorded);
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(outcome.success, qint64(20000));
    QCOMPARE(checksum(db.admin(), QStringLiteral("t")), checksum(db.admin(), QStringLiteral("src")));
}

// The CSV the program writes of '', NULL and the text 'NULL' imports back to
// the same values, into a NOT NULL column and a nullable one, also as the
// only column (where a NULL row is an empty line); by hand, only an empty
// field without quotes is NULL: NULL and null are words like any other.
void TestImportTaskRoundTrip::csvTellsEmptyTextFromNull_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("columns");      // exported and imported
    QTest::addColumn<QByteArray>("file");           // empty: the export of the table
    QTest::addColumn<QList<QByteArray>>("stored"); // by id; a null entry is NULL

    const QStringList both = {QStringLiteral("id"), QStringLiteral("v")};
    QTest::newRow("NOT NULL, exported") << "v VARCHAR(8) NOT NULL" << both << QByteArray()
                                        << QList<QByteArray>{"", "NULL", "x", "x"};
    QTest::newRow("nullable, exported") << "v VARCHAR(8) NULL" << both << QByteArray()
                                        << QList<QByteArray>{"", "NULL", QByteArray(), QByteArray()};
    QTest::newRow("the only column, exported") << "v VARCHAR(8) NULL" << QStringList{QStringLiteral("v")}
                                               << QByteArray()
                                               << QList<QByteArray>{"", "NULL", QByteArray(), QByteArray()};
    QTest::newRow("nullable, by hand")
        << "v VARCHAR(8) NULL" << both << QByteArray("id,v\n1,\n2,NULL\n3,null\n4,\"\"\n5,\"NULL\"\n6,\"\"\"\"\n")
        << QList<QByteArray>{QByteArray(), "NULL", "null", "", "NULL", "\""};
}

void TestImportTaskRoundTrip::csvTellsEmptyTextFromNull()
{
    QFETCH(QString, column);
    QFETCH(QStringList, columns);
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, stored);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE src (id INT AUTO_INCREMENT PRIMARY KEY, %1);"
                                            " CREATE TABLE dst LIKE src;"
                                            "INSERT INTO src VALUES (1, ''), (2, 'NULL'), (3, %2), (4, %2)")
                                 .arg(column, column.contains(QLatin1String("NOT NULL")) ? QStringLiteral("'x'")
                                                                                         : QStringLiteral("NULL"))),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    if (file.isEmpty()) {
        QCOMPARE(exportTable(*bridge, ExportRequest::Csv, path, db.name(), QStringLiteral("src"), columns),
                 ExportOutcome::Finished);
    } else {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome =
        ImportTask(bridge->acquireUse(), importRequestFor(db.name(), QStringLiteral("dst"), columns, ImportRequest::Csv, path),
                   recorded.reports())
            .run();
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QList<QByteArray> found;
    for (const PelvorTest::Row& row : db.admin().query(QStringLiteral("SELECT v FROM dst ORDER BY id")))
        found << row.value(0);
    QCOMPARE(found.size(), stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        QCOMPARE(found.at(i).isNull(), stored.at(i).isNull());
        QCOMPARE(found.at(i), stored.at(i));
    }
}

// With the server's default zone on daylight saving (the zone the sessions
// of the export and the import start in), two instants an hour apart read
// alike when the clocks go back. The files carry them as instants and the
// import stores those, in every format; a file of another program with
// offsets means its instants, and one without them means the default
// zone's times, as it always did. A workbook's TIMESTAMP(6) values whose
// microseconds a cell's serial number cannot hold come back too (written as
// text, which then says its offset). The server's default changes while the
// test runs: it runs alone, as tst_importtask_server_zone.
void TestImportTaskRoundTrip::timestampsInTheServersZone_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("values");   // the rows of ts, in UTC
    QTest::addColumn<int>("format");       // of the export; -1: the script's CSV file
    QTest::addColumn<QString>("script");   // writes that file at `path`
    QTest::addColumn<QByteArray>("stored"); // the instants; empty: the source's

    const QString berlin = QStringLiteral("Europe/Berlin");
    const QString foldRows = QStringLiteral("(1, '2024-10-27 00:30:00.5'), (2, '2024-10-27 01:30:00.5'),"
                                            " (3, '2024-07-01 12:00:00'), (4, NULL)");
    QTest::newRow("CSV") << berlin << "TIMESTAMP(1)" << foldRows << int(ExportRequest::Csv) << QString() << QByteArray();
    QTest::newRow("JSON") << berlin << "TIMESTAMP(1)" << foldRows << int(ExportRequest::Json) << QString() << QByteArray();
    QTest::newRow("workbook") << berlin << "TIMESTAMP(1)" << foldRows << int(ExportRequest::Workbook) << QString()
                              << QByteArray();
    QTest::newRow("CSV of pandas, with offsets")
        << berlin << "TIMESTAMP(1)" << foldRows << -1
        << "import pandas\nt = pandas.to_datetime(['2024-10-27 00:30:00.5', '2024-10-27 01:30:00.5', '2024-07-01 12:00:00',"
           " None]).tz_localize('UTC').tz_convert('Europe/Berlin')\n"
           "pandas.DataFrame({'id': [1, 2, 3, 4], 't': t}).to_csv(path, index=False)"
        << QByteArray("1:1729989000.5,2:1729992600.5,3:1719835200.0,4:NULL");
    QTest::newRow("CSV without offsets: the server's zone")
        << berlin << "TIMESTAMP(1)" << foldRows << -1
        << "open(path, 'w').write('id,t\\n1,2024-10-27 01:30:00\\n2,2024-10-27 03:30:00\\n3,2024-07-01 14:00:00\\n4,\\n')"
        << QByteArray("1:1729985400.0,2:1729996200.0,3:1719835200.0,4:NULL");
    // Twenty instants with microseconds, some of which a serial number
    // cannot hold (2021-11-13 18:32:59.068556 among them).
    QString micros;
    for (int i = 1; i < 20; ++i) {
        micros += QStringLiteral("(%1, TIMESTAMP'2021-11-07 14:30:00' + INTERVAL %2 SECOND + INTERVAL %3 MICROSECOND), ")
                      .arg(i)
                      .arg(i * 1000003)
                      .arg(qint64(i) * 987654321 % 1000000);
    }
    micros += QStringLiteral("(20, '2021-11-13 18:32:59.068556')");
    QTest::newRow("workbook, microseconds, New York")
        << "America/New_York" << "TIMESTAMP(6)" << micros << int(ExportRequest::Workbook) << QString() << QByteArray();
}

void TestImportTaskRoundTrip::timestampsInTheServersZone()
{
    if (qEnvironmentVariableIsEmpty("PELVOR_TEST_ALONE"))
        QSKIP("changes the server's default time zone: runs alone, as tst_importtask_server_zone");
    QFETCH(QString, zone);
    QFETCH(QString, type);
    QFETCH(QString, values);
    QFETCH(int, format);
    QFETCH(QString, script);
    QFETCH(QByteArray, stored);
    QString error;
    QVERIFY2(PelvorTest::loadTimeZone(zone, &error), qPrintable(error));
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase copy(QStringLiteral("tz_copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    QVERIFY2(makeTimestampTables(source, copy, type, values), qPrintable(source.error() + copy.error()));
    const QString instants = QString::fromLatin1(timestampInstants);
    if (stored.isEmpty())
        stored = source.admin().scalar(instants);

    // New sessions, the export's and the import's among them, start in the zone.
    const QByteArray global = source.admin().scalar(QStringLiteral("SELECT @@GLOBAL.time_zone"));
    QVERIFY2(source.admin().exec(QStringLiteral("SET GLOBAL time_zone = '%1'").arg(zone)), qPrintable(source.error()));
    const auto restore = qScopeGuard([&] {
        source.admin().exec(QStringLiteral("SET GLOBAL time_zone = '%1'").arg(QString::fromUtf8(global)));
    });
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);
    if (values.contains(QLatin1String("2024-10-27 01:30:00.5"))) {
        // The fixture's two instants of the repeated hour read alike.
        QCOMPARE(bridge->programSession()->executeScalar(QStringLiteral("SELECT COUNT(DISTINCT CAST(t AS CHAR)) FROM ts"
                                                                        " WHERE id < 3")),
                 QVariant(QStringLiteral("1")));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(format == ExportRequest::Workbook ? QStringLiteral("ts.xlsx") : QStringLiteral("ts"));
    const QStringList columns = {QStringLiteral("id"), QStringLiteral("t")};
    if (format < 0)
        QVERIFY(writeWithPython(path, script));
    else
        QCOMPARE(exportTable(*bridge, format, path, source.name(), QStringLiteral("ts"), columns), ExportOutcome::Finished);
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importFile(*bridge, copy.name(), QStringLiteral("ts"), columns,
                                             importFormatOf(format < 0 ? ExportRequest::Csv : format), path, recorded);
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(copy.admin().scalar(instants), stored);
}

// A query's TIMESTAMPs are written as its tab's session shows them (after
// the tab's SET time_zone) with the offset of that zone, one of a fixed
// offset or a named one whose offset changes with the date: imported
// again on a session of another zone, each is the instant it was.
void TestImportTaskRoundTrip::queryExportKeepsTheTabsInstants_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QByteArray>("shown"); // in a CSV file; empty: not looked at

    for (const auto& [format, name] : {std::pair{ExportRequest::Csv, "CSV"}, std::pair{ExportRequest::Json, "JSON"},
                                       std::pair{ExportRequest::Workbook, "workbook"}}) {
        QTest::addRow("%s, +09:00", name) << int(format) << "+09:00"
                                          << QByteArray(format == ExportRequest::Csv ? "\"2021-11-07 14:30:00.654321+09:00\""
                                                                                     : "");
        QTest::addRow("%s, America/New_York", name)
            << int(format) << "America/New_York"
            << QByteArray(format == ExportRequest::Csv ? "\"2024-03-10 03:00:00.000000-04:00\"" : "");
    }
}

void TestImportTaskRoundTrip::queryExportKeepsTheTabsInstants()
{
    QFETCH(int, format);
    QFETCH(QString, zone);
    QFETCH(QByteArray, shown);
    QString error;
    if (zone.contains(QLatin1Char('/')))
        QVERIFY2(PelvorTest::loadTimeZone(zone, &error), qPrintable(error));
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase copy(QStringLiteral("query_zone_copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    // Both sides of New York's change to daylight saving time, a summer
    // day, and microseconds a workbook's serial number cannot hold.
    QVERIFY2(makeTimestampTables(source, copy, QStringLiteral("TIMESTAMP(6)"),
                                 QStringLiteral("(1, '2021-11-07 05:30:00.654321'), (2, '2024-03-10 06:59:59.999999'),"
                                                " (3, '2024-03-10 07:00:00'), (4, NULL), (5, '2024-07-01 12:00:00.5'),"
                                                " (6, '2021-11-13 18:32:59.068556')")),
             qPrintable(source.error() + copy.error()));
    const QString instants = QString::fromLatin1(timestampInstants);
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);
    const QueryResult set = bridge->userSession()->executeNativeQuerySync(
        UserSql(QStringLiteral("SET time_zone = %1").arg(sqlNameLiteral(zone))));
    QVERIFY2(set.error.isEmpty(), qPrintable(set.error));

    QTemporaryDir dir;
    const QString path =
        dir.filePath(format == ExportRequest::Workbook ? QStringLiteral("ts.xlsx") : QStringLiteral("ts"));
    ExportRequest exported;
    exported.format = ExportRequest::Format(format);
    exported.path = path;
    exported.table = QStringLiteral("Custom Query");
    exported.query = UserSql(QStringLiteral("SELECT id, t FROM ts ORDER BY id"));
    exported.queryDatabase = source.name();
    exported.columns = QStringList{QStringLiteral("id"), QStringLiteral("t")};
    PelvorTest::TaskRecorder exportLog;
    const ExportOutcome written = ExportTask(bridge->acquireUse(), exported, exportLog.reports()).run();
    QVERIFY2(written.kind == ExportOutcome::Finished, qPrintable(written.error));
    if (!shown.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.contains(shown), bytes.constData());
    }

    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importFile(*bridge, copy.name(), QStringLiteral("ts"), exported.columns,
                                             importFormatOf(format), path, recorded);
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(copy.admin().scalar(instants), source.admin().scalar(instants));
}

PELVOR_TEST_MAIN(TestImportTaskRoundTrip)
#include "tst_importtaskroundtrip.moc"
