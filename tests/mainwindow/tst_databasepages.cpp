/*
 * Tests how the main window opens, reuses and refreshes one database page per connection and
 * database, and how those pages relate to data and design tabs, the connection tree and the table
 * clipboard. Small helpers find tree children by text, read a page's table list by its name column
 * and parse the clipboard back into table names. ConnectedWindow shows a window, adds one
 * connection per name to the same server and lists its databases; each test then opens pages
 * through openPage. Every test but the last needs a server and builds its own scratch databases
 * before the window exists.
 */
#include "testmain.h"

#include "modalresponder.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/databasepage.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tableclipboarddocument.h"
#include "mainwindow/tablelistwidget.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/worktabs.h"
#include "schema/tabledesigner.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using PelvorTest::ModalResponder;
using PelvorTest::ScratchDatabase;
using PelvorTest::StatusRecorder;

namespace {

// Searches only the direct children, by the text of column 0, and returns the first match. A null
// parent ends the loop at once and gives null, so calls can be nested, as in
// childNamed(childNamed(connection, db), table).
QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

// Returns one entry per row in display order; a row without a name item gives an empty string, so
// the result always has rowCount entries.
QStringList listNames(const QTableWidget* list)
{
    QStringList names;
    for (int row = 0; row < list->rowCount(); ++row)
        names.append(list->item(row, TableListNameColumn) ? list->item(row, TableListNameColumn)->text() : QString());
    return names;
}

// Returns the given column of the first row whose name equals the table. The "<no row>" result
// tells a missing row apart from an empty cell: the view v's empty Rows cell compares equal to
// QString(), not to "<no row>".
QString cell(const QTableWidget* list, const QString& table, int column)
{
    for (int row = 0; row < list->rowCount(); ++row) {
        const QTableWidgetItem* name = list->item(row, TableListNameColumn);
        if (name && name->text() == table)
            return list->item(row, column) ? list->item(row, column)->text() : QString();
    }
    return QStringLiteral("<no row>");
}

// Only tabs that are DatabasePage widgets are counted; data tabs, design tabs and plain widgets
// such as "elsewhere" are skipped.
QList<DatabasePage*> pagesOf(const QTabWidget* tabs)
{
    QList<DatabasePage*> pages;
    for (int i = 0; i < tabs->count(); ++i) {
        if (auto* page = qobject_cast<DatabasePage*>(tabs->widget(i)))
            pages.append(page);
    }
    return pages;
}

// The names of the tables in the clipboard's document.
QStringList clipboardTables()
{
    // The parse result is not checked; the names come out in the order of the parsed document.
    QList<ClipboardTable> tables;
    TableClipboardDocument::parse(QGuiApplication::clipboard()->text().toUtf8(), &tables);
    QStringList names;
    for (const ClipboardTable& table : std::as_const(tables))
        names.append(table.name);
    return names;
}

// A window with one connection per display name, each connected and its
// databases listed.
struct ConnectedWindow
{
    // ready ends up true only if the window is exposed, both widgets are found and every
    // connection connects and lists. Because of the &&, once one connection fails, later ones are
    // still added to the tree but connectAndList is no longer called for them.
    explicit ConnectedWindow(const QStringList& names)
    {
        window.resize(1200, 800);
        window.show();
        tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        tree = PelvorTest::treeOf(window);
        ready = QTest::qWaitForWindowExposed(&window) && tabs && tree;
        for (const QString& name : names) {
            // Every connection uses the same server settings and differs only in its display name,
            // so two connections see the same databases. This is what lets a test open one
            // database under two connections.
            ConnectionInfo info = PelvorTest::serverConnectionInfo();
            info.displayName = name;
            QTreeWidgetItem* item = window.addConnectionItem(info);
            connections.append(item);
            ready = ready && PelvorTest::connectAndList(window, item);
        }
    }

    // Double-clicks the database item and waits until its page has listed
    // the tables; the page, or null.
    DatabasePage* openPage(int connection, const QString& database)
    {
        // value() gives null for an index out of range and childNamed accepts null, so a bad index
        // yields a null page instead of a crash.
        QTreeWidgetItem* item = childNamed(connections.value(connection), database);
        if (!item)
            return nullptr;
        // The recorder is created before the double click so that it captures the status messages
        // shown while the click is handled.
        StatusRecorder status(window);
        window.handleItemDoubleClicked(item, 0);
        if (!status.waitFor(QStringLiteral("Tables refreshed.")))
            return nullptr;
        // Relies on the opened page being the current tab; if another kind of widget is current,
        // the cast gives null.
        return qobject_cast<DatabasePage*>(tabs->currentWidget());
    }

