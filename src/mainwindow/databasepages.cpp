/*
 * Opens and tracks the database work tabs and keeps them tied to the connection tree. A page is
 * found by the connection identity stored as a property on its tab plus its database name, and
 * each new page has its signals wired here to handlers that open data viewers and designers,
 * mirror table names into the tree, and copy or paste through the shared table clipboard. Tree
 * items are looked up again by identity instead of being held, because a connection can be
 * re-listed or dropped while work is still running. Callbacks that outlive a call guard pages and
 * bridges with QPointer, and table listings are read asynchronously through a QFutureWatcher.
 */
#include "mainwindow/databasepages.h"

#include "core/countedtext.h"
#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/databasepage.h"
#include "mainwindow/mainwindowstyle.h"
#include "mainwindow/namelisting.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tablelistmenu.h"
#include "mainwindow/tabtransferrequests.h"
#include "mainwindow/treechilditems.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/worktabs.h"
#include "schema/tabledesigner.h"
#include "widgets/themehelpers.h"

#include <QFutureWatcher>
#include <QIcon>
#include <QLineEdit>
#include <QToolButton>
#include <QPointer>
#include <QTabWidget>
#include <QTreeWidgetItem>

DatabasePages::DatabasePages(ConnectionSessions* sessions, QTabWidget* tabs, WorkTabs* workTabs,
                             TableClipboard* clipboard, QObject* parent)
    : QObject(parent)
    , m_sessions(sessions)
    , m_tabs(tabs)
    , m_workTabs(workTabs)
    , m_clipboard(clipboard)
{
}

// Only direct children of database kind whose text matches exactly (case-sensitive) count; a null
// connection item yields null.
QTreeWidgetItem* DatabasePages::findDatabaseItem(QTreeWidgetItem* connectionItem, const QString& database)
{
    if (!connectionItem)
        return nullptr;
    for (int i = 0; i < connectionItem->childCount(); ++i) {
        QTreeWidgetItem* child = connectionItem->child(i);
        if (treeItemKind(child) == DatabaseItemKind && child->text(0) == database)
            return child;
    }
    return nullptr;
}

// A zero connection never matches. The table field of the ref is ignored; the database name is
// compared with the given sensitivity, and the first matching tab wins.
DatabasePage* DatabasePages::find(const TableRef& database, Qt::CaseSensitivity sensitivity) const
{
    if (!database.connection)
        return nullptr;
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* page = qobject_cast<DatabasePage*>(m_tabs->widget(i));
        if (WorkTabs::isKind(page, WorkTabKind::DatabasePage)
            && page->property(WorkTabs::connectionProperty).toULongLong() == database.connection
            && page->databaseName().compare(database.database, sensitivity) == 0)
            return page;
    }
    return nullptr;
}

// Null when the page's connection is no longer in the tree.
QTreeWidgetItem* DatabasePages::connectionItemOf(const DatabasePage* page) const
{
    return m_workTabs->itemInTree(page->property(WorkTabs::connectionProperty).toULongLong());
}

QTreeWidgetItem* DatabasePages::databaseItemOf(const DatabasePage* page) const
{
    return findDatabaseItem(connectionItemOf(page), page->databaseName());
}

// Any child with exactly that text matches, whatever its kind; null when the database item cannot
// be found.
QTreeWidgetItem* DatabasePages::tableItemOf(const DatabasePage* page, const QString& table) const
{
    QTreeWidgetItem* databaseItem = databaseItemOf(page);
    for (int i = 0; databaseItem && i < databaseItem->childCount(); ++i) {
        if (databaseItem->child(i)->text(0) == table)
            return databaseItem->child(i);
    }
    return nullptr;
}

