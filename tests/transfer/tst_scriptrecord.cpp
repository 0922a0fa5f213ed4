#include "testmain.h"

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "heldlock.h"
#include "scriptwindow.h"
#include "testserver.h"
#include "transferdialogtesting.h"

#include "core/databasebridge.h"
#include "sql/dumpwriter.h"
#include "sqltext/sqlquoting.h"
#include "transfer/executesqldialog.h"
#include "transfer/sqlscripttask.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtConcurrent>

#include <memory>

using PelvorTest::AdminConnection;

// What an executed script or a restore reports against what the server
// holds, where the statement's words do not show what it did: a trigger, a
// procedure, a stored function, a view, several tables, XA, a procedure's
// COMMIT, a deadlock, a statement the server refused before it ran, a
// temporary table, the values the server changed, a stop while a text's
// answer is held. Each report is checked against the rows on the server
// and its prepared XA transactions.
class TestScriptRecord : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void reportMatchesTheServer_data();
    void reportMatchesTheServer();
    void stopWhileAnAnswerIsHeld_data();
    void stopWhileAnAnswerIsHeld();
    void deadlockVictimEndsTheRestore();
    void changedValuesAreFailures_data();
    void changedValuesAreFailures();
    void turningAutocommitOffGoesOn();

private:
    QString writeScript(const QByteArray& bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// The tables of every case: t InnoDB, m MyISAM, tt InnoDB whose trigger
// logs into m, v a view of m; procedures and a function that write m or
// commit.
const char fixture[] = R"SQL(
CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE m (id INT) ENGINE=MyISAM;
CREATE TABLE tt (id INT PRIMARY KEY) ENGINE=InnoDB;
CREATE TRIGGER tt_log AFTER INSERT ON tt FOR EACH ROW INSERT INTO m VALUES (NEW.id);
CREATE VIEW v AS SELECT id FROM m;
CREATE PROCEDURE pm() INSERT INTO m VALUES (100);
CREATE PROCEDURE pc() BEGIN INSERT INTO t VALUES (200); COMMIT; END;
CREATE FUNCTION fm() RETURNS INT BEGIN INSERT INTO m VALUES (300); RETURN 1; END
)SQL";

// The file's last statement, for a run that ends in a failure after the
// case's statements.
const QByteArray failing = "INSERT INTO nowhere VALUES (1);\n";

// The closing statements every backup ends with.
QByteArray backupFooter()
{
    QString footer;
    QTextStream out(&footer);
    writeDumpSessionFooter(out);
    out.flush();
    return footer.toUtf8();
}

// The prepared XA transactions of the test (their id is the database's
// name).
int preparedXa(AdminConnection& admin, const QString& xid)
{
    int count = 0;
    for (const PelvorTest::Row& row : admin.query(QStringLiteral("XA RECOVER")))
        count += row.value(3) == xid.toUtf8() ? 1 : 0;
    return count;
}

} // namespace

