#include "mainwindow/treeitemcommands.h"

#include "core/databasebridge.h"
#include "grid/tabledumprunner.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/tablerenamer.h"
#include "mainwindow/transfercommands.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/worktabs.h"
#include "schema/tabledesigner.h"

#include <QPointer>
#include <QStatusBar>
#include <QTreeWidgetItem>

namespace {

const WorkTabKinds tableTabTypes{WorkTabKind::TableData, WorkTabKind::TableDesign};

} // namespace

TreeItemCommands::TreeItemCommands(MainWindow* window)
    : window(window)
{
}

bool TreeItemCommands::isDatabaseOpen(QTreeWidgetItem* database) const
{
    return window->tabs()->isOpen({WorkTabKind::DatabasePage}, WorkTabs::connectionItemOf(database), database->text(0));
}

bool TreeItemCommands::isTableOpen(QTreeWidgetItem* table) const
{
    QTreeWidgetItem* database = table->parent();
    return database
        && window->tabs()->isOpen(tableTabTypes, WorkTabs::connectionItemOf(table), database->text(0), table->text(0));
}

void TreeItemCommands::closeDatabase(QTreeWidgetItem* database)
{
    const quint64 id = WorkTabs::identity(database);
    const QString name = database->text(0);
    // Each close may ask about unsaved changes and run an event loop.
    window->tabs()->requestCloseOf({}, WorkTabs::connectionItemOf(database), name);
    database = window->tabs()->itemInTree(id);
    if (database) {
        qDeleteAll(database->takeChildren());
        database->setExpanded(false);
    }
    window->statusBar()->showMessage(QStringLiteral("Database ") + name + QStringLiteral(" closed."));
    window->updateCentralView();
}

void TreeItemCommands::refreshDatabase(QTreeWidgetItem* database)
{
    if (!window->bridgeForItem(database))
        return;
    // The tables are listed again; a page is refreshed only when one is
    // open, never opened.
    window->reloadDatabaseTables(database);
    window->refreshDatabasePage(WorkTabs::connectionItemOf(database), database->text(0));
}

void TreeItemCommands::reopenDatabase(QTreeWidgetItem* database)
{
    qDeleteAll(database->takeChildren());
    database->setExpanded(false);
    window->handleItemDoubleClicked(database, 0);
}

void TreeItemCommands::newTable(QTreeWidgetItem* item)
{
    QTreeWidgetItem* database = treeItemKind(item) == TableItemKind ? item->parent() : item;
    if (!database)
        return;
    DatabaseBridge* bridge = window->bridgeForItem(database);
    if (!bridge)
        return;
    const quint64 id = WorkTabs::identity(database);
    const QString created = TableCommands(window, bridge, database->text(0)).createTable();
    if (created.isEmpty())
        return;
    if (QTreeWidgetItem* again = window->tabs()->itemInTree(id))
        reopenDatabase(again);
    window->statusBar()->showMessage(QStringLiteral("Created table: ") + created);
}

void TreeItemCommands::dropDatabase(QTreeWidgetItem* database)
{
    QTreeWidgetItem* connection = WorkTabs::connectionItemOf(database);
    const QPointer<DatabaseBridge> bridge = window->bridgeForItem(database);
    if (!bridge || !connection)
        return;
    const quint64 id = WorkTabs::identity(database);
    const quint64 connectionId = WorkTabs::identity(connection);
    const QString name = database->text(0);
    if (!TableCommands(window, bridge, name).dropDatabase())
        return;

    window->statusBar()->showMessage(QStringLiteral("Database dropped: ") + name);
    connection = window->tabs()->itemInTree(connectionId);
    if (!connection)
        return;
    window->tabs()->closeTabsOf(connection, name);
    delete window->tabs()->itemInTree(id);
    window->relistDatabases(connection, bridge, QString());
}