    // Null if the window has no TableClipboard child; QSignalSpy on it would then fail to connect.
    TableClipboard* clipboard() { return window.findChild<TableClipboard*>(); }

    MainWindow window;
    QTabWidget* tabs = nullptr;
    ConnectionTree* tree = nullptr;
    // Holds the connection items in the order of the names given, so index 0 is the first name.
    QList<QTreeWidgetItem*> connections;
    bool ready = false;
};

} // namespace

class TestDatabasePages : public QObject
{
    Q_OBJECT

private slots:
    void doubleClickOpensThePageOfItsOwnConnection();
    void aTabTitledLikeTheDatabaseIsNoPage();
    void pageOpensDataAndDesignTabs();
    void tableMetadataGoesToThePageOfItsConnection();
    void reloadTablesRelistsTheTreeItem();
    void copyRowsOfAPageAndPasteIntoTheTree();
    void treeCopyTakesTheFirstDatabasesTables();
    void middleClickClosesATab();
};

void TestDatabasePages::doubleClickOpensThePageOfItsOwnConnection()
{
    PELVOR_REQUIRE_SERVER();
    ScratchDatabase shop(QStringLiteral("shop"), ScratchDatabase::Create, QStringLiteral("_sh'op"));
    QVERIFY2(shop.isValid(), qPrintable(shop.error()));
    // b is created before a, yet the expected list is a, b, v, so the page lists tables by name,
    // not by creation. ANALYZE TABLE a updates a's row statistics, so its Rows cell can read 3.
    QVERIFY(shop.admin().exec(QStringLiteral("CREATE TABLE b (id INT); CREATE TABLE a (id INT) ENGINE=InnoDB; "
                                             "INSERT INTO a VALUES (1), (2), (3); ANALYZE TABLE a; "
                                             "CREATE VIEW v AS SELECT id FROM a")));
    ModalResponder responder;
    // Two connections to one server, so the shop database appears under both.
    ConnectedWindow w({QStringLiteral("first"), QStringLiteral("second")});
    QVERIFY(w.ready);

    DatabasePage* page = w.openPage(0, shop.name());
    QVERIFY(page);
    QCOMPARE(w.tabs->count(), 1);
    QCOMPARE(w.tabs->tabText(0), shop.name());
    QCOMPARE(page->property(WorkTabs::typeProperty).toString(), QStringLiteral("db_info"));
    QCOMPARE(listNames(page->tableList()), (QStringList{"a", "b", "v"}));
    QCOMPARE(cell(page->tableList(), "a", TableListRowsColumn), QStringLiteral("3"));
    // A view has a row in the list but empty Rows and Engine cells.
    QCOMPARE(cell(page->tableList(), "v", TableListRowsColumn), QString());
    QCOMPARE(cell(page->tableList(), "v", TableListEngineColumn), QString());
    QTreeWidgetItem* databaseItem = childNamed(w.connections.at(0), shop.name());
    // QTRY waits, because the database item's table children may be filled in after the status
    // message.
    QTRY_COMPARE(PelvorTest::childTexts(databaseItem), (QStringList{"a", "b", "v"}));
    QCOMPARE(treeItemKind(databaseItem->child(0)), int(TableItemKind));
    QCOMPARE(PelvorTest::statusOf(w.window), QStringLiteral("Tables refreshed."));

    // Again: the same tab comes forward, refreshed.
    QVERIFY(shop.admin().exec(QStringLiteral("CREATE TABLE c (id INT)")));
    // A plain tab is made current, so the second double click must bring the existing page
    // forward. The count staying at 2 shows no new page was added, and table c shows the page was
    // listed again.
    w.tabs->addTab(new QWidget, QStringLiteral("elsewhere"));
    w.tabs->setCurrentIndex(1);
    QCOMPARE(w.openPage(0, shop.name()), page);
    QCOMPARE(w.tabs->count(), 2);
    QCOMPARE(listNames(page->tableList()), (QStringList{"a", "b", "c", "v"}));

    // The same database of another connection has a page of its own.
    DatabasePage* other = w.openPage(1, shop.name());
    QVERIFY(other);
    QVERIFY(other != page);
    QCOMPARE(pagesOf(w.tabs).size(), 2);
    QCOMPARE(other->bridge(), w.window.bridgeForItem(w.connections.at(1)));
    QCOMPARE(page->bridge(), w.window.bridgeForItem(w.connections.at(0)));
}

