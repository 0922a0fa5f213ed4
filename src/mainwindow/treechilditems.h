#pragma once

#include "mainwindow/treeitemkind.h"

#include <QList>
#include <QString>

class QIcon;
class QTreeWidgetItem;

// The database or table items under a tree item, one per name a server
// listed, each with its kind and its kind's icon.
class TreeChildItems
{
public:
    // Deletes every child of `parent` and adds one item per name, in order.
    static void replace(QTreeWidgetItem* parent, const QList<QString>& names, TreeItemKind kind);
    // Brings the children of `parent` to one item per name, in order, while
    // an item of that kind whose name is listed again stays as it is: its
    // own children, whether it is expanded, and the tabs that know it. The
    // other children (placeholder rows too) are deleted.
    static void update(QTreeWidgetItem* parent, const QList<QString>& names, TreeItemKind kind);
    // Deletes the placeholder rows ("Loading tables...") under `parent`, the
    // rows without a kind; the listed items stay as they are.
    static void dropPlaceholders(QTreeWidgetItem* parent);

private:
    static QTreeWidgetItem* makeItem(const QString& name, TreeItemKind kind);
    // The icon of a database or table item, made once and shared by every
    // item of its kind: an icon made from an SVG file parses the file.
    static const QIcon& icon(TreeItemKind kind);
};
