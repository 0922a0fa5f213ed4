#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "cuttingproxy.h"
#include "testserver.h"

#include <QSignalSpy>

#include <algorithm>

using PelvorTest::CuttingProxy;
using PelvorTest::killSessionAndWait;
using PelvorTest::sessionId;
using Status = WriteUnitResult::Status;

Q_DECLARE_METATYPE(QList<WriteStatement>)

namespace {

WriteStatement statement(const QString& sql, const QList<QVariant>& params = {}, qint64 expectedRows = -1)
{
    WriteStatement s;
    s.sql = sql;
    s.params = params;
    s.expectedRows = expectedRows;
    return s;
}

QByteArray rowsOf(PelvorTest::AdminConnection& admin)
{
    return admin.scalar(QStringLiteral("SELECT IFNULL(GROUP_CONCAT(id, ':', v ORDER BY id), '') FROM t"));
}

// A statement on t that reaches the rows `where` names, checked first by the
// same condition in CheckFirst units.
WriteStatement checked(const QString& head, const QList<QVariant>& params, const QString& where,
                       const QList<QVariant>& whereParams)
{
    WriteStatement s = statement(head + QStringLiteral(" WHERE ") + where, params + whereParams, 1);
    s.check = QStringLiteral("SELECT COUNT(*) FROM t WHERE ") + where;
    s.checkParams = whereParams;
    return s;
}

// Whether another session can write to t at once: no table lock was left.
bool tableIsFree(PelvorTest::AdminConnection& admin)
{
    return admin.exec(QStringLiteral("SET SESSION lock_wait_timeout = 1; UPDATE t SET n = NULL WHERE id = 0;"
                                     "SET SESSION lock_wait_timeout = DEFAULT"));
}

} // namespace

// Units of writes against the real server: all or nothing on the session
// they began on, never inside another user's transaction, every row count
// and warning told, and a lost answer to COMMIT told as unknown.
class TestWriteUnit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void outcome_data();
    void outcome();
    void neverInsideAnotherTransaction_data();
    void neverInsideAnotherTransaction();
    void lostProgramSessionReopensForTheUnit();
    void warningsAreTold();
    void lostAnswer_data();
    void lostAnswer();
    void tablesWithoutTransactions_data();
    void tablesWithoutTransactions();
    void tableIsHeldBetweenChecksAndWrites();
    void failedInsertsIdIsReadInTheUnit_data();
    void failedInsertsIdIsReadInTheUnit();
    void tableLocksOfAQueryTabHoldTheUnit_data();
    void tableLocksOfAQueryTabHoldTheUnit();
    void programWritesRunInUtf8_data();
    void programWritesRunInUtf8();

private:
    std::unique_ptr<PelvorTest::ScratchDatabase> m_db;
};

void TestWriteUnit::init()
{
    PELVOR_REQUIRE_SERVER();
    m_db = std::make_unique<PelvorTest::ScratchDatabase>(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    QVERIFY(m_db->admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10) NOT NULL, n TINYINT NULL);"
        "INSERT INTO t (id, v) VALUES (1, 'a'), (2, 'b')")));
}

void TestWriteUnit::outcome_data()
{
    QTest::addColumn<QList<WriteStatement>>("statements");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("failedIndex");
    QTest::addColumn<QByteArray>("rowsAfter");

    const QString update = QStringLiteral("UPDATE t SET v = ? WHERE id = ?");
    const QString insert = QStringLiteral("INSERT INTO t (v) VALUES (?)");
    QTest::newRow("all run") << QList<WriteStatement>{statement(update, {"x", 1}, 1), statement(insert, {"c"}, 1)}
                             << int(Status::Committed) << -1 << QByteArray("1:x,2:b,3:c");
    // Found rows, not changed rows: the same value again still counts.
    QTest::newRow("unchanged value found") << QList<WriteStatement>{statement(update, {"b", 2}, 1)}
                                           << int(Status::Committed) << -1 << QByteArray("1:a,2:b");
    QTest::newRow("failure rolls back") << QList<WriteStatement>{statement(insert, {"c"}), statement(insert, {QVariant()})}
                                        << int(Status::RolledBack) << 1 << QByteArray("1:a,2:b");
    QTest::newRow("row gone") << QList<WriteStatement>{statement(update, {"x", 1}, 1), statement(update, {"y", 9}, 1)}
                              << int(Status::RolledBack) << 1 << QByteArray("1:a,2:b");
    QTest::newRow("more rows than meant")
        << QList<WriteStatement>{statement(QStringLiteral("DELETE FROM t WHERE id > ?"), {0}, 1)}
        << int(Status::RolledBack) << 0 << QByteArray("1:a,2:b");
    QTest::newRow("parameter count") << QList<WriteStatement>{statement(insert, {"c"}), statement(update, {"x"})}
                                     << int(Status::RolledBack) << 1 << QByteArray("1:a,2:b");
}