void TreeItemCommands::closeTable(QTreeWidgetItem* table)
{
    if (QTreeWidgetItem* database = table->parent())
        window->tabs()->requestCloseOf(tableTabTypes, WorkTabs::connectionItemOf(table), database->text(0),
                                       table->text(0));
}

void TreeItemCommands::designTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = window->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const QString database = table->parent()->text(0);
    const QString name = table->text(0);
    const quint64 id = WorkTabs::identity(table);
    auto* designer = new TableDesigner(database, name, bridge, window);
    MainWindow* w = window;
    // Made before the hand-over: a designer the tabs discard takes its
    // connection with it.
    QObject::connect(designer, &TableDesigner::schemaUpdated, w, [w, id](const QString& tableName) {
        w->statusBar()->showMessage(QStringLiteral("Table schema updated: ") + tableName);
        if (QTreeWidgetItem* item = w->tabs()->itemInTree(id))
            item->setText(0, tableName);
    });
    window->focusOrAddTab(designer, QStringLiteral("Design: ") + name, WorkTabs::kindName(WorkTabKind::TableDesign), database, name,
                          table);
}

void TreeItemCommands::truncateTable(QTreeWidgetItem* table)
{
    if (!table->parent())
        return;
    const QString database = table->parent()->text(0);
    const QString name = table->text(0);
    const quint64 connectionId = WorkTabs::identity(WorkTabs::connectionItemOf(table));
    if (!TableCommands(window, window->bridgeForItem(table), database).truncateTable(name))
        return;
    // The question ran an event loop: the connection is found again.
    QTreeWidgetItem* connection = window->tabs()->itemInTree(connectionId);
    window->statusBar()->showMessage(QStringLiteral("Table truncated."));
    if (connection)
        reloadTable(connection, database, name);
}

void TreeItemCommands::reloadTable(QTreeWidgetItem* connection, const QString& database, const QString& table)
{
    window->refreshTableMetadata(connection, database, table);
    window->reloadTableData(connection, database, table);
}

void TreeItemCommands::duplicateTable(QTreeWidgetItem* table, bool withData)
{
    DatabaseBridge* bridge = window->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const quint64 databaseId = WorkTabs::identity(table->parent());
    const QString name = table->text(0);
    const QString copy = TableCommands(window, bridge, table->parent()->text(0)).duplicateTable(name, withData);
    if (copy.isEmpty())
        return;
    if (QTreeWidgetItem* database = window->tabs()->itemInTree(databaseId))
        reopenDatabase(database);
    window->statusBar()->showMessage(QStringLiteral("Table '%1' duplicated to '%2'").arg(name, copy));
}

void TreeItemCommands::refreshTables(QTreeWidgetItem* table)
{
    QTreeWidgetItem* database = table->parent();
    if (!database || !window->bridgeForItem(database))
        return;
    // The clicked item goes with its siblings.
    qDeleteAll(database->takeChildren());
    database->setExpanded(false);
    new QTreeWidgetItem(database, QStringList{QStringLiteral("Loading tables...")});
    database->setExpanded(true);
    window->relistTables(database, QStringLiteral("Refreshed %1 tables"));
}

void TreeItemCommands::executeSqlFile(QTreeWidgetItem* database)
{
    DatabaseBridge* bridge = window->bridgeForItem(database);
    if (!bridge)
        return;
    const quint64 id = WorkTabs::identity(database);
    const quint64 connectionId = WorkTabs::identity(WorkTabs::connectionItemOf(database));
    const QString name = database->text(0);
    MainWindow* w = window;
    // The script may run long after this menu: the items are found again
    // when it ends. Its statements may have changed any table's rows.
    TransferCommands(window, bridge, name).executeSqlFile(window, [w, id, connectionId, name](bool success) {
        if (QTreeWidgetItem* item = w->tabs()->itemInTree(id))
            w->reloadDatabaseTables(item);
        if (QTreeWidgetItem* connection = w->tabs()->itemInTree(connectionId)) {
            w->refreshDatabasePage(connection, name);
            w->reloadTableData(connection, name, QString());
        }
        w->statusBar()->showMessage(success ? QStringLiteral("SQL file executed; table list refreshed.")
                                            : QStringLiteral("SQL file finished with errors — check the log."));
    });
}

