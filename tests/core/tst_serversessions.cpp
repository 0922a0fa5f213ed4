#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "cuttingproxy.h"
#include "testserver.h"

#include <QtConcurrent>

using PelvorTest::AdminConnection;
using PelvorTest::ScratchDatabase;
using PelvorTest::killSessionAndWait;
using PelvorTest::sessionId;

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
    void lostWriteAnswerIsToldUnknown();
    void sessionOpensAgainOnceTheServerIsBack_data();
    void sessionOpensAgainOnceTheServerIsBack();
    void taskSessionIsNeverReplaced();
    void provenReadRefusesWhatWouldWrite();
    void utf8ResultsWhateverTheUserSet();
    void sessionsOpenWhenTheirDatabaseIsGone_data();
    void sessionsOpenWhenTheirDatabaseIsGone();
    void reopenedSessionIsNeverInAnotherDatabase_data();
    void reopenedSessionIsNeverInAnotherDatabase();
    void sessionsOpenInOneSetUpStatement_data();
    void sessionsOpenInOneSetUpStatement();
};

namespace {

// The values of a SELECT's first column, joined by commas.
QString sessionValue(ServerSession* session, const QString& expression)
{
    const QueryResult r = session->executeNativeQuerySync(QStringLiteral("SELECT ") + expression);
    if (!r.error.isEmpty())
        return QStringLiteral("error: ") + r.error;
    QStringList values;
    for (const QVariantList& row : r.rows)
        values << row.value(0).toString();
    return values.join(QLatin1Char(','));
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
        const QueryResult set = bridge.userSession()->executeNativeQuerySync(statement);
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
    QVERIFY(bridge.userSession()->executeNativeQuerySync(QStringLiteral("ROLLBACK")).error.isEmpty());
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
    ServerSession* user = bridge.userSession();
    QVERIFY(user->executeNativeQuerySync(setup).error.isEmpty());

    const qulonglong userId = sessionId(*user);
    if (streamMeetsTheLoss) {
        // A reader of the user's session (an export of the tab's rows) meets
        // the loss: it fails, the user is still to be told.
        QFuture<qint64> stream = QtConcurrent::run([user] {
            return user->executeRawStreamingQuery(QStringLiteral("SELECT SLEEP(5) AS stream_meets_loss"), {}, {});
        });
        QVERIFY(PelvorTest::waitForRunningStatement(db.admin(), userId,
                                                    QStringLiteral("SELECT SLEEP(5) AS stream_meets_loss")));
        proxy.cutAll();
        QCOMPARE(stream.result(), qint64(-1));
        QTRY_COMPARE(db.admin().scalar(
                         QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(userId)),
                     QByteArray("0"));
    } else {
        // The program's session is lost too and reopens by itself, silently:
        // it held nothing of the user's.
        QVERIFY(killSessionAndWait(db.admin(), sessionId(*bridge.programSession())));
        QVERIFY(killSessionAndWait(db.admin(), userId));
        QVERIFY(bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT 1")).error.isEmpty());
    }
    if (serverDownFirst) {
        proxy.setRefusing(true);
        const QueryResult down = user->executeNativeQuerySync(QStringLiteral("DELETE FROM t"));
        QVERIFY2(down.error.startsWith(QLatin1String("Not connected")), qPrintable(down.error));
        proxy.setRefusing(false);
    }

    const QueryResult told = user->executeNativeQuerySync(QStringLiteral("DELETE FROM t"));
    QVERIFY2(told.error.contains(QLatin1String("was not run")) && told.error.contains(QLatin1String("temporary tables")),
             qPrintable(told.error));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("3"));
    // Told once: the next statement runs on the new session.
    QCOMPARE(sessionValue(user, QStringLiteral("COUNT(*) FROM t")), QStringLiteral("3"));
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
    const QueryResult insert =
        bridge.userSession()->executeNativeQueryInDatabaseSync(db.name(), QStringLiteral("INSERT INTO t (v) VALUES (41)"));
    QVERIFY(proxy.triggered());
    QVERIFY(!insert.error.isEmpty());
    QVERIFY(insert.answerLost);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));

    proxy.cutAfterServerAnswers("INSERT INTO t (v) VALUES (42)");
    QVERIFY(!bridge.programSession()->executeUpdateSync(QStringLiteral("INSERT INTO t (v) VALUES (42)")));
    QVERIFY(bridge.programSession()->lastAnswerLost());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("2"));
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
    ServerSession* session = user ? bridge.userSession() : bridge.programSession();
    QCOMPARE(sessionValue(session, QStringLiteral("1")), QStringLiteral("1"));

    proxy.setRefusing(true);
    proxy.cutAll();
    const QueryResult down = session->executeNativeQuerySync(QStringLiteral("SELECT 2"));
    QVERIFY(!down.error.isEmpty());
    QVERIFY(!session->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES (1)")));

    proxy.setRefusing(false);
    QVERIFY2(session->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES (2)")), qPrintable(session->lastError()));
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

// A statement of the user's that would run again only where the server
// proves it only reads: a view over a writing function is refused outside a
// transaction, and nothing is sent inside one.
void TestServerSessions::provenReadRefusesWhatWouldWrite()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2);"
        "CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY);"
        "CREATE FUNCTION noted() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO log VALUES (NULL); RETURN 1; END;"
        "CREATE VIEW v AS SELECT id, noted() AS n FROM t")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    ServerSession* user = bridge.userSession();

    const QueryResult plain = user->executeProvenReadSync(db.name(), QStringLiteral("SELECT COUNT(*) FROM t"));
    QVERIFY2(plain.error.isEmpty(), qPrintable(plain.error));
    QCOMPARE(plain.rows.value(0).value(0).toString(), QStringLiteral("2"));
    const QueryResult writing = user->executeProvenReadSync(db.name(), QStringLiteral("SELECT COUNT(n) FROM v"));
    QVERIFY(!writing.error.isEmpty());
    QVERIFY(!writing.notProvenRead);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM log")), QByteArray("0"));

    QVERIFY(user->executeNativeQuerySync(QStringLiteral("START TRANSACTION")).error.isEmpty());
    const QueryResult inside = user->executeProvenReadSync(db.name(), QStringLiteral("SELECT COUNT(*) FROM t"));
    QVERIFY(inside.notProvenRead);
    QVERIFY(!inside.error.isEmpty());
    QVERIFY(user->isInTransaction());
    QVERIFY(user->executeNativeQuerySync(QStringLiteral("ROLLBACK")).error.isEmpty());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM log")), QByteArray("0"));
}

