#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "core/statementstop.h"
#include "cuttingproxy.h"
#include "eventloopturns.h"
#include "limitedaccount.h"
#include "testserver.h"

#include <QScopeGuard>
#include <QStringList>
#include <QtConcurrent>

using PelvorTest::AdminConnection;
using PelvorTest::waitForRunningStatement;

// The one stop of the program: it keeps a statement that waits for its
// turn from being sent, ends the statement it was handed and nothing else,
// reaches the server when the account may open no further connection, ends
// a task's session that is still opening, and cuts a task's session whose
// answer stalls, never a COMMIT.
class TestStatementStop : public QObject
{
    Q_OBJECT

private slots:
    void stopEndsOnlyItsStatement_data();
    void stopEndsOnlyItsStatement();
    void queuedStatementIsNeverSent();
    void stopEndsUsersStatementAtOnce_data();
    void stopEndsUsersStatementAtOnce();
    void stopTellsWhatItCannotDo_data();
    void stopTellsWhatItCannotDo();
    void stopUnderConnectionLimit_data();
    void stopUnderConnectionLimit();
    void stopEndsOpeningTaskSession_data();
    void stopEndsOpeningTaskSession();
    void stopCutsStalledTaskSession_data();
    void stopCutsStalledTaskSession();
    void commitIsNeverEnded_data();
    void commitIsNeverEnded();
};

namespace {

QString streamError(ServerSession* session, qint64 rows)
{
    return rows < 0 ? session->lastError() : QString();
}

// The session an operation runs on.
enum class On { User, Program, Task };

} // namespace

void TestStatementStop::stopEndsOnlyItsStatement_data()
{
    QTest::addColumn<int>("on");
    QTest::addColumn<QString>("operation");

    QTest::newRow("query tab statement") << int(On::User) << "query";
    QTest::newRow("query tab count") << int(On::User) << "proven read";
    QTest::newRow("export of a query's rows") << int(On::User) << "proven stream";
    QTest::newRow("program's raw stream") << int(On::Program) << "raw stream";
    QTest::newRow("program's binary stream") << int(On::Program) << "binary stream";
    QTest::newRow("grid write") << int(On::Program) << "write unit";
    QTest::newRow("task update") << int(On::Task) << "update";
    QTest::newRow("task script") << int(On::Task) << "script";
    QTest::newRow("task stream") << int(On::Task) << "raw stream";
}

