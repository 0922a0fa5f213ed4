#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "cuttingproxy.h"
#include "testserver.h"

#include <QScopeGuard>
#include <QtConcurrent>

using PelvorTest::AdminConnection;
using PelvorTest::ScratchDatabase;
using PelvorTest::killSessionAndWait;
using PelvorTest::sessionId;
using PelvorTest::waitForRunningStatement;

// The reconnect rule, against the real server: a lost session comes back with
// its database, never inside a transaction, never hiding the settings it
// lost, and a statement that may have run is never sent twice.
class TestBridgeReconnect : public QObject
{
    Q_OBJECT

private slots:
    void reconnectRestoresSchema();
    void reconnectNeverSwitchesSchema();
    void killedWriteIsNotRepeated();
    void writeThatRanIsNeverSentTwice();
    void writingReadIsNeverSentTwice_data();
    void writingReadIsNeverSentTwice();
    void lostTransactionIsNotReplaced_data();
    void lostTransactionIsNotReplaced();
    void schemaRestoredWithoutServerDefaultTracking();
    void lostSessionSettingsAreNotHidden_data();
    void lostSessionSettingsAreNotHidden();
};

namespace {

// Both scratch databases get an empty table t (id INT).
bool createTableInBoth(ScratchDatabase& first, ScratchDatabase& second)
{
    const QString create = QStringLiteral("CREATE TABLE t (id INT)");
    return first.admin().exec(create) && second.admin().exec(create);
}

} // namespace

void TestBridgeReconnect::reconnectRestoresSchema()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase other(QStringLiteral("other"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    QVERIFY(PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("USE `%1`").arg(other.name())));

    const qulonglong before = sessionId(*bridge.userSession());
    QVERIFY(killSessionAndWait(db.admin(), before));
    const QueryResult r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT DATABASE(), CONNECTION_ID()")));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.rows.first().at(0).toString(), other.name());
    QVERIFY(r.rows.first().at(1).toULongLong() != before);
    QCOMPARE(bridge.connectionInfo().database, db.name());

    // The same after a reconnect on "server gone".
    const qulonglong second = sessionId(*bridge.userSession());
    QVERIFY(killSessionAndWait(db.admin(), second));
    QVERIFY(!PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("DO 1"))); // lost during the query: not repeated
    // A session known to be lost is opened anew by the next statement, in
    // the database it had.
    QCOMPARE(PelvorTest::userValue(*bridge.userSession(), QStringLiteral("SELECT DATABASE()")).toString(), other.name());
}

