/*
 * Exercises DatabasePage against a live server, except the toolbar layout test, which never
 * connects. Each server test connects a DatabaseBridge synchronously, builds a page for one
 * scratch database and drives refreshing, filtering, the diagram view and the create, drop and
 * rename commands. Completion is observed through QSignalSpy on tableNamesChanged and
 * statusMessage. A ModalResponder is filled before the command that opens a dialog so it can
 * answer that dialog. The helpers in the anonymous namespace read the TableListWidget through its
 * name column, so checks follow rows whatever the current sort order.
 */
#include "testmain.h"

#include "modalresponder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "widgets/thememanager.h"
#include "mainwindow/databasepage.h"
#include "mainwindow/tablelistwidget.h"
#include "schema/tablediagramview.h"
#include "schema/tablenodeitem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QInputDialog>
#include <QMap>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QToolButton>

using PelvorTest::AdminConnection;
using PelvorTest::ModalResponder;

namespace {

// Collects the name column top to bottom in display order, using an empty string for a row with no
// name item, so comparing the result also checks the sorting.
QStringList names(const QTableWidget* list)
{
    QStringList result;
    for (int row = 0; row < list->rowCount(); ++row)
        result.append(list->item(row, TableListNameColumn) ? list->item(row, TableListNameColumn)->text() : QString());
    return result;
}

// Like names, but skips the rows the filter has hidden; it dereferences the name item, so every
// row is assumed to have one.
QStringList visibleNames(const QTableWidget* list)
{
    QStringList result;
    for (int row = 0; row < list->rowCount(); ++row) {
        if (!list->isRowHidden(row))
            result.append(list->item(row, TableListNameColumn)->text());
    }
    return result;
}

// Finds the row whose name matches exactly, case included, and returns the text in column, or an
// empty string if that cell has no item. The "<no row>" sentinel makes a missing table fail a
// comparison with an empty expectation instead of passing it.
QString cell(const QTableWidget* list, const QString& table, int column)
{
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->item(row, TableListNameColumn) && list->item(row, TableListNameColumn)->text() == table)
            return list->item(row, column) ? list->item(row, column)->text() : QString();
    }
    return QStringLiteral("<no row>");
}

// Refreshes and waits for the end of it.
bool refreshed(DatabasePage& page)
{
    // The spy is attached before refresh() so the emission cannot be missed; wait gives false
    // after 20 seconds without one.
    QSignalSpy done(&page, &DatabasePage::tableNamesChanged);
    page.refresh();
    return done.wait(20000);
}

// The page of `database` on a connection of its own (whose current
// database is `current`), listed once.
struct ListedPage
{
    // The page gets the bridge's address in the initializer list, and ready becomes true only if
    // the connection succeeds and the first listing arrives within the wait.
    explicit ListedPage(const QString& database, const QString& current = QString())
        : page(database, &bridge, nullptr)
    {
        // && short-circuits, so no refresh is attempted on a failed connection, and error() then
        // reports the bridge's message.
        ready = bridge.connectSync(PelvorTest::serverConnectionInfo(current)) && refreshed(page);
    }
    bool isReady() const { return ready; }
    QString error() const { return bridge.lastError(); }

    // Declared before page: members are built in declaration order and destroyed in reverse, so
    // the page is gone before the bridge whose address it holds.
    DatabaseBridge bridge;
    DatabasePage page;
    bool ready = false;
};

// Returns an action for the drop confirmation dialog; the acknowledgement box is ticked before the
// delete button is clicked, as the test expects the click to go through.
std::function<void(QDialog*)> confirmDrop()
{
    return [](QDialog* dialog) {
        dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
    };
}

// Clears the selection, then selects the name item of each row whose name is listed; names the
// list does not hold are ignored.
void selectTables(QTableWidget* list, const QStringList& tables)
{
    list->clearSelection();
    for (int row = 0; row < list->rowCount(); ++row) {
        if (tables.contains(list->item(row, TableListNameColumn)->text()))
            list->item(row, TableListNameColumn)->setSelected(true);
    }
}

} // namespace