// A table named exactly like its database gives a data tab with the same title as the database
// page. The page must still be opened as a new tab and not be confused with that data tab.
void TestDatabasePages::aTabTitledLikeTheDatabaseIsNoPage()
{
    PELVOR_REQUIRE_SERVER();
    PELVOR_SCRATCH_DATABASE(shop);
    // The backticks quote the database name so it can be used as a table name.
    QVERIFY(shop.admin().exec(QStringLiteral("CREATE TABLE `%1` (id INT)").arg(shop.name())));
    ModalResponder responder;
    ConnectedWindow w({QStringLiteral("first")});
    QVERIFY(w.ready);

    // The data tab of the table named like its database, then the page.
    DatabasePage* page = w.openPage(0, shop.name());
    QVERIFY(page);
    QTreeWidgetItem* tableItem = childNamed(childNamed(w.connections.at(0), shop.name()), shop.name());
    QVERIFY(tableItem);
    // The page is removed and deleted directly, not through a tab close request, which would reset
    // the database item; tableItem stays valid for the next double click.
    w.tabs->removeTab(w.tabs->indexOf(page));
    delete page;
    w.window.handleItemDoubleClicked(tableItem, 0);
    QCOMPARE(w.tabs->count(), 1);
    QVERIFY(qobject_cast<DataTableViewer*>(w.tabs->widget(0)));
    QCOMPARE(w.tabs->tabText(0), shop.name());

    page = w.openPage(0, shop.name());
    QVERIFY(page);
    // Two tabs: the data tab titled like the database was not taken as the page.
    QCOMPARE(w.tabs->count(), 2);
    QCOMPARE(listNames(page->tableList()), QStringList{shop.name()});
}

