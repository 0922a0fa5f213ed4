#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "sqltext/statementkinds.h"
#include "testserver.h"

#include <QSignalSpy>

#include <limits>
#include <memory>

using PelvorTest::AdminConnection;
using PelvorTest::ScratchDatabase;
using PelvorTest::killSessionAndWait;
using PelvorTest::sessionId;
using PelvorTest::waitForRunningStatement;

// Statements through the bridge, against the real server: texts of several
// statements, parameters and their types, results drained and transactions
// ended.
class TestBridgeStatements : public QObject
{
    Q_OBJECT

private slots:
    void cellRuleThroughServer_data();
    void cellRuleThroughServer();
    void multiStatementTexts();
    void scriptTellsCompletedStatements_data();
    void scriptTellsCompletedStatements();
    void textWithZeroCharacter();
    void queryExecutedPosting();
    void scriptNotification_data();
    void scriptNotification();
    void scalar();
    void updateParameters_data();
    void updateParameters();
    void binaryKeyUpdatesOneRow();
    void placeholdersOnlyInCode_data();
    void placeholdersOnlyInCode();
    void integersAreBoundAsNumbers_data();
    void integersAreBoundAsNumbers();
    void updateDrainsResults();
    void endsTransaction_data();
    void endsTransaction();
};

namespace {

// A session of its own that takes several statements to a text, as the
// task that runs a script file opens it; null (with a warning) when the
// server refused it.
std::unique_ptr<ServerSession> scriptSession(DatabaseBridge& bridge)
{
    QString error;
    std::unique_ptr<ServerSession> session = bridge.openTaskSession(&error, StatementStop(), StatementsPerText::Several);
    if (!session)
        qWarning().noquote() << "No script session:" << error;
    return session;
}

} // namespace

void TestBridgeStatements::cellRuleThroughServer_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("tinyint") << "TINYINT" << "-128" << QVariant(int(-128));
    QTest::newRow("smallint") << "SMALLINT" << "-32768" << QVariant(int(-32768));
    QTest::newRow("year") << "YEAR" << "2024" << QVariant(int(2024));
    QTest::newRow("mediumint") << "MEDIUMINT" << "-8388608" << QVariant(qlonglong(-8388608));
    QTest::newRow("int unsigned") << "INT UNSIGNED" << "4294967295" << QVariant(qlonglong(4294967295LL));
    QTest::newRow("bigint") << "BIGINT" << "-9223372036854775808"
                            << QVariant(std::numeric_limits<qlonglong>::min());
    QTest::newRow("float") << "FLOAT" << "1.5" << QVariant(1.5f);
    QTest::newRow("double") << "DOUBLE" << "-0.25" << QVariant(-0.25);
    QTest::newRow("decimal keeps zeros") << "DECIMAL(10,3)" << "1.5" << QVariant(QStringLiteral("1.500"));
    QTest::newRow("date") << "DATE" << "'2024-02-29'" << QVariant(QStringLiteral("2024-02-29"));
    QTest::newRow("datetime") << "DATETIME" << "'2024-02-29 23:59:59'"
                              << QVariant(QStringLiteral("2024-02-29 23:59:59"));
    QTest::newRow("time") << "TIME" << "'-838:59:59'" << QVariant(QStringLiteral("-838:59:59"));
    QTest::newRow("varchar") << "VARCHAR(20)" << QString::fromUtf8("'h\xC3\xA9 \xF0\x9F\x98\x80'")
                             << QVariant(QString::fromUtf8("h\xC3\xA9 \xF0\x9F\x98\x80"));
    QTest::newRow("empty text") << "TEXT" << "''" << QVariant(QString(QLatin1String("")));
    QTest::newRow("json") << "JSON" << "'{\"a\": 1}'" << QVariant(QStringLiteral("{\"a\": 1}"));
    QTest::newRow("enum") << "ENUM('small','large')" << "'large'" << QVariant(QStringLiteral("large"));
    QTest::newRow("blob") << "BLOB" << "X'00275CFF'" << QVariant(QByteArray("\x00\x27\x5c\xff", 4));
    QTest::newRow("binary(4)") << "BINARY(4)" << "X'0001'" << QVariant(QByteArray("\x00\x01\x00\x00", 4));
    QTest::newRow("bit(1)") << "BIT(1)" << "b'1'" << QVariant(QByteArray("\x01", 1));
}

