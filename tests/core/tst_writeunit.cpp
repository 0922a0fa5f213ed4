#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "cuttingproxy.h"
#include "testserver.h"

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
    void lostSessionWithSettingsSendsNothing();
    void warningsAreTold();
    void lostAnswer_data();
    void lostAnswer();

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
    QVERIFY(!bridge.isInTransaction());
    if (result.ok()) {
        QCOMPARE(result.affectedRows.size(), statements.size());
        QVERIFY(result.error.isEmpty());
    } else {
        QVERIFY(!result.error.isEmpty());
    }
    // The connection is free and in autocommit afterwards.
    QVERIFY(bridge.executeUpdateSync(QStringLiteral("INSERT INTO t (id, v) VALUES (50, 'z')")));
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
    QVERIFY(bridge.isInTransaction());

    const QList<WriteStatement> unit{statement(mode == int(WriteUnitMode::Single)
                                                   ? QStringLiteral("ALTER TABLE t ADD COLUMN w INT")
                                                   : QStringLiteral("INSERT INTO t (v) VALUES ('grid')"))};
    const WriteUnitResult result = bridge.runWriteUnitSync(unit, WriteUnitMode(mode));
    QCOMPARE(int(result.status), int(Status::TransactionOpen));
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
void TestWriteUnit::lostSessionWithSettingsSendsNothing()
{
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());
    QVERIFY(bridge.executeNativeQuery(QStringLiteral("SET @tab = 1")).result().error.isEmpty());
    const qulonglong before = sessionId(bridge);
    QVERIFY(killSessionAndWait(m_db->admin(), before));

    const QList<WriteStatement> unit{statement(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {"new"}, 1),
                                     statement(QStringLiteral("DELETE FROM t WHERE id = ?"), {1}, 1)};
    WriteUnitResult result = bridge.runWriteUnitSync(unit);
    QCOMPARE(int(result.status), int(Status::NotStarted));
    QCOMPARE(rowsOf(m_db->admin()), QByteArray("1:a,2:b"));

    result = bridge.runWriteUnitSync(unit);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(rowsOf(m_db->admin()), QByteArray("2:b,3:new"));
    QCOMPARE(result.insertIds.value(0), quint64(3));
}

void TestWriteUnit::warningsAreTold()
{
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, m_db->name());
    QVERIFY(bridge.executeNativeQuery(QStringLiteral("SET SESSION sql_mode = ''")).result().error.isEmpty());
    const WriteUnitResult result =
        bridge.runWriteUnitSync({statement(QStringLiteral("UPDATE t SET n = ?, v = ? WHERE id = ?"), {300, "abcdefghijkl", 1}, 1),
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
        bridge.runWriteUnitSync({statement(QStringLiteral("INSERT INTO t (v) VALUES ('c')"), {}, 1),
                                 statement(QStringLiteral("DELETE FROM t WHERE id = 2"), {}, 1)},
                                WriteUnitMode(mode));
    QVERIFY(proxy.triggered());
    QCOMPARE(int(result.status), status);
    QVERIFY(!result.error.isEmpty());
    // Whatever the client could not know, the server holds one outcome.
    if (mode == int(WriteUnitMode::Transaction) && !afterAnswer && marker == "COMMIT")
        QTRY_COMPARE(rowsOf(m_db->admin()), rowsAfter);
    else
        QCOMPARE(rowsOf(m_db->admin()), rowsAfter);

    // The next unit runs on a new session, once.
    const WriteUnitResult next =
        bridge.runWriteUnitSync({statement(QStringLiteral("INSERT INTO t (id, v) VALUES (9, 'next')"), {}, 1)});
    QVERIFY2(next.ok(), qPrintable(next.error));
    QCOMPARE(m_db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE id = 9")), QByteArray("1"));
}

PELVOR_TEST_MAIN(TestWriteUnit)
#include "tst_writeunit.moc"