// The statement handed the stop ends as interrupted; a statement of another
// session runs on, and the same session (and worker thread) runs its next
// statement untouched: the stop was aimed at the statement.
void TestStatementStop::stopEndsOnlyItsStatement()
{
    QFETCH(int, on);
    QFETCH(QString, operation);
    PELVOR_SCRATCH_DATABASE(db);
    AdminConnection& admin = db.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE s (v INT); INSERT INTO s VALUES (0)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    const StatementStop stop;
    std::unique_ptr<ServerSession> task;
    // The user's text goes only to the user's session; the program's SQL to
    // the program's or a task's.
    UserSession* user = on == int(On::User) ? bridge.userSession() : nullptr;
    ServerSession* session = on == int(On::Program) ? bridge.programSession() : nullptr;
    if (on == int(On::Task)) {
        QString error;
        task = bridge.openTaskSession(&error, stop);
        QVERIFY2(task, qPrintable(error));
        session = task.get();
    }
    const QString use = QStringLiteral("USE ") + db.quotedName();
    QVERIFY(user ? user->executeNativeQuerySync(UserSql(use)).error.isEmpty()
                 : session->executeNativeQuerySync(use).error.isEmpty());
    const qulonglong id = user ? PelvorTest::sessionId(*user) : PelvorTest::sessionId(*session);

    const bool writes = operation == QLatin1String("write unit") || operation == QLatin1String("update")
                        || operation == QLatin1String("script");
    // What runs again for the user must be a read the program proves: a
    // long one that calls nothing.
    const bool again = operation == QLatin1String("proven read") || operation == QLatin1String("proven stream");
    const QString sleep = writes  ? QStringLiteral("UPDATE s SET v = SLEEP(30)")
                          : again ? QStringLiteral("SELECT COUNT(*) FROM seq_1_to_100000 a JOIN seq_1_to_100000 b "
                                                   "ON a.seq + b.seq < 0")
                                  : QStringLiteral("SELECT SLEEP(30)");
    const QString database = db.name();
    QThreadPool worker;
    worker.setMaxThreadCount(1);
    QFuture<QString> outcome = QtConcurrent::run(&worker, [&, user, session]() -> QString {
        if (operation == QLatin1String("query"))
            return user->executeNativeQueryInDatabaseSync(database, UserSql(sleep), stop).error;
        if (operation == QLatin1String("proven read"))
            return user->executeProvenReadSync(database, UserSql(sleep), 0, false, stop).error;
        if (operation == QLatin1String("proven stream")) {
            ReadRefusal refusal = ReadRefusal::None;
            QString error;
            const qint64 rows =
                user->streamProvenRead(database, UserSql(sleep), 0, {}, {}, nullptr, &refusal, &error, stop);
            return rows < 0 ? error : QString();
        }
        if (operation == QLatin1String("raw stream"))
            return streamError(session, session->executeRawStreamingQuery(sleep, {}, {}, ServerSession::StreamTimeZone::Session,
                                                                         QString(), nullptr, stop));
        if (operation == QLatin1String("binary stream")) {
            // The server's "interrupted" comes on the connection, not on the
            // prepared statement: the stream must still name it. (A SLEEP the
            // server ends may also answer 1 instead of failing.)
            QByteArray slept;
            const qint64 rows = session->executeBinaryStreamingQuery(
                sleep, {},
                [&slept](int, const char* const* cells, const unsigned long* lengths,
                         const ServerSession::RawFieldKind*) {
                    slept = QByteArray(cells[0], qsizetype(lengths[0]));
                    return true;
                },
                ServerSession::StreamTimeZone::Session, QString(), nullptr, stop);
            return rows < 0 ? QStringLiteral("%1 (%2)").arg(session->lastError()).arg(rows)
                            : QStringLiteral("interrupted: SLEEP gave ") + slept;
        }
        if (operation == QLatin1String("write unit"))
            return session->runWriteUnitSync({{sleep, {}, -1}}, WriteUnitMode::Single, QString(), {}, stop).error;
        // A task's own session obeys the task's stop in every operation.
        if (operation == QLatin1String("update"))
            return session->executeUpdateSync(sleep) ? QString() : session->lastError();
        return session->executeScriptSync(sleep, false) ? QString() : session->lastError();
    });
    const auto finish = qScopeGuard([&] { outcome.waitForFinished(); });
    const QString proven = QStringLiteral("SET STATEMENT tx_read_only = 1, sql_select_limit = 18446744073709551615");
    const QString shown = operation == QLatin1String("proven read") ? proven + QStringLiteral(" FOR ") + sleep
                          : operation == QLatin1String("proven stream")
                              ? proven + QStringLiteral(", character_set_results = utf8mb4 FOR ") + sleep
                              : sleep;
    QVERIFY(waitForRunningStatement(admin, id, shown));

    AdminConnection bystander;
    QFuture<QByteArray> other =
        QtConcurrent::run([&bystander] { return bystander.scalar(QStringLiteral("SELECT SLEEP(1)")); });
    const auto finishOther = qScopeGuard([&] { other.waitForFinished(); });
    QVERIFY(waitForRunningStatement(admin, bystander.threadId(), QStringLiteral("SELECT SLEEP(1)")));

    stop.stop();
    const QString error = outcome.result();
    QVERIFY2(error.contains(QLatin1String("interrupted")) && !error.endsWith(QLatin1String("gave 0")),
             qPrintable(error));
    QCOMPARE(other.result(), QByteArray("0"));

    // The same worker's next statement on the session, with a stop of its
    // own, is not reached by the first one's.
    const QString nextStatement = QStringLiteral("SELECT SLEEP(0.3), CONNECTION_ID()");
    const QueryResult next = QtConcurrent::run(&worker, [&, user, session] {
                                 return user ? user->executeNativeQueryInDatabaseSync(QString(), UserSql(nextStatement),
                                                                                      StatementStop())
                                             : session->executeNativeQueryInDatabaseSync(QString(), nextStatement,
                                                                                         StatementStop());
                             }).result();
    if (on == int(On::Task)) {
        // A stopped task sends nothing more.
        QCOMPARE(next.error, StatementStop::stoppedText());
        return;
    }
    QVERIFY2(next.error.isEmpty(), qPrintable(next.error));
    QCOMPARE(next.rows.first().at(0), QVariant(qlonglong(0)));
    QCOMPARE(next.rows.first().at(1).toULongLong(), id);
}

