#include "mainwindow/connectiontree.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIcon>
#include <QTreeWidgetItemIterator>

#include <functional>

ConnectionTree::ConnectionTree(QWidget* parent)
    : QTreeWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setAllColumnsShowFocus(false);
}

QTreeWidgetItem* ConnectionTree::findGroupItem(const QString& name) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (treeItemKind(item) == GroupItemKind && item->text(0) == name)
            return item;
    }
    return nullptr;
}

QTreeWidgetItem* ConnectionTree::addGroupItem(const QString& name)
{
    // Made whole before it joins the tree: no change of its data reaches the
    // rename check, which would take it for a rename.
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setData(0, committedGroupNameRole, name);
    item->setIcon(0, QIcon(QStringLiteral(":/icons/folder.svg")));
    setTreeItemKind(item, GroupItemKind);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    addTopLevelItem(item);
    item->setExpanded(true);
    return item;
}

QStringList ConnectionTree::groupNames() const
{
    QStringList names;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        if (treeItemKind(item) == GroupItemKind)
            names.append(item->text(0));
    }
    return names;
}

bool ConnectionTree::holds(const QTreeWidgetItem* item) const
{
    if (!item)
        return false;
    for (QTreeWidgetItemIterator it(const_cast<ConnectionTree*>(this)); *it; ++it) {
        if (*it == item)
            return true;
    }
    return false;
}

void ConnectionTree::filterItems(const QString& text)
{
    std::function<bool(const QTreeWidgetItem*)> matches = [&](const QTreeWidgetItem* item) {
        if (item->text(0).contains(text, Qt::CaseInsensitive))
            return true;
        for (int i = 0; i < item->childCount(); ++i) {
            if (matches(item->child(i)))
                return true;
        }
        return false;
    };
    // Every item below `parent` is shown when it matches (an empty text
    // matches all), hidden otherwise.
    std::function<void(QTreeWidgetItem*)> reveal = [&](QTreeWidgetItem* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* child = parent->child(i);
            const bool visible = matches(child);
            child->setHidden(!visible);
            if (visible)
                reveal(child);
        }
    };

    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const bool visible = matches(item);
        item->setHidden(!visible);
        if (visible)
            reveal(item);
    }
}

ConnectionTree::DropOutcome ConnectionTree::dropOutcome(const QTreeWidgetItem* dragged,
                                                        const QTreeWidgetItem* target)
{
    if (!dragged || treeItemKind(dragged) != ConnectionItemKind)
        return DropOutcome::Refused;
    if (!target)
        return DropOutcome::TopLevel;
    switch (treeItemKind(target)) {
    case GroupItemKind:
        return DropOutcome::IntoGroup;
    case ConnectionItemKind:
        // Only a top-level connection stands for "the top level"; one inside
        // a group, or a placeholder row inside a connection, takes nothing.
        return target->parent() ? DropOutcome::Refused : DropOutcome::TopLevel;
    default:
        return DropOutcome::Refused;
    }
}

void ConnectionTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTreeWidget::dragEnterEvent(event);
    event->acceptProposedAction();
}

void ConnectionTree::dragMoveEvent(QDragMoveEvent* event)
{
    // The base class keeps the drop indicator and the auto-scroll going; the
    // decision is ours.
    QTreeWidget::dragMoveEvent(event);
    const QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (dropOutcome(currentItem(), target) == DropOutcome::Refused)
        event->ignore();
    else
        event->acceptProposedAction();
}

void ConnectionTree::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* dragged = currentItem();
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    const DropOutcome outcome = dropOutcome(dragged, target);
    // The base class's drop handling is skipped, so its drag state ends here.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (outcome == DropOutcome::Refused) {
        event->ignore();
        return;
    }
    // Nothing may be moved or removed by the view or the drag source: the
    // listener moves the item itself.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    emit itemMoved(dragged, outcome == DropOutcome::IntoGroup ? target : nullptr);
}

void ConnectionTree::drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                             const QModelIndex& index) const
{
    // The selection and hover mark of a row never covers the branch area.
    QStyleOptionViewItem option(options);
    option.showDecorationSelected = false;
    QTreeWidget::drawRow(painter, option, index);
}
