/*
 * Checks TableDiagramLoad's parser and its table-name cap on query results built by hand, with no
 * server. Rows are written as |-separated strings and turned into QVariant rows by position, and
 * the parsed result is turned back into text lines and compared. The parse cases settle which rows
 * count, how names and key marks are matched, that each listed table gets exactly one entry, and
 * the caps of 50 columns per table and 400 relations; limitTableNames keeps the first 60 names in
 * list order.
 */
#include "testmain.h"

#include "sql/tablediagramload.h"

#include <QTest>

// The diagram's parser on hand-made query results: caps, relations,
// key marks and exact name matching.
class TestTableDiagramParse : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void limitTableNames_data();
    void limitTableNames();
};

namespace {

// "table|column|type|key" or "from|column|toTable|toColumn"; fewer fields
// make a short row.
QList<QVariantList> rowsFrom(const QStringList& specs)
{
    QList<QVariantList> rows;
    for (const QString& spec : specs) {
        QVariantList row;
        // Fields stay strings, so a trailing | gives an empty string as the last cell rather than
        // a shorter row.
        for (const QString& field : spec.split(QLatin1Char('|')))
            row.append(field);
        rows.append(row);
    }
    return rows;
}

// One line per listed table: "t: a*^ int(11), b varchar(5)" where * marks
// the primary key and ^ a referencing column.
QStringList describeColumns(const TableDiagramLoad::DiagramData& data)
{
    QStringList lines;
    for (const QString& table : data.tables) {
        QStringList columns;
        for (const DiagramColumnInfo& c : data.columns.value(table)) {
            columns.append(c.name + (c.isPrimaryKey ? QStringLiteral("*") : QString())
                           + (c.isForeignKey ? QStringLiteral("^") : QString()) + QLatin1Char(' ') + c.type);
        }
        // A table with no columns still gets its line, ending in the colon and the blank.
        lines.append(table + QStringLiteral(": ") + columns.join(QStringLiteral(", ")));
    }
    return lines;
}

QStringList describeRelations(const TableDiagramLoad::DiagramData& data)
{
    QStringList lines;
    for (const DiagramRelation& r : data.relations)
        lines.append(QStringLiteral("%1.%2->%3.%4").arg(r.fromTable, r.fromColumn, r.toTable, r.toColumn));
    return lines;
}

// Gives prefix1 through prefixN, counting from one; a count of zero or less gives an empty list.
QStringList numbered(const QString& prefix, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(prefix + QString::number(i));
    return names;
}

} // namespace

