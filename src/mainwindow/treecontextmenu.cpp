/*
 * Fills the tree's context menu according to the clicked item's kind and stores a command per
 * entry in a map from action to function. run later calls the command of the chosen action.
 * Commands capture identity numbers, profile ids or checked pointers and look the item up again
 * when run, because the tree can change while the menu is open. The work itself goes to the
 * TreeItemCommands, ConnectionCommands and ConnectionDialogs handed in through Commands.
 */
#include "mainwindow/treecontextmenu.h"

#include "mainwindow/connectioncommands.h"
#include "mainwindow/connectiondialogs.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/treeitemcommands.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/worktabs.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>

TreeContextMenu::TreeContextMenu(Commands commands)
    : with(std::move(commands))
{
}

// Returns false when no menu should appear, which is for an unknown kind or a placeholder
// connection row. A null item, the empty area, gets the New Connection, New Group and Refresh
// entries.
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
    case DatabaseItemKind:
        addDatabaseEntries(menu, item);
        return true;
    case TableItemKind:
        addTableEntries(menu, item);
        return true;
    case ConnectionItemKind:
        // A placeholder row reads as a connection but has no profile: it
        // gets no menu.
        if (!with.sessions->connectionId(item))
            return false;
        addConnectionEntries(menu, item);
        return true;
    default:
        return false;
    }
}

void TreeContextMenu::run(QAction* chosen)
{
    // An action with no stored command gives an empty function and nothing runs. This covers
    // separators, disabled plain entries and submenu actions.
    const auto command = commands.value(chosen);
    if (command)
        command();
}

// The icon path is ":/icons/" followed by the file name, so "refresh.svg" becomes
// ":/icons/refresh.svg". Every entry added here is enabled and has its command stored.
QAction* TreeContextMenu::add(QMenu* menu, const char* icon, const QString& text, std::function<void()> command)
{
    QAction* action = menu->addAction(QIcon(QStringLiteral(":/icons/") + QLatin1String(icon)), text);
    commands.insert(action, std::move(command));
    return action;
}

QAction* TreeContextMenu::addPlain(QMenu* menu, const QString& text, std::function<void()> command)
{
    QAction* action = menu->addAction(text);
    // A plain entry with an empty command is shown disabled and never enters the map.
    action->setEnabled(bool(command));
    if (command)
        commands.insert(action, std::move(command));
    return action;
}

std::function<void()> TreeContextMenu::onItem(QTreeWidgetItem* item,
                                              std::function<void(QTreeWidgetItem*)> command) const
{
    WorkTabs* tabs = with.tabs;
    // Captures the item's identity number, not the pointer. When the entry runs, itemInTree finds
    // the item again, and if it has been removed the command is silently skipped.
    const quint64 id = WorkTabs::identity(item);
    return [tabs, id, command = std::move(command)] {
        if (QTreeWidgetItem* again = tabs->itemInTree(id))
            command(again);
    };
}

std::function<void()> TreeContextMenu::onItem(QTreeWidgetItem* item,
                                              void (TreeItemCommands::*command)(QTreeWidgetItem*)) const
{
    // The member pointer names a non-const member function, and the lambda's copied capture is
    // const. Calling through a fresh temporary copy lets the member run, independent of this menu
    // object.
    const TreeItemCommands items = with.items;
    return onItem(item, [items, command](QTreeWidgetItem* again) { (TreeItemCommands(items).*command)(again); });
}

QAction* TreeContextMenu::addPaste(QMenu* menu, QTreeWidgetItem* item)
{
    const TreeItemCommands items = with.items;
    QAction* paste = addPlain(menu, QStringLiteral("Paste Tables"),
                              onItem(item, [items](QTreeWidgetItem* again) { TreeItemCommands(items).pasteTables(again); }));
    // Shows the paste shortcut and enables the entry only while the clipboard holds tables,
    // overriding addPlain's enabling even though the command is stored.
    paste->setShortcut(QKeySequence::Paste);
    paste->setEnabled(with.clipboard->clipboardHasTables());
    return paste;
}

void TreeContextMenu::addEmptyAreaEntries(QMenu* menu)
{
    ConnectionDialogs* dialogs = with.dialogs;
    ConnectionCommands* connections = with.connections;
    ConnectionSessions* sessions = with.sessions;
    add(menu, "new_connection.svg", QStringLiteral("New Connection"), [dialogs] { dialogs->newConnection(QString()); });
    add(menu, "folder.svg", QStringLiteral("New Group"), [connections] { connections->newGroup(); });
    menu->addSeparator();
    add(menu, "refresh.svg", QStringLiteral("Refresh"), [connections, sessions] {
        connections->reloadConnections([sessions] { sessions->showStatus(QStringLiteral("Connections refreshed.")); });
    });
}

void TreeContextMenu::addGroupEntries(QMenu* menu, QTreeWidgetItem* group)
{
    ConnectionDialogs* dialogs = with.dialogs;
    ConnectionCommands* connections = with.connections;
    ConnectionTree* tree = with.tree;
    const QString name = group->text(0);
    // The group is looked up again when its entry runs: the tree may have
    // changed while the menu was open.
    auto withGroup = [connections, tree, group](void (ConnectionCommands::*command)(QTreeWidgetItem*)) {
        return [connections, tree, group, command] {
            if (tree->holds(group))
                (connections->*command)(group);
        };
    };
    add(menu, "new_connection.svg", QStringLiteral("New Connection"), [dialogs, name] { dialogs->newConnection(name); });
    add(menu, "folder.svg", QStringLiteral("New Group"), [connections] { connections->newGroup(); });
    menu->addSeparator();
    add(menu, "rename.svg", QStringLiteral("Rename Group"), withGroup(&ConnectionCommands::renameGroup));
    add(menu, "delete.svg", QStringLiteral("Delete Group"), withGroup(&ConnectionCommands::deleteGroup));
    add(menu, "refresh.svg", QStringLiteral("Refresh"), [connections] { connections->reloadConnections(); });
}

