#include "testmain.h"

#include "executesqlfixture.h"

// What a script run tells and what it refuses: failures named with their file
// line and run once, what the server kept after a failure, a stop or a lost
// connection, and nothing run when the file or the database is not what it
// should be.
class TestExecuteSqlOutcome : public QObject, private ScriptFiles
{
    Q_OBJECT

private slots:
    void init();

    void failingStatementIsNamedAndRunOnce();
    void endLineSaysWhatTheServerKept_data();
    void endLineSaysWhatTheServerKept();
    void droppedDatabaseRunsNothing();
    void brokenFileRunsNothing();
    void stopRollsBackAndWaits();
    void closeDuringRunLeavesTheWindowLive();
    void tabDuringTheScriptKeepsItsChecks();
    void lostCommitIsNotKnown();
    void severalDatabasesAskFirst_data();
    void severalDatabasesAskFirst();
    void lostConnectionTellsWhatStayed();
    void otherDatabaseAsksFirst_data();
    void otherDatabaseAsksFirst();
    void reportMatchesTheServer_data();
    void reportMatchesTheServer();
};

void TestExecuteSqlOutcome::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Four statements in one text, the third failing: one error line naming it
// and its file line, the others counted, every statement reaching the
// server once (a trigger counts into a table no rollback touches), and the
// whole run rolled back but for what the trigger wrote, which the end line
// says may have stayed.
void TestExecuteSqlOutcome::failingStatementIsNamedAndRunOnce()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB;"
                 "CREATE TABLE calls (seq INT AUTO_INCREMENT PRIMARY KEY, id INT) ENGINE=MyISAM;"
                 "CREATE TRIGGER count_calls BEFORE INSERT ON t FOR EACH ROW INSERT INTO calls (id) VALUES (NEW.id)")),
             qPrintable(db.admin().error()));
    const QString file = writeScript(QStringLiteral("four.sql"), "-- four inserts\n"
                                                                 "INSERT INTO t VALUES (1);\n"
                                                                 "INSERT INTO t VALUES (2);\n"
                                                                 "INSERT INTO t VALUES (1);\n"
                                                                 "INSERT INTO t VALUES (4);\n");
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ExecuteSqlDialog dialog(db.name(), bridge.get());
    const Run run = runWindow(dialog, file);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QCOMPARE(run.log.count(QLatin1String("[SQL] Error at statement")), 1);
    QVERIFY2(run.log.contains(QLatin1String("[SQL] Error at statement 3 (line 4): Duplicate entry '1'")),
             qPrintable(run.log));
    QVERIFY(run.log.contains(QLatin1String("[SQL] Found 4 statements.")));
    QVERIFY(run.log.contains(QLatin1String("[SQL] Transaction rolled back due to errors.")));
    QVERIFY2(run.log.contains(QLatin1String("[SQL] Execution finished with errors (1). Nothing had committed: the "
                                            "transaction's changes were rolled back. Statements 1 to 4 (lines 2 to 5), "
                                            "through the triggers of t, may have written rows their words do not "
                                            "show.")),
             qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String("may have kept such rows: calls (MyISAM).")), qPrintable(run.log));
    QCOMPARE(PelvorTest::valueBeside(dialog, QStringLiteral("Statements:")), QStringLiteral("4"));
    QCOMPARE(PelvorTest::valueBeside(dialog, QStringLiteral("Success:")), QStringLiteral("3"));
    QCOMPARE(PelvorTest::valueBeside(dialog, QStringLiteral("Errors:")), QStringLiteral("1"));

    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY seq) FROM calls")),
             QByteArray("1,2,1,4"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

// What commits on the server stays through the rollback: a statement with
// an implicit commit (also one that fails to run), the file's own COMMIT or
// START TRANSACTION, autocommit turned on, and the rows written into a table
// without transactions. The end line says what stayed, and the server
// agrees.
void TestExecuteSqlOutcome::endLineSaysWhatTheServerKept_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("endLine");
    QTest::addColumn<QByteArray>("rowsOfT");
    QTest::addColumn<QByteArray>("rowsOfM");
    QTest::addColumn<QByteArray>("madeExists");

    const QString failed = QStringLiteral("[SQL] Execution finished with errors (1). ");
    QTest::newRow("CREATE TABLE, then a failing INSERT")
        << QByteArray("INSERT INTO t VALUES (1);\nCREATE TABLE made (id INT);\nINSERT INTO made VALUES (5);\n"
                      "INSERT INTO t VALUES (2);\nINSERT INTO nowhere VALUES (1);\n")
        << failed + "Changes after line 2 were rolled back; those up to line 2 stay, because CREATE commits at once on "
                    "the server: among them the CREATE of table made."
        << QByteArray("1") << QByteArray() << QByteArray("1");
    QTest::newRow("no such statement")
        << QByteArray("INSERT INTO t VALUES (1);\nINSERT INTO nowhere VALUES (1);\n")
        << failed + "Changes were rolled back." << QByteArray() << QByteArray() << QByteArray("0");
    QTest::newRow("a temporary table commits nothing")
        << QByteArray("INSERT INTO t VALUES (1);\nCREATE TEMPORARY TABLE scratch (id INT);\n"
                      "INSERT INTO nowhere VALUES (1);\n")
        << failed + "Changes were rolled back." << QByteArray() << QByteArray() << QByteArray("0");
    QTest::newRow("the file's COMMIT")
        << QByteArray("INSERT INTO t VALUES (1);\nCOMMIT;\nINSERT INTO t VALUES (2);\nINSERT INTO nowhere VALUES (1);\n")
        << failed + "Changes after line 2 were rolled back; those up to line 2 stay, because the file's COMMIT "
                    "committed them."
        << QByteArray("1") << QByteArray() << QByteArray("0");
    QTest::newRow("the file's START TRANSACTION")
        << QByteArray("INSERT INTO t VALUES (1);\nSTART TRANSACTION;\nINSERT INTO t VALUES (2);\n"
                      "INSERT INTO nowhere VALUES (1);\n")
        << failed + "Changes after line 2 were rolled back; those up to line 2 stay, because the file's START "
                    "TRANSACTION committed what ran before it."
        << QByteArray("1") << QByteArray() << QByteArray("0");
    QTest::newRow("autocommit turned on")
        << QByteArray("INSERT INTO t VALUES (1);\nSET autocommit = 1;\nINSERT INTO t VALUES (2);\n"
                      "INSERT INTO nowhere VALUES (1);\nINSERT INTO t VALUES (3);\n")
        << failed + "Statement 5 (line 5) would commit (autocommit) after a statement had failed, so the run ended "
                    "before it. Changes after line 3 were rolled back; those up to line 3 stay, because the file turned "
                    "autocommit on, so each statement committed by itself."
        << QByteArray("1,2") << QByteArray() << QByteArray("0");
    QTest::newRow("a DROP that fails commits first")
        << QByteArray("INSERT INTO t VALUES (1);\nDROP TABLE nowhere;\nINSERT INTO t VALUES (2);\n")
        << failed + "Changes after line 1 were rolled back; those up to line 1 stay, because DROP commits at once on "
                    "the server."
        << QByteArray("1") << QByteArray() << QByteArray("0");
    QTest::newRow("rows of a MyISAM table")
        << QByteArray("INSERT INTO t VALUES (1);\nINSERT INTO m VALUES (7);\nINSERT INTO t VALUES (2);\n"
                      "INSERT INTO m VALUES (8);\nINSERT INTO nowhere VALUES (1);\n")
        << failed + "Nothing had committed: the transaction's changes were rolled back. The rows written into tables "
                    "without transactions stay: m (MyISAM) by statements 2 to 4 (lines 2 to 4)."
        << QByteArray() << QByteArray("7,8") << QByteArray("0");
}

