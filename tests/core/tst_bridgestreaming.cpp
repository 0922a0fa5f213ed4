/*
 * Runs Qt Test cases against a live server, driving a DatabaseBridge's program and user sessions
 * through value, raw and binary row streams and through the database, table and column lists. Most
 * cases create tables in a database of their own and connect a fresh bridge to it. They then
 * compare what the callbacks receive, and the count each stream returns, with what the server
 * reports through a second connection, db.admin(). Other cases stop, kill or break streams midway
 * and then check that the same session still answers in step. The last cases check names that need
 * quoting, list errors, and which statements raise queryExecuted.
 */
#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "core/statementstop.h"
#include "core/usersession.h"
#include "limitedaccount.h"
#include "testserver.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtConcurrent>

#include <charconv>

using PelvorTest::AdminConnection;

// The bridge's row streams and list queries against the real server.
class TestBridgeStreaming : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each slot ending in _data first to add its table of rows, then runs the slot of
    // the same name without that suffix once per row, and QFETCH reads that row's columns.
    void streamGeneratedRows_data();
    void streamGeneratedRows();
    void streamStopsAndCounts();
    void stopEndsHugeResultAtOnce_data();
    void stopEndsHugeResultAtOnce();
    void streamFailures();
    void rawKinds_data();
    void rawKinds();
    void valueStreamCells();
    void killedStreamIsAnError_data();
    void killedStreamIsAnError();
    void streamReconnectsAfterIdleKill();
    void utcStreamLeavesTheSessionZone();
    void showCreateViewInItsDatabase();
    void namesNeedingEscapes();
    void listFailures();
    void notifications();
};

// Lets RawFieldKind serve as a QTest column type and a QFETCH target, which rawKinds_data and
// rawKinds rely on.
Q_DECLARE_METATYPE(DatabaseBridge::RawFieldKind)

namespace {

// A database of the test's own whose name holds a backtick, an apostrophe
// and backslashes, dropped afterwards.
class AwkwardDatabase
{
public:
    // The random value is padded to eight hex digits, so a generate() result of 0x1a2b gives the
    // suffix 00001a2b. That makes a clash with a database left from another run unlikely.
    AwkwardDatabase()
        : m_name(QStringLiteral("a`b'c\\d_%1\\").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')))
    {
        // Inside a backtick-quoted identifier only the backtick itself must be doubled, so the
        // apostrophe and the backslashes stay as they are. a`b becomes `a``b`.
        QString quoted = m_name;
        quoted.replace(QLatin1Char('`'), QLatin1String("``"));
        m_quoted = QLatin1Char('`') + quoted + QLatin1Char('`');
        // m_valid holds whether CREATE DATABASE succeeded, and it is the only state the destructor
        // looks at.
        m_valid = m_admin.exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1 COLLATE latin1_swedish_ci")
                                   .arg(m_quoted));
    }
    ~AwkwardDatabase()
    {
        // Drops only a database this object created, so a failed constructor never removes a
        // database of the same name made by someone else.
        if (m_valid)
            m_admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_quoted));
    }
    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    QString quoted() const { return m_quoted; }
    // Returns the member connection by reference, so statements run through it share one
    // connection with the constructor and destructor.
    AdminConnection& admin() { return m_admin; }

private:
    // Declared first, so it is built before the constructor body uses it and is still alive when
    // the destructor body drops the database.
    AdminConnection m_admin;
    QString m_name;
    QString m_quoted;
    // Stays false unless the CREATE in the constructor succeeds.
    bool m_valid = false;
};

// Parses the decimal number in exactly length bytes, so the cell needs no terminating zero. An
// optional leading minus is accepted. If the cell does not start with a number, from_chars reports
// an error that is ignored here, value keeps its 0, and the result is 0.
qlonglong parseLong(const char* data, unsigned long length)
{
    qlonglong value = 0;
    std::from_chars(data, data + length, value);
    return value;
}

} // namespace

// The same data and checks run once per stream kind.
void TestBridgeStreaming::streamGeneratedRows_data()
{
    QTest::addColumn<bool>("raw");
    QTest::newRow("value stream") << false;
    QTest::newRow("raw stream") << true;
}

