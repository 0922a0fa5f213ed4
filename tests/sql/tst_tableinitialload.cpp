/*
 * Tests the data grid's first load of a table against a live server, and two pure helpers that
 * pick a header badge and a minimum column width from a column's type text. Each server case makes
 * a scratch database, creates order_lines or its own table, connects a bridge and calls
 * loadTableInitial with a TableInitialLoadRequest. The returned bundle's names, types, key,
 * auto-increment columns, row count and rows are then compared with what the setup SQL implies.
 * firstPage also records every statement the session shows, to prove the page callback fires after
 * a single SELECT. lineRow rebuilds an expected row from the same formulas the INSERT uses.
 */
#include "testmain.h"

#include "core/databasebridge.h"
#include "sql/tableinitialload.h"
#include "bridgefixture.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The data grid's first load against the real server, and the header
// classifiers.
class TestTableInitialLoad : public QObject
{
    Q_OBJECT

private slots:
    // Each *_data slot fills a table of named rows; the slot of the same name without _data runs
    // once per row and reads the columns with QFETCH.
    void firstPage_data();
    void firstPage();
    void hostileNamesStayInsideLiterals();
    void namesAndKeyOfSpecialColumns_data();
    void namesAndKeyOfSpecialColumns();
    void unknownTableAndMissingBridge();
    void columnTypeBadge_data();
    void columnTypeBadge();
    void minimumColumnWidth_data();
    void minimumColumnWidth();
};

namespace {

// 2,500 rows; the key is (region, id) while the columns run id, region, ...
const char* const linesSql = R"SQL(
CREATE TABLE order_lines (
  id INT NOT NULL AUTO_INCREMENT,
  region CHAR(2) NOT NULL,
  label VARCHAR(30) NULL,
  amount DECIMAL(10,2) NOT NULL,
  note TEXT NULL,
  PRIMARY KEY (region, id),
  KEY (id)
) ENGINE=InnoDB;
INSERT INTO order_lines (id, region, label, amount, note)
  SELECT seq, ELT(1 + seq % 3, 'eu', 'us', 'ap'), CONCAT('item ', seq), seq * 1.25, IF(seq % 10 = 0, NULL, 'n')
  FROM seq_1_to_2500;
)SQL";

// Rebuilds the row the INSERT writes for seq, in SELECT * column order. Example: seq 10 has 10 % 3
// = 1, so ELT(2, ...) and regions[1] both give "us", amount 12.5 is written "12.50", and note is
// null because 10 % 10 == 0.
QVariantList lineRow(int seq)
{
    static const char* const regions[] = {"eu", "us", "ap"};
    // The comparison expects the decimal column as text with two decimals, so the amount is
    // formatted rather than kept as a double.
    return QVariantList{seq, QString::fromLatin1(regions[seq % 3]), QStringLiteral("item %1").arg(seq),
                        QString::number(seq * 1.25, 'f', 2),
                        seq % 10 == 0 ? QVariant() : QVariant(QStringLiteral("n"))};
}

using PelvorTest::connectedBridge;

} // namespace

void TestTableInitialLoad::firstPage_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QString>("sortColumn");
    QTest::addColumn<int>("sortOrder");
    QTest::addColumn<bool>("sortEnabled");
    QTest::addColumn<bool>("countRows");
    QTest::addColumn<QList<int>>("expectedSeqs");

    // descending is the top 100 by amount, ids 2500 down to 2401; ascending is ids 1 to 10, since
    // amount grows with id.
    QList<int> descending, ascending, keyOrder;
    for (int i = 0; i < 100; ++i)
        descending.append(2500 - i);
    for (int i = 1; i <= 10; ++i)
        ascending.append(i);
    // Without ORDER BY InnoDB reads in key order: 'ap' first, by id.
    for (int i = 0; i < 50; ++i)
        keyOrder.append(2 + 3 * i);

    QTest::newRow("descending on amount") << 100 << QStringLiteral("amount") << int(Qt::DescendingOrder) << true
                                          << true << descending;
    QTest::newRow("ascending on amount") << 10 << QStringLiteral("amount") << int(Qt::AscendingOrder) << true
                                         << true << ascending;
    // A sort column given but sortEnabled false must be ignored: the page comes back in key order.
    QTest::newRow("sort switched off") << 50 << QStringLiteral("amount") << int(Qt::DescendingOrder) << false
                                       << true << keyOrder;
    // An empty sort column with sorting on also falls back to key order.
    QTest::newRow("no sort column") << 50 << QString() << int(Qt::DescendingOrder) << true << true << keyOrder;
    // With countRows false the bundle's totalRowCount is -1 (checked below), while the rows are
    // unaffected.
    QTest::newRow("without the count") << 10 << QStringLiteral("amount") << int(Qt::AscendingOrder) << true
                                       << false << ascending;
}

