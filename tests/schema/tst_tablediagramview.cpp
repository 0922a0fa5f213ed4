/*
 * Drives a TableDiagramView against a scratch database on the live server, built once in
 * initTestCase with five hand-made tables plus t01..t60, so the view is handed 65 names and draws
 * only the first 60. Each test connects its own DatabaseBridge, points the view at it with
 * setDatabase and setTableNames, calls ensureLoaded, and then waits until the view has no
 * QFutureWatcher child. The scene is then inspected through its TableNodeItem and DiagramEdgeItem
 * items: names, positions, edge labels, opacity, scale and scroll bars. The last tests race a
 * second bridge, an empty list, a closing bridge and a disconnect against the asynchronous load.
 */
#include "testmain.h"
#include "runningstatement.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "schema/diagramedgeitem.h"
#include "schema/diagramgraphicsview.h"
#include "schema/tablediagramview.h"
#include "schema/tablenodeitem.h"
#include "widgets/thememanager.h"

#include <QScrollBar>
#include <QFutureWatcher>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

// The relations diagram view against the real server: loading the first 60
// tables, drawing boxes and edges, filter, zoom, fit, double-click, stale
// loads and a disconnect while a load runs.
class TestTableDiagramView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void drawsFirstSixtyTablesWithTheirRelations();
    void filterHidesBoxesAndDimsEdges();
    void zoomStopsAtItsLimits();
    void fitKeepsScaleBetweenLimits_data();
    void fitKeepsScaleBetweenLimits();
    void fittedDiagramShowsEveryBoxWhole_data();
    void fittedDiagramShowsEveryBoxWhole();
    void doubleClickAndSelection();
    void newerLoadWins();
    void nothingToLoad();
    void disconnectWhileLoading();

private:
    // Connects a new bridge to the scratch database and blocks on the connect future; returns null
    // on failure so each caller can QVERIFY the result.
    std::unique_ptr<DatabaseBridge> connectedBridge();
    // Shows a view of the fixture database with `tables` and waits for the
    // boxes of the first `expectedBoxes` tables.
    void loadView(TableDiagramView& view, DatabaseBridge* bridge, const QStringList& tables, int expectedBoxes);

    // Created in initTestCase and dropped in cleanupTestCase by resetting the pointer.
    std::unique_ptr<PelvorTest::ScratchDatabase> m_db;
    QStringList m_tables; // 65 names, in the order the view gets them
};

namespace {

// Holds a backtick, a quote and a backslash; the CREATE TABLE in initTestCase doubles the backtick
// inside the quoted identifier, so the server stores exactly this string.
const QString hostileTable = QStringLiteral("a`b'c\\d");

// The scene's items of one kind, in stacking order.
template<typename Item>
QList<Item*> itemsOf(const TableDiagramView& view)
{
    QList<Item*> list;
    // Ascending order lists the lowest item in the stack first; dynamic_cast keeps only items of
    // the requested kind.
    const auto items = view.scene()->items(Qt::AscendingOrder);
    for (QGraphicsItem* item : items) {
        if (auto* typed = dynamic_cast<Item*>(item))
            list.append(typed);
    }
    return list;
}

QList<TableNodeItem*> boxes(const TableDiagramView& view)
{
    return itemsOf<TableNodeItem>(view);
}

QList<DiagramEdgeItem*> edges(const TableDiagramView& view)
{
    return itemsOf<DiagramEdgeItem>(view);
}

// Sorted, so comparisons do not depend on stacking order; visibleOnly lets the filter test ignore
// hidden boxes.
QStringList boxNames(const TableDiagramView& view, bool visibleOnly = false)
{
    QStringList names;
    for (TableNodeItem* box : boxes(view)) {
        if (!visibleOnly || box->isVisible())
            names.append(box->tableName());
    }
    names.sort();
    return names;
}

// Returns the first box with that name, or null when none is drawn.
TableNodeItem* boxNamed(const TableDiagramView& view, const QString& name)
{
    for (TableNodeItem* box : boxes(view)) {
        if (box->tableName() == name)
            return box;
    }
    return nullptr;
}

// A load counts as running while the view has any QFutureWatcher child, so the waits below depend
// on the view removing its watcher once a load ends.
bool loadRunning(const TableDiagramView& view)
{
    return !view.findChildren<QFutureWatcherBase*>().isEmpty();
}

} // namespace

