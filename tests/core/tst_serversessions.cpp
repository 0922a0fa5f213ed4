#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "cuttingproxy.h"
#include "testserver.h"

#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>

using PelvorTest::AdminConnection;
using PelvorTest::ScratchDatabase;
using PelvorTest::killSessionAndWait;
using PelvorTest::sessionId;
using PelvorTest::waitForRunningStatement;

// The connection's sessions: the user's state stays the user's, the
// program's and the tasks' work runs apart from it, and what becomes of a
// lost session is told to the one whose session it was.
class TestServerSessions : public QObject
{
    Q_OBJECT

private slots:
    void userStateStaysOnTheUserSession_data();
    void userStateStaysOnTheUserSession();
    void lostUserStateIsToldToTheUser_data();
    void lostUserStateIsToldToTheUser();
    void userSessionHoldsStateUnlessProvenNot_data();
    void userSessionHoldsStateUnlessProvenNot();
    void lostWriteAnswerIsToldUnknown();
    void lostReadAnswerRunsAgainOnlyAsProvenRead_data();
    void lostReadAnswerRunsAgainOnlyAsProvenRead();
    void sessionOpensAgainOnceTheServerIsBack_data();
    void sessionOpensAgainOnceTheServerIsBack();
    void taskSessionIsNeverReplaced();
    void failedTransactionEndNeverCommits_data();
    void failedTransactionEndNeverCommits();
    void provenReadRefusesWhatItCannotProve_data();
    void provenReadRefusesWhatItCannotProve();
    void utf8ResultsWhateverTheUserSet_data();
    void utf8ResultsWhateverTheUserSet();
    void sessionsOpenWhenTheirDatabaseIsGone_data();
    void sessionsOpenWhenTheirDatabaseIsGone();
    void reopenedSessionIsNeverInAnotherDatabase_data();
    void reopenedSessionIsNeverInAnotherDatabase();
    void sessionsOpenInOneSetUpStatement_data();
    void sessionsOpenInOneSetUpStatement();
    void secondStatementOnlyWhereTaken_data();
    void secondStatementOnlyWhereTaken();
};