void TestExecuteSqlOutcome::endLineSaysWhatTheServerKept()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, endLine);
    QFETCH(QByteArray, rowsOfT);
    QFETCH(QByteArray, rowsOfM);
    QFETCH(QByteArray, madeExists);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); CREATE TABLE m (id INT) ENGINE=MyISAM")));
    const Run run = runScript(db.name(), writeScript(QStringLiteral("s.sql"), script));
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY2(run.log.contains(endLine), qPrintable(run.log));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), rowsOfT);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM m")), rowsOfM);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES"
                                              " WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 'made'")
                                   .arg(sqlNameLiteral(db.name()))),
             madeExists);
}

// The connection goes after the file's COMMIT and a write into a MyISAM
// table: the error says what stayed (up to the COMMIT, and that row), never
// that nothing had committed.
void TestExecuteSqlOutcome::lostConnectionTellsWhatStayed()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); CREATE TABLE m (id INT) ENGINE=MyISAM;"
                                           "CREATE PROCEDURE cut_here() BEGIN END")));
    const QString file = writeScript(QStringLiteral("lost.sql"),
                                     "INSERT INTO t VALUES (1);\nCOMMIT;\nINSERT INTO t VALUES (2);\n"
                                     "INSERT INTO m VALUES (5);\nCALL cut_here();\nINSERT INTO t VALUES (3);\n");
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    proxy.cutBeforeSending("cut_here");

    ExecuteSqlDialog dialog(db.name(), &bridge);
    const Run run = runWindow(dialog, file);
    QVERIFY(run.finished);
    QVERIFY(proxy.triggered());
    QVERIFY(!run.success);
    QVERIFY2(run.log.contains(QLatin1String("[SQL] Error: The connection to the server was lost at statement 5 "
                                            "(line 5): ")),
             qPrintable(run.log));
    // The CALL whose answer was lost may have committed, and written what
    // its words do not show.
    QVERIFY2(run.log.contains(QLatin1String(" Statements 1 to 2 (up to line 2) had run and stay committed, because the "
                                            "file's COMMIT committed them. What ran after line 2 and had not committed "
                                            "was rolled back with the lost session. The rows written into tables "
                                            "without transactions stay: m (MyISAM) by statement 4 (line 4). Statement "
                                            "5 (line 5), a CALL statement, may have written rows its words do not "
                                            "show.")),
             qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String(" Statement 5 (line 5) is a CALL statement, which may commit inside: it may "
                                            "have committed what ran before it and what it wrote.")),
             qPrintable(run.log));
    QVERIFY2(!run.log.contains(QLatin1String("Nothing had committed")), qPrintable(run.log));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), QByteArray("1"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM m")), QByteArray("5"));
}

