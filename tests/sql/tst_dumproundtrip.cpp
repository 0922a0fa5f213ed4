#include "dumpfixture.h"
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

using namespace PelvorTest::DumpFixture;

const QString tableName = mainTable();

QString quotedTable()
{
    return quotedName(tableName);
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
    QVERIFY2(source.admin().exec(createMainTable()), qPrintable(source.admin().error()));
    QVERIFY2(target.admin().exec(createMainTable()), qPrintable(target.admin().error()));
    QVERIFY2(fillMainTable(source.admin()), qPrintable(source.admin().error()));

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
    const QString targetTable = QStringLiteral("`%1`.%2").arg(target.name(), quotedTable());
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(targetTable)),
             QByteArray::number(mainTableRows()));
    const QString difference = PelvorTest::compareTables(source.admin(), source.name(), tableName, target.name());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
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
    request.pageSize = 200;
    const TableInitialLoadBundle bundle = loadTableInitial(bridge.programSession(), request);
    QCOMPARE(bundle.columnNames.size(), mainTableColumns() - 1);
    QVERIFY(!bundle.columnNames.contains(hiddenColumn()));
    QCOMPARE(bundle.columnTypes.size(), mainTableColumns() - 1);
    QCOMPARE(bundle.columnTypes.at(2), QStringLiteral("varbinary(64)"));
    QCOMPARE(bundle.primaryKeyColumns, QStringList{QStringLiteral("id")});
    QCOMPARE(bundle.totalRowCount, qint64(mainTableRows()));

    // The same rows selected by the load's names, column by column.
    const QString target = QStringLiteral("`%1`.%2").arg(escapeIdentifier(db.name()), quotedTable());
    const QString byName = QStringLiteral("SELECT %1 FROM %2 ORDER BY id LIMIT 200 OFFSET %3")
                               .arg(quotedColumnList(bundle.columnNames), target);
    QueryResult named = bridge.programSession()->executeNativeQuerySync(byName.arg(0));
    QVERIFY2(named.error.isEmpty(), qPrintable(named.error));
    QCOMPARE(bundle.rows.size(), 200);
    QCOMPARE(bundle.rows, named.rows);

    const QueryResult page2 =
        bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT * FROM %1 LIMIT 200 OFFSET 200").arg(target));
    QVERIFY2(page2.error.isEmpty(), qPrintable(page2.error));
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
    QVERIFY2(reader.userSession()->executeUpdateSync(setZone), qPrintable(reader.lastError()));
    // In the zone itself both instants read alike: the fault this guards.
    QCOMPARE(reader.userSession()->executeScalar(QStringLiteral("SELECT COUNT(DISTINCT CAST(t AS CHAR)) FROM ts WHERE id < 3")),
             QVariant(QStringLiteral("1")));
    QString error;
    const QString script = PelvorTest::writeTableScript(reader, source.name(), QStringLiteral("ts"), false, &error);
    QVERIFY2(!script.isEmpty(), qPrintable(error));

    DatabaseBridge restorer;
    QVERIFY2(restorer.connectAsync(PelvorTest::serverConnectionInfo(target.name())).result(),
             qPrintable(restorer.lastError()));
    QVERIFY2(restorer.userSession()->executeUpdateSync(setZone), qPrintable(restorer.lastError()));
    const QString failure = PelvorTest::runScript(restorer, script);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(restorer.userSession()->executeScalar(QStringLiteral("SELECT @@SESSION.time_zone")), QVariant(zone));

    const QByteArray instants("SELECT GROUP_CONCAT(id, ':', UNIX_TIMESTAMP(t) ORDER BY id) FROM ts");
    const QByteArray expected = source.admin().scalar(QString::fromLatin1(instants));
    QCOMPARE(expected, QByteArray("1:1698539400,2:1698543000,3:1688212800"));
    QCOMPARE(target.admin().scalar(QString::fromLatin1(instants)), expected);
}

PELVOR_TEST_MAIN(TestDumpRoundTrip)
#include "tst_dumproundtrip.moc"