// The server computes aggregates over 200000 generated rows, the stream recomputes them row by row
// on the client, and each pair is compared as decimal text. Any lost, repeated or corrupted row
// changes at least one total.
void TestBridgeStreaming::streamGeneratedRows()
{
    QFETCH(bool, raw);
    PELVOR_SCRATCH_DATABASE(db);
    // note is NULL where seq is a multiple of 7 and an empty string elsewhere. That gives 28571
    // NULLs (7 × 28571 = 199997), and every other note is a non-NULL cell of length 0.
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT PRIMARY KEY, label VARCHAR(20), note VARCHAR(10));"
                 "INSERT INTO t SELECT seq, CONCAT('row ', seq), IF(seq % 7 = 0, NULL, '') FROM seq_1_to_200000")),
             qPrintable(db.error()));
    // For ids up to 200000 the products stay near 5.3e14, far below 2^64, so the server's BIT_XOR
    // and the client's quint64 products agree without any wraparound. Because XOR ignores order,
    // the row order of the stream does not matter. SUM(id) should come to 200000 × 200001 / 2 =
    // 20000100000.
    const QList<PelvorTest::Row> expected = db.admin().query(
        QStringLiteral("SELECT COUNT(*), SUM(id), BIT_XOR(id * 2654435761), SUM(CHAR_LENGTH(label)),"
                       " SUM(note IS NULL) FROM t"));
    // The aggregate query must yield exactly one row, or expected.first() below would be
    // meaningless.
    QCOMPARE(expected.size(), 1);

    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    qlonglong rows = 0, sum = 0, nulls = 0, labelLength = 0;
    quint64 mix = 0;
    QList<QString> header;
    qint64 count = 0;
    const QString sql = QStringLiteral("SELECT id, label, note FROM t");
    // The raw header callback also receives the column kinds. The raw row callback receives the
    // column count and parallel arrays of cell pointers, byte lengths and kinds. Returning false
    // from either row callback ends the stream.
    if (raw) {
        count = bridge.programSession()->executeRawStreamingQuery(
            sql, [&](const QList<QString>& names, const QList<DatabaseBridge::RawFieldKind>&) { header = names; },
            [&](int columns, const char* const* cells, const unsigned long* lengths, const DatabaseBridge::RawFieldKind*) {
                // A wrong column count stops the stream early, so count falls short of 200000 and
                // the test fails.
                if (columns != 3)
                    return false;
                // The cell is read through its length rather than as a zero-terminated string.
                const qlonglong id = parseLong(cells[0], lengths[0]);
                ++rows;
                sum += id;
                mix ^= quint64(id) * 2654435761ULL;
                // Byte length equals CHAR_LENGTH here only because 'row N' is all ASCII.
                labelLength += qlonglong(lengths[1]);
                // A SQL NULL arrives as a null pointer, while an empty note arrives as a non-null
                // pointer of length 0, so only the multiples of 7 are counted.
                nulls += cells[2] ? 0 : 1;
                return true;
            });
    } else {
        // The value stream hands each row over as a list of QVariants, one per column.
        count = bridge.programSession()->executeStreamingQuery(
            sql, [&](const QList<QString>& names) { header = names; },
            [&](const QList<QVariant>& values) {
                if (values.size() != 3)
                    return false;
                const qlonglong id = values.at(0).toLongLong();
                ++rows;
                sum += id;
                mix ^= quint64(id) * 2654435761ULL;
                // QString::size() counts UTF-16 units, which matches CHAR_LENGTH for these ASCII
                // labels.
                labelLength += values.at(1).toString().size();
                // NULL arrives as an invalid QVariant, while the empty string is a valid one, so
                // it is not counted.
                nulls += values.at(2).isValid() ? 0 : 1;
                return true;
            });
    }
    // The return value is the number of rows delivered to the row callback.
    QCOMPARE(count, qint64(200000));
    QCOMPARE(header, (QList<QString>{QStringLiteral("id"), QStringLiteral("label"), QStringLiteral("note")}));
    const PelvorTest::Row& server = expected.first();
    // The server's row holds text, so each client total is turned into decimal bytes.
    // QByteArray::number(quint64) prints mix unsigned, as BIT_XOR does.
    QCOMPARE(QByteArray::number(rows), server.at(0));
    QCOMPARE(QByteArray::number(sum), server.at(1));
    QCOMPARE(QByteArray::number(mix), server.at(2));
    QCOMPARE(QByteArray::number(labelLength), server.at(3));
    QCOMPARE(QByteArray::number(nulls), server.at(4));
}