// The window's database is gone by the time the run starts: nothing runs,
// not even in the database the connection had.
void TestExecuteSqlOutcome::droppedDatabaseRunsNothing()
{
    PELVOR_SCRATCH_DATABASE(current);
    QVERIFY(current.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1)")));
    ScratchDatabase gone(QStringLiteral("gone"), ScratchDatabase::Create, QStringLiteral("a`b'c\\d"));
    QVERIFY2(gone.isValid(), qPrintable(gone.error()));
    const QString file = writeScript(QStringLiteral("s.sql"), "INSERT INTO t VALUES (7);\nDELETE FROM t WHERE id = 1;\n");
    auto bridge = PelvorTest::connectedBridge(current.name());
    QVERIFY(bridge);

    ExecuteSqlDialog dialog(gone.name(), bridge.get());
    QVERIFY(current.admin().exec(QStringLiteral("DROP DATABASE `%1`").arg(escapeIdentifier(gone.name()))));
    const Run run = runWindow(dialog, file);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY2(run.log.contains(QStringLiteral("[SQL] Error: Cannot use database `%1`: ").arg(escapeIdentifier(gone.name()))),
             qPrintable(run.log));
    QVERIFY(run.log.contains(QLatin1String("Nothing was run.")));
    QCOMPARE(current.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM t")), QByteArray("1"));
}

// A file cut inside a string or a comment is refused with the line where it
// opened, before anything is sent.
void TestExecuteSqlOutcome::brokenFileRunsNothing()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v TEXT)")));
    const QString file = writeScript(QStringLiteral("cut.sql"), "INSERT INTO t VALUES (1, 'a');\n"
                                                                "INSERT INTO t VALUES (2, 'b');\n"
                                                                "INSERT INTO t VALUES (3, 'it''s cut\nshort");
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ExecuteSqlDialog dialog(db.name(), bridge.get());
    const Run run = runWindow(dialog, file);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY2(run.log.contains(QLatin1String(
                 "[SQL] Error: The file ends inside a quoted text that opens on line 3. Nothing was run.")),
             qPrintable(run.log));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

// Stop while a statement runs: the statement ends, what ran is rolled back,
// the session is given back, and the window stays until its task is over.
void TestExecuteSqlOutcome::stopRollsBackAndWaits()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")));
    const QString file = writeScript(QStringLiteral("slow.sql"), "INSERT INTO t VALUES (1);\nDO SLEEP(60);\n"
                                                                 "INSERT INTO t VALUES (2);\n");
    auto bridge = PelvorTest::connectedBridge(db.name());
    QVERIFY(bridge);
    QVERIFY(PelvorTest::userRuns(*bridge->userSession(), QStringLiteral("SET SESSION sql_mode = ") + sqlValueLiteral(strictMode)));

    for (const bool escape : {false, true}) {
        auto* dialog = new ExecuteSqlDialog(db.name(), bridge.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<ExecuteSqlDialog> alive = dialog;
        QSignalSpy finished(dialog, &ExecuteSqlDialog::executionFinished);
        dialog->show();
        dialog->startExecution(file);
        QPushButton* stop = PelvorTest::buttonWithText(*dialog, {QStringLiteral("Stop")});
        QVERIFY(stop);
        // On the script's own session, in the database it runs in.
        const QString sleeping = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                                " WHERE DB = %1 AND INFO LIKE '%%SLEEP(60)%%' AND ID <> CONNECTION_ID()")
                                     .arg(sqlNameLiteral(db.name()));
        QTRY_COMPARE_WITH_TIMEOUT(db.admin().scalar(sleeping), QByteArray("1"), 30000);
        QElapsedTimer sinceStop;
        sinceStop.start();
        if (escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!alive, 30000); // deleted once its task had ended
        } else {
            stop->click();
            QVERIFY(finished.wait(30000));
            QCOMPARE(finished.first().first().toBool(), false);
            QVERIFY2(PelvorTest::logText(*dialog).contains(QLatin1String("[SQL] Execution stopped after ")),
                     qPrintable(PelvorTest::logText(*dialog)));
            QCOMPARE(stop->text(), QStringLiteral("Close"));
            delete dialog;
        }
        QVERIFY2(sinceStop.elapsed() < 10000, qPrintable(QString::number(sinceStop.elapsed())));
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
        QCOMPARE(PelvorTest::userValue(*bridge->userSession(), QStringLiteral("SELECT @@SESSION.sql_mode")), QVariant(strictMode));
    }
}

