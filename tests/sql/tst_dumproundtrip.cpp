#include "tablescript.h"
#include "testmain.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "sql/sqlquoting.h"
#include "sql/tableinitialload.h"

#include <QProcess>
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
};

namespace {

// Backtick, quote and backslash: the names go through every quoting.
const QString tableName = QStringLiteral("a`b'c\\d");
const QString hiddenColumn = QStringLiteral("hid`den'\\");

QString quotedTable()
{
    return QLatin1Char('`') + escapeIdentifier(tableName) + QLatin1Char('`');
}

// A text built on the server from its UTF-8 bytes, so the fixture does not
// depend on the quoting under test.
QString utf8Text(const QByteArray& utf8)
{
    return QStringLiteral("CONVERT(X'%1' USING utf8mb4)").arg(QString::fromLatin1(utf8.toHex()));
}

QString fixtureCreate()
{
    return QStringLiteral("CREATE TABLE %1 ("
                          " id INT PRIMARY KEY,"
                          " txt TEXT CHARACTER SET utf8mb4,"
                          " `%2` VARCHAR(20) INVISIBLE DEFAULT 'reset',"
                          " vb VARBINARY(64) NOT NULL,"
                          " blb BLOB,"
                          " bt BIT(1),"
                          " dc DECIMAL(30,10),"
                          " dt DATETIME(6),"
                          " big BIGINT UNSIGNED,"
                          " sbig BIGINT,"
                          " dbl DOUBLE,"
                          " flt FLOAT,"
                          " yr YEAR,"
                          " tm TIME(3),"
                          " d DATE,"
                          " vc VARCHAR(20) CHARACTER SET latin1"
                          ") DEFAULT CHARSET=utf8mb4")
        .arg(quotedTable(), escapeIdentifier(hiddenColumn));
}

// 454 rows: four of every kind of value, 450 plain ones (three INSERT
// statements of at most 200 rows), each with a value of its own in the
// invisible column.
bool fillFixture(PelvorTest::AdminConnection& admin)
{
    // Emoji, a zero character, backslash, both quotes, CR/LF, Ctrl-Z, tab,
    // backspace and form feed in one text, ending in a backslash.
    static const char raw[] = "\xF0\x9F\x98\x80 \x00 \\ ' \" \r\n \x1A \t \x08 \x0C end\\";
    const QByteArray special(raw, sizeof raw - 1);
    const QStringList rows = {
        QStringLiteral("(1, %1, 'h1', X'', X'00275C', b'1', '12345678901234567890.0123456789',"
                       " '2024-02-29 23:59:59.123456', 18446744073709551615, -9223372036854775808,"
                       " 0.1, 0.1, 2024, '-838:59:58.999', '1000-01-01', %2)")
            .arg(utf8Text(special), utf8Text("caf\xC3\xA9")),
        QStringLiteral("(2, NULL, NULL, X'00', NULL, b'0', '-0.0000000001', '1970-01-01 00:00:00.000000',"
                       " 0, 0, -1.7976931348623157e308, -3.4e38, NULL, NULL, NULL, '')"),
        QStringLiteral("(3, '', '', X'FF5C27', X'', NULL, NULL, NULL, NULL, NULL, 1e-300, NULL, 1901,"
                       " '00:00:00', '9999-12-31', NULL)"),
        QStringLiteral("(4, %1, %1, X'5C', X'5C', b'1', '0', '2000-01-01 00:00:00.5', 1, -1, 0, 0, 2155,"
                       " '12:34:56.5', '2000-02-29', 'x')")
            .arg(utf8Text("\\")),
    };
    const QString columns = QStringLiteral("id, txt, `%1`, vb, blb, bt, dc, dt, big, sbig, dbl, flt, yr, tm, d, vc")
                                .arg(escapeIdentifier(hiddenColumn));
    return admin.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                          .arg(quotedTable(), columns, rows.join(QStringLiteral(", "))))
        && admin.exec(QStringLiteral("INSERT INTO %1 (id, txt, `%2`, vb)"
                                     " SELECT seq, CONCAT('row ', seq), CONCAT('h', seq), X'01' FROM seq_100_to_549")
                          .arg(quotedTable(), escapeIdentifier(hiddenColumn)));
}

// The ids of the rows whose column differs between the two tables, or a
// null array when none does.
QByteArray differingRows(PelvorTest::AdminConnection& admin, const QString& left, const QString& right,
                         const QString& column)
{
    return admin.scalar(QStringLiteral("SELECT GROUP_CONCAT(s.id ORDER BY s.id) FROM %1 s JOIN %2 t ON s.id = t.id"
                                       " WHERE NOT (s.`%3` <=> t.`%3`) OR NOT (HEX(s.`%3`) <=> HEX(t.`%3`))")
                            .arg(left, right, escapeIdentifier(column)));
}

} // namespace