void TestWriteUnit::outcome()
{
    QFETCH(QList<WriteStatement>, statements);
    QFETCH(int, status);
    QFETCH(int, failedIndex);
    QFETCH(QByteArray, rowsAfter);
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());

    const WriteUnitResult result = bridge.runWriteUnit(statements).result();
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.failedIndex, failedIndex);
    QCOMPARE(rowsOf(m_db->admin()), rowsAfter);
    QVERIFY(!bridge.programSession()->isInTransaction());
    if (result.ok()) {
        QCOMPARE(result.affectedRows.size(), statements.size());
        QVERIFY(result.error.isEmpty());
    } else {
        QVERIFY(!result.error.isEmpty());
    }
    // The connection is free and in autocommit afterwards.
    QVERIFY(bridge.programSession()->executeUpdateSync(QStringLiteral("INSERT INTO t (id, v) VALUES (50, 'z')")));
    QCOMPARE(m_db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE id = 50")), QByteArray("1"));
}

void TestWriteUnit::neverInsideAnotherTransaction_data()
{
    QTest::addColumn<QString>("opening");
    QTest::addColumn<int>("mode");
    QTest::newRow("START TRANSACTION") << "START TRANSACTION" << int(WriteUnitMode::Transaction);
    QTest::newRow("autocommit off") << "SET autocommit = 0" << int(WriteUnitMode::Transaction);
    QTest::newRow("DDL alone") << "BEGIN" << int(WriteUnitMode::Single);
}

void TestWriteUnit::neverInsideAnotherTransaction()
{
    QFETCH(QString, opening);
    QFETCH(int, mode);
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());
    // A query tab's work on the shared connection, not yet committed.
    QVERIFY(bridge.executeNativeQuery(opening).result().error.isEmpty());
    QVERIFY(bridge.executeNativeQuery(QStringLiteral("DELETE FROM t WHERE id = 1")).result().error.isEmpty());
    QVERIFY(bridge.programSession()->isInTransaction());

    const QList<WriteStatement> unit{statement(mode == int(WriteUnitMode::Single)
                                                   ? QStringLiteral("ALTER TABLE t ADD COLUMN w INT")
                                                   : QStringLiteral("INSERT INTO t (v) VALUES ('grid')"))};
    const WriteUnitResult result = bridge.programSession()->runWriteUnitSync(unit, WriteUnitMode(mode));
    QCOMPARE(int(result.status), int(Status::SessionHeld));
    QVERIFY(result.error.contains(QLatin1String("transaction")));

    // The query tab's ROLLBACK still undoes its own work, and nothing of the unit is there.
    QVERIFY(bridge.executeNativeQuery(QStringLiteral("ROLLBACK")).result().error.isEmpty());
    QCOMPARE(rowsOf(m_db->admin()), QByteArray("1:a,2:b"));
    QCOMPARE(m_db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE "
                                                 "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 't'")),
             QByteArray("3"));
}