// Closing the window while the script runs stops it and closes once the
// rollback is over: meanwhile the window stays live, also when the
// rollback's answer does not come (a stalled connection), which the stop
// ends at once.
void TestExecuteSqlOutcome::closeDuringRunLeavesTheWindowLive()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")));
    const QString file = writeScript(QStringLiteral("slow.sql"), "INSERT INTO t VALUES (1);\nDO SLEEP(60);\n"
                                                                 "INSERT INTO t VALUES (2);\n");
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    const auto release = qScopeGuard([&] { proxy.releaseHeld(); });

    auto* dialog = new ExecuteSqlDialog(db.name(), &bridge);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<ExecuteSqlDialog> alive = dialog;
    dialog->show();
    dialog->startExecution(file);
    const QString sleeping = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                            " WHERE DB = %1 AND INFO LIKE '%%SLEEP(60)%%' AND ID <> CONNECTION_ID()")
                                 .arg(sqlNameLiteral(db.name()));
    QTRY_COMPARE_WITH_TIMEOUT(db.admin().scalar(sleeping), QByteArray("1"), 30000);
    proxy.holdAnswerTo("ROLLBACK");

    QTest::keyClick(dialog, Qt::Key_Escape);
    // The window did not wait for the task's end.
    QVERIFY(alive);
    QVERIFY(dialog->isRunning());
    QVERIFY(PelvorTest::buttonWithText(*dialog, {QStringLiteral("Stopping...")}));
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 30000);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

// A tab's statements while a script runs are the tab's: the script's
// unchecked foreign keys and NO_AUTO_VALUE_ON_ZERO hold on the script's
// session only, so the tab's orphan row is refused and its 0 gets a new id.
void TestExecuteSqlOutcome::tabDuringTheScriptKeepsItsChecks()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE parent (id INT PRIMARY KEY);"
                                           "CREATE TABLE child (id INT AUTO_INCREMENT PRIMARY KEY, parent_id INT,"
                                           " FOREIGN KEY (parent_id) REFERENCES parent (id));"
                                           "CREATE TABLE filler (id INT PRIMARY KEY)")));
    // An orphan of the script's own, then enough statements for several
    // texts: the run is held after its first.
    QByteArray script = "INSERT INTO child VALUES (0, 999);\n";
    for (int i = 1; i <= 400; ++i)
        script += "INSERT INTO filler VALUES (" + QByteArray::number(i) + ");\n";
    const QString file = writeScript(QStringLiteral("checks.sql"), script);
    auto bridge = PelvorTest::connectedBridge(db.name());
    QVERIFY(bridge);
    UserSession* tab = bridge->userSession();
    QVERIFY(tab->executeNativeQuerySync(UserSql(QStringLiteral("USE ") + db.quotedName())).error.isEmpty());

    QSemaphore held;
    QSemaphore goOn;
    SqlScriptTask::Callbacks callbacks;
    bool first = true;
    callbacks.progressed = [&](const SqlScriptTask::Counts&) {
        if (!std::exchange(first, false))
            return;
        held.release();
        goOn.acquire();
    };
    const QString openTransactions = QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX t JOIN"
                                                    " information_schema.PROCESSLIST p ON p.ID = t.trx_mysql_thread_id"
                                                    " WHERE p.DB = %1")
                                         .arg(sqlNameLiteral(db.name()));
    SqlScriptTask task(bridge->acquireUse(), SqlScriptTask::Mode::Execute, db.name(), file, {}, callbacks);
    QFuture<SqlScriptTask::Outcome> running = QtConcurrent::run([&task] { return task.run(); });
    // Whatever fails below, the script goes on and ends before the objects
    // it reports to go.
    const auto letTheScriptEnd = qScopeGuard([&] {
        goOn.release();
        running.waitForFinished();
    });
    // The server answers INNODB_TRX from a copy it renews only once nobody
    // has read it for 100 ms. In a loaded run other tests read it often (a
    // wait's text reads it every second): here it is read as often while
    // the script starts, so the copy still lacks the script's transaction.
    bool isHeld = false;
    for (int look = 0; look < 3000 && !(isHeld = held.tryAcquire(1, 20)); ++look)
        db.admin().scalar(openTransactions);
    QVERIFY(isHeld);
    // The script's transaction is open, with its checks off: looked at
    // until the copy is renewed (reads 150 ms apart let it be).
    QByteArray open = db.admin().scalar(openTransactions);
    for (int look = 0; look < 200 && open != "1"; ++look) {
        QTest::qWait(150);
        open = db.admin().scalar(openTransactions);
    }
    QCOMPARE(open, QByteArray("1"));
    const QString refusal =
        PelvorTest::userRun(*tab, QStringLiteral("INSERT INTO child (parent_id) VALUES (998)")).error;
    QVERIFY(db.admin().exec(QStringLiteral("INSERT INTO parent VALUES (1)")));
    const QString zeroError = PelvorTest::userRun(*tab, QStringLiteral("INSERT INTO child VALUES (0, 1)")).error;
    goOn.release();
    const SqlScriptTask::Outcome outcome = running.result();
    QVERIFY2(refusal.contains(QLatin1String("foreign key constraint fails")), qPrintable(refusal));
    QVERIFY2(zeroError.isEmpty(), qPrintable(zeroError));
    QVERIFY2(outcome.committed, qPrintable(outcome.commitError));
    // (The refused orphan took an id of its own: the tab's row is not 0.)
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id = 0, ':', parent_id ORDER BY parent_id) FROM child")),
             QByteArray("0:1,1:999"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM filler")), QByteArray("400"));
}

