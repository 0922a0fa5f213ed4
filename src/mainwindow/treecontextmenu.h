#pragma once

#include "mainwindow/treeitemcommands.h"

#include <QHash>

#include <functional>

class ConnectionCommands;
class ConnectionDialogs;
class ConnectionSessions;
class ConnectionTree;
class QAction;
class QMenu;
class QString;
class QTreeWidgetItem;
class TableClipboard;

// The connection tree's context menus: which entries a right click on an
// item offers, in which order and with which icons, and which command each
// one runs. One object serves one right click.
class TreeContextMenu
{
public:
    // What the menus run: `openItem` opens an item as a double click does.
    struct Commands {
        ConnectionSessions* sessions;
        ConnectionTree* tree;
        WorkTabs* tabs;
        TableClipboard* clipboard;
        ConnectionCommands* connections;
        ConnectionDialogs* dialogs;
        TreeItemCommands items;
        std::function<void(QTreeWidgetItem*)> openItem;
    };
    explicit TreeContextMenu(Commands commands);

    // Fills `menu` with the entries for `item` (null: the empty area).
    // False when the item has no menu.
    bool populate(QMenu* menu, QTreeWidgetItem* item);
    // Runs the command of the entry the user chose (null: none).
    void run(QAction* chosen);

private:
    void addEmptyAreaEntries(QMenu* menu);
    void addGroupEntries(QMenu* menu, QTreeWidgetItem* group);
    void addConnectionEntries(QMenu* menu, QTreeWidgetItem* connection);
    void addDatabaseEntries(QMenu* menu, QTreeWidgetItem* database);
    void addTableEntries(QMenu* menu, QTreeWidgetItem* table);
    QAction* add(QMenu* menu, const char* icon, const QString& text, std::function<void()> command);
    // An entry without an icon; a null command leaves it disabled.
    QAction* addPlain(QMenu* menu, const QString& text, std::function<void()> command);
    // "Paste Tables" into the database of `item`, enabled while the
    // clipboard holds tables.
    QAction* addPaste(QMenu* menu, QTreeWidgetItem* item);
    // A command on a database or table item, which finds the item again by
    // its identity when it runs.
    std::function<void()> onItem(QTreeWidgetItem* item, std::function<void(QTreeWidgetItem*)> command) const;
    // The same for one of the item commands.
    std::function<void()> onItem(QTreeWidgetItem* item, void (TreeItemCommands::*command)(QTreeWidgetItem*)) const;

    Commands with;
    QHash<QAction*, std::function<void()>> commands;
};