// A session that held settings is lost: the unit must not begin on a new
// session that lacks them, and nothing of it may run in autocommit there.
// Sent again, it runs once on the new session.
// The program's session holds nothing of a user's: lost while idle, it is
// opened anew by the unit's first statement, before anything of the unit went
// out, and the unit runs once. The user's settings stay the user's.
void TestWriteUnit::lostProgramSessionReopensForTheUnit()
{
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());
    QVERIFY(bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SET @tab = 1"))).error.isEmpty());
    const qulonglong before = sessionId(*bridge.programSession());
    QVERIFY(killSessionAndWait(m_db->admin(), before));

    const QList<WriteStatement> unit{statement(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {"new"}, 1),
                                     statement(QStringLiteral("DELETE FROM t WHERE id = ?"), {1}, 1)};
    const WriteUnitResult result = bridge.programSession()->runWriteUnitSync(unit);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(rowsOf(m_db->admin()), QByteArray("2:b,3:new"));
    QCOMPARE(result.insertIds.value(0), quint64(3));
    QVERIFY(sessionId(*bridge.programSession()) != before);
    QCOMPARE(bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT @tab"))).rows.value(0).value(0).toInt(), 1);
}

void TestWriteUnit::warningsAreTold()
{
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());
    QVERIFY(bridge.executeNativeQuery(QStringLiteral("SET SESSION sql_mode = ''")).result().error.isEmpty());
    const WriteUnitResult result =
        bridge.programSession()->runWriteUnitSync({statement(QStringLiteral("UPDATE t SET n = ?, v = ? WHERE id = ?"), {300, "abcdefghijkl", 1}, 1),
                                 statement(QStringLiteral("UPDATE t SET n = ? WHERE id = ?"), {-300, 2}, 1)});
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.warningCount, quint64(3));
    QCOMPARE(result.warnings.size(), 3);
    QVERIFY2(result.warnings.first().startsWith(QLatin1String("Warning 1264: Out of range")),
             qPrintable(result.warnings.first()));
    QCOMPARE(m_db->admin().scalar(QStringLiteral("SELECT CONCAT(n, ',', v) FROM t WHERE id = 1")),
             QByteArray("127,abcdefghij"));
}

void TestWriteUnit::lostAnswer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<bool>("afterAnswer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("rowsAfter");

    // The server committed; the client cannot know.
    QTest::newRow("COMMIT answered, answer lost") << int(WriteUnitMode::Transaction) << QByteArray("COMMIT") << true
                                                  << int(Status::OutcomeUnknown) << QByteArray("1:a,3:c");
    // The server never got COMMIT: the open transaction dies with the session.
    QTest::newRow("COMMIT never sent") << int(WriteUnitMode::Transaction) << QByteArray("COMMIT") << false
                                       << int(Status::OutcomeUnknown) << QByteArray("1:a,2:b");
    QTest::newRow("lost inside the unit") << int(WriteUnitMode::Transaction) << QByteArray("DELETE") << false
                                          << int(Status::RolledBack) << QByteArray("1:a,2:b");
    QTest::newRow("DDL answered, answer lost") << int(WriteUnitMode::Single) << QByteArray("DELETE") << true
                                               << int(Status::OutcomeUnknown) << QByteArray("1:a,3:c");
    // Without transactions the INSERT before it stays whatever became of it.
    QTest::newRow("check first, answered, answer lost") << int(WriteUnitMode::CheckFirst) << QByteArray("DELETE")
                                                        << true << int(Status::OutcomeUnknown) << QByteArray("1:a,3:c");
    QTest::newRow("check first, lost on the way") << int(WriteUnitMode::CheckFirst) << QByteArray("DELETE") << false
                                                  << int(Status::OutcomeUnknown) << QByteArray("1:a,2:b,3:c");
}

