/*
 * Checks the relations diagram's table boxes and the edges between them on a bare QGraphicsScene,
 * with expected geometry in scene pixels. Boxes are 228 px wide and give each column an anchor on
 * their left or right edge. An edge runs from the parent column's right anchor to the child
 * column's left anchor as a line or a cubic, with two arrow strokes and a label. The tests move
 * boxes to see edges follow, render a scene in both themes to measure colour contrast, and paint
 * single boxes. The theme tests set the shared ThemeManager back to dark when they finish.
 */
#include "testmain.h"

#include "schema/diagramedgeitem.h"
#include "schema/tablenodeitem.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>

#include <cmath>

// The relations diagram's boxes and edges on a bare scene.
class TestDiagramItems : public QObject
{
    Q_OBJECT

private slots:
    void columnAnchor_data();
    void columnAnchor();
    void boxHeight_data();
    void boxHeight();
    void edgeShape_data();
    void edgeShape();
    void movingBoxReroutesItsEdges();
    void relationsReadInBothThemes_data();
    void relationsReadInBothThemes();
    void paintSmoke_data();
    void paintSmoke();
};

namespace {

// Builds a box's columns from names only: every column is int(11) with both flags false.
// paintSmoke changes the type and flags itself.
QList<DiagramColumnInfo> columnsNamed(const QStringList& names)
{
    QList<DiagramColumnInfo> columns;
    for (const QString& name : names)
        columns.append(DiagramColumnInfo{name, QStringLiteral("int(11)"), false, false});
    return columns;
}

bool near(const QPointF& a, const QPointF& b)
{
    // Path coordinates come from cos, sin and halving, so points are compared within 1e-6 rather
    // than exactly.
    return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
}

QString text(const QPointF& p)
{
    // Formats a point for failure messages.
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

// The contrast ratio of two colours as the accessibility guidelines
// measure it: 1 for equal colours, 21 for black on white.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        // Each channel is linearised before weighting: values up to 0.03928 are divided by 12.92,
        // and higher ones are offset and raised to 2.4. The weights sum to 1, so white gives
        // luminance 1 and black 0.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The brighter luminance always goes on top, so the ratio is at least 1 whatever the argument
    // order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void TestDiagramItems::columnAnchor_data()
{
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("rightSide");
    QTest::addColumn<QPointF>("expected");

    // Rows 1 and 3 differ only in letter case, so the rows below show that the lookup ignores case
    // and takes the first match.
    const QStringList columns{"id", "Customer_ID", "name", "customer_id"};
    // Anchors sit 18 px apart, from y = 35 at row 0 to 53 and 71. x is 0 on the left side and 228,
    // the box width, on the right.
    QTest::newRow("first row, left side") << columns << "id" << false << QPointF(0, 35);
    QTest::newRow("other letter case, right side") << columns << "CUSTOMER_ID" << true << QPointF(228, 53);
    QTest::newRow("first match wins") << columns << "customer_id" << false << QPointF(0, 53);
    QTest::newRow("third row, right side") << columns << "name" << true << QPointF(228, 71);
    // A name with no match, like a box with no columns, gives row 0's anchor.
    QTest::newRow("unknown name falls back to row 0") << columns << "missing" << true << QPointF(228, 35);
    QTest::newRow("box without columns") << QStringList{} << "id" << false << QPointF(0, 35);
}

void TestDiagramItems::columnAnchor()
{
    QFETCH(QStringList, columns);
    QFETCH(QString, column);
    QFETCH(bool, rightSide);
    QFETCH(QPointF, expected);

    const TableNodeItem box(QStringLiteral("t"), columnsNamed(columns));
    QCOMPARE(box.columnAnchor(column, rightSide), expected);
}

void TestDiagramItems::boxHeight_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("height");

    // A box with no columns is 48 px high and one with three columns 84, both 228 wide.
    QTest::newRow("no columns") << 0 << 48.0;
    QTest::newRow("three columns") << 3 << 84.0;
}

void TestDiagramItems::boxHeight()
{
    QFETCH(int, columns);
    QFETCH(double, height);

    QStringList names;
    for (int i = 0; i < columns; ++i)
        names << QStringLiteral("c%1").arg(i);
    const TableNodeItem box(QStringLiteral("t"), columnsNamed(names));
    QCOMPARE(box.boundingRect(), QRectF(0, 0, 228, height));
}

void TestDiagramItems::edgeShape_data()
{
    QTest::addColumn<QPointF>("childPos"); // the parent box stands at (0, 0)
    QTest::addColumn<bool>("straight");

    // The parent's id anchor is at (228, 35) and the child's customer_id anchor at childPos + (0,
    // 53). 231 - 228 = 3 and 225 - 228 = -3 must give a line, even 200 px apart vertically, while
    // 232 - 228 = 4 must give a curve.
    QTest::newRow("anchors 3 px apart") << QPointF(231, 0) << true;
    QTest::newRow("stacked, 3 px apart the other way") << QPointF(225, 200) << true;
    QTest::newRow("anchors 4 px apart") << QPointF(232, 40) << false;
    QTest::newRow("child far to the right") << QPointF(500, 120) << false;
    QTest::newRow("child to the left") << QPointF(-300, -50) << false;
}

void TestDiagramItems::edgeShape()
{
    QFETCH(QPointF, childPos);
    QFETCH(bool, straight);

    QGraphicsScene scene;
    auto* parentBox = new TableNodeItem(QStringLiteral("customers"), columnsNamed({"id"}));
    auto* childBox = new TableNodeItem(QStringLiteral("orders"), columnsNamed({"id", "customer_id"}));
    childBox->setPos(childPos);
    scene.addItem(parentBox);
    scene.addItem(childBox);
    auto* edge = new DiagramEdgeItem(parentBox, QStringLiteral("id"), childBox, QStringLiteral("customer_id"),
                                     QStringLiteral("customer_id \u2192 customers.id"));
    scene.addItem(edge);

    // Right anchor of row 0 on the parent at the origin, and left anchor of row 1 on the child.
    const QPointF start(228, 35);
    const QPointF end = childPos + QPointF(0, 53);
    const QPainterPath path = edge->path();
    // Move to the start, one line or one cubic (three elements), then the
    // two arrow strokes, each a move to the end and a line.
    QCOMPARE(path.elementCount(), straight ? 6 : 8);
    QVERIFY(near(path.elementAt(0), start));
    const int afterCurve = straight ? 2 : 4;
    if (straight) {
        QCOMPARE(path.elementAt(1).type, QPainterPath::LineToElement);
    } else {
        // Both control points sit halfway along x, the first at the start's height and the second
        // at the end's. For childPos (500, 120): start (228, 35), end (500, 173), mid 364,
        // controls (364, 35) and (364, 173).
        const double mid = start.x() + (end.x() - start.x()) / 2;
        QCOMPARE(path.elementAt(1).type, QPainterPath::CurveToElement);
        QVERIFY2(near(path.elementAt(1), QPointF(mid, start.y())), qPrintable(text(path.elementAt(1))));
        QVERIFY2(near(path.elementAt(2), QPointF(mid, end.y())), qPrintable(text(path.elementAt(2))));
    }
    // afterCurve - 1 is the last point of the line or the cubic, which must land on the end
    // anchor.
    QVERIFY2(near(path.elementAt(afterCurve - 1), end), qPrintable(text(path.elementAt(afterCurve - 1))));

    // The strokes start at the end point and point back along the straight
    // line from start to end, 0.4 rad either side, 7 px long.
    const double angle = std::atan2(end.y() - start.y(), end.x() - start.x());
    for (int stroke = 0; stroke < 2; ++stroke) {
        const QPainterPath::Element from = path.elementAt(afterCurve + 2 * stroke);
        const QPainterPath::Element to = path.elementAt(afterCurve + 2 * stroke + 1);
        QCOMPARE(from.type, QPainterPath::MoveToElement);
        QVERIFY2(near(from, end), qPrintable(text(from)));
        const double side = angle + (stroke == 0 ? -0.4 : 0.4);
        const QPointF tip = end - 7 * QPointF(std::cos(side), std::sin(side));
        QVERIFY2(near(to, tip), qPrintable(text(to) + QStringLiteral(" vs ") + text(tip)));
    }

    QVERIFY(edge->labelItem());
    QCOMPARE(edge->labelItem()->toPlainText(), QStringLiteral("customer_id \u2192 customers.id"));
    // The label stands on the curve's end, left of the arrowhead.
    QCOMPARE(edge->labelItem()->mapToScene(edge->labelItem()->boundingRect().bottomRight()), end - QPointF(10, 0));
}

void TestDiagramItems::movingBoxReroutesItsEdges()
{
    QGraphicsScene scene;
    auto* customers = new TableNodeItem(QStringLiteral("customers"), columnsNamed({"id"}));
    auto* orders = new TableNodeItem(QStringLiteral("orders"), columnsNamed({"id", "customer_id"}));
    auto* staff = new TableNodeItem(QStringLiteral("staff"), columnsNamed({"id", "boss"}));
    orders->setPos(300, 0);
    staff->setPos(0, 200);
    scene.addItem(customers);
    scene.addItem(orders);
    scene.addItem(staff);
    auto* attached = new DiagramEdgeItem(customers, QStringLiteral("id"), orders, QStringLiteral("customer_id"),
                                         QStringLiteral("customer_id \u2192 customers.id"));
    auto* selfEdge = new DiagramEdgeItem(staff, QStringLiteral("id"), staff, QStringLiteral("boss"),
                                         QStringLiteral("boss \u2192 staff.id"));
    scene.addItem(attached);
    scene.addItem(selfEdge);
    const QPainterPath selfBefore = selfEdge->path();
    const QPointF labelBefore = attached->labelItem()->pos();

    // orders' customer_id anchor moves to (420, 160 + 53) = (420, 213). Element 3 is the cubic's
    // end, since the anchors are far apart in x.
    orders->setPos(420, 160);
    QVERIFY2(near(attached->path().elementAt(3), QPointF(420, 213)), qPrintable(text(attached->path().elementAt(3))));
    // The label moves with the edge, keeping its bottom-right 10 px left of the end, at (410,
    // 213).
    QVERIFY(attached->labelItem()->pos() != labelBefore);
    QCOMPARE(attached->labelItem()->mapToScene(attached->labelItem()->boundingRect().bottomRight()),
             QPointF(410, 213));
    // Moving another box must leave the self edge on staff untouched.
    QCOMPARE(selfEdge->path(), selfBefore);

    // Moving the parent end too, and a self-reference runs from the box's
    // right side back to its own left side.
    customers->setPos(-100, 40);
    // customers at (-100, 40) puts its id right anchor at (-100 + 228, 40 + 35) = (128, 75).
    QVERIFY(near(attached->path().elementAt(0), QPointF(128, 75)));
    staff->setPos(10, 300);
    // staff at (10, 300): the path starts at id's right anchor (238, 335) and ends at boss's left
    // anchor (10, 353).
    QVERIFY(near(selfEdge->path().elementAt(0), QPointF(238, 335)));
    QVERIFY(near(selfEdge->path().elementAt(3), QPointF(10, 353)));
}

void TestDiagramItems::relationsReadInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark theme") << true;
    QTest::newRow("light theme") << false;
}

