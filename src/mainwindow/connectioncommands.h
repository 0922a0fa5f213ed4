#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class ConnectSpinner;
class DatabaseBridge;
class ConnectionSessions;
class ConnectionTree;
class QString;
class QTabWidget;
class QTreeWidgetItem;
class QWidget;
class UserWorkQuestion;
class WorkTabs;

// What the tree's menus do to groups and connection items: create, rename
// (with the check of a committed name) and delete a group; disconnect,
// refresh and delete a connection; rebuild the whole tree from the stored
// profiles. Questions are asked in boxes over the window; what a command
// changed is reported in the status bar.
class ConnectionCommands : public QObject
{
    Q_OBJECT

public:
    ConnectionCommands(ConnectionSessions* sessions, ConnectionTree* tree, QTabWidget* tabs, WorkTabs* workTabs,
                       UserWorkQuestion* userWork, ConnectSpinner* spinner, QWidget* window);

    // Rebuilds the tree from the stored profiles; every open connection is
    // ended and every work tab closed (the user is asked first when a
    // connection is open, and about the user's work: the tabs' unsaved
    // work, what the sessions hold); then
    // `reloaded` runs. Nothing happens when the user said no.
    void reloadConnections(std::function<void()> reloaded = {});
    // Adds a group with a free "New Group" name and opens its editor.
    void newGroup();
    void renameGroup(QTreeWidgetItem* group);
    // The tree's itemChanged on column 0 of a group item: an empty or taken
    // name is refused and the committed one comes back; an accepted name
    // goes into the group's profiles and the "groups" setting.
    void commitGroupName(QTreeWidgetItem* item, int column);
    // Asks, then deletes the group with its connections: their tabs close
    // (after the question about their unsaved work), their connections end,
    // their profiles leave the connection file.
    void deleteGroup(QTreeWidgetItem* group);

    // Ends the connection after a moment of spinner: its tabs close and its
    // databases leave the tree. Tabs with unsaved work, and a session that
    // holds a transaction, table locks or state, ask first; Cancel keeps
    // the connection and every tab.
    void disconnectConnection(QTreeWidgetItem* connectionItem);
    void refreshConnection(QTreeWidgetItem* connectionItem);
    // Asks, then deletes the connection, its tabs (after the question about
    // their unsaved work) and its stored profile.
    void deleteConnection(QTreeWidgetItem* connectionItem);

signals:
    // Items or tabs went: the window shows its welcome page when no tab is
    // left.
    void tabsChanged();

private:
    // A question box with Yes and No; true for Yes.
    bool askYesNo(const QString& title, const QString& question);
    // The work tabs of those connections (of every connection for an empty
    // set), in tab order.
    QList<QWidget*> tabsOf(const QSet<quint64>& connections) const;
    // What follows the question about the tabs' unsaved work.
    void removeGroup(QTreeWidgetItem* group);
    void disconnectNow(quint64 id, const QPointer<DatabaseBridge>& bridge);
    void removeConnection(quint64 id);

    ConnectionSessions* sessions;
    ConnectionTree* tree;
    QTabWidget* tabs;
    WorkTabs* workTabs;
    UserWorkQuestion* userWork;
    ConnectSpinner* spinner;
    QWidget* window;
};
