/*
 * Keeps the main window's tabs tied to the tree. Each tab's widget carries dynamic properties for
 * its kind name, database, table, tree-item identity and connection identity. Tabs are found,
 * compared, retitled and closed by reading these properties. focusOrAdd reuses an equal tab or
 * adds a new one and retitles same-named tables of other databases. close() removes a tab and
 * resets the tree icons of whatever no remaining tab shows. Tree items are referred to by identity
 * numbers kept in the item's data, and are looked up again with itemInTree before use.
 */
#include "mainwindow/worktabs.h"

#include "grid/datatableviewer.h"
#include "mainwindow/treeitemkind.h"
#include "schema/designertitle.h"

#include <QIcon>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVariant>

namespace {

// Kind names are computed once, so the file-local helpers can compare them with the type property
// strings.
const QString tableDataType = WorkTabs::kindName(WorkTabKind::TableData);
const QString tableDesignType = WorkTabs::kindName(WorkTabKind::TableDesign);
const QString databasePageType = WorkTabs::kindName(WorkTabKind::DatabasePage);
const QString queryEditorType = WorkTabs::kindName(WorkTabKind::QueryEditor);

// Where an item keeps the identity number the tabs know it by.
constexpr int identityRole = Qt::UserRole + 16;

// Only table data and table design tabs mark their table item with the active icon and reset it on
// close.
bool opensFromTableItem(const QString& type)
{
    return type == tableDataType || type == tableDesignType;
}

// Query editors and any unknown type get an empty icon.
QIcon iconForType(const QString& type)
{
    if (type == tableDataType)
        return QIcon(QStringLiteral(":/icons/table.svg"));
    if (type == tableDesignType)
        return QIcon(QStringLiteral(":/icons/edit.svg"));
    if (type == databasePageType)
        return QIcon(QStringLiteral(":/icons/database_active.svg"));
    return QIcon();
}

// Title used when the same table name is open from two databases. For table "users" in database
// "shop", a data tab becomes "users (shop)" and a design tab "Design: users (shop)". Other kinds
// keep `fallback`.
QString clashTitle(const QString& type, const QString& db, const QString& table, const QString& fallback)
{
    if (type == tableDataType)
        return table + QStringLiteral(" (") + db + QLatin1Char(')');
    if (type == tableDesignType)
        return QStringLiteral("Design: ") + table + QStringLiteral(" (") + db + QLatin1Char(')');
    return fallback;
}

} // namespace

// Names of the dynamic QObject properties set on each tab's widget. A missing property reads back
// as an empty string or 0.
const char* const WorkTabs::typeProperty = "type";
const char* const WorkTabs::dbProperty = "db";
const char* const WorkTabs::tableProperty = "table";
const char* const WorkTabs::treeItemProperty = "treeItemPtr";
const char* const WorkTabs::connectionProperty = "connectionPtr";

