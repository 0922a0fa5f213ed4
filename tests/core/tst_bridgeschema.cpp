/*
 * Checks that a statement asked to run in a named schema runs there, even while other threads keep
 * switching the current schema of the one connection they share. It also checks that a schema
 * which cannot be selected fails the statement before it runs anywhere, and that an empty schema
 * name leaves the current one in place. Each case builds tables through the scratch database's
 * admin connection, connects a DatabaseBridge, and compares what the bridge reads or changes with
 * what the admin sees. The second schema is created with a third argument holding a backtick, an
 * apostrophe and a backslash, so selecting it needs correct quoting.
 */
#include "testmain.h"
#include "testserver.h"

#include "core/databasebridge.h"

#include <QSignalSpy>
#include <QThread>

#include <atomic>

// Statements run in a schema of their own on a connection that others
// share: the schema is chosen and the statement sent under one hold of the
// bridge's lock.
class TestBridgeSchema : public QObject
{
    Q_OBJECT

private slots:
    void interleavedThreadsKeepTheirSchemas();
    void failedSelectionFailsTheStatement();
    void withoutConnectionOrSchema();
    void streamsAndValuesInASchema();
};

void TestBridgeSchema::interleavedThreadsKeepTheirSchemas()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase first(QStringLiteral("schema_first"));
    PelvorTest::ScratchDatabase second(QStringLiteral("schema_second"), PelvorTest::ScratchDatabase::Create,
                                        QStringLiteral("a`b'c\\d"));
    QVERIFY2(first.isValid() && second.isValid(), qPrintable(first.error() + second.error()));
    QVERIFY(first.admin().exec(QStringLiteral("CREATE TABLE t (v INT); INSERT INTO t VALUES (1)")));
    QVERIFY(second.admin().exec(QStringLiteral("CREATE TABLE t (v INT); INSERT INTO t VALUES (2)")));

    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));

    // Each thread reads back where its statements ran, while the other one
    // keeps switching the connection's schema; a third keeps sending plain
    // USE statements to the other schema, as a tab's combo does.
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    // Builds a thread that runs 150 statements in one schema. Schema and value are captured by
    // copy because the thread outlives this call; bridge and the counter are captured by
    // reference. The values 1 and 2 tell the two tables apart.
    const auto worker = [&](const QString& schema, int value) {
        return QThread::create([&, schema, value] {
            for (int i = 0; i < 150; ++i) {
                const QueryResult r = bridge.programSession()->executeNativeQueryInDatabaseSync(
                    schema, QStringLiteral("SELECT DATABASE(), (SELECT v FROM t)"));
                // A run counts as wrong on any error, on anything but one row, or when either the
                // reported schema or the table's value belongs to the other schema.
                if (!r.error.isEmpty() || r.rows.size() != 1 || r.rows.at(0).at(0).toString() != schema
                    || r.rows.at(0).at(1).toInt() != value)
                    ++wrong;
            }
        });
    };
    std::unique_ptr<QThread> a(worker(first.name(), 1));
    std::unique_ptr<QThread> b(worker(second.name(), 2));
    // Alternates plain USE statements to both schemas until told to stop, so the current schema
    // changes between and during the workers' statements.
    std::unique_ptr<QThread> disturber(QThread::create([&] {
        while (!stop) {
            bridge.programSession()->executeNativeQuerySync(QStringLiteral("USE %1").arg(first.quotedName()));
            bridge.programSession()->executeNativeQuerySync(QStringLiteral("USE %1").arg(second.quotedName()));
        }
    }));
    a->start();
    b->start();
    disturber->start();
    QVERIFY(a->wait(120000));
    QVERIFY(b->wait(120000));
    // Stop is set only after both workers end, so the disturbance lasts their whole run; waiting
    // on the disturber before this would never return.
    stop = true;
    QVERIFY(disturber->wait(60000));
    // Across 300 checked statements, any gap between selecting the schema and sending the
    // statement would show up as a non-zero count.
    QCOMPARE(wrong.load(), 0);
}

void TestBridgeSchema::failedSelectionFailsTheStatement()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (v INT); INSERT INTO t VALUES (1)")));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo(db.name())), qPrintable(bridge.lastError()));
    QSignalSpy executed(&bridge, &DatabaseBridge::queryExecuted);

    // The statement must not run in the schema that happened to be current.
    const QueryResult r =
        bridge.userSession()->executeNativeQueryInDatabaseSync(db.name() + QStringLiteral("_gone"), UserSql(QStringLiteral("DELETE FROM t")));
    QVERIFY(r.error.contains(QStringLiteral("Unknown database")));
    // The count still being 1 proves the DELETE touched no table after the selection failed.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
    // Waits, because the notice is posted; a user statement is reported even when its schema
    // selection fails.
    QTRY_COMPARE(executed.size(), 1);
    QCOMPARE(executed.at(0).at(0).toString(), QStringLiteral("DELETE FROM t"));

    // The asynchronous form, in the right schema.
    const QueryResult ok = bridge.executeNativeQueryInDatabase(db.name(), QStringLiteral("DELETE FROM t")).result();
    QVERIFY2(ok.error.isEmpty(), qPrintable(ok.error));
    QCOMPARE(ok.affectedRows, quint64(1));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