// An existing page for the same connection and database is brought forward and refreshed instead
// of opening a second one.
void DatabasePages::open(QTreeWidgetItem* databaseItem)
{
    QTreeWidgetItem* connectionItem = WorkTabs::connectionItemOf(databaseItem);
    DatabaseBridge* bridge = m_sessions->bridgeForItem(databaseItem);
    if (!bridge || !connectionItem)
        return;
    const QString database = databaseItem->text(0);

    // The empty third field leaves the table out of the ref, since a page stands for a whole
    // database.
    if (DatabasePage* page = find({WorkTabs::identity(connectionItem), database, QString()})) {
        m_tabs->setCurrentWidget(page);
        page->refresh();
        return;
    }

    // The new page starts its refresh before it is added to the tabs.
    DatabasePage* page = createPage(database, bridge, connectionItem);
    page->refresh();
    m_workTabs->focusOrAdd(page, database, WorkTabs::kindName(WorkTabKind::DatabasePage), database, QString(), databaseItem, connectionItem);
}

DatabasePage* DatabasePages::createPage(const QString& database, DatabaseBridge* bridge,
                                        QTreeWidgetItem* connectionItem)
{
    auto* page = new DatabasePage(database, bridge, connectionItem);
    connect(page, &DatabasePage::statusMessage, this,
            [this](const QString& message) { m_sessions->showStatus(message); });
    connect(page, &DatabasePage::tableOpenRequested, this, [this, page](const QString& table) { openTable(page, table); });
    connect(page, &DatabasePage::tableDesignRequested, this,
            [this, page](const QString& table) { designTable(page, table); });
    connect(page, &DatabasePage::tableNamesChanged, this,
            [this, page](const QStringList& names) { showTableNames(page, names); });
    connect(page, &DatabasePage::copyTablesRequested, this,
            [this, page](const QStringList& tables) { copyTables(page, tables); });
    connect(page, &DatabasePage::pasteTablesRequested, this, [this, page] { pasteTables(page); });
    // The list's right-click menu is built per request in showListMenu.
    connect(page->tableList(), &QWidget::customContextMenuRequested, this,
            [this, page](const QPoint& pos) { showListMenu(page, pos); });
    return page;
}

// Does nothing once the page has lost its bridge or its connection has left the tree.
void DatabasePages::openTable(DatabasePage* page, const QString& table, bool reportMetadata)
{
    QTreeWidgetItem* connectionItem = connectionItemOf(page);
    if (page->bridge() && connectionItem)
        openTableTab({WorkTabs::identity(connectionItem), page->databaseName(), table}, page->bridge(),
                     tableItemOf(page, table), reportMetadata);
}

void DatabasePages::openTableItem(QTreeWidgetItem* item)
{
    DatabaseBridge* bridge = m_sessions->bridgeForItem(item);
    // A tree item without a parent cannot yield a connection and database, so it is skipped.
    if (!bridge || !item->parent())
        return;
    openTableTab(WorkTabs::tableRefOf(item), bridge, item, true);
}

void DatabasePages::openTableTab(const TableRef& table, DatabaseBridge* bridge, QTreeWidgetItem* tableItem,
                                 bool reportMetadata)
{
    // A new viewer is created on every call; focusOrAdd decides whether it becomes a tab.
    auto* viewer = new DataTableViewer(table.database, table.table, bridge, m_sessions->boxParent());
    TabTransferRequests::handle(viewer);
    connect(viewer, &DataTableViewer::queryExecuted, this,
            [this](const QString& sql) { m_sessions->showStatement(QStringLiteral("[System SQL]: ") + sql); });
    connect(viewer, &DataTableViewer::statusMessage, this,
            [this](const QString& message, int timeout) { m_sessions->showStatus(message, timeout); });
    if (reportMetadata) {
        // The statistics go to the page of this tab's own connection.
        const quint64 connectionId = table.connection;
        // Only the connection id is captured, so a viewer outliving its tree item does not hold a
        // stale pointer; the page is looked up again on each change.
        connect(viewer, &DataTableViewer::tableMetadataChanged, this,
                [this, connectionId](const QString& db, const QString& changed) {
                    if (m_workTabs->itemInTree(connectionId))
                        refreshTableMetadata({connectionId, db, changed});
                });
    }
    m_workTabs->focusOrAdd(viewer, table.table, WorkTabs::kindName(WorkTabKind::TableData), table.database,
                           table.table, tableItem, m_workTabs->itemInTree(table.connection));
}

