#include "mainwindow/treecontextmenu.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/treeitemcommands.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/worktabs.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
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
    case DatabaseItemKind:
        addDatabaseEntries(menu, item);
        return true;
    case TableItemKind:
        addTableEntries(menu, item);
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

QAction* TreeContextMenu::add(QMenu* menu, const char* icon, const QString& text, std::function<void()> command)
{
    QAction* action = menu->addAction(QIcon(QStringLiteral(":/icons/") + QLatin1String(icon)), text);
    commands.insert(action, std::move(command));
    return action;
}

QAction* TreeContextMenu::addPlain(QMenu* menu, const QString& text, std::function<void()> command)
{
    QAction* action = menu->addAction(text);
    action->setEnabled(bool(command));
    if (command)
        commands.insert(action, std::move(command));
    return action;
}

std::function<void()> TreeContextMenu::onItem(QTreeWidgetItem* item,
                                              std::function<void(QTreeWidgetItem*)> command) const
{
    MainWindow* w = window;
    const quint64 id = WorkTabs::identity(item);
    return [w, id, command = std::move(command)] {
        if (QTreeWidgetItem* again = w->tabs()->itemInTree(id))
            command(again);
    };
}

QAction* TreeContextMenu::addPaste(QMenu* menu, QTreeWidgetItem* item)
{
    MainWindow* w = window;
    QAction* paste = addPlain(menu, QStringLiteral("Paste Tables"),
                              onItem(item, [w](QTreeWidgetItem* again) { w->itemCommands().pasteTables(again); }));
    paste->setShortcut(QKeySequence::Paste);
    paste->setEnabled(w->clipboardHasTables());
    return paste;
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

void TreeContextMenu::addDatabaseEntries(QMenu* menu, QTreeWidgetItem* database)
{
    MainWindow* w = window;
    if (w->itemCommands().isDatabaseOpen(database))
        addPlain(menu, QStringLiteral("Close Database"),
                 onItem(database, [w](QTreeWidgetItem* item) { w->itemCommands().closeDatabase(item); }));
    else
        addPlain(menu, QStringLiteral("Open Database"),
                 onItem(database, [w](QTreeWidgetItem* item) { w->handleItemDoubleClicked(item, 0); }));
    addPlain(menu, QStringLiteral("Refresh"),
             onItem(database, [w](QTreeWidgetItem* item) { w->itemCommands().refreshDatabase(item); }));
    addPlain(menu, QStringLiteral("Execute SQL File..."),
             onItem(database, [w](QTreeWidgetItem* item) { w->itemCommands().executeSqlFile(item); }));
    addPlain(menu, QStringLiteral("Dump SQL File..."),
             onItem(database, [w](QTreeWidgetItem* item) { w->itemCommands().dumpDatabase(item); }));
    addPlain(menu, QStringLiteral("New Table..."),
             onItem(database, [w](QTreeWidgetItem* item) { w->itemCommands().newTable(item); }));
    addPaste(menu, database);
    menu->addSeparator();
    addPlain(menu, QStringLiteral("Drop Database..."),
             onItem(database, [w](QTreeWidgetItem* item) { w->itemCommands().dropDatabase(item); }));
}

void TreeContextMenu::addTableEntries(QMenu* menu, QTreeWidgetItem* table)
{
    MainWindow* w = window;
    if (w->itemCommands().isTableOpen(table))
        addPlain(menu, QStringLiteral("Close Table"),
                 onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().closeTable(item); }));
    else
        addPlain(menu, QStringLiteral("Open Table"),
                 onItem(table, [w](QTreeWidgetItem* item) { w->handleItemDoubleClicked(item, 0); }));
    addPlain(menu, QStringLiteral("Design Table"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().designTable(item); }));
    addPlain(menu, QStringLiteral("New Table"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().newTable(item); }));
    addPlain(menu, QStringLiteral("Copy Table"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().copyTable(item); }))
        ->setShortcut(QKeySequence::Copy);
    addPaste(menu, table);
    menu->addSeparator();
    addPlain(menu, QStringLiteral("Drop Table"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().dropTable(item); }));
    addPlain(menu, QStringLiteral("Truncate Table"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().truncateTable(item); }));
    QMenu* duplicate = menu->addMenu(QStringLiteral("Duplicate Table"));
    addPlain(duplicate, QStringLiteral("Structure and Data"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().duplicateTable(item, true); }));
    addPlain(duplicate, QStringLiteral("Structure Only"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().duplicateTable(item, false); }));
    menu->addSeparator();
    addPlain(menu, QStringLiteral("Export Wizard"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().exportTable(item); }));
    addPlain(menu, QStringLiteral("Import Wizard"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().importIntoTable(item); }));
    addPlain(menu, QStringLiteral("Dump SQL File"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().dumpTable(item); }));
    menu->addSeparator();
    addPlain(menu, QStringLiteral("Rename Table"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().renameTable(item); }));
    addPlain(menu, QStringLiteral("Refresh"),
             onItem(table, [w](QTreeWidgetItem* item) { w->itemCommands().refreshTables(item); }));
}
