/*
 * Drives the main window's connection tree menus and a database page's table list against a live
 * server, then checks the menu entries, what each command did on the server, and what the tree,
 * page and tabs show afterwards. Helpers in the anonymous namespace read the server through an
 * admin connection and read window state from the tab widget, tree and page list. ConnectedWindow
 * builds a window whose connections are each connected and listed. HostileDatabases pairs a target
 * whose name would end a statement unquoted with a bystander whose survival is checked. A
 * ModalResponder in each test answers the dialogs in the order they are queued, so answers must be
 * queued before the command that raises them.
 */
#include "testmain.h"

#include "cuttingproxy.h"
#include "modalresponder.h"
#include "storedprofiles.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/appsettings.h"
#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "mainwindow/databasepage.h"
#include "mainwindow/tablelistwidget.h"
#include "mainwindow/worktabs.h"
#include "schema/tabledesigner.h"
#include "transfer/backupdialog.h"
#include "transfer/backupstore.h"
#include "transfer/dumpsqldialog.h"
#include "transfer/executesqldialog.h"
#include "transferdialogtesting.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/dropdatabasedialog.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/newdatabasehelper.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/treeitemcommands.h"
#include "sql/dumpwriter.h"
#include "sqltext/sqlquoting.h"
#include "widgets/thememanager.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

using PelvorTest::runTreeMenu;
using PelvorTest::settle;
using PelvorTest::statusOf;

namespace {

// Reads the table names straight from information_schema, in name order. The database name goes in
// as a quoted literal, so backticks and quotes in it are matched as data. A missing database and
// an empty one both give an empty list.
QStringList tablesOf(PelvorTest::AdminConnection& admin, const QString& database)
{
    QStringList names;
    const auto rows = admin.query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                 "TABLE_SCHEMA = %1 ORDER BY TABLE_NAME")
                                      .arg(sqlNameLiteral(database)));
    // Column 0 arrives as raw bytes and is decoded as UTF-8, so names with non-ASCII characters
    // compare equal to the QString the test built.
    for (const PelvorTest::Row& row : rows)
        names.append(QString::fromUtf8(row.value(0)));
    return names;
}

// The callers treat a null scalar as meaning SCHEMATA had no row with exactly this name.
bool databaseExists(PelvorTest::AdminConnection& admin, const QString& database)
{
    return !admin.scalar(QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1")
                             .arg(sqlNameLiteral(database)))
                .isNull();
}

// Ordering by the first column makes two tables holding the same rows compare equal whatever order
// the server stores them in. The qualified name keeps the read independent of the admin
// connection's current database.
QList<PelvorTest::Row> rowsOf(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    return admin.query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(qualifiedName(database, table)));
}

// Matches on both the database name and the connection item, so the same database opened under a
// second connection is not returned. Gives nullptr when no tab matches.
DatabasePage* pageOf(MainWindow& window, QTreeWidgetItem* connection, const QString& database)
{
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i) {
        auto* page = qobject_cast<DatabasePage*>(tabs->widget(i));
        if (page && page->databaseName() == database && page->connectionItem() == connection)
            return page;
    }
    return nullptr;
}

// Matches viewers by the database and table properties WorkTabs sets on its tabs. Because the
// connection is not checked, the first matching tab in tab order is returned.
DataTableViewer* dataTabOf(MainWindow& window, const QString& database, const QString& table)
{
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i) {
        auto* viewer = qobject_cast<DataTableViewer*>(tabs->widget(i));
        if (viewer && viewer->property(WorkTabs::dbProperty).toString() == database
            && viewer->property(WorkTabs::tableProperty).toString() == table)
            return viewer;
    }
    return nullptr;
}

// One column (the first by default) of the rows the data tab shows.
QStringList shownIds(DataTableViewer* viewer, int column = 0)
{
    QStringList ids;
    // When the viewer, its table view or its model is missing, the result is an empty list, so a
    // QTRY_COMPARE keeps polling until the tab has loaded instead of failing at once.
    const auto* view = viewer ? viewer->findChild<QTableView*>() : nullptr;
    for (int row = 0; view && view->model() && row < view->model()->rowCount(); ++row)
        ids.append(view->model()->index(row, column).data().toString());
    return ids;
}

QStringList listedTables(const DatabasePage* page)
{
    QStringList names;
    const TableListWidget* list = page->tableList();
    // A refresh sizes the list before it fills the rows.
    for (int row = 0; row < list->rowCount(); ++row)
        names.append(list->item(row, TableListNameColumn) ? list->item(row, TableListNameColumn)->text() : QString());
    // Sorting makes the result independent of the list's current sort order;
    // designFromThePageStampsItsRow sorts the list in descending order, for example.
    names.sort();
    return names;
}

// Returns the text in `column` of the row whose name cell equals `table`, or an empty string when
// that cell has no item.
QString listCell(const DatabasePage* page, const QString& table, int column)
{
    const TableListWidget* list = page->tableList();
    for (int row = 0; row < list->rowCount(); ++row) {
        const QTableWidgetItem* name = list->item(row, TableListNameColumn);
        if (name && name->text() == table)
            return list->item(row, column) ? list->item(row, column)->text() : QString();
    }
    // The "<no row>" marker differs from any cell text a comparison expects, so a missing row
    // fails visibly instead of looking like an empty cell.
    return QStringLiteral("<no row>");
}

// Right-clicks the page's row of `table`, or the empty space below the last
// row when `table` is empty, and picks `pick` (see runContextMenu).
QStringList runPageMenu(DatabasePage* page, const QString& table, const QString& pick = QString())
{
    TableListWidget* list = page->tableList();
    // The default point is 10 px in from the left and 4 px above the viewport's bottom. It lands
    // on empty space only while the rows stop short of the viewport's bottom.
    QPoint pos(10, list->viewport()->height() - 4);
    // The loop does not stop at a match, so with duplicate names the last matching row is the one
    // clicked.
    for (int row = 0; !table.isEmpty() && row < list->rowCount(); ++row) {
        if (list->item(row, TableListNameColumn) && list->item(row, TableListNameColumn)->text() == table) {
            // Scrolling first brings the row into the viewport, so visualItemRect gives a point
            // that actually lies on it.
            list->scrollToItem(list->item(row, TableListNameColumn));
            pos = list->visualItemRect(list->item(row, TableListNameColumn)).center();
        }
    }
    return PelvorTest::runContextMenu(list, pos, pick);
}

QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    // A failed open or a short write gives an empty path, which callers check. The QFile closes
    // when it leaves scope, so the script is complete on disk before it is run.
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return file.fileName();
}

// A bystander database, and a target whose name would, unquoted, end a
// statement and drop the bystander; both hold `table` with two rows.
struct HostileDatabases
{
    // The target's name is built from bystander.name(), so the bystander must already exist.
    // Members initialise in declaration order, and bystander is declared above target.
    explicit HostileDatabases(const QString& table)
        : bystander(QStringLiteral("by"))
        , target(QStringLiteral("t"), PelvorTest::ScratchDatabase::Create,
                 QStringLiteral("'\\`;DROP DATABASE `") + bystander.name())
        , table(table)
    {
    }

    // Empty when both are there with their tables, else what failed.
    QString setUp()
    {
        // Only the failing side's error is non-empty, so concatenating the two reports whichever
        // failed.
        if (!bystander.isValid() || !target.isValid())
            return bystander.error() + target.error();
        // Both databases get the same table name with rows 1 and 2. The first failing statement
        // stops the loop and returns the admin connection's error.
        for (const QString& db : {target.name(), bystander.name()}) {
            if (!admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(db, table)))
                || !admin().exec(QStringLiteral("INSERT INTO %1 VALUES (1), (2)").arg(qualifiedName(db, table))))
                return admin().error();
        }
        return QString();
    }

    // The bystander exists with its table and rows, as it was made.
    bool bystanderUntouched()
    {
        // Checks all three things the attack could change: the database still exists, it holds
        // exactly `table`, and that table still has its two rows.
        return databaseExists(admin(), bystander.name()) && tablesOf(admin(), bystander.name()) == QStringList{table}
            && rowsOf(admin(), bystander.name(), table).size() == 2;
    }

    // Both databases are reached through the target's admin connection; every statement uses
    // qualified names, so the connection's current database never matters.
    PelvorTest::AdminConnection& admin() { return target.admin(); }

    PelvorTest::ScratchDatabase bystander;
    PelvorTest::ScratchDatabase target;
    QString table;
};

// One row per place a command is reached from: the tree's menu and the
// database page's list.
void addTreeAndPageRows()
{
    // Gives a single string column, so each test using these rows reads `menu` as either "tree" or
    // "page".
    QTest::addColumn<QString>("menu");
    QTest::newRow("tree") << "tree";
    QTest::newRow("page") << "page";
}

// Answers the drop-database dialog with `typed`; it closes with Delete only
// when Delete is enabled for that text.
void queueDropConfirmation(PelvorTest::ModalResponder& responder, const QString& typed)
{
    // Sets the confirmation text directly rather than typing it, then reports Accepted only when
    // the dialog itself has enabled Delete for that text. A wrong name therefore rejects the
    // dialog and nothing is dropped.
    responder.queueDialog([typed](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("confirmationEdit"))->setText(typed);
        auto* deleteButton = dialog->findChild<QPushButton*>(QStringLiteral("deleteButton"));
        return int(deleteButton->isEnabled() ? QDialog::Accepted : QDialog::Rejected);
    });
}

// A window with connections to the test server, each connected and listed.
struct ConnectedWindow
{
    explicit ConnectedWindow(const QStringList& names)
    {
        // The window is shown before connecting, so listings and menus run on a visible window.
        window.show();
        for (const QString& name : names) {
            // Each connection gets the test server's settings under its own display name. The item
            // and its bridge are appended at the same index, and that index is the `connection`
            // argument of the methods below.
            ConnectionInfo info = PelvorTest::serverConnectionInfo();
            info.displayName = name;
            QTreeWidgetItem* item = window.addConnectionItem(info);
            connections.append(item);
            bridges.append(PelvorTest::connectAndList(window, item));
        }
    }

