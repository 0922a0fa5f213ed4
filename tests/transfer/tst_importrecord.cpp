#include "bridgefixture.h"
#include "importrequests.h"
#include "taskrecorder.h"
#include "testmain.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "transfer/importtask.h"

#include <QFile>
#include <QTemporaryDir>

// What an import's summary says stayed against what the server holds where
// the table's words do not show where its rows go (a trigger, a view), and
// the values a column would store otherwise than the file gives them.
class TestImportRecord : public QObject
{
    Q_OBJECT

private slots:
    void writesTheTableDoesNotShow_data();
    void writesTheTableDoesNotShow();
    void valuesTheColumnWouldChange_data();
    void valuesTheColumnWouldChange();
};

namespace {

// `csv` imported into `table` (id, v) of `database`.
ImportOutcome importCsv(DatabaseBridge& bridge, const QString& database, const QString& table,
                        const QStringList& columns, const QByteArray& csv, PelvorTest::TaskRecorder& recorded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size())
        return ImportOutcome();
    file.close();
    return ImportTask(bridge.acquireUse(),
                      PelvorTest::importRequestFor(database, table, columns, ImportRequest::Csv, path),
                      recorded.reports())
        .run();
}

} // namespace

// 12,000 CSV rows, a duplicate key at line 6001 (the second statement of
// three): into an InnoDB table whose trigger logs each row into a MyISAM
// table, and into a view of a MyISAM table. The first statement's rows and
// the second's before the duplicate stay there (5,999); the import ends
// with the failed statement (the third would keep its rows too), and the
// summary says the rollback did not take back every row, never that the
// import was rolled back.
void TestImportRecord::writesTheTableDoesNotShow_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("kept"); // the table that keeps the rows
    QTest::addColumn<QStringList>("phrases");

    QTest::newRow("a trigger into MyISAM")
        << QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;"
                          "CREATE TABLE log (id INT) ENGINE=MyISAM;"
                          "CREATE TRIGGER t_log AFTER INSERT ON t FOR EACH ROW INSERT INTO log VALUES (NEW.id)")
        << QStringLiteral("t") << QStringLiteral("log")
        << QStringList{QStringLiteral("\nImport ended due to errors; the rollback may not have taken back every row."),
                       QStringLiteral("The statements for lines 2-10001 may have written rows the table does not show, "
                                      "through the triggers of"),
                       QStringLiteral("may have kept such rows: log (MyISAM).")};
    QTest::newRow("a view of a MyISAM table")
        << QStringLiteral("CREATE TABLE m (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM;"
                          "CREATE VIEW v AS SELECT id, v FROM m")
        << QStringLiteral("v") << QStringLiteral("m")
        << QStringList{QStringLiteral("\nImport ended due to errors; the rollback did not take back every row."),
                       QStringLiteral("\nThe view's table m (MyISAM) does not support transactions: the rows of lines "
                                      "2-5001 stayed in it."),
                       QStringLiteral("\nThe statement for the rows of lines 5002-10001 failed: the view's table does "
                                      "not support transactions, so it may hold part of them.")};
}

void TestImportRecord::writesTheTableDoesNotShow()
{
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(QString, kept);
    QFETCH(QStringList, phrases);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(setup), qPrintable(db.error()));
    QByteArray csv = "id,v\n";
    for (int i = 1; i <= 12000; ++i)
        csv += QByteArray::number(i == 6000 ? 5999 : i) + ",v\n";
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome =
        importCsv(*bridge, db.name(), target, {QStringLiteral("id"), QStringLiteral("v")}, csv, recorded);
    QCOMPARE(int(outcome.kind), int(ImportOutcome::RolledBack));
    const QString summary = importSummaryText(outcome);
    QVERIFY2(!summary.contains(QLatin1String("Import rolled back due to errors.")), qPrintable(summary));
    for (const QString& phrase : std::as_const(phrases))
        QVERIFY2(summary.contains(phrase), qPrintable(phrase + QLatin1String("\n\n") + summary));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(kept)), QByteArray("5999"));
}

// A DECIMAL(5,2) and a TIME column: a value with more digits after the
// point, or of a second, than the column keeps is refused with its place
// before anything is stored (the server would round or cut it, for the TIME
// without a word); trailing zeros are no such digits. A date with a time
// in a DATE column, which the server cuts with a note, fails the import.
void TestImportRecord::valuesTheColumnWouldChange_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("logLine"); // empty: the import stores the rows
    QTest::addColumn<QByteArray>("rows");

    QTest::newRow("digits the column keeps")
        << QByteArray("id,d,tm,dd\n1,1.230,10:00:00.000,2024-01-01\n2,-5,10:00:01,2024-01-02\n") << QString()
        << QByteArray("1:1.23:10:00:00:2024-01-01,2:-5.00:10:00:01:2024-01-02");
    QTest::newRow("a DECIMAL's third digit")
        << QByteArray("id,d,tm,dd\n1,1.5,10:00:00,2024-01-01\n2,1.236,10:00:00,2024-01-01\n")
        << QStringLiteral("Error: Line 3, column d: 1.236 has 3 digits after the point, and the column keeps 2: the "
                          "server would store it rounded.")
        << QByteArray();
    QTest::newRow("a fraction of a second")
        << QByteArray("id,d,tm,dd\n1,1.5,10:00:00.9,2024-01-01\n")
        << QStringLiteral("Error: Line 2, column tm: 10:00:00.9 has 1 digits of a second, and the column keeps 0: the "
                          "server would store another time.")
        << QByteArray();
    QTest::newRow("a time in a DATE column")
        << QByteArray("id,d,tm,dd\n1,1.5,10:00:00,2024-01-01 10:00:00\n")
        << QStringLiteral("Value Error: Note 1265: Data truncated for column 'dd' at row 1 (line 2)") << QByteArray();
}

void TestImportRecord::valuesTheColumnWouldChange()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, logLine);
    QFETCH(QByteArray, rows);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE n (id INT PRIMARY KEY, d DECIMAL(5,2), tm TIME, dd DATE)")));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importCsv(*bridge, db.name(), QStringLiteral("n"),
                                            {QStringLiteral("id"), QStringLiteral("d"), QStringLiteral("tm"),
                                             QStringLiteral("dd")},
                                            csv, recorded);
    const QString log = recorded.log.join(QLatin1Char('\n'));
    QCOMPARE(int(outcome.kind), int(logLine.isEmpty() ? ImportOutcome::Committed : ImportOutcome::RolledBack));
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine), qPrintable(log));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', d, ':', tm, ':', dd ORDER BY id) FROM n")),
             rows);
}

PELVOR_TEST_MAIN(TestImportRecord)
#include "tst_importrecord.moc"