void DatabasePages::showListMenu(DatabasePage* page, const QPoint& pos)
{
    // The menu lives on the stack for the duration of exec.
    TableListMenu menu(m_sessions, m_workTabs, this, m_clipboard, page);
    menu.exec(pos);
}

void DatabasePages::designTable(DatabasePage* page, const QString& table, AfterDesignSave after)
{
    DatabaseBridge* bridge = page->bridge();
    QTreeWidgetItem* connectionItem = connectionItemOf(page);
    if (!bridge || !connectionItem)
        return;
    const QString database = page->databaseName();
    QTreeWidgetItem* tableItem = tableItemOf(page, table);

    // After a save, the page either gets its Modified Date cell stamped (StampModifiedDate) or a
    // full refresh, chosen by `after`.
    auto* designer = new TableDesigner(database, table, bridge, m_sessions->boxParent());
    const QPointer<DatabasePage> guardedPage(page);
    connect(designer, &TableDesigner::schemaUpdated, this, [this, guardedPage, after, table](const QString& name) {
        m_sessions->showStatus(QStringLiteral("Table schema updated: ") + name);
        // The page may have been closed while the design tab stayed open.
        if (!guardedPage)
            return;
        if (after == AfterDesignSave::StampModifiedDate)
            guardedPage->stampModifiedDate(table);
        else
            guardedPage->refresh();
    });
    m_workTabs->focusOrAdd(designer, QStringLiteral("Design: ") + table, WorkTabs::kindName(WorkTabKind::TableDesign), database,
                            table, tableItem, connectionItem);
}

// Replaces the database item's children only when they differ from the names, so tree items others
// hold survive refreshes that change nothing.
void DatabasePages::showTableNames(DatabasePage* page, const QStringList& names)
{
    QTreeWidgetItem* databaseItem = databaseItemOf(page);
    if (!databaseItem)
        return;
    // Items others hold (menus, tabs) stay valid when nothing changed.
    QStringList present;
    for (int i = 0; i < databaseItem->childCount(); ++i) {
        if (treeItemKind(databaseItem->child(i)) == TableItemKind)
            present.append(databaseItem->child(i)->text(0));
    }
    // A non-table child such as the loading placeholder makes the counts differ: one placeholder
    // child gives present.size() 0 against childCount() 1, so the children are replaced even when
    // names is also empty.
    if (present.size() != databaseItem->childCount() || present != names)
        TreeChildItems::replace(databaseItem, names, TableItemKind);
}

void DatabasePages::copyTables(DatabasePage* page, const QStringList& tables)
{
    if (!page->bridge())
        return;
    // The status line shows how many tables are being copied, before the clipboard starts.
    m_sessions->showStatus(
        QStringLiteral("Copying %1...").arg(countedText(tables.size(), QStringLiteral("table"), QStringLiteral("tables"))));
    m_clipboard->copyTables(page->databaseName(), tables, page->bridge());
}

void DatabasePages::pasteTables(DatabasePage* page)
{
    if (!page->bridge())
        return;
    const QPointer<DatabasePage> guardedPage(page);
    // The paste may finish after the page closed; the guard then skips the refresh and the status
    // message.
    m_clipboard->pasteTables(page->databaseName(), page->bridge(), [this, guardedPage] {
        if (!guardedPage)
            return;
        guardedPage->refresh();
        m_sessions->showStatus(QStringLiteral("Tables pasted into database."));
    });
}

// Returns false when no page is open for that connection and database, so the caller knows nothing
// was refreshed.
bool DatabasePages::refreshPage(const TableRef& database)
{
    DatabasePage* page = find(database);
    if (!page)
        return false;
    page->refresh();
    return true;
}