    // A null QPointer means connectAndList gave no bridge or the bridge was deleted since; either
    // way the window is not ready.
    bool ready() const
    {
        for (const auto& bridge : bridges) {
            if (!bridge)
                return false;
        }
        return true;
    }

    QTreeWidgetItem* database(int connection, const QString& name) const
    {
        // QList::value returns nullptr for an index out of range, so an unknown connection gives
        // nullptr without any bounds check here.
        QTreeWidgetItem* item = connections.value(connection);
        for (int i = 0; item && i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == name)
                return item->child(i);
        }
        return nullptr;
    }

    // The database's tables listed under its item, as a double click lists them.
    QTreeWidgetItem* table(int connection, const QString& db, const QString& name)
    {
        QTreeWidgetItem* databaseItem = database(connection, db);
        if (!databaseItem)
            return nullptr;
        // Tables are listed only while the item has no children. An item that already shows
        // children is searched as it stands, and a table created since then is not found unless
        // the tree was listed again.
        if (databaseItem->childCount() == 0) {
            PelvorTest::StatusRecorder status(window);
            window.handleItemDoubleClicked(databaseItem, 0);
            if (!status.waitFor(QStringLiteral("Tables loaded.")))
                return nullptr;
        }
        for (int i = 0; i < databaseItem->childCount(); ++i) {
            if (databaseItem->child(i)->text(0) == name)
                return databaseItem->child(i);
        }
        return nullptr;
    }

    // A work tab as the window adds them; the page itself is a plain widget.
    QPointer<QWidget> addTab(const QString& type, int connection, const QString& db, const QString& table = QString(),
                             QTreeWidgetItem* item = nullptr)
    {
        // When the window already holds such a tab (a database's own page
        // opens with its listing) it keeps that one and deletes the new page:
        // the tab it focuses is the one to follow.
        const QPointer<QWidget> page = new QWidget;
        // The tab's title is "db/table", with nothing after the slash for a database tab. The
        // connection item is looked up by index.
        window.focusOrAddTab(page, db + QLatin1Char('/') + table, type, db, table, item, connections.value(connection));
        // Still non-null only when the window kept the new page; otherwise the focused tab is the
        // existing one, per the comment above.
        if (page)
            return page;
        return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->currentWidget();
    }

    // Opens the database's page (listing its tables in the tree) and waits
    // until the page has listed them.
    DatabasePage* openPage(int connection, const QString& db)
    {
        // A double click on the database item lists its tables in the tree and opens its page.
        // "Tables refreshed." signals that the page has filled its list.
        QTreeWidgetItem* item = database(connection, db);
        if (!item)
            return nullptr;
        PelvorTest::StatusRecorder status(window);
        window.handleItemDoubleClicked(item, 0);
        if (!status.waitFor(QStringLiteral("Tables refreshed.")))
            return nullptr;
        // Looks the page up for this connection only, so a page open for the same database
        // elsewhere is ignored.
        return pageOf(window, connections.value(connection), db);
    }

    // Counts every tab in the window, across all connections.
    int tabCount() const { return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->count(); }

    MainWindow window;
    // Holds the connection items in the order of the names passed in, parallel to `bridges`.
    QList<QTreeWidgetItem*> connections;
    QList<QPointer<DatabaseBridge>> bridges;
};

} // namespace

// QtTest runs the private slots in declaration order, calls init before each test, and feeds each
// test the rows of the _data slot with the same name.
class TestDatabaseMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void menus_data();
    void menus();
    void dropConfirmationNeedsTheExactName_data();
    void dropConfirmationNeedsTheExactName();
    void namesAreQuoted_data();
    void namesAreQuoted();
    void duplicate_data();
    void duplicate();
    void duplicateKeepsRowsAsTheyAre_data();
    void duplicateKeepsRowsAsTheyAre();
    void truncateThroughTheMenu();
    void refreshOpensNoPage_data();
    void refreshOpensNoPage();
    void relistingKeepsWhatIsOpen_data();
    void relistingKeepsWhatIsOpen();
    void failedListingsKeepWhatIsShown_data();
    void failedListingsKeepWhatIsShown();
    void scriptsReloadTheDataTabs_data();
    void scriptsReloadTheDataTabs();
    void dropDatabaseClosesOnlyItsTabs();
    void closeDatabaseLeavesOtherConnections();

    void pageMenus_data();
    void pageMenus();
    void pageCommandsActOnTheirTable_data();
    void pageCommandsActOnTheirTable();
    void truncateReloadsWhatShowsTheTable_data();
    void truncateReloadsWhatShowsTheTable();
    void renameNeverReachesAnotherDatabase();
    void treeTableCommands();
    void copyAndPasteThroughTheMenus();
    void toolsOpenForTheirTable_data();
    void toolsOpenForTheirTable();
    void executeSqlFileListsTheNewTables_data();
    void executeSqlFileListsTheNewTables();
    void dumpWritesTheChosenFile_data();
    void dumpWritesTheChosenFile();
    void designFromThePageStampsItsRow();
    void lostAnswerMayHaveChangedTheTable_data();
    void lostAnswerMayHaveChangedTheTable();
};

void TestDatabaseMenus::initTestCase()
{
    // Qt's settings and standard locations use these names, so they are set before any window or
    // settings object is created.
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    ThemeManager::instance()->applyTheme(qApp);
}

void TestDatabaseMenus::init()
{
    // Clears stored profiles so each test starts from none, and empties the clipboard so "Paste
    // Tables" starts disabled, as menus_data and pageMenus_data expect.
    PelvorTest::clearStoredProfiles();
    QGuiApplication::clipboard()->clear();
}

void TestDatabaseMenus::menus_data()
{
    // `item` is "database" or "table"; `openTab` names the tab added before the menu opens;
    // `entries` is what runTreeMenu reports, with "|" for a separator and " (disabled)" after a
    // disabled entry.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("openTab");
    QTest::addColumn<QStringList>("entries");

    // The clipboard holds no tables: Paste Tables waits for a copy.
    const QStringList database{"Refresh",      "Execute SQL File...",     "Dump SQL File...", "New Table...",
                               "Paste Tables (disabled)", "|", "Drop Database..."};
    // Only the first entry depends on the tab: "Close Database" appears when this connection has
    // the database's page open, and "Open Database" otherwise.
    QTest::newRow("database, page closed") << "database" << "" << (QStringList{"Open Database"} + database);
    QTest::newRow("database, page open") << "database" << "db_info" << (QStringList{"Close Database"} + database);
    // A page open for the same database under the second connection does not count, so the first
    // connection still offers "Open Database".
    QTest::newRow("database, only another connection's page open")
        << "database" << "other db_info" << (QStringList{"Open Database"} + database);

    const QStringList table{"Design Table",
                            "New Table",
                            "Copy Table",
                            "Paste Tables (disabled)",
                            "|",
                            "Drop Table",
                            "Truncate Table",
                            "Duplicate Table",
                            "|",
                            "Export Wizard",
                            "Import Wizard",
                            "Dump SQL File",
                            "|",
                            "Rename Table",
                            "Refresh"};
    // Either a data tab or a design tab for the table makes the first entry "Close Table".
    QTest::newRow("table, no tab") << "table" << "" << (QStringList{"Open Table"} + table);
    QTest::newRow("table, data tab") << "table" << "table_data" << (QStringList{"Close Table"} + table);
    QTest::newRow("table, design tab only") << "table" << "table_design" << (QStringList{"Close Table"} + table);
}

void TestDatabaseMenus::menus()
{
    QFETCH(QString, item);
    QFETCH(QString, openTab);
    QFETCH(QStringList, entries);
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one"), QStringLiteral("other")});
    QVERIFY(f.ready());
    // The table's item comes from connection 0. Fetching it lists the database's tables first, so
    // the tree holds "t".
    QTreeWidgetItem* clicked = item == QLatin1String("database") ? f.database(0, scratch.name())
                                                                 : f.table(0, scratch.name(), QStringLiteral("t"));
    QVERIFY(clicked);
    // "db_info" and "other db_info" add a database page on connection 0 or connection 1. Any other
    // non-empty value adds a table tab tied to the clicked item.
    if (openTab == QLatin1String("db_info"))
        f.addTab(openTab, 0, scratch.name());
    else if (openTab == QLatin1String("other db_info"))
        f.addTab(QStringLiteral("db_info"), 1, scratch.name());
    else if (!openTab.isEmpty())
        f.addTab(openTab, 0, scratch.name(), QStringLiteral("t"), clicked);

    QCOMPARE(runTreeMenu(f.window, clicked), entries);
    // Opening the menu must raise no dialog at all.
    QCOMPARE(responder.count(), 0);
}

void TestDatabaseMenus::dropConfirmationNeedsTheExactName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("the name") << "shop" << true;
    QTest::newRow("another case") << "Shop" << false;
    QTest::newRow("a trailing blank") << "shop " << false;
    QTest::newRow("a leading blank") << " shop" << false;
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("a prefix") << "sho" << false;
}

void TestDatabaseMenus::dropConfirmationNeedsTheExactName()
{
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    // The match is exact: the data rows show that case, a leading or trailing blank, a prefix or
    // empty text all keep Delete disabled.
    DropDatabaseDialog dialog(QStringLiteral("shop"));
    auto* deleteButton = dialog.findChild<QPushButton*>(QStringLiteral("deleteButton"));
    // Delete starts disabled, before anything is typed.
    QVERIFY(!deleteButton->isEnabled());
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("confirmationEdit"));
    QCOMPARE(field->placeholderText(), QStringLiteral("Enter database name here"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // keyClicks sends real key presses, so the button is enabled through the same text-change path
    // a user triggers.
    QTest::keyClicks(field, typed);
    QCOMPARE(deleteButton->isEnabled(), enabled);
    // Delete accepts only while enabled.
    QTest::mouseClick(deleteButton, Qt::LeftButton);
    // A disabled button ignores the click, and a QDialog's result starts at 0 (Rejected), so the
    // dialog counts as accepted only in the enabled case.
    QCOMPARE(dialog.result() == QDialog::Accepted, enabled);
}

void TestDatabaseMenus::namesAreQuoted_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("new table") << "new table";
    QTest::newRow("duplicate") << "duplicate";
    QTest::newRow("truncate") << "truncate";
    QTest::newRow("drop database") << "drop database";
}