// Each private slot is a Qt Test case; toolbarFitsItsWidth_data supplies the rows that
// toolbarFitsItsWidth runs once each.
class TestDatabasePage : public QObject
{
    Q_OBJECT

private slots:
    void listsTablesOfAnAwkwardlyNamedDatabase();
    void emptyDatabase();
    void filterAndFindShortcut();
    void toolbarFitsItsWidth_data();
    void toolbarFitsItsWidth();
    void diagramShowsTheTablesAndActsForTheList();
    void refreshTableWritesTheTablesOwnRowWhileSorted();
    void newTableWithAnAwkwardName();
    void newTableFailureIsReported();
    void dropSelectedTablesRefreshes();
    void failedDropRefreshesNothing();
    void f2RenamesTheCurrentRowsTable();
    void f2OnATableGoneTouchesNoOtherDatabase();
    void closingDuringARefresh();
};

// The database name mixes quote, backtick and backslash characters, so every query the page sends
// must quote it; the listing must hold two tables and a view with their statistics.
void TestDatabasePage::listsTablesOfAnAwkwardlyNamedDatabase()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase shop(QStringLiteral("shop"), PelvorTest::ScratchDatabase::Create,
                                     QStringLiteral("_sh'op`x\\"));
    QVERIFY2(shop.isValid(), qPrintable(shop.error()));
    // ANALYZE TABLE updates the statistics for a, so its Rows cell can be compared exactly with 3.
    QVERIFY(shop.admin().exec(QStringLiteral("CREATE TABLE b (id INT) COMMENT 'second table'; "
                                             "CREATE TABLE a (id INT) ENGINE=InnoDB; INSERT INTO a VALUES (1), (2), (3); "
                                             "ANALYZE TABLE a; CREATE VIEW v AS SELECT id FROM a")));

    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    DatabasePage page(shop.name(), &bridge, nullptr);
    QSignalSpy status(&page, &DatabasePage::statusMessage);
    QSignalSpy listed(&page, &DatabasePage::tableNamesChanged);
    page.refresh();
    QVERIFY(listed.wait(20000));

    // The signal carries the names sorted, with the view included alongside the tables.
    QCOMPARE(listed.first().first().toStringList(), (QStringList{"a", "b", "v"}));
    const TableListWidget* list = page.tableList();
    QCOMPARE(names(list), (QStringList{"a", "b", "v"}));
    QCOMPARE(cell(list, "a", TableListRowsColumn), QStringLiteral("3"));
    QCOMPARE(cell(list, "a", TableListEngineColumn), QStringLiteral("InnoDB"));
    QCOMPARE(cell(list, "b", TableListCommentColumn), QStringLiteral("second table"));
    // A view has no row count or engine, so both cells stay empty; the "<no row>" sentinel keeps
    // this from passing when v is absent.
    QCOMPARE(cell(list, "v", TableListRowsColumn), QString());
    QCOMPARE(cell(list, "v", TableListEngineColumn), QString());
    QVERIFY(list->isSortingEnabled());
    // The first status message is the start of the refresh and the last is its end.
    QCOMPARE(status.last().first().toString(), QStringLiteral("Tables refreshed."));
    QCOMPARE(status.first().first().toString(), QStringLiteral("Refreshing tables..."));

    // The list carries the database name as a dbName property and the page as an object name
    // prefixed with DatabaseInfo_.
    QCOMPARE(list->property("dbName").toString(), shop.name());
    QCOMPARE(page.objectName(), QStringLiteral("DatabaseInfo_") + shop.name());
}

// A database without tables still completes the refresh, reports success and leaves zero rows.
void TestDatabasePage::emptyDatabase()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    DatabasePage page(scratch.name(), &bridge, nullptr);
    QSignalSpy status(&page, &DatabasePage::statusMessage);
    QVERIFY(refreshed(page));
    QCOMPARE(page.tableList()->rowCount(), 0);
    QCOMPARE(status.last().first().toString(), QStringLiteral("Tables refreshed."));
}