void TestTableInitialLoad::firstPage()
{
    QFETCH(int, pageSize);
    QFETCH(QString, sortColumn);
    QFETCH(int, sortOrder);
    QFETCH(bool, sortEnabled);
    QFETCH(bool, countRows);
    QFETCH(QList<int>, expectedSeqs);

    PELVOR_SCRATCH_DATABASE(db);
    // The whole multi-statement script runs through the admin connection; seq_1_to_2500 supplies
    // the 2,500 ids.
    QVERIFY2(db.admin().exec(QString::fromUtf8(linesSql)), qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);

    TableInitialLoadRequest request;
    // Pins the request defaults (pageSize 1000, countRows true) before the row's values overwrite
    // them.
    QCOMPARE(request.pageSize, 1000);
    request.database = db.name();
    request.table = QStringLiteral("order_lines");
    request.pageSize = pageSize;
    request.sortColumn = sortColumn;
    request.sortOrder = sortOrder;
    request.sortEnabled = sortEnabled;
    QVERIFY(request.countRows);
    request.countRows = countRows;

    // The first page is handed on before anything else was asked: it costs
    // one round trip.
    QStringList sent;
    // The hook captures sent by reference; the page callback copies it at the moment the page is
    // handed on, so sentBeforeThePage holds only what went out before that.
    bridge->programSession()->setStatementShown([&sent](const QString& sql) { sent.append(sql); });
    QStringList sentBeforeThePage;
    QueryResult handedOn;
    const TableInitialLoadBundle bundle = loadTableInitial(bridge->programSession(), request, [&](const QueryResult& page) {
        sentBeforeThePage = sent;
        handedOn = page;
    });
    // Clearing the hook keeps the session from calling a lambda that refers to this function's
    // locals after the test ends.
    bridge->programSession()->setStatementShown({});
    // Exactly one statement, a SELECT *, precedes the callback; anything else the load asks for
    // comes after the page is delivered.
    QCOMPARE(sentBeforeThePage.size(), 1);
    QVERIFY2(sentBeforeThePage.first().startsWith(QLatin1String("SELECT * FROM")), qPrintable(sentBeforeThePage.first()));
    // The page passed to the callback and the bundle carry the same columns and rows.
    QCOMPARE(handedOn.columns, bundle.columnNames);
    QCOMPARE(handedOn.rows, bundle.rows);
    QCOMPARE(bundle.columnNames, (QStringList{QStringLiteral("id"), QStringLiteral("region"), QStringLiteral("label"),
                                              QStringLiteral("amount"), QStringLiteral("note")}));
    // Types are compared as the server writes them, display width and precision included.
    QCOMPARE(bundle.columnTypes,
             (QStringList{QStringLiteral("int(11)"), QStringLiteral("char(2)"), QStringLiteral("varchar(30)"),
                          QStringLiteral("decimal(10,2)"), QStringLiteral("text")}));
    // The key follows PRIMARY KEY (region, id), not the column order id, region.
    QCOMPARE(bundle.primaryKeyColumns, (QStringList{QStringLiteral("region"), QStringLiteral("id")}));
    QCOMPARE(bundle.autoIncrementColumns, QStringList{QStringLiteral("id")});
    // 2500 when counted, -1 when the count was not requested.
    QCOMPARE(bundle.totalRowCount, countRows ? qint64(2500) : qint64(-1));
    QCOMPARE(bundle.error, QString());

    QList<QVariantList> expectedRows;
    for (int seq : expectedSeqs)
        expectedRows.append(lineRow(seq));
    QCOMPARE(bundle.rows, expectedRows);
}

