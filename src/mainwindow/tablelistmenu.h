#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>

class DatabasePage;
class DatabasePages;
class ConnectionSessions;
class QAction;
class QMenu;
class QPoint;
class QWidget;
class TableClipboard;
class WorkTabs;

// The context menu of a database page's table list: on a row, the commands
// for that row's table; on empty space, those that need no table. Every
// command acts on the page's own connection and database. One object serves
// one right click; the page may close while a dialog of a command is open,
// and what follows then does nothing.
class TableListMenu
{
public:
    TableListMenu(ConnectionSessions* sessions, WorkTabs* tabs, DatabasePages* pages, TableClipboard* clipboard,
                  DatabasePage* page);

    // Fills `menu` for a right click at `pos` (the list's viewport
    // coordinates).
    void populate(QMenu* menu, const QPoint& pos);
    // Runs the command of the entry the user chose (null: none).
    void run(QAction* chosen);
    // Shows the menu at `pos` and runs what was chosen.
    void exec(const QPoint& pos);

private:
    void addRowEntries(QMenu* menu, const QString& table);
    void addEmptySpaceEntries(QMenu* menu);
    QAction* add(QMenu* menu, const QString& text, std::function<void()> command, const char* icon = nullptr);
    QAction* addPaste(QMenu* menu, const char* icon = nullptr);

    void truncateTable(const QString& table);
    void duplicateTable(const QString& table, bool withData);
    void renameTable(const QString& table);
    void dropTable(const QString& table);
    void importIntoTable(const QString& table);
    void executeSqlFile();
    // After the rows of `table` changed: its statistics and open data tabs.
    void reloadTable(const QString& table);
    // The page's refresh, for as long as the page is there.
    std::function<void()> refreshPageLater() const;
    void showStatus(const QString& message);

    // Boxes and dialogs are parented to the window.
    QWidget* window() const;

    ConnectionSessions* m_sessions;
    WorkTabs* m_tabs;
    TableClipboard* m_clipboard;
    QPointer<DatabasePages> m_pages;
    QPointer<DatabasePage> m_page;
    QHash<QAction*, std::function<void()>> m_commands;
};
