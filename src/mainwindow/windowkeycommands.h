#pragma once

#include <QObject>

class MainWindow;
class QEvent;
class QKeyEvent;
class QMouseEvent;
class QTabWidget;
class QTreeWidget;
class WorkTabs;

// The window's own keys and clicks on its tree and its tab bar: Ctrl+C in
// the tree copies the selected tables, Ctrl+V pastes into the database of
// the selected item, a middle click on a tab closes it. The database page's
// list handles its own keys.
class WindowKeyCommands : public QObject
{
    Q_OBJECT

public:
    WindowKeyCommands(MainWindow* window, QTreeWidget* tree, QTabWidget* tabs, WorkTabs* workTabs);

    // True when the event was taken here; the window's event filter asks
    // this first.
    bool handle(QObject* watched, QEvent* event);

private:
    bool handleTabPress(QMouseEvent* event);
    bool handleTreeKey(QKeyEvent* event);
    void copyFromTree();
    void pasteIntoTree();

    MainWindow* m_window;
    QTreeWidget* m_tree;
    QTabWidget* m_tabs;
    WorkTabs* m_workTabs;
};