void TestTableDiagramView::initTestCase()
{
    // Every test here needs the live server.
    PELVOR_REQUIRE_SERVER();
    m_db = std::make_unique<PelvorTest::ScratchDatabase>(QStringLiteral("diagramview"));
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));

    // orders has a two-column primary key, so the foreign key from order_items spans two columns;
    // employees references itself.
    QString sql = QStringLiteral(
        "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40)) ENGINE=InnoDB;"
        "CREATE TABLE orders (id INT, region CHAR(2), customer_id INT, PRIMARY KEY (id, region),"
        " FOREIGN KEY (customer_id) REFERENCES customers (id)) ENGINE=InnoDB;"
        "CREATE TABLE order_items (id INT PRIMARY KEY, order_id INT, order_region CHAR(2),"
        " FOREIGN KEY (order_id, order_region) REFERENCES orders (id, region)) ENGINE=InnoDB;"
        "CREATE TABLE employees (id INT PRIMARY KEY, manager_id INT,"
        " FOREIGN KEY (manager_id) REFERENCES employees (id)) ENGINE=InnoDB;"
        "CREATE TABLE `a``b'c\\d` (id INT PRIMARY KEY) ENGINE=InnoDB;");
    // The five named tables come first and t01..t60 follow, in the same order the view receives
    // them.
    m_tables = QStringList{"customers", "orders", "order_items", "employees", hostileTable};
    // t01 .. t08 form a chain off customers, eight levels deep; t58 (past
    // the first 60) references customers, and t10 references t59.
    for (int i = 1; i <= 60; ++i) {
        // Two-digit zero padding, e.g. i = 7 gives "t07".
        const QString name = QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
        QString target;
        // i = 1 and 58 point at customers, 2..8 at the previous table (i = 5 gives t04), and 10 at
        // t59; every other table has no foreign key.
        if (i == 1 || i == 58)
            target = QStringLiteral("customers");
        else if (i <= 8)
            target = QStringLiteral("t%1").arg(i - 1, 2, 10, QLatin1Char('0'));
        else if (i == 10)
            target = QStringLiteral("t59");
        // The name is appended before the skip, so t10 keeps its tenth place in m_tables although
        // it is created last.
        m_tables.append(name);
        // t59 does not exist yet at this point, so a foreign key to it would fail.
        if (i == 10)
            continue; // made after t59
        sql += QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, ref INT%2) ENGINE=InnoDB;")
                   .arg(name, target.isEmpty() ? QString()
                                               : QStringLiteral(", FOREIGN KEY (ref) REFERENCES %1 (id)").arg(target));
    }
    // Created after the loop, once t59 exists.
    sql += QStringLiteral("CREATE TABLE t10 (id INT PRIMARY KEY, ref INT, FOREIGN KEY (ref) REFERENCES t59 (id))"
                          " ENGINE=InnoDB;");
    QVERIFY2(m_db->admin().exec(sql), qPrintable(m_db->error()));
    // Five named tables plus sixty numbered ones.
    QCOMPARE(m_tables.size(), 65);
}

void TestTableDiagramView::cleanupTestCase()
{
    m_db.reset();
}

std::unique_ptr<DatabaseBridge> TestTableDiagramView::connectedBridge()
{
    auto bridge = std::make_unique<DatabaseBridge>();
    // result() blocks until the asynchronous connect has finished.
    if (!bridge->connectAsync(PelvorTest::serverConnectionInfo(m_db->name())).result())
        return nullptr;
    return bridge;
}

