#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "core/sessionlock.h"
#include "core/usersession.h"
#include "cuttingproxy.h"
#include "eventloopturns.h"
#include "testserver.h"

#include <QtConcurrent>

#include <atomic>
#include <memory>
#include <thread>

using PelvorTest::AdminConnection;

// The user's statement sent from the thread whose event loop reads its
// answer as it comes: taken only when nothing but the answer has to be
// waited for, its outcome that of the blocking run (losses and their
// notices included), the loop free while the answer is out, and a thread
// that wants the session meanwhile, or closes its connection, reads the
// answer there and then instead of waiting for itself.
class TestEventDrivenQuery : public QObject
{
    Q_OBJECT

private slots:
    void sessionLock();
    void takenOnlyWhenReady_data();
    void takenOnlyWhenReady();
    void outcomeOfTheBlockingRun_data();
    void outcomeOfTheBlockingRun();
    void loopTurnsWhileTheAnswerIsOut();
    void ownThreadWantsTheSession_data();
    void ownThreadWantsTheSession();
};

namespace {

std::optional<QFuture<QueryResult>> send(DatabaseBridge& bridge, const QString& database, const QString& text,
                                         std::atomic<int>* done = nullptr)
{
    return bridge.userSession()->sendNativeQueryInDatabase(database, UserSql(text), StatementStop(), [done] {
        if (done)
            ++*done;
    });
}

QueryResult waitForResult(const QFuture<QueryResult>& future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 20000))
        return QueryResult();
    return future.result();
}

} // namespace

// Released by another thread than the one that took it; the holder's own
// thread asking for it finishes the held work first; once handed over, the
// holder's thread waits as any other.
void TestEventDrivenQuery::sessionLock()
{
    SessionLock lock;
    lock.lock();
    QVERIFY(!lock.tryLock());
    std::thread([&] { lock.unlock(); }).join();
    QVERIFY(lock.tryLock());

    int finished = 0;
    lock.holdAcrossEvents([&] {
        ++finished;
        lock.unlock();
    });
    // Another thread waits; this one finishes the work in place.
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        lock.lock();
        otherGotIt = true;
        lock.unlock();
    });
    lock.lock();
    QCOMPARE(finished, 1);
    lock.unlock();
    other.join();
    QVERIFY(otherGotIt);

    QVERIFY(lock.tryLock());
    lock.holdAcrossEvents([&] { ++finished; });
    lock.handOver();
    std::thread releaser([&] {
        QThread::msleep(20);
        lock.unlock();
    });
    lock.lock();
    releaser.join();
    QCOMPARE(finished, 1);
    lock.unlock();
}

void TestEventDrivenQuery::takenOnlyWhenReady_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("taken");

    QTest::newRow("open and idle in its database") << "idle" << true;
    QTest::newRow("open, without a database asked") << "no database" << true;
    QTest::newRow("not opened yet") << "unopened" << false;
    QTest::newRow("in another database") << "other database" << false;
    QTest::newRow("another statement runs") << "busy" << false;
}

// What is not taken is left untouched: nothing sent, the session where it
// was, for the blocking run to do it all.
void TestEventDrivenQuery::takenOnlyWhenReady()
{
    QFETCH(QString, state);
    QFETCH(bool, taken);
    PELVOR_SCRATCH_DATABASE(db);
    AdminConnection& admin = db.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE t (v INT); INSERT INTO t VALUES (1)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    UserSession* user = bridge.userSession();
    QFuture<QueryResult> busy;
    if (state != QLatin1String("unopened"))
        QVERIFY(PelvorTest::userRuns(*user, QStringLiteral("SELECT 1")));
    if (state == QLatin1String("busy")) {
        const qulonglong id = PelvorTest::sessionId(*user);
        busy = QtConcurrent::run([user] { return PelvorTest::userRun(*user, QStringLiteral("SELECT SLEEP(0.5)")); });
        QVERIFY(PelvorTest::waitForRunningStatement(admin, id, QStringLiteral("SELECT SLEEP")));
    }
    const QString database = state == QLatin1String("other database") ? QStringLiteral("mysql")
                             : state == QLatin1String("no database")  ? QString()
                                                                      : db.name();
    admin.exec(QStringLiteral("FLUSH STATUS"));
    std::atomic<int> done{0};
    const auto sent = send(bridge, database, QStringLiteral("INSERT INTO %1.t VALUES (2)").arg(db.name()), &done);
    QCOMPARE(sent.has_value(), taken);
    if (taken) {
        const QueryResult result = waitForResult(*sent);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.affectedRows, quint64(1));
        QTRY_COMPARE(done.load(), 1);
        QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("2"));
    } else {
        QCOMPARE(done.load(), 0);
        QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
    }
    if (busy.isValid())
        QVERIFY(busy.result().error.isEmpty());
    // The session stayed in the tab's database (a USE would have moved it).
    if (state == QLatin1String("other database"))
        QCOMPARE(PelvorTest::userValue(*user, QStringLiteral("SELECT DATABASE()")).toString(), db.name());
}