// Checks what a stream returns when its callback stops early, when callbacks are absent, when the
// statement has no result set, and when the text holds several statements.
void TestBridgeStreaming::streamStopsAndCounts()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t SELECT seq FROM seq_1_to_5000")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    int calls = 0;
    // The row whose callback returned false still counts, so stopping on the first of 5000 rows
    // returns 1.
    QCOMPARE(bridge.programSession()->executeStreamingQuery(QStringLiteral("SELECT id FROM t"), {},
                                          [&](const QList<QVariant>&) { ++calls; return false; }),
             qint64(1));
    QCOMPARE(calls, 1);
    calls = 0;
    // ++calls < 3 yields true, true, false, so the third row stops the stream and the count is 3.
    QCOMPARE(bridge.programSession()->executeRawStreamingQuery(QStringLiteral("SELECT id FROM t"), {},
                                             [&](int, const char* const*, const unsigned long*,
                                                 const DatabaseBridge::RawFieldKind*) { return ++calls < 3; }),
             qint64(3));
    // The rest was discarded: the connection is in step.
    QCOMPARE(bridge.programSession()->executeScalar(QStringLiteral("SELECT 'next'")), QVariant(QStringLiteral("next")));

    // A header callback alone reads and counts every row.
    int headers = 0;
    // With no row callback every row is still read and counted, and the header callback fires
    // exactly once.
    QCOMPARE(bridge.programSession()->executeStreamingQuery(QStringLiteral("SELECT id FROM t"),
                                          [&](const QList<QString>&) { ++headers; }, {}),
             qint64(5000));
    QCOMPARE(headers, 1);
    // With both callbacks empty, the ids above 4990 in 1..5000 are 4991 to 5000, which gives 10
    // rows.
    QCOMPARE(bridge.programSession()->executeRawStreamingQuery(QStringLiteral("SELECT id FROM t WHERE id > 4990"), {}, {}), qint64(10));

    // No result set: 0, no callback; the statement did run.
    bool called = false;
    QCOMPARE(bridge.programSession()->executeStreamingQuery(QStringLiteral("UPDATE t SET id = id + 1 WHERE id = 1"),
                                          [&](const QList<QString>&) { called = true; },
                                          [&](const QList<QVariant>&) { called = true; return true; }),
             qint64(0));
    QVERIFY(!called);
    // The UPDATE turned id 1 into 2, so two rows now hold id 2, which proves the statement ran
    // although the stream returned 0.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE id = 2")), QByteArray("2"));

    // A text of two statements is refused whole, and the session stays in step.
    QCOMPARE(bridge.programSession()->executeStreamingQuery(QStringLiteral("SELECT 1; SELECT id FROM t"), {}, {}), qint64(-1));
    // A plain scalar read right after the refusal must return its own value, not a leftover
    // result.
    QCOMPARE(bridge.programSession()->executeScalar(QStringLiteral("SELECT 'still in step'")), QVariant(QStringLiteral("still in step")));
}

// Each row names the stream kind, the connection limit, the statement and the time allowed between
// the callback's stop and the stream's return.
void TestBridgeStreaming::stopEndsHugeResultAtOnce_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("limit");
    // The statement runs for minutes when nothing ends it.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("withinMs"); // the stream ends this soon after its callback's stop

    // huge has 50 million rows. slow has 100000 rows at 0.002 s of SLEEP each, so it would take at
    // least 200 s if read to its end.
    const QString huge = QStringLiteral("SELECT seq, REPEAT('x', 100) FROM seq_1_to_50000000");
    const QString slow = QStringLiteral("SELECT seq, REPEAT('x', 1000), SLEEP(0.002) FROM seq_1_to_100000");
    // Ending a 50-million-row result well within 1000 ms is only possible if the server stops
    // sending it.
    QTest::newRow("value stream") << "value" << "none" << huge << 1000;
    QTest::newRow("raw stream") << "raw" << "none" << huge << 1000;
    QTest::newRow("binary stream") << "binary" << "none" << huge << 1000;
    // The account may hold no connection beyond the two open: the KILL goes
    // on the user's session, which is idle.
    QTest::newRow("raw stream, no connection beyond the open ones") << "raw" << "limited" << huge << 1000;
    // ... and which runs a statement of its own for a moment: the KILL is
    // sent again until it is idle.
    QTest::newRow("raw stream, no connection beyond the open ones, both busy")
        << "raw" << "limited, user's busy" << slow << 30000;
}

