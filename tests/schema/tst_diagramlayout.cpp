/*
 * Checks the relations diagram's layered layout as pure functions, with no window involved.
 * layoutDiagram turns table names, per-table column counts and foreign-key pairs into box
 * positions and a scene rectangle. chooseGridColumns, diagramTargetAspect and tableNodeHeight are
 * each also checked alone. Each layout row goes through relations() into layoutDiagram and is
 * compared as placements() strings. The expected coordinates fit these numbers: boxes 244 wide,
 * levels 276 apart, boxes in a grid column 20 apart vertically, a margin of 32 at top-left and 64
 * at bottom-right when no label space is given.
 */
#include "testmain.h"

#include "schema/diagramlayout.h"

#include <QSizeF>

// The relations diagram's layered layout, without a window: levels by
// foreign-key depth, each level a grid, the scene around it.
class TestDiagramLayout : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void chooseGridColumns_data();
    void chooseGridColumns();
    void targetAspect_data();
    void targetAspect();
    void boxHeights_data();
    void boxHeights();
};

namespace {

// "B>A" is one column pair of B referencing A; "B.x>A.y" names the columns.
QList<DiagramRelation> relations(const QStringList& specs)
{
    // A side without a dot gets the column "id" from value()'s default, so "B>A" becomes the pair
    // B.id to A.id. The four fields fill in from-table, from-column, to-table, to-column order.
    QList<DiagramRelation> list;
    for (const QString& spec : specs) {
        const QStringList ends = spec.split(QLatin1Char('>'));
        const QStringList from = ends.at(0).split(QLatin1Char('.'));
        const QStringList to = ends.at(1).split(QLatin1Char('.'));
        list.append(DiagramRelation{from.at(0), from.value(1, QStringLiteral("id")), to.at(0),
                                    to.value(1, QStringLiteral("id"))});
    }
    return list;
}

// Every box as "name@x,y", in placement order.
QStringList placements(const DiagramLayout& layout)
{
    // Positions go through QString::arg(double), so a whole coordinate prints as "32", not "32.0",
    // and the expected strings rely on that.
    QStringList out;
    for (const DiagramBoxPlacement& box : layout.boxes)
        out.append(QStringLiteral("%1@%2,%3").arg(box.table).arg(box.position.x()).arg(box.position.y()));
    return out;
}

} // namespace