// A query tab's statement that waits for another tab's statement on the
// shared user session, stopped meanwhile, is dropped at once, while the
// other statement still runs, and never sent: the INSERT does not run when
// the other statement ends.
void TestStatementStop::queuedStatementIsNeverSent()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (v INT)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    UserSession* user = bridge.userSession();
    const qulonglong id = PelvorTest::sessionId(*user);
    const QString database = db.name();

    const QString first = QStringLiteral("SELECT SLEEP(30) AS other_tab");
    QFuture<QueryResult> otherTab = QtConcurrent::run(
        [user, database, first] { return user->executeNativeQueryInDatabaseSync(database, UserSql(first)); });
    QVERIFY(waitForRunningStatement(db.admin(), id, first));

    const StatementStop stop;
    QFuture<QueryResult> queued = QtConcurrent::run([user, database, stop] {
        return user->executeNativeQueryInDatabaseSync(database, UserSql(QStringLiteral("INSERT INTO t VALUES (7)")), stop);
    });
    stop.stop();
    PelvorTest::EventLoopTurns turns([&queued] { return !queued.isFinished(); });
    const bool waited = turns.waitForTurns(400, 60000);
    QVERIFY(PelvorTest::killQuery(db.admin(), id));
    QVERIFY2(!waited, "the stopped statement waited for the other tab's");
    QVERIFY(otherTab.result().error.contains(QLatin1String("interrupted")));
    QCOMPARE(queued.result().error, StatementStop::stoppedText());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
    // The session goes on for the next statement.
    QVERIFY(user->executeNativeQueryInDatabaseSync(database, UserSql(QStringLiteral("SELECT 1"))).error.isEmpty());
}

void TestStatementStop::stopEndsUsersStatementAtOnce_data()
{
    QTest::addColumn<QString>("state");

    QTest::newRow("its session logging in for it") << "opening";
    QTest::newRow("queued behind the session logging in ahead") << "opening ahead";
    QTest::newRow("its answer stalled, read by this thread's loop") << "stalled";
    QTest::newRow("its answer stalled on a session holding state") << "stalled with state";
}