void TestDatabaseMenus::namesAreQuoted()
{
    QFETCH(QString, command);
    PELVOR_REQUIRE_SERVER();
    // The table name holds a backtick, a quote and a backslash, each of which needs escaping in an
    // identifier or a string literal.
    const QString table = QStringLiteral("t`a'b\\c");
    HostileDatabases dbs(table);
    const QString failed = dbs.setUp();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    PelvorTest::ScratchDatabase& target = dbs.target;
    PelvorTest::AdminConnection& admin = dbs.admin();

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    // TableCommands is built directly on the window and the first bridge, aimed at the target
    // database, without going through a menu.
    TableCommands commands(&f.window, f.bridges.first(), target.name(), {});
    // The typed name starts with a blank; comparing `made` with it checks that the command keeps
    // the blank instead of trimming it.
    const QString typed = QStringLiteral(" n`e'w\\");
    // What the command hands on once it has ended.
    QString made;
    bool ended = false;
    // Commands that produce a table hand its name to `name`; the others call `end`. Both set
    // `ended`, which the QTRY_VERIFY calls wait on.
    const auto name = [&](const QString& name) {
        made = name;
        ended = true;
    };
    const auto end = [&ended] { ended = true; };
    if (command == QLatin1String("new table")) {
        responder.queueText(typed);
        commands.createTable(name);
        QTRY_VERIFY(ended);
        QCOMPARE(made, typed);
        QCOMPARE(tablesOf(admin, target.name()), (QStringList{typed, table}));
    } else if (command == QLatin1String("duplicate")) {
        responder.queueText(typed);
        commands.duplicateTable(table, true, name);
        QTRY_VERIFY(ended);
        QCOMPARE(made, typed);
        QCOMPARE(responder.last().title, QStringLiteral("Duplicate Table"));
        QCOMPARE(tablesOf(admin, target.name()), (QStringList{typed, table}));
        // The copy has the source's two rows, so both the structure and the data statements
        // reached the target's quoted names.
        QCOMPARE(rowsOf(admin, target.name(), typed).size(), 2);
    } else if (command == QLatin1String("truncate")) {
        responder.queueButton(QMessageBox::Yes);
        commands.truncateTable(table, end);
        QTRY_VERIFY(ended);
        QCOMPARE(rowsOf(admin, target.name(), table).size(), 0);
    } else {
        queueDropConfirmation(responder, target.name());
        // dropDatabase is handed the drop step and runs it at once here; `end` records that the
        // command finished.
        commands.dropDatabase([](std::function<void()> drop) { drop(); }, end);
        QTRY_VERIFY(ended);
        QVERIFY(!databaseExists(admin, target.name()));
    }
    // The other database is as it was.
    QVERIFY(dbs.bystanderUntouched());
    // No step raised an error box, even though every command succeeded on the server.
    QVERIFY(responder.last().title != QStringLiteral("Error"));
}

void TestDatabaseMenus::duplicate_data()
{
    QTest::addColumn<bool>("withData");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<int>("copiedRows");
    QTest::addColumn<QString>("error");
    // In the "existing name" row `copiedRows` is never read, because that case returns before the
    // row count is checked.
    QTest::newRow("structure and data") << true << "src_copy" << 3 << "";
    QTest::newRow("structure only") << false << "src_copy" << 0 << "";
    // The error text must start with this prefix and carry more after it, namely the server's
    // reason.
    QTest::newRow("existing name") << true << "other" << -1 << "Failed to create table structure: ";
}

void TestDatabaseMenus::duplicate()
{
    QFETCH(bool, withData);
    QFETCH(QString, copy);
    QFETCH(int, copiedRows);
    QFETCH(QString, error);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, name VARCHAR(20))")
                           .arg(qualifiedName(scratch.name(), "src"))));
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'a'), (2, NULL), (3, 'c')")
                           .arg(qualifiedName(scratch.name(), "src"))));
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (x INT)").arg(qualifiedName(scratch.name(), "other"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QTreeWidgetItem* source = f.table(0, scratch.name(), QStringLiteral("src"));
    QVERIFY(source);
    responder.queueText(copy);
    PelvorTest::StatusRecorder status(f.window);
    // The prompt offers the source name with "_copy" appended as the default, which is what the
    // first seen dialog's value checks.
    f.window.itemCommands().duplicateTable(source, withData);
    QCOMPARE(responder.seen().first().text, QStringLiteral("Enter name for the copy:"));
    QCOMPARE(responder.seen().first().value, QStringLiteral("src_copy"));

    // Copying onto the existing "other" fails at the structure step. The error box is the second
    // dialog, and "other" still has no rows, so no data went into it.
    if (!error.isEmpty()) {
        QVERIFY(responder.waitForCount(2));
        QCOMPARE(responder.last().title, QStringLiteral("Error"));
        QVERIFY2(responder.last().text.startsWith(error) && responder.last().text.size() > error.size(),
                 qPrintable(responder.last().text));
        QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("other")).size(), 0);
        return;
    }
    // On success the name prompt is the only dialog.
    QCOMPARE(responder.count(), 1);
    QVERIFY(status.waitFor(QStringLiteral("Table 'src' duplicated to '%1'").arg(copy)));
    QCOMPARE(rowsOf(admin, scratch.name(), copy).size(), copiedRows);
    if (withData)
        QCOMPARE(rowsOf(admin, scratch.name(), copy), rowsOf(admin, scratch.name(), QStringLiteral("src")));
    // The database's tables are listed again, the copy among them.
    QVERIFY(status.waitFor(QStringLiteral("Tables loaded.")));
    // The new listing already gave the item children, so table() searches them without listing
    // again and finds the copy.
    QVERIFY(f.table(0, scratch.name(), copy));
}

void TestDatabaseMenus::duplicateKeepsRowsAsTheyAre_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cut");  // "before" the copy reaches the server, "after" it ran; "" none
    QTest::addColumn<QString>("told"); // the end of the warning (%1 the copy, %2 the table); "" none
    QTest::newRow("InnoDB") << "InnoDB" << "" << "";
    QTest::newRow("MyISAM") << "MyISAM" << "" << "";
    // With InnoDB and the cut before sending, the copy never ran and the copy is empty. With
    // MyISAM and the answer lost after the server ran, the non-transactional copy keeps all three
    // rows.
    QTest::newRow("copy cut before it reached the server")
        << "InnoDB" << "before" << "The copy '%1' now holds 0 rows; '%2' holds 3 rows.";
    QTest::newRow("answer to the copy lost") << "MyISAM" << "after" << "The copy '%1' now holds 3 rows; '%2' holds 3 rows.";
}

// Structure and Data copies each row as it is: a 0 in the AUTO_INCREMENT
// column stays 0, an invisible column keeps its values, a generated one is
// computed again. A copy that failed says what the copy holds.
void TestDatabaseMenus::duplicateKeepsRowsAsTheyAre()
{
    QFETCH(QString, engine);
    QFETCH(QString, cut);
    QFETCH(QString, told);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    const QString table = QStringLiteral("a`b'c\\d");
    const QString copy = table + QStringLiteral("_copy");
    // The setup runs as a single multi-statement exec, so the sql_mode change applies to the
    // INSERT in the same session: id 0 is stored as 0 instead of taking the next value. h is
    // INVISIBLE, so only an explicit column list sets it, and g is computed as id * 2. The
    // expected rows are (0,'z',1,0), (1,'a',2,2) and (5,NULL,3,10).
    QVERIFY2(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10), "
                                       "h INT INVISIBLE DEFAULT 7, g INT AS (id * 2) VIRTUAL) ENGINE=%2; "
                                       "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO'); "
                                       "INSERT INTO %1 (id, v, h) VALUES (0, 'z', 1), (1, 'a', 2), (5, NULL, 3)")
                            .arg(qualifiedName(scratch.name(), table), engine)),
             qPrintable(admin.error()));
    // Names h explicitly because SELECT * leaves out invisible columns, so a lost h would
    // otherwise go unnoticed.
    const auto rowsIn = [&](const QString& name) {
        return admin.query(QStringLiteral("SELECT id, v, h, g FROM %1 ORDER BY id").arg(qualifiedName(scratch.name(), name)));
    };
    QCOMPARE(rowsIn(table).size(), 3);

    // The bridge connects through the proxy, so the proxy can cut the link. The cut is keyed on a
    // statement containing "NO_AUTO_VALUE_ON_ZERO", which means the copy's own statements must set
    // that mode.
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY(bridge.connectSync(proxy.profile(scratch.name())));
    if (cut == QLatin1String("before"))
        proxy.cutBeforeSending("NO_AUTO_VALUE_ON_ZERO");
    else if (cut == QLatin1String("after"))
        proxy.cutAfterServerAnswers("NO_AUTO_VALUE_ON_ZERO");

    PelvorTest::ModalResponder responder;
    responder.queueText(copy);
    QWidget parent;
    QString made;
    // TableCommands is a temporary, parented to a plain widget. Its callback still receives the
    // copy's name when the data step fails, so `made` equals `copy` in every row.
    TableCommands(&parent, &bridge, scratch.name(), {}).duplicateTable(table, true, [&made](const QString& name) {
        made = name;
    });
    QTRY_COMPARE(made, copy);
    // Without a cut, the name prompt is the only dialog and every column of every row matches the
    // source, including id 0, h and g.
    if (told.isEmpty()) {
        QCOMPARE(responder.count(), 1);
        QCOMPARE(rowsIn(copy), rowsIn(table));
        return;
    }
    QVERIFY(proxy.triggered());
    QCOMPARE(responder.count(), 2);
    QCOMPARE(responder.last().title, QStringLiteral("Warning"));
    const QString text = responder.last().text;
    QVERIFY2(text.startsWith(QStringLiteral("Structure copied, but failed to copy data: ")), qPrintable(text));
    // The warning ends, after a blank line, with the row counts of the copy and the source, as
    // `told` formats them with the copy's name first.
    QVERIFY2(text.endsWith(QStringLiteral("\n\n") + told.arg(copy, table)), qPrintable(text));
    QCOMPARE(rowsIn(copy).size(), cut == QLatin1String("after") ? 3 : 0);
}