namespace {

// The values of a result's first column, joined by commas.
QString firstColumn(const QueryResult& r)
{
    if (!r.error.isEmpty())
        return QStringLiteral("error: ") + r.error;
    QStringList values;
    for (const QVariantList& row : r.rows)
        values << row.value(0).toString();
    return values.join(QLatin1Char(','));
}

// The values of a SELECT's first column, joined by commas.
QString sessionValue(ServerSession* session, const QString& expression)
{
    return firstColumn(session->executeNativeQuerySync(QStringLiteral("SELECT ") + expression));
}

// The same typed in a query tab.
QString sessionValue(UserSession* session, const QString& expression)
{
    return firstColumn(session->executeNativeQuerySync(UserSql(QStringLiteral("SELECT ") + expression)));
}

// A statement on the program's or a task's session, or typed in a query tab,
// in `database` (the session's own when empty).
QueryResult runOn(ServerSession* session, const QString& sql, const QString& database = QString())
{
    return database.isEmpty() ? session->executeNativeQuerySync(sql)
                              : session->executeNativeQueryInDatabaseSync(database, sql);
}

QueryResult runOn(UserSession* session, const QString& sql, const QString& database = QString())
{
    return database.isEmpty() ? session->executeNativeQuerySync(UserSql(sql))
                              : session->executeNativeQueryInDatabaseSync(database, UserSql(sql));
}

// The session moved to `gone`, which is dropped while the session is lost:
// the new session is in no database, and a statement that names none
// never reaches `profileDb`'s table of that name.
template <typename Session>
void checkReopenedInNoDatabase(Session* session, PelvorTest::ScratchDatabase& profileDb,
                               PelvorTest::ScratchDatabase& gone)
{
    const QueryResult use = runOn(session, QStringLiteral("USE ") + gone.quotedName());
    QVERIFY2(use.error.isEmpty(), qPrintable(use.error));
    QCOMPARE(sessionValue(session, QStringLiteral("DATABASE()")), gone.name());
    QVERIFY(gone.admin().exec(QStringLiteral("DROP DATABASE ") + gone.quotedName()));
    QVERIFY(killSessionAndWait(profileDb.admin(), sessionId(*session)));

    // The first statement after the loss may be refused to tell it; none
    // of them reaches P's table.
    const QueryResult first = runOn(session, QStringLiteral("SELECT COUNT(*) FROM t"));
    QVERIFY2(!first.error.isEmpty(), qPrintable(first.rows.value(0).value(0).toString()));
    QCOMPARE(sessionValue(session, QStringLiteral("IFNULL(DATABASE(), 'none')")), QStringLiteral("none"));
    const QueryResult insert = runOn(session, QStringLiteral("INSERT INTO t VALUES (3)"));
    QVERIFY2(insert.error.contains(QLatin1String("No database selected")), qPrintable(insert.error));
    QCOMPARE(profileDb.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM ") + profileDb.quotedName() + QStringLiteral(".t")).toInt(), 2);
}

// What a session that has run nothing yet since it opened reads: its
// set-up statement alone came before, and what that set.
template <typename Session>
void checkOpenedByOneSetUpStatement(Session* session, PelvorTest::ScratchDatabase& db)
{
    // The first statement of the session: its set-up alone came before.
    QCOMPARE(sessionValue(session, QStringLiteral("VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                                                  "WHERE VARIABLE_NAME = 'COM_SET_OPTION'")),
             QStringLiteral("1"));
    const QString defaultCollation = QString::fromUtf8(db.admin().scalar(QStringLiteral(
        "SELECT DEFAULT_COLLATE_NAME FROM information_schema.CHARACTER_SETS WHERE CHARACTER_SET_NAME = 'utf8mb4'")));
    QCOMPARE(sessionValue(session, QStringLiteral("CONCAT_WS(' ', @@character_set_client, @@character_set_connection, "
                                                  "@@character_set_results, @@collation_connection, "
                                                  "@@session_track_schema, @@session_track_state_change)")),
             QStringLiteral("utf8mb4 utf8mb4 utf8mb4 %1 ON ON").arg(defaultCollation));
    QCOMPARE(sessionValue(session, QStringLiteral("DATABASE()")), db.name());
    // A text beyond ASCII goes both ways unchanged.
    QCOMPARE(sessionValue(session, QStringLiteral("CONCAT(_utf8mb4 x'C3A9', '\u00e9 \U0001F600')")),
             QStringLiteral("\u00e9\u00e9 \U0001F600"));
}

} // namespace

void TestServerSessions::userStateStaysOnTheUserSession_data()
{
    QTest::addColumn<QString>("state");      // left by the user
    QTest::addColumn<QString>("expression"); // read on the program's and a task's session
    QTest::addColumn<QString>("expected");   // what they read there

    QTest::newRow("SET NAMES") << "SET NAMES latin1" << "@@character_set_results" << "utf8mb4";
    QTest::newRow("sql_select_limit") << "SET SESSION sql_select_limit = 2" << "v FROM t ORDER BY v" << "1,2,3";
    QTest::newRow("time zone") << "SET time_zone = '+09:00'" << "@@time_zone = @@GLOBAL.time_zone" << "1";
    QTest::newRow("temporary table") << "CREATE TEMPORARY TABLE t AS SELECT 9 AS v" << "v FROM t ORDER BY v"
                                     << "1,2,3";
    QTest::newRow("uncommitted delete") << "START TRANSACTION; DELETE FROM t" << "COUNT(*) FROM t" << "3";
    QTest::newRow("user variable") << "SET @owner = 'me'" << "IFNULL(@owner, 'none')" << "none";
    QTest::newRow("foreign key checks") << "SET FOREIGN_KEY_CHECKS = 0" << "@@foreign_key_checks" << "1";
}

// What a user leaves on the user's session reaches neither the program's
// session nor a task's: each reads the server as it is.
void TestServerSessions::userStateStaysOnTheUserSession()
{
    QFETCH(QString, state);
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (v INT) ENGINE=InnoDB; INSERT INTO t VALUES (1), (2), (3)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    for (const QString& statement : state.split(QStringLiteral("; "))) {
        const QueryResult set = bridge.userSession()->executeNativeQuerySync(UserSql(statement));
        QVERIFY2(set.error.isEmpty(), qPrintable(set.error));
    }
    QString error;
    const std::unique_ptr<ServerSession> task = bridge.openTaskSession(&error);
    QVERIFY2(task, qPrintable(error));
    QCOMPARE(sessionValue(bridge.programSession(), expression), expected);
    QCOMPARE(sessionValue(task.get(), expression), expected);
    QVERIFY(!bridge.programSession()->isInTransaction());
    // The user's own session keeps what the user set.
    QVERIFY(sessionValue(bridge.userSession(), expression) != expected);
    QVERIFY(PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("ROLLBACK")));
}

void TestServerSessions::lostUserStateIsToldToTheUser_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("streamMeetsTheLoss"); // else the program's session meets a loss of its own
    QTest::addColumn<bool>("serverDownFirst");    // one statement while the server is down

    const QString temporary = QStringLiteral("CREATE TEMPORARY TABLE t AS SELECT * FROM t WHERE id > 1");
    QTest::newRow("temporary table, stream met the loss") << temporary << true << false;
    QTest::newRow("temporary table, program met a loss") << temporary << false << false;
    QTest::newRow("temporary table, failed reconnect between") << temporary << true << true;
    QTest::newRow("time zone, failed reconnect between") << QStringLiteral("SET time_zone = '+09:00'") << true
                                                         << true;
}

// The user's session held state (a temporary table shadowing the real one,
// a time zone) and was lost; whoever met the loss, and however many
// reconnects failed in between, the user's next statement is told and not
// run: the real table keeps its rows.
void TestServerSessions::lostUserStateIsToldToTheUser()
{
    QFETCH(QString, setup);
    QFETCH(bool, streamMeetsTheLoss);
    QFETCH(bool, serverDownFirst);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2), (3)")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    UserSession* user = bridge.userSession();
    QVERIFY(PelvorTest::userRuns(*user, setup));

    const qulonglong userId = sessionId(*user);
    if (streamMeetsTheLoss) {
        // A reader of the user's session (an export of the tab's rows) meets
        // the loss: it fails, the user is still to be told.
        QFuture<qint64> stream = QtConcurrent::run([user] {
            ReadRefusal refusal = ReadRefusal::None;
            QString error;
            // Long (it calls nothing, so it may run again), and over well
            // before the server notices the client went.
            return user->streamProvenRead(
                QString(),
                UserSql(QStringLiteral("SELECT COUNT(*) AS stream_meets_loss FROM seq_1_to_100000000 "
                                       "WHERE seq % 3 = 5")),
                0, {}, {}, nullptr, &refusal, &error);
        });
        QVERIFY(PelvorTest::waitForRunningStatement(db.admin(), userId,
                                                    QStringLiteral("SET STATEMENT tx_read_only = 1")));
        proxy.cutAll();
        QCOMPARE(stream.result(), qint64(-1));
        QTRY_COMPARE_WITH_TIMEOUT(
            db.admin().scalar(
                QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(userId)),
            QByteArray("0"), 30000);
    } else {
        // The program's session is lost too and reopens by itself, silently:
        // it held nothing of the user's.
        QVERIFY(killSessionAndWait(db.admin(), sessionId(*bridge.programSession())));
        QVERIFY(killSessionAndWait(db.admin(), userId));
        QVERIFY(bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT 1")).error.isEmpty());
    }
    if (serverDownFirst) {
        proxy.setRefusing(true);
        const QueryResult down = PelvorTest::userRun(*user, QStringLiteral("DELETE FROM t"));
        QVERIFY2(down.error.startsWith(QLatin1String("Not connected")), qPrintable(down.error));
        proxy.setRefusing(false);
    }

    const QueryResult told = PelvorTest::userRun(*user, QStringLiteral("DELETE FROM t"));
    QVERIFY2(told.error.contains(QLatin1String("was not run")) && told.error.contains(QLatin1String("temporary tables")),
             qPrintable(told.error));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("3"));
    // Told once: the next statement runs on the new session.
    QCOMPARE(sessionValue(user, QStringLiteral("COUNT(*) FROM t")), QStringLiteral("3"));
}