void TestScriptRecord::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestScriptRecord::writeScript(const QByteArray& bytes)
{
    static int number = 0;
    const QString path = m_dir->filePath(QStringLiteral("s%1.sql").arg(++number));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// A case's statements run, then the file fails, is stopped, or loses the
// answer to the case's last text. Its writes that the words do not show
// (a trigger into MyISAM, a CALL, a stored function, a view of a MyISAM
// table, an UPDATE or DELETE of several tables) are told as rows that may
// have stayed; a procedure's COMMIT and an XA COMMIT as commits that were,
// or may have been, made; an XA transaction the run left prepared is rolled
// back at its end; a statement the server refused before it ran (1103)
// committed nothing; a temporary table hides the MyISAM table of its name.
// "Changes were rolled back." only where nothing stays.
void TestScriptRecord::reportMatchesTheServer_data()
{
    QTest::addColumn<QByteArray>("script");  // the case; %XID% is the database's name
    QTest::addColumn<QByteArray>("marker");  // in the text whose answer is lost
    QTest::addColumn<QString>("action");     // "fail", "stop", "lose" or "run" (the case fails itself)
    QTest::addColumn<QStringList>("phrases"); // in the report; none: it says nothing stays
    QTest::addColumn<QByteArray>("rowsOfT");
    QTest::addColumn<QByteArray>("rowsOfM");

    struct Case
    {
        const char* name;
        QByteArray script;
        QByteArray marker;
        QStringList phrases;
        QByteArray rowsOfT;
        QByteArray rowsOfM;
        bool stops = true; // a statement after it can wait for the stop
    };
    const QString unseen = QStringLiteral("may have kept such rows: m (MyISAM)");
    const QString inside = QStringLiteral("which may commit inside: it may have committed what ran before it");
    const QList<Case> cases = {
        {"trigger into MyISAM", "INSERT INTO tt VALUES (5);\n", "tt VALUES (5)",
         {QStringLiteral("through the triggers of tt"), unseen}, "1", "1,5"},
        {"CALL", "CALL pm();\n", "CALL pm", {QStringLiteral("a CALL statement"), inside, unseen}, "1", "1,100"},
        {"DO of a stored function", "DO fm();\n", "DO fm", {QStringLiteral("which calls a stored function"), unseen},
         "1", "1,300"},
        {"view of a MyISAM table", "INSERT INTO v VALUES (7);\n", "INTO v VALUES", {QStringLiteral("v (a view of m (MyISAM))")},
         "1", "1,7"},
        {"UPDATE of several tables", "UPDATE t JOIN m ON t.id = m.id SET t.id = 10, m.id = 10;\n", "UPDATE t JOIN",
         {QStringLiteral("an UPDATE or DELETE of several tables"), unseen}, "1", "10"},
        {"DELETE of several tables", "DELETE t, m FROM t JOIN m ON t.id = m.id;\n", "DELETE t, m",
         {QStringLiteral("an UPDATE or DELETE of several tables"), unseen}, "1", QByteArray()},
        {"a procedure's COMMIT", "CALL pc();\n", "CALL pc", {inside}, "1,200", "1"},
        {"XA COMMIT", "XA START '%XID%';\nINSERT INTO t VALUES (7);\nXA END '%XID%';\nXA COMMIT '%XID%' ONE PHASE;\n",
         "XA COMMIT", {QStringLiteral("XA COMMIT")}, "1,7", "1"},
        {"XA PREPARE", "XA START '%XID%';\nINSERT INTO t VALUES (8);\nXA END '%XID%';\nXA PREPARE '%XID%';\n",
         "XA PREPARE", {QStringLiteral("the XA transaction '%XID%', which was rolled back at the end of the run")}, "1",
         "1", false},
        {"a temporary table hides a MyISAM one", "CREATE TEMPORARY TABLE m (id INT) ENGINE=MyISAM;\nINSERT INTO m VALUES (5);\n",
         "INTO m VALUES (5)", {}, "1", "1"},
    };
    for (const Case& c : cases) {
        for (const QString& action : {QStringLiteral("fail"), QStringLiteral("stop"), QStringLiteral("lose")}) {
            // After XA PREPARE every statement of the session fails at once:
            // none waits for a stop.
            if (action == QLatin1String("stop") && !c.stops)
                continue;
            QTest::addRow("%s, %s", c.name, qPrintable(action))
                << c.script << c.marker << action << c.phrases << c.rowsOfT << c.rowsOfM;
        }
    }
    // CREATE TABLE of a name the server refuses while it reads the statement,
    // before its implicit commit: the row before it is rolled back.
    QTest::newRow("a name refused before the implicit commit")
        << QByteArray("INSERT INTO t VALUES (2);\nCREATE TABLE `x ` (id INT);\n") << QByteArray() << QStringLiteral("run")
        << QStringList() << QByteArray("1") << QByteArray("1");
}

void TestScriptRecord::reportMatchesTheServer()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, marker);
    QFETCH(QString, action);
    QFETCH(QStringList, phrases);
    QFETCH(QByteArray, rowsOfT);
    QFETCH(QByteArray, rowsOfM);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromLatin1(fixture)), qPrintable(db.error()));
    // The rows the UPDATE and DELETE of several tables meet.
    QVERIFY(db.admin().exec(QStringLiteral("INSERT INTO t VALUES (1); INSERT INTO m VALUES (1)")));
    const QString xid = db.name();
    script.replace("%XID%", xid.toUtf8());
    for (QString& phrase : phrases)
        phrase.replace(QLatin1String("%XID%"), xid);
    PelvorTest::HeldLock lock;
    QVERIFY(lock.isHeld());
    if (action == QLatin1String("fail"))
        script += failing;
    else if (action == QLatin1String("stop"))
        script += "DO " + lock.call().toUtf8() + ";\n";
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    if (action == QLatin1String("lose"))
        proxy.cutAfterServerAnswers(marker);

    ExecuteSqlDialog dialog(db.name(), &bridge);
    const PelvorTest::ScriptWindowRun run =
        PelvorTest::runScriptWindow(dialog, writeScript(script), action == QLatin1String("stop") ? &lock : nullptr);
    lock.release();
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    if (action == QLatin1String("lose"))
        QVERIFY(proxy.triggered());
    const QString& log = run.log;

    // Nothing stays: the report says so in the words of its path.
    const QString clean = action == QLatin1String("lose")
                              ? QStringLiteral("Nothing had committed: what ran was rolled back with the lost session.")
                              : QStringLiteral("Changes were rolled back.");
    if (phrases.isEmpty()) {
        QVERIFY2(log.contains(clean), qPrintable(log));
        QVERIFY2(!log.contains(QLatin1String("may have")) && !log.contains(QLatin1String("stay")), qPrintable(log));
    } else {
        QVERIFY2(!log.contains(clean), qPrintable(log));
        for (const QString& phrase : std::as_const(phrases))
            QVERIFY2(log.contains(phrase), qPrintable(phrase + QLatin1String("\n\n") + log));
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), rowsOfT);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM m")), rowsOfM);
    QCOMPARE(preparedXa(db.admin(), xid), 0);
}