void TestBridgeReconnect::reconnectNeverSwitchesSchema()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase other(QStringLiteral("other"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(createTableInBoth(db, other));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    QVERIFY(PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("USE `%1`").arg(other.name())));

    // The chosen schema vanishes with the session: the profile's schema
    // holds a table of the same name, which must not receive the row.
    QVERIFY(other.admin().exec(QStringLiteral("DROP DATABASE `%1`").arg(other.name())));
    QVERIFY(killSessionAndWait(db.admin(), sessionId(*bridge.userSession())));
    // The read that finds the session gone runs again on the new session
    // (the server proves it reads), which opened in no database, never in
    // the profile's.
    QCOMPARE(PelvorTest::userValue(*bridge.userSession(), QStringLiteral("SELECT DATABASE() IS NULL")).toInt(), 1);
    const QueryResult insert = PelvorTest::userRun(*bridge.userSession(), QStringLiteral("INSERT INTO t VALUES (1)"));
    QVERIFY2(insert.error.contains(QLatin1String("No database selected")), qPrintable(insert.error));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

void TestBridgeReconnect::killedWriteIsNotRepeated()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    QVERIFY(killSessionAndWait(db.admin(), sessionId(*bridge.programSession())));
    QVERIFY(!bridge.programSession()->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES ()")));
    QVERIFY2(bridge.programSession()->lastError().startsWith(QLatin1String("Query failed: ")), qPrintable(bridge.programSession()->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));

    // The session is known gone now: the next write reconnects and runs once.
    QVERIFY2(bridge.programSession()->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES ()")), qPrintable(bridge.programSession()->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
}

void TestBridgeReconnect::writeThatRanIsNeverSentTwice()
{
    PELVOR_SCRATCH_DATABASE(db);
    // A non-transactional row is written, then the trigger waits: the kill
    // lands after the write has happened.
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY) ENGINE=MyISAM;"
        "CREATE TRIGGER slow AFTER INSERT ON t FOR EACH ROW SET @pause = SLEEP(2)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    ServerSession* program = bridge.programSession();
    const qulonglong id = sessionId(*program);

    QFuture<UpdateOutcome> insert =
        QtConcurrent::run([program] { return program->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES ()")); });
    // The table is locked while the trigger waits; the session's state shows it.
    QTRY_COMPARE(db.admin().scalar(
                     QStringLiteral("SELECT STATE FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id)),
                 QByteArray("User sleep"));
    // The client sees the lost connection before the killed session has
    // finished; count only once the server has closed it.
    QVERIFY(killSessionAndWait(db.admin(), id));
    const UpdateOutcome inserted = insert.result();
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
    QVERIFY2(!inserted, qPrintable(program->lastError()));
    QVERIFY2(program->lastError().contains(QLatin1String("Lost connection")), qPrintable(program->lastError()));
    QVERIFY(inserted.answerLost);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));

    // A read killed the same way is answered after one reconnect (a long
    // one that calls nothing: what runs again must be proven a read).
    const qulonglong readerId = sessionId(*program);
    const QString longRead = QStringLiteral("SELECT COUNT(*) FROM t JOIN seq_1_to_20000000 s WHERE s.seq % 3 < 5");
    QFuture<QueryResult> read = bridge.executeNativeQuery(longRead);
    QVERIFY(waitForRunningStatement(db.admin(), readerId, longRead));
    QVERIFY(db.admin().exec(QStringLiteral("KILL %1").arg(readerId)));
    const QueryResult r = read.result();
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.rows.first().first(), QVariant(qlonglong(20000000)));
}

void TestBridgeReconnect::writingReadIsNeverSentTwice_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("answered"); // sent again on a new session and answered

    QTest::newRow("stored function") << "SELECT stamp() AS n" << false;
    // A keyword the server gives way to a stored function of that name: the
    // new session's catalog says so before anything is sent again.
    QTest::newRow("stored function named like a keyword") << "SELECT columns(5) AS n" << false;
    QTest::newRow("plain read") << "SELECT COUNT(*) AS n FROM stamps" << true;
}

// The server ran the statement and answered; the answer was lost with the
// connection. A read that wrote is told as lost, never run again.
void TestBridgeReconnect::writingReadIsNeverSentTwice()
{
    QFETCH(QString, statement);
    QFETCH(bool, answered);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE stamps (id INT AUTO_INCREMENT PRIMARY KEY);"
        "CREATE FUNCTION stamp() RETURNS INT MODIFIES SQL DATA "
        "BEGIN INSERT INTO stamps VALUES (NULL); RETURN LAST_INSERT_ID(); END;"
        "CREATE FUNCTION columns(x INT) RETURNS INT MODIFIES SQL DATA "
        "BEGIN INSERT INTO stamps VALUES (NULL); RETURN x; END")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.userSession()->lastError()));

    proxy.cutAfterServerAnswers(statement.toUtf8());
    const QueryResult result = bridge.userSession()->executeNativeQueryInDatabaseSync(db.name(), UserSql(statement));
    QVERIFY(proxy.triggered());
    if (answered) {
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(!result.answerLost);
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM stamps")), QByteArray("0"));
        return;
    }
    QVERIFY2(result.error.contains(QLatin1String("Lost connection")), qPrintable(result.error));
    QVERIFY(result.answerLost);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM stamps")), QByteArray("1"));
    // The next statement runs on a new session, in the same database.
    const QueryResult next = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT COUNT(*) FROM stamps")));
    QVERIFY2(next.error.isEmpty(), qPrintable(next.error));
    QCOMPARE(next.rows.value(0).value(0).toString(), QStringLiteral("1"));
}

void TestBridgeReconnect::lostTransactionIsNotReplaced_data()
{
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QString>("ending");

    QTest::newRow("START TRANSACTION, ROLLBACK") << "START TRANSACTION" << "ROLLBACK";
    QTest::newRow("autocommit off, ROLLBACK") << "SET autocommit = 0" << "ROLLBACK";
    QTest::newRow("autocommit off, ROLLBACK WORK") << "SET autocommit = 0" << "ROLLBACK WORK";
}

// A transaction lost with the user's session is never replaced by a new
// session: the statement that meets the loss says so, every later one is
// refused, and a COMMIT, however often sent, never reads as a success, until
// the user's ROLLBACK ends it.
void TestBridgeReconnect::lostTransactionIsNotReplaced()
{
    QFETCH(QString, opening);
    QFETCH(QString, ending);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    UserSession* user = bridge.userSession();
    using PelvorTest::userRun;

    QVERIFY(PelvorTest::userRuns(*user, opening));
    QVERIFY(PelvorTest::userRuns(*user, QStringLiteral("INSERT INTO t VALUES (1)")));

    QVERIFY(killSessionAndWait(db.admin(), sessionId(*user)));
    const QueryResult met = userRun(*user, QStringLiteral("INSERT INTO t VALUES (2)"));
    QVERIFY2(met.error.contains(QLatin1String("inside a transaction")), qPrintable(met.error));
    QVERIFY(user->isInTransaction());
    // Every further statement of the broken transaction is refused, reads
    // included; so is every COMMIT.
    QVERIFY(!userRun(*user, QStringLiteral("INSERT INTO t VALUES (3)")).error.isEmpty());
    QVERIFY(!userRun(*user, QStringLiteral("SELECT 1")).error.isEmpty());
    int completed = -1;
    QVERIFY(!user->executeScriptInDatabaseSync(QString(), UserSql(QStringLiteral("INSERT INTO t VALUES (4)")),
                                               &completed));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QueryResult commit = userRun(*user, QStringLiteral("COMMIT"));
        QVERIFY2(commit.error.contains(QLatin1String("Nothing was committed")), qPrintable(commit.error));
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));

    const QueryResult rolledBack = userRun(*user, ending);
    QVERIFY2(rolledBack.error.isEmpty(), qPrintable(rolledBack.error));
    QVERIFY(!user->isInTransaction());

    // Once the user has ended it, the next statement runs on a new session
    // (autocommit on again: the loss was told).
    const QueryResult next = userRun(*user, QStringLiteral("INSERT INTO t VALUES (5)"));
    QVERIFY2(next.error.isEmpty(), qPrintable(next.error));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM t")), QByteArray("5"));
}