QString WorkTabs::kindName(WorkTabKind kind)
{
    switch (kind) {
    case WorkTabKind::DatabasePage:
        return QStringLiteral("db_info");
    case WorkTabKind::TableData:
        return QStringLiteral("table_data");
    case WorkTabKind::TableDesign:
        return QStringLiteral("table_design");
    case WorkTabKind::QueryEditor:
        return QStringLiteral("query_editor");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

bool WorkTabs::isKind(const QWidget* page, WorkTabKind kind)
{
    // A null page is of no kind.
    return page && page->property(typeProperty).toString() == kindName(kind);
}

QStringList WorkTabs::kindNames(const WorkTabKinds& kinds)
{
    QStringList names;
    for (WorkTabKind kind : kinds)
        names.append(kindName(kind));
    return names;
}

WorkTabs::WorkTabs(QTabWidget* tabs, QTreeWidget* tree, QObject* parent)
    : QObject(parent)
    , m_tabs(tabs)
    , m_tree(tree)
{
}

// Returns the stored identity, or on first use takes the next value of one counter shared by every
// tree and stores it in column 0. The counter starts at 1, so 0 means "no item". Example: first
// call on item A gives 1, then item B gives 2, then A again gives 1.
quint64 WorkTabs::identity(QTreeWidgetItem* item)
{
    if (!item)
        return 0;
    const QVariant stored = item->data(0, identityRole);
    if (stored.isValid())
        return stored.toULongLong();
    static quint64 lastIdentity = 0;
    const quint64 id = ++lastIdentity;
    item->setData(0, identityRole, id);
    return id;
}

QTreeWidgetItem* WorkTabs::connectionItemOf(QTreeWidgetItem* item)
{
    // Walks up the parents until a connection item is found. Returns null when there is none
    // above.
    while (item && treeItemKind(item) != ConnectionItemKind)
        item = item->parent();
    return item;
}

// The connection identity may be assigned here on first use. A table item's database is its
// parent's text. Kinds other than table and database leave both the database and the table empty.
TableRef WorkTabs::tableRefOf(QTreeWidgetItem* item)
{
    TableRef ref;
    ref.connection = identity(connectionItemOf(item));
    const int kind = treeItemKind(item);
    if (kind == TableItemKind && item->parent()) {
        ref.database = item->parent()->text(0);
        ref.table = item->text(0);
    } else if (kind == DatabaseItemKind) {
        ref.database = item->text(0);
    }
    return ref;
}

QTreeWidgetItem* WorkTabs::itemInTree(quint64 id) const
{
    if (id == 0)
        return nullptr;
    // Linear walk over the whole tree. The identity of a deleted item matches nothing here, so a
    // stale id yields null.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if ((*it)->data(0, identityRole).toULongLong() == id)
            return *it;
    }
    return nullptr;
}

// Kind, connection, database and table must all match exactly. An empty table in `ref` matches
// only tabs without a table, such as database pages.
bool WorkTabs::showsTable(const QWidget* page, const QStringList& types, const TableRef& ref)
{
    return types.contains(page->property(typeProperty).toString())
        && page->property(connectionProperty).toULongLong() == ref.connection
        && page->property(dbProperty).toString() == ref.database
        && page->property(tableProperty).toString() == ref.table;
}

// Returns the first matching tab index, or -1 when none matches.
int WorkTabs::findTab(const QStringList& types, const TableRef& ref) const
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (showsTable(m_tabs->widget(i), types, ref))
            return i;
    }
    return -1;
}

// Gives every tab showing the same table name from a different database the title with its
// database appended, and sets *clashed when any exists. An empty table, as on database pages and
// query editors, never clashes. The same table name in the same database on another connection is
// not treated as a clash.
void WorkTabs::retitleClashes(const QString& db, const QString& table, bool* clashed)
{
    *clashed = false;
    if (table.isEmpty())
        return;
    for (int i = 0; i < m_tabs->count(); ++i) {
        const QWidget* page = m_tabs->widget(i);
        const QString pageDb = page->property(dbProperty).toString();
        if (page->property(tableProperty).toString() != table || pageDb == db)
            continue;
        *clashed = true;
        const QString type = page->property(typeProperty).toString();
        const QString current = m_tabs->tabText(i);
        const QString title = clashTitle(type, pageDb, table, current);
        // A tab with unsaved changes keeps its mark.
        m_tabs->setTabText(i, current.startsWith(QLatin1Char('*')) ? withModifiedMark(title) : title);
    }
}

