#include "mainwindow/treechilditems.h"

#include <QIcon>
#include <QSet>
#include <QTreeWidgetItem>

const QIcon& TreeChildItems::icon(TreeItemKind kind)
{
    // Kept until the process ends, past the application object.
    static const QIcon* const table = new QIcon(QStringLiteral(":/icons/table.svg"));
    static const QIcon* const database = new QIcon(QStringLiteral(":/icons/database.svg"));
    return kind == TableItemKind ? *table : *database;
}

QTreeWidgetItem* TreeChildItems::makeItem(const QString& name, TreeItemKind kind)
{
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setIcon(0, icon(kind));
    setTreeItemKind(item, kind);
    return item;
}

void TreeChildItems::replace(QTreeWidgetItem* parent, const QList<QString>& names, TreeItemKind kind)
{
    // Tabs know items by identity numbers that are never given twice, so a
    // later item cannot pass for a deleted one.
    qDeleteAll(parent->takeChildren());
    for (const QString& name : names)
        parent->addChild(makeItem(name, kind));
}

void TreeChildItems::update(QTreeWidgetItem* parent, const QList<QString>& names, TreeItemKind kind)
{
    // What stays: the first child of the kind for each name still listed.
    // Nothing that stays is taken out of the tree, which would fold it.
    QSet<QString> listed(names.cbegin(), names.cend());
    QSet<QString> kept;
    for (int i = 0; i < parent->childCount();) {
        QTreeWidgetItem* child = parent->child(i);
        const QString name = child->text(0);
        if (treeItemKind(child) == kind && listed.contains(name) && !kept.contains(name)) {
            kept.insert(name);
            ++i;
        } else {
            delete child;
        }
    }
    // The kept items stand in the order they had; new names go in between.
    for (int i = 0; i < names.size(); ++i) {
        QTreeWidgetItem* at = parent->child(i);
        if (at && at->text(0) == names.at(i))
            continue;
        QTreeWidgetItem* later = nullptr;
        for (int j = i + 1; j < parent->childCount() && !later; ++j) {
            if (parent->child(j)->text(0) == names.at(i))
                later = parent->child(j);
        }
        if (!later) {
            parent->insertChild(i, makeItem(names.at(i), kind));
            continue;
        }
        // Listed in another order than before: moved, unfolded as it was.
        const bool expanded = later->isExpanded();
        parent->insertChild(i, parent->takeChild(parent->indexOfChild(later)));
        later->setExpanded(expanded);
    }
}

void TreeChildItems::dropPlaceholders(QTreeWidgetItem* parent)
{
    for (int i = parent->childCount() - 1; i >= 0; --i) {
        if (!parent->child(i)->data(0, Qt::UserRole).isValid())
            delete parent->child(i);
    }
}