// The filter matches substrings regardless of case, and Ctrl+F in the list moves focus to the
// filter with its text selected.
void TestDatabasePage::filterAndFindShortcut()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(
        QStringLiteral("CREATE TABLE orders (id INT); CREATE TABLE order_items (id INT); CREATE TABLE users (id INT)")));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));

    // The page sits in a shown, active window, since keyboard focus and the Ctrl+F shortcut need
    // an active window.
    QWidget window;
    auto* page = new DatabasePage(scratch.name(), &bridge, nullptr, &window);
    window.resize(900, 500);
    page->resize(900, 500);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(refreshed(*page));

    auto* filter = page->findChild<QLineEdit*>(QStringLiteral("dbInfoSearch"));
    QVERIFY(filter);
    filter->setText(QStringLiteral("ORDER"));
    // Ascending by name, order_items comes before orders because '_' sorts below 's'.
    QCOMPARE(visibleNames(page->tableList()), (QStringList{"order_items", "orders"}));
    filter->setText(QStringLiteral("nothing"));
    QCOMPARE(visibleNames(page->tableList()), QStringList());
    filter->clear();
    QCOMPARE(visibleNames(page->tableList()), (QStringList{"order_items", "orders", "users"}));

    filter->setText(QStringLiteral("users"));
    page->tableList()->setFocus();
    QVERIFY(!filter->hasFocus());
    QTest::keyClick(page->tableList(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(filter->hasFocus());
    QCOMPARE(filter->selectedText(), QStringLiteral("users"));
}

void TestDatabasePage::toolbarFitsItsWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("texts");

    // The page's width in the window at its default size of 1200 x 800:
    // eight buttons with their texts and the filter box do not fit.
    QTest::newRow("default window") << 945 << false;
    QTest::newRow("wide window") << 1400 << true;
}