void TestDatabaseMenus::truncateThroughTheMenu()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "t"))));
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1), (2)").arg(qualifiedName(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QTreeWidgetItem* table = f.table(0, scratch.name(), QStringLiteral("t"));
    QVERIFY(table);

    // No keeps the rows.
    responder.queueButton(QMessageBox::No);
    // "No" on the confirmation must leave both rows in place; the question's title and full text
    // are checked first.
    runTreeMenu(f.window, table, QStringLiteral("Truncate Table"));
    QCOMPARE(responder.last().title, QStringLiteral("Truncate Table"));
    QCOMPARE(responder.last().text,
             QStringLiteral("Are you sure you want to TRUNCATE table 't'?\n\nAll data will be permanently deleted!"));
    QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("t")).size(), 2);

    PelvorTest::StatusRecorder status(f.window);
    // The second run answers "Yes". The count of 2 is the two confirmations, with no error box
    // after either.
    responder.queueButton(QMessageBox::Yes);
    runTreeMenu(f.window, table, QStringLiteral("Truncate Table"));
    QVERIFY(status.waitFor(QStringLiteral("Table truncated.")));
    QCOMPARE(responder.count(), 2);
    QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("t")).size(), 0);
}

void TestDatabaseMenus::refreshOpensNoPage_data()
{
    QTest::addColumn<bool>("pageOpen");
    QTest::newRow("page closed") << false;
    QTest::newRow("page open") << true;
}

// The database's Refresh lists its tables again, and its page only when
// the page is open: it opens none.
void TestDatabaseMenus::refreshOpensNoPage()
{
    QFETCH(bool, pageOpen);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = pageOpen ? f.openPage(0, scratch.name()) : nullptr;
    QCOMPARE(bool(page), pageOpen);
    QCOMPARE(f.tabCount(), pageOpen ? 1 : 0);
    // "u" is created after the first listing, so only a fresh listing can show it; the status
    // message counts both tables.
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "u"))));

    PelvorTest::StatusRecorder status(f.window);
    runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Refresh"));
    // The Refresh entry must not open a page; the tab count is checked right after the menu and
    // again after settle().
    QCOMPARE(f.tabCount(), pageOpen ? 1 : 0);
    QVERIFY(status.waitFor(QStringLiteral("Refreshed 2 tables in ") + scratch.name()));
    QTRY_COMPARE(PelvorTest::childTexts(f.database(0, scratch.name())), (QStringList{"t", "u"}));
    if (pageOpen)
        QTRY_COMPARE(listedTables(page), (QStringList{"t", "u"}));
    // settle() lets any late events run, so a page opened asynchronously would show up in the
    // final count.
    settle();
    QCOMPARE(f.tabCount(), pageOpen ? 1 : 0);
    QCOMPARE(responder.count(), 0);
}

void TestDatabaseMenus::relistingKeepsWhatIsOpen_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("create another database") << "create";
    QTest::newRow("drop another database") << "drop";
    QTest::newRow("refresh the connection") << "refresh";
}

// Listing a connection's databases again keeps an open database as it was:
// its item unfolded with its tables, its page's tab known to it.
void TestDatabaseMenus::relistingKeepsWhatIsOpen()
{
    QFETCH(QString, command);
    PELVOR_SCRATCH_DATABASE(open);
    PelvorTest::ScratchDatabase other(QStringLiteral("other"));
    // NameOnly reserves a database name without creating it; the "create" row creates it through
    // the window.
    PelvorTest::ScratchDatabase created(QStringLiteral("created"), PelvorTest::ScratchDatabase::NameOnly);
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(open.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(open.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QVERIFY(f.openPage(0, open.name()));
    QTreeWidgetItem* item = f.database(0, open.name());
    QVERIFY(item->isExpanded());
    QCOMPARE(PelvorTest::childTexts(item), QStringList{"t"});
    // The open item's identity is recorded so that, after the new listing, it can be compared with
    // the item found under the same name.
    const quint64 identity = WorkTabs::identity(item);
    // Only a new listing shows this one.
    PelvorTest::ScratchDatabase late(QStringLiteral("late"));
    QVERIFY2(late.isValid(), qPrintable(late.error()));

    if (command == QLatin1String("create")) {
        // createDatabase is called with the connection's sessions, bridge and item, and is given
        // the full CREATE statement text.
        NewDatabaseHelper::createDatabase(f.window.connectionSessions(), f.bridges[0], f.connections[0], created.name(),
                                          QStringLiteral("CREATE DATABASE ") + quotedName(created.name()));
        QTRY_VERIFY(f.database(0, created.name()));
    } else if (command == QLatin1String("drop")) {
        queueDropConfirmation(responder, other.name());
        runTreeMenu(f.window, f.database(0, other.name()), QStringLiteral("Drop Database..."));
        QTRY_VERIFY(!databaseExists(open.admin(), other.name()));
    } else {
        runTreeMenu(f.window, f.connections[0], QStringLiteral("Refresh"));
    }
    // "late" was created after the first listing, so its item proves all three commands really
    // listed the databases again.
    QTRY_VERIFY(f.database(0, late.name()));
    QCOMPARE(bool(f.database(0, other.name())), command != QLatin1String("drop"));

    item = f.database(0, open.name());
    QVERIFY(item);
    QCOMPARE(WorkTabs::identity(item), identity);
    QVERIFY(item->isExpanded());
    QCOMPARE(PelvorTest::childTexts(item), QStringList{"t"});
    // The page's tab still answers a click on its item.
    auto* tabs = f.window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // Opening the table's data tab makes it current, so the click on the database item that
    // follows has to switch back to the page for the comparison to pass.
    f.window.handleItemDoubleClicked(f.table(0, open.name(), QStringLiteral("t")), 0);
    QVERIFY(qobject_cast<DataTableViewer*>(tabs->currentWidget()));
    emit PelvorTest::treeOf(f.window)->itemClicked(item, 0);
    QCOMPARE(tabs->currentWidget(), pageOf(f.window, f.connections[0], open.name()));
    QVERIFY(responder.last().title != QStringLiteral("Error"));
}

void TestDatabaseMenus::failedListingsKeepWhatIsShown_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("told"); // the status message's start; %1 the database
    QTest::newRow("connection's refresh") << "connection" << "Could not list the databases: ";
    QTest::newRow("database's refresh") << "database" << "Could not list the tables of %1: ";
    QTest::newRow("table's refresh") << "table" << "Could not list the tables of %1: ";
    QTest::newRow("page's refresh") << "page" << "Could not refresh the tables of %1: ";
}

// With the server down, a refresh says it could not list the names, and
// the tree and the page keep what they showed: a failure is no empty server.
void TestDatabaseMenus::failedListingsKeepWhatIsShown()
{
    QFETCH(QString, command);
    QFETCH(QString, told);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    for (const char* table : {"t", "u"})
        QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), table))));
    // Fills %1 in once, so every status check below compares against the final text.
    told = told.arg(scratch.name());

    // The window connects through the proxy so the server can be made unreachable later without
    // touching the admin connection.
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    ConnectionInfo info = proxy.profile();
    info.displayName = QStringLiteral("through the proxy");
    QTreeWidgetItem* connection = window.addConnectionItem(info);
    QVERIFY(PelvorTest::connectAndList(window, connection));
    QTreeWidgetItem* database = nullptr;
    for (int i = 0; i < connection->childCount(); ++i) {
        if (connection->child(i)->text(0) == scratch.name())
            database = connection->child(i);
    }
    QVERIFY(database);
    {
        PelvorTest::StatusRecorder status(window);
        window.handleItemDoubleClicked(database, 0);
        QVERIFY(status.waitFor(QStringLiteral("Tables refreshed.")));
    }
    DatabasePage* page = pageOf(window, connection, scratch.name());
    QVERIFY(page);
    // A snapshot of the connection's database names, compared again after the failed refresh.
    const QStringList databases = PelvorTest::childTexts(connection);
    QVERIFY(databases.contains(scratch.name()));
    QTRY_COMPARE(PelvorTest::childTexts(database), (QStringList{"t", "u"}));
    QCOMPARE(listedTables(page), (QStringList{"t", "u"}));

    // The server goes down.
    proxy.setRefusing(true);
    // New connections are refused and existing ones are cut, so reconnecting cannot succeed and
    // the refresh has to fail.
    proxy.cutAll();
    PelvorTest::StatusRecorder status(window);
    if (command == QLatin1String("connection"))
        runTreeMenu(window, connection, QStringLiteral("Refresh"));
    else if (command == QLatin1String("database"))
        runTreeMenu(window, database, QStringLiteral("Refresh"));
    else if (command == QLatin1String("table"))
        runTreeMenu(window, database->child(0), QStringLiteral("Refresh"));
    else
        page->findChild<QToolButton*>(QStringLiteral("refreshButton"))->click();
    // Looks through every recorded message, since other messages may arrive after the failure. A
    // match must start with `told` and carry more text after it, namely the reason.
    const auto toldFailure = [&status, &told] {
        const QStringList messages = status.messages();
        for (const QString& message : messages) {
            if (message.startsWith(told) && message.size() > told.size())
                return true;
        }
        return false;
    };
    // Allows 20 s because a refresh may retry connecting before it reports the failure.
    QTRY_VERIFY2_WITH_TIMEOUT(toldFailure(), qPrintable(status.messages().join(QLatin1Char('\n'))), 20000);
    settle();

    QCOMPARE(PelvorTest::childTexts(connection), databases);
    QCOMPARE(PelvorTest::childTexts(database), (QStringList{"t", "u"}));
    QCOMPARE(listedTables(page), (QStringList{"t", "u"}));
    // The row's engine cell keeps its value, showing the page kept its row data and not just the
    // names.
    QCOMPARE(listCell(page, QStringLiteral("u"), TableListEngineColumn), QStringLiteral("InnoDB"));
    // No success message may appear, whether the wording is "Refreshed..." or "Tables refreshed.".
    for (const QString& message : status.messages()) {
        QVERIFY2(!message.startsWith(QLatin1String("Refreshed")) && message != QLatin1String("Tables refreshed."),
                 qPrintable(message));
    }
    QCOMPARE(responder.count(), 0);
}