// Stop while the answer to a text of several statements is held: the stop
// has to cut the session, so every statement of the text may have run (the
// server ran them all). An execution's "INSERT; COMMIT" text: the server
// holds the row, and the report says the COMMIT may have been made. A
// restore's DROP of a table: it may have been dropped, and the report says
// so.
void TestScriptRecord::stopWhileAnAnswerIsHeld_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QByteArray>("rows"); // of r, null when the table is gone

    QTest::newRow("an execution's INSERT and COMMIT")
        << int(SqlScriptTask::Mode::Execute)
        << QByteArray("INSERT INTO r VALUES (3);\nCOMMIT;\nINSERT INTO r VALUES (4);\n") << QByteArray("VALUES (3)")
        << QStringLiteral("Statements 1 to 2 (lines 1 to 2) went out in one text whose answer was lost: it is not known "
                          "which of them ran. Nothing had committed for certain: what the transaction still held was "
                          "rolled back. Statement 2 (line 2) is a COMMIT whose answer was lost: it may have committed "
                          "what ran before it.")
        << QByteArray("3,5");
    QTest::newRow("a restore's DROP")
        << int(SqlScriptTask::Mode::Restore)
        << QByteArray("DROP TABLE IF EXISTS `r`;\nCREATE TABLE `r` (id INT);\nINSERT INTO `r` VALUES (1);\n") + backupFooter()
        << QByteArray("DROP TABLE IF EXISTS `r`")
        << QStringLiteral("It is not known whether statement 1 (line 1) ran: its answer was lost. Nothing had committed "
                          "for certain: what the transaction still held was rolled back. Statement 1 (line 1) is a DROP "
                          "whose answer was lost: it may have committed what ran before it. The DROP of table `r` may "
                          "have been made.")
        << QByteArray();
}