// Layout only: the bridge is never connected, so the page is built without any listing.
void TestDatabasePage::toolbarFitsItsWidth()
{
    QFETCH(int, width);
    QFETCH(bool, texts);

    // The application's look, as the program starts with it.
    ThemeManager::instance()->applyTheme(qApp);
    // Clears the global style sheet when the test leaves, so the theme applied above does not
    // carry into later tests.
    const auto plainLook = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    DatabaseBridge bridge;
    // Inside the window's tabs the page gets the width there is, whatever
    // its row of buttons would like.
    QWidget window;
    window.resize(1500, 500);
    // The window owns the page as its parent; setGeometry imposes the width from the data row
    // whatever the toolbar's size hint asks for.
    auto& page = *new DatabasePage(QStringLiteral("shop"), &bridge, nullptr, &window);
    page.setGeometry(0, 0, width, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* toolbar = page.findChild<QWidget*>(QStringLiteral("dbInfoToolbar"));
    auto* filter = page.findChild<QLineEdit*>(QStringLiteral("dbInfoSearch"));
    QVERIFY(toolbar && filter);
    const QRect bar = toolbar->rect();
    // QTRY because the layout settles in the event loop after the window is shown.
    QTRY_VERIFY2(bar.contains(filter->geometry()), qPrintable(QStringLiteral("filter box at %1..%2 in a bar of %3")
                                                                 .arg(filter->x())
                                                                 .arg(filter->geometry().right())
                                                                 .arg(bar.width())));
    // The filter box keeps a fixed 200 pixel width, and the buttons must fit in the space to its
    // left.
    QCOMPARE(filter->width(), 200);
    const auto buttons = toolbar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(buttons.size(), 8);
    for (QToolButton* button : buttons) {
        QVERIFY2(bar.contains(button->geometry()), qPrintable(button->text()));
        QVERIFY(button->geometry().right() < filter->x());
        // At 945 pixels the eight labelled buttons and the filter do not fit, so every button
        // shows its icon only; at 1400 each shows its text beside the icon, and a tooltip is
        // required in both cases.
        QCOMPARE(button->toolButtonStyle(), texts ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        QVERIFY(!button->toolTip().isEmpty());
    }

    // The texts come back once the bar is wide enough again.
    if (!texts) {
        // Widening the same page must switch the buttons back to showing their texts without
        // rebuilding anything.
        page.setGeometry(0, 0, 1400, 500);
        QTRY_COMPARE(buttons.first()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QTRY_VERIFY(toolbar->rect().contains(filter->geometry()));
    }
}

// The diagram's boxes by name, and whether each is shown.
QMap<QString, bool> diagramBoxes(const DatabasePage& page)
{
    // Only TableNodeItem boxes pass the cast; other scene items are skipped, and the QMap returns
    // its keys sorted by name.
    QMap<QString, bool> boxes;
    const auto items = page.diagram()->scene()->items();
    for (QGraphicsItem* item : items) {
        if (auto* box = dynamic_cast<TableNodeItem*>(item))
            boxes.insert(box->tableName(), box->isVisible());
    }
    return boxes;
}

void TestDatabasePage::diagramShowsTheTablesAndActsForTheList()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral(
        "CREATE TABLE customers (id INT PRIMARY KEY) ENGINE=InnoDB; "
        "CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT, "
        "FOREIGN KEY (customer_id) REFERENCES customers (id)) ENGINE=InnoDB")));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    DatabasePage page(scratch.name(), &bridge, nullptr);
    page.resize(900, 500);
    page.show();
    QVERIFY(refreshed(page));

    auto* zoomIn = page.findChild<QToolButton*>(QStringLiteral("dbInfoZoomInBtn"));
    auto* zoomOut = page.findChild<QToolButton*>(QStringLiteral("dbInfoZoomOutBtn"));
    // The zoom buttons belong to the diagram view and stay hidden while the list shows.
    QVERIFY(!zoomIn->isVisible() && !zoomOut->isVisible());
    QVERIFY(diagramBoxes(page).isEmpty()); // nothing loads before it is shown

    // Switching to the diagram shows the zoom buttons at once, but the boxes load asynchronously,
    // hence the 20 second retry.
    page.findChild<QToolButton*>(QStringLiteral("dbInfoDiagramViewBtn"))->click();
    QVERIFY(zoomIn->isVisible() && zoomOut->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(diagramBoxes(page).keys(), (QStringList{"customers", "orders"}), 20000);

    // Zooming in must raise the view's scale above the value read before the click.
    const double scale = page.diagram()->currentScale();
    zoomIn->click();
    QVERIFY(page.diagram()->currentScale() > scale);

    // The filter reaches the diagram too.
    page.findChild<QLineEdit*>(QStringLiteral("dbInfoSearch"))->setText(QStringLiteral("ORD"));
    // The filter hides boxes rather than removing them, so customers stays in the map with false.
    QCOMPARE(diagramBoxes(page), (QMap<QString, bool>{{"customers", false}, {"orders", true}}));

    // While the diagram shows, the commands act on its selection.
    selectTables(page.tableList(), {QStringLiteral("customers")});
    QCOMPARE(page.selectedTableNames(), QStringList());
    const auto items = page.diagram()->scene()->items();
    for (QGraphicsItem* item : items) {
        if (auto* box = dynamic_cast<TableNodeItem*>(item))
            box->setSelected(box->tableName() == QLatin1String("orders"));
    }
    QCOMPARE(page.selectedTableNames(), QStringList{"orders"});
    // The open command takes the diagram's selected box, orders, not the list's selection,
    // customers.
    QSignalSpy open(&page, &DatabasePage::tableOpenRequested);
    page.findChild<QToolButton*>(QStringLiteral("openTableButton"))->click();
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first().first().toString(), QStringLiteral("orders"));

    page.findChild<QLineEdit*>(QStringLiteral("dbInfoSearch"))->clear();
    // Back in the list view the zoom buttons hide again, and the earlier list selection is what
    // gets reported.
    page.findChild<QToolButton*>(QStringLiteral("dbInfoListViewBtn"))->click();
    QVERIFY(!zoomIn->isVisible());
    QCOMPARE(page.selectedTableNames(), QStringList{"customers"});
}

