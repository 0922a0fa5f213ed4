#pragma once

#include "core/tableref.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// What a work tab shows. Each kind is carried by its tab's widget under its
// name (WorkTabs::kindName) in the type property.
enum class WorkTabKind { DatabasePage, TableData, TableDesign, QueryEditor };
using WorkTabKinds = QList<WorkTabKind>;

// The main window's work tabs: finds an equal tab again or adds a new one,
// tags every tab with what it shows (kind, connection, database, table,
// tree item), keeps table titles apart across databases, keeps the tree's
// icons in step and brings a tab forward from a click in the tree.
//
// A tab belongs to the connection it was opened for: the same table of two
// connections gives two tabs. Tree items are known to the tabs by an
// identity number stored in the item, never by address, so a deleted item's
// number is never taken by a new one; an item is followed only after it was
// found among the tree's current items, since re-listing a connection or a
// database deletes its items.
class WorkTabs : public QObject
{
    Q_OBJECT

public:
    WorkTabs(QTabWidget* tabs, QTreeWidget* tree, QObject* parent = nullptr);

    // Property names and kinds carried by every tab's widget.
    static const char* const typeProperty;
    static const char* const dbProperty;
    static const char* const tableProperty;
    static const char* const treeItemProperty;
    static const char* const connectionProperty;

    // "db_info", "table_data", "table_design" or "query_editor".
    static QString kindName(WorkTabKind kind);
    // True when `page` is a tab of that kind.
    static bool isKind(const QWidget* page, WorkTabKind kind);

    // Takes `widget`: it ends in a tab, or is destroyed before this returns
    // when an equal tab is focused instead. `connection` is the connection
    // item the tab works on; when null it is the nearest connection above
    // `item`.
    void focusOrAdd(QWidget* widget, const QString& title, const QString& type, const QString& db,
                    const QString& table, QTreeWidgetItem* item, QTreeWidgetItem* connection);
    // Removes the tab at `index` (its widget deleted later) and resets the
    // tree icons of what is no longer open.
    void close(int index);
    // Closes every tab of the connection `ref` names (of its database only,
    // when one is named), without questions, from the last tab to the first.
    void closeTabsOf(const TableRef& ref);
    // The tabs closeTabsOf(ref) closes, in tab order.
    QList<QWidget*> pagesOf(const TableRef& ref) const;
    // True when a tab of one of `types` shows that database (and table) of
    // `connection`.
    bool isOpen(const WorkTabKinds& types, const TableRef& ref) const;
    // The tabs of one of `types` showing that database (and table, when
    // given) of `connection`, in tab order.
    QList<QWidget*> tabsOf(const WorkTabKinds& types, const TableRef& ref) const;
    // Asks the tab widget to close every tab of one of `types` (of any type
    // for an empty list) showing that database (and table, when given) of
    // `connection`, from the last tab to the first, as its close buttons do
    // (each close may ask first).
    void requestCloseOf(const WorkTabKinds& types, const TableRef& ref);
    // Reloads the current page of every data tab of that table of
    // `connection` (of every table of the database, for an empty table
    // name), after its rows changed behind the tabs' backs.
    void reloadTableData(const TableRef& ref) const;
    // `page` (a query tab) works on another connection from now on: it
    // belongs to that connection item, on no database of the tree.
    void moveToConnection(QWidget* page, QTreeWidgetItem* connection);
    // The tab widget the tabs are in.
    QTabWidget* tabWidget() const { return m_tabs; }
    // A click on a table or database item brings its tab forward.
    void focusTabOf(QTreeWidgetItem* item);
    // Puts the "* " of unsaved changes in front of the title of `page`'s
    // tab, or takes it away.
    void markModified(QWidget* page, bool modified);

    // The connection item above `item` (or `item` itself), or null.
    static QTreeWidgetItem* connectionItemOf(QTreeWidgetItem* item);
    // The identity of `item` (given on first use, unique for the process;
    // 0 for no item).
    static quint64 identity(QTreeWidgetItem* item);
    // What a tree item names: a table item its table, a database item its
    // database (no table), a connection item its connection; always on the
    // item's own connection.
    static TableRef tableRefOf(QTreeWidgetItem* item);
    // The tree item whose identity is `id`, when it is still in the tree.
    QTreeWidgetItem* itemInTree(quint64 id) const;

signals:
    // The number of tabs changed: the window shows the welcome page or the tabs.
    void tabCountChanged();

private:
    // True when `page` is a tab of one of `types` on that connection, database and table.
    static bool showsTable(const QWidget* page, const QStringList& types, const TableRef& ref);
    // The first tab, in tab order, of one of `types` on that connection, database and table.
    int findTab(const QStringList& types, const TableRef& ref) const;
    // The names of `kinds`.
    static QStringList kindNames(const WorkTabKinds& kinds);
    void retitleClashes(const QString& db, const QString& table, bool* clashed);

    QTabWidget* m_tabs;
    QTreeWidget* m_tree;
};