// A query tab's statement stopped in any state ends at once: a login that
// does not answer is given up, and an answer the network holds back once
// the server has ended the statement is given up with the session, whose
// loss is told as any other's. Nothing is sent again.
void TestStatementStop::stopEndsUsersStatementAtOnce()
{
    QFETCH(QString, state);
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    const auto release = qScopeGuard([&] { proxy.releaseHeld(); });
    UserSession* user = bridge.userSession();
    const QString database = db.name();
    const bool stalled = state.startsWith(QLatin1String("stalled"));
    if (stalled) {
        const QString setUp = state == QLatin1String("stalled") ? QStringLiteral("SELECT 1")
                                                                 : QStringLiteral("SET @kept = 1");
        QVERIFY(user->executeNativeQueryInDatabaseSync(database, UserSql(setUp)).error.isEmpty());
        proxy.holdAnswerTo("held_answer");
    } else {
        // The login packet carries the account's name.
        proxy.holdAnswerTo(PelvorTest::serverConnectionInfo().username.toUtf8());
        if (state == QLatin1String("opening ahead"))
            bridge.openUserSessionAhead();
    }

    const StatementStop stop;
    const UserSql sql(QStringLiteral("SELECT 2 AS held_answer"));
    QFuture<QueryResult> ran;
    if (state == QLatin1String("stalled")) {
        std::optional<QFuture<QueryResult>> sent = user->sendNativeQueryInDatabase(database, sql, stop, {});
        QVERIFY(sent);
        ran = *sent;
    } else {
        if (state == QLatin1String("opening ahead"))
            QTRY_VERIFY_WITH_TIMEOUT(proxy.holdingAnswer(), 10000);
        ran = QtConcurrent::run([user, database, sql, stop] {
            return user->executeNativeQueryInDatabaseSync(database, sql, stop);
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(proxy.holdingAnswer(), 10000);
    stop.stop();
    // Ended by the stop, not by the client's connect time-out (ten seconds,
    // some two thousand turns of this loop) nor by the network's return:
    // the answer stays held.
    PelvorTest::EventLoopTurns turns([&ran] { return !ran.isFinished(); });
    QVERIFY2(!turns.waitForTurns(400, 60000),
             qPrintable(QStringLiteral("still running after %1 turns").arg(turns.count())));
    QVERIFY(proxy.holdingAnswer());
    const QueryResult result = ran.result();
    if (!stalled) {
        QCOMPARE(result.error, StatementStop::stoppedText());
        return;
    }
    // The server ran it; its answer was given up with the session.
    QVERIFY2(result.answerLost, qPrintable(result.error));
    if (state == QLatin1String("stalled with state"))
        QVERIFY2(result.error.contains(QLatin1String("the session's settings")), qPrintable(result.error));
    QVERIFY(user->executeNativeQueryInDatabaseSync(database, UserSql(QStringLiteral("SELECT 3"))).error.isEmpty());
}

void TestStatementStop::stopTellsWhatItCannotDo_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("told");

    QTest::newRow("a COMMIT that waits") << "COMMIT" << "Stop is not applied to a COMMIT or ROLLBACK that runs";
    QTest::newRow("no connection for the KILL")
        << "SELECT SLEEP(20)"
        << "Stop could not reach the server: The server refuses another connection, and no session";
}

// What a stop cannot do at once is told at once: a COMMIT runs on to its
// end, and a KILL that the account's connection limit leaves no connection
// for (the program's session busy too) waits for one.
void TestStatementStop::stopTellsWhatItCannotDo()
{
    QFETCH(QString, statement);
    QFETCH(QString, told);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (v INT) ENGINE=InnoDB")));
    const PelvorTest::LimitedAccount account(db, 2);
    QVERIFY2(account.isCreated(), qPrintable(account.error()));
    DatabaseBridge bridge;
    QString error;
    QVERIFY2(account.connectWithUserSession(bridge, db.name(), &error), qPrintable(error));
    UserSession* user = bridge.userSession();
    ServerSession* program = bridge.programSession();
    const qulonglong userId = PelvorTest::sessionId(*user);
    const qulonglong programId = PelvorTest::sessionId(*program);
    const QString database = db.name();

    AdminConnection blocker;
    QFuture<QueryResult> busy;
    const bool commit = statement == QLatin1String("COMMIT");
    if (commit) {
        QVERIFY(user->executeNativeQueryInDatabaseSync(database, UserSql(QStringLiteral("START TRANSACTION")))
                    .error.isEmpty());
        QVERIFY(user->executeNativeQueryInDatabaseSync(database, UserSql(QStringLiteral("INSERT INTO t VALUES (1)")))
                    .error.isEmpty());
        QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE START")));
        QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE BLOCK_COMMIT")));
    } else {
        busy = QtConcurrent::run([program] { return program->executeNativeQuerySync(QStringLiteral("SELECT SLEEP(20)")); });
        QVERIFY(waitForRunningStatement(db.admin(), programId, QStringLiteral("SELECT SLEEP")));
    }
    auto unblock = qScopeGuard([&] {
        if (commit)
            blocker.exec(QStringLiteral("BACKUP STAGE END"));
        else
            PelvorTest::killQuery(db.admin(), programId);
    });

    const StatementStop stop;
    // Told on whichever thread finds it; kept on this one.
    const auto notices = std::make_shared<QStringList>();
    stop.setUnreachedNotice([this, notices](const QString& text) {
        QMetaObject::invokeMethod(this, [notices, text] { notices->append(text); }, Qt::QueuedConnection);
    });
    QFuture<QueryResult> ran = QtConcurrent::run(
        [user, database, statement, stop] { return user->executeNativeQueryInDatabaseSync(database, UserSql(statement), stop); });
    const auto finish = qScopeGuard([&] { ran.waitForFinished(); });
    QVERIFY(waitForRunningStatement(db.admin(), userId, statement));

    stop.stop();
    PelvorTest::EventLoopTurns turns([notices] { return notices->isEmpty(); });
    QVERIFY2(!turns.waitForTurns(400, 60000), "nothing told");
    QCOMPARE(notices->size(), 1);
    QVERIFY2(notices->first().startsWith(told), qPrintable(notices->first()));
    QVERIFY(!ran.isFinished());

    unblock.dismiss();
    if (commit) {
        QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE END")));
        QVERIFY2(ran.result().error.isEmpty(), qPrintable(ran.result().error));
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
    } else {
        // The KILL goes through the program's session once it is idle.
        QVERIFY(PelvorTest::killQuery(db.admin(), programId));
        QVERIFY(busy.result().error.contains(QLatin1String("interrupted")));
        QVERIFY2(ran.result().error.contains(QLatin1String("interrupted")), qPrintable(ran.result().error));
    }
}

void TestStatementStop::stopUnderConnectionLimit_data()
{
    QTest::addColumn<int>("on");

    QTest::newRow("query tab statement") << int(On::User);
    QTest::newRow("grid write") << int(On::Program);
}

// The account may hold two connections, and the connection's user session
// and program session hold them: the stop's KILL goes through the session
// that is idle, once the server refused the side connection; no refused
// connect is tried again.
void TestStatementStop::stopUnderConnectionLimit()
{
    QFETCH(int, on);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE s (v INT); INSERT INTO s VALUES (0)")));
    const PelvorTest::LimitedAccount account(db, 2);
    QVERIFY2(account.isCreated(), qPrintable(account.error()));
    DatabaseBridge bridge;
    QString error;
    QVERIFY2(account.connectWithUserSession(bridge, db.name(), &error), qPrintable(error));
    QCOMPARE(account.connectionCount(), 2);
    UserSession* user = bridge.userSession();
    ServerSession* program = bridge.programSession();
    const qulonglong id = on == int(On::User) ? PelvorTest::sessionId(*user) : PelvorTest::sessionId(*program);
    const int connectsBefore = account.connectsMade();

    const StatementStop stop;
    const QString database = db.name();
    const QString sleep = QStringLiteral("UPDATE s SET v = SLEEP(20)");
    QFuture<QString> outcome = QtConcurrent::run([user, program, on, database, sleep, stop]() -> QString {
        if (on == int(On::User))
            return user->executeNativeQueryInDatabaseSync(database, UserSql(sleep), stop).error;
        return program->runWriteUnitSync({{sleep, {}, -1}}, WriteUnitMode::Transaction, database, {}, stop).error;
    });
    const auto finish = qScopeGuard([&] { outcome.waitForFinished(); });
    QVERIFY(waitForRunningStatement(db.admin(), id, sleep));

    stop.stop();
    error = outcome.result();
    QVERIFY2(error.contains(QLatin1String("interrupted")), qPrintable(error));
    // One refused connect at most: the first knock at the full server.
    QVERIFY2(account.connectsMade() - connectsBefore <= 1,
             qPrintable(QString::number(account.connectsMade() - connectsBefore)));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT v FROM s")), QByteArray("0"));
    QCOMPARE(account.connectionCount(), 2);
}

void TestStatementStop::stopEndsOpeningTaskSession_data()
{
    QTest::addColumn<QByteArray>("held"); // the answer that does not come

    // The login packet carries the account's name.
    QTest::newRow("logging in") << PelvorTest::serverConnectionInfo().username.toUtf8();
    QTest::newRow("its first statement") << QByteArray("session_track_schema");
}

// A task stopped while its session is still opening (the server's answer
// to its login, or to its first statement, does not come) gets no session,
// at once.
void TestStatementStop::stopEndsOpeningTaskSession()
{
    QFETCH(QByteArray, held);
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    const auto release = qScopeGuard([&] { proxy.releaseHeld(); });

    proxy.holdAnswerTo(held);
    const StatementStop stop;
    QFuture<QString> opened = QtConcurrent::run([&bridge, stop]() -> QString {
        QString error;
        const std::unique_ptr<ServerSession> task = bridge.openTaskSession(&error, stop);
        return task ? QStringLiteral("opened") : error;
    });
    QTRY_VERIFY_WITH_TIMEOUT(proxy.holdingAnswer(), 10000);
    stop.stop();
    // Ended by the stop, not by the client's own connect time-out (ten
    // seconds, some two thousand turns of this loop) nor, for the first
    // statement, by nothing at all: the answer stays held.
    PelvorTest::EventLoopTurns turns([&opened] { return !opened.isFinished(); });
    QVERIFY2(!turns.waitForTurns(400, 60000),
             qPrintable(QStringLiteral("still opening after %1 turns").arg(turns.count())));
    QCOMPARE(opened.result(), StatementStop::stoppedText());
    QVERIFY(proxy.holdingAnswer());
}

void TestStatementStop::stopCutsStalledTaskSession_data()
{
    QTest::addColumn<QString>("operation");

    QTest::newRow("stream (export, dump)") << "stream";
    QTest::newRow("write in a transaction (import, SQL file)") << "write";
}

// The server has answered a task's statement but the answer does not reach
// the program (the network stalls): the stop ends the task at once, and
// what the task wrote in its transaction goes with the session.
void TestStatementStop::stopCutsStalledTaskSession()
{
    QFETCH(QString, operation);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (v INT) ENGINE=InnoDB; INSERT INTO t VALUES (1), (2)")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    const auto release = qScopeGuard([&] { proxy.releaseHeld(); });
    const StatementStop stop;
    QString error;
    std::unique_ptr<ServerSession> task = bridge.openTaskSession(&error, stop);
    QVERIFY2(task, qPrintable(error));
    ServerSession* session = task.get();
    QVERIFY(session->beginTransaction());

    proxy.holdAnswerTo("held_answer");
    QFuture<bool> ran = QtConcurrent::run([session, operation] {
        if (operation == QLatin1String("stream"))
            return session->executeRawStreamingQuery(QStringLiteral("SELECT v FROM t /* held_answer */"), {},
                                                     [](int, const char* const*, const unsigned long*,
                                                        const ServerSession::RawFieldKind*) { return true; })
                   >= 0;
        return bool(session->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES (3) /* held_answer */")));
    });
    QTRY_VERIFY_WITH_TIMEOUT(proxy.holdingAnswer(), 10000);
    const qulonglong id = session->serverSessionId();
    stop.stop();
    // Without the cut it would wait for as long as the network stalls: the
    // answer stays held.
    PelvorTest::EventLoopTurns turns([&ran] { return !ran.isFinished(); });
    QVERIFY2(!turns.waitForTurns(400, 60000),
             qPrintable(QStringLiteral("still running after %1 turns").arg(turns.count())));
    QVERIFY(proxy.holdingAnswer());
    QVERIFY(!ran.result());
    // The server lets the session go, and its transaction with it.
    QTRY_COMPARE_WITH_TIMEOUT(
        db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id)),
        QByteArray("0"), 10000);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("2"));
}