void DatabasePages::refreshTableMetadata(const TableRef& ref)
{
    // The database is matched ignoring case, since names reported by viewers may differ in case
    // from the page's.
    if (DatabasePage* page = find(ref, Qt::CaseInsensitive))
        page->refreshTable(ref.table);
}

// Marks the item active, then opens its page; the table list is read only the first time, when the
// item has no children yet.
void DatabasePages::openDatabaseItem(QTreeWidgetItem* item)
{
    DatabaseBridge* bridge = m_sessions->bridgeForItem(item);
    if (!bridge)
        return;
    const QString name = item->text(0);
    item->setIcon(0, QIcon(QStringLiteral(":/icons/database_active.svg")));
    // With children already present a double open toggles expansion and refreshes the page without
    // re-listing.
    if (item->childCount() > 0) {
        item->setExpanded(!item->isExpanded());
        open(item);
        return;
    }

    m_sessions->showStatus(QStringLiteral("Loading tables for ") + name + QStringLiteral("..."));
    // The listing is asynchronous, so the page opens before the tree has its table names.
    relistTables(item, QStringLiteral("Tables loaded."));
    open(item);
}

// `doneMessage` may hold %1 for the count and %2 for the database name; both are filled only after
// a successful listing.
void DatabasePages::relistTables(QTreeWidgetItem* databaseItem, const QString& doneMessage)
{
    DatabaseBridge* bridge = m_sessions->bridgeForItem(databaseItem);
    if (!bridge)
        return;
    const QString database = databaseItem->text(0);
    // The tables listed before stay while the list is read: a listing that
    // fails must not empty the tree.
    if (databaseItem->childCount() == 0)
        new QTreeWidgetItem(databaseItem, QStringList{QStringLiteral("Loading tables...")});
    databaseItem->setExpanded(true);

    // The item may be deleted while the names are read (its connection
    // re-listed or disconnected): it is found again by its identity.
    const quint64 itemId = WorkTabs::identity(databaseItem);
    const QPointer<DatabaseBridge> lister(bridge);
    // The watcher is parented to this object and deletes itself once finished.
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, itemId, lister, database, doneMessage] {
        watcher->deleteLater();
        QTreeWidgetItem* item = m_workTabs->itemInTree(itemId);
        // The answer is dropped when the item is gone, the bridge was destroyed, or the item now
        // belongs to a different bridge (a reconnect), so an old listing never overwrites a newer
        // session's tree.
        if (!item || !lister || m_sessions->bridgeForItem(item) != lister.data())
            return;
        const QueryResult listing = watcher->result();
        if (!listing.error.isEmpty()) {
            // On failure only the placeholder goes; tables listed earlier stay in the tree.
            TreeChildItems::dropPlaceholders(item);
            m_sessions->showStatus(QStringLiteral("Could not list the tables of %1: %2").arg(database, listing.error));
            return;
        }
        const QStringList names = NameListing::names(listing);
        TreeChildItems::replace(item, names, TableItemKind);
        item->setExpanded(true);
        QString message = doneMessage;
        // For "Refreshed %1 tables in %2" the count goes through withCount and the database then
        // fills %2; "Tables loaded." has no %2 and is left as it is.
        message = withCount(message, names.size());
        if (message.contains(QLatin1String("%2")))
            message = message.arg(database);
        m_sessions->showStatus(message);
    });
    // The future is set after the finished connection exists, so an answer that arrives at once is
    // not missed.
    watcher->setFuture(NameListing::tables(bridge, database));
}

void DatabasePages::reloadTables(QTreeWidgetItem* databaseItem)
{
    // Items of any other kind are ignored.
    if (treeItemKind(databaseItem) == DatabaseItemKind)
        relistTables(databaseItem, QStringLiteral("Refreshed %1 tables in %2"));
}