// The answer to the script's COMMIT is lost: the server may have made it,
// so the window says it is not known, never that the changes were rolled
// back; the server holds them.
void TestExecuteSqlOutcome::lostCommitIsNotKnown()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")));
    const QString file = writeScript(QStringLiteral("lost.sql"), "INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);\n");
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    proxy.cutAfterServerAnswers("COMMIT");

    ExecuteSqlDialog dialog(db.name(), &bridge);
    const Run run = runWindow(dialog, file);
    QVERIFY(run.finished);
    QVERIFY(proxy.triggered());
    QVERIFY(!run.success);
    QVERIFY2(run.log.contains(QLatin1String("[SQL] The connection was lost after COMMIT was sent (")), qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String("): it is not known whether the changes were committed. Look at the "
                                            "database before running the file again.")),
             qPrintable(run.log));
    QVERIFY2(!run.log.contains(QLatin1String("rolled back")) && !run.log.contains(QLatin1String("Commit failed")),
             qPrintable(run.log));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), QByteArray("1,2"));
}

// A dump of several databases runs into the one chosen database only when
// the user agrees, having been told which databases the file holds and that
// tables of the same name replace each other; a file of one database runs
// without a question.
void TestExecuteSqlOutcome::severalDatabasesAskFirst_data()
{
    QTest::addColumn<bool>("several");
    QTest::addColumn<int>("answer"); // QMessageBox::StandardButton
    QTest::newRow("two databases, run") << true << int(QMessageBox::Yes);
    QTest::newRow("two databases, not run") << true << int(QMessageBox::No);
    QTest::newRow("one database") << false << int(QMessageBox::NoButton);
}