// Table and column names hold backslashes, quotes, backticks, a statement separator and a comment
// marker; the load must still read the table and leave canary in place.
void TestTableInitialLoad::hostileNamesStayInsideLiterals()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE canary (x INT);"
                 "CREATE TABLE `x\\'; DROP TABLE canary; -- x` (`a``b` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                 " `c'd\\` VARCHAR(5));"
                 "INSERT INTO `x\\'; DROP TABLE canary; -- x` VALUES (1, 'x'), (2, NULL)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);

    TableInitialLoadRequest request;
    request.database = db.name();
    // The same name as created above, written with C++ escaping.
    request.table = QStringLiteral("x\\'; DROP TABLE canary; -- x");
    // Sorting descending on a`b must put id 2 before id 1, as the row check shows.
    request.sortColumn = QStringLiteral("a`b");
    request.sortOrder = int(Qt::DescendingOrder);
    request.sortEnabled = true;
    const TableInitialLoadBundle bundle = loadTableInitial(bridge.get()->programSession(), request);

    QCOMPARE(bundle.columnNames, (QStringList{QStringLiteral("a`b"), QStringLiteral("c'd\\")}));
    QCOMPARE(bundle.columnTypes, (QStringList{QStringLiteral("int(11)"), QStringLiteral("varchar(5)")}));
    QCOMPARE(bundle.primaryKeyColumns, QStringList{QStringLiteral("a`b")});
    QCOMPARE(bundle.autoIncrementColumns, QStringList{QStringLiteral("a`b")});
    QCOMPARE(bundle.totalRowCount, qint64(2));
    QCOMPARE(bundle.rows, (QList<QVariantList>{{2, QVariant()}, {1, QStringLiteral("x")}}));
    // scalar can return "0" only while canary still exists, so no part of a name ran as SQL.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM canary")), QByteArray("0"));
}

// The names are those of SELECT *; the key leaves out a system-versioned
// table's row end and is refused when the grid could not address a row by it.
void TestTableInitialLoad::namesAndKeyOfSpecialColumns_data()
{
    QTest::addColumn<QString>("create");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("key");

    const QStringList idX{QStringLiteral("id"), QStringLiteral("x")};
    const QStringList id{QStringLiteral("id")};
    // The implicit row start and end columns of system versioning are not part of SELECT *, so the
    // names are id and x.
    QTest::newRow("system versioning") << "CREATE TABLE t (id INT PRIMARY KEY, x INT) WITH SYSTEM VERSIONING" << idX
                                       << id;
    QTest::newRow("invisible period columns")
        << "CREATE TABLE t (id INT PRIMARY KEY, x INT, s TIMESTAMP(6) AS ROW START INVISIBLE,"
           " e TIMESTAMP(6) AS ROW END INVISIBLE, PERIOD FOR SYSTEM_TIME (s, e)) WITH SYSTEM VERSIONING"
        << idX << id;
    // Declared visible, the period columns join the names, yet the key is still id alone.
    QTest::newRow("visible period columns")
        << "CREATE TABLE t (id INT PRIMARY KEY, x INT, s TIMESTAMP(6) AS ROW START,"
           " e TIMESTAMP(6) AS ROW END, PERIOD FOR SYSTEM_TIME (s, e)) WITH SYSTEM VERSIONING"
        << QStringList{QStringLiteral("id"), QStringLiteral("x"), QStringLiteral("s"), QStringLiteral("e")} << id;
    QTest::newRow("invisible column beside the key")
        << "CREATE TABLE t (id INT PRIMARY KEY, secret INT INVISIBLE, x INT)" << idX << id;
    // A key holding an invisible column cannot be matched against SELECT * rows, so the key comes
    // back empty while the names list only x.
    QTest::newRow("invisible column in the key")
        << "CREATE TABLE t (id INT NOT NULL INVISIBLE DEFAULT 0, x INT NOT NULL, PRIMARY KEY (id, x))"
        << QStringList{QStringLiteral("x")} << QStringList{};
    // The key keeps its own order b, a while the names keep the column order a, b.
    QTest::newRow("key against the column order") << "CREATE TABLE t (a INT, b INT, PRIMARY KEY (b, a))"
                                                  << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                                  << QStringList{QStringLiteral("b"), QStringLiteral("a")};
}

void TestTableInitialLoad::namesAndKeyOfSpecialColumns()
{
    QFETCH(QString, create);
    QFETCH(QStringList, names);
    QFETCH(QStringList, key);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(create), qPrintable(db.error()));
    // IGNORE lets the row of defaults go in even where a NOT NULL column has no default, so every
    // case has exactly one row.
    QVERIFY2(db.admin().exec(QStringLiteral("INSERT IGNORE INTO t () VALUES ()")), qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);

    TableInitialLoadRequest request;
    request.database = db.name();
    request.table = QStringLiteral("t");
    const TableInitialLoadBundle bundle = loadTableInitial(bridge.get()->programSession(), request);
    QCOMPARE(bundle.columnNames, names);
    QCOMPARE(bundle.columnTypes.size(), names.size());
    QCOMPARE(bundle.primaryKeyColumns, key);
    QCOMPARE(bundle.rows.size(), 1);
    // Each row has one cell per name, so cells line up with columnNames.
    QCOMPARE(bundle.rows.first().size(), names.size());
}