void TestDiagramLayout::layout_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QList<int>>("columnCounts"); // per table of the list
    QTest::addColumn<QStringList>("relationSpecs");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QSizeF>("sceneSize");
    QTest::addColumn<double>("labelSpace");

    // A is referenced, so it is level 0 at x 32. B follows at 32 + 276 = 308 and C at 584. The
    // width is 584 + 244 + 64 = 892.
    QTest::newRow("chain, referenced tables to the left")
        << QStringList{"C", "B", "A"} << QList<int>{1, 1, 1} << QStringList{"B>A", "C>B"}
        << QStringList{"A@32,32", "B@308,32", "C@584,32"} << QSizeF(892, 144) << 0.0;
    // With no relations both tables are level 0. "alpha" sorts before "Beta" without regard to
    // case. Its 3 columns make it 84 high, so Beta sits at 32 + 84 + 20 = 136 and the scene is 136
    // + 48 + 64 = 248 high.
    QTest::newRow("two unrelated tables stack in one grid column, sorted")
        << QStringList{"Beta", "alpha"} << QList<int>{1, 3} << QStringList{}
        << QStringList{"alpha@32,32", "Beta@32,136"} << QSizeF(340, 248) << 0.0;
    QTest::newRow("two-table cycle: each its own level, level 0 takes no room")
        << QStringList{"x", "y"} << QList<int>{1, 1} << QStringList{"x>y", "y>x"}
        << QStringList{"x@32,32", "y@308,32"} << QSizeF(616, 144) << 0.0;
    // A table's level is one past the deepest level it references: d references a (0) and c (2),
    // so d is level 3.
    QTest::newRow("referencing levels 0 and 2 gives level 3")
        << QStringList{"d", "c", "b", "a"} << QList<int>{1, 1, 1, 1} << QStringList{"b>a", "c>b", "d>a", "d>c"}
        << QStringList{"a@32,32", "b@308,32", "c@584,32", "d@860,32"} << QSizeF(1168, 144) << 0.0;
    // b's reference to itself does not push it a level further. Its 2 columns make it 66 high, so
    // the scene is 32 + 66 + 64 = 162 high.
    QTest::newRow("self-reference keeps its level")
        << QStringList{"a", "b"} << QList<int>{1, 2} << QStringList{"b.parent>b", "b.a_id>a"}
        << QStringList{"a@32,32", "b@308,32"} << QSizeF(616, 162) << 0.0;
    // Two column pairs to one table count as one reference; counted twice,
    // b would never become free and would stand after the deepest level.
    QTest::newRow("composite key counts once")
        << QStringList{"a", "b", "c", "e", "f"} << QList<int>{1, 2, 1, 1, 1}
        << QStringList{"b.x>a.x", "b.y>a.y", "c>a", "e>c", "f>e"}
        << QStringList{"a@32,32", "b@308,32", "c@308,118", "e@584,32", "f@860,32"} << QSizeF(1168, 230) << 0.0;
    // "gone" is not among the tables, so both relations that name it are dropped and only b>a
    // places b at level 1.
    QTest::newRow("relations to unlisted tables are ignored")
        << QStringList{"b", "a"} << QList<int>{1, 1} << QStringList{"a>gone", "gone>b", "b>a"}
        << QStringList{"a@32,32", "b@308,32"} << QSizeF(616, 144) << 0.0;
    // Room for the relations' labels left of every box.
    QTest::newRow("label space widens the level gap")
        << QStringList{"B", "A"} << QList<int>{1, 1} << QStringList{"B>A"} << QStringList{"A@32,32", "B@410,32"}
        << QSizeF(820, 144) << 150.0;
    // A label space of 30 leaves b at 308, the same as with none.
    QTest::newRow("a narrow label space keeps the gap")
        << QStringList{"B", "A"} << QList<int>{1, 1} << QStringList{"B>A"} << QStringList{"A@32,32", "B@308,32"}
        << QSizeF(616, 144) << 30.0;
    // The expected x of 182 is the margin 32 plus the 150 of label space, leaving room for the
    // self-reference's label.
    QTest::newRow("a self-reference in the first level keeps its label in the scene")
        << QStringList{"a"} << QList<int>{1} << QStringList{"a.parent>a"} << QStringList{"a@182,32"}
        << QSizeF(592, 144) << 150.0;
    // With no boxes the scene is still 64 by 64.
    QTest::newRow("no tables") << QStringList{} << QList<int>{} << QStringList{} << QStringList{} << QSizeF(64, 64) << 0.0;

    // Names that differ only in letter case keep their list order; enough
    // of them that an unstable sort would shuffle equal names.
    QStringList mixed;
    QStringList sorted;
    // Counting down from 19, odd numbers put the upper-case name first and even numbers the
    // lower-case one. The ascending loop below repeats the same pair order, so only a stable
    // case-insensitive sort matches it.
    for (int i = 19; i >= 0; --i) {
        const QString upper = QStringLiteral("Tab%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString lower = upper.toLower();
        mixed << (i % 2 ? upper : lower) << (i % 2 ? lower : upper);
    }
    for (int i = 0; i < 20; ++i) {
        const QString upper = QStringLiteral("Tab%1").arg(i, 2, 10, QLatin1Char('0'));
        sorted << (i % 2 ? upper : upper.toLower()) << (i % 2 ? upper.toLower() : upper);
    }
    QStringList sortedPlaced;
    // 40 boxes of height 48 at aspect 1.55: 4 grid columns (252 apart), rows 68 apart.
    for (int k = 0; k < sorted.size(); ++k)
        sortedPlaced << QStringLiteral("%1@%2,%3").arg(sorted.at(k)).arg(32 + 252 * (k % 4)).arg(32 + 68 * (k / 4));
    // Width 32 + 3 × 252 + 244 + 64 = 1096; height 32 + 9 × 68 + 48 + 64 = 756.
    QTest::newRow("case-insensitive sort is stable")
        << mixed << QList<int>(40, 1) << QStringList{} << sortedPlaced << QSizeF(1096, 756) << 0.0;
}