void TreeContextMenu::addConnectionEntries(QMenu* menu, QTreeWidgetItem* connection)
{
    ConnectionSessions* sessions = with.sessions;
    const quint64 id = sessions->connectionId(connection);
    // Entries find the connection again by its profile id when run, so a rebuilt tree item is
    // still found and a deleted connection makes the entry do nothing.
    auto withConnection = [sessions, id](std::function<void(QTreeWidgetItem*)> command) {
        return [sessions, id, command] {
            if (QTreeWidgetItem* item = sessions->connectionItemById(id))
                command(item);
        };
    };
    ConnectionCommands* connections = with.connections;
    ConnectionDialogs* dialogs = with.dialogs;
    // A connect in flight counts as connected.
    const bool connected = sessions->isConnected(connection);
    // Connected and not connected show different sets: Disconnect and New Database versus Connect
    // and Edit Connection. Refresh and Delete appear in both.
    if (connected)
        add(menu, "disconnect.svg", QStringLiteral("Disconnect"),
            withConnection([connections](QTreeWidgetItem* item) { connections->disconnectConnection(item); }));
    else
        add(menu, "connect.svg", QStringLiteral("Connect"), withConnection(with.openItem));
    if (connected)
        add(menu, "database_add.svg", QStringLiteral("New Database"),
            withConnection([dialogs](QTreeWidgetItem* item) { dialogs->newDatabase(item); }));
    add(menu, "refresh.svg", QStringLiteral("Refresh"),
        withConnection([connections](QTreeWidgetItem* item) { connections->refreshConnection(item); }));
    if (!connected)
        add(menu, "edit.svg", QStringLiteral("Edit Connection..."),
            withConnection([dialogs](QTreeWidgetItem* item) { dialogs->editConnection(item); }));
    menu->addSeparator();
    add(menu, "delete.svg", QStringLiteral("Delete Connection"),
        withConnection([connections](QTreeWidgetItem* item) { connections->deleteConnection(item); }));
}

void TreeContextMenu::addDatabaseEntries(QMenu* menu, QTreeWidgetItem* database)
{
    // Open or Close is chosen by the database's state when the menu is built, not when the entry
    // runs.
    if (with.items.isDatabaseOpen(database))
        addPlain(menu, QStringLiteral("Close Database"), onItem(database, &TreeItemCommands::closeDatabase));
    else
        addPlain(menu, QStringLiteral("Open Database"), onItem(database, with.openItem));
    addPlain(menu, QStringLiteral("Refresh"), onItem(database, &TreeItemCommands::refreshDatabase));
    addPlain(menu, QStringLiteral("Execute SQL File..."), onItem(database, &TreeItemCommands::executeSqlFile));
    addPlain(menu, QStringLiteral("Dump SQL File..."), onItem(database, &TreeItemCommands::dumpDatabase));
    addPlain(menu, QStringLiteral("New Table..."), onItem(database, &TreeItemCommands::newTable));
    addPaste(menu, database);
    menu->addSeparator();
    addPlain(menu, QStringLiteral("Drop Database..."), onItem(database, &TreeItemCommands::dropDatabase));
}

void TreeContextMenu::addTableEntries(QMenu* menu, QTreeWidgetItem* table)
{
    const TreeItemCommands items = with.items;
    // Open or Close Table follows the table's state at menu time, like the database entries.
    if (items.isTableOpen(table))
        addPlain(menu, QStringLiteral("Close Table"), onItem(table, &TreeItemCommands::closeTable));
    else
        addPlain(menu, QStringLiteral("Open Table"), onItem(table, with.openItem));
    addPlain(menu, QStringLiteral("Design Table"), onItem(table, &TreeItemCommands::designTable));
    addPlain(menu, QStringLiteral("New Table"), onItem(table, &TreeItemCommands::newTable));
    addPlain(menu, QStringLiteral("Copy Table"), onItem(table, &TreeItemCommands::copyTable))
        ->setShortcut(QKeySequence::Copy);
    addPaste(menu, table);
    menu->addSeparator();
    addPlain(menu, QStringLiteral("Drop Table"), onItem(table, &TreeItemCommands::dropTable));
    addPlain(menu, QStringLiteral("Truncate Table"), onItem(table, &TreeItemCommands::truncateTable));
    // Both submenu entries call duplicateTable, with true for structure and data and false for
    // structure only.
    QMenu* duplicate = menu->addMenu(QStringLiteral("Duplicate Table"));
    addPlain(duplicate, QStringLiteral("Structure and Data"),
             onItem(table, [items](QTreeWidgetItem* item) { TreeItemCommands(items).duplicateTable(item, true); }));
    addPlain(duplicate, QStringLiteral("Structure Only"),
             onItem(table, [items](QTreeWidgetItem* item) { TreeItemCommands(items).duplicateTable(item, false); }));
    menu->addSeparator();
    addPlain(menu, QStringLiteral("Export Wizard"), onItem(table, &TreeItemCommands::exportTable));
    addPlain(menu, QStringLiteral("Import Wizard"), onItem(table, &TreeItemCommands::importIntoTable));
    addPlain(menu, QStringLiteral("Dump SQL File"), onItem(table, &TreeItemCommands::dumpTable));
    menu->addSeparator();
    addPlain(menu, QStringLiteral("Rename Table"), onItem(table, &TreeItemCommands::renameTable));
    addPlain(menu, QStringLiteral("Refresh"), onItem(table, &TreeItemCommands::refreshTables));
}