void TestTableDiagramParse::parse_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("columnRows");
    QTest::addColumn<QStringList>("foreignKeyRows");
    QTest::addColumn<QStringList>("expectedColumns");
    QTest::addColumn<QStringList>("expectedRelations");

    QTest::newRow("simple foreign key")
        << QStringList{QStringLiteral("customers"), QStringLiteral("orders")}
        << QStringList{QStringLiteral("customers|id|int(11)|PRI"), QStringLiteral("customers|name|varchar(40)|"),
                       QStringLiteral("orders|id|int(11)|PRI"), QStringLiteral("orders|customer_id|int(11)|MUL")}
        << QStringList{QStringLiteral("orders|customer_id|customers|id")}
        << QStringList{QStringLiteral("customers: id* int(11), name varchar(40)"),
                       QStringLiteral("orders: id* int(11), customer_id^ int(11)")}
        << QStringList{QStringLiteral("orders.customer_id->customers.id")};

    QTest::newRow("composite foreign key gives one relation per column pair")
        << QStringList{QStringLiteral("parent"), QStringLiteral("child")}
        << QStringList{QStringLiteral("child|id|int|PRI"), QStringLiteral("child|pa|int|MUL"),
                       QStringLiteral("child|pb|char(2)|"), QStringLiteral("parent|a|int|PRI"),
                       QStringLiteral("parent|b|char(2)|PRI")}
        << QStringList{QStringLiteral("child|pa|parent|a"), QStringLiteral("child|pb|parent|b")}
        << QStringList{QStringLiteral("parent: a* int, b* char(2)"),
                       QStringLiteral("child: id* int, pa^ int, pb^ char(2)")}
        << QStringList{QStringLiteral("child.pa->parent.a"), QStringLiteral("child.pb->parent.b")};

    QTest::newRow("target outside the list: no relation, column still marked")
        << QStringList{QStringLiteral("orders")}
        << QStringList{QStringLiteral("orders|id|int|PRI"), QStringLiteral("orders|customer_id|int|MUL")}
        << QStringList{QStringLiteral("orders|customer_id|customers|id")}
        << QStringList{QStringLiteral("orders: id* int, customer_id^ int")} << QStringList{};

    // The rows name orders in lower case, so the listed Orders gets no columns and items' key
    // finds no listed target, though order_id is still marked.
    QTest::newRow("letter case must match exactly")
        << QStringList{QStringLiteral("Orders"), QStringLiteral("items")}
        << QStringList{QStringLiteral("orders|id|int|PRI"), QStringLiteral("items|order_id|int|MUL")}
        << QStringList{QStringLiteral("items|order_id|orders|id")}
        << QStringList{QStringLiteral("Orders: "), QStringLiteral("items: order_id^ int")} << QStringList{};

    // Only the exact text PRI marks a primary key; lower-case pri, UNI and MUL do not.
    QTest::newRow("only PRI in capitals is a primary key")
        << QStringList{QStringLiteral("t")}
        << QStringList{QStringLiteral("t|a|int|pri"), QStringLiteral("t|b|int|UNI"), QStringLiteral("t|c|int|MUL"),
                       QStringLiteral("t|d|int|PRI")}
        << QStringList{} << QStringList{QStringLiteral("t: a int, b int, c int, d* int")} << QStringList{};

    // Rows with fewer than four fields are skipped whole; a column row with an empty key field
    // still adds its column, and a key row with an empty target table or target column marks its
    // column but draws no relation.
    QTest::newRow("short rows and empty names give nothing")
        << QStringList{QStringLiteral("a"), QStringLiteral("b")}
        << QStringList{QStringLiteral("a|x|int"), QStringLiteral("a|y|int|"), QStringLiteral("b|z|int|PRI")}
        << QStringList{QStringLiteral("a|x|b"), QStringLiteral("a|y|b|"), QStringLiteral("a|y|"),
                       QStringLiteral("b|z||z")}
        << QStringList{QStringLiteral("a: y^ int"), QStringLiteral("b: z*^ int")} << QStringList{};

    // A key from an unlisted table is ignored even though its target is listed.
    QTest::newRow("columns and keys of unlisted tables are ignored")
        << QStringList{QStringLiteral("a")}
        << QStringList{QStringLiteral("a|id|int|PRI"), QStringLiteral("other|id|int|PRI")}
        << QStringList{QStringLiteral("other|id|a|id")} << QStringList{QStringLiteral("a: id* int")}
        << QStringList{};

    QTest::newRow("no results: every listed table gets an empty list")
        << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringList{} << QStringList{}
        << QStringList{QStringLiteral("a: "), QStringLiteral("b: ")} << QStringList{};

    {
        // 80 columns: the first 50 stay, in row order.
        QStringList rows, kept;
        // Only wide is over the cap, and narrow, read after it, keeps its column, so the cap
        // counts per table.
        for (const QString& c : numbered(QStringLiteral("c"), 80)) {
            rows.append(QStringLiteral("wide|%1|int|").arg(c));
            if (kept.size() < 50)
                kept.append(c + QStringLiteral(" int"));
        }
        rows.append(QStringLiteral("narrow|id|int|PRI"));
        QTest::newRow("80 columns cut to 50")
            << QStringList{QStringLiteral("wide"), QStringLiteral("narrow")} << rows << QStringList{}
            << QStringList{QStringLiteral("wide: ") + kept.join(QStringLiteral(", ")), QStringLiteral("narrow: id* int")}
            << QStringList{};
    }
    {
        // 450 foreign-key rows: 400 relations; the later rows still mark
        // their columns.
        QStringList columns, keys, relations, described;
        columns.append(QStringLiteral("target|id|int|PRI"));
        // Each of t1 to t450 has one key to target; relations stop after the first 400 in row
        // order, but every ref column is still marked.
        for (int i = 1; i <= 450; ++i) {
            const QString table = QStringLiteral("t%1").arg(i);
            columns.append(QStringLiteral("%1|ref|int|MUL").arg(table));
            keys.append(QStringLiteral("%1|ref|target|id").arg(table));
            if (i <= 400)
                relations.append(QStringLiteral("%1.ref->target.id").arg(table));
        }
        QStringList tables{QStringLiteral("target")};
        tables += numbered(QStringLiteral("t"), 450);
        described.append(QStringLiteral("target: id* int"));
        for (int i = 1; i <= 450; ++i)
            described.append(QStringLiteral("t%1: ref^ int").arg(i));
        QTest::newRow("relations capped at 400") << tables << columns << keys << described << relations;
    }
}

void TestTableDiagramParse::parse()
{
    QFETCH(QStringList, tables);
    QFETCH(QStringList, columnRows);
    QFETCH(QStringList, foreignKeyRows);
    QFETCH(QStringList, expectedColumns);
    QFETCH(QStringList, expectedRelations);

    // Only the rows are filled and the column headers stay empty, so the parser is exercised on
    // field positions alone.
    TableDiagramLoad::QueryResultPair pair;
    pair.columnsResult.rows = rowsFrom(columnRows);
    pair.foreignKeysResult.rows = rowsFrom(foreignKeyRows);

    const TableDiagramLoad::DiagramData data = TableDiagramLoad::parseDiagramData(pair, tables);
    QCOMPARE(data.tables, tables);
    QCOMPARE(describeColumns(data), expectedColumns);
    QCOMPARE(describeRelations(data), expectedRelations);

    // Exactly one entry per listed table, none for anything else.
    QStringList keys = data.columns.keys();
    QStringList listed = tables;
    keys.sort();
    listed.sort();
    // Sorting both lists compares them as sets, since the order of keys() need not follow the
    // list.
    QCOMPARE(keys, listed);
}

void TestTableDiagramParse::limitTableNames_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("expected");

    // Reversing puts t75 first, so keeping the first 60 in list order gives a different result
    // from keeping the 60 smallest names.
    QStringList reversed = numbered(QStringLiteral("t"), 75);
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("75 cut to the first 60 in list order") << reversed << reversed.mid(0, 60);
    // Sixty is the limit: 61 names lose the last one, and 60 names are all kept.
    QTest::newRow("61 cut to 60") << numbered(QStringLiteral("t"), 61) << numbered(QStringLiteral("t"), 60);
    QTest::newRow("60 kept") << numbered(QStringLiteral("t"), 60) << numbered(QStringLiteral("t"), 60);
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestTableDiagramParse::limitTableNames()
{
    QFETCH(QStringList, tables);
    QFETCH(QStringList, expected);
    QCOMPARE(TableDiagramLoad::limitTableNames(tables), expected);
}

PELVOR_TEST_MAIN(TestTableDiagramParse)
#include "tst_tablediagramparse.moc"