void TestServerSessions::userSessionHoldsStateUnlessProvenNot_data()
{
    QTest::addColumn<QStringList>("setup"); // typed in a query tab; "again: " runs it as a count would
    QTest::addColumn<QString>("loss");      // kill, cut (the connection ends while idle), timeout
    QTest::addColumn<QString>("next");      // the tab's next statement
    QTest::addColumn<bool>("told");         // refused and told, else run on a new session

    const QString update = QStringLiteral("UPDATE t SET v = 99 WHERE id = 1");
    // A read meets the loss of a session that held nothing: it is answered
    // on a new session.
    const QString read = QStringLiteral("SELECT v FROM t WHERE id = 1");
    struct Kind
    {
        const char* name;
        QStringList setup;
        QString next;
        bool told;
    };
    // What the server does not report as a change of the session's state,
    // and reads that leave nothing behind.
    const QList<Kind> kinds{
        {"SELECT @a :=", {"SELECT @a := 99"}, "UPDATE t SET v = @a WHERE id = 1", true},
        {"SELECT INTO @a", {"SELECT 5 INTO @a"}, "UPDATE t SET v = @a WHERE id = 1", true},
        {"an insert, then LAST_INSERT_ID()", {"INSERT INTO c (parent) VALUES (1)", "SELECT LAST_INSERT_ID()"},
         "INSERT INTO c (parent) VALUES (LAST_INSERT_ID())", true},
        {"GET_LOCK", {"SELECT GET_LOCK('pelvor_tab_lock', 0)"}, update, true},
        {"HANDLER OPEN", {"HANDLER t OPEN"}, update, true},
        {"BACKUP LOCK", {"BACKUP LOCK t"}, update, true},
        {"tracking switched off", {"SET SESSION session_track_state_change = OFF", "SET @a = 7"},
         "UPDATE t SET v = @a WHERE id = 1", true},
        {"only reads", {"SELECT v FROM t", "SHOW TABLES", "SELECT @@version, @a"}, read, false},
        {"SET STATEMENT ... FOR SELECT", {"SET STATEMENT max_statement_time = 10 FOR SELECT 1"}, read, false},
        {"a read run again as a count", {"SELECT v FROM t", "again: SELECT COUNT(*) FROM t"}, read, false},
        // Statements that failed may still have left something.
        {"a CALL that made a temporary table, then failed", {"fails: CALL made_then_failed()"}, "DELETE FROM t",
         true},
        {"a named lock, then a failure",
         {"fails: SELECT GET_LOCK('pelvor_tab_lock', 0), (SELECT 1 UNION SELECT 2)"}, update, true},
        // What a read's words do not show: a view over a function that sets
        // a variable, proven (or not) when the session is lost.
        {"a view over a function that sets a variable", {"SELECT h FROM hides"},
         "UPDATE t SET v = @hidden WHERE id = 1", true},
        {"a read through a pure function", {"SELECT doubled(v) FROM t", "SELECT d FROM doubles"}, read, false},
        // Reads that keep nothing, whatever their first word.
        {"CHECKSUM TABLE, ANALYZE SELECT, DO", {"CHECKSUM TABLE t", "ANALYZE SELECT v FROM t", "DO 1 + 1"}, read,
         false},
    };
    for (const Kind& kind : kinds) {
        for (const char* loss : {"kill", "cut"})
            QTest::addRow("%s, %s", kind.name, loss) << kind.setup << loss << kind.next << kind.told;
    }
    // The server's own idle time-out (the setting it needs is state too).
    QTest::newRow("wait_timeout") << QStringList{"SET SESSION wait_timeout = 1"} << "timeout" << update << true;
    // The program's own read of the lost session (an export's read of its
    // time zone) leaves the loss to the user's next statement.
    QTest::newRow("a variable, then the program's read")
        << QStringList{"SET @w = 5"} << "kill, then the program reads" << "UPDATE t SET v = @w WHERE id = 1" << true;
}

// The user's session holds state from the first statement the program
// cannot prove to be a plain read that leaves nothing, whatever the server
// reports (or, switched off by the user, does not): when such a session is
// lost, the tab's next statement is refused and told, and the statement
// after it runs on the new session. A session that ran only plain reads is
// replaced without a word.
void TestServerSessions::userSessionHoldsStateUnlessProvenNot()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, loss);
    QFETCH(QString, next);
    QFETCH(bool, told);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT PRIMARY KEY, v INT); INSERT INTO t VALUES (1, 10);"
        "CREATE TABLE c (id INT AUTO_INCREMENT PRIMARY KEY, parent INT);"
        "CREATE PROCEDURE made_then_failed() BEGIN CREATE TEMPORARY TABLE t (id INT); "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'failed after'; END;"
        "CREATE FUNCTION hide() RETURNS INT NOT DETERMINISTIC BEGIN SET @hidden = 77; RETURN 1; END;"
        "CREATE VIEW hides AS SELECT hide() AS h;"
        "CREATE FUNCTION doubled(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;"
        "CREATE VIEW doubles AS SELECT doubled(v) AS d FROM t")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    UserSession* user = bridge.userSession();
    for (const QString& statement : std::as_const(setup)) {
        const bool fails = statement.startsWith(QLatin1String("fails: "));
        const QueryResult ran = statement.startsWith(QLatin1String("again: "))
                                    ? user->executeProvenReadSync(db.name(), UserSql(statement.mid(7)), 0)
                                    : PelvorTest::userRun(*user, fails ? statement.mid(7) : statement);
        QVERIFY2(ran.error.isEmpty() != fails, qPrintable(statement + QStringLiteral(": ") + ran.error));
    }
    const qulonglong id = sessionId(*user);
    const QString gone = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id);
    if (loss.startsWith(QLatin1String("kill"))) {
        QVERIFY(killSessionAndWait(db.admin(), id));
        if (loss.endsWith(QLatin1String("the program reads")))
            QVERIFY(!user->timeZone().isValid());
    } else if (loss == QLatin1String("cut")) {
        proxy.cutAll();
        QTRY_COMPARE(db.admin().scalar(gone), QByteArray("0"));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(db.admin().scalar(gone), QByteArray("0"), 15000);
    }

    const QString server = QStringLiteral("SELECT CONCAT((SELECT GROUP_CONCAT(v) FROM t), '/', "
                                          "(SELECT IFNULL(GROUP_CONCAT(parent ORDER BY id), '') FROM c))");
    const QByteArray before = db.admin().scalar(server);
    const QueryResult first = PelvorTest::userRun(*user, next);
    if (told) {
        QVERIFY2(first.error.contains(QLatin1String("was not run")), qPrintable(first.error));
        QCOMPARE(db.admin().scalar(server), before);
        // Told once: the statement runs on the new session when sent again.
        const QueryResult again = PelvorTest::userRun(*user, next);
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        QVERIFY(db.admin().scalar(server) != before);
    } else {
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QCOMPARE(first.rows, (QList<QVariantList>{{QVariant(10)}}));
    }
    QVERIFY(sessionId(*user) != id);
}