// A callback that stops at the first of a huge (or slow) result's rows must
// not wait while the client library reads (and the server sends) all the
// others: the statement is ended on the server, wherever the KILL has to
// go, and the operation whose stream it was is not taken as stopped.
void TestBridgeStreaming::stopEndsHugeResultAtOnce()
{
    // limit is none, limited, or limited with the user's session busy. Only the limited rows
    // create an account.
    QFETCH(QString, stream);
    QFETCH(QString, limit);
    QFETCH(QString, sql);
    QFETCH(int, withinMs);
    PELVOR_SCRATCH_DATABASE(db);
    DatabaseBridge bridge;
    std::unique_ptr<PelvorTest::LimitedAccount> account;
    if (limit == QLatin1String("none")) {
        CONNECT_OR_FAIL(bridge, db.name());
    } else {
        // The account is created with the argument 2. The check below requires that, once
        // connected with a user session, it holds exactly the two connections the data rows
        // describe.
        account = std::make_unique<PelvorTest::LimitedAccount>(db, 2);
        QVERIFY2(account->isCreated(), qPrintable(account->error()));
        QString error;
        QVERIFY2(account->connectWithUserSession(bridge, db.name(), &error), qPrintable(error));
        QCOMPARE(account->connectionCount(), 2);
    }
    // Recorded before the stream, so the checks afterwards can prove the same session survived
    // without a reconnect.
    const qulonglong session = PelvorTest::sessionId(bridge);

    // The user's session busy with a statement of its own while the stream
    // stops: no session is idle to carry the KILL until it ends.
    QFuture<QueryResult> usersStatement;
    // Only the busy row runs SLEEP(2) on the user's session from a worker thread. The lambda
    // captures bridge by reference, and usersStatement.result() below blocks until it ends, which
    // keeps bridge alive for it.
    if (limit.contains(QLatin1String("busy"))) {
        const qulonglong user = PelvorTest::sessionId(*bridge.userSession());
        usersStatement = QtConcurrent::run([&bridge] {
            return bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT SLEEP(2)")));
        });
        // Waits until the server shows the user's statement running, so the stop surely meets a
        // busy user's session.
        QTRY_COMPARE(db.admin().scalar(
                         QStringLiteral("SELECT INFO FROM information_schema.PROCESSLIST WHERE ID = %1").arg(user)),
                     QByteArray("SELECT SLEEP(2)"));
    }

    // Started inside the callback at the moment it returns false, so elapsed measures only the
    // time the stream takes to end after the stop.
    QElapsedTimer sinceStop;
    const auto stop = [&sinceStop] {
        sinceStop.start();
        return false;
    };
    using Kind = DatabaseBridge::RawFieldKind;
    const auto rawStop = [&](int, const char* const*, const unsigned long*, const Kind*) { return stop(); };
    // Passed only to the raw and binary streams. Afterwards it must report neither a stop nor a
    // refused send, because ending a read from the callback is not a stop of the operation.
    const StatementStop operation;
    ServerSession* program = bridge.programSession();
    qint64 count = 0;
    if (stream == QLatin1String("value"))
        count = program->executeStreamingQuery(sql, {}, [&](const QList<QVariant>&) { return stop(); });
    else if (stream == QLatin1String("raw"))
        count = program->executeRawStreamingQuery(sql, {}, rawStop, ServerSession::StreamTimeZone::Session,
                                                  QString(), nullptr, operation);
    else
        count = program->executeBinaryStreamingQuery(sql, {}, rawStop, ServerSession::StreamTimeZone::Session,
                                                     QString(), nullptr, operation);
    // Read straight after the stream returns, before any other server round trip.
    const qint64 elapsed = sinceStop.elapsed();
    // Only the one row whose callback stopped is counted.
    QCOMPARE(count, qint64(1));
    QVERIFY2(elapsed < withinMs, qPrintable(QStringLiteral("the stream ended %1 ms after its stop").arg(elapsed)));
    // The callback's end of its read is not the operation's Stop.
    QVERIFY(!operation.isStopped());
    QVERIFY(!operation.refusedASend());
    // isValid() is true only in the busy row, where the future was assigned. The user's SLEEP(2)
    // must finish without an error, so the KILL did not land on it.
    if (usersStatement.isValid()) {
        const QueryResult slept = usersStatement.result();
        QVERIFY2(slept.error.isEmpty(), qPrintable(slept.error));
    }

    // Same session, no statement left running on it, and the next
    // statements (one of them slow enough to meet a late stop) answer
    // normally. The server tidies a killed statement away on its own
    // thread, so on a busy machine it may still show for a moment; without
    // the stop it would run on for minutes. (A KILL sent again as the
    // statement ended marks the idle session "Killed" until its next
    // statement, which it does not reach.)
    QTRY_COMPARE_WITH_TIMEOUT(db.admin().scalar(QStringLiteral("SELECT INFO IS NULL FROM information_schema.PROCESSLIST WHERE ID = %1")
                                                    .arg(session)),
                              QByteArray("1"), 5000);
    // SLEEP returns 0 when it sleeps its full time and 1 when interrupted, so a late KILL QUERY
    // landing on this statement would show as 1.
    const QueryResult r = bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT SLEEP(0.3), CONNECTION_ID()"));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.rows.first().at(0), QVariant(qlonglong(0)));
    // The same CONNECTION_ID as before shows that the stop did not cost the program session its
    // connection.
    QCOMPARE(r.rows.first().at(1).toULongLong(), session);
    qint64 rows = 0;
    // A full 3000-row stream afterwards shows that no rows of the stopped result are still waiting
    // on the connection.
    QCOMPARE(bridge.programSession()->executeStreamingQuery(QStringLiteral("SELECT seq FROM seq_1_to_3000"), {},
                                          [&](const QList<QVariant>&) { ++rows; return true; }),
             qint64(3000));
    QCOMPARE(rows, qint64(3000));
    // The limited account still holds exactly its two connections, so no extra connection was left
    // open.
    if (account)
        QCOMPARE(account->connectionCount(), 2);
}