void TestDumpRoundTrip::everyValueSurvivesTheScript_data()
{
    QTest::addColumn<int>("rows");

    QTest::newRow("rows streamed into the writer") << int(PelvorTest::ScriptRows::Streamed);
    QTest::newRow("rows of a buffered result") << int(PelvorTest::ScriptRows::Buffered);
}

void TestDumpRoundTrip::everyValueSurvivesTheScript()
{
    QFETCH(int, rows);
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase target(QStringLiteral("roundtrip_target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    QVERIFY2(source.admin().exec(fixtureCreate()), qPrintable(source.admin().error()));
    QVERIFY2(target.admin().exec(fixtureCreate()), qPrintable(target.admin().error()));
    QVERIFY2(fillFixture(source.admin()), qPrintable(source.admin().error()));

    DatabaseBridge reader;
    QVERIFY2(reader.connectAsync(PelvorTest::serverConnectionInfo(source.name())).result(),
             qPrintable(reader.lastError()));
    QString error;
    const QString script = PelvorTest::writeTableScript(reader, source.name(), tableName, false, &error,
                                                        PelvorTest::ScriptRows(rows));
    QVERIFY2(!script.isEmpty(), qPrintable(error));

    QVERIFY(script.startsWith(QLatin1String("SET NAMES utf8mb4;\n")));
    QVERIFY(script.contains(QLatin1String("(3, '', '', X'FF5C27', X'', NULL,"))); // empty bytes stay empty
    // Every statement names its columns, the invisible one in its place.
    const QString head = QStringLiteral("INSERT INTO `a``b'c\\d` (`id`, `txt`, `hid``den'\\`, `vb`, ");
    QCOMPARE(script.count(head), 3);
    QCOMPARE(script.count(QLatin1String("INSERT INTO ")), 3);

    DatabaseBridge restorer;
    QVERIFY2(restorer.connectAsync(PelvorTest::serverConnectionInfo(target.name())).result(),
             qPrintable(restorer.lastError()));
    int sent = 0;
    const QString failure = PelvorTest::runScript(restorer, script, &sent);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(sent, 5 + 3 + 3); // header, three INSERTs, footer

    // Column by column, every row, NULLs and the invisible column included.
    const QString sourceTable = QStringLiteral("`%1`.%2").arg(source.name(), quotedTable());
    const QString targetTable = QStringLiteral("`%1`.%2").arg(target.name(), quotedTable());
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(targetTable)), QByteArray("454"));
    const QList<PelvorTest::Row> columns = source.admin().query(
        QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS"
                       " WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 ORDER BY ORDINAL_POSITION")
            .arg(sqlNameLiteral(source.name()), sqlNameLiteral(tableName)));
    QCOMPARE(columns.size(), 16);
    for (const PelvorTest::Row& column : columns) {
        const QString name = QString::fromUtf8(column[0]);
        const QByteArray differing = differingRows(source.admin(), sourceTable, targetTable, name);
        QVERIFY2(differing.isNull(),
                 qPrintable(QStringLiteral("column %1 differs in rows %2").arg(name, QString::fromUtf8(differing))));
    }
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE `%2` = 'reset'")
                                       .arg(targetTable, escapeIdentifier(hiddenColumn))),
             QByteArray("0"));
}

