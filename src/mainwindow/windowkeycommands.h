#pragma once

#include "mainwindow/treeitemcommands.h"

#include <QObject>

class ConnectionSessions;
class QEvent;
class QKeyEvent;
class QMouseEvent;
class QTabWidget;
class QTreeWidget;
class QWidget;
class TableClipboard;

// The window's own keys and clicks on its tree and its tabs: Ctrl+C in the
// tree copies the selected tables, Ctrl+V pastes into the database of the
// selected item, a middle click on a tab closes it, and the keys the tab
// menu shows act on the current tab anywhere in the window (Ctrl+W closes
// it, Ctrl+Shift+W closes every tab, Ctrl+O opens a query file into a
// query tab). The database page's list handles its own keys.
class WindowKeyCommands : public QObject
{
    Q_OBJECT

public:
    // The tab shortcuts act anywhere in `window`, which owns this object.
    WindowKeyCommands(QWidget* window, QTreeWidget* tree, QTabWidget* tabs, ConnectionSessions* sessions,
                      TableClipboard* clipboard, const TreeItemCommands& itemCommands);

    // True when the event was taken here; the window's event filter asks
    // this first.
    bool handle(QObject* watched, QEvent* event);

signals:
    // Ctrl+O on a query tab: the window opens a query file into `page`.
    void queryFileOpenRequested(QWidget* page);

private:
    void installTabShortcuts();
    bool handleTabPress(QMouseEvent* event);
    bool handleTreeKey(QKeyEvent* event);
    void copyFromTree();
    void pasteIntoTree();

    QWidget* m_window;
    QTreeWidget* m_tree;
    QTabWidget* m_tabs;
    ConnectionSessions* m_sessions;
    TableClipboard* m_clipboard;
    TreeItemCommands m_itemCommands;
};
