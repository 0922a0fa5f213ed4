/*
 * Turns window-level input into tab and tree actions. The constructor installs window-wide
 * shortcuts that close tabs or open a query file. handle() is consulted by the window's event
 * filter for presses on the tab bar and key presses in the tree. Each tab close is sent as the tab
 * widget's tabCloseRequested, so the same receiver as the tab's close button decides what happens.
 * Tree copy passes the selected tables and the database's bridge to TableClipboard. Tree paste
 * finds the target database item and hands it to the stored TreeItemCommands.
 */
#include "mainwindow/windowkeycommands.h"

#include "core/countedtext.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/tabcontextmenu.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/treeitemcommands.h"
#include "mainwindow/treetableselection.h"
#include "mainwindow/worktabs.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

// Parented to the window, so Qt deletes this object with it. itemCommands is kept by value.
WindowKeyCommands::WindowKeyCommands(QWidget* window, QTreeWidget* tree, QTabWidget* tabs,
                                     ConnectionSessions* sessions, TableClipboard* clipboard,
                                     const TreeItemCommands& itemCommands)
    : QObject(window)
    , m_window(window)
    , m_tree(tree)
    , m_tabs(tabs)
    , m_sessions(sessions)
    , m_clipboard(clipboard)
    , m_itemCommands(itemCommands)
{
    installTabShortcuts();
}

void WindowKeyCommands::installTabShortcuts()
{
    using Choice = TabContextMenu::Choice;
    // Every close goes through the tab widget's close request, with the
    // tab's own questions, as the menu's entries do.
    for (const Choice choice : {Choice::Close, Choice::CloseAll}) {
        auto* shortcut = new QShortcut(TabContextMenu::shortcutOf(choice), m_window);
        // WindowShortcut makes the key fire wherever focus is inside the window, not only on the
        // tab bar.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, choice] {
            // currentIndex() is -1 when there are no tabs; nothing is closed then.
            const int current = m_tabs->currentIndex();
            if (current < 0)
                return;
            const QList<int> indices = TabContextMenu::tabsToClose(choice, current, m_tabs->count());
            for (int i : indices)
                emit m_tabs->tabCloseRequested(i);
        });
    }
    auto* open = new QShortcut(TabContextMenu::shortcutOf(Choice::OpenQuery), m_window);
    open->setContext(Qt::WindowShortcut);
    connect(open, &QShortcut::activated, this, [this] {
        QWidget* page = m_tabs->currentWidget();
        // isKind is false for a null page, so with no current tab nothing is requested.
        if (WorkTabs::isKind(page, WorkTabKind::QueryEditor))
            emit queryFileOpenRequested(page);
    });
}

bool WindowKeyCommands::handle(QObject* watched, QEvent* event)
{
    // Only middle presses on the tab bar and key presses in the tree are considered. For anything
    // else this returns false, so the event goes on as usual.
    if (event->type() == QEvent::MouseButtonPress && watched == m_tabs->tabBar())
        return handleTabPress(static_cast<QMouseEvent*>(event));
    if (event->type() == QEvent::KeyPress && watched == m_tree)
        return handleTreeKey(static_cast<QKeyEvent*>(event));
    return false;
}

bool WindowKeyCommands::handleTabPress(QMouseEvent* event)
{
    if (event->button() != Qt::MiddleButton)
        return false;
    // tabAt gives -1 for a press on empty tab-bar space; that press is left to the tab bar.
    const int index = m_tabs->tabBar()->tabAt(event->position().toPoint());
    if (index < 0)
        return false;
    // The same path as the tab's close button, with its questions.
    emit m_tabs->tabCloseRequested(index);
    // Returning true consumes the press, so the tab bar does not also act on it.
    return true;
}

bool WindowKeyCommands::handleTreeKey(QKeyEvent* event)
{
    // testFlag only checks that Ctrl is held, so Ctrl with other modifiers (such as Shift) also
    // matches.
    if (!event->modifiers().testFlag(Qt::ControlModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_C:
        copyFromTree();
        // The key is consumed even when copyFromTree returns early, so the tree never handles
        // Ctrl+C itself.
        return true;
    case Qt::Key_V:
        pasteIntoTree();
        return true;
    default:
        return false;
    }
}

void WindowKeyCommands::copyFromTree()
{
    const TreeTableSelection selection = TreeTableSelection::forCopy(m_tree->selectedItems());
    // A copy needs a database item and at least one table in the selection. If the database's item
    // has no bridge, nothing is copied and no status is shown.
    if (!selection.databaseItem || selection.tables.isEmpty())
        return;
    DatabaseBridge* bridge = m_sessions->bridgeForItem(selection.databaseItem);
    if (!bridge)
        return;
    // countedText receives the count with the singular and plural words, so the status text agrees
    // with the number of tables.
    m_sessions->showStatus(QStringLiteral("Copying %1 from tree...")
                               .arg(countedText(selection.tables.size(), QStringLiteral("table"),
                                                QStringLiteral("tables"))));
    m_clipboard->copyTables(selection.databaseItem->text(0), selection.tables, bridge);
}

void WindowKeyCommands::pasteIntoTree()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    // The first selected item is used, or the current item when nothing is selected. pasteTarget
    // returns null when there is no database to paste into.
    QTreeWidgetItem* item = selected.isEmpty() ? m_tree->currentItem() : selected.first();
    QTreeWidgetItem* databaseItem = TreeTableSelection::pasteTarget(item);
    if (!databaseItem)
        return;
    // The callback captures only the sessions pointer, not this object.
    ConnectionSessions* sessions = m_sessions;
    m_itemCommands.pasteTables(databaseItem,
                               [sessions] { sessions->showStatus(QStringLiteral("Tables pasted into tree.")); });
}