// A relation runs past a box that stands between its two tables: the
// curve stands out from the page, and the label, which lands on that box
// (moved there by hand), is drawn over it on a plate of the page's colour.
void TestDiagramItems::relationsReadInBothThemes()
{
    QFETCH(bool, dark);
    // Sets the shared theme for this row; the end of the test sets it back to dark.
    ThemeManager::instance()->setIsDark(dark);
    QGraphicsScene scene;
    auto* customers = new TableNodeItem(QStringLiteral("customers"), columnsNamed({"id"}));
    auto* between = new TableNodeItem(QStringLiteral("between"), columnsNamed({"a", "b"}));
    auto* orders = new TableNodeItem(QStringLiteral("orders"), columnsNamed({"id"}));
    between->setPos(340, 0);
    orders->setPos(600, 0);
    scene.addItem(customers);
    scene.addItem(between);
    scene.addItem(orders);
    auto* edge = new DiagramEdgeItem(customers, QStringLiteral("id"), orders, QStringLiteral("id"),
                                     QStringLiteral("id \u2192 customers.id"));
    scene.addItem(edge);
    QGraphicsTextItem* label = edge->labelItem();
    QVERIFY(label);

    const QRectF labelRect = label->sceneBoundingRect();
    // The label must lie inside the between box and be the topmost item at its centre.
    QVERIFY(between->sceneBoundingRect().contains(labelRect.center()));
    const QList<QGraphicsItem*> atLabel = scene.items(labelRect.center(), Qt::IntersectsItemShape, Qt::DescendingOrder);
    QVERIFY(!atLabel.isEmpty());
    QCOMPARE(atLabel.first(), static_cast<QGraphicsItem*>(label));

    const QColor page(themeColor(bgBase));
    // 828 px is orders' x, 600, plus its 228 width, so all three boxes render unscaled from the
    // scene's origin.
    QImage image(828, 60, QImage::Format_ARGB32);
    image.fill(page);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(0, 0, 828, 60), QRectF(0, 0, 828, 60));
    }
    // The curve runs at y = 35 from the first box (ending at x = 228) to
    // the box between (from x = 340): its strongest pixel in a column there.
    double line = 1;
    // Scans y = 30 to 40 at x = 260 and keeps the highest contrast, starting from 1, the value for
    // equal colours; it must reach 3.
    for (int y = 30; y <= 40; ++y)
        line = std::max(line, contrast(image.pixelColor(260, y), page));
    QVERIFY2(line >= 3, qPrintable(QString::number(line)));
    // The label's plate covers the box body under it (most of the label is
    // plate, the rest its text), and its text reads on it.
    const QRect inside = labelRect.toAlignedRect().adjusted(1, 1, -1, -1);
    int plate = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            plate += contrast(image.pixelColor(x, y), page) < 1.02 ? 1 : 0;
    }
    QVERIFY2(plate * 2 > inside.width() * inside.height(),
             qPrintable(QStringLiteral("%1 of %2").arg(plate).arg(inside.width() * inside.height())));
    // The label's text colour must reach 4.5 against the page, and along the row through the
    // label's centre some rendered pixel must reach 3.
    QVERIFY2(contrast(label->defaultTextColor(), page) >= 4.5,
             qPrintable(label->defaultTextColor().name()));
    double text = 1;
    for (int x = int(labelRect.left()); x < int(labelRect.right()); ++x)
        text = std::max(text, contrast(image.pixelColor(x, int(labelRect.center().y())), page));
    QVERIFY2(text >= 3, qPrintable(QString::number(text)));

    // Dimming the edge (a filter) dims its label too.
    edge->setOpacity(0.35);
    QCOMPARE(label->opacity(), 0.35);
    // Leaves the theme dark for the tests that follow.
    ThemeManager::instance()->setIsDark(true);
}