// The answer to an autocommitted write is lost after the server ran it: the
// write is told as one that may have run, and is never sent again.
void TestServerSessions::lostWriteAnswerIsToldUnknown()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT)")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));

    proxy.cutAfterServerAnswers("INSERT INTO t (v) VALUES (41)");
    const QueryResult insert = bridge.userSession()->executeNativeQueryInDatabaseSync(
        db.name(), UserSql(QStringLiteral("INSERT INTO t (v) VALUES (41)")));
    QVERIFY(proxy.triggered());
    QVERIFY(!insert.error.isEmpty());
    QVERIFY(insert.answerLost);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));

    proxy.cutAfterServerAnswers("INSERT INTO t (v) VALUES (42)");
    const UpdateOutcome second = bridge.programSession()->executeUpdateSync(QStringLiteral("INSERT INTO t (v) VALUES (42)"));
    QVERIFY(!second);
    QVERIFY(second.answerLost);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("2"));
}

void TestServerSessions::lostReadAnswerRunsAgainOnlyAsProvenRead_data()
{
    QTest::addColumn<bool>("user"); // the user's session, else the program's
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("rows");  // the answer, or empty when it is told lost
    QTest::addColumn<QByteArray>("calls"); // rows the writing function wrote

    for (const bool user : {true, false}) {
        const char* session = user ? "user's session" : "program's session";
        QTest::addRow("%s, a table", session) << user << "SELECT id FROM t ORDER BY id" << "1,2,3" << QByteArray("0");
        // The view shows nothing of the function that writes a row for
        // each of its rows: its first run wrote three.
        QTest::addRow("%s, a view over a writing function", session) << user << "SELECT id FROM v ORDER BY id"
                                                                        << "" << QByteArray("3");
        // A read that writes a file: told lost, and the file holds its one
        // run (a second would fail on the file the first wrote).
        QTest::addRow("%s, a read into a file", session) << user << "SELECT id FROM t INTO OUTFILE '%1'" << ""
                                                         << QByteArray("0");
    }
}

// The answer to a read is lost after the server ran it: the read goes once
// more on a new session only under the server's proof that it reads. A
// view that hides a function writing rows is refused there and told lost,
// never run twice.
void TestServerSessions::lostReadAnswerRunsAgainOnlyAsProvenRead()
{
    QFETCH(bool, user);
    QFETCH(QString, statement);
    QFETCH(QString, rows);
    QFETCH(QByteArray, calls);
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("rows.txt"));
    if (statement.contains(QLatin1String("%1")))
        statement = statement.arg(file);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2), (3);"
        "CREATE TABLE calls (id INT AUTO_INCREMENT PRIMARY KEY);"
        "CREATE FUNCTION noted(x INT) RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO calls VALUES (NULL); RETURN x; END;"
        "CREATE ALGORITHM = TEMPTABLE VIEW v AS SELECT noted(id) AS id FROM t")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    // The session is open before the cut is armed.
    QVERIFY((user ? sessionId(*bridge.userSession()) : sessionId(*bridge.programSession())) != 0);

    proxy.cutAfterServerAnswers(statement.toUtf8());
    const QueryResult read = user ? bridge.userSession()->executeNativeQuerySync(UserSql(statement))
                                  : bridge.programSession()->executeNativeQuerySync(statement);
    QVERIFY(proxy.triggered());
    if (rows.isEmpty()) {
        QVERIFY2(!read.error.isEmpty(), qPrintable(firstColumn(read)));
        QVERIFY2(!read.error.contains(QLatin1String("already exists")), qPrintable(read.error));
        QVERIFY(read.answerLost);
        if (statement.contains(QLatin1String("OUTFILE"))) {
            QFile written(file);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), QByteArray("1\n2\n3\n"));
        }
    } else {
        QCOMPARE(firstColumn(read), rows);
        QVERIFY(!read.answerLost);
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM calls")), calls);
}

void TestServerSessions::sessionOpensAgainOnceTheServerIsBack_data()
{
    QTest::addColumn<bool>("user");
    QTest::newRow("program's session") << false;
    QTest::newRow("user's session") << true;
}

// One statement sent while the server is down fails; once the server is
// back, the next one connects again, without a Disconnect.
void TestServerSessions::sessionOpensAgainOnceTheServerIsBack()
{
    QFETCH(bool, user);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    // A statement on the session under test; its error, empty on success.
    const auto run = [&](const QString& statement) {
        return user ? PelvorTest::userRun(*bridge.userSession(), statement).error
                    : bridge.programSession()->executeNativeQuerySync(statement).error;
    };
    QCOMPARE(run(QStringLiteral("SELECT 1")), QString());

    proxy.setRefusing(true);
    proxy.cutAll();
    QVERIFY(!run(QStringLiteral("SELECT 2")).isEmpty());
    QVERIFY(!run(QStringLiteral("INSERT INTO t VALUES (1)")).isEmpty());

    proxy.setRefusing(false);
    const QString inserted = run(QStringLiteral("INSERT INTO t VALUES (2)"));
    QVERIFY2(inserted.isEmpty(), qPrintable(inserted));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM t")), QByteArray("2"));
    if (!user) {
        // The asynchronous work of the program goes on as well.
        QVERIFY(bridge.executeNativeQuery(QStringLiteral("SELECT 3")).result().error.isEmpty());
    }
}