void WorkTabs::focusOrAdd(QWidget* widget, const QString& title, const QString& type, const QString& db,
                          const QString& table, QTreeWidgetItem* item, QTreeWidgetItem* connection)
{
    // Connection tabs belong to the given connection item, or else the nearest one above `item`.
    // Both may be null, which gives identity 0.
    if (!connection)
        connection = connectionItemOf(item);
    const quint64 connectionId = identity(connection);

    // Query editors are never reused; each call adds a new one.
    if (type != queryEditorType) {
        const int found = findTab({type}, {connectionId, db, table});
        if (found >= 0) {
            // The caller handed over `widget`, so it is deleted when an equal tab is focused
            // instead. The tab's stored item identity is pointed at `item`, so a later close
            // resets the icon of the item now in the tree.
            delete widget;
            QWidget* page = m_tabs->widget(found);
            m_tabs->setCurrentIndex(found);
            if (item && opensFromTableItem(type)) {
                item->setIcon(0, QIcon(QStringLiteral(":/icons/table_active.svg")));
                page->setProperty(treeItemProperty, identity(item));
            }
            return;
        }
    }
    // With no widget and no equal tab, nothing is added.
    if (!widget)
        return;

    bool clashed = false;
    // Other tabs are retitled first, then the new tab takes its suffixed title too. Example:
    // "users" open from shop, then users opened from crm: the old tab becomes "users (shop)" and
    // the new one "users (crm)".
    retitleClashes(db, table, &clashed);
    const QString shownTitle = clashed ? clashTitle(type, db, table, title) : title;

    widget->setProperty(typeProperty, type);
    widget->setProperty(dbProperty, db);
    widget->setProperty(tableProperty, table);
    if (item)
        widget->setProperty(treeItemProperty, identity(item));
    // Without a connection item, the property stays unset and is read back as 0.
    if (connection)
        widget->setProperty(connectionProperty, connectionId);

    if (item && opensFromTableItem(type))
        item->setIcon(0, QIcon(QStringLiteral(":/icons/table_active.svg")));

    const int index = m_tabs->addTab(widget, iconForType(type), shownTitle);
    // Data viewers report unsaved changes, which mark their tab's title.
    if (auto* viewer = qobject_cast<DataTableViewer*>(widget)) {
        connect(viewer, &DataTableViewer::modificationChanged, this,
                [this, viewer](bool modified) { markModified(viewer, modified); });
    }
    m_tabs->setCurrentIndex(index);
    // Emitted only when a tab is added. The reuse path above returns without it, since the count
    // did not change.
    emit tabCountChanged();
}

// Clearing the database means close() resets no database item for this tab, and pagesOf with a
// database named no longer includes it.
void WorkTabs::moveToConnection(QWidget* page, QTreeWidgetItem* connection)
{
    page->setProperty(connectionProperty, identity(connection));
    page->setProperty(dbProperty, QString());
}

void WorkTabs::markModified(QWidget* page, bool modified)
{
    // A page that is no longer a tab is ignored. The title is set only when adding or removing the
    // mark changes it.
    const int index = m_tabs->indexOf(page);
    if (index < 0)
        return;
    const QString title = m_tabs->tabText(index);
    const QString marked = modified ? withModifiedMark(title) : withoutModifiedMark(title);
    if (marked != title)
        m_tabs->setTabText(index, marked);
}

// All properties are read before removeTab. deleteLater destroys the page only after control
// returns to the event loop.
void WorkTabs::close(int index)
{
    QWidget* page = m_tabs->widget(index);
    if (!page)
        return;
    const QString db = page->property(dbProperty).toString();
    const QString type = page->property(typeProperty).toString();
    const quint64 connectionId = page->property(connectionProperty).toULongLong();
    const quint64 itemId = page->property(treeItemProperty).toULongLong();

    m_tabs->removeTab(index);
    page->deleteLater();

    // Scans the tabs that remain after the removal. An item identity of 0 never counts as still
    // open.
    bool itemStillOpen = false;
    bool databaseStillOpen = false;
    for (int i = 0; i < m_tabs->count(); ++i) {
        const QWidget* other = m_tabs->widget(i);
        itemStillOpen = itemStillOpen || (itemId != 0 && other->property(treeItemProperty).toULongLong() == itemId);
        databaseStillOpen = databaseStillOpen
            || (other->property(dbProperty).toString() == db
                && other->property(connectionProperty).toULongLong() == connectionId);
    }

    // The table item's icon returns to normal only when no remaining tab points at the same item
    // and the item is still in the tree.
    if (itemId != 0 && opensFromTableItem(type) && !itemStillOpen) {
        if (QTreeWidgetItem* item = itemInTree(itemId))
            item->setIcon(0, QIcon(QStringLiteral(":/icons/table.svg")));
    }

    // The tab's own connection's database item is reset, not one of the
    // same name on another connection.
    if (!db.isEmpty() && !databaseStillOpen) {
        // Only direct children of that connection item are checked. The first database child with
        // the name is collapsed and its child items are deleted, so their identities can no longer
        // be found.
        if (QTreeWidgetItem* connection = itemInTree(connectionId)) {
            for (int i = 0; i < connection->childCount(); ++i) {
                QTreeWidgetItem* child = connection->child(i);
                if (treeItemKind(child) != DatabaseItemKind || child->text(0) != db)
                    continue;
                child->setIcon(0, QIcon(QStringLiteral(":/icons/database.svg")));
                child->setExpanded(false);
                qDeleteAll(child->takeChildren());
                break;
            }
        }
    }
    emit tabCountChanged();
}