void TestDatabasePages::pageOpensDataAndDesignTabs()
{
    PELVOR_REQUIRE_SERVER();
    PELVOR_SCRATCH_DATABASE(shop);
    QVERIFY(shop.admin().exec(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY); CREATE TABLE b (id INT)")));
    ModalResponder responder;
    ConnectedWindow w({QStringLiteral("first")});
    QVERIFY(w.ready);
    DatabasePage* page = w.openPage(0, shop.name());
    QVERIFY(page);

    auto* list = page->tableList();
    // The row is picked by its name, so the test does not depend on row order; indexOf gives a
    // qsizetype, which selectRow needs as int.
    list->selectRow(int(listNames(list).indexOf(QStringLiteral("b"))));
    page->findChild<QToolButton*>(QStringLiteral("openTableButton"))->click();
    auto* viewer = qobject_cast<DataTableViewer*>(w.tabs->currentWidget());
    QVERIFY(viewer);
    QCOMPARE(viewer->databaseName(), shop.name());
    QCOMPARE(viewer->tableName(), QStringLiteral("b"));
    QCOMPARE(viewer->property(WorkTabs::typeProperty).toString(), QStringLiteral("table_data"));

    w.tabs->setCurrentWidget(page);
    list->selectRow(int(listNames(list).indexOf(QStringLiteral("a"))));
    page->findChild<QToolButton*>(QStringLiteral("designTableButton"))->click();
    auto* designer = qobject_cast<TableDesigner*>(w.tabs->currentWidget());
    QVERIFY(designer);
    // Design tabs are titled "Design: " plus the table name, and their tab properties carry the
    // type and the database.
    QCOMPARE(w.tabs->tabText(w.tabs->currentIndex()), QStringLiteral("Design: a"));
    QCOMPARE(designer->property(WorkTabs::typeProperty).toString(), QStringLiteral("table_design"));
    QCOMPARE(designer->property(WorkTabs::dbProperty).toString(), shop.name());

    // A saved design refreshes the page.
    StatusRecorder status(w.window);
    QVERIFY(shop.admin().exec(QStringLiteral("CREATE TABLE c (id INT)")));
    // Emitting the designer's schemaUpdated signal by hand makes the page refresh without any
    // editing in the designer. Table c, created just before, must then appear in the list.
    emit designer->schemaUpdated(QStringLiteral("a"));
    QVERIFY(status.waitFor(QStringLiteral("Tables refreshed.")));
    QVERIFY(status.hasShown(QStringLiteral("Table schema updated: a")));
    QCOMPARE(listNames(list), (QStringList{"a", "b", "c"}));
}

void TestDatabasePages::tableMetadataGoesToThePageOfItsConnection()
{
    PELVOR_REQUIRE_SERVER();
    PELVOR_SCRATCH_DATABASE(shop);
    QVERIFY(shop.admin().exec(QStringLiteral("CREATE TABLE Items (id INT) ENGINE=InnoDB; ANALYZE TABLE Items")));
    ModalResponder responder;
    ConnectedWindow w({QStringLiteral("first"), QStringLiteral("second")});
    QVERIFY(w.ready);
    DatabasePage* first = w.openPage(0, shop.name());
    DatabasePage* second = w.openPage(1, shop.name());
    QVERIFY(first && second);
    // The first ANALYZE left Items at 0 rows; the insert below is seen only after a metadata
    // refresh.
    QCOMPARE(cell(first->tableList(), "Items", TableListRowsColumn), QStringLiteral("0"));

    QVERIFY(shop.admin().exec(QStringLiteral("INSERT INTO Items VALUES (1), (2)")));
    // Names in another case still find the page and the row.
    w.window.refreshTableMetadata(w.connections.at(1), shop.name().toUpper(), QStringLiteral("items"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(second->tableList(), "Items", TableListRowsColumn), QStringLiteral("2"), 20000);
    // The first connection's page of the same database keeps its old count.
    QCOMPARE(cell(first->tableList(), "Items", TableListRowsColumn), QStringLiteral("0"));
}

void TestDatabasePages::reloadTablesRelistsTheTreeItem()
{
    PELVOR_REQUIRE_SERVER();
    PELVOR_SCRATCH_DATABASE(shop);
    QVERIFY(shop.admin().exec(QStringLiteral("CREATE TABLE a (id INT)")));
    ModalResponder responder;
    ConnectedWindow w({QStringLiteral("first")});
    QVERIFY(w.ready);
    QTreeWidgetItem* databaseItem = childNamed(w.connections.at(0), shop.name());
    QVERIFY(databaseItem);

    QVERIFY(shop.admin().exec(QStringLiteral("CREATE TABLE b (id INT)")));
    StatusRecorder status(w.window);
    w.window.reloadDatabaseTables(databaseItem);
    // Right after the call, the item's only child is the "Loading tables..." placeholder, so the
    // listing finishes later and is awaited through the status bar.
    QCOMPARE(PelvorTest::childTexts(databaseItem), QStringList{QStringLiteral("Loading tables...")});
    const QString done = QStringLiteral("Refreshed 2 tables in %1").arg(shop.name());
    QVERIFY(status.waitFor(done));
    QCOMPARE(PelvorTest::childTexts(databaseItem), (QStringList{"a", "b"}));
    QCOMPARE(treeItemKind(databaseItem->child(1)), int(TableItemKind));
    QVERIFY(databaseItem->isExpanded());

    // One table: the word takes its count.
    QVERIFY(shop.admin().exec(QStringLiteral("DROP TABLE b")));
    w.window.reloadDatabaseTables(databaseItem);
    // With one table the message reads "1 table", not "1 tables".
    QVERIFY(status.waitFor(QStringLiteral("Refreshed 1 table in %1").arg(shop.name())));
    QCOMPARE(PelvorTest::childTexts(databaseItem), QStringList{"a"});
}

void TestDatabasePages::copyRowsOfAPageAndPasteIntoTheTree()
{
    PELVOR_REQUIRE_SERVER();
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    QVERIFY(source.admin().exec(QStringLiteral("CREATE TABLE a (id INT); INSERT INTO a VALUES (1), (2); "
                                               "CREATE TABLE b (v VARCHAR(5)); INSERT INTO b VALUES ('x'); "
                                               "CREATE TABLE c (id INT)")));
    ModalResponder responder;
    ConnectedWindow w({QStringLiteral("first")});
    QVERIFY(w.ready);
    DatabasePage* page = w.openPage(0, source.name());
    QVERIFY(page);

    TableListWidget* list = page->tableList();
    // Focus goes to the list so that Ctrl+C reaches it. Rows 0 and 1 (a and b) are selected and c
    // is left out.
    list->setFocus();
    list->selectRow(0);
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // copyFinished carries a bool as its first argument; the test requires it to be true.
    QSignalSpy copied(w.clipboard(), &TableClipboard::copyFinished);
    StatusRecorder copying(w.window);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    // Checked right after the key click, without waiting, so the "Copying" message is shown before
    // the copy finishes.
    QVERIFY(copying.hasShown(QStringLiteral("Copying 2 tables...")));
    QVERIFY(copied.wait(60000));
    QVERIFY(copied.first().first().toBool());
    QCOMPARE(clipboardTables(), (QStringList{"a", "b"}));
    QVERIFY(copying.hasShown(QStringLiteral("Copied 2 tables to clipboard.")));

    QTreeWidgetItem* targetItem = childNamed(w.connections.at(0), target.name());
    QVERIFY(targetItem);
    w.tree->clearSelection();
    w.tree->setCurrentItem(targetItem);
    // The answers are queued before the paste: one Yes button, then the texts "a" and "b" for the
    // text prompts the paste shows.
    responder.queueButton(QMessageBox::Yes);
    responder.queueText(QStringLiteral("a"));
    responder.queueText(QStringLiteral("b"));
    StatusRecorder status(w.window);
    QTest::keyClick(w.tree, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(status.waitFor(QStringLiteral("Tables pasted into tree.")));
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()), (QStringList{"a", "b"}));
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM a")).toInt(), 2);
    // scalar returns raw bytes, so the expected value is a QByteArray.
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT v FROM b")), QByteArray("x"));
    // The target's page opens with the pasted tables.
    QVERIFY(status.waitFor(QStringLiteral("Tables refreshed.")));
    auto* targetPage = qobject_cast<DatabasePage*>(w.tabs->currentWidget());
    QVERIFY(targetPage);
    QCOMPARE(targetPage->databaseName(), target.name());
    QCOMPARE(listNames(targetPage->tableList()), (QStringList{"a", "b"}));
}

void TestDatabasePages::treeCopyTakesTheFirstDatabasesTables()
{
    PELVOR_REQUIRE_SERVER();
    PELVOR_SCRATCH_DATABASE(one);
    PELVOR_SCRATCH_DATABASE(two);
    QVERIFY(one.admin().exec(QStringLiteral("CREATE TABLE t1 (id INT); CREATE TABLE t2 (id INT)")));
    QVERIFY(two.admin().exec(QStringLiteral("CREATE TABLE t1 (id INT); CREATE TABLE u (id INT)")));
    ModalResponder responder;
    ConnectedWindow w({QStringLiteral("first")});
    QVERIFY(w.ready);
    // Opening both pages fills both database items with their table items.
    QVERIFY(w.openPage(0, two.name()));
    QVERIFY(w.openPage(0, one.name()));
    QTreeWidgetItem* oneItem = childNamed(w.connections.at(0), one.name());
    QTreeWidgetItem* twoItem = childNamed(w.connections.at(0), two.name());
    QTRY_COMPARE(oneItem->childCount(), 2);
    QTRY_COMPARE(twoItem->childCount(), 2);

    // Connection and database items are left out; so is every table of the
    // second database, its t1 included.
    w.tree->clearSelection();
    w.connections.at(0)->setSelected(true);
    childNamed(oneItem, QStringLiteral("t2"))->setSelected(true);
    childNamed(twoItem, QStringLiteral("t1"))->setSelected(true);
    childNamed(twoItem, QStringLiteral("u"))->setSelected(true);
    childNamed(oneItem, QStringLiteral("t1"))->setSelected(true);
    QSignalSpy copied(w.clipboard(), &TableClipboard::copyFinished);
    StatusRecorder status(w.window);
    QTest::keyClick(w.tree, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(status.hasShown(QStringLiteral("Copying 2 tables from tree...")));
    QVERIFY(copied.wait(60000));
    QCOMPARE(clipboardTables(), (QStringList{"t2", "t1"}));
}

// Needs no server: two plain widgets are added as tabs directly.
void TestDatabasePages::middleClickClosesATab()
{
    ModalResponder responder;
    MainWindow window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    // The QPointer turns null once the closed tab's widget is deleted; QTRY_VERIFY below allows
    // that deletion to be deferred.
    QPointer<QWidget> first = new QWidget;
    window.focusOrAddTab(first, QStringLiteral("first"), QStringLiteral("query_editor"), QString());
    window.focusOrAddTab(new QWidget, QStringLiteral("second"), QStringLiteral("query_editor"), QString());
    QCOMPARE(tabs->count(), 2);
    QTabBar* bar = tabs->tabBar();

    // The left button only selects; the middle one closes the tab under it.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    QCOMPARE(tabs->count(), 2);
    QTest::mouseClick(bar, Qt::MiddleButton, Qt::NoModifier, bar->tabRect(0).center());
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("second"));
    QTRY_VERIFY(first.isNull());
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
PELVOR_TEST_MAIN(TestDatabasePages)
#include "tst_databasepages.moc"