// A server whose default does not report the current database: the bridge
// asks for it on its own session, so a reconnect goes back to the database
// the session had chosen, never silently to the profile's.
void TestBridgeReconnect::schemaRestoredWithoutServerDefaultTracking()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase other(QStringLiteral("other"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(createTableInBoth(db, other));

    AdminConnection& admin = db.admin();
    const QByteArray tracking = admin.scalar(QStringLiteral("SELECT @@GLOBAL.session_track_schema"));
    QVERIFY(!tracking.isEmpty());
    DatabaseBridge bridge;
    {
        QVERIFY(admin.exec(QStringLiteral("SET GLOBAL session_track_schema = OFF")));
        const auto restore = qScopeGuard([&] {
            admin.exec(QStringLiteral("SET GLOBAL session_track_schema = %1").arg(QString::fromLatin1(tracking)));
        });
        CONNECT_OR_FAIL(bridge, db.name());
    }
    QVERIFY(PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("USE `%1`").arg(other.name())));

    QVERIFY(killSessionAndWait(admin, sessionId(*bridge.userSession())));
    // A read meets the loss and is sent again on a new session, in the
    // database the session had chosen.
    const QueryResult read = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT DATABASE()")));
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.rows.value(0).value(0).toString(), other.name());
    const QueryResult insert = PelvorTest::userRun(*bridge.userSession(), QStringLiteral("INSERT INTO t VALUES (1)"));
    QVERIFY2(insert.error.isEmpty(), qPrintable(insert.error));
    QCOMPARE(other.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

void TestBridgeReconnect::lostSessionSettingsAreNotHidden_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("settingsLost"); // false: nothing the new session lacks
    QTest::addColumn<QString>("rowsAfter");  // ids in t after the statement and one more insert

    QTest::newRow("sql_mode") << "SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO'"
                              << "INSERT INTO t (id, v) VALUES (0, 'zero')" << true << "1";
    // A read the bridge would otherwise send again: it would answer NULL.
    QTest::newRow("user variable") << "SET @owner = 'me'" << "SELECT @owner" << true << "1";
    QTest::newRow("temporary table") << "CREATE TEMPORARY TABLE tmp (v VARCHAR(10))"
                                     << "SELECT COUNT(*) FROM tmp" << true << "1";
    QTest::newRow("table lock") << "LOCK TABLES t WRITE" << "INSERT INTO t (v) VALUES ('locked')" << true << "1";
    // Only the current database changed: the reconnect restores it, so a
    // read is answered on the new session as before.
    QTest::newRow("database only") << "USE `%1`" << "SELECT COUNT(*) FROM t" << false << "1";
}

// Once the caller has changed its session, a lost connection is never
// hidden: the statement that meets the loss fails and says why, and the
// statements after it run on a new session without the old settings.
void TestBridgeReconnect::lostSessionSettingsAreNotHidden()
{
    QFETCH(QString, setup);
    QFETCH(QString, statement);
    QFETCH(bool, settingsLost);
    QFETCH(QString, rowsAfter);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10))")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    UserSession* user = bridge.userSession();
    const QueryResult set = PelvorTest::userRun(*user, setup.arg(db.name()));
    QVERIFY2(set.error.isEmpty(), qPrintable(set.error));
    const qulonglong before = sessionId(*user);
    QVERIFY(killSessionAndWait(db.admin(), before));

    const QueryResult met = PelvorTest::userRun(*user, statement);
    if (settingsLost) {
        QVERIFY2(met.error.contains(QLatin1String("not run again")) && met.error.contains(QLatin1String("settings")),
                 qPrintable(met.error));
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
    } else {
        QVERIFY2(met.error.isEmpty(), qPrintable(met.error));
    }

    // The next statements run on the new session, which has none of the
    // old settings (an id of 0 is numbered again, @owner is NULL).
    const QueryResult next = PelvorTest::userRun(*user, QStringLiteral("INSERT INTO t (id, v) VALUES (0, @owner)"));
    QVERIFY2(next.error.isEmpty(), qPrintable(next.error));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), rowsAfter.toLatin1());
    QVERIFY(sessionId(*bridge.userSession()) != before);
    QVERIFY(!bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT @@SESSION.sql_mode")))
                 .rows.value(0)
                 .value(0)
                 .toString()
                 .contains(QLatin1String("NO_AUTO_VALUE_ON_ZERO")));
}

PELVOR_TEST_MAIN(TestBridgeReconnect)
#include "tst_bridgereconnect.moc"