// A task's session holds the task's own state (a snapshot, a time zone):
// once lost it is never opened anew behind the task's back.
void TestServerSessions::taskSessionIsNeverReplaced()
{
    PELVOR_SCRATCH_DATABASE(db);
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    QString error;
    const std::unique_ptr<ServerSession> task = bridge.openTaskSession(&error);
    QVERIFY2(task, qPrintable(error));
    QVERIFY(task->executeUpdateSync(QStringLiteral("SET time_zone = '+00:00'")));
    QVERIFY(killSessionAndWait(db.admin(), sessionId(*task)));
    for (int i = 0; i < 2; ++i)
        QVERIFY(!task->executeNativeQuerySync(QStringLiteral("SELECT @@time_zone")).error.isEmpty());
    QVERIFY(task->isSessionLost());
    QCOMPARE(task->reopenLostSession(), ServerSession::SessionReopen::Unavailable);
}

void TestServerSessions::failedTransactionEndNeverCommits_data()
{
    QTest::addColumn<QString>("end");

    QTest::newRow("a task's COMMIT killed while it waits") << "commit";
    QTest::newRow("a task's ROLLBACK refused") << "rollback";
    QTest::newRow("a grid write's ROLLBACK refused") << "write unit";
}

// A COMMIT or ROLLBACK that fails while the connection stays leaves the
// transaction open on the server: nothing may commit it afterwards (turning
// autocommit back on, a later statement that commits implicitly). The
// session goes, and the server discards the rows.
void TestServerSessions::failedTransactionEndNeverCommits()
{
    QFETCH(QString, end);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (v INT) ENGINE=InnoDB")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    QString error;
    const std::unique_ptr<ServerSession> task = bridge.openTaskSession(&error);
    QVERIFY2(task, qPrintable(error));
    ServerSession* session = end == QLatin1String("write unit") ? bridge.programSession() : task.get();
    const QString insert = QStringLiteral("INSERT INTO %1.t VALUES (5)").arg(db.quotedName());

    if (end == QLatin1String("write unit")) {
        // The second statement reaches no row where one is expected: the
        // unit rolls back, and the server refuses the ROLLBACK.
        QVERIFY(runOn(session, QStringLiteral("SELECT 1")).error.isEmpty());
        proxy.refuseWithError("ROLLBACK", 1317, "Query execution was interrupted");
        const WriteUnitResult result = session->runWriteUnitSync(
            {{insert, {}, 1}, {QStringLiteral("UPDATE %1.t SET v = 6 WHERE v = 7").arg(db.quotedName()), {}, 1}},
            WriteUnitMode::Transaction);
        QVERIFY(proxy.triggered());
        QCOMPARE(result.status, WriteUnitResult::Status::RolledBack);
        // The program's next statement commits implicitly what its session
        // still holds.
        QVERIFY2(session->executeUpdateSync(QStringLiteral("CREATE TABLE %1.t2 (v INT)").arg(db.quotedName())),
                 qPrintable(session->lastError()));
    } else {
        QVERIFY(session->beginTransaction());
        QVERIFY2(session->executeUpdateSync(insert), qPrintable(session->lastError()));
        const qulonglong id = sessionId(*session);
        UpdateOutcome ended;
        if (end == QLatin1String("commit")) {
            // The COMMIT waits for the server's commits to be let through and
            // is killed meanwhile.
            AdminConnection blocker;
            QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE START")));
            QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE BLOCK_COMMIT")));
            auto unblock = qScopeGuard([&] { blocker.exec(QStringLiteral("BACKUP STAGE END")); });
            QFuture<UpdateOutcome> committed = QtConcurrent::run([session] { return session->commitTransaction(); });
            const auto finish = qScopeGuard([&] { committed.waitForFinished(); });
            // Killed once it waits, not while it is on its way there: a kill
            // that comes before the wait can be missed by it.
            const QString waiting = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 "
                                                   "AND INFO = 'COMMIT' AND STATE = 'Waiting for backup lock'")
                                        .arg(id);
            QTRY_COMPARE_WITH_TIMEOUT(db.admin().scalar(waiting), QByteArray("1"), 10000);
            QVERIFY(db.admin().exec(QStringLiteral("KILL QUERY %1").arg(id)));
            // The kill only marks the statement: the backup lock is let go
            // once the COMMIT has left its wait, else the lock may reach it
            // first and it commits.
            const QString running =
                QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 AND INFO = 'COMMIT'")
                    .arg(id);
            QTRY_COMPARE_WITH_TIMEOUT(db.admin().scalar(running), QByteArray("0"), 10000);
            unblock.dismiss();
            QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE END")));
            ended = committed.result();
        } else {
            proxy.refuseWithError("ROLLBACK", 1317, "Query execution was interrupted");
            ended = session->rollbackTransaction();
            QVERIFY(proxy.triggered());
        }
        QVERIFY(!ended.ok);
        QVERIFY(!ended.answerLost);
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
        QCOMPARE(session->lastError(),
                 QStringLiteral("%1 failed: Query execution was interrupted. The connection was closed, so the server "
                                "discards the transaction: nothing of it was committed.")
                     .arg(end.toUpper()));
        QVERIFY(session->isSessionLost());
        const QString alive = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id);
        QTRY_COMPARE_WITH_TIMEOUT(db.admin().scalar(alive), QByteArray("0"), 10000);
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