QList<QWidget*> WorkTabs::pagesOf(const TableRef& ref) const
{
    QList<QWidget*> pages;
    // A ref without a connection yields no pages. An empty database takes every tab of the
    // connection.
    for (int i = 0; ref.connection != 0 && i < m_tabs->count(); ++i) {
        QWidget* page = m_tabs->widget(i);
        if (page->property(connectionProperty).toULongLong() == ref.connection
            && (ref.database.isEmpty() || page->property(dbProperty).toString() == ref.database))
            pages.append(page);
    }
    return pages;
}

void WorkTabs::closeTabsOf(const TableRef& ref)
{
    const QList<QWidget*> pages = pagesOf(ref);
    // Each page's index is looked up again because close() removes tabs at once and shifts the
    // indices of later tabs.
    for (auto it = pages.crbegin(); it != pages.crend(); ++it)
        close(m_tabs->indexOf(*it));
}

bool WorkTabs::isOpen(const WorkTabKinds& types, const TableRef& ref) const
{
    // A ref without a connection is never open.
    return ref.connection != 0 && findTab(kindNames(types), ref) >= 0;
}

QList<QWidget*> WorkTabs::tabsOf(const WorkTabKinds& types, const TableRef& ref) const
{
    QList<QWidget*> found;
    const QStringList names = kindNames(types);
    // With no table named, each page's own table is used, so every table (and tableless tab) of
    // that database matches.
    for (int i = 0; ref.connection != 0 && i < m_tabs->count(); ++i) {
        QWidget* page = m_tabs->widget(i);
        TableRef wanted = ref;
        if (wanted.table.isEmpty())
            wanted.table = page->property(tableProperty).toString();
        if (showsTable(page, names, wanted))
            found.append(page);
    }
    return found;
}

// Goes from the last tab to the first, because a receiver of tabCloseRequested may remove the tab
// at once; lower indices then stay valid. Unlike pagesOf, the database is compared exactly, so an
// empty database matches only tabs without one.
void WorkTabs::requestCloseOf(const WorkTabKinds& types, const TableRef& ref)
{
    if (ref.connection == 0)
        return;
    const QStringList names = kindNames(types);
    for (int i = m_tabs->count() - 1; i >= 0; --i) {
        const QWidget* page = m_tabs->widget(i);
        if ((types.isEmpty() || names.contains(page->property(typeProperty).toString()))
            && page->property(connectionProperty).toULongLong() == ref.connection
            && page->property(dbProperty).toString() == ref.database
            && (ref.table.isEmpty() || page->property(tableProperty).toString() == ref.table))
            emit m_tabs->tabCloseRequested(i);
    }
}

// A table item brings forward its first data or design tab in tab order, and a database item its
// database page. Other items, or items with no tab, change nothing.
void WorkTabs::focusTabOf(QTreeWidgetItem* item)
{
    const int kind = treeItemKind(item);
    const quint64 connectionId = identity(connectionItemOf(item));
    int found = -1;
    if (kind == TableItemKind && item->parent())
        found = findTab({tableDataType, tableDesignType}, {connectionId, item->parent()->text(0), item->text(0)});
    else if (kind == DatabaseItemKind)
        found = findTab({databasePageType}, {connectionId, item->text(0), QString()});
    if (found >= 0)
        m_tabs->setCurrentIndex(found);
}

// Calls loadData on each data tab that tabsOf finds for the ref, so an empty table name reloads
// every table of that database.
void WorkTabs::reloadTableData(const TableRef& ref) const
{
    const QList<QWidget*> pages = tabsOf({WorkTabKind::TableData}, ref);
    for (QWidget* page : pages) {
        if (auto* viewer = qobject_cast<DataTableViewer*>(page))
            viewer->loadData();
    }
}
