/*
 * Resolves tree items into what copy and paste act on: copy gathers table names under a single
 * database item, and paste maps an item to the database item it targets.
 */
#include "mainwindow/treetableselection.h"

#include "mainwindow/treeitemkind.h"

TreeTableSelection TreeTableSelection::forCopy(const QList<QTreeWidgetItem*>& selected)
{
    TreeTableSelection selection;
    for (QTreeWidgetItem* item : selected) {
        if (treeItemKind(item) != TableItemKind || !item->parent())
            continue;
        if (!selection.databaseItem)
            selection.databaseItem = item->parent();
        // Items are compared by pointer, so tables under any other database item are skipped.
        if (item->parent() == selection.databaseItem)
            selection.tables.append(item->text(0));
    }
    return selection;
}

QTreeWidgetItem* TreeTableSelection::pasteTarget(QTreeWidgetItem* item)
{
    switch (treeItemKind(item)) {
    case DatabaseItemKind:
        return item;
    case TableItemKind:
        return item->parent();
    default:
        return nullptr;
    }
}