void TestEventDrivenQuery::outcomeOfTheBlockingRun_data()
{
    QTest::addColumn<QString>("before");   // on the user's session first
    QTest::addColumn<bool>("killed");      // the session is then killed on the server
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");         // -1: no result set
    QTest::addColumn<QString>("lastValue"); // the last row's first value
    QTest::addColumn<QString>("error");    // the start of the error, or empty
    QTest::addColumn<QString>("check");    // on the server afterwards
    QTest::addColumn<QByteArray>("expected");

    const QString count = QStringLiteral("SELECT COUNT(*) FROM t");
    QTest::newRow("rows") << "" << false << "SELECT v FROM t ORDER BY v" << 3 << "3" << "" << count
                          << QByteArray("3");
    QTest::newRow("more rows than are taken here")
        << "" << false << "SELECT seq FROM seq_1_to_2500" << 2500 << "2500" << "" << count << QByteArray("3");
    QTest::newRow("a write") << "" << false << "INSERT INTO t VALUES (4)" << -1 << "" << "" << count
                             << QByteArray("4");
    QTest::newRow("results after the first") << "" << false << "SELECT 1 AS a; INSERT INTO t VALUES (5)" << 1
                                             << "1" << "" << count << QByteArray("4");
    QTest::newRow("a later result fails")
        << "" << false << "SELECT 1 AS a; SELECT * FROM missing" << -1 << "" << "Table '" << count << QByteArray("3");
    QTest::newRow("refused by the server") << "" << false << "SELEC 1" << -1 << "" << "You have an error" << count
                                           << QByteArray("3");
    // A session that held nothing is replaced silently, and a read that
    // never reached the server runs on the new one.
    QTest::newRow("lost, holding nothing") << "" << true << "SELECT v FROM t ORDER BY v" << 3 << "3" << "" << count
                                           << QByteArray("3");
    // One that held state: the loss is told, and nothing runs without it.
    QTest::newRow("lost, holding a variable")
        << "SET @a = 99" << true << "INSERT INTO t VALUES (@a)" << -1 << "" << "Lost connection" << count
        << QByteArray("3");
}

