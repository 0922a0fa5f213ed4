#include "mainwindow/treecontextmenu.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/treeitemkind.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QStatusBar>

TreeContextMenu::TreeContextMenu(MainWindow* window)
    : window(window)
{
}

bool TreeContextMenu::populate(QMenu* menu, QTreeWidgetItem* item)
{
    if (!item) {
        addEmptyAreaEntries(menu);
        return true;
    }
    switch (treeItemKind(item)) {
    case GroupItemKind:
        addGroupEntries(menu, item);
        return true;
    case ConnectionItemKind:
        // A placeholder row reads as a connection but has no profile: it
        // gets no menu.
        if (!window->connectionId(item))
            return false;
        addConnectionEntries(menu, item);
        return true;
    default:
        return false;
    }
}

void TreeContextMenu::run(QAction* chosen)
{
    const auto command = commands.value(chosen);
    if (command)
        command();
}

void TreeContextMenu::add(QMenu* menu, const char* icon, const QString& text, std::function<void()> command)
{
    QAction* action = menu->addAction(QIcon(QStringLiteral(":/icons/") + QLatin1String(icon)), text);
    commands.insert(action, std::move(command));
}

void TreeContextMenu::addEmptyAreaEntries(QMenu* menu)
{
    MainWindow* w = window;
    add(menu, "new_connection.svg", QStringLiteral("New Connection"), [w] { w->handleNewConnection(); });
    add(menu, "folder.svg", QStringLiteral("New Group"), [w] { w->handleNewGroup(); });
    menu->addSeparator();
    add(menu, "refresh.svg", QStringLiteral("Refresh"), [w] {
        if (w->reloadConnections())
            w->statusBar()->showMessage(QStringLiteral("Connections refreshed."));
    });
}

void TreeContextMenu::addGroupEntries(QMenu* menu, QTreeWidgetItem* group)
{
    MainWindow* w = window;
    const QString name = group->text(0);
    // The group is looked up again when its entry runs: the tree may have
    // changed while the menu was open.
    auto withGroup = [w, group](void (MainWindow::*command)(QTreeWidgetItem*)) {
        return [w, group, command] {
            if (w->holdsTreeItem(group))
                (w->*command)(group);
        };
    };
    add(menu, "new_connection.svg", QStringLiteral("New Connection"),
        [w, name] { w->handleNewConnectionWithGroup(name); });
    add(menu, "folder.svg", QStringLiteral("New Group"), [w] { w->handleNewGroup(); });
    menu->addSeparator();
    add(menu, "rename.svg", QStringLiteral("Rename Group"), withGroup(&MainWindow::renameGroup));
    add(menu, "delete.svg", QStringLiteral("Delete Group"), withGroup(&MainWindow::deleteGroup));
    add(menu, "refresh.svg", QStringLiteral("Refresh"), [w] { w->reloadConnections(); });
}

void TreeContextMenu::addConnectionEntries(QMenu* menu, QTreeWidgetItem* connection)
{
    MainWindow* w = window;
    const quint64 id = w->connectionId(connection);
    auto withConnection = [w, id](void (MainWindow::*command)(QTreeWidgetItem*)) {
        return [w, id, command] {
            if (QTreeWidgetItem* item = w->connectionItemById(id))
                (w->*command)(item);
        };
    };
    // A connect in flight counts as connected.
    const bool connected = w->isConnected(connection);
    if (connected)
        add(menu, "disconnect.svg", QStringLiteral("Disconnect"), withConnection(&MainWindow::disconnectConnection));
    else
        add(menu, "connect.svg", QStringLiteral("Connect"), withConnection(&MainWindow::connectConnection));
    if (connected)
        add(menu, "database_add.svg", QStringLiteral("New Database"), withConnection(&MainWindow::handleNewDatabase));
    add(menu, "refresh.svg", QStringLiteral("Refresh"), withConnection(&MainWindow::refreshConnection));
    if (!connected)
        add(menu, "edit.svg", QStringLiteral("Edit Connection..."), withConnection(&MainWindow::handleEditConnection));
    menu->addSeparator();
    add(menu, "delete.svg", QStringLiteral("Delete Connection"), withConnection(&MainWindow::deleteConnection));
}