void TestTableDiagramView::loadView(TableDiagramView& view, DatabaseBridge* bridge, const QStringList& tables,
                                    int expectedBoxes)
{
    // The window is exposed before the load, so the fit sees a real viewport size.
    view.resize(1000, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setDatabase(m_db->name(), bridge);
    view.setTableNames(tables);
    view.ensureLoaded();
    QTRY_VERIFY_WITH_TIMEOUT(!loadRunning(view), 30000);
    QCOMPARE(boxes(view).size(), expectedBoxes);
}

void TestTableDiagramView::drawsFirstSixtyTablesWithTheirRelations()
{
    auto bridge = connectedBridge();
    QVERIFY(bridge);
    TableDiagramView view;
    loadView(view, bridge.get(), m_tables, 60);

    // The first 60 names are the five named tables and t01..t55; t56..t60 are left out.
    QStringList expectedNames = m_tables.mid(0, 60);
    expectedNames.sort();
    QCOMPARE(boxNames(view), expectedNames);

    QStringList drawn;
    // Each edge is written as "child -> parent: label", and its label item must show the same
    // text.
    for (DiagramEdgeItem* edge : edges(view)) {
        drawn.append(edge->childBox()->tableName() + QStringLiteral(" -> ") + edge->parentBox()->tableName() + ": "
                     + edge->labelText());
        QCOMPARE(edge->labelItem()->toPlainText(), edge->labelText());
    }
    drawn.sort();
    // The composite key yields one edge per column. There is no t58 -> customers or t10 -> t59
    // edge, because t58 and t59 lie past the first 60.
    QStringList expectedEdges{
        "employees -> employees: manager_id \u2192 employees.id",
        "order_items -> orders: order_id \u2192 orders.id",
        "order_items -> orders: order_region \u2192 orders.region",
        "orders -> customers: customer_id \u2192 customers.id",
        "t01 -> customers: ref \u2192 customers.id",
    };
    // i = 2..8 gives t02 -> t01 through t08 -> t07.
    for (int i = 2; i <= 8; ++i)
        expectedEdges.append(QStringLiteral("t0%1 -> t0%2: ref \u2192 t0%2.id").arg(i).arg(i - 1));
    expectedEdges.sort();
    QCOMPARE(drawn, expectedEdges);

    // Referenced tables stand to the left; the self-reference keeps its
    // level; the composite key's two curves end on their own rows.
    TableNodeItem* customers = boxNamed(view, QStringLiteral("customers"));
    TableNodeItem* orders = boxNamed(view, QStringLiteral("orders"));
    TableNodeItem* items = boxNamed(view, QStringLiteral("order_items"));
    QVERIFY(customers && orders && items);
    // customers has id and name.
    QCOMPARE(customers->columns().size(), 2);
    // Level 0 is a grid left of level 1 (orders and t01, one above the
    // other); a reference to a table past the first 60 places nothing.
    QCOMPARE(boxNamed(view, QStringLiteral("t01"))->x(), orders->x());
    // t10 is level 0 because its only reference points past the first 60, t55 has none, employees
    // only references itself, and the hostile table references nothing.
    for (const QString& name : {QStringLiteral("customers"), QStringLiteral("employees"), hostileTable,
                                QStringLiteral("t10"), QStringLiteral("t55")})
        QVERIFY2(boxNamed(view, name)->x() + 228 < orders->x(), qPrintable(name));
    // order_items references orders, so it sits a level further right than orders.
    QVERIFY(items->x() >= orders->x() + 228 + 48);
    // The eight-deep chain gives t08 a level of its own to the right of t07.
    QVERIFY(boxNamed(view, QStringLiteral("t08"))->x() > boxNamed(view, QStringLiteral("t07"))->x() + 228);

    // id and region form the primary key; customer_id is the foreign key.
    QCOMPARE(orders->columns().size(), 3);
    QVERIFY(orders->columns().at(0).isPrimaryKey && orders->columns().at(1).isPrimaryKey);
    QVERIFY(orders->columns().at(2).isForeignKey);
    // t10's ref is marked as a foreign key even though its target is not drawn.
    QVERIFY(boxNamed(view, QStringLiteral("t10"))->columns().at(1).isForeignKey);
    for (DiagramEdgeItem* edge : edges(view)) {
        if (edge->childBox() == items) {
            // The first word of the label is the child column, e.g. "order_region".
            const QString column = edge->labelText().section(QLatin1Char(' '), 0, 0);
            const QPointF end = items->mapToScene(items->columnAnchor(column, false));
            // Each of the two curves ends on its own column row, order_id at 53 and order_region
            // at 71 below the box top.
            QCOMPARE(end.y(), items->y() + (column == QLatin1String("order_id") ? 53 : 71));
        }
    }

    // Every label stands clear of the boxes and of the other labels.
    QList<QPair<QString, QRectF>> labels;
    for (DiagramEdgeItem* edge : edges(view))
        labels.append({edge->labelText(), edge->labelItem()->sceneBoundingRect()});
    for (qsizetype i = 0; i < labels.size(); ++i) {
        for (TableNodeItem* box : boxes(view)) {
            QVERIFY2(!labels.at(i).second.intersects(box->sceneBoundingRect()),
                     qPrintable(labels.at(i).first + QStringLiteral(" over ") + box->tableName()));
        }
        for (qsizetype j = i + 1; j < labels.size(); ++j) {
            QVERIFY2(!labels.at(i).second.intersects(labels.at(j).second),
                     qPrintable(labels.at(i).first + QStringLiteral(" over ") + labels.at(j).first));
        }
        // Labels must also lie inside the scene rectangle.
        QVERIFY2(view.scene()->sceneRect().contains(labels.at(i).second), qPrintable(labels.at(i).first));
    }
}

void TestTableDiagramView::filterHidesBoxesAndDimsEdges()
{
    auto bridge = connectedBridge();
    QVERIFY(bridge);
    TableDiagramView view;
    // customers, orders, order_items, employees, the hostile table and t01.
    const QStringList tables = m_tables.mid(0, 6);
    loadView(view, bridge.get(), tables, 6);

    // Leading and trailing blanks and upper case still match orders and order_items.
    view.setFilterText(QStringLiteral("  ORDER "));
    QCOMPARE(boxNames(view, true), (QStringList{"order_items", "orders"}));
    // All five edges among the six boxes stay visible, but they and their labels are drawn at 0.35
    // opacity.
    QCOMPARE(edges(view).size(), 5);
    for (DiagramEdgeItem* edge : edges(view)) {
        QVERIFY(edge->isVisible());
        QCOMPARE(edge->opacity(), 0.35);
        QCOMPARE(edge->labelItem()->effectiveOpacity(), 0.35);
    }

    // A new load of the same tables keeps the filter.
    view.setTableNames(tables);
    view.ensureLoaded();
    // A new load clears the scene at once, before its result arrives.
    QVERIFY(boxes(view).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!loadRunning(view), 30000);
    QCOMPARE(boxes(view).size(), 6);
    QCOMPARE(boxNames(view, true), (QStringList{"order_items", "orders"}));
    for (DiagramEdgeItem* edge : edges(view))
        QCOMPARE(edge->opacity(), 0.35);

    // Blanks count as no filter.
    view.setFilterText(QStringLiteral("   "));
    QCOMPARE(boxNames(view, true).size(), 6);
    for (DiagramEdgeItem* edge : edges(view))
        QCOMPARE(edge->labelItem()->effectiveOpacity(), 1.0);
}

void TestTableDiagramView::zoomStopsAtItsLimits()
{
    auto bridge = connectedBridge();
    QVERIFY(bridge);
    TableDiagramView view;
    // Two tables, which fit the view at their own size.
    loadView(view, bridge.get(), m_tables.mid(0, 2), 2);
    QCOMPARE(view.currentScale(), 1.0);

    // Each zoomIn multiplies the scale by 1.2; twenty more steps reach the cap of 4.0, and thirty
    // zoomOut steps reach the floor of 0.15.
    view.zoomIn();
    QCOMPARE(view.currentScale(), 1.2);
    QCOMPARE(view.graphicsView()->transform().m11(), 1.2);
    for (int i = 0; i < 20; ++i)
        view.zoomIn();
    QCOMPARE(view.currentScale(), 4.0);
    QCOMPARE(view.graphicsView()->transform().m11(), 4.0);
    for (int i = 0; i < 30; ++i)
        view.zoomOut();
    QCOMPARE(view.currentScale(), 0.15);
    QCOMPARE(view.graphicsView()->transform().m11(), 0.15);
    QCOMPARE(view.graphicsView()->transform().m22(), 0.15);

    // Showing the diagram again without a change fits it once more.
    view.ensureLoaded();
    QVERIFY(!loadRunning(view));
    QCOMPARE(view.currentScale(), 1.0);
    QCOMPARE(boxes(view).size(), 2);
}

void TestTableDiagramView::fitKeepsScaleBetweenLimits_data()
{
    QTest::addColumn<int>("tableCount");
    QTest::addColumn<double>("scale");

    // Two boxes fit at 1.0 and stay there; sixty would need less than 0.55, so the fit stops at
    // that floor.
    QTest::newRow("two boxes are not magnified") << 2 << 1.0;
    QTest::newRow("a wide diagram is not shrunk below 0.55") << 60 << 0.55;
}

void TestTableDiagramView::fitKeepsScaleBetweenLimits()
{
    QFETCH(int, tableCount);
    QFETCH(double, scale);

    auto bridge = connectedBridge();
    QVERIFY(bridge);
    TableDiagramView view;
    loadView(view, bridge.get(), m_tables.mid(0, tableCount), tableCount);
    QCOMPARE(view.currentScale(), scale);
    QCOMPARE(view.graphicsView()->transform().m11(), scale);
}

void TestTableDiagramView::fittedDiagramShowsEveryBoxWhole_data()
{
    QTest::addColumn<int>("tableCount");
    QTest::addColumn<QSize>("shownAt");
    QTest::addColumn<QSize>("resizedTo");

    // The scene reaches past the last level's boxes: bars that came for it
    // narrowed the view after the fit and cut the right-most box.
    QTest::newRow("chain of three at the window's size") << 3 << QSize(945, 630) << QSize();
    // The fit has to follow the window when it grows after loading.
    QTest::newRow("loaded while small, then the window grows") << 3 << QSize(300, 200) << QSize(945, 630);
    QTest::newRow("made narrower after the fit") << 5 << QSize(1000, 700) << QSize(800, 560);
}

void TestTableDiagramView::fittedDiagramShowsEveryBoxWhole()
{
    QFETCH(int, tableCount);
    QFETCH(QSize, shownAt);
    QFETCH(QSize, resizedTo);

    auto bridge = connectedBridge();
    QVERIFY(bridge);
    TableDiagramView view;
    // The size is set before showing here, unlike in loadView, so each row controls the viewport
    // seen at load time.
    view.resize(shownAt);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setDatabase(m_db->name(), bridge.get());
    view.setTableNames(m_tables.mid(0, tableCount));
    view.ensureLoaded();
    QTRY_VERIFY_WITH_TIMEOUT(!loadRunning(view), 30000);
    // An invalid QSize in the row means no resize.
    if (resizedTo.isValid())
        view.resize(resizedTo);
    // Delivers the resize and any refit it triggers.
    QCoreApplication::processEvents();

    QGraphicsView* graphics = view.graphicsView();
    // Every box's bounding rectangle, mapped to viewport pixels, must lie wholly inside the
    // viewport.
    const auto everyBoxWhole = [&] {
        const QRect shown = graphics->viewport()->rect();
        for (TableNodeItem* box : boxes(view)) {
            const QRect drawn = graphics->mapFromScene(box->sceneBoundingRect()).boundingRect();
            if (!shown.contains(drawn))
                return false;
        }
        return true;
    };
    // Retried, since a refit may land some events later.
    QTRY_VERIFY(everyBoxWhole());
    QVERIFY(!graphics->horizontalScrollBar()->isVisible());
    QVERIFY(!graphics->verticalScrollBar()->isVisible());

    // Once the user zooms in, the bars reach what no longer fits.
    view.zoomIn();
    view.zoomIn();
    QCoreApplication::processEvents();
    QTRY_VERIFY(graphics->horizontalScrollBar()->isVisible() || graphics->verticalScrollBar()->isVisible());
}

void TestTableDiagramView::doubleClickAndSelection()
{
    auto bridge = connectedBridge();
    QVERIFY(bridge);
    TableDiagramView view;
    loadView(view, bridge.get(), m_tables.mid(0, 4), 4);
    QSignalSpy opened(&view, &TableDiagramView::tableOpenRequested);
    QSignalSpy activated(&view, &TableDiagramView::tableActivated);

    TableNodeItem* orders = boxNamed(view, QStringLiteral("orders"));
    QVERIFY(orders);
    // The point (100, 40) in the box's own coordinates is mapped through the scene to viewport
    // pixels for the mouse events.
    const QPoint at = view.graphicsView()->mapFromScene(orders->mapToScene(QPointF(100, 40)));
    QTest::mouseClick(view.graphicsView()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // A single click selects the box and emits tableActivated once with its name.
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.first().first().toString(), QStringLiteral("orders"));
    QCOMPARE(view.selectedTables(), QStringList{"orders"});

    QTest::mouseDClick(view.graphicsView()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().toString(), QStringLiteral("orders"));

    // Selection made from code also counts for selectedTables.
    boxNamed(view, QStringLiteral("customers"))->setSelected(true);
    QCOMPARE(view.selectedTables(), (QStringList{"customers", "orders"}));
    activated.clear();
    view.scene()->clearSelection();
    // Clearing the selection emits no tableActivated.
    QCOMPARE(activated.size(), 0);
    QVERIFY(view.selectedTables().isEmpty());
}

void TestTableDiagramView::newerLoadWins()
{
    // The first load waits behind a slow statement on its bridge; the
    // second, on another bridge, finishes first. The first must not paint
    // over it when it arrives.
    auto slow = connectedBridge();
    auto fast = connectedBridge();
    QVERIFY(slow && fast);
    const QString sleep = QStringLiteral("SELECT SLEEP(3) AS diagram_newer_load");
    // SLEEP(3) keeps the slow bridge busy, so a load there cannot start until it returns.
    const QFuture<QueryResult> sleeping = slow->executeNativeQuery(sleep);
    // The slow bridge's program session is taken.
    QVERIFY(!PelvorTest::waitForRunningStatement(m_db->admin(), sleep).isNull());

    TableDiagramView view;
    view.setDatabase(m_db->name(), slow.get());
    view.setTableNames(QStringList{"customers", "orders"});
    view.ensureLoaded();
    // The second setDatabase and ensureLoaded replace the still-pending first load.
    view.setDatabase(m_db->name(), fast.get());
    view.setTableNames(QStringList{"employees"});
    view.ensureLoaded();

    QTRY_COMPARE_WITH_TIMEOUT(boxNames(view), QStringList{"employees"}, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!loadRunning(view), 30000);
    // By the time no load runs, the sleep has ended, so the stale load had its chance to arrive;
    // the boxes must still be the newer load's.
    QVERIFY(sleeping.isFinished());
    QCOMPARE(boxNames(view), QStringList{"employees"});
}

void TestTableDiagramView::nothingToLoad()
{
    auto bridge = connectedBridge();
    QVERIFY(bridge);
    TableDiagramView view;
    loadView(view, bridge.get(), m_tables.mid(0, 2), 2);
    // Zooms in so that the reset to 1.0 below is observable.
    view.zoomIn();

    // An empty list: no load, an empty scene, and the scale back at 1.0.
    view.setTableNames({});
    view.ensureLoaded();
    QVERIFY(!loadRunning(view));
    QVERIFY(view.scene()->items().isEmpty());
    // A second call on the empty list also leaves the scale at 1.0.
    view.ensureLoaded();
    QCOMPARE(view.currentScale(), 1.0);

    // A bridge that is closing lends no more uses: the scene stays empty.
    DatabaseBridge::UseGuard held = bridge->acquireUse();
    QVERIFY(held);
    // Ownership moves from the unique_ptr to the bridge's own deferred deletion; QPointer turns
    // null once it is destroyed.
    QPointer<DatabaseBridge> closing(bridge.release());
    closing->deleteLaterWhenIdle();
    // The view cannot get a use from the closing bridge, so no load starts.
    view.setTableNames(m_tables.mid(0, 2));
    view.ensureLoaded();
    QVERIFY(!loadRunning(view));
    QVERIFY(view.scene()->items().isEmpty());
    // Releasing the last use lets the bridge delete itself.
    held.reset();
    QTRY_VERIFY(closing.isNull());
}

void TestTableDiagramView::disconnectWhileLoading()
{
    // The load waits for the bridge behind a slow statement; the owner
    // disconnects meanwhile. The bridge must stay until the load is done.
    auto owned = connectedBridge();
    QVERIFY(owned);
    // Released so that deleteLaterWhenIdle owns the deletion, while QPointer tracks it.
    QPointer<DatabaseBridge> bridge(owned.release());
    const QString sleep = QStringLiteral("SELECT SLEEP(1) AS diagram_disconnect_while_loading");
    // SLEEP(1) holds the bridge, so the load is still waiting when the disconnect comes.
    const QFuture<QueryResult> sleeping = bridge->executeNativeQuery(sleep);
    QVERIFY(!PelvorTest::waitForRunningStatement(m_db->admin(), sleep).isNull());

    TableDiagramView view;
    view.setDatabase(m_db->name(), bridge);
    view.setTableNames(m_tables);
    view.ensureLoaded();
    // Exactly one watcher of the load's result type, whose future records when the load ends.
    const auto watchers = view.findChildren<QFutureWatcher<TableDiagramLoad::QueryResultPair>*>();
    QCOMPARE(watchers.size(), 1);
    const QFuture<TableDiagramLoad::QueryResultPair> load = watchers.first()->future();
    bool loadFinishedFirst = false;
    // When the bridge is destroyed, records whether the load had already finished.
    connect(bridge.data(), &QObject::destroyed, this, [&] { loadFinishedFirst = load.isFinished(); });

    // Cancels the connection and asks for deletion once idle; the bridge must outlive the pending
    // load.
    bridge->cancelConnection();
    bridge->deleteLaterWhenIdle();
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isNull(), 30000);
    QVERIFY(loadFinishedFirst);
    QTRY_VERIFY(!loadRunning(view));
}

PELVOR_TEST_MAIN(TestTableDiagramView)
#include "tst_tablediagramview.moc"