void TestWriteUnit::lostAnswer()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, marker);
    QFETCH(bool, afterAnswer);
    QFETCH(int, status);
    QFETCH(QByteArray, rowsAfter);
    CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(m_db->name())), qPrintable(bridge.lastError()));

    if (afterAnswer)
        proxy.cutAfterServerAnswers(marker);
    else
        proxy.cutBeforeSending(marker);
    const WriteUnitResult result =
        bridge.programSession()->runWriteUnitSync({statement(QStringLiteral("INSERT INTO t (v) VALUES ('c')"), {}, 1),
                                 statement(QStringLiteral("DELETE FROM t WHERE id = 2"), {}, 1)},
                                WriteUnitMode(mode), QString(), {{m_db->name(), QStringLiteral("t")}});
    QVERIFY(proxy.triggered());
    QCOMPARE(int(result.status), status);
    QVERIFY(!result.error.isEmpty());
    // A lost session let go of the table it held.
    QVERIFY2(tableIsFree(m_db->admin()), qPrintable(m_db->error()));
    // Whatever the client could not know, the server holds one outcome.
    if (mode == int(WriteUnitMode::Transaction) && !afterAnswer && marker == "COMMIT")
        QTRY_COMPARE(rowsOf(m_db->admin()), rowsAfter);
    else
        QCOMPARE(rowsOf(m_db->admin()), rowsAfter);

    // The next unit runs on a new session, once.
    const WriteUnitResult next =
        bridge.programSession()->runWriteUnitSync({statement(QStringLiteral("INSERT INTO t (id, v) VALUES (9, 'next')"), {}, 1)});
    QVERIFY2(next.ok(), qPrintable(next.error));
    QCOMPARE(m_db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE id = 9")), QByteArray("1"));
}

// On tables without transactions a ROLLBACK undoes nothing: a CheckFirst
// unit checks every row while it holds the table and writes only then, and a
// statement that still fails is told with what stayed (PartlyKept). A
// Transaction unit that met such a table says so too.
void TestWriteUnit::tablesWithoutTransactions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("concurrent"); // another session, before the unit
    QTest::addColumn<QList<WriteStatement>>("statements");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("failedIndex");
    QTest::addColumn<bool>("rowCountMismatch");
    QTest::addColumn<QByteArray>("rowsAfter");

    const QString update = QStringLiteral("UPDATE t SET v = ?");
    const QString row = QStringLiteral("id = ? AND v <=> ?");
    const QString insert = QStringLiteral("INSERT INTO t (id, v) VALUES (?, ?)");
    const int checkFirst = int(WriteUnitMode::CheckFirst);
    for (const char* engine : {"MyISAM", "Aria", "MEMORY"}) {
        auto add = [&](const char* name) { return &QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(engine, name))); };
        *add("every row there") << engine << checkFirst << ""
                                << QList<WriteStatement>{checked(update, {"x"}, row, {1, "a"}),
                                                         checked(QStringLiteral("DELETE FROM t"), {}, row, {2, "b"})}
                                << int(Status::Committed) << -1 << false << QByteArray("1:x");
        *add("second row changed elsewhere")
            << engine << checkFirst << "UPDATE t SET v = 'other' WHERE id = 2"
            << QList<WriteStatement>{checked(update, {"x"}, row, {1, "a"}), checked(update, {"y"}, row, {2, "b"})}
            << int(Status::RolledBack) << 1 << true << QByteArray("1:a,2:other");
        *add("second row deleted elsewhere")
            << engine << checkFirst << "DELETE FROM t WHERE id = 2"
            << QList<WriteStatement>{checked(QStringLiteral("DELETE FROM t"), {}, row, {1, "a"}),
                                     checked(QStringLiteral("DELETE FROM t"), {}, row, {2, "b"})}
            << int(Status::RolledBack) << 1 << true << QByteArray("1:a");
        *add("second write fails") << engine << checkFirst << ""
                                   << QList<WriteStatement>{checked(update, {"x"}, row, {1, "a"}),
                                                            checked(update, {"x"}, row, {2, "b"})}
                                   << int(Status::PartlyKept) << 1 << false << QByteArray("1:x,2:b");
        *add("first write fails") << engine << checkFirst << ""
                                  << QList<WriteStatement>{checked(update, {"b"}, row, {1, "a"}),
                                                           checked(update, {"y"}, row, {2, "b"})}
                                  << int(Status::RolledBack) << 0 << false << QByteArray("1:a,2:b");
        *add("insert after a kept update fails")
            << engine << checkFirst << ""
            << QList<WriteStatement>{checked(update, {"x"}, row, {1, "a"}), statement(insert, {3, QVariant()})}
            << int(Status::PartlyKept) << 1 << false << QByteArray("1:x,2:b");
        // The grid believed the table had transactions: the server's warning
        // that ROLLBACK kept the changes is told.
        *add("transaction, second write fails")
            << engine << int(WriteUnitMode::Transaction) << ""
            << QList<WriteStatement>{statement(QStringLiteral("UPDATE t SET v = ? WHERE id = ?"), {"x", 1}, 1),
                                     statement(QStringLiteral("UPDATE t SET v = ? WHERE id = ?"), {"x", 2}, 1)}
            << int(Status::PartlyKept) << 1 << false << QByteArray("1:x,2:b");
    }
}