void TestBridgeStatements::cellRuleThroughServer()
{
    QFETCH(QString, definition);
    QFETCH(QString, literal);
    QFETCH(QVariant, expected);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, c %1);"
                                            "INSERT INTO t VALUES (1, %2), (2, NULL)")
                                 .arg(definition, literal)),
             qPrintable(db.error()));

    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    const QueryResult r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT c FROM t ORDER BY id")));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.columns, QStringList{QStringLiteral("c")});
    QCOMPARE(r.rows.size(), 2);
    const QVariant value = r.rows.at(0).at(0);
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
    QVERIFY(!r.rows.at(1).at(0).isValid());
}

void TestBridgeStatements::multiStatementTexts()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v INT)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    QueryResult r = bridge.userSession()->executeNativeQuerySync(
        UserSql(QStringLiteral("INSERT INTO t VALUES (1, 0), (2, 0); INSERT INTO t VALUES (3, 0), (4, 0)")));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.affectedRows, quint64(4));

    // Found rows: a matched row counts even when nothing changed.
    r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("UPDATE t SET v = 0 WHERE id = 1")));
    QCOMPARE(r.affectedRows, quint64(1));

    // Only the first result set is the answer; the connection stays in step.
    r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 1; SELECT 2")));
    QCOMPARE(r.rows, (QList<QVariantList>{{QVariant(qlonglong(1))}}));
    r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 3")));
    QCOMPARE(r.rows, (QList<QVariantList>{{QVariant(qlonglong(3))}}));

    // A failing later statement fails the buffered query and the script run alike.
    r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("INSERT INTO t VALUES (5, 0); INSERT INTO t VALUES (5, 0)")));
    QVERIFY2(r.error.contains(QLatin1String("Duplicate entry")), qPrintable(r.error));
    r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 8; SELECT * FROM no_such_table")));
    QVERIFY2(r.error.contains(QLatin1String("doesn't exist")), qPrintable(r.error));
    QVERIFY(r.columns.isEmpty() && r.rows.isEmpty());
    const std::unique_ptr<ServerSession> script = scriptSession(bridge);
    QVERIFY(script);
    QVERIFY(!script->executeScriptSync(QStringLiteral("INSERT INTO t VALUES (6, 0); INSERT INTO t VALUES (6, 0); "
                                                      "INSERT INTO t VALUES (7, 0)"),
                                       false));
    QVERIFY2(script->lastError().contains(QLatin1String("Duplicate entry")), qPrintable(script->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), QByteArray("1,2,3,4,5,6"));
    QVERIFY(script->executeScriptSync(QStringLiteral("INSERT INTO t VALUES (7, 0); SELECT * FROM t; DO 1"), false));
    QCOMPARE(script->executeScalar(QStringLiteral("SELECT COUNT(*) FROM t")), QVariant(QStringLiteral("7")));
}

// The count of a script run tells exactly which statements the server ran:
// those before the failure, never the failing one or those after it.
void TestBridgeStatements::scriptTellsCompletedStatements_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("completed");
    QTest::addColumn<QByteArray>("rows");

    QTest::newRow("all succeed, a SELECT among them")
        << "INSERT INTO t VALUES (1); SELECT * FROM t; INSERT INTO t VALUES (2)" << true << 3 << QByteArray("1,2");
    QTest::newRow("first fails") << "INSERT INTO nowhere VALUES (1); INSERT INTO t VALUES (2)" << false << 0
                                 << QByteArray();
    QTest::newRow("third of four fails")
        << "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2); INSERT INTO t VALUES (1); INSERT INTO t VALUES (4)"
        << false << 2 << QByteArray("1,2");
    QTest::newRow("last fails") << "INSERT INTO t VALUES (1); SELECT nope FROM t" << false << 1 << QByteArray("1");
    QTest::newRow("one statement") << "INSERT INTO t VALUES (9)" << true << 1 << QByteArray("9");
}

void TestBridgeStatements::scriptTellsCompletedStatements()
{
    QFETCH(QString, script);
    QFETCH(bool, ok);
    QFETCH(int, completed);
    QFETCH(QByteArray, rows);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    const std::unique_ptr<ServerSession> session = scriptSession(bridge);
    QVERIFY(session);
    int count = -1;
    QCOMPARE(session->executeScriptSync(script, false, &count).ok, ok);
    QCOMPARE(count, completed);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), rows);
    // The connection is in step for the next statement.
    QCOMPARE(session->executeScalar(QStringLiteral("SELECT 42")), QVariant(QStringLiteral("42")));
}

void TestBridgeStatements::textWithZeroCharacter()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    const QString text = QStringLiteral("SELECT 'a") + QChar(0) + QStringLiteral("b' AS v");
    const QueryResult r = bridge.userSession()->executeNativeQuerySync(UserSql(text));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.rows.first().first().toString(), QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QVERIFY2(bridge.programSession()->executeScriptSync(text, false), qPrintable(bridge.programSession()->lastError()));
}