void TestDatabasePage::refreshTableWritesTheTablesOwnRowWhileSorted()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    AdminConnection& admin = scratch.admin();
    // MyISAM keeps exact row counts and data lengths.
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE few (id INT NOT NULL) ENGINE=MyISAM; INSERT INTO few VALUES (1); "
                                      "CREATE TABLE many (id INT NOT NULL) ENGINE=MyISAM; "
                                      "INSERT INTO many VALUES (1), (2), (3), (4), (5)")));
    ListedPage fixture(scratch.name());
    QVERIFY2(fixture.isReady(), qPrintable(fixture.error()));
    DatabasePage& page = fixture.page;
    TableListWidget* list = page.tableList();
    // Sorted by row count descending, many with 5 rows sits above few with 1.
    list->sortByColumn(TableListRowsColumn, Qt::DescendingOrder);
    QCOMPARE(names(list), (QStringList{"many", "few"}));
    const QString manyLength = cell(list, "many", TableListDataLengthColumn);
    const QString fewLength = cell(list, "few", TableListDataLengthColumn);

    // `few` grows past `many`: its row moves to the top as its count is
    // written, and every later cell must still land in its own row.
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO few SELECT seq FROM seq_1_to_8")));
    // Passing "FEW" in capitals still updates few, so refreshTable matches the name without regard
    // to case.
    page.refreshTable(QStringLiteral("FEW"));
    // The eight inserted rows join the one already there: 1 + 8 = 9, above many's 5, so few moves
    // to the top while its cells are written.
    QTRY_COMPARE_WITH_TIMEOUT(cell(list, "few", TableListRowsColumn), QStringLiteral("9"), 20000);
    QCOMPARE(names(list), (QStringList{"few", "many"}));
    // Only few's row changes: its data length differs, while many keeps both its count and its
    // data length.
    QVERIFY(cell(list, "few", TableListDataLengthColumn) != fewLength);
    QCOMPARE(cell(list, "many", TableListRowsColumn), QStringLiteral("5"));
    QCOMPARE(cell(list, "many", TableListDataLengthColumn), manyLength);

    // A name the list does not hold sends nothing and changes nothing.
    page.refreshTable(QStringLiteral("missing"));
    QCOMPARE(names(list), (QStringList{"few", "many"}));
}

void TestDatabasePage::newTableWithAnAwkwardName()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    ListedPage fixture(scratch.name());
    QVERIFY2(fixture.isReady(), qPrintable(fixture.error()));
    DatabasePage& page = fixture.page;
    QSignalSpy status(&page, &DatabasePage::statusMessage);
    QSignalSpy listed(&page, &DatabasePage::tableNamesChanged);

    // The name holds a backtick, a quote and a backslash, each needing escaping in the CREATE
    // TABLE the page sends.
    const QString awkward = QStringLiteral("a`b'c\\d");
    ModalResponder responder;
    responder.queueText(awkward);
    // The responder supplies the name to the prompt the button opens; the page then creates the
    // table and refreshes its list.
    page.findChild<QToolButton*>(QStringLiteral("newTableButton"))->click();

    QVERIFY(listed.wait(20000));
    QCOMPARE(listed.last().first().toStringList(), QStringList{awkward});
    QCOMPARE(names(page.tableList()), QStringList{awkward});
    // In the C++ literal four backslashes become two, which SQL reads as one, and '' reads as one
    // quote, so the query matches a`b'c\d and checks for an id primary key column.
    QCOMPARE(scratch.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE "
                                                   "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'a`b''c\\\\d' "
                                                   "AND COLUMN_NAME = 'id' AND COLUMN_KEY = 'PRI'")),
             QByteArray("1"));
    QVERIFY(status.contains(QVariantList{QStringLiteral("Created table: ") + awkward}));
    // Only the name prompt was shown: success is reported in the status bar, not in a message box.
    QCOMPARE(responder.count(), 1);
}