void TestDatabaseMenus::scriptsReloadTheDataTabs_data()
{
    QTest::addColumn<QString>("via");
    QTest::newRow("SQL file from the tree") << "tree";
    QTest::newRow("SQL file from the page") << "page";
    QTest::newRow("restore") << "restore";
}

// A script run against the database (an SQL file, a backup restored)
// changes rows behind its open data tabs: each of them shows them anew.
void TestDatabaseMenus::scriptsReloadTheDataTabs()
{
    QFETCH(QString, via);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    const QStringList tables{"t", "u"};
    for (const QString& table : tables) {
        QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, v VARCHAR(20))")
                               .arg(qualifiedName(scratch.name(), table))));
        QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'before')").arg(qualifiedName(scratch.name(), table))));
    }
    // The script, as an SQL file or as the database's one backup (which
    // carries a dump's session lines).
    QTemporaryDir dir;
    const bool restore = via == QLatin1String("restore");
    // For the restore case the script goes into BackupStore's folder for connection "one" and this
    // database, under a file name built from the current time, so the backup dialog lists it.
    const QString path = restore ? BackupStore::folder(QStringLiteral("one"), scratch.name()) + QLatin1Char('/')
                                       + BackupStore::fileName(scratch.name(), QDateTime::currentDateTime())
                                 : dir.filePath(QStringLiteral("change.sql"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QTextStream out(&file);
        // The backup form wraps the same two UPDATEs in a dump's session header and footer; the
        // plain SQL file has only the UPDATEs.
        if (restore)
            writeDumpSessionHeader(out, QStringLiteral("utf8mb4"));
        out << "UPDATE t SET v = 'after';\nUPDATE u SET v = 'after';\n";
        if (restore)
            writeDumpSessionFooter(out);
        out.flush();
        // The stream has been flushed, so a write failure shows up in the file's error state.
        QVERIFY(file.error() == QFileDevice::NoError);
    }

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    for (const QString& table : tables) {
        f.window.handleItemDoubleClicked(f.table(0, scratch.name(), table), 0);
        // Column 1 is v, which must read "before" in each data tab before the script runs.
        QTRY_COMPARE(shownIds(dataTabOf(f.window, scratch.name(), table), 1), QStringList{"before"});
    }

    if (via == QLatin1String("restore")) {
        // Making the database the current tree item decides which database the backup dialog opens
        // for.
        PelvorTest::treeOf(f.window)->setCurrentItem(f.database(0, scratch.name()));
        // The "Yes" for the restore question is queued from inside the action because that
        // question only appears once handleRestore runs. The action then waits up to 60 s for the
        // question and the result box before closing the dialog.
        responder.queueDialogAction([&responder](QDialog* dialog) {
            dialog->findChild<QListWidget*>()->setCurrentRow(0);
            responder.queueButton(QMessageBox::Yes);
            const int before = responder.count();
            static_cast<BackupDialog*>(dialog)->handleRestore();
            // The question, then the box that tells how it went.
            responder.waitForCount(before + 2, 60000);
            dialog->close();
        });
        f.window.handleBackupClicked();
        // The first dialog seen must be the backup dialog, and the last box must report success.
        QCOMPARE(responder.seen().value(0).className, QStringLiteral("BackupDialog"));
        QVERIFY2(responder.last().title == QLatin1String("Success"), qPrintable(responder.last().text));
    } else {
        responder.queueFilePath(path);
        if (via == QLatin1String("tree"))
            runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Execute SQL File..."));
        else
            runPageMenu(page, QString(), QStringLiteral("Execute SQL File..."));
        auto* dialog = f.window.findChild<ExecuteSqlDialog*>();
        QVERIFY(dialog);
        // The dialog's log shows the completion line once the whole file has run; 20 s covers a
        // slow server.
        QTRY_VERIFY_WITH_TIMEOUT(
            PelvorTest::logText(*dialog).contains(QStringLiteral("[SQL] Execution completed successfully.")), 20000);
    }
    // Both the server and each open data tab must show the change, and the tabs are not reopened.
    QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("t")).value(0).value(1), QByteArray("after"));
    for (const QString& table : tables)
        QTRY_COMPARE(shownIds(dataTabOf(f.window, scratch.name(), table), 1), QStringList{"after"});
}

void TestDatabaseMenus::dropDatabaseClosesOnlyItsTabs()
{
    PELVOR_SCRATCH_DATABASE(doomed);
    PelvorTest::ScratchDatabase kept(QStringLiteral("kept"));
    QVERIFY2(kept.isValid(), qPrintable(kept.error()));
    QVERIFY(doomed.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(doomed.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one"), QStringLiteral("other")});
    QVERIFY(f.ready());
    QTreeWidgetItem* table = f.table(0, doomed.name(), QStringLiteral("t"));
    QVERIFY(table);
    // Four tabs: the page and the data tab of the doomed database on connection 0, the kept
    // database's page, and the doomed database's page on connection 1.
    const QPointer<QWidget> page = f.addTab(QStringLiteral("db_info"), 0, doomed.name());
    const QPointer<QWidget> data = f.addTab(QStringLiteral("table_data"), 0, doomed.name(), QStringLiteral("t"), table);
    const QPointer<QWidget> keptPage = f.addTab(QStringLiteral("db_info"), 0, kept.name());
    const QPointer<QWidget> otherConnection = f.addTab(QStringLiteral("db_info"), 1, doomed.name());
    QCOMPARE(f.tabCount(), 4);

    // A wrong name drops nothing.
    queueDropConfirmation(responder, doomed.name().toUpper());
    runTreeMenu(f.window, f.database(0, doomed.name()), QStringLiteral("Drop Database..."));
    // The title shows the confirmation dialog ran. With an uppercased name it was rejected, so the
    // database and all four tabs remain.
    QCOMPARE(responder.last().title, QStringLiteral("Drop Database"));
    QVERIFY(databaseExists(doomed.admin(), doomed.name()));
    QCOMPARE(f.tabCount(), 4);

    PelvorTest::StatusRecorder status(f.window);
    queueDropConfirmation(responder, doomed.name());
    runTreeMenu(f.window, f.database(0, doomed.name()), QStringLiteral("Drop Database..."));
    QVERIFY(status.waitFor(QStringLiteral("Database dropped: ") + doomed.name()));
    QVERIFY(!databaseExists(doomed.admin(), doomed.name()));
    // The drop message comes first, before anything from the relisting that follows.
    QCOMPARE(status.messages().value(0), QStringLiteral("Database dropped: ") + doomed.name());
    settle();
    // The QPointers go null once the tabs' widgets are deleted. Only connection 0's tabs for the
    // dropped database are removed.
    QVERIFY(!page);
    QVERIFY(!data);
    QVERIFY(keptPage);
    QVERIFY(otherConnection);
    QCOMPARE(f.tabCount(), 2);
    // The connection is listed again, without the database.
    QTRY_VERIFY(!PelvorTest::childTexts(f.connections[0]).contains(QStringLiteral("Loading databases...")));
    // Connection 0 no longer lists the database, while connection 1 still does because it was not
    // listed again.
    QVERIFY(!f.database(0, doomed.name()));
    QVERIFY(f.database(0, kept.name()));
    QVERIFY(f.database(1, doomed.name()));
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Database dropped: ") + doomed.name()});
    // Two dialogs in total: the rejected confirmation and the accepted one, with no error box.
    QCOMPARE(responder.count(), 2);
}

void TestDatabaseMenus::closeDatabaseLeavesOtherConnections()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one"), QStringLiteral("other")});
    QVERIFY(f.ready());
    // The query editor tab also belongs to connection 0's database, so Close Database removes it
    // along with the page.
    const QPointer<QWidget> page = f.addTab(QStringLiteral("db_info"), 0, scratch.name());
    const QPointer<QWidget> query = f.addTab(QStringLiteral("query_editor"), 0, scratch.name());
    const QPointer<QWidget> otherPage = f.addTab(QStringLiteral("db_info"), 1, scratch.name());

    const QStringList entries = runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Close Database"));
    QCOMPARE(entries.value(0), QStringLiteral("Close Database"));
    // The chosen entry is the menu's first one, and the status bar confirms which database was
    // closed.
    QCOMPARE(statusOf(f.window), QStringLiteral("Database %1 closed.").arg(scratch.name()));
    settle();
    QVERIFY(!page);
    QVERIFY(!query);
    QVERIFY(otherPage);
    QCOMPARE(f.tabCount(), 1);
    // Connection 1's page is still open, so its menu still offers "Close Database"; connection 0's
    // now offers "Open Database".
    QCOMPARE(runTreeMenu(f.window, f.database(1, scratch.name())).value(0), QStringLiteral("Close Database"));
    QCOMPARE(runTreeMenu(f.window, f.database(0, scratch.name())).value(0), QStringLiteral("Open Database"));
    QCOMPARE(responder.count(), 0);
}

void TestDatabaseMenus::pageMenus_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("entries");
    // The page row menu names "Copy Tables", where the tree's table menu has "Copy Table". Only
    // the empty-space menu offers "Execute SQL File...".
    QTest::newRow("row") << "t"
                         << QStringList{"Open",           "Design Table",  "New Table",   "|",
                                        "Drop Table",     "Truncate Table", "Duplicate Table", "|",
                                        "Import Wizard",  "Export Wizard", "Dump SQL File", "|",
                                        "Copy Tables",    "Paste Tables (disabled)", "|",
                                        "Rename Table",   "Refresh"};
    QTest::newRow("empty space") << ""
                                 << QStringList{"New Table",     "Paste Tables (disabled)", "|",
                                                "Import Wizard", "Export Wizard",           "|",
                                                "Execute SQL File...", "Refresh"};
}

