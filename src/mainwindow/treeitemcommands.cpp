/*
 * Carries out the tree menu's database and table commands by handing each one to a helper
 * (TableCommands, TableDropper, TableRenamer, TransferCommands, TableDumpRunner, the clipboard or
 * a TableDesigner), then updating the tree, the pages and the tabs. Those helpers may show dialogs
 * and run event loops, so each completion callback captures a copy of this object and quint64 item
 * identities, and looks the items up again through WorkTabs::itemInTree before touching them; an
 * item no longer in the tree is skipped. A copy holds the same five pointers, so every copy acts
 * on the same sessions, tabs, pages, clipboard and userWork. Most table commands return early when
 * the item has no bridge or no parent.
 */
#include "mainwindow/treeitemcommands.h"

#include "core/databasebridge.h"
#include "grid/tabledumprunner.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/databasepages.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/tabledropper.h"
#include "mainwindow/tablerenamer.h"
#include "mainwindow/transfercommands.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/userworkquestion.h"
#include "mainwindow/worktabs.h"
#include "schema/tabledesigner.h"

#include <QPointer>
#include <QTreeWidgetItem>

namespace {

// The tab kinds that belong to a table: isTableOpen and closeTable both treat its data and design
// tabs as one set.
const WorkTabKinds tableTabTypes{WorkTabKind::TableData, WorkTabKind::TableDesign};

} // namespace

TreeItemCommands::TreeItemCommands(ConnectionSessions* sessions, WorkTabs* tabs, DatabasePages* pages,
                                   TableClipboard* clipboard, UserWorkQuestion* userWork)
    : sessions(sessions)
    , tabs(tabs)
    , pages(pages)
    , clipboard(clipboard)
    , userWork(userWork)
{
}

// Every box and dialog that the commands show is parented to the session object's box parent.
QWidget* TreeItemCommands::window() const
{
    return sessions->boxParent();
}

// Only a DatabasePage tab counts here; open data or design tabs of its tables do not make the
// database open.
bool TreeItemCommands::isDatabaseOpen(QTreeWidgetItem* database) const
{
    return tabs->isOpen({WorkTabKind::DatabasePage}, WorkTabs::tableRefOf(database));
}

bool TreeItemCommands::isTableOpen(QTreeWidgetItem* table) const
{
    // A table item without a parent counts as closed before the tabs are asked.
    return table->parent() && tabs->isOpen(tableTabTypes, WorkTabs::tableRefOf(table));
}

void TreeItemCommands::closeDatabase(QTreeWidgetItem* database)
{
    // Identity and name are read before the close request, because the item pointer may be stale
    // once the close questions have run.
    const quint64 id = WorkTabs::identity(database);
    const QString name = database->text(0);
    // Each close may ask about unsaved changes and run an event loop.
    tabs->requestCloseOf({}, WorkTabs::tableRefOf(database));
    // Looked up again by identity; if the item has left the tree, only the status line follows,
    // using the name read earlier.
    database = tabs->itemInTree(id);
    if (database) {
        // The table children are deleted and the item collapsed, so the tree no longer lists the
        // tables of a closed database.
        qDeleteAll(database->takeChildren());
        database->setExpanded(false);
    }
    sessions->showStatus(QStringLiteral("Database ") + name + QStringLiteral(" closed."));
}

void TreeItemCommands::refreshDatabase(QTreeWidgetItem* database)
{
    // A database without a bridge is left untouched.
    if (!sessions->bridgeForItem(database))
        return;
    // The tables are listed again; a page is refreshed only when one is
    // open, never opened.
    pages->reloadTables(database);
    pages->refreshPage(WorkTabs::tableRefOf(database));
}

void TreeItemCommands::reopenDatabase(QTreeWidgetItem* database)
{
    // Children go first, so that openDatabaseItem starts from an empty, collapsed item.
    qDeleteAll(database->takeChildren());
    database->setExpanded(false);
    pages->openDatabaseItem(database);
}

