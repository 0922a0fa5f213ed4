#pragma once

#include <QObject>

class MainWindow;
class QEvent;
class QKeyEvent;
class QMouseEvent;
class QTabWidget;
class QTreeWidget;
class QWidget;
class WorkTabs;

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
    WindowKeyCommands(MainWindow* window, QTreeWidget* tree, QTabWidget* tabs, WorkTabs* workTabs);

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

    MainWindow* m_window;
    QTreeWidget* m_tree;
    QTabWidget* m_tabs;
    WorkTabs* m_workTabs;
};
