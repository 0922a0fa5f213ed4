#pragma once

#include <QObject>

class ConnectionSessions;
class QTabWidget;
class QTreeWidget;
class QWidget;
class WorkTabs;

// The toolbar's commands on the tree's current item: a query tab on its
// connection (and database), the backup dialog and the function wizard of
// its database. A command that has no connection or database to act on
// says so in a box.
class ToolbarCommands : public QObject
{
    Q_OBJECT

public:
    ToolbarCommands(ConnectionSessions* sessions, QTreeWidget* tree, QTabWidget* tabs, WorkTabs* workTabs,
                    QWidget* window);

    void newQuery();
    void backup();
    void function();

private:
    // Keeps the "* " of a query tab's title in step with its unsaved text.
    void markQueryTab(QWidget* tab, bool modified);

    ConnectionSessions* sessions;
    QTreeWidget* tree;
    QTabWidget* tabs;
    WorkTabs* workTabs;
    QWidget* window;
};