void TreeItemCommands::newTable(QTreeWidgetItem* item)
{
    // A table item leads to its parent database, and any other item is used as it is; a table item
    // without a parent gives null and stops the command.
    QTreeWidgetItem* database = treeItemKind(item) == TableItemKind ? item->parent() : item;
    if (!database)
        return;
    DatabaseBridge* bridge = sessions->bridgeForItem(database);
    if (!bridge)
        return;
    const quint64 id = WorkTabs::identity(database);
    // reopenDatabaseLater(id) is the fallback given to TableCommands; on success the callback
    // reopens the database, if it is still in the tree, and reports the created table's name.
    TableCommands(window(), bridge, database->text(0), reopenDatabaseLater(id))
        .createTable([items = *this, id](const QString& created) {
            if (QTreeWidgetItem* again = items.tabs->itemInTree(id))
                TreeItemCommands(items).reopenDatabase(again);
            items.sessions->showStatus(QStringLiteral("Created table: ") + created);
        });
}

void TreeItemCommands::dropDatabase(QTreeWidgetItem* database)
{
    QTreeWidgetItem* connection = WorkTabs::connectionItemOf(database);
    // Held as a QPointer, so the relist and drop callbacks see null if the bridge object is
    // destroyed while the dialogs are open.
    const QPointer<DatabaseBridge> bridge = sessions->bridgeForItem(database);
    if (!bridge || !connection)
        return;
    const quint64 id = WorkTabs::identity(database);
    const quint64 connectionId = WorkTabs::identity(connection);
    const QString name = database->text(0);
    // Re-lists the connection's databases, but only while the connection item can still be found
    // by its identity.
    const auto relist = [items = *this, bridge, connectionId] {
        if (QTreeWidgetItem* connection = items.tabs->itemInTree(connectionId))
            items.sessions->relistDatabases(connection, bridge, QString());
    };
    // Routes the drop through the user-work question for this database (a TableRef with an empty
    // table name); `drop` runs only if every answer lets it go on.
    const auto askFirst = [items = *this, connectionId, name](std::function<void()> drop) {
        items.userWork->beforeDatabaseDrops({connectionId, name, QString()}, std::move(drop));
    };
    // After the drop the status is shown even when the connection has gone; otherwise the
    // database's tabs are closed, its item is deleted and the connection's database list is read
    // again.
    TableCommands(window(), bridge, name, relist).dropDatabase(askFirst, [items = *this, bridge, id, connectionId, name] {
        items.sessions->showStatus(QStringLiteral("Database dropped: ") + name);
        QTreeWidgetItem* connection = items.tabs->itemInTree(connectionId);
        if (!connection)
            return;
        items.tabs->closeTabsOf({connectionId, name, QString()});
        // Deleting a null pointer does nothing, so an item that has already left the tree is
        // skipped here.
        delete items.tabs->itemInTree(id);
        items.sessions->relistDatabases(connection, bridge, QString());
    });
}

void TreeItemCommands::closeTable(QTreeWidgetItem* table)
{
    // Asks for the table's data and design tabs to close; a table item without a parent is
    // ignored.
    if (table->parent())
        tabs->requestCloseOf(tableTabTypes, WorkTabs::tableRefOf(table));
}

void TreeItemCommands::designTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = sessions->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const TableRef ref = WorkTabs::tableRefOf(table);
    const quint64 id = WorkTabs::identity(table);
    auto* designer = new TableDesigner(ref.database, ref.table, bridge, window());
    // Plain pointers are captured instead of `this`, because the lambda outlives this call.
    ConnectionSessions* s = sessions;
    WorkTabs* t = tabs;
    // Made before the hand-over: a designer the tabs discard takes its
    // connection with it.
    QObject::connect(designer, &TableDesigner::schemaUpdated, s, [s, t, id](const QString& tableName) {
        s->showStatus(QStringLiteral("Table schema updated: ") + tableName);
        // The tree item shows the name the designer reports, if the item is still in the tree.
        if (QTreeWidgetItem* item = t->itemInTree(id))
            item->setText(0, tableName);
    });
    tabs->focusOrAdd(designer, QStringLiteral("Design: ") + ref.table, WorkTabs::kindName(WorkTabKind::TableDesign),
                     ref.database, ref.table, table, nullptr);
}