void TestBridgeStatements::queryExecutedPosting()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    QSignalSpy spy(&bridge, &DatabaseBridge::queryExecuted);

    // The user's statements that go out are shown, as posted notices; the
    // program's own work is not the user's.
    UserSession* user = bridge.userSession();
    user->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 'buffered'")));
    QCOMPARE(spy.count(), 0); // posted, delivered later on the bridge's thread
    user->executeNativeQueryInDatabaseSync(QString(), UserSql(QStringLiteral("SELECT 'in database'")));
    bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT 'program'"));
    bridge.programSession()->executeScalar(QStringLiteral("SELECT 'scalar'"));
    bridge.programSession()->executeUpdateSync(QStringLiteral("DO ?"), {1});
    bridge.programSession()->executeScriptSync(QStringLiteral("DO 'script'"), true);
    bridge.executeNativeQuery(QStringLiteral("SELECT 'pooled'")).waitForFinished();
    QString error;
    const std::unique_ptr<ServerSession> task = bridge.openTaskSession(&error);
    QVERIFY2(task, qPrintable(error));
    task->executeNativeQuerySync(QStringLiteral("SELECT 'task'"));
    QTRY_COMPARE(spy.count(), 2);
    QTest::qWait(50);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("SELECT 'buffered'"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("SELECT 'in database'"));
}

void TestBridgeStatements::scriptNotification_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("posted");

    const QString base = QStringLiteral("DO 1; -- ");
    const QString exact = base + QString(200 - base.size(), QLatin1Char('x'));
    QTest::newRow("200 characters whole") << exact << exact;
    const QString longer = exact + QLatin1Char('y');
    QTest::newRow("201 characters cut") << longer << exact + QStringLiteral("… (201 bytes)");
    const QString accented = base + QString(250 - base.size(), QChar(0xE9));
    QTest::newRow("250 accented letters") << accented
                                          << accented.left(200) + QStringLiteral("… (250 bytes)");
}

void TestBridgeStatements::scriptNotification()
{
    QFETCH(QString, text);
    QFETCH(QString, posted);
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    QSignalSpy spy(&bridge, &DatabaseBridge::queryExecuted);
    QVERIFY2(bridge.userSession()->executeScriptInDatabaseSync(QString(), UserSql(text), nullptr),
             qPrintable(bridge.userSession()->lastError()));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), posted);
}

void TestBridgeStatements::scalar()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (v INT); INSERT INTO t VALUES (1), (NULL), (3)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    QCOMPARE(bridge.programSession()->executeScalar(QStringLiteral("SELECT COUNT(*) FROM t")), QVariant(QStringLiteral("3")));
    const QVariant null = bridge.programSession()->executeScalar(QStringLiteral("SELECT v FROM t WHERE v IS NULL"));
    QVERIFY(null.isValid());
    QCOMPARE(null, QVariant(QString(QLatin1String(""))));
    QVERIFY(!bridge.programSession()->executeScalar(QStringLiteral("SELECT v FROM t WHERE v > 10")).isValid());
    QVERIFY(!bridge.programSession()->executeScalar(QStringLiteral("DO 1")).isValid());

    QVERIFY(!bridge.programSession()->executeUpdateSync(QStringLiteral("SELECT * FROM missing_one")));
    const QString before = bridge.programSession()->lastError();
    QVERIFY(!bridge.programSession()->executeScalar(QStringLiteral("SELECT * FROM missing_two")).isValid());
    QCOMPARE(bridge.programSession()->lastError(), before);
    const std::unique_ptr<ServerSession> script = scriptSession(bridge);
    QVERIFY(script);
    QCOMPARE(script->executeScalar(QStringLiteral("SELECT 5; SELECT 6")), QVariant(QStringLiteral("5")));
    QCOMPARE(script->executeScalar(QStringLiteral("SELECT 7")), QVariant(QStringLiteral("7")));
}