void TestScriptRecord::stopWhileAnAnswerIsHeld()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, marker);
    QFETCH(QString, report);
    QFETCH(QByteArray, rows);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE r (id INT) ENGINE=InnoDB; INSERT INTO r VALUES (5)")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    proxy.holdAnswerTo(marker);

    SqlScriptTask task(bridge.acquireUse(), SqlScriptTask::Mode(mode), db.name(), writeScript(script), {});
    QFuture<SqlScriptTask::Outcome> running = QtConcurrent::run([&task] { return task.run(); });
    QTRY_VERIFY_WITH_TIMEOUT(proxy.holdingAnswer(), 30000);
    task.requestStop();
    const SqlScriptTask::Outcome outcome = running.result();
    proxy.releaseHeld();
    QCOMPARE(int(outcome.status), int(SqlScriptTask::Outcome::Status::Stopped));
    const QString said = SqlScriptTask::rolledBackReport(outcome);
    QCOMPARE(said, report);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 "
                                              "AND TABLE_NAME = 'r'")
                                   .arg(sqlNameLiteral(db.name()))),
             QByteArray(rows.isNull() ? "0" : "1"));
    if (!rows.isNull())
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM r")), rows);
}

// A restore's UPDATE is chosen as a deadlock victim: the server rolled back
// every statement of the transaction before it. The restore ends there:
// nothing after it runs or is committed, and the report says what the
// server did instead of "the statements that succeeded stay committed".
void TestScriptRecord::deadlockVictimEndsTheRestore()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE d (id INT PRIMARY KEY, v INT) ENGINE=InnoDB;"
                                           "INSERT INTO d VALUES (100, 0);"
                                           "CREATE TABLE heavy (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                           "INSERT INTO heavy SELECT seq FROM seq_1_to_2000")));
    // A transaction heavier than the restore's holds the row its UPDATE
    // waits for: the restore's is the one the server rolls back.
    AdminConnection other(db.name());
    QVERIFY(other.exec(QStringLiteral("START TRANSACTION; UPDATE heavy SET id = id + 10000;"
                                      "UPDATE d SET v = 1 WHERE id = 100")));
    const QByteArray script = "INSERT INTO d VALUES (1, 0);\nINSERT INTO d VALUES (2, 0);\n"
                              "UPDATE d SET v = 2 WHERE id = 100;\nINSERT INTO d VALUES (3, 0);\n"
                              + backupFooter();
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    SqlScriptTask task(bridge->acquireUse(), SqlScriptTask::Mode::Restore, db.name(), writeScript(script), {});
    QFuture<SqlScriptTask::Outcome> running = QtConcurrent::run([&task] { return task.run(); });
    // The restore's rows 1 and 2 are in (a read of what is not committed
    // sees them): its UPDATE waits, or is about to.
    AdminConnection watcher(db.name());
    QVERIFY(watcher.exec(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED")));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.scalar(QStringLiteral("SELECT COUNT(*) FROM d WHERE id IN (1, 2)")),
                              QByteArray("2"), 30000);
    // Waits for the restore's row 1: a deadlock, which the server ends.
    QVERIFY2(other.exec(QStringLiteral("SELECT * FROM d WHERE id = 1 FOR UPDATE")), qPrintable(other.error()));
    QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    const SqlScriptTask::Outcome outcome = running.result();

    QCOMPARE(outcome.counts.failed, 1);
    QVERIFY(!outcome.committed);
    QVERIFY2(outcome.failures.constFirst().error.contains(QLatin1String("Deadlock")),
             qPrintable(outcome.failures.constFirst().error));
    QCOMPARE(SqlScriptTask::rolledBackReport(outcome),
             QStringLiteral("When statement 3 (line 3) failed, the server rolled back the whole transaction (as it does "
                            "for a deadlock victim): every statement since the last commit was undone, and the run "
                            "ended there. Changes were rolled back."));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM d")), QByteArray("100"));
}

