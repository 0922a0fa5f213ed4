#pragma once

#include "core/tableref.h"

#include <QString>

#include <functional>

class ConnectionSessions;
class DatabasePages;
class QWidget;
class TableClipboard;
class UserWorkQuestion;
class WorkTabs;
class QTreeWidgetItem;

// What the tree's menus do to a database or a table item: open and close,
// refresh, create, truncate, duplicate, design, and drop a database. Each
// command acts on the server of the item's own connection and on the tabs
// of that connection only; an item that a dialog's event loop may have
// removed is looked up again before it is touched.
class TreeItemCommands
{
public:
    TreeItemCommands(ConnectionSessions* sessions, WorkTabs* tabs, DatabasePages* pages, TableClipboard* clipboard,
                     UserWorkQuestion* userWork);

    // A database is open while its page is a tab; a table while its data or
    // design tab is.
    bool isDatabaseOpen(QTreeWidgetItem* database) const;
    bool isTableOpen(QTreeWidgetItem* table) const;

    void closeDatabase(QTreeWidgetItem* database);
    // Lists the database's tables again and refreshes its page when it is
    // open.
    void refreshDatabase(QTreeWidgetItem* database);
    // `item` is the database item or one of its tables.
    void newTable(QTreeWidgetItem* item);
    // Asks for the typed name, then about the user's work in the tabs the
    // database takes with it, then drops it.
    void dropDatabase(QTreeWidgetItem* database);
    // Runs a script file against the database; when it ends, the tree and
    // the database's page list the tables again.
    void executeSqlFile(QTreeWidgetItem* database);
    void dumpDatabase(QTreeWidgetItem* database);
    // `item` is the database item or one of its tables: pastes the
    // clipboard's tables into that database and lists its tables again once
    // every table was pasted; then `pasted` runs.
    void pasteTables(QTreeWidgetItem* item, std::function<void()> pasted = {});

    void closeTable(QTreeWidgetItem* table);
    void designTable(QTreeWidgetItem* table);
    void truncateTable(QTreeWidgetItem* table);
    void duplicateTable(QTreeWidgetItem* table, bool withData);
    // Lists the tables of the table's database again.
    void refreshTables(QTreeWidgetItem* table);
    void copyTable(QTreeWidgetItem* table);
    void dropTable(QTreeWidgetItem* table);
    void renameTable(QTreeWidgetItem* table);
    void exportTable(QTreeWidgetItem* table);
    // Dumps the table into an SQL file, as its data tab's button does.
    void dumpTable(QTreeWidgetItem* table);
    void importIntoTable(QTreeWidgetItem* table);

private:
    // After the rows of a table changed: its page row and its open data tabs.
    void reloadTable(const TableRef& table);
    // The database item loses its tables and is opened again, as a double
    // click opens it.
    void reopenDatabase(QTreeWidgetItem* database);
    // Reopens (or opens, re-listing its tables and refreshing its page) the
    // database item of that identity, when it is still in the tree: what a
    // command whose answer was lost reads again.
    std::function<void()> reopenDatabaseLater(quint64 database) const;
    std::function<void()> openDatabaseLater(quint64 database) const;

    // Boxes and dialogs are parented to the window.
    QWidget* window() const;

    ConnectionSessions* sessions;
    WorkTabs* tabs;
    DatabasePages* pages;
    TableClipboard* clipboard;
    UserWorkQuestion* userWork;
};