void TestDiagramItems::paintSmoke_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("dark");

    // A name far wider than the box makes the box draw text that cannot fit.
    const QString longName = QStringLiteral("a_table_name_far_longer_than_any_box_could_ever_show_in_full");
    QTest::newRow("no columns, dark") << "empty_table" << QStringList{} << false << true;
    QTest::newRow("no columns, light") << "empty_table" << QStringList{} << true << false;
    QTest::newRow("long names, selected") << longName << QStringList{longName, "id"} << true << true;
    QTest::newRow("long names, light") << longName << QStringList{longName, "id"} << false << false;
}

void TestDiagramItems::paintSmoke()
{
    QFETCH(QString, name);
    QFETCH(QStringList, columns);
    QFETCH(bool, selected);
    QFETCH(bool, dark);

    ThemeManager::instance()->setIsDark(dark);
    QList<DiagramColumnInfo> infos = columnsNamed(columns);
    // The first column becomes a varchar foreign key and the last a primary key, so both markers
    // are drawn when there are two columns.
    if (!infos.isEmpty()) {
        infos.first().type = QStringLiteral("varchar(255)");
        infos.first().isForeignKey = true;
        infos.last().isPrimaryKey = true;
    }
    QGraphicsScene scene;
    auto* box = new TableNodeItem(name, infos);
    scene.addItem(box);
    box->setSelected(selected);

    // The image starts fully transparent, so any pixel with alpha comes from the box's own
    // drawing.
    QImage image(240, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        // paint is called directly, with a default style option and no widget, outside scene
        // rendering.
        box->paint(&painter, &option, nullptr);
    }
    // The card was drawn: its body covers the middle of the image.
    QVERIFY(qAlpha(image.pixel(114, 40)) > 0);
    // Sets the shared theme back to dark for the tests that follow.
    ThemeManager::instance()->setIsDark(true);
}

PELVOR_TEST_MAIN(TestDiagramItems)
#include "tst_diagramitems.moc"