void TestBridgeStatements::updateParameters_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("storedHex"); // HEX() of what reached the column; empty for NULL

    auto hex = [](const QByteArray& bytes) { return bytes.toHex().toUpper(); };
    QTest::newRow("apostrophe") << QVariant(QStringLiteral("it's")) << hex("it's");
    QTest::newRow("backslash at end") << QVariant(QStringLiteral("c:\\")) << hex("c:\\");
    QTest::newRow("quote and backslash") << QVariant(QStringLiteral("\\' OR 1=1 -- ")) << hex("\\' OR 1=1 -- ");
    QTest::newRow("zero character") << QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                                    << hex(QByteArray("a\0b", 3));
    QTest::newRow("emoji") << QVariant(QString::fromUtf8("\xF0\x9F\x98\x80")) << hex("\xF0\x9F\x98\x80");
    QTest::newRow("question mark in value") << QVariant(QStringLiteral("why?")) << hex("why?");
    QTest::newRow("null") << QVariant() << QByteArray();
    QTest::newRow("integer") << QVariant(5) << hex("5");
    QTest::newRow("bool true") << QVariant(true) << hex("1");
    QTest::newRow("bool false") << QVariant(false) << hex("0");
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x27\x5c\xff\x80", 5)) << QByteArray("00275CFF80");
    QTest::newRow("empty bytes") << QVariant(QByteArray("")) << QByteArray("");
}

void TestBridgeStatements::updateParameters()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, storedHex);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v LONGBLOB)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    QVERIFY2(bridge.programSession()->executeUpdateSync(QStringLiteral("INSERT INTO t (id, v) VALUES (?, ?)"), {1, value}),
             qPrintable(bridge.programSession()->lastError()));
    const QList<PelvorTest::Row> rows = db.admin().query(QStringLiteral("SELECT HEX(v), v IS NULL FROM t"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().at(1), QByteArray(value.isValid() ? "0" : "1"));
    if (value.isValid())
        QCOMPARE(rows.first().at(0), storedHex);

    // The same value finds its row again as a parameter of the pooled form.
    if (value.isValid()) {
        QVERIFY(bridge.executeUpdate(QStringLiteral("UPDATE t SET id = 2 WHERE v = ?"), {value}).result());
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT id FROM t")), QByteArray("2"));
    }
}

void TestBridgeStatements::binaryKeyUpdatesOneRow()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE k (id BINARY(16) PRIMARY KEY, v INT);"
        "INSERT INTO k VALUES (X'00275C80FF000000000000000000000A', 0), (X'00275C80FF000000000000000000000B', 0),"
        " (X'3F3F3F3F3F3F3F3F3F3F3F3F3F3F3F3F', 0), (X'00000000000000000000000000000000', 0)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    const QByteArray key = QByteArray::fromHex("00275C80FF000000000000000000000A");
    QVERIFY2(bridge.programSession()->executeUpdateSync(QStringLiteral("UPDATE k SET v = ? WHERE id = ?"), {7, key}),
             qPrintable(bridge.programSession()->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(HEX(id)) FROM k WHERE v = 7")),
             QByteArray("00275C80FF000000000000000000000A"));
}

// A "?" is a placeholder only in the statement's code: in a quoted name,
// a string or a comment it is text, and the values go where the code's
// placeholders are.
void TestBridgeStatements::placeholdersOnlyInCode_data()
{
    QTest::addColumn<QString>("sqlMode");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QByteArray>("stored"); // CONCAT_WS('|', `a?`, b) of the row, empty when refused
    QTest::addColumn<QString>("error");

    const QVariantList xy{QStringLiteral("x"), QStringLiteral("y")};
    const QVariantList x{QStringLiteral("x")};
    QTest::newRow("string") << "" << "INSERT INTO t VALUES (?, '?')" << x << QByteArray("x|?") << "";
    QTest::newRow("escaped quote") << "" << "INSERT INTO t VALUES (?, 'it\\'s ?')" << x << QByteArray("x|it's ?")
                                   << "";
    QTest::newRow("double quotes") << "" << "INSERT INTO t VALUES (?, \"?\")" << x << QByteArray("x|?") << "";
    QTest::newRow("quoted name") << "" << "INSERT INTO t (`a?`, b) VALUES (?, ?)" << xy << QByteArray("x|y") << "";
    QTest::newRow("comments") << "" << "INSERT INTO t /* ? */ VALUES (?, # ?\n ?) -- ?" << xy << QByteArray("x|y")
                              << "";
    QTest::newRow("no backslash escapes")
        << "NO_BACKSLASH_ESCAPES" << "INSERT INTO t VALUES ('c:\\', ?)" << x << QByteArray("c:\\|x") << "";
    QTest::newRow("too few values") << "" << "INSERT INTO t VALUES (?, ?)" << x << QByteArray()
                                    << "Parameter count mismatch: Expected 2, got 1";
    QTest::newRow("too many values") << "" << "INSERT INTO t VALUES (?, '?')" << xy << QByteArray()
                                     << "Parameter count mismatch: Expected 1, got 2";
    // Without parameters the text goes as it is.
    QTest::newRow("no parameters") << "" << "INSERT INTO t VALUES ('?', '??')" << QVariantList() << QByteArray("?|??")
                                   << "";
    QTest::newRow("server error") << "" << "INSERT INTO missing VALUES (?)" << x << QByteArray()
                                  << "Query failed: Table '";
}

