/*
 * Runs the diagram's two information_schema reads against a scratch database on the server and
 * parses the results as the view does. One test lists a table whose name holds a quote, a
 * backslash and statement text, together with a table it references through a composite foreign
 * key, and leaves out a third table that its other key points to; it then checks the column marks,
 * the relations and that the name never ran as a statement. The other test covers an empty table
 * list and a null session.
 */
#include "testmain.h"

#include "core/databasebridge.h"
#include "sql/tablediagramload.h"
#include "bridgefixture.h"
#include "testserver.h"

#include <QTest>

#include <memory>

// The diagram's two information_schema reads against the real server,
// parsed as the view parses them.
class TestTableDiagramLoad : public QObject
{
    Q_OBJECT

private slots:
    void loadsColumnsAndRelations();
    void nothingToLoad();
};

namespace {

// The name holds a complete statement behind a backslash and a quote, and the canary table shows
// whether that statement ran.
const QString hostileTable = QStringLiteral("x\\'; DROP TABLE canary; -- x");

using PelvorTest::connectedBridge;

// Each column becomes its name, * for a primary key, ^ for a referencing column, a blank and its
// type.
QStringList describe(const QList<DiagramColumnInfo>& columns)
{
    QStringList out;
    for (const DiagramColumnInfo& c : columns) {
        out.append(c.name + (c.isPrimaryKey ? QStringLiteral("*") : QString())
                   + (c.isForeignKey ? QStringLiteral("^") : QString()) + QLatin1Char(' ') + c.type);
    }
    return out;
}

} // namespace

void TestTableDiagramLoad::loadsColumnsAndRelations()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE canary (x INT);"
                 "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40)) ENGINE=InnoDB;"
                 "CREATE TABLE `o'brien` (a INT, b CHAR(2), note TEXT, PRIMARY KEY (a, b)) ENGINE=InnoDB;"
                 "CREATE TABLE `x\\'; DROP TABLE canary; -- x` (id INT PRIMARY KEY, customer_id INT, oa INT,"
                 " ob CHAR(2), UNIQUE KEY (oa, ob), FOREIGN KEY (customer_id) REFERENCES customers (id),"
                 " FOREIGN KEY (oa, ob) REFERENCES `o'brien` (a, b)) ENGINE=InnoDB;")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);

    // customers is not asked for: its relation goes, the mark stays.
    const QStringList tables{hostileTable, QStringLiteral("o'brien")};
    const TableDiagramLoad::QueryResultPair pair = TableDiagramLoad::loadDiagramData(bridge.get()->programSession(), db.name(), tables);
    QVERIFY2(pair.columnsResult.error.isEmpty(), qPrintable(pair.columnsResult.error));
    QVERIFY2(pair.foreignKeysResult.error.isEmpty(), qPrintable(pair.foreignKeysResult.error));
    // The canary table must still exist and be empty, so the table name reached the server only as
    // data.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM canary")), QByteArray("0"));

    const TableDiagramLoad::DiagramData data = TableDiagramLoad::parseDiagramData(pair, tables);
    QCOMPARE(data.tables, tables);
    QCOMPARE(data.columns.size(), 2);
    // Columns come in definition order, and oa and ob are both marked as members of the composite
    // foreign key.
    QCOMPARE(describe(data.columns.value(hostileTable)),
             (QStringList{QStringLiteral("id* int(11)"), QStringLiteral("customer_id^ int(11)"),
                          QStringLiteral("oa^ int(11)"), QStringLiteral("ob^ char(2)")}));
    QCOMPARE(describe(data.columns.value(QStringLiteral("o'brien"))),
             (QStringList{QStringLiteral("a* int(11)"), QStringLiteral("b* char(2)"), QStringLiteral("note text")}));

    // The composite key yields one relation per column pair, in key order, and the key to
    // customers yields none.
    QCOMPARE(data.relations.size(), 2);
    const QStringList expectedPairs{QStringLiteral("oa->a"), QStringLiteral("ob->b")};
    for (int i = 0; i < 2; ++i) {
        const DiagramRelation& r = data.relations.at(i);
        QCOMPARE(r.fromTable, hostileTable);
        QCOMPARE(r.toTable, QStringLiteral("o'brien"));
        QCOMPARE(r.fromColumn + QStringLiteral("->") + r.toColumn, expectedPairs.at(i));
    }
}

void TestTableDiagramLoad::nothingToLoad()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")), qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);

    // No list, or no bridge: no statement and an empty pair, which parses
    // to an empty box per listed table.
    const TableDiagramLoad::QueryResultPair none = TableDiagramLoad::loadDiagramData(bridge.get()->programSession(), db.name(), {});
    QVERIFY(none.columnsResult.columns.isEmpty() && none.columnsResult.rows.isEmpty());
    QVERIFY(none.foreignKeysResult.columns.isEmpty() && none.foreignKeysResult.rows.isEmpty());
    const TableDiagramLoad::QueryResultPair noBridge =
        TableDiagramLoad::loadDiagramData(nullptr, db.name(), {QStringLiteral("t")});
    QVERIFY(noBridge.columnsResult.columns.isEmpty() && noBridge.columnsResult.rows.isEmpty());

    const TableDiagramLoad::DiagramData data = TableDiagramLoad::parseDiagramData(noBridge, {QStringLiteral("t")});
    // Parsing an empty pair still gives the listed table an entry, with no columns.
    QCOMPARE(data.columns.keys(), QStringList{QStringLiteral("t")});
    QVERIFY(data.columns.value(QStringLiteral("t")).isEmpty());
    QVERIFY(data.relations.isEmpty());
}

PELVOR_TEST_MAIN(TestTableDiagramLoad)
#include "tst_tablediagramload.moc"