void TestDatabasePage::newTableFailureIsReported()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE taken (id INT)")));
    ListedPage fixture(scratch.name());
    QVERIFY2(fixture.isReady(), qPrintable(fixture.error()));
    DatabasePage& page = fixture.page;
    QSignalSpy status(&page, &DatabasePage::statusMessage);

    ModalResponder responder;
    responder.queueText(QStringLiteral("taken"));
    // createTable is called directly; the name collides with an existing table, so the server
    // refuses it.
    page.createTable();
    // Two dialogs: the name prompt, then the error box holding the server's message.
    QVERIFY(responder.waitForCount(2));
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Failed to create table: "))
                 && responder.last().text.contains(QStringLiteral("already exists")),
             qPrintable(responder.last().text));
    QVERIFY(status.isEmpty()); // no refresh
}

void TestDatabasePage::dropSelectedTablesRefreshes()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE a (id INT); CREATE TABLE b (id INT); "
                                                "CREATE TABLE c (id INT)")));
    ListedPage fixture(scratch.name());
    QVERIFY2(fixture.isReady(), qPrintable(fixture.error()));
    DatabasePage& page = fixture.page;
    selectTables(page.tableList(), {QStringLiteral("a"), QStringLiteral("c")});
    QCOMPARE(page.selectedTableNames(), (QStringList{"a", "c"}));

    QSignalSpy status(&page, &DatabasePage::statusMessage);
    QSignalSpy listed(&page, &DatabasePage::tableNamesChanged);
    ModalResponder responder;
    // The queued action answers the drop confirmation by acknowledging and deleting.
    responder.queueDialogAction(confirmDrop());
    page.findChild<QToolButton*>(QStringLiteral("dropTableButton"))->click();
    QVERIFY(listed.wait(20000));
    QCOMPARE(names(page.tableList()), QStringList{"b"});
    QVERIFY(status.contains(QVariantList{QStringLiteral("Tables deleted.")}));
}

void TestDatabasePage::failedDropRefreshesNothing()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE a (id INT); CREATE TABLE b (id INT)")));
    ListedPage fixture(scratch.name());
    QVERIFY2(fixture.isReady(), qPrintable(fixture.error()));
    DatabasePage& page = fixture.page;
    // The table is dropped behind the page's back, so the list still offers a and the page's own
    // drop must fail.
    QVERIFY(scratch.admin().exec(QStringLiteral("DROP TABLE a")));
    selectTables(page.tableList(), {QStringLiteral("a")});

    QSignalSpy status(&page, &DatabasePage::statusMessage);
    ModalResponder responder;
    responder.queueDialogAction(confirmDrop());
    page.dropSelectedTables();
    // Two dialogs: the drop confirmation and the error box.
    QVERIFY(responder.waitForCount(2));
    QVERIFY(responder.last().text.startsWith(QStringLiteral("Failed to drop table: ")));
    // A short wait lets any stray status message arrive before the test checks that none did.
    QTest::qWait(50);
    QVERIFY(status.isEmpty());
    // A failed drop leaves the list as it was, still holding the table that is gone.
    QCOMPARE(names(page.tableList()), (QStringList{"a", "b"}));
}

// Makes `column` of the table's row the list's current cell.
void setCurrentCell(QTableWidget* list, const QString& table, int column)
{
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->item(row, TableListNameColumn)->text() == table)
            list->setCurrentCell(row, column);
    }
}