void TestStatementStop::commitIsNeverEnded_data()
{
    QTest::addColumn<QString>("commit");

    QTest::newRow("a task's transaction") << "task transaction";
    QTest::newRow("a task's COMMIT statement") << "task statement";
    QTest::newRow("a grid write's unit") << "write unit";
}

// A COMMIT that waits on the server (another session blocks commits) when
// the stop comes is neither killed nor cut: it goes on, and once commits
// are let through it is made and told as made.
void TestStatementStop::commitIsNeverEnded()
{
    QFETCH(QString, commit);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (v INT) ENGINE=InnoDB")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    const StatementStop stop;
    std::unique_ptr<ServerSession> task;
    ServerSession* session = bridge.programSession();
    const QString insert = QStringLiteral("INSERT INTO %1.t VALUES (5)").arg(db.quotedName());
    if (commit != QLatin1String("write unit")) {
        QString error;
        task = bridge.openTaskSession(&error, stop);
        QVERIFY2(task, qPrintable(error));
        session = task.get();
        QVERIFY(session->beginTransaction());
        QVERIFY2(session->executeUpdateSync(insert), qPrintable(session->lastError()));
    }
    const qulonglong id = PelvorTest::sessionId(*session);

    AdminConnection blocker;
    QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE START")));
    QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE BLOCK_COMMIT")));
    auto unblock = qScopeGuard([&] { blocker.exec(QStringLiteral("BACKUP STAGE END")); });

    QFuture<QString> committed = QtConcurrent::run([&, session]() -> QString {
        if (commit == QLatin1String("task transaction"))
            return session->commitTransaction() ? QString() : session->lastError();
        if (commit == QLatin1String("task statement"))
            return session->executeUpdateSync(QStringLiteral("COMMIT")) ? QString() : session->lastError();
        return session->runWriteUnitSync({{insert, {}, 1}}, WriteUnitMode::Transaction, QString(), {}, stop).error;
    });
    const auto finish = qScopeGuard([&] { committed.waitForFinished(); });
    QVERIFY(waitForRunningStatement(db.admin(), id, QStringLiteral("COMMIT")));

    stop.stop();
    // A stop that reached the COMMIT would end it in a few turns.
    PelvorTest::EventLoopTurns turns([&] { return !committed.isFinished(); });
    QVERIFY2(turns.waitForTurns(60), qPrintable(committed.isFinished() ? committed.result() : QString()));

    unblock.dismiss();
    QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE END")));
    const QString error = committed.result();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
}

PELVOR_TEST_MAIN(TestStatementStop)
#include "tst_statementstop.moc"