void TreeItemCommands::truncateTable(QTreeWidgetItem* table)
{
    if (!table->parent())
        return;
    const TableRef ref = WorkTabs::tableRefOf(table);
    // The connection is found again: it may have gone meanwhile.
    const auto reload = [items = *this, ref] {
        if (items.tabs->itemInTree(ref.connection))
            TreeItemCommands(items).reloadTable(ref);
    };
    TableCommands(window(), sessions->bridgeForItem(table), ref.database, reload)
        .truncateTable(ref.table, [items = *this, reload] {
            items.sessions->showStatus(QStringLiteral("Table truncated."));
            reload();
        });
}

// Returns a closure that looks the database up by identity when it runs and does nothing if the
// database has gone.
std::function<void()> TreeItemCommands::reopenDatabaseLater(quint64 database) const
{
    return [items = *this, database] {
        if (QTreeWidgetItem* again = items.tabs->itemInTree(database))
            TreeItemCommands(items).reopenDatabase(again);
    };
}

// Unlike reopenDatabaseLater, this one keeps the item's children and only calls pages->open on it.
std::function<void()> TreeItemCommands::openDatabaseLater(quint64 database) const
{
    return [items = *this, database] {
        if (QTreeWidgetItem* again = items.tabs->itemInTree(database))
            items.pages->open(again);
    };
}

void TreeItemCommands::reloadTable(const TableRef& table)
{
    // The page's row for the table is refreshed first, then every open data tab of that table
    // reloads its rows.
    pages->refreshTableMetadata(table);
    tabs->reloadTableData(table);
}

void TreeItemCommands::duplicateTable(QTreeWidgetItem* table, bool withData)
{
    DatabaseBridge* bridge = sessions->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    // The parent's identity is kept so the database can be reopened, listing the new copy, once
    // the duplicate ends.
    const quint64 databaseId = WorkTabs::identity(table->parent());
    const TableRef ref = WorkTabs::tableRefOf(table);
    const QString name = ref.table;
    TableCommands(window(), bridge, ref.database, reopenDatabaseLater(databaseId))
        .duplicateTable(name, withData, [items = *this, databaseId, name](const QString& copy) {
            if (QTreeWidgetItem* database = items.tabs->itemInTree(databaseId))
                TreeItemCommands(items).reopenDatabase(database);
            // For example, duplicating table "a" to "a_copy" shows: Table 'a' duplicated to
            // 'a_copy'.
            items.sessions->showStatus(QStringLiteral("Table '%1' duplicated to '%2'").arg(name, copy));
        });
}

void TreeItemCommands::refreshTables(QTreeWidgetItem* table)
{
    QTreeWidgetItem* database = table->parent();
    // A table item without a parent, or a database without a bridge, stops here.
    if (!database || !sessions->bridgeForItem(database))
        return;
    // The clicked item goes with its siblings once the new list is in.
    pages->relistTables(database, QStringLiteral("Refreshed %1 tables"));
}

void TreeItemCommands::executeSqlFile(QTreeWidgetItem* database)
{
    DatabaseBridge* bridge = sessions->bridgeForItem(database);
    if (!bridge)
        return;
    const quint64 id = WorkTabs::identity(database);
    const quint64 connectionId = WorkTabs::identity(WorkTabs::connectionItemOf(database));
    const QString name = database->text(0);
    ConnectionSessions* s = sessions;
    WorkTabs* t = tabs;
    DatabasePages* p = pages;
    // The script may run long after this menu: the items are found again
    // when it ends. Its statements may have changed any table's rows.
    TransferCommands(window(), bridge, name).executeSqlFile(window(), [s, t, p, id, connectionId, name](bool success) {
        if (QTreeWidgetItem* item = t->itemInTree(id))
            p->reloadTables(item);
        if (t->itemInTree(connectionId)) {
            p->refreshPage({connectionId, name, QString()});
            t->reloadTableData({connectionId, name, QString()});
        }
        s->showStatus(success ? QStringLiteral("SQL file executed; table list refreshed.")
                              : QStringLiteral("SQL file finished with errors — check the log."));
    });
}

void TreeItemCommands::dumpDatabase(QTreeWidgetItem* database)
{
    DatabaseBridge* bridge = sessions->bridgeForItem(database);
    const QString name = database->text(0);
    // The status is shown only when TransferCommands reports that the dump has started.
    if (bridge && TransferCommands(window(), bridge, name).dumpDatabase())
        sessions->showStatus(QStringLiteral("Started background dump for database: %1").arg(name));
}