void TestDatabaseMenus::pageMenus()
{
    QFETCH(QString, table);
    QFETCH(QStringList, entries);
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    QCOMPARE(runPageMenu(page, table), entries);
    QCOMPARE(responder.count(), 0);
}

void TestDatabaseMenus::pageCommandsActOnTheirTable_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("tablesAfter");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("box");

    // The page's table has a name that, unquoted, would end its statement.
    const QString source = QStringLiteral("s`a'b\\c");
    // Columns: the row right-clicked (empty for the space below the rows), the entry picked, the
    // text typed at the prompt, the tables afterwards, the expected status, and the expected box
    // as "title: text".
    QTest::newRow("new table") << "" << "New Table" << "n`e'w" << QStringList{"n`e'w", source}
                               << "Created table: n`e'w" << "";
    QTest::newRow("duplicate") << source << "Duplicate Table > Structure and Data" << "c`opy"
                               << QStringList{"c`opy", source} << "Table '" + source + "' duplicated to 'c`opy'" << "";
    QTest::newRow("rename") << source << "Rename Table" << "r`x" << QStringList{"r`x"} << ""
                            << "Success: Table renamed from '" + source + "' to 'r`x'";
    // Renaming to the same name sends nothing, so there is no status, no box, and the table keeps
    // its name.
    QTest::newRow("rename to the same name") << source << "Rename Table" << source << QStringList{source} << ""
                                             << "";
    QTest::newRow("drop") << source << "Drop Table" << "" << QStringList{} << "Table dropped." << "";
    // Without a row, Import and Export Wizard stop at an information box and leave the tables as
    // they were.
    QTest::newRow("import without a table") << "" << "Import Wizard" << "" << QStringList{source} << ""
                                            << "Import Wizard: Please select a table first to import data.";
    QTest::newRow("export without a table") << "" << "Export Wizard" << "" << QStringList{source} << ""
                                            << "Export Wizard: Please select a table first to export data.";
}

void TestDatabaseMenus::pageCommandsActOnTheirTable()
{
    QFETCH(QString, row);
    QFETCH(QString, pick);
    QFETCH(QString, typed);
    QFETCH(QStringList, tablesAfter);
    QFETCH(QString, status);
    QFETCH(QString, box);
    PELVOR_REQUIRE_SERVER();
    const QString source = QStringLiteral("s`a'b\\c");
    HostileDatabases dbs(source);
    const QString failed = dbs.setUp();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    PelvorTest::ScratchDatabase& target = dbs.target;
    PelvorTest::AdminConnection& admin = dbs.admin();

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, target.name());
    QVERIFY(page);
    // A prompt answer is queued only for rows that type a name.
    if (!typed.isEmpty())
        responder.queueText(typed);
    // Drop Table uses its own dialog, which needs the acknowledge box ticked before its delete
    // button does anything.
    if (pick == QLatin1String("Drop Table"))
        responder.queueDialogAction([](QDialog* dialog) {
            dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
            dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
        });
    PelvorTest::StatusRecorder recorder(f.window);
    // Counts the dialogs seen so far, so the box wait below is relative to this point.
    const int asked = responder.count();
    runPageMenu(page, row, pick);

    // A command that reaches the server tells its end in the status or a box.
    if (!status.isEmpty())
        QVERIFY(recorder.waitFor(status));
    if (!box.isEmpty())
        QVERIFY(responder.waitForCount(asked + (typed.isEmpty() ? 1 : 2)));
    QCOMPARE(tablesOf(admin, target.name()), tablesAfter);
    // The duplicate must carry the source's rows, and the source's name must be quoted in the
    // INSERT as well.
    if (pick.startsWith(QLatin1String("Duplicate")))
        QCOMPARE(rowsOf(admin, target.name(), typed), rowsOf(admin, target.name(), source));
    if (!status.isEmpty())
        QVERIFY(recorder.waitFor(status));
    // Formats the last dialog the same way as the `box` column so the two can be compared.
    const QString lastBox = responder.last().title + QStringLiteral(": ") + responder.last().text;
    if (!box.isEmpty())
        QCOMPARE(lastBox, box);
    else
        QVERIFY2(responder.last().title != QLatin1String("Error"), qPrintable(lastBox));
    // The page and the tree list what the server holds.
    QTRY_COMPARE(listedTables(page), tablesAfter);
    QTRY_COMPARE(PelvorTest::childTexts(f.database(0, target.name())), tablesAfter);
    // The other database is as it was.
    QVERIFY(dbs.bystanderUntouched());
}

void TestDatabaseMenus::truncateReloadsWhatShowsTheTable_data()
{
    addTreeAndPageRows();
}

void TestDatabaseMenus::truncateReloadsWhatShowsTheTable()
{
    QFETCH(QString, menu);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY)").arg(qualifiedName(scratch.name(), "t"))));
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1), (2), (3)").arg(qualifiedName(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    f.window.handleItemDoubleClicked(f.table(0, scratch.name(), QStringLiteral("t")), 0);
    DataTableViewer* viewer = dataTabOf(f.window, scratch.name(), QStringLiteral("t"));
    QVERIFY(viewer);
    QTRY_COMPARE(shownIds(viewer), (QStringList{"1", "2", "3"}));
    // refreshTable fills in the Rows column for "t", which reads 3 before the truncate.
    page->refreshTable(QStringLiteral("t"));
    QTRY_COMPARE(listCell(page, QStringLiteral("t"), TableListRowsColumn), QStringLiteral("3"));

    // A refresh that finds another table replaces the tree's table items,
    // the one the data tab was opened from among them.
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "u"))));
    {
        PelvorTest::StatusRecorder refreshed(f.window);
        page->refresh();
        QVERIFY(refreshed.waitFor(QStringLiteral("Tables refreshed.")));
    }
    QCOMPARE(PelvorTest::childTexts(f.database(0, scratch.name())), (QStringList{"t", "u"}));

    PelvorTest::StatusRecorder status(f.window);
    responder.queueButton(QMessageBox::Yes);
    // The tree's table item is fetched again because the refresh replaced the items; the pointer
    // taken before it may no longer be valid.
    if (menu == QLatin1String("tree"))
        runTreeMenu(f.window, f.table(0, scratch.name(), QStringLiteral("t")), QStringLiteral("Truncate Table"));
    else
        runPageMenu(page, QStringLiteral("t"), QStringLiteral("Truncate Table"));
    QVERIFY(status.waitFor(QStringLiteral("Table truncated.")));
    // Only the confirmation was shown.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("t")).size(), 0);
    // An empty table shows one new row to type into, its cells NULL.
    QTRY_COMPARE(shownIds(viewer), QStringList{QStringLiteral("(null)")});
    // The page's Rows column for the table is refreshed too, down to 0.
    QTRY_COMPARE(listCell(page, QStringLiteral("t"), TableListRowsColumn), QStringLiteral("0"));
}

void TestDatabaseMenus::renameNeverReachesAnotherDatabase()
{
    PELVOR_SCRATCH_DATABASE(first);
    PelvorTest::ScratchDatabase second(QStringLiteral("second"));
    QVERIFY2(second.isValid(), qPrintable(second.error()));
    PelvorTest::AdminConnection& admin = first.admin();
    for (const QString& db : {first.name(), second.name()})
        QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(db, "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QTreeWidgetItem* item = f.table(0, first.name(), QStringLiteral("t"));
    QVERIFY(item);
    // The connection has the second database selected, and another
    // connection drops the first one's table.
    QVERIFY(f.bridges[0]->executeUpdate(QStringLiteral("USE ") + quotedName(second.name())).result());
    QVERIFY(admin.exec(QStringLiteral("DROP TABLE %1").arg(qualifiedName(first.name(), "t"))));

    // The unchanged name sends nothing (a rename now would fail in a box).
    responder.queueText(QStringLiteral("t"));
    runTreeMenu(f.window, item, QStringLiteral("Rename Table"));
    // Only the prompt was shown, so no statement was sent.
    QCOMPARE(responder.count(), 1);

    responder.queueText(QStringLiteral("t2"));
    runTreeMenu(f.window, item, QStringLiteral("Rename Table"));
    // Three dialogs: the first prompt, the second prompt and the error box.
    QVERIFY(responder.waitForCount(3));
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Failed to rename table: ")), qPrintable(responder.last().text));
    // The second database's "t" is unchanged, and the tree item keeps its old name after the
    // failure.
    QCOMPARE(tablesOf(admin, second.name()), QStringList{"t"});
    QCOMPARE(item->text(0), QStringLiteral("t"));
}

void TestDatabaseMenus::treeTableCommands()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    // The name holds a backtick and a quote, both in the statement and in the success message.
    const QString name = QStringLiteral("o`l'd");
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), name))));
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "gone"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());

    // Rename: the item takes the new name, the server too; the database
    // stays open in the tree.
    QTreeWidgetItem* item = f.table(0, scratch.name(), name);
    QVERIFY(item);
    QVERIFY(f.database(0, scratch.name())->isExpanded());
    responder.queueText(QStringLiteral("n`e'w"));
    runTreeMenu(f.window, item, QStringLiteral("Rename Table"));
    // Two dialogs: the name prompt and the "Success" box.
    QVERIFY(responder.waitForCount(2));
    QCOMPARE(tablesOf(admin, scratch.name()), (QStringList{"gone", "n`e'w"}));
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    QCOMPARE(responder.last().text, QStringLiteral("Table renamed from 'o`l'd' to 'n`e'w'"));
    // QTRY because the tree is listed again after the rename.
    QTRY_VERIFY(f.table(0, scratch.name(), QStringLiteral("n`e'w")));
    QVERIFY(f.database(0, scratch.name())->isExpanded());

    // Drop: the item goes, the server's table too.
    PelvorTest::StatusRecorder status(f.window);
    // Ticks the acknowledge box, then clicks the dialog's delete button.
    responder.queueDialogAction([](QDialog* dialog) {
        dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
    });
    runTreeMenu(f.window, f.table(0, scratch.name(), QStringLiteral("gone")), QStringLiteral("Drop Table"));
    QVERIFY(status.waitFor(QStringLiteral("Table dropped.")));
    QCOMPARE(tablesOf(admin, scratch.name()), QStringList{"n`e'w"});
    QTRY_COMPARE(PelvorTest::childTexts(f.database(0, scratch.name())), QStringList{"n`e'w"});
    // The database item stays expanded after its tables are listed again.
    QVERIFY(f.database(0, scratch.name())->isExpanded());
}