// A bridge that never connected fails both stream kinds with -1 and "Not connected". A connected
// one passes the server's own error text through.
void TestBridgeStreaming::streamFailures()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge unconnected;
    QCOMPARE(unconnected.programSession()->executeStreamingQuery(QStringLiteral("SELECT 1"), {}, {}), qint64(-1));
    QCOMPARE(unconnected.programSession()->executeRawStreamingQuery(QStringLiteral("SELECT 1"), {}, {}), qint64(-1));
    QCOMPARE(unconnected.programSession()->lastError(), QStringLiteral("Not connected"));

    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    // The server's message must name the missing database and not carry a "Query failed" prefix,
    // so the server's wording reaches lastError unchanged.
    QCOMPARE(bridge.programSession()->executeStreamingQuery(QStringLiteral("SELECT * FROM no_such_db.no_such_table"), {}, {}), qint64(-1));
    QVERIFY2(bridge.lastError().contains(QLatin1String("no_such_db")), qPrintable(bridge.lastError()));
    QVERIFY(!bridge.lastError().startsWith(QLatin1String("Query failed")));
    // A misspelt keyword fails at the server, and its message mentions SQL syntax.
    QCOMPARE(bridge.programSession()->executeRawStreamingQuery(QStringLiteral("SELEKT 1"), {}, {}), qint64(-1));
    QVERIFY2(bridge.lastError().contains(QLatin1String("SQL syntax")), qPrintable(bridge.lastError()));
}

// Each row gives a column definition, a literal to insert, the kind the raw stream must report and
// the exact bytes of the cell. TIME reports Text and YEAR reports Integer, and the DECIMAL(8,3)
// value 2.5 comes back padded to its scale as 2.500.
void TestBridgeStreaming::rawKinds_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<DatabaseBridge::RawFieldKind>("kind");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("int") << "INT" << "-7" << DatabaseBridge::Integer << QByteArray("-7");
    QTest::newRow("year") << "YEAR" << "2024" << DatabaseBridge::Integer << QByteArray("2024");
    QTest::newRow("newdecimal") << "DECIMAL(8,3)" << "2.5" << DatabaseBridge::Decimal << QByteArray("2.500");
    QTest::newRow("double") << "DOUBLE" << "0.5" << DatabaseBridge::Decimal << QByteArray("0.5");
    QTest::newRow("date") << "DATE" << "'2024-02-29'" << DatabaseBridge::DateTime << QByteArray("2024-02-29");
    QTest::newRow("datetime") << "DATETIME" << "'2024-02-29 01:02:03'" << DatabaseBridge::DateTime
                              << QByteArray("2024-02-29 01:02:03");
    QTest::newRow("time") << "TIME" << "'12:34:56'" << DatabaseBridge::Text << QByteArray("12:34:56");
    QTest::newRow("binary(16)") << "BINARY(16)" << "X'00FF00000000000000000000000000AB'" << DatabaseBridge::Binary
                                << QByteArray::fromHex("00FF00000000000000000000000000AB");
    QTest::newRow("blob") << "BLOB" << "X'005C27'" << DatabaseBridge::Binary << QByteArray::fromHex("005C27");
    // A binary literal of eight bits, returned as the one byte holding those bits.
    QTest::newRow("bit") << "BIT(8)" << "b'10000001'" << DatabaseBridge::Binary << QByteArray("\x81");
    QTest::newRow("enum") << "ENUM('a','b')" << "'b'" << DatabaseBridge::Text << QByteArray("b");
    // The inserted literal is built from the same two UTF-8 bytes that the raw cell must return.
    QTest::newRow("varchar") << "VARCHAR(10)" << QString::fromUtf8("'\xC3\xA9'") << DatabaseBridge::Text
                             << QByteArray("\xC3\xA9");
    QTest::newRow("text") << "TEXT" << "'t'" << DatabaseBridge::Text << QByteArray("t");
    QTest::newRow("json") << "JSON" << "'[1]'" << DatabaseBridge::Text << QByteArray("[1]");
}

// Row 1 holds the literal and row 2 holds NULL, read in id order, so the first cell is compared
// with bytes and the second must be NULL.
void TestBridgeStreaming::rawKinds()
{
    QFETCH(QString, definition);
    QFETCH(QString, literal);
    QFETCH(DatabaseBridge::RawFieldKind, kind);
    QFETCH(QByteArray, bytes);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT, c %1); INSERT INTO t VALUES (1, %2), (2, NULL)")
                                 .arg(definition, literal)),
             qPrintable(db.error()));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    QList<DatabaseBridge::RawFieldKind> headerKinds;
    QList<QByteArray> cells;
    QList<bool> nulls;
    const qint64 count = bridge.programSession()->executeRawStreamingQuery(
        QStringLiteral("SELECT c FROM t ORDER BY id"),
        [&](const QList<QString>&, const QList<DatabaseBridge::RawFieldKind>& kinds) { headerKinds = kinds; },
        [&](int columns, const char* const* data, const unsigned long* lengths, const DatabaseBridge::RawFieldKind* kinds) {
            // The per-row kinds must equal the header's. headerKinds.value(0) gives a default kind
            // if the header never arrived, and the stream then stops on the mismatch.
            if (columns != 1 || kinds[0] != headerKinds.value(0))
                return false;
            // NULL is recognised only by a null cell pointer.
            nulls.append(data[0] == nullptr);
            cells.append(data[0] ? QByteArray(data[0], qsizetype(lengths[0])) : QByteArray());
            // A NULL cell with a non-zero length stops the stream, so count falls short of 2 and
            // the test fails.
            if (!data[0] && lengths[0] != 0)
                return false;
            return true;
        });
    QCOMPARE(count, qint64(2));
    QCOMPARE(headerKinds, QList<DatabaseBridge::RawFieldKind>{kind});
    QCOMPARE(nulls, (QList<bool>{false, true}));
    QCOMPARE(cells.first(), bytes);
}