void TestWriteUnit::tablesWithoutTransactions()
{
    QFETCH(QString, engine);
    QFETCH(int, mode);
    QFETCH(QString, concurrent);
    QFETCH(QList<WriteStatement>, statements);
    QFETCH(int, status);
    QFETCH(int, failedIndex);
    QFETCH(bool, rowCountMismatch);
    QFETCH(QByteArray, rowsAfter);
    QVERIFY2(m_db->admin().exec(QStringLiteral("ALTER TABLE t ENGINE = %1, ADD UNIQUE (v);"
                                               "CREATE TABLE other (x INT) ENGINE = %1")
                                    .arg(engine)),
             qPrintable(m_db->error()));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());
    if (!concurrent.isEmpty())
        QVERIFY2(m_db->admin().exec(concurrent), qPrintable(m_db->error()));

    const WriteUnitResult result =
        bridge.programSession()->runWriteUnitSync(statements, WriteUnitMode(mode), QString(), {{m_db->name(), QStringLiteral("t")}});
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.failedIndex, failedIndex);
    QCOMPARE(result.rowCountMismatch, rowCountMismatch);
    QCOMPARE(rowsOf(m_db->admin()), rowsAfter);
    QVERIFY(result.tablesHeld);
    QCOMPARE(result.error.isEmpty(), result.ok());
    if (status == int(Status::PartlyKept))
        QCOMPARE(result.affectedRows.size(), failedIndex);
    // The table is let go on every path, and the connection is free.
    QVERIFY2(tableIsFree(m_db->admin()), qPrintable(m_db->error()));
    QVERIFY(!bridge.programSession()->isInTransaction());
    const QueryResult other = bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT COUNT(*) FROM other"));
    QVERIFY2(other.error.isEmpty(), qPrintable(other.error));
}

// Between the checks and the writes no other session changes a row: its
// write waits until the unit has let the table go.
void TestWriteUnit::tableIsHeldBetweenChecksAndWrites()
{
    QVERIFY(m_db->admin().exec(QStringLiteral("ALTER TABLE t ENGINE = MyISAM")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());
    const qulonglong unitSession = sessionId(bridge);
    const QString row = QStringLiteral("id = ? AND v <=> ?");
    QFuture<WriteUnitResult> unit = bridge.runWriteUnit(
        {checked(QStringLiteral("UPDATE t SET v = IF(SLEEP(1) = 0, ?, '')"), {"x"}, row, {1, "a"}),
         checked(QStringLiteral("UPDATE t SET v = ?"), {"y"}, row, {2, "b"})},
        WriteUnitMode::CheckFirst, QString(), {{m_db->name(), QStringLiteral("t")}});
    QVERIFY(PelvorTest::waitForRunningStatement(m_db->admin(), unitSession, QStringLiteral("UPDATE")));
    // Sent while the unit writes its first row, run once it is done.
    PelvorTest::AdminConnection other(m_db->name());
    QVERIFY2(other.exec(QStringLiteral("UPDATE t SET v = 'other' WHERE id = 2")), qPrintable(other.error()));
    const WriteUnitResult result = unit.result();
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(rowsOf(m_db->admin()), QByteArray("1:x,2:other"));
}

void TestWriteUnit::failedInsertsIdIsReadInTheUnit_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QStringList>("names"); // one insert each, in the unit
    QTest::addColumn<qulonglong>("failedInsertId");

    const QString after = QStringLiteral("CREATE TRIGGER refuse AFTER INSERT ON n FOR EACH ROW BEGIN IF NEW.name = "
                                         "'bad' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END");
    const QString before = QString(after).replace(QLatin1String("AFTER"), QLatin1String("BEFORE"));
    // The row was written before the trigger failed: its id.
    QTest::newRow("row written, then refused") << after << QStringList{"ok", "bad"} << qulonglong(2);
    // Nothing written: what the earlier insert of the unit left.
    QTest::newRow("refused before its row") << before << QStringList{"ok", "bad"} << qulonglong(1);
    // Nothing of the unit written: never what another statement of the
    // session left before the unit.
    QTest::newRow("the first insert refused before its row") << before << QStringList{"bad"} << qulonglong(0);
}

