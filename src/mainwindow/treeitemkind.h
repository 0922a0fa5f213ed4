#pragma once

#include <QTreeWidgetItem>

// Kinds of the connection tree's items, stored as an int in column 0 under
// Qt::UserRole. Placeholder rows ("Loading databases...", "Loading
// tables...") carry none and read as a connection.
enum TreeItemKind : int {
    ConnectionItemKind = 0,
    DatabaseItemKind = 1,
    TableItemKind = 2,
    GroupItemKind = 3,
};

// The kind of an item; an item without one (or no item) reads as 0.
inline int treeItemKind(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

// Marks an item with its kind.
inline void setTreeItemKind(QTreeWidgetItem* item, TreeItemKind kind)
{
    item->setData(0, Qt::UserRole, int(kind));
}