// Checks the QVariant type each column kind becomes in the value stream, and that NULLs become
// invalid variants.
void TestBridgeStreaming::valueStreamCells()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE t (n BIGINT, s VARCHAR(5), b VARBINARY(4), d DECIMAL(6,2));"
        "INSERT INTO t VALUES (-5, '', X'00', 1.5), (NULL, NULL, NULL, NULL)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    QList<QVariantList> rows;
    // n IS NULL sorts 0 before 1, so the row holding -5 comes first.
    QCOMPARE(bridge.programSession()->executeStreamingQuery(QStringLiteral("SELECT * FROM t ORDER BY n IS NULL"), {},
                                          [&](const QList<QVariant>& values) { rows.append(values); return true; }),
             qint64(2));
    // BIGINT becomes qlonglong, an empty VARCHAR an empty QString, VARBINARY a QByteArray holding
    // one zero byte, and DECIMAL(6,2) the text 1.50.
    QCOMPARE(rows.at(0), (QVariantList{QVariant(qlonglong(-5)), QVariant(QString(QLatin1String(""))),
                                       QVariant(QByteArray("\0", 1)), QVariant(QStringLiteral("1.50"))}));
    // The empty cell must be a QString, not an invalid or other-typed variant.
    QCOMPARE(rows.at(0).at(1).typeId(), int(QMetaType::QString));
    // Every cell of the all-NULL row must be invalid.
    for (const QVariant& cell : rows.at(1))
        QVERIFY(!cell.isValid());

    // An empty string cell in the raw stream: a pointer with length 0.
    bool emptyIsNonNull = false;
    bridge.programSession()->executeRawStreamingQuery(QStringLiteral("SELECT s FROM t WHERE n = -5"), {},
                                    [&](int, const char* const* cells, const unsigned long* lengths,
                                        const DatabaseBridge::RawFieldKind*) {
                                        // An empty string must arrive as a non-null pointer with
                                        // length 0, never as the null pointer that marks NULL.
                                        emptyIsNonNull = cells[0] != nullptr && lengths[0] == 0;
                                        return true;
                                    });
    QVERIFY(emptyIsNonNull);
}

// Both stream kinds are cut either by killing the whole connection or by killing only its running
// query.
void TestBridgeStreaming::killedStreamIsAnError_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("kill");

    QTest::newRow("value stream, connection killed") << false << "KILL %1";
    QTest::newRow("value stream, query killed") << false << "KILL QUERY %1";
    QTest::newRow("raw stream, connection killed") << true << "KILL %1";
    QTest::newRow("raw stream, query killed") << true << "KILL QUERY %1";
}

// Checks that a stream cut by a KILL from another connection returns -1 with a reason, rather than
// a short count, and that the bridge answers again afterwards.
void TestBridgeStreaming::killedStreamIsAnError()
{
    QFETCH(bool, raw);
    QFETCH(QString, kill);
    PELVOR_SCRATCH_DATABASE(db);
    AdminConnection& admin = db.admin();
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    // The program session's own connection id, which is the target of the KILL.
    const QString id = bridge.programSession()->executeScalar(QStringLiteral("SELECT CONNECTION_ID()")).toString();

    // Far more rows than the socket buffers hold; the kill comes from
    // another connection while the rows are being read.
    const QString sql = QStringLiteral("SELECT seq, REPEAT('x', 100) FROM seq_1_to_50000000");
    qlonglong seen = 0;
    bool killed = false;
    // The kill is sent from inside the 1000th row's callback. The callback keeps returning true,
    // so only the kill can end the stream.
    auto onRow = [&] {
        ++seen;
        if (seen == 1000)
            killed = admin.exec(kill.arg(id));
        return true;
    };
    const qint64 count = raw ? bridge.programSession()->executeRawStreamingQuery(sql, {},
                                                            [&](int, const char* const*, const unsigned long*,
                                                                const DatabaseBridge::RawFieldKind*) { return onRow(); })
                          : bridge.programSession()->executeStreamingQuery(sql, {}, [&](const QList<QVariant>&) { return onRow(); });
    // The KILL must have succeeded, or the rest of the checks would prove nothing. The message
    // joins both connections' errors.
    QVERIFY2(killed, qPrintable(admin.error() + bridge.lastError()));
    // A cut stream reports -1 even though 1000 or more rows were delivered.
    QCOMPARE(count, qint64(-1));
    // Fewer rows than the whole result shows the stream was really cut, not read to its end.
    QVERIFY(seen < 50000000);
    QVERIFY2(!bridge.lastError().isEmpty(), "a cut stream must leave its reason");
    // The bridge answers again afterwards (reconnecting when the session died).
    QCOMPARE(bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT 'after'")).rows.value(0).value(0),
             QVariant(QStringLiteral("after")));
}

