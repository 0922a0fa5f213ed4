#include "mainwindow/connectiontree.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

ConnectionTree::ConnectionTree(QWidget* parent)
    : QTreeWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setAllColumnsShowFocus(false);
}

int ConnectionTree::itemKind(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

ConnectionTree::DropOutcome ConnectionTree::dropOutcome(const QTreeWidgetItem* dragged,
                                                        const QTreeWidgetItem* target)
{
    if (!dragged || itemKind(dragged) != ConnectionItemKind)
        return DropOutcome::Refused;
    if (!target)
        return DropOutcome::TopLevel;
    switch (itemKind(target)) {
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
