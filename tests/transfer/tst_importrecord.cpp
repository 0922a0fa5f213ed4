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
// the table's words do not show where its rows go (a trigger, a view).
class TestImportRecord : public QObject
{
    Q_OBJECT

private slots:
    void writesTheTableDoesNotShow_data();
    void writesTheTableDoesNotShow();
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

PELVOR_TEST_MAIN(TestImportRecord)
#include "tst_importrecord.moc"