void TestExecuteSqlOutcome::severalDatabasesAskFirst()
{
    QFETCH(bool, several);
    QFETCH(int, answer);
    PELVOR_SCRATCH_DATABASE(target);
    ScratchDatabase a(QStringLiteral("multi_a"));
    ScratchDatabase b(QStringLiteral("multi_b"));
    QVERIFY2(a.isValid() && b.isValid(), qPrintable(a.error() + b.error()));
    QVERIFY(a.admin().exec(QStringLiteral("CREATE TABLE %1.t (id INT); INSERT INTO %1.t VALUES (1);"
                                          "CREATE TABLE %1.only_a (id INT)")
                               .arg(a.quotedName())));
    QVERIFY(b.admin().exec(QStringLiteral("CREATE TABLE %1.t (id INT); INSERT INTO %1.t VALUES (2), (3)").arg(b.quotedName())));
    QStringList arguments{QStringLiteral("--databases"), a.name()};
    if (several)
        arguments << b.name();
    QString error;
    const QByteArray script = PelvorTest::dumpWithDumpTool(arguments.takeLast(), arguments, &error);
    QVERIFY2(!script.isEmpty(), qPrintable(error));
    const QString file = writeScript(QStringLiteral("multi.sql"), script);
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    PelvorTest::ModalResponder responder;
    if (answer != QMessageBox::NoButton)
        responder.queueButton(QMessageBox::StandardButton(answer));
    ExecuteSqlDialog dialog(target.name(), bridge.get());
    const Run run = runWindow(dialog, file);
    QVERIFY(run.finished);
    const QString tables = PelvorTest::tableNames(target.admin(), target.name()).join(QLatin1Char(','));
    if (!several) {
        QCOMPARE(responder.count(), 0);
        QVERIFY2(run.success, qPrintable(run.log));
        QCOMPARE(tables, QStringLiteral("only_a,t"));
        return;
    }
    QCOMPARE(responder.count(), 1);
    const PelvorTest::ModalResponder::Seen box = responder.last();
    QCOMPARE(box.title, QStringLiteral("Several Databases"));
    QVERIFY2(box.text.contains(QStringLiteral("This file holds 2 databases: `%1` and `%2`.").arg(a.name(), b.name()))
                 && box.text.contains(QStringLiteral("a table of one database replaces the table of the same name"))
                 && box.text.contains(QStringLiteral("`%1`").arg(target.name())),
             qPrintable(box.text));
    if (answer == QMessageBox::Yes) {
        QVERIFY2(run.success, qPrintable(run.log));
        QCOMPARE(tables, QStringLiteral("only_a,t"));
        QCOMPARE(target.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM %1.t").arg(target.quotedName())),
                 QByteArray("2,3"));
    } else {
        QVERIFY(!run.success);
        QVERIFY2(run.log.contains(QLatin1String("Nothing was run.")), qPrintable(run.log));
        QCOMPARE(tables, QString());
    }
}

// A file that runs in more than one database (statements, then a USE of
// another) or names a table of another database asks before it runs into
// the chosen one; answered No, nothing runs. A file of one database, even
// one that starts with its USE, runs without a question.
void TestExecuteSqlOutcome::otherDatabaseAsksFirst_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("asked"); // empty: no question
    QTest::addColumn<int>("answer");    // QMessageBox::StandardButton
    QTest::addColumn<QString>("tables");

    const QByteArray statements = "CREATE TABLE t1 (id INT);\nINSERT INTO t1 VALUES (1);\n";
    QTest::newRow("statements, then USE of another, run")
        << statements + "USE `pelvor_other`;\nCREATE TABLE t2 (id INT);\n"
        << "This file holds 2 databases: `%1` and `pelvor_other`." << int(QMessageBox::Yes) << "t1,t2";
    QTest::newRow("statements, then USE of another, not run")
        << statements + "USE pelvor_other;\nCREATE TABLE t2 (id INT);\n"
        << "This file holds 2 databases: `%1` and `pelvor_other`." << int(QMessageBox::No) << "";
    QTest::newRow("a table of another database, not run")
        << statements + "INSERT INTO `pelvor_other`.`t` VALUES (1);\n"
        << "Statements of this file name tables of the database `pelvor_other`: they write there, not into `%1`."
        << int(QMessageBox::No) << "";
    QTest::newRow("one database, its USE first")
        << "USE pelvor_other;\n" + statements << "" << int(QMessageBox::NoButton) << "t1";
    QTest::newRow("the chosen database named") << statements + "INSERT INTO `%1`.t1 VALUES (2);\n" << ""
                                               << int(QMessageBox::NoButton) << "t1";
}

void TestExecuteSqlOutcome::otherDatabaseAsksFirst()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, asked);
    QFETCH(int, answer);
    QFETCH(QString, tables);
    PELVOR_SCRATCH_DATABASE(target);
    script.replace("%1", escapeIdentifier(target.name()).toUtf8());
    PelvorTest::ModalResponder responder;
    if (answer != QMessageBox::NoButton)
        responder.queueButton(QMessageBox::StandardButton(answer));
    const Run run = runScript(target.name(), writeScript(QStringLiteral("s.sql"), script));
    QVERIFY(run.finished);
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()).join(QLatin1Char(',')), tables);
    if (asked.isEmpty()) {
        QCOMPARE(responder.count(), 0);
        QVERIFY2(run.success, qPrintable(run.log));
        return;
    }
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Several Databases"));
    QVERIFY2(responder.last().text.contains(asked.arg(escapeIdentifier(target.name()))), qPrintable(responder.last().text));
    QCOMPARE(run.success, answer == QMessageBox::Yes);
    if (answer == QMessageBox::No)
        QVERIFY2(run.log.contains(QLatin1String("Nothing was run.")), qPrintable(run.log));
}