// An insert on a table without transactions whose trigger fails: the id its
// row got, if it was written, is read by the unit itself right after the
// statement, from a LAST_INSERT_ID() the unit set to 0 before its writes, so
// that no other statement of the shared session comes in between.
void TestWriteUnit::failedInsertsIdIsReadInTheUnit()
{
    QFETCH(QString, trigger);
    QFETCH(QStringList, names);
    QFETCH(qulonglong, failedInsertId);
    QVERIFY2(m_db->admin().exec(QStringLiteral("CREATE TABLE n (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10)) "
                                               "ENGINE = MyISAM;"
                                               "CREATE TABLE elsewhere (id INT AUTO_INCREMENT PRIMARY KEY) "
                                               "AUTO_INCREMENT = 77;")
                                    + trigger),
             qPrintable(m_db->error()));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());
    ServerSession* program = bridge.programSession();
    // Another user of the session left an id behind.
    QVERIFY(program->executeUpdateSync(QStringLiteral("INSERT INTO elsewhere VALUES ()")));

    QList<WriteStatement> statements;
    for (const QString& name : std::as_const(names)) {
        WriteStatement insert = statement(QStringLiteral("INSERT INTO n (name) VALUES (?)"), {name}, 1);
        insert.readsInsertIdOnFailure = true;
        statements.append(insert);
    }
    const WriteUnitResult result = program->runWriteUnitSync(statements, WriteUnitMode::CheckFirst, QString(),
                                                             {{m_db->name(), QStringLiteral("n")}});
    QCOMPARE(result.failedIndex, int(names.size()) - 1);
    QVERIFY2(result.error.contains(QLatin1String("refused")), qPrintable(result.error));
    QVERIFY(result.failedInsertId.has_value());
    QCOMPARE(*result.failedInsertId, failedInsertId);
    // The table is let go.
    QVERIFY2(m_db->admin().exec(QStringLiteral("SET SESSION lock_wait_timeout = 1; UPDATE n SET name = name WHERE id = 0;"
                                               "SET SESSION lock_wait_timeout = DEFAULT")),
             qPrintable(m_db->error()));
}

// A query tab's table lock holds the program's unit off (on a session of
// its own, it can neither release nor ignore it): the unit waits for the
// lock and runs once the tab lets the table go.
void TestWriteUnit::tableLocksOfAQueryTabHoldTheUnit_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("lock");
    QTest::newRow("transaction, LOCK TABLES") << int(WriteUnitMode::Transaction) << "LOCK TABLES t READ";
    QTest::newRow("check first, LOCK TABLES") << int(WriteUnitMode::CheckFirst) << "LOCK TABLES t READ";
    QTest::newRow("transaction, FOR EXPORT") << int(WriteUnitMode::Transaction) << "FLUSH TABLES t FOR EXPORT";
}

void TestWriteUnit::tableLocksOfAQueryTabHoldTheUnit()
{
    QFETCH(int, mode);
    QFETCH(QString, lock);
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());
    QVERIFY(bridge.userSession()->executeNativeQuerySync(UserSql(lock)).error.isEmpty());
    const QList<WriteStatement> unit{checked(QStringLiteral("UPDATE t SET v = ?"), {"x"}, QStringLiteral("id = ?"), {1})};
    const QList<LockedTable> tables{{m_db->name(), QStringLiteral("t")}};
    const qulonglong program = sessionId(*bridge.programSession());
    QFuture<WriteUnitResult> running = bridge.runWriteUnit(unit, WriteUnitMode(mode), QString(), tables);
    QTRY_VERIFY_WITH_TIMEOUT(m_db->admin()
                                 .scalar(QStringLiteral("SELECT STATE FROM information_schema.PROCESSLIST WHERE ID = %1")
                                             .arg(program))
                                 .startsWith("Waiting for table"),
                             10000);
    QVERIFY(!running.isFinished());

    QVERIFY(bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("UNLOCK TABLES"))).error.isEmpty());
    const WriteUnitResult result = running.result();
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(rowsOf(m_db->admin()), QByteArray("1:x,2:b"));
}