void TestBridgeSchema::withoutConnectionOrSchema()
{
    DatabaseBridge unconnected;
    // An unconnected bridge answers with this error instead of running anything.
    QCOMPARE(unconnected.executeNativeQueryInDatabase(QStringLiteral("x"), QStringLiteral("SELECT 1")).result().error,
             QStringLiteral("Not connected"));

    PELVOR_SCRATCH_DATABASE(db);
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo(db.name())), qPrintable(bridge.lastError()));
    // No schema asked for: the connection's current one.
    const QueryResult r = bridge.programSession()->executeNativeQueryInDatabaseSync(QString(), QStringLiteral("SELECT DATABASE()"));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.rows.at(0).at(0).toString(), db.name());
}

// A single value and both streams read the schema asked for, not the
// connection's current one; a schema that cannot be chosen fails them
// before their statement runs anywhere.
void TestBridgeSchema::streamsAndValuesInASchema()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase first(QStringLiteral("stream_first"));
    PelvorTest::ScratchDatabase second(QStringLiteral("stream_second"), PelvorTest::ScratchDatabase::Create,
                                       QStringLiteral("a`b'c\\d"));
    QVERIFY2(first.isValid() && second.isValid(), qPrintable(first.error() + second.error()));
    QVERIFY(first.admin().exec(QStringLiteral("CREATE TABLE t (v INT); INSERT INTO t VALUES (1)")));
    QVERIFY(second.admin().exec(QStringLiteral("CREATE TABLE t (v INT); INSERT INTO t VALUES (2)")));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo(first.name())), qPrintable(bridge.lastError()));

    const QString sql = QStringLiteral("SELECT v FROM t");
    QStringList values;
    bool headerSeen = false;
    const auto header = [&](const QList<QString>&) { headerSeen = true; };
    const auto row = [&](const QList<QVariant>& cells) {
        values.append(cells.first().toString());
        return true;
    };
    const auto rawHeader = [&](const QList<QString>&, const QList<DatabaseBridge::RawFieldKind>&) {
        headerSeen = true;
    };
    const auto rawRow = [&](int, const char* const* cells, const unsigned long* lengths,
                            const DatabaseBridge::RawFieldKind*) {
        // Reads the first cell by its given length rather than up to a zero byte.
        values.append(QString::fromUtf8(cells[0], qsizetype(lengths[0])));
        return true;
    };
    const auto session = DatabaseBridge::StreamTimeZone::Session;

    // The bridge connected to the first schema, so reading 2 shows each call ran in the second.
    QCOMPARE(bridge.programSession()->executeScalar(sql, second.name()).toString(), QStringLiteral("2"));
    QCOMPARE(bridge.programSession()->executeStreamingQuery(sql, header, row, session, second.name()), 1);
    QCOMPARE(bridge.programSession()->executeRawStreamingQuery(sql, rawHeader, rawRow, session, second.name()), 1);
    QCOMPARE(values, (QStringList{"2", "2"}));
    // Without a schema: the connection's current one.
    QCOMPARE(bridge.programSession()->executeScalar(QStringLiteral("SELECT DATABASE()")).toString(), second.name());

    const QString gone = first.name() + QStringLiteral("_gone");
    values.clear();
    // Cleared so the failing calls below can be shown to deliver no header and no rows.
    headerSeen = false;
    // On failure the scalar form returns an invalid QVariant; both stream forms below return -1
    // and leave the server's message in lastError.
    QVERIFY(!bridge.programSession()->executeScalar(sql, gone).isValid());
    QCOMPARE(bridge.programSession()->executeStreamingQuery(sql, header, row, session, gone), -1);
    QVERIFY2(bridge.lastError().contains(QStringLiteral("Unknown database")), qPrintable(bridge.lastError()));
    QCOMPARE(bridge.programSession()->executeRawStreamingQuery(sql, rawHeader, rawRow, session, gone), -1);
    QVERIFY2(bridge.lastError().contains(QStringLiteral("Unknown database")), qPrintable(bridge.lastError()));
    QVERIFY(values.isEmpty());
    QVERIFY(!headerSeen);
}

PELVOR_TEST_MAIN(TestBridgeSchema)
#include "tst_bridgeschema.moc"