void TestBridgeStatements::placeholdersOnlyInCode()
{
    QFETCH(QString, sqlMode);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QByteArray, stored);
    QFETCH(QString, error);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (`a?` VARCHAR(10), b VARCHAR(10))")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    if (!sqlMode.isEmpty())
        QVERIFY(bridge.programSession()->executeUpdateSync(QStringLiteral("SET SESSION sql_mode = '%1'").arg(sqlMode)));

    QCOMPARE(bridge.programSession()->executeUpdateSync(sql, params).ok, error.isEmpty());
    if (!error.isEmpty())
        QVERIFY2(bridge.programSession()->lastError().startsWith(error), qPrintable(bridge.programSession()->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT IFNULL(GROUP_CONCAT(CONCAT_WS('|', `a?`, b)), '') FROM t")),
             stored);
}

// Integers are bound as numbers: the server reads a YEAR from the text '0'
// as 2000, from the number 0 as 0000; the widest integers keep every digit.
void TestBridgeStatements::integersAreBoundAsNumbers_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("keys"); // two keys, the first the one written
    QTest::addColumn<QVariant>("key");

    QTest::newRow("YEAR 0000") << "YEAR" << "0000, 2000" << QVariant(0);
    QTest::newRow("BIGINT UNSIGNED max") << "BIGINT UNSIGNED" << "18446744073709551615, 18446744073709551614"
                                         << QVariant(qulonglong(18446744073709551615ULL));
    QTest::newRow("BIGINT beyond doubles") << "BIGINT" << "9007199254740993, 9007199254740992"
                                           << QVariant(qlonglong(9007199254740993LL));
    QTest::newRow("BIGINT min") << "BIGINT" << "-9223372036854775808, -9223372036854775807"
                                << QVariant(std::numeric_limits<qlonglong>::min());
}

void TestBridgeStatements::integersAreBoundAsNumbers()
{
    QFETCH(QString, type);
    QFETCH(QString, keys);
    QFETCH(QVariant, key);
    PELVOR_SCRATCH_DATABASE(db);
    const QStringList pair = keys.split(QStringLiteral(", "));
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE k (id %1 PRIMARY KEY, v INT); INSERT INTO k VALUES (%2, 0), "
                                           "(%3, 0)")
                                .arg(type, pair.at(0), pair.at(1))));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    QVERIFY2(bridge.programSession()->executeUpdateSync(QStringLiteral("UPDATE k SET v = ? WHERE id = ?"), {7, key}),
             qPrintable(bridge.programSession()->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM k WHERE v = 7")), pair.at(0).toLatin1());
}

void TestBridgeStatements::updateDrainsResults()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    // Rows and later results are read and dropped: the next call still works.
    QVERIFY(bridge.programSession()->executeUpdateSync(QStringLiteral("SELECT 1, 2")));
    const std::unique_ptr<ServerSession> script = scriptSession(bridge);
    QVERIFY(script);
    QVERIFY(script->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES (?); SELECT ?; INSERT INTO t VALUES (3)"), {1, 2}));
    QCOMPARE(script->executeScalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")),
             QVariant(QStringLiteral("1,3")));
    // A later statement's failure is not passed off as success.
    QVERIFY(!script->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES (4); INSERT INTO t VALUES (4)")));
    QVERIFY2(script->lastError().contains(QLatin1String("Duplicate entry")), qPrintable(script->lastError()));
    QCOMPARE(script->executeScalar(QStringLiteral("SELECT COUNT(*) FROM t")), QVariant(QStringLiteral("3")));
}

void TestBridgeStatements::endsTransaction_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ends");

    QTest::newRow("commit") << QByteArray("COMMIT") << true;
    QTest::newRow("commit work") << QByteArray("commit work;") << true;
    QTest::newRow("rollback") << QByteArray(" ROLLBACK") << true;
    QTest::newRow("rollback to savepoint") << QByteArray("ROLLBACK TO SAVEPOINT a") << false;
    QTest::newRow("rollback work to") << QByteArray("ROLLBACK WORK TO a") << false;
    QTest::newRow("select") << QByteArray("SELECT 'COMMIT'") << false;
    QTest::newRow("insert then commit") << QByteArray("INSERT INTO t VALUES (1); COMMIT") << false;
}

void TestBridgeStatements::endsTransaction()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ends);
    QCOMPARE(statementEndsTransaction(text), ends);
}

PELVOR_TEST_MAIN(TestBridgeStatements)
#include "tst_bridgestatements.moc"
