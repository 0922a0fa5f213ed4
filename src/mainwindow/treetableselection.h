#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QTreeWidgetItem;

// What the tree's copy and paste keys act on.
struct TreeTableSelection
{
    // The database item of the first selected table, and the names of the
    // selected tables under that same item (other databases' tables, also
    // same-named ones of another connection, are left out).
    QTreeWidgetItem* databaseItem = nullptr;
    QStringList tables;

    // The tables to copy from the tree's selected items, in selection order.
    static TreeTableSelection forCopy(const QList<QTreeWidgetItem*>& selected);
    // The database item a paste on `item` goes into: the item itself for a
    // database, its parent for a table; null otherwise.
    static QTreeWidgetItem* pasteTarget(QTreeWidgetItem* item);
};