void TreeItemCommands::dumpDatabase(QTreeWidgetItem* database)
{
    DatabaseBridge* bridge = window->bridgeForItem(database);
    const QString name = database->text(0);
    if (bridge && TransferCommands(window, bridge, name).dumpDatabase())
        window->statusBar()->showMessage(QStringLiteral("Started background dump for database: %1").arg(name));
}

bool TreeItemCommands::pasteTables(QTreeWidgetItem* item)
{
    QTreeWidgetItem* database = treeItemKind(item) == TableItemKind ? item->parent() : item;
    DatabaseBridge* bridge = database ? window->bridgeForItem(database) : nullptr;
    if (!bridge)
        return false;
    // The paste waits in dialogs: the item is found again afterwards, since
    // its connection may have been re-listed or closed meanwhile.
    const quint64 id = WorkTabs::identity(database);
    MainWindow* w = window;
    return window->pasteTables(database->text(0), bridge, [w, id] {
        if (QTreeWidgetItem* again = w->tabs()->itemInTree(id))
            TreeItemCommands(w).reopenDatabase(again);
    });
}

void TreeItemCommands::copyTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = window->bridgeForItem(table);
    if (bridge && table->parent())
        window->copyTables(table->parent()->text(0), {table->text(0)}, bridge);
}

void TreeItemCommands::dropTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = window->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const quint64 id = WorkTabs::identity(table);
    const quint64 databaseId = WorkTabs::identity(table->parent());
    MainWindow* w = window;
    window->confirmDropTable(table->parent()->text(0), table->text(0), bridge, [w, id, databaseId] {
        delete w->tabs()->itemInTree(id);
        if (QTreeWidgetItem* database = w->tabs()->itemInTree(databaseId))
            w->handleItemDoubleClicked(database, 0);
        w->statusBar()->showMessage(QStringLiteral("Table dropped."));
    });
}

void TreeItemCommands::renameTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = window->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const quint64 id = WorkTabs::identity(table);
    const quint64 databaseId = WorkTabs::identity(table->parent());
    const QString oldName = table->text(0);
    const QString newName = TableRenamer::askAndRename(window, bridge, table->parent()->text(0), oldName);
    if (newName.isEmpty())
        return;
    if (QTreeWidgetItem* again = window->tabs()->itemInTree(id))
        again->setText(0, newName);
    if (QTreeWidgetItem* database = window->tabs()->itemInTree(databaseId))
        window->handleItemDoubleClicked(database, 0);
    TableRenamer::reportRenamed(window, oldName, newName);
}

void TreeItemCommands::exportTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = window->bridgeForItem(table);
    if (bridge && table->parent())
        TransferCommands(window, bridge, table->parent()->text(0)).exportTable(table->text(0));
}

void TreeItemCommands::dumpTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = window->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    // The same dump as the data tab's button: the runner asks for the file,
    // dumps behind its progress dialog and goes when done.
    auto* runner = new TableDumpRunner(table->parent()->text(0), table->text(0), bridge, window);
    MainWindow* w = window;
    QObject::connect(runner, &TableDumpRunner::statusMessage, w,
                     [w](const QString& message, int timeout) { w->statusBar()->showMessage(message, timeout); });
    runner->start();
}

void TreeItemCommands::importIntoTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = window->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const QString database = table->parent()->text(0);
    const QString name = table->text(0);
    const quint64 connectionId = WorkTabs::identity(WorkTabs::connectionItemOf(table));
    if (!TransferCommands(window, bridge, database).importIntoTable(name))
        return;
    if (QTreeWidgetItem* connection = window->tabs()->itemInTree(connectionId))
        reloadTable(connection, database, name);
}