void TreeItemCommands::pasteTables(QTreeWidgetItem* item, std::function<void()> pasted)
{
    // The same resolution as in newTable; a null database skips the bridge lookup.
    QTreeWidgetItem* database = treeItemKind(item) == TableItemKind ? item->parent() : item;
    DatabaseBridge* bridge = database ? sessions->bridgeForItem(database) : nullptr;
    if (!bridge)
        return;
    // The paste waits in dialogs: the item is found again afterwards, since
    // its connection may have been re-listed or closed meanwhile.
    const quint64 id = WorkTabs::identity(database);
    // Once the paste ends, the database is reopened if it is still in the tree, then the caller's
    // `pasted` runs if one was given.
    clipboard->pasteTables(database->text(0), bridge, [items = *this, id, pasted = std::move(pasted)] {
        if (QTreeWidgetItem* again = items.tabs->itemInTree(id))
            TreeItemCommands(items).reopenDatabase(again);
        if (pasted)
            pasted();
    });
}

void TreeItemCommands::copyTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = sessions->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const TableRef ref = WorkTabs::tableRefOf(table);
    // Puts a one-name table list on the clipboard, together with the bridge to read it through.
    clipboard->copyTables(ref.database, {ref.table}, bridge);
}

void TreeItemCommands::dropTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = sessions->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const quint64 id = WorkTabs::identity(table);
    const quint64 databaseId = WorkTabs::identity(table->parent());
    const TableRef ref = WorkTabs::tableRefOf(table);
    // openDatabaseLater is the fallback when the answer is lost; on success the item is deleted
    // before the database is opened again.
    TableDropper(window(), bridge, ref.database, openDatabaseLater(databaseId))
        .dropTable(ref.table, [items = *this, id, databaseId] {
        delete items.tabs->itemInTree(id);
        // The page shows the tables again and lists them in the tree; the
        // database stays open there (a double click's toggle would close it).
        if (QTreeWidgetItem* database = items.tabs->itemInTree(databaseId))
            items.pages->open(database);
        items.sessions->showStatus(QStringLiteral("Table dropped."));
    });
}

void TreeItemCommands::renameTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = sessions->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const quint64 id = WorkTabs::identity(table);
    const quint64 databaseId = WorkTabs::identity(table->parent());
    const TableRef ref = WorkTabs::tableRefOf(table);
    const QString oldName = ref.table;
    TableRenamer::askAndRename(
        window(), bridge, ref.database, oldName,
        [items = *this, id, databaseId, oldName](const QString& newName) {
            // The item is renamed in place, and the database is opened so its page shows the new
            // name before the rename is reported.
            if (QTreeWidgetItem* again = items.tabs->itemInTree(id))
                again->setText(0, newName);
            if (QTreeWidgetItem* database = items.tabs->itemInTree(databaseId))
                items.pages->open(database);
            TableRenamer::reportRenamed(items.window(), oldName, newName);
        },
        openDatabaseLater(databaseId));
}

void TreeItemCommands::exportTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = sessions->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const TableRef ref = WorkTabs::tableRefOf(table);
    // Only the table's name and database are passed on; the export chooses its own file and
    // format.
    TransferCommands(window(), bridge, ref.database).exportTable(ref.table);
}

void TreeItemCommands::dumpTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = sessions->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    // The same dump as the data tab's button: the runner asks for the file,
    // dumps behind its progress dialog and goes when done.
    const TableRef ref = WorkTabs::tableRefOf(table);
    auto* runner = new TableDumpRunner(ref.database, ref.table, bridge, window());
    // Forwards the runner's status messages to the session object's own statusMessage signal.
    QObject::connect(runner, &TableDumpRunner::statusMessage, sessions, &ConnectionSessions::statusMessage);
    runner->start();
}

void TreeItemCommands::importIntoTable(QTreeWidgetItem* table)
{
    DatabaseBridge* bridge = sessions->bridgeForItem(table);
    if (!bridge || !table->parent())
        return;
    const TableRef ref = WorkTabs::tableRefOf(table);
    // Nothing is reloaded when the import reports failure; a successful import refreshes the table
    // only while its connection is still in the tree.
    if (!TransferCommands(window(), bridge, ref.database).importIntoTable(ref.table))
        return;
    if (tabs->itemInTree(ref.connection))
        reloadTable(ref);
}