// SELECT * leaves the invisible column out: the first load's names must do
// the same, on the first page and on the next ones, which the grid reads
// with SELECT * too.
void TestDumpRoundTrip::gridShowsEachValueUnderItsColumn()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureCreate()), qPrintable(db.admin().error()));
    QVERIFY2(fillFixture(db.admin()), qPrintable(db.admin().error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(),
             qPrintable(bridge.lastError()));

    TableInitialLoadRequest request;
    request.database = db.name();
    request.table = tableName;
    request.pageSize = 200;
    const TableInitialLoadBundle bundle = loadTableInitial(&bridge, request);
    QCOMPARE(bundle.columnNames.size(), 15);
    QVERIFY(!bundle.columnNames.contains(hiddenColumn));
    QCOMPARE(bundle.columnTypes.size(), 15);
    QCOMPARE(bundle.columnTypes.at(2), QStringLiteral("varbinary(64)"));
    QCOMPARE(bundle.primaryKeyColumns, QStringList{QStringLiteral("id")});
    QCOMPARE(bundle.totalRowCount, qint64(454));

    // The same rows selected by the load's names, column by column.
    const QString target = QStringLiteral("`%1`.%2").arg(escapeIdentifier(db.name()), quotedTable());
    const QString byName = QStringLiteral("SELECT %1 FROM %2 ORDER BY id LIMIT 200 OFFSET %3")
                               .arg(quotedColumnList(bundle.columnNames), target);
    QueryResult named = bridge.executeNativeQuerySync(byName.arg(0));
    QVERIFY2(named.error.isEmpty(), qPrintable(named.error));
    QCOMPARE(bundle.rows.size(), 200);
    QCOMPARE(bundle.rows, named.rows);

    const QueryResult page2 =
        bridge.executeNativeQuerySync(QStringLiteral("SELECT * FROM %1 LIMIT 200 OFFSET 200").arg(target));
    QVERIFY2(page2.error.isEmpty(), qPrintable(page2.error));
    QCOMPARE(page2.columns, bundle.columnNames);
    named = bridge.executeNativeQuerySync(byName.arg(200));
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
    if (source.admin().scalar(QStringLiteral("SELECT CONVERT_TZ('2023-10-29 00:30:00', '+00:00', '%1')").arg(zone))
            .isNull()) {
        // Load the zone into the server's tables as its administrator would.
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("mariadb-tzinfo-to-sql"));
        QVERIFY2(!tool.isEmpty(), "mariadb-tzinfo-to-sql not found: run scripts/setup.sh");
        QProcess convert;
        convert.start(tool, {QStringLiteral("/usr/share/zoneinfo/") + zone, zone});
        QVERIFY(convert.waitForFinished(60000));
        QCOMPARE(convert.exitCode(), 0);
        QVERIFY2(source.admin().exec(QStringLiteral("USE mysql;") + QString::fromUtf8(convert.readAllStandardOutput())),
                 qPrintable(source.admin().error()));
        QVERIFY2(source.admin().exec(QStringLiteral("USE `%1`").arg(escapeIdentifier(source.name()))),
                 qPrintable(source.admin().error()));
    }

    const QString create = QStringLiteral("CREATE TABLE ts (id INT PRIMARY KEY, t TIMESTAMP NULL)");
    QVERIFY2(source.admin().exec(create), qPrintable(source.admin().error()));
    QVERIFY2(target.admin().exec(create), qPrintable(target.admin().error()));
    QVERIFY2(source.admin().exec(QStringLiteral("SET time_zone = '+00:00';"
                                                "INSERT INTO ts VALUES (1, '2023-10-29 00:30:00'),"
                                                " (2, '2023-10-29 01:30:00'), (3, '2023-07-01 12:00:00')")),
             qPrintable(source.admin().error()));

    const QString setZone = QStringLiteral("SET SESSION time_zone = '%1'").arg(zone);
    DatabaseBridge reader;
    QVERIFY2(reader.connectAsync(PelvorTest::serverConnectionInfo(source.name())).result(),
             qPrintable(reader.lastError()));
    QVERIFY2(reader.executeUpdateSync(setZone), qPrintable(reader.lastError()));
    // In the zone itself both instants read alike: the fault this guards.
    QCOMPARE(reader.executeScalar(QStringLiteral("SELECT COUNT(DISTINCT CAST(t AS CHAR)) FROM ts WHERE id < 3")),
             QVariant(QStringLiteral("1")));
    QString error;
    const QString script = PelvorTest::writeTableScript(reader, source.name(), QStringLiteral("ts"), false, &error);
    QVERIFY2(!script.isEmpty(), qPrintable(error));

    DatabaseBridge restorer;
    QVERIFY2(restorer.connectAsync(PelvorTest::serverConnectionInfo(target.name())).result(),
             qPrintable(restorer.lastError()));
    QVERIFY2(restorer.executeUpdateSync(setZone), qPrintable(restorer.lastError()));
    const QString failure = PelvorTest::runScript(restorer, script);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(restorer.executeScalar(QStringLiteral("SELECT @@SESSION.time_zone")), QVariant(zone));

    const QByteArray instants("SELECT GROUP_CONCAT(id, ':', UNIX_TIMESTAMP(t) ORDER BY id) FROM ts");
    const QByteArray expected = source.admin().scalar(QString::fromLatin1(instants));
    QCOMPARE(expected, QByteArray("1:1698539400,2:1698543000,3:1688212800"));
    QCOMPARE(target.admin().scalar(QString::fromLatin1(instants)), expected);
}

PELVOR_TEST_MAIN(TestDumpRoundTrip)
#include "tst_dumproundtrip.moc"