void TestDatabaseMenus::copyAndPasteThroughTheMenus()
{
    PELVOR_SCRATCH_DATABASE(from);
    PelvorTest::ScratchDatabase to(QStringLiteral("to"));
    PelvorTest::ScratchDatabase toPage(QStringLiteral("page"));
    QVERIFY2(to.isValid() && toPage.isValid(), qPrintable(to.error() + toPage.error()));
    PelvorTest::AdminConnection& admin = from.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, b VARBINARY(4))")
                           .arg(qualifiedName(from.name(), "t"))));
    // The second column holds non-text bytes and a NULL, so the paste has to carry binary data and
    // NULL unchanged.
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1, X'00FF'), (2, NULL)").arg(qualifiedName(from.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    runTreeMenu(f.window, f.table(0, from.name(), QStringLiteral("t")), QStringLiteral("Copy Table"));
    // Copy Table fills the clipboard asynchronously, so this waits until the window reports tables
    // on the clipboard.
    QTRY_VERIFY(f.window.clipboardHasTables());

    // Into a database from its tree menu, under the name offered.
    responder.queueText(QStringLiteral("t"));
    PelvorTest::StatusRecorder status(f.window);
    // contains() needs the exact entry "Paste Tables", which means the entry is now enabled and
    // has no " (disabled)" suffix.
    QVERIFY(runTreeMenu(f.window, f.database(0, to.name()), QStringLiteral("Paste Tables")).contains("Paste Tables"));
    QVERIFY(status.waitFor(QStringLiteral("Pasted 1 table.")));
    QCOMPARE(rowsOf(admin, to.name(), QStringLiteral("t")), rowsOf(admin, from.name(), QStringLiteral("t")));
    QTRY_COMPARE(PelvorTest::childTexts(f.database(0, to.name())), QStringList{"t"});

    // Into a page's database from its list.
    DatabasePage* page = f.openPage(0, toPage.name());
    QVERIFY(page);
    responder.queueText(QStringLiteral("t"));
    // The page's empty-space menu pastes into the page's own database; its status message differs
    // from the tree's.
    QVERIFY(runPageMenu(page, QString(), QStringLiteral("Paste Tables")).contains("Paste Tables"));
    QVERIFY(status.waitFor(QStringLiteral("Tables pasted into database.")));
    QCOMPARE(rowsOf(admin, toPage.name(), QStringLiteral("t")), rowsOf(admin, from.name(), QStringLiteral("t")));
    QTRY_COMPARE(listedTables(page), QStringList{"t"});
    // Neither a general error box nor a paste error box appeared.
    QVERIFY2(responder.last().title != QLatin1String("Error") && responder.last().title != QLatin1String("Paste Error"),
             qPrintable(responder.last().text));
}

void TestDatabaseMenus::toolsOpenForTheirTable_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("dialogClass");
    QTest::newRow("tree export") << "tree" << "Export Wizard" << "ExportDialog";
    QTest::newRow("tree import") << "tree" << "Import Wizard" << "ImportWizard";
    QTest::newRow("page export") << "page" << "Export Wizard" << "ExportDialog";
    QTest::newRow("page import") << "page" << "Import Wizard" << "ImportWizard";
    QTest::newRow("page's export button") << "button" << "exportButton" << "ExportDialog";
    QTest::newRow("page's import button") << "button" << "importButton" << "ImportWizard";
    QTest::newRow("data tab's export button") << "data tab" << "Export Wizard" << "ExportDialog";
    QTest::newRow("data tab's import button") << "data tab" << "Import Wizard" << "ImportWizard";
    // With no row selected, the page's import button shows an information box instead of a wizard.
    QTest::newRow("import button without a selection") << "no selection" << "importButton" << "QMessageBox";
}

void TestDatabaseMenus::toolsOpenForTheirTable()
{
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    QFETCH(QString, dialogClass);
    PELVOR_SCRATCH_DATABASE(scratch);
    const QString table = QStringLiteral("t`x");
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT, name TEXT)").arg(qualifiedName(scratch.name(), table))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    QString shown;
    // Gathers the dialog's title and the text of its labels and fields, then rejects it. The
    // table's name appearing in any of them shows the tool opened for that table.
    responder.queueDialog([&shown](QDialog* dialog) {
        // What the wizard shows: its title, labels and fields.
        QStringList texts{dialog->windowTitle()};
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            texts.append(label->text());
        for (const QLineEdit* field : dialog->findChildren<QLineEdit*>())
            texts.append(field->text());
        shown = texts.join(QLatin1Char('\n'));
        return int(QDialog::Rejected);
    });
    if (menu == QLatin1String("tree")) {
        runTreeMenu(f.window, f.table(0, scratch.name(), table), entry);
    } else if (menu == QLatin1String("page")) {
        runPageMenu(page, table, entry);
    } else if (menu == QLatin1String("data tab")) {
        f.window.handleItemDoubleClicked(f.table(0, scratch.name(), table), 0);
        auto* tab = f.window.findChild<DataTableViewer*>();
        QVERIFY(tab);
        QToolButton* button = nullptr;
        // Finds the data tab's tool button by its visible text; with duplicate texts the last one
        // wins.
        for (QToolButton* candidate : tab->findChildren<QToolButton*>()) {
            if (candidate->text() == entry)
                button = candidate;
        }
        QVERIFY(button);
        button->click();
    } else {
        // Waits for the listing so row 0 exists, then selects it or clears the selection,
        // depending on the row.
        QTRY_COMPARE(listedTables(page), QStringList{table});
        if (menu == QLatin1String("button"))
            page->tableList()->selectRow(0);
        else
            page->tableList()->clearSelection();
        page->findChild<QToolButton*>(entry)->click();
    }
    // Exactly one dialog, of the expected class, whichever way the tool was reached.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().className, dialogClass);
    if (dialogClass == QLatin1String("QMessageBox")) {
        QCOMPARE(responder.last().title, QStringLiteral("Import Wizard"));
        QCOMPARE(responder.last().text, QStringLiteral("Please select a table to import into."));
        return;
    }
    QVERIFY2(shown.contains(table), qPrintable(shown));
}

void TestDatabaseMenus::executeSqlFileListsTheNewTables_data()
{
    addTreeAndPageRows();
}

void TestDatabaseMenus::executeSqlFileListsTheNewTables()
{
    QFETCH(QString, menu);
    PELVOR_SCRATCH_DATABASE(scratch);
    QTemporaryDir dir;
    // The script creates a table and inserts one row, so both the listings and the server can be
    // checked afterwards.
    const QString script = writeScript(dir, QStringLiteral("made.sql"),
                                       "CREATE TABLE made_by_script (id INT);\nINSERT INTO made_by_script VALUES (7);\n");
    QVERIFY(!script.isEmpty());

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    PelvorTest::StatusRecorder status(f.window);
    responder.queueFilePath(script);
    if (menu == QLatin1String("tree"))
        runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Execute SQL File..."));
    else
        runPageMenu(page, QString(), QStringLiteral("Execute SQL File..."));
    // The last title is the file dialog's caption, which is the only dialog the command raises.
    QCOMPARE(responder.last().title, QStringLiteral("Execute SQL File"));
    // Only the tree's entry reports this status; the page variant is checked through its list
    // alone.
    if (menu == QLatin1String("tree"))
        QVERIFY(status.waitFor(QStringLiteral("SQL file executed; table list refreshed.")));
    QTRY_COMPARE(listedTables(page), QStringList{"made_by_script"});
    QTRY_COMPARE(PelvorTest::childTexts(f.database(0, scratch.name())), QStringList{"made_by_script"});
    QCOMPARE(rowsOf(scratch.admin(), scratch.name(), QStringLiteral("made_by_script")).size(), 1);
    auto* dialog = f.window.findChild<ExecuteSqlDialog*>();
    QVERIFY(dialog);
    // The execute dialog stays open after the run, and close() leads to its deletion, which is
    // what the QPointer waits for.
    QVERIFY(dialog->isVisible());
    const QPointer<ExecuteSqlDialog> closing = dialog;
    dialog->close();
    QTRY_VERIFY(!closing);
}