// Kills the program session while it is idle, then expects the next stream to run on a new
// connection in the same database.
void TestBridgeStreaming::streamReconnectsAfterIdleKill()
{
    PELVOR_SCRATCH_DATABASE(db);
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    const QString id = bridge.programSession()->executeScalar(QStringLiteral("SELECT CONNECTION_ID()")).toString();
    QVERIFY(db.admin().exec(QStringLiteral("KILL %1").arg(id)));
    // Waits until the killed connection has left the process list, so the stream below meets a
    // dead connection.
    QTRY_COMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id)),
                 QByteArray("0"));
    QList<QVariant> row;
    QCOMPARE(bridge.programSession()->executeStreamingQuery(QStringLiteral("SELECT DATABASE(), CONNECTION_ID()"), {},
                                          [&](const QList<QVariant>& values) { row = values; return true; }),
             qint64(1));
    // DATABASE() still names the test database, so the new connection selects it again.
    QCOMPARE(row.at(0).toString(), db.name());
    // A different CONNECTION_ID proves that a reconnect happened.
    QVERIFY(row.at(1).toString() != id);
}

// A dump reads TIMESTAMPs in UTC; the session's own zone, which every other
// user of the connection reads in, is back as soon as the stream ends.
void TestBridgeStreaming::utcStreamLeavesTheSessionZone()
{
    // The row is written under +00:00, so it stores midnight UTC. The session then reads under
    // +05:00.
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("SET time_zone = '+00:00'; CREATE TABLE ts (t TIMESTAMP NULL);"
                                           "INSERT INTO ts VALUES ('2024-01-01 00:00:00')")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    QVERIFY(bridge.programSession()->executeUpdateSync(QStringLiteral("SET time_zone = '+05:00'")));

    // Runs the same check for the value stream and then the raw stream on the same session.
    for (const bool raw : {false, true}) {
        QString seen;
        const auto zone = DatabaseBridge::StreamTimeZone::Utc;
        const qint64 rows =
            raw ? bridge.programSession()->executeRawStreamingQuery(QStringLiteral("SELECT t FROM ts"), {},
                                                  [&](int, const char* const* cells, const unsigned long* lengths,
                                                      const DatabaseBridge::RawFieldKind*) {
                                                      seen = QString::fromUtf8(cells[0], qsizetype(lengths[0]));
                                                      return true;
                                                  },
                                                  zone)
                : bridge.programSession()->executeStreamingQuery(QStringLiteral("SELECT t FROM ts"), {},
                                               [&](const QList<QVariant>& row) {
                                                   seen = row.first().toString();
                                                   return true;
                                               },
                                               zone);
        QCOMPARE(rows, qint64(1));
        // The UTC stream shows 00:00:00. The check that follows reads 05:00:00 under +05:00 (00:00
        // UTC plus 5 hours), so the session zone was restored after the stream.
        QCOMPARE(seen, QStringLiteral("2024-01-01 00:00:00"));
        QCOMPARE(bridge.programSession()->executeScalar(QStringLiteral("SELECT CONCAT(@@SESSION.time_zone, ' ', t) FROM ts")),
                 QVariant(QStringLiteral("+05:00 2024-01-01 05:00:00")));
    }
}