// A run that is stopped, fails, or loses the answer to a text of several
// statements says what the server holds: what committed (the file's COMMIT,
// the implicit commit of a CREATE, also of one that was stopped or whose
// answer was lost), the rows of a table without transactions (also those a
// stopped or failed statement wrote before it ended), what is not known, and
// a table whose engine could not be read as one that may have kept its rows.
// Once a statement has failed, one that would commit is not run, so the
// rollback takes everything back. The stops come while a statement waits
// inside the server for a lock the test holds.
void TestExecuteSqlOutcome::reportMatchesTheServer_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QByteArray>("rowsOfT");
    QTest::addColumn<QByteArray>("rowsOfM"); // their count
    QTest::addColumn<QByteArray>("madeExists");

    const QString stopped = QStringLiteral("[SQL] Execution stopped after ");
    const QString failed = QStringLiteral("[SQL] Execution finished with errors (1). ");
    const QString lost = QStringLiteral("[SQL] Error: The connection to the server was lost at statement ");
    QTest::newRow("stopped, after the file's COMMIT and a MyISAM row")
        << QByteArray("INSERT INTO t VALUES (1);\nCOMMIT;\nINSERT INTO t VALUES (2);\nINSERT INTO m VALUES (5);\n"
                      "INSERT INTO t SELECT seq + 100 FROM seq_1_to_1000 WHERE IF(seq = 515, %WAIT%, 1);\n"
                      "INSERT INTO t VALUES (3);\n")
        << "stop"
        << stopped + "4 statements. Changes after line 2 were rolled back; those up to line 2 stay, because the file's "
                     "COMMIT committed them. The rows written into tables without transactions stay: m (MyISAM) by "
                     "statement 4 (line 4)."
        << QByteArray("1") << QByteArray("1") << QByteArray("0");
    QTest::newRow("stopped in a CREATE TABLE ... SELECT")
        << QByteArray("INSERT INTO t VALUES (1);\nCREATE TABLE made SELECT seq AS id FROM seq_1_to_1000"
                      " WHERE IF(seq = 515, %WAIT%, 1);\nINSERT INTO t VALUES (2);\n")
        << "stop"
        << stopped + "1 statements. Nothing had committed for certain: what the transaction still held was rolled "
                     "back. Statement 2 (line 2) is a CREATE that was stopped: it may have committed what ran before it."
        << QByteArray("1") << QByteArray("0") << QByteArray("0");
    QTest::newRow("stopped in an INSERT ... SELECT into MyISAM")
        << QByteArray("INSERT INTO t VALUES (1);\nINSERT INTO m SELECT seq FROM seq_1_to_1000"
                      " WHERE IF(seq = 515, %WAIT%, 1);\nINSERT INTO t VALUES (2);\n")
        << "stop"
        << stopped + "1 statements. Nothing had committed: the transaction's changes were rolled back. Part of the rows "
                     "of statement 2 (line 2), which was stopped, may have stayed in m (MyISAM)."
        << QByteArray() << QByteArray("514") << QByteArray("0");
    QTest::newRow("failed, then the file's COMMIT")
        << QByteArray("INSERT INTO t VALUES (21);\nINSERT INTO t VALUES (21);\nCOMMIT;\nINSERT INTO t VALUES (22);\n")
        << "run"
        << failed + "Statement 3 (line 3) would commit (COMMIT) after a statement had failed, so the run ended before "
                    "it. Changes were rolled back."
        << QByteArray() << QByteArray("0") << QByteArray("0");
    QTest::newRow("failed, then a CREATE")
        << QByteArray("INSERT INTO t VALUES (21);\nINSERT INTO t VALUES (21);\nCREATE TABLE made (id INT);\n"
                      "INSERT INTO t VALUES (22);\n")
        << "run"
        << failed + "Statement 3 (line 3) would commit (CREATE) after a statement had failed, so the run ended before "
                    "it. Changes were rolled back."
        << QByteArray() << QByteArray("0") << QByteArray("0");
    QTest::newRow("failed on a MyISAM table")
        << QByteArray("INSERT INTO t VALUES (1);\nINSERT INTO m VALUES (7), (7), (9);\n") << "run"
        << failed + "Nothing had committed: the transaction's changes were rolled back. Part of the rows of statement 2 "
                    "(line 2), which failed, may have stayed in m (MyISAM)."
        << QByteArray() << QByteArray("1") << QByteArray("0");
    // A statement that commits ends its text.
    QTest::newRow("answer lost, a COMMIT in the text")
        << QByteArray("INSERT INTO t VALUES (1);\nINSERT INTO m VALUES (5);\nINSERT INTO t VALUES (2);\nCOMMIT;\n"
                      "INSERT INTO t VALUES (3);\n")
        << "lose INSERT INTO t VALUES (1)"
        << lost + "1 (line 1): %ERROR%. Statements 1 to 4 (lines 1 to 4) went out in one text whose answer was lost: "
                  "it is not known which of them ran. The statements after them did not run. Nothing had committed for "
                  "certain: what the transaction still held was rolled back with the lost session. The rows of "
                  "statement 2 (line 2), whose answer was lost, may have stayed in m (MyISAM). Statement 4 (line 4) is "
                  "a COMMIT whose answer was lost: it may have committed what ran before it."
        << QByteArray("1,2") << QByteArray("1") << QByteArray("0");
    QTest::newRow("answer lost, a CREATE in the text")
        << QByteArray("INSERT INTO t VALUES (1);\nCREATE TABLE made (id INT);\nINSERT INTO made VALUES (5);\n"
                      "INSERT INTO t VALUES (2);\n")
        << "lose INSERT INTO t VALUES (1)"
        << lost + "1 (line 1): %ERROR%. Statements 1 to 2 (lines 1 to 2) went out in one text whose answer was lost: "
                  "it is not known which of them ran. The statements after them did not run. Nothing had committed for "
                  "certain: what the transaction still held was rolled back with the lost session. Statement 2 (line 2) "
                  "is a CREATE whose answer was lost: it may have committed what ran before it. The CREATE of table "
                  "made may have been made."
        << QByteArray("1") << QByteArray("0") << QByteArray("1");
    QTest::newRow("answer lost, the engines not read")
        << QByteArray("INSERT INTO t VALUES (1);\nINSERT INTO m VALUES (5);\nCALL cut_here();\nINSERT INTO t VALUES (2);\n")
        << "lose cut_here, refuse"
        << lost + "3 (line 3): %ERROR%. It is not known whether statement 3 (line 3) ran: its answer was lost. The "
                  "statements after it did not run. Nothing had committed for certain: what the transaction still held "
                  "was rolled back with the lost session. The engines of these tables could not be read, so the rows "
                  "written into them may have stayed: m by statement 2 (line 2); t by statement 1 (line 1). Statement 3 "
                  "(line 3), a CALL statement, may have written rows its words do not show."
        << QByteArray() << QByteArray("1") << QByteArray("0");
    QTest::newRow("answer lost after a COMMIT, the engines not read")
        << QByteArray("INSERT INTO t VALUES (1);\nCOMMIT;\nINSERT INTO t VALUES (2);\nCALL cut_here();\n")
        << "lose cut_here, refuse"
        << lost + "4 (line 4): %ERROR%. It is not known whether statement 4 (line 4) ran: its answer was lost. The "
                  "statements after it did not run. Statements 1 to 2 (up to line 2) had run and stay committed, because "
                  "the file's COMMIT committed them. What ran after line 2 and had not committed was rolled back with "
                  "the lost session. The engines of these tables could not be read, so the rows written into them may "
                  "have stayed: t by statement 3 (line 3). Statement 4 (line 4), a CALL statement, may have written rows "
                  "its words do not show."
        << QByteArray("1") << QByteArray("0") << QByteArray("0");
}