void TestDiagramLayout::layout()
{
    QFETCH(QStringList, tables);
    QFETCH(QList<int>, columnCounts);
    QFETCH(QStringList, relationSpecs);
    QFETCH(QStringList, expected);
    QFETCH(QSizeF, sceneSize);
    QFETCH(double, labelSpace);

    // Names and column counts are paired by index, so the two lists in each row must be the same
    // length.
    QHash<QString, int> counts;
    for (int i = 0; i < tables.size(); ++i)
        counts.insert(tables.at(i), columnCounts.at(i));
    const DiagramLayout layout = layoutDiagram(tables, counts, relations(relationSpecs), 1.55, labelSpace);
    QCOMPARE(placements(layout), expected);
    QCOMPARE(layout.sceneRect, QRectF(QPointF(0, 0), sceneSize));
}

void TestDiagramLayout::chooseGridColumns_data()
{
    QTest::addColumn<QList<double>>("heights");
    QTest::addColumn<double>("aspect");
    QTest::addColumn<int>("expected");

    QTest::newRow("one box") << QList<double>{500} << 1.55 << 1;
    QTest::newRow("4 boxes of height 66") << QList<double>(4, 66) << 1.55 << 1;
    QTest::newRow("12 boxes of height 102") << QList<double>(12, 102) << 1.55 << 3;
    QTest::newRow("heights 84 and 48") << QList<double>{84, 48} << 1.55 << 1;
    // The same twelve boxes as the 1.55 row give 5 grid columns instead of 3 at aspect 4.0.
    QTest::newRow("a wide viewport widens the grid") << QList<double>(12, 102) << 4.0 << 5;
}

void TestDiagramLayout::chooseGridColumns()
{
    QFETCH(QList<double>, heights);
    QFETCH(double, aspect);
    QFETCH(int, expected);
    // The first argument is the number of boxes, here one per height.
    QCOMPARE(::chooseGridColumns(int(heights.size()), heights, aspect), expected);

    // The layout uses the same choice for a level.
    QStringList tables;
    QHash<QString, int> counts;
    for (int i = 0; i < heights.size(); ++i) {
        // Zero-padded names keep the sorted order the same as the list order.
        tables << QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
        // This inverts height = 30 + 18 × columns (three columns give 84 in boxHeights), rounding
        // down: 66 gives 2, 102 gives 4, and 500 gives 26, a box of 498.
        counts.insert(tables.last(), int((heights.at(i) - 30) / 18));
    }
    // With no relations all tables share one level, so gridColumns holds exactly one entry.
    QCOMPARE(layoutDiagram(tables, counts, {}, aspect).gridColumns, QList<int>{expected});
}

void TestDiagramLayout::targetAspect_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("expected");

    // 800 / 400 gives 2.0; the rows after it show that a side of 80 or less falls back to 1.55,
    // while 81 is already enough (81 / 162 = 0.5).
    QTest::newRow("ordinary viewport") << 800 << 400 << 2.0;
    QTest::newRow("just large enough") << 81 << 162 << 0.5;
    QTest::newRow("80 pixels high") << 800 << 80 << 1.55;
    QTest::newRow("80 pixels wide") << 80 << 800 << 1.55;
    QTest::newRow("hidden") << 0 << 0 << 1.55;
}

void TestDiagramLayout::targetAspect()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, expected);
    QCOMPARE(diagramTargetAspect(width, height), expected);
}

void TestDiagramLayout::boxHeights_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("expected");

    // Zero columns are as tall as one; otherwise the height is 30 + 18 × columns, e.g. 50 gives
    // 930.
    QTest::newRow("no columns") << 0 << 48.0;
    QTest::newRow("one column") << 1 << 48.0;
    QTest::newRow("three columns") << 3 << 84.0;
    QTest::newRow("fifty columns") << 50 << 930.0;
}

void TestDiagramLayout::boxHeights()
{
    QFETCH(int, columns);
    QFETCH(double, expected);
    QCOMPARE(tableNodeHeight(columns), expected);
}

PELVOR_TEST_MAIN(TestDiagramLayout)
#include "tst_diagramlayout.moc"