// SHOW CREATE VIEW names the view's tables without their database only
// when that database is the session's: read so, the text restores into any
// database.
void TestBridgeStreaming::showCreateViewInItsDatabase()
{
    // The bridge connects with mysql as its database, which differs from the view's database.
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (a INT); CREATE VIEW v AS SELECT a FROM t")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QStringLiteral("mysql"));
    const QString show = QStringLiteral("SHOW CREATE VIEW `%1`.`v`").arg(db.name());

    // Read without a database argument, the view's table is qualified with its database name.
    const QString qualified = bridge.programSession()->executeShowCreateSync(show).rows.value(0).value(1).toString();
    QVERIFY2(qualified.contains(QStringLiteral("`%1`.`t`").arg(db.name())), qPrintable(qualified));
    // Given the view's database, the same SHOW is read in that database, so the table appears
    // unqualified and the text never mentions the database.
    const QueryResult inItsDatabase = bridge.programSession()->executeShowCreateSync(show, db.name());
    QVERIFY2(inItsDatabase.error.isEmpty(), qPrintable(inItsDatabase.error));
    const QString text = inItsDatabase.rows.value(0).value(1).toString();
    QVERIFY2(text.contains(QLatin1String("from `t`")) && !text.contains(db.name()), qPrintable(text));
    // The user's session, where a query tab chose its database, is not
    // touched: the program reads on a session of its own.
    QCOMPARE(PelvorTest::userValue(*bridge.userSession(), QStringLiteral("SELECT DATABASE()")), QVariant(QStringLiteral("mysql")));
}

// Creates a table, columns and a database whose names hold backticks, apostrophes and backslashes,
// and expects every list to return the names exactly as the server stores them.
void TestBridgeStreaming::namesNeedingEscapes()
{
    PELVOR_REQUIRE_SERVER();
    AwkwardDatabase awkward;
    QVERIFY2(awkward.isValid(), qPrintable(awkward.admin().error()));
    // In the SQL the table name's backtick is doubled. The stored name, t`x'\, has one backtick.
    QVERIFY2(awkward.admin().exec(QStringLiteral("CREATE TABLE %1.`t``x'\\` (`c'o\\l` INT, `plain` INT)"
                                                 " CHARACTER SET utf8mb4;"
                                                 "CREATE TABLE %1.`other` (v INT) CHARACTER SET latin1;"
                                                 "CREATE VIEW %1.`view` AS SELECT 1 AS one")
                                      .arg(awkward.quoted())),
             qPrintable(awkward.admin().error()));

    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    // The stored table name, with a single backtick, an apostrophe and a backslash.
    const QString table = QStringLiteral("t`x'\\");
    QVERIFY(bridge.getDatabases().result().contains(awkward.name()));
    QList<QString> tables = bridge.getTables(awkward.name()).result();
    std::sort(tables.begin(), tables.end());
    QCOMPARE(tables, (QList<QString>{QStringLiteral("other"), table, QStringLiteral("view")}));
    QCOMPARE(bridge.getColumns(awkward.name(), table).result(),
             (QList<QString>{QStringLiteral("c'o\\l"), QStringLiteral("plain")}));
}

// A list on a bridge that never connected returns empty with "Not connected". On a connected
// bridge each missing name returns empty and appears in lastError.
void TestBridgeStreaming::listFailures()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge unconnected;
    QVERIFY(unconnected.getDatabases().result().isEmpty());
    QCOMPARE(unconnected.lastError(), QStringLiteral("Not connected"));

    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    QVERIFY(bridge.getTables(QStringLiteral("no_such_database_here")).result().isEmpty());
    QVERIFY2(bridge.lastError().contains(QLatin1String("no_such_database_here")), qPrintable(bridge.lastError()));
    QVERIFY(bridge.getColumns(QStringLiteral("mysql"), QStringLiteral("no_such_table_here")).result().isEmpty());
    QVERIFY2(bridge.lastError().contains(QLatin1String("no_such_table_here")), qPrintable(bridge.lastError()));
    // After both failures the same bridge still lists databases.
    QVERIFY(bridge.getDatabases().result().contains(QStringLiteral("mysql")));
}

// Runs an export-style read, program lists and a program stream, then one user statement, and
// expects exactly one queryExecuted signal, carrying that user statement.
void TestBridgeStreaming::notifications()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    QSignalSpy spy(&bridge, &DatabaseBridge::queryExecuted);
    // The user's statements are shown; an export's stream of a user's
    // statement and the program's own work are not.
    ReadRefusal refusal = ReadRefusal::None;
    QString error;
    // The user session's streamProvenRead of a user statement returns one row and must not raise
    // the signal.
    QCOMPARE(bridge.userSession()->streamProvenRead(QString(), UserSql(QStringLiteral("SELECT 'raw'")), 0, {}, {}, nullptr,
                                                    &refusal, &error),
             qint64(1));
    bridge.getDatabases().waitForFinished();
    bridge.getTables(QStringLiteral("mysql")).waitForFinished();
    bridge.programSession()->executeStreamingQuery(QStringLiteral("SELECT 'program'"), {}, {});
    bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'mysql'")));
    // Waits for the single expected signal.
    QTRY_COMPARE(spy.count(), 1);
    // The extra 50 ms gives any late signal time to arrive before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
    // The first signal argument holds the user statement's text.
    QVERIFY(spy.at(0).at(0).toString().contains(QLatin1String("WHERE SCHEMA_NAME = 'mysql'")));
}

PELVOR_TEST_MAIN(TestBridgeStreaming)
#include "tst_bridgestreaming.moc"