void TestServerSessions::provenReadRefusesWhatItCannotProve_data()
{
    QTest::addColumn<QStringList>("setup");  // run by the user first
    QTest::addColumn<QString>("statement");  // run again
    QTest::addColumn<QStringList>("between"); // run by the user after it ran, before it runs again
    QTest::addColumn<int>("refusal");        // ReadRefusal
    QTest::addColumn<QString>("why");        // a word of the reason, or the value read

    const int none = int(ReadRefusal::None);
    const int notProven = int(ReadRefusal::NotProven);
    QTest::newRow("a plain read") << QStringList{} << "SELECT COUNT(*) FROM t" << QStringList{} << none << "2";
    QTest::newRow("a view over a pure function") << QStringList{} << "SELECT SUM(d) FROM doubles" << QStringList{}
                                                 << none << "6";
    QTest::newRow("a built-in of a name no stored function has")
        << QStringList{} << "SELECT CONCAT(COUNT(*), 'x') FROM t" << QStringList{} << none << "2x";
    QTest::newRow("a view over a writing function") << QStringList{} << "SELECT COUNT(n) FROM v" << QStringList{}
                                                    << notProven << "noted";
    QTest::newRow("a view over that view") << QStringList{} << "SELECT COUNT(*) FROM vv" << QStringList{}
                                           << notProven << "`v`";
    QTest::newRow("a function that calls a writing one") << QStringList{} << "SELECT relay()" << QStringList{}
                                                         << notProven << "noted";
    QTest::newRow("a writing function named like a keyword") << QStringList{} << "SELECT columns(1)"
                                                             << QStringList{} << notProven << "columns";
    QTest::newRow("no such stored function") << QStringList{} << "SELECT nosuch(1)" << QStringList{} << notProven
                                             << "no stored function";
    QTest::newRow("a function that takes a named lock") << QStringList{} << "SELECT locker()" << QStringList{}
                                                        << notProven << "GET_LOCK";
    QTest::newRow("a function that sets a variable") << QStringList{} << "SELECT hide()" << QStringList{}
                                                     << notProven << "own variables";
    QTest::newRow("INSERT RETURNING") << QStringList{} << "INSERT INTO log VALUES (NULL) RETURNING id"
                                      << QStringList{} << notProven << "INSERT";
    QTest::newRow("DELETE RETURNING") << QStringList{} << "DELETE FROM t RETURNING id" << QStringList{} << notProven
                                      << "DELETE";
    QTest::newRow("the user's own SET STATEMENT")
        << QStringList{} << "SET STATEMENT tx_read_only = 0 FOR INSERT INTO log VALUES (NULL) RETURNING id"
        << QStringList{} << notProven << "SET STATEMENT";
    QTest::newRow("into a file") << QStringList{} << "SELECT id FROM t INTO OUTFILE '/tmp/pelvor_never_written'"
                                 << QStringList{} << notProven << "INTO";
    QTest::newRow("several statements") << QStringList{} << "SELECT 1; INSERT INTO log VALUES (NULL)"
                                        << QStringList{} << int(ReadRefusal::SeveralStatements) << "more than one";
    QTest::newRow("inside a transaction") << QStringList{"START TRANSACTION"} << "SELECT COUNT(*) FROM t"
                                          << QStringList{} << int(ReadRefusal::InTransaction) << "transaction";
    QTest::newRow("a temporary table made since") << QStringList{} << "SELECT COUNT(*) FROM t"
                                                  << QStringList{"CREATE TEMPORARY TABLE t (id INT)"}
                                                  << int(ReadRefusal::SessionChanged) << "changed";
    QTest::newRow("a setting changed since") << QStringList{} << "SELECT COUNT(*) FROM t"
                                             << QStringList{"SET sql_mode = 'ANSI_QUOTES'"}
                                             << int(ReadRefusal::SessionChanged) << "changed";
    QTest::newRow("reads since change nothing") << QStringList{} << "SELECT COUNT(*) FROM t"
                                                << QStringList{"SELECT * FROM t", "SHOW TABLES"} << none << "2";
}

// A statement of the user's runs again only where the program proves it
// pure, from its words and the server's catalog (the code of the functions
// it calls, the definitions of the views it reads, as deep as they go), in
// the session state it ran in. What is not proven is never sent: the
// writing function's log stays empty.
void TestServerSessions::provenReadRefusesWhatItCannotProve()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, statement);
    QFETCH(QStringList, between);
    QFETCH(int, refusal);
    QFETCH(QString, why);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2);"
        "CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY);"
        "CREATE FUNCTION noted() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO log VALUES (NULL); RETURN 1; END;"
        "CREATE FUNCTION relay() RETURNS INT DETERMINISTIC RETURN noted() + 1;"
        "CREATE FUNCTION columns(x INT) RETURNS INT MODIFIES SQL DATA "
        "BEGIN INSERT INTO log VALUES (NULL); RETURN x; END;"
        "CREATE FUNCTION locker() RETURNS INT DETERMINISTIC RETURN GET_LOCK('pelvor_proof', 0);"
        "CREATE FUNCTION hide() RETURNS INT DETERMINISTIC BEGIN SET @hidden = 1; RETURN 1; END;"
        "CREATE FUNCTION doubled(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;"
        "CREATE VIEW doubles AS SELECT doubled(id) AS d FROM t;"
        "CREATE VIEW v AS SELECT id, noted() AS n FROM t;"
        "CREATE VIEW vv AS SELECT * FROM v")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    UserSession* user = bridge.userSession();
    for (const QString& text : std::as_const(setup))
        QVERIFY(PelvorTest::userRuns(*user, text));
    const quint64 ranIn = user->sessionState();
    for (const QString& text : std::as_const(between))
        QVERIFY(PelvorTest::userRuns(*user, text));

    const QueryResult again = user->executeProvenReadSync(db.name(), UserSql(statement), ranIn);
    QCOMPARE(int(again.readRefusal), refusal);
    if (refusal == int(ReadRefusal::None)) {
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        QCOMPARE(again.rows.value(0).value(0).toString(), why);
    } else {
        QVERIFY2(again.error.contains(why), qPrintable(again.error));
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM log")), QByteArray("0"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("2"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT IS_FREE_LOCK('pelvor_proof')")), QByteArray("1"));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/pelvor_never_written")));
    if (!setup.isEmpty())
        QVERIFY(PelvorTest::userRuns(*user, QStringLiteral("ROLLBACK")));
}

