#pragma once

#include "core/tableref.h"

#include <QObject>
#include <QString>
#include <QStringList>

class ConnectionSessions;
class DatabaseBridge;
class DatabasePage;
class QPoint;
class QTabWidget;
class QTreeWidgetItem;
class TableClipboard;
class WorkTabs;

// The window's database pages: opens the page of a database item (or brings
// an open one forward and refreshes it), wires what a page asks for (data
// and design tabs, the tree's table children, copy and paste), and finds a
// page again by its connection and its database, so that a same-named
// database of another server, or a tab titled like the database, never
// stands in for it.
class DatabasePages : public QObject
{
    Q_OBJECT

public:
    DatabasePages(ConnectionSessions* sessions, QTabWidget* tabs, WorkTabs* workTabs, TableClipboard* clipboard,
                  QObject* parent);

    // Opens the page of `databaseItem`'s database on its connection, or
    // focuses and refreshes the one that is open. Nothing when that
    // connection is not open.
    void open(QTreeWidgetItem* databaseItem);

    // The open page of the database `database` names on its connection, or
    // null.
    DatabasePage* find(const TableRef& database, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) const;
    // Refreshes that page; false when none is open.
    bool refreshPage(const TableRef& database);
    // Re-reads one table's statistics into its row of the page of its
    // database (database and table matched ignoring case); nothing when
    // there is no such page or row.
    void refreshTableMetadata(const TableRef& ref);

    // A double click on a database item: lists its tables under it (or
    // folds it) and opens its page.
    void openDatabaseItem(QTreeWidgetItem* item);
    // Replaces a database item's children with its tables, read through its
    // connection's bridge, then shows `doneMessage` (its "%1", if any, is
    // the number of tables, its "%2" the database). The children stay while
    // the names are read (a placeholder stands in when there are none), and
    // stay when the listing fails, which the status bar tells. A list that
    // arrives after the item went, or after its connection ended, changes
    // nothing.
    void relistTables(QTreeWidgetItem* databaseItem, const QString& doneMessage);

    // Re-lists a database item's tables under it ("Refreshed %1 tables in %2").
    void reloadTables(QTreeWidgetItem* databaseItem);

    // The first child of `connectionItem` that is the database item named
    // `database` (exactly), or null.
    static QTreeWidgetItem* findDatabaseItem(QTreeWidgetItem* connectionItem, const QString& database);

    // A double click on a table item opens the table's data tab.
    void openTableItem(QTreeWidgetItem* item);
    // Opens (or focuses) the data tab of a table. `tableItem`
    // may be null; with `reportMetadata` the tab's changes of the table's
    // statistics reach the database page of that connection.
    void openTableTab(const TableRef& table, DatabaseBridge* bridge, QTreeWidgetItem* tableItem, bool reportMetadata);

    // What a page asks for, also run by its list's menu. A data tab opened
    // with `reportMetadata` sends its changes of the table's statistics to
    // the page.
    void openTable(DatabasePage* page, const QString& table, bool reportMetadata = false);
    // After the designer saved: the page is refreshed, or with
    // StampModifiedDate only the table's Modified Date is written.
    enum class AfterDesignSave { RefreshPage, StampModifiedDate };
    void designTable(DatabasePage* page, const QString& table, AfterDesignSave after = AfterDesignSave::RefreshPage);
    void copyTables(DatabasePage* page, const QStringList& tables);
    void pasteTables(DatabasePage* page);

    // The page's connection item, while it is in the tree.
    QTreeWidgetItem* connectionItemOf(const DatabasePage* page) const;

private:
    DatabasePage* createPage(const QString& database, DatabaseBridge* bridge, QTreeWidgetItem* connectionItem);
    // The page's database item, while it is in the tree.
    QTreeWidgetItem* databaseItemOf(const DatabasePage* page) const;
    // The tree item of one of the page's tables, or null.
    QTreeWidgetItem* tableItemOf(const DatabasePage* page, const QString& table) const;

    void showTableNames(DatabasePage* page, const QStringList& names);
    void showListMenu(DatabasePage* page, const QPoint& pos);

    ConnectionSessions* m_sessions;
    QTabWidget* m_tabs;
    WorkTabs* m_workTabs;
    TableClipboard* m_clipboard;
};