void TestTableInitialLoad::unknownTableAndMissingBridge()
{
    PELVOR_SCRATCH_DATABASE(db);
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    TableInitialLoadRequest request;
    request.database = db.name();
    request.table = QStringLiteral("nowhere");

    // The same request runs once on a live session and once with no session.
    for (ServerSession* b : {bridge->programSession(), static_cast<ServerSession*>(nullptr)}) {
        const TableInitialLoadBundle bundle = loadTableInitial(b, request);
        // The server's reason reaches the grid; without a bridge nothing was asked.
        QCOMPARE(bundle.error.contains(QLatin1String("doesn't exist")), b != nullptr);
        QVERIFY(bundle.columnNames.isEmpty());
        QVERIFY(bundle.columnTypes.isEmpty());
        QVERIFY(bundle.primaryKeyColumns.isEmpty());
        QVERIFY(bundle.autoIncrementColumns.isEmpty());
        // A failed load reports 0 rows counted, unlike the -1 of a load told not to count.
        QCOMPARE(bundle.totalRowCount, qint64(0));
        QVERIFY(bundle.rows.isEmpty());
    }
}

// Case does not matter (TINYINT), and "point" gets "#" because its text holds "int"; json and
// decimal, matched by none of the classes here, get U+2022.
void TestTableInitialLoad::columnTypeBadge_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("badge");
    QTest::newRow("varchar") << QStringLiteral("varchar") << QStringLiteral("ABC");
    QTest::newRow("TINYINT") << QStringLiteral("TINYINT") << QStringLiteral("#");
    QTest::newRow("timestamp") << QStringLiteral("timestamp") << QStringLiteral("dt");
    QTest::newRow("datetime") << QStringLiteral("datetime") << QStringLiteral("dt");
    QTest::newRow("longtext") << QStringLiteral("longtext") << QStringLiteral("ABC");
    QTest::newRow("enum") << QStringLiteral("enum") << QStringLiteral("ooo");
    QTest::newRow("set") << QStringLiteral("set") << QStringLiteral("ooo");
    QTest::newRow("point contains int") << QStringLiteral("point") << QStringLiteral("#");
    QTest::newRow("json") << QStringLiteral("json") << QString(QChar(0x2022));
    QTest::newRow("decimal") << QStringLiteral("decimal") << QString(QChar(0x2022));
}

void TestTableInitialLoad::columnTypeBadge()
{
    QFETCH(QString, type);
    QFETCH(QString, badge);
    QCOMPARE(::columnTypeBadge(type), badge);
}

void TestTableInitialLoad::minimumColumnWidth_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("width");
    // Numeric types get 80, text, blob and enum types 160, date and time types 120.
    QTest::newRow("decimal(10,2)") << QStringLiteral("decimal(10,2)") << 80;
    QTest::newRow("DOUBLE") << QStringLiteral("DOUBLE") << 80;
    QTest::newRow("bit(1)") << QStringLiteral("bit(1)") << 80;
    QTest::newRow("varchar(255)") << QStringLiteral("varchar(255)") << 160;
    QTest::newRow("mediumblob") << QStringLiteral("mediumblob") << 160;
    QTest::newRow("enum('a','b')") << QStringLiteral("enum('a','b')") << 160;
    // An enum whose value list holds "int" gets the numeric width, so the numeric match is tried
    // before the enum one.
    QTest::newRow("enum holding a numeric fragment") << QStringLiteral("enum('int','x')") << 80;
    QTest::newRow("datetime") << QStringLiteral("datetime") << 120;
    QTest::newRow("date") << QStringLiteral("date") << 120;
}

void TestTableInitialLoad::minimumColumnWidth()
{
    QFETCH(QString, type);
    QFETCH(int, width);
    QCOMPARE(minimumColumnWidthForType(type), width);
}

PELVOR_TEST_MAIN(TestTableInitialLoad)
#include "tst_tableinitialload.moc"