// The program's texts are UTF-8: its writes run on the program's session, in
// utf8mb4 whatever character set a query tab set on the user's session, and
// the tab keeps its setting.
void TestWriteUnit::programWritesRunInUtf8_data()
{
    QTest::addColumn<QString>("setting"); // what the query tab sent
    QTest::addColumn<QString>("write");
    QTest::addColumn<QByteArray>("sessionAfter"); // the tab's client and results character sets

    const QStringList writes{"update", "built update", "transaction unit", "single unit", "check-first unit"};
    for (const QString& write : writes) {
        QTest::addRow("SET NAMES latin1, %s", qPrintable(write)) << "SET NAMES latin1" << write
                                                                  << QByteArray("latin1,latin1");
    }
    QTest::newRow("client only") << "SET character_set_client = latin1" << "update" << QByteArray("latin1,utf8mb4");
    QTest::newRow("results NULL") << "SET NAMES latin1; SET character_set_results = NULL" << "transaction unit"
                                  << QByteArray("latin1,");
    QTest::newRow("variables not reported")
        << "SET SESSION session_track_system_variables = ''; SET NAMES latin1" << "transaction unit"
        << QByteArray("latin1,latin1");
}

void TestWriteUnit::programWritesRunInUtf8()
{
    QFETCH(QString, setting);
    QFETCH(QString, write);
    QFETCH(QByteArray, sessionAfter);
    QVERIFY(m_db->admin().exec(QStringLiteral("CREATE TABLE w (id INT PRIMARY KEY, v VARCHAR(10) CHARACTER SET "
                                              "utf8mb4)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());
    // What a query tab sends on its session.
    for (const QString& part : setting.split(QStringLiteral("; ")))
        QVERIFY(bridge.userSession()->executeNativeQuerySync(UserSql(part)).error.isEmpty());

    ServerSession* program = bridge.programSession();
    const QString insert = QStringLiteral("INSERT INTO w (id, v) VALUES (1, ?)");
    const QString value = QStringLiteral("café €");
    bool ok = false;
    QString error;
    auto unit = [&](WriteUnitMode mode) {
        const WriteUnitResult result =
            program->runWriteUnitSync({statement(insert, {value}, 1)}, mode, QString(), {{m_db->name(), QStringLiteral("w")}});
        error = result.error;
        return result.ok();
    };
    if (write == QLatin1String("update"))
        ok = program->executeUpdateSync(insert, {value}).ok;
    else if (write == QLatin1String("built update"))
        ok = program->executeBuiltUpdateSync(QStringLiteral("INSERT INTO w (id, v) VALUES (1, '%1')").arg(value).toUtf8()).ok;
    else if (write == QLatin1String("transaction unit"))
        ok = unit(WriteUnitMode::Transaction);
    else if (write == QLatin1String("single unit"))
        ok = unit(WriteUnitMode::Single);
    else
        ok = unit(WriteUnitMode::CheckFirst);
    QVERIFY2(ok, qPrintable(error.isEmpty() ? program->lastError() : error));
    QCOMPARE(m_db->admin().scalar(QStringLiteral("SELECT HEX(v) FROM w")), value.toUtf8().toHex().toUpper());

    // The query tab's statements run with its own setting.
    const QueryResult after = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT CONCAT_WS(',', @@character_set_client, IFNULL(@@character_set_results, ''))")));
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    QCOMPARE(after.rows.value(0).value(0).toByteArray(), sessionAfter);
}

PELVOR_TEST_MAIN(TestWriteUnit)
#include "tst_writeunit.moc"