void TestExecuteSqlOutcome::reportMatchesTheServer()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, action);
    QFETCH(QString, report);
    QFETCH(QByteArray, rowsOfT);
    QFETCH(QByteArray, rowsOfM);
    QFETCH(QByteArray, madeExists);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY);"
                                           "CREATE TABLE m (id INT PRIMARY KEY) ENGINE=MyISAM;"
                                           "CREATE PROCEDURE cut_here() BEGIN END")));
    PelvorTest::HeldLock lock;
    QVERIFY(lock.isHeld());
    script.replace("%WAIT%", lock.call().toUtf8());
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    if (action.startsWith(QLatin1String("lose ")))
        proxy.cutAfterServerAnswers(action.mid(5).section(QLatin1Char(','), 0, 0).toUtf8());
    if (action.endsWith(QLatin1String(", refuse")))
        proxy.refuseAfterCut();

    ExecuteSqlDialog dialog(db.name(), &bridge);
    const Run run = runScriptWindow(dialog, writeScript(QStringLiteral("s.sql"), script),
                                    action == QLatin1String("stop") ? &lock : nullptr);
    lock.release();
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    const QString& log = run.log;
    if (action.startsWith(QLatin1String("lose ")))
        QVERIFY(proxy.triggered());
    // The report as expected, around the library's own words for the loss.
    const QStringList parts = report.split(QLatin1String("%ERROR%"));
    const qsizetype head = log.indexOf(parts.first());
    QVERIFY2(head >= 0 && (parts.size() == 1 || log.indexOf(parts.last(), head + parts.first().size()) > head),
             qPrintable(log + QLatin1String("\n\nexpected: ") + report));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), rowsOfT);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM m")), rowsOfM);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES"
                                              " WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 'made'")
                                   .arg(sqlNameLiteral(db.name()))),
             madeExists);
}

PELVOR_TEST_MAIN(TestExecuteSqlOutcome)
#include "tst_executesqloutcome.moc"