void TestDatabaseMenus::dumpWritesTheChosenFile_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<bool>("pickFile");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("database from the tree") << "tree" << true << "Dump Database" << "%1_full_dump.sql";
    QTest::newRow("table from the tree") << "tree table" << true << "Dump SQL File" << "t.sql";
    QTest::newRow("table from the tree, cancelled") << "tree table" << false << "Dump SQL File" << "t.sql";
    QTest::newRow("table from the page") << "page" << true << "Dump Table" << "t.sql";
    QTest::newRow("cancelled") << "page" << false << "Dump Table" << "t.sql";
}

void TestDatabaseMenus::dumpWritesTheChosenFile()
{
    QFETCH(QString, menu);
    QFETCH(bool, pickFile);
    QFETCH(QString, caption);
    QFETCH(QString, proposed);
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "t"))));
    QVERIFY(scratch.admin().exec(QStringLiteral("INSERT INTO %1 VALUES (42)").arg(qualifiedName(scratch.name(), "t"))));
    QTemporaryDir before;
    QTemporaryDir chosen;
    // Setting the last dump folder fixes the directory of the proposed path, so the file dialog's
    // default value can be predicted.
    AppSettings::windowScope().setValue(AppSettings::lastDumpFolderKey, before.path());

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    PelvorTest::StatusRecorder status(f.window);
    const QString path = chosen.filePath(QStringLiteral("dump.sql"));
    // Nothing queued: the file dialog is cancelled.
    if (pickFile)
        responder.queueFilePath(path);
    if (menu == QLatin1String("tree"))
        runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Dump SQL File..."));
    else if (menu == QLatin1String("tree table"))
        runTreeMenu(f.window, f.table(0, scratch.name(), QStringLiteral("t")), QStringLiteral("Dump SQL File"));
    else
        runPageMenu(page, QStringLiteral("t"), QStringLiteral("Dump SQL File"));
    QCOMPARE(responder.last().title, caption);
    // The proposed path is that folder plus the entry's default name; %1 in the database row
    // becomes the database name.
    QCOMPARE(responder.last().value, before.path() + QLatin1Char('/') + proposed.arg(scratch.name()));

    if (!pickFile) {
        // Cancelling leaves the remembered folder unchanged, starts no dump dialog, and shows only
        // the file dialog.
        QCOMPARE(AppSettings::windowScope().value(AppSettings::lastDumpFolderKey).toString(), before.path());
        QVERIFY(!f.window.findChild<DumpSqlDialog*>());
        QCOMPARE(responder.count(), 1);
        return;
    }
    // Choosing a file stores its folder as the new last dump folder.
    QCOMPARE(AppSettings::windowScope().value(AppSettings::lastDumpFolderKey).toString(), chosen.path());
    QPointer<DumpSqlDialog> dialog = f.window.findChild<DumpSqlDialog*>();
    // A table dumped from the tree reports through the status bar and never creates a
    // DumpSqlDialog.
    if (menu == QLatin1String("tree table")) {
        // The data tab's dump: its progress, then its message.
        QVERIFY(status.waitFor(QStringLiteral("Table dumped successfully: 1 rows to dump.sql")));
        QVERIFY(!dialog);
    } else {
        if (menu == QLatin1String("tree"))
            QVERIFY(status.hasShown(QStringLiteral("Started background dump for database: ") + scratch.name()));
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(PelvorTest::logText(*dialog).contains(QStringLiteral("[DMP] Finished successfully.")),
                                 20000);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file holds the table's definition and its row value; the first 400 bytes are printed
    // when the check fails.
    QVERIFY2(text.contains("CREATE TABLE `t`") && text.contains("42"), text.left(400).constData());
    if (dialog)
        dialog->close();
}

void TestDatabaseMenus::designFromThePageStampsItsRow()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    for (const char* table : {"a", "b"})
        QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), table))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QPointer<DatabasePage> page = f.openPage(0, scratch.name());
    QVERIFY(page);
    // Table "a"'s Modified cell is remembered so the later check can show that the stamp went only
    // to "b".
    const QString untouched = listCell(page, QStringLiteral("a"), TableListModifiedColumn);
    // Design Table opens a TableDesigner as the current tab, bound to "b" through the table
    // property.
    runPageMenu(page, QStringLiteral("b"), QStringLiteral("Design Table"));
    auto* tabs = f.window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    const QPointer<TableDesigner> designer = qobject_cast<TableDesigner*>(tabs->currentWidget());
    QVERIFY(designer);
    QCOMPARE(designer->property(WorkTabs::tableProperty).toString(), QStringLiteral("b"));

    // The rows moved since the menu was opened: the table's own row is
    // stamped, found by its name.
    page->tableList()->sortItems(TableListNameColumn, Qt::DescendingOrder);
    PelvorTest::StatusRecorder status(f.window);
    // One second is subtracted because the cell is parsed at second precision, which could
    // otherwise place a fresh stamp before `before`.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    emit designer->schemaUpdated(QStringLiteral("b"));
    QVERIFY(status.hasShown(QStringLiteral("Table schema updated: b")));
    const QDateTime stamped =
        QDateTime::fromString(listCell(page, QStringLiteral("b"), TableListModifiedColumn), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(stamped.isValid() && stamped >= before && stamped <= QDateTime::currentDateTime(),
             qPrintable(listCell(page, QStringLiteral("b"), TableListModifiedColumn)));
    QCOMPARE(listCell(page, QStringLiteral("a"), TableListModifiedColumn), untouched);

    // A save after the page closed touches nothing of it.
    tabs->removeTab(tabs->indexOf(page));
    delete page;
    emit designer->schemaUpdated(QStringLiteral("b"));
    // With the page gone, the save still reports in the status bar, and nothing tries to reach the
    // deleted page.
    QCOMPARE(PelvorTest::statusOf(f.window), QStringLiteral("Table schema updated: b"));
}

void TestDatabaseMenus::lostAnswerMayHaveChangedTheTable_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("marker");       // the statement whose answer is lost
    QTest::addColumn<QString>("change");          // what the box says may have been made
    QTest::addColumn<QStringList>("tables");      // the server's tables afterwards, and the tree's
    QTest::addColumn<QByteArray>("rows");         // the rows of t afterwards (when it is there)

    // After the truncate, t has 0 rows. After the drop, t is gone and rows is null, so no count is
    // taken. After the rename only "r" remains. After the new table, "n" exists and t still holds
    // 2 rows.
    QTest::newRow("truncate") << "Truncate Table" << QByteArray("TRUNCATE TABLE") << "The truncation of table 't'"
                              << QStringList{"t"} << QByteArray("0");
    QTest::newRow("drop") << "Drop Table" << QByteArray("DROP TABLE") << "The drop of table 't'" << QStringList()
                          << QByteArray();
    QTest::newRow("rename") << "Rename Table" << QByteArray("RENAME TABLE") << "The rename of table 't' to 'r'"
                            << QStringList{"r"} << QByteArray();
    QTest::newRow("new table") << "New Table" << QByteArray("CREATE TABLE") << "The creation of table 'n'"
                               << QStringList{"n", "t"} << QByteArray("2");
}

// The server made the change, and its answer was lost on the way: the box
// says the change may have been made (not that it failed), and the tree is
// read again, so it shows what the server holds.
void TestDatabaseMenus::lostAnswerMayHaveChangedTheTable()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, marker);
    QFETCH(QString, change);
    QFETCH(QStringList, tables);
    QFETCH(QByteArray, rows);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT); INSERT INTO %1 VALUES (1), (2)")
                                .arg(qualifiedName(db.name(), "t"))));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    ConnectionInfo profile = proxy.profile();
    profile.displayName = QStringLiteral("cut");
    QTreeWidgetItem* connection = window.addConnectionItem(profile);
    QVERIFY(PelvorTest::connectAndList(window, connection));
    QTreeWidgetItem* database = nullptr;
    for (int i = 0; i < connection->childCount(); ++i) {
        if (connection->child(i)->text(0) == db.name())
            database = connection->child(i);
    }
    QVERIFY(database);
    PelvorTest::StatusRecorder status(window);
    // The tables are listed before the cut is armed, so the listing traffic passes through
    // untouched.
    window.handleItemDoubleClicked(database, 0);
    QVERIFY(status.waitFor(QStringLiteral("Tables loaded.")));
    QCOMPARE(PelvorTest::childTexts(database), QStringList{"t"});

    if (entry == QLatin1String("Truncate Table"))
        responder.queueButton(QMessageBox::Yes);
    else if (entry == QLatin1String("Rename Table"))
        responder.queueText(QStringLiteral("r"));
    else if (entry == QLatin1String("New Table"))
        responder.queueText(QStringLiteral("n"));
    else
        responder.queueDialogAction([](QDialog* dialog) {
            dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
            dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
        });
    // Arms the cut to drop the link after the server answers the statement that contains the
    // marker.
    proxy.cutAfterServerAnswers(marker);
    runTreeMenu(window, database->child(0), entry);
    // Two dialogs: the command's own prompt or confirmation, then the outcome box.
    QVERIFY(responder.waitForCount(2));
    QVERIFY(proxy.triggered());
    QCOMPARE(responder.last().title, QStringLiteral("Statement Outcome Unknown"));
    // The box says the change may have been made and adds a reason after the colon; it does not
    // say the change failed.
    QVERIFY2(responder.last().text.startsWith(change + QStringLiteral(" may have been made: ")),
             qPrintable(responder.last().text));

    QCOMPARE(tablesOf(db.admin(), db.name()), tables);
    // Rows are counted only when a value was given, that is, when t should still exist.
    if (!rows.isNull())
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(qualifiedName(db.name(), "t"))), rows);
    // The tree was read again: it shows the server's tables.
    QTRY_COMPARE(PelvorTest::childTexts(database), tables);
}

// The class is declared in this source file, so the included .moc output supplies its meta-object
// code.
PELVOR_TEST_MAIN(TestDatabaseMenus)
#include "tst_databasemenus.moc"