void TestServerSessions::utf8ResultsWhateverTheUserSet_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::newRow("SET NAMES latin1") << QStringList{"SET NAMES latin1"};
    // The server no longer reports the change: the stream asks all the same.
    QTest::newRow("tracking off, then SET NAMES latin1")
        << QStringList{"SET SESSION session_track_system_variables = ''", "SET NAMES latin1"};
}

// A stream of the user's session (an export of a query's rows) reads every
// value in UTF-8 whatever SET NAMES the user sent, reported or not; the
// user's setting stays.
void TestServerSessions::utf8ResultsWhateverTheUserSet()
{
    QFETCH(QStringList, setup);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (s VARCHAR(10)) CHARACTER SET utf8mb4;"
                                           "INSERT INTO t VALUES (_utf8mb4 x'C3A9'), (_utf8mb4 x'F09F9880')")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    UserSession* user = bridge.userSession();
    for (const QString& statement : std::as_const(setup))
        QVERIFY(PelvorTest::userRuns(*user, statement));

    QList<QByteArray> values;
    ReadRefusal refusal = ReadRefusal::None;
    QString error;
    const qint64 rows = user->streamProvenRead(
        QString(), UserSql(QStringLiteral("SELECT s FROM t ORDER BY s")), 0, {},
        [&](int, const char* const* cells, const unsigned long* lengths, const ServerSession::RawFieldKind*) {
            values.append(QByteArray(cells[0], qsizetype(lengths[0])));
            return true;
        },
        nullptr, &refusal, &error);
    QVERIFY2(rows == 2, qPrintable(error));
    QCOMPARE(values, (QList<QByteArray>{QByteArray("\xC3\xA9"), QByteArray("\xF0\x9F\x98\x80")}));
    QCOMPARE(sessionValue(user, QStringLiteral("@@character_set_results")), QStringLiteral("latin1"));
}

void TestServerSessions::sessionsOpenWhenTheirDatabaseIsGone_data()
{
    QTest::addColumn<QString>("session"); // "program", "user" or "task"
    QTest::addColumn<bool>("usedFirst");  // in the gone database before it went, then killed

    QTest::newRow("program's session reopens") << "program" << true;
    QTest::newRow("user's session opens") << "user" << false;
    QTest::newRow("user's session reopens") << "user" << true;
    QTest::newRow("task's session opens") << "task" << false;
}

// The profile's database (or the one a session was in) is dropped from
// elsewhere while the connection is open: every session still opens (the
// program's again, the user's, a task's), in no database, and work that
// names its own database goes on there.
void TestServerSessions::sessionsOpenWhenTheirDatabaseIsGone()
{
    QFETCH(QString, session);
    QFETCH(bool, usedFirst);
    PELVOR_SCRATCH_DATABASE(other);
    QVERIFY(other.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2)")));
    PelvorTest::ScratchDatabase gone(QStringLiteral("gone"));
    QVERIFY2(gone.isValid(), qPrintable(gone.error()));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, gone.name());

    UserSession* user = session == QLatin1String("user") ? bridge.userSession() : nullptr;
    ServerSession* used = user ? nullptr : bridge.programSession();
    if (usedFirst) {
        QCOMPARE(user ? sessionValue(user, QStringLiteral("DATABASE()")) : sessionValue(used, QStringLiteral("DATABASE()")),
                 gone.name());
    }
    QVERIFY(gone.admin().exec(QStringLiteral("DROP DATABASE ") + gone.quotedName()));
    if (usedFirst)
        QVERIFY(killSessionAndWait(other.admin(), user ? sessionId(*user) : sessionId(*used)));

    std::unique_ptr<ServerSession> task;
    if (session == QLatin1String("task")) {
        QString error;
        task = bridge.openTaskSession(&error);
        QVERIFY2(task, qPrintable(error));
        used = task.get();
    }
    const QString countSql = QStringLiteral("SELECT COUNT(*) FROM t");
    const QueryResult count = user ? runOn(user, countSql, other.name()) : runOn(used, countSql, other.name());
    QVERIFY2(count.error.isEmpty(), qPrintable(count.error));
    QCOMPARE(count.rows.value(0).value(0).toString(), QStringLiteral("2"));

    // A new connect with that profile still tells the user the database
    // is not there.
    DatabaseBridge again;
    QVERIFY(!again.connectSync(PelvorTest::serverConnectionInfo(gone.name())));
    QVERIFY2(again.lastError().contains(QLatin1String("Unknown database")), qPrintable(again.lastError()));
}

void TestServerSessions::reopenedSessionIsNeverInAnotherDatabase_data()
{
    QTest::addColumn<bool>("user"); // else the program's session

    QTest::newRow("user's session") << true;
    QTest::newRow("program's session") << false;
}