// A stream of the user's session (an export of a query's rows) reads every
// value in UTF-8 whatever SET NAMES the user sent; the user's setting stays.
void TestServerSessions::utf8ResultsWhateverTheUserSet()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (s VARCHAR(10)) CHARACTER SET utf8mb4;"
                                           "INSERT INTO t VALUES (_utf8mb4 x'C3A9'), (_utf8mb4 x'F09F9880')")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    ServerSession* user = bridge.userSession();
    QVERIFY(user->executeNativeQuerySync(QStringLiteral("SET NAMES latin1")).error.isEmpty());

    QList<QByteArray> values;
    const qint64 rows = user->executeRawStreamingQuery(
        QStringLiteral("SELECT s FROM t ORDER BY s"), {},
        [&](int, const char* const* cells, const unsigned long* lengths, const ServerSession::RawFieldKind*) {
            values.append(QByteArray(cells[0], qsizetype(lengths[0])));
            return true;
        },
        ServerSession::StreamTimeZone::Session, QString(), nullptr, true);
    QCOMPARE(rows, qint64(2));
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

    ServerSession* used = session == QLatin1String("user") ? bridge.userSession() : bridge.programSession();
    if (usedFirst)
        QCOMPARE(sessionValue(used, QStringLiteral("DATABASE()")), gone.name());
    QVERIFY(gone.admin().exec(QStringLiteral("DROP DATABASE ") + gone.quotedName()));
    if (usedFirst)
        QVERIFY(killSessionAndWait(other.admin(), sessionId(*used)));

    std::unique_ptr<ServerSession> task;
    if (session == QLatin1String("task")) {
        QString error;
        task = bridge.openTaskSession(&error);
        QVERIFY2(task, qPrintable(error));
        used = task.get();
    }
    const QueryResult count =
        used->executeNativeQueryInDatabaseSync(other.name(), QStringLiteral("SELECT COUNT(*) FROM t"));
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

    ServerSession* session = user ? bridge.userSession() : bridge.programSession();
    const QueryResult use = session->executeNativeQuerySync(QStringLiteral("USE ") + gone.quotedName());
    QVERIFY2(use.error.isEmpty(), qPrintable(use.error));
    QCOMPARE(sessionValue(session, QStringLiteral("DATABASE()")), gone.name());
    QVERIFY(gone.admin().exec(QStringLiteral("DROP DATABASE ") + gone.quotedName()));
    QVERIFY(killSessionAndWait(profileDb.admin(), sessionId(*session)));

    // The first statement after the loss may be refused to tell it; none
    // of them reaches P's table.
    const QueryResult first = session->executeNativeQuerySync(QStringLiteral("SELECT COUNT(*) FROM t"));
    QVERIFY2(!first.error.isEmpty(), qPrintable(first.rows.value(0).value(0).toString()));
    QCOMPARE(sessionValue(session, QStringLiteral("IFNULL(DATABASE(), 'none')")), QStringLiteral("none"));
    const QueryResult insert = session->executeNativeQuerySync(QStringLiteral("INSERT INTO t VALUES (3)"));
    QVERIFY2(insert.error.contains(QLatin1String("No database selected")), qPrintable(insert.error));
    QCOMPARE(profileDb.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM ") + profileDb.quotedName() + QStringLiteral(".t")).toInt(), 2);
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
    std::unique_ptr<ServerSession> task;
    ServerSession* session = bridge.programSession();
    if (kind == QLatin1String("user")) {
        session = bridge.userSession();
    } else if (kind == QLatin1String("task")) {
        QString error;
        task = bridge.openTaskSession(&error);
        QVERIFY2(task, qPrintable(error));
        session = task.get();
    } else if (kind == QLatin1String("reopened")) {
        QCOMPARE(sessionValue(session, QStringLiteral("1")), QStringLiteral("1"));
        QVERIFY(killSessionAndWait(db.admin(), sessionId(*session)));
        // Told lost or sent on a new session: either way the next one is.
        session->executeNativeQuerySync(QStringLiteral("SELECT 1"));
    }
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

PELVOR_TEST_MAIN(TestServerSessions)
#include "tst_serversessions.moc"