// A value the server changed (a text cut to its column, a DECIMAL rounded
// with a note) fails its statement, whether the statement is the last of
// its text, whose warnings the server lists, or stands before others; a
// note that changes no value (DROP TABLE IF EXISTS of no table) does not.
// The run is never "completed successfully" then, and the rows of the
// MyISAM table stay as the server changed them.
void TestScriptRecord::changedValuesAreFailures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("error"); // the failure's line; empty: the run succeeds
    QTest::addColumn<QByteArray>("rowsOfM3");

    QTest::newRow("a text cut in a MyISAM table")
        << QByteArray("INSERT INTO m3 VALUES (1, 'abc'), (2, 'abcdef');\n")
        << QStringLiteral("[SQL] Error at statement 1 (line 1): The server changed values: Warning 1406: Data too long "
                          "for column 'v' at row 2")
        << QByteArray("1:abc,2:abc");
    QTest::newRow("before another statement of its text")
        << QByteArray("INSERT INTO m3 VALUES (1, 'abc'), (2, 'abcdef');\nINSERT INTO d VALUES (1.5);\n")
        << QStringLiteral("[SQL] Error at statement 1 (line 1): The server changed values: The server reported 1 "
                          "warning(s) for it, which it no longer lists once later statements ran: it may have changed "
                          "values.")
        << QByteArray("1:abc,2:abc");
    QTest::newRow("a DECIMAL rounded")
        << QByteArray("INSERT INTO d VALUES (1.236);\n")
        << QStringLiteral("[SQL] Error at statement 1 (line 1): The server changed values: Note 1265: Data truncated for "
                          "column 'x' at row 1")
        << QByteArray();
    QTest::newRow("a note of no table")
        << QByteArray("DROP TABLE IF EXISTS nothere;\nINSERT INTO d VALUES (1.5);\n") << QString() << QByteArray();
}

void TestScriptRecord::changedValuesAreFailures()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, error);
    QFETCH(QByteArray, rowsOfM3);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE m3 (id INT, v VARCHAR(3)) ENGINE=MyISAM;"
                                           "CREATE TABLE d (x DECIMAL(5,2)) ENGINE=InnoDB")));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    ExecuteSqlDialog dialog(db.name(), bridge.get());
    const PelvorTest::ScriptWindowRun run = PelvorTest::runScriptWindow(dialog, writeScript(script));
    QVERIFY(run.finished);
    const QString& log = run.log;
    QCOMPARE(run.success, error.isEmpty());
    if (error.isEmpty()) {
        QVERIFY2(log.contains(QLatin1String("[SQL] Execution completed successfully.")), qPrintable(log));
    } else {
        QVERIFY2(log.contains(error), qPrintable(log));
        QVERIFY2(!log.contains(QLatin1String("completed successfully")), qPrintable(log));
        if (!rowsOfM3.isEmpty()) {
            QVERIFY2(log.contains(QLatin1String("The rows written into tables without transactions stay: m3 (MyISAM)")),
                     qPrintable(log));
        }
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM m3")), rowsOfM3);
}

// After a failure, SET autocommit = 0 (as the standard dump tool writes it)
// commits nothing: the run goes on to its end and rolls everything back.
void TestScriptRecord::turningAutocommitOffGoesOn()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB")));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    ExecuteSqlDialog dialog(db.name(), bridge.get());
    const PelvorTest::ScriptWindowRun run = PelvorTest::runScriptWindow(
        dialog, writeScript("INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (1);\nSET autocommit = 0;\n"
                            "INSERT INTO t VALUES (2);\nSET autocommit = 1;\nINSERT INTO t VALUES (3);\n"));
    QVERIFY(run.finished);
    const QString& log = run.log;
    // The run ends before turning autocommit on, which would commit.
    QVERIFY2(log.contains(QLatin1String("[SQL] Execution finished with errors (1). Statement 5 (line 5) would commit "
                                        "(SET autocommit) after a statement had failed, so the run ended before it. "
                                        "Changes were rolled back.")),
             qPrintable(log));
    QCOMPARE(PelvorTest::valueBeside(dialog, QStringLiteral("Statements:")), QStringLiteral("4"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

PELVOR_TEST_MAIN(TestScriptRecord)
#include "tst_scriptrecord.moc"