void TestEventDrivenQuery::outcomeOfTheBlockingRun()
{
    QFETCH(QString, before);
    QFETCH(bool, killed);
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(QString, lastValue);
    QFETCH(QString, error);
    QFETCH(QString, check);
    QFETCH(QByteArray, expected);

    for (const bool eventDriven : {false, true}) {
        PELVOR_SCRATCH_DATABASE(db);
        AdminConnection& admin = db.admin();
        QVERIFY(admin.exec(QStringLiteral("CREATE TABLE t (v INT); INSERT INTO t VALUES (1), (2), (3)")));
        DatabaseBridge bridge;
        CONNECT_OR_FAIL(bridge, db.name());
        UserSession* user = bridge.userSession();
        QVERIFY(PelvorTest::userRuns(*user, before.isEmpty() ? QStringLiteral("SELECT 1") : before));
        if (killed)
            QVERIFY(PelvorTest::killSessionAndWait(admin, PelvorTest::sessionId(*user)));
        QueryResult result;
        if (eventDriven) {
            const auto sent = send(bridge, db.name(), text);
            QVERIFY(sent);
            result = waitForResult(*sent);
        } else {
            result = user->executeNativeQueryInDatabaseSync(db.name(), UserSql(text));
        }
        const QString via = eventDriven ? QStringLiteral("event-driven: ") : QStringLiteral("blocking: ");
        if (error.isEmpty())
            QVERIFY2(result.error.isEmpty(), qPrintable(via + result.error));
        else
            QVERIFY2(result.error.startsWith(error), qPrintable(via + result.error));
        QCOMPARE(result.columns.isEmpty() ? -1 : int(result.rows.size()), rows);
        if (rows > 0)
            QCOMPARE(result.rows.last().first().toString(), lastValue);
        QCOMPARE(admin.scalar(check), expected);
        // The session goes on: its next statement runs.
        QCOMPARE(PelvorTest::userValue(*user, QStringLiteral("SELECT 7")).toString(), QStringLiteral("7"));
    }
}

// The thread's event loop goes on while the answer is held back, and the
// answer is read when it comes.
void TestEventDrivenQuery::loopTurnsWhileTheAnswerIsOut()
{
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    QVERIFY(PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("SELECT 1")));
    proxy.holdAnswerTo("held_answer");
    const auto sent = send(bridge, db.name(), QStringLiteral("SELECT 42 AS held_answer"));
    QVERIFY(sent);
    QTRY_VERIFY(proxy.holdingAnswer());
    PelvorTest::EventLoopTurns turns([&] { return !sent->isFinished(); });
    QVERIFY(turns.waitForTurns(10));
    QVERIFY(!sent->isFinished());
    proxy.releaseHeld();
    const QueryResult result = waitForResult(*sent);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.rows.value(0).value(0).toString(), QStringLiteral("42"));
}

void TestEventDrivenQuery::ownThreadWantsTheSession_data()
{
    QTest::addColumn<QString>("meanwhile");

    QTest::newRow("a statement of its own") << "statement";
    QTest::newRow("closing the session") << "close";
    QTest::newRow("closing the connection") << "bridge";
    // About to block until a task on the pool ends, which waits for the
    // session itself.
    QTest::newRow("waiting for a task on the session") << "task";
}

// The thread whose loop was to read the answer asks for the session (or
// closes it) before the answer came: the answer is read there and then, the
// statement's outcome is whole, and nothing waits for itself.
void TestEventDrivenQuery::ownThreadWantsTheSession()
{
    QFETCH(QString, meanwhile);
    PELVOR_SCRATCH_DATABASE(db);
    auto bridge = std::make_unique<DatabaseBridge>();
    CONNECT_OR_FAIL(*bridge, db.name());
    UserSession* user = bridge->userSession();
    QVERIFY(PelvorTest::userRuns(*user, QStringLiteral("SELECT 1")));
    std::atomic<int> done{0};
    const auto sent = send(*bridge, db.name(), QStringLiteral("SELECT SLEEP(0.3) AS s, 7 AS v"), &done);
    QVERIFY(sent);
    QVERIFY(!sent->isFinished());
    if (meanwhile == QLatin1String("statement"))
        QCOMPARE(PelvorTest::userValue(*user, QStringLiteral("SELECT 8")).toString(), QStringLiteral("8"));
    else if (meanwhile == QLatin1String("close"))
        user->close();
    else if (meanwhile == QLatin1String("task")) {
        const QFuture<QVariant> task = QtConcurrent::run(
            [user] { return PelvorTest::userValue(*user, QStringLiteral("SELECT 9")); });
        SessionLock::finishHeldByThisThread();
        QCOMPARE(task.result().toString(), QStringLiteral("9"));
    }
    else
        bridge.reset();
    QVERIFY(sent->isFinished());
    QCOMPARE(done.load(), 1);
    const QueryResult result = sent->result();
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.rows.value(0).value(1).toString(), QStringLiteral("7"));
}

PELVOR_TEST_MAIN(TestEventDrivenQuery)
#include "tst_eventdrivenquery.moc"