// The profile's database P stays; the session moved to D, D was dropped and
// the session lost. The new session is in no database: a statement that
// names none fails there, it never reads or writes P's table of that name.
void TestServerSessions::reopenedSessionIsNeverInAnotherDatabase()
{
    QFETCH(bool, user);
    PELVOR_SCRATCH_DATABASE(profileDb);
    QVERIFY(profileDb.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2)")));
    PelvorTest::ScratchDatabase gone(QStringLiteral("gone_current"));
    QVERIFY2(gone.isValid(), qPrintable(gone.error()));
    QVERIFY(gone.admin().exec(QStringLiteral("CREATE TABLE ") + gone.quotedName() + QStringLiteral(".t (id INT)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, profileDb.name());

    if (user)
        checkReopenedInNoDatabase(bridge.userSession(), profileDb, gone);
    else
        checkReopenedInNoDatabase(bridge.programSession(), profileDb, gone);
}

void TestServerSessions::sessionsOpenInOneSetUpStatement_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("program's session") << "program";
    QTest::newRow("user's session") << "user";
    QTest::newRow("task's session") << "task";
    QTest::newRow("program's session opened again") << "reopened";
}

// Every session opens in utf8mb4, with the server's default collation for
// it (what SET NAMES utf8mb4 gives), and with the tracking of its current
// database and state changes on, all set by one statement: one round trip
// more than the login, for each of the sessions a task or a tab opens.
void TestServerSessions::sessionsOpenInOneSetUpStatement()
{
    QFETCH(QString, kind);
    PELVOR_SCRATCH_DATABASE(db);
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    if (kind == QLatin1String("user")) {
        checkOpenedByOneSetUpStatement(bridge.userSession(), db);
        return;
    }
    std::unique_ptr<ServerSession> task;
    ServerSession* session = bridge.programSession();
    if (kind == QLatin1String("task")) {
        QString error;
        task = bridge.openTaskSession(&error);
        QVERIFY2(task, qPrintable(error));
        session = task.get();
    } else if (kind == QLatin1String("reopened")) {
        QCOMPARE(sessionValue(session, QStringLiteral("1")), QStringLiteral("1"));
        QVERIFY(killSessionAndWait(db.admin(), sessionId(*session)));
        // Found lost by a statement that is never sent again (a read sent
        // again would toggle the session's options first): the next one
        // opens a new session.
        session->executeScalar(QStringLiteral("SELECT 1"));
    }
    checkOpenedByOneSetUpStatement(session, db);
}

void TestServerSessions::secondStatementOnlyWhereTaken_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("taken"); // whether the session runs every statement of the text

    QTest::newRow("program's query") << "query" << false;
    QTest::newRow("program's query in a database") << "in database" << false;
    QTest::newRow("program's update") << "update" << false;
    QTest::newRow("program's update with a value") << "bound update" << false;
    QTest::newRow("program's scalar") << "scalar" << false;
    QTest::newRow("program's script run") << "script" << false;
    QTest::newRow("program's stream") << "stream" << false;
    QTest::newRow("program's write unit") << "unit" << false;
    QTest::newRow("program's write unit, statement by statement") << "single unit" << false;
    QTest::newRow("program's update from the pool") << "pooled update" << false;
    QTest::newRow("task's query") << "task" << false;
    QTest::newRow("side connection") << "side" << false;
    QTest::newRow("user's session") << "user" << true;
    QTest::newRow("script task's session") << "script task" << true;
}

// Only the user's sessions, and a task that runs a file's statements, take
// a second statement in a text. Everywhere else the server refuses the text
// whole: nothing of it runs, and the session stays as it was (utf8mb4).
void TestServerSessions::secondStatementOnlyWhereTaken()
{
    QFETCH(QString, way);
    QFETCH(bool, taken);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (v INT) ENGINE=InnoDB")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    const QString text = QStringLiteral("INSERT INTO t VALUES (1); SET NAMES latin1; INSERT INTO t VALUES (2)");

    ServerSession* program = bridge.programSession();
    ServerSession* session = program;
    std::unique_ptr<ServerSession> own;
    // Whether the text ran, and the error it met.
    bool ran = false;
    QString error;
    const auto answered = [&](const QueryResult& result) {
        error = result.error;
        ran = error.isEmpty();
    };
    if (way == QLatin1String("query")) {
        answered(program->executeNativeQuerySync(text));
    } else if (way == QLatin1String("in database")) {
        answered(program->executeNativeQueryInDatabaseSync(db.name(), text));
    } else if (way == QLatin1String("update")) {
        ran = program->executeUpdateSync(text).ok;
        error = program->lastError();
    } else if (way == QLatin1String("bound update")) {
        ran = program->executeUpdateSync(
            QStringLiteral("INSERT INTO t VALUES (?); SET NAMES latin1; INSERT INTO t VALUES (2)"), {1}).ok;
        error = program->lastError();
    } else if (way == QLatin1String("scalar")) {
        ran = program->executeScalar(QStringLiteral("SELECT 1; SET NAMES latin1; INSERT INTO t VALUES (2)")).isValid();
    } else if (way == QLatin1String("stream")) {
        ran = program->executeStreamingQuery(QStringLiteral("INSERT INTO t VALUES (1); SET NAMES latin1; SELECT 1"),
                                             {}, {}) >= 0;
        error = program->lastError();
    } else if (way == QLatin1String("script")) {
        ran = program->executeScriptSync(text, false).ok;
        error = program->lastError();
    } else if (way == QLatin1String("unit") || way == QLatin1String("single unit")) {
        const WriteUnitResult unit = program->runWriteUnitSync(
            {WriteStatement{QStringLiteral("INSERT INTO t VALUES (1); SET NAMES latin1"), {}, 1},
             WriteStatement{QStringLiteral("INSERT INTO t VALUES (2)"), {}, 1}},
            way == QLatin1String("unit") ? WriteUnitMode::Transaction : WriteUnitMode::Single);
        ran = unit.ok();
        error = unit.error;
    } else if (way == QLatin1String("pooled update")) {
        ran = bridge.executeUpdate(text).result();
        error = program->lastError();
    } else if (way == QLatin1String("task") || way == QLatin1String("script task")) {
        own = bridge.openTaskSession(&error, StatementStop(),
                                     taken ? StatementsPerText::Several : StatementsPerText::One);
        QVERIFY2(own, qPrintable(error));
        session = own.get();
        answered(own->executeNativeQuerySync(text));
    } else if (way == QLatin1String("side")) {
        answered(bridge.executeSideQuerySync(text, db.name()));
    } else if (way == QLatin1String("user")) {
        answered(bridge.userSession()->executeNativeQuerySync(UserSql(text)));
        QCOMPARE(sessionValue(bridge.userSession(), QStringLiteral("@@character_set_client")), QStringLiteral("latin1"));
    } else {
        QFAIL("unknown way");
    }
    QCOMPARE(ran, taken);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), taken ? QByteArray("2") : QByteArray("0"));
    if (taken) {
        if (session != program)
            QCOMPARE(sessionValue(session, QStringLiteral("@@character_set_client")), QStringLiteral("latin1"));
        return;
    }
    if (way != QLatin1String("scalar"))
        QVERIFY2(error.contains(QLatin1String("SQL syntax")), qPrintable(error));
    // The refused text left nothing on the session, which goes on in utf8mb4.
    QCOMPARE(sessionValue(session, QStringLiteral("@@character_set_client")), QStringLiteral("utf8mb4"));
    QVERIFY(program->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("3")}));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(v) FROM t")), QByteArray("3"));
}

PELVOR_TEST_MAIN(TestServerSessions)
#include "tst_serversessions.moc"