void TestDatabasePage::f2RenamesTheCurrentRowsTable()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE a (id INT); CREATE TABLE b (id INT)")));
    ListedPage fixture(scratch.name());
    QVERIFY2(fixture.isReady(), qPrintable(fixture.error()));
    DatabasePage& page = fixture.page;
    TableListWidget* list = page.tableList();

    // Nothing is current: the key goes by.
    list->setCurrentItem(nullptr);
    // Counts rename requests so the unanswered F2 can be shown to emit none.
    QSignalSpy asked(list, &TableListWidget::renameRequested);
    QTest::keyClick(list, Qt::Key_F2);
    QCOMPARE(asked.size(), 0);

    ModalResponder responder;
    const QString awkward = QStringLiteral("b`'\\2");
    // The current cell is the Engine column, to show that F2 proposes the table's name and not the
    // current cell's text.
    setCurrentCell(list, QStringLiteral("b"), TableListEngineColumn);
    responder.queueText(awkward);
    QTest::keyClick(list, Qt::Key_F2);
    // Two dialogs: the rename prompt and the success box.
    QVERIFY(responder.waitForCount(2));
    // The table's name was proposed, not the Engine cell's text.
    QCOMPARE(responder.seen().first().value, QStringLiteral("b"));
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    QCOMPARE(responder.last().text, QStringLiteral("Table renamed from 'b' to '%1'").arg(awkward));
    // The server and the refreshed list both hold the new name in place of b.
    QCOMPARE(PelvorTest::tableNames(scratch.admin(), scratch.name()), (QStringList{"a", awkward}));
    QCOMPARE(names(list), (QStringList{"a", awkward}));

    // The same name again sends nothing and says nothing.
    setCurrentCell(list, QStringLiteral("a"), TableListRowsColumn);
    responder.queueText(QStringLiteral("a"));
    QTest::keyClick(list, Qt::Key_F2);
    QVERIFY(responder.waitForCount(3));
    QTest::qWait(50);
    QCOMPARE(responder.count(), 3);
    QCOMPARE(PelvorTest::tableNames(scratch.admin(), scratch.name()), (QStringList{"a", awkward}));
}

void TestDatabasePage::f2OnATableGoneTouchesNoOtherDatabase()
{
    PELVOR_SCRATCH_DATABASE(first);
    // A second database holding a table of the same name, selected as the connection's current
    // database, catches any rename that is not qualified with the page's database.
    PelvorTest::ScratchDatabase second(QStringLiteral("second"));
    QVERIFY2(second.isValid(), qPrintable(second.error()));
    QVERIFY(first.admin().exec(QStringLiteral("CREATE TABLE t (id INT)")));
    QVERIFY(second.admin().exec(QStringLiteral("CREATE TABLE t (id INT)")));
    // The connection has the second database selected.
    ListedPage fixture(first.name(), second.name());
    QVERIFY2(fixture.isReady(), qPrintable(fixture.error()));
    DatabasePage& page = fixture.page;
    // Dropping t in the first database makes the page's rename fail; it must not fall through to
    // the second database's t.
    QVERIFY(first.admin().exec(QStringLiteral("DROP TABLE t")));

    ModalResponder responder;
    responder.queueText(QStringLiteral("renamed"));
    setCurrentCell(page.tableList(), QStringLiteral("t"), TableListNameColumn);
    QTest::keyClick(page.tableList(), Qt::Key_F2);
    QVERIFY(responder.waitForCount(2));
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Failed to rename table: ")),
             qPrintable(responder.last().text));
    // The second database still has its t, and the page's list is left unchanged.
    QCOMPARE(PelvorTest::tableNames(second.admin(), second.name()), QStringList{"t"});
    QCOMPARE(names(page.tableList()), QStringList{"t"});
}

void TestDatabasePage::closingDuringARefresh()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE a (id INT)")));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));

    // Closed while the names are on their way, and while the statistics are.
    for (int step = 0; step < 2; ++step) {
        // QPointer is used in place of a raw pointer; delete removes the page with the refresh
        // still underway.
        QPointer<DatabasePage> page = new DatabasePage(scratch.name(), &bridge, nullptr);
        QSignalSpy status(page.data(), &DatabasePage::statusMessage);
        page->refresh();
        if (step == 1)
            QTRY_VERIFY(page->tableList()->rowCount() == 1);
        delete page;
    }
    // The bridge still answers: nothing was left holding it.
    QCOMPARE(bridge.programSession()->executeScalar(QStringLiteral("SELECT 1")).toInt(), 1);
    // Runs the event loop briefly so any replies still due for the deleted pages are delivered
    // while the bridge still exists.
    QTest::qWait(100);
}

// Q_OBJECT is declared in this source file, so the moc output is included after the main macro.
PELVOR_TEST_MAIN(TestDatabasePage)
#include "tst_databasepage.moc"
