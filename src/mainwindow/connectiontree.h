#pragma once

#include "mainwindow/treeitemkind.h"

#include <QTreeWidget>

// The sidebar's tree of groups, connections, databases and tables. Only
// connection items can be dragged, and only onto the empty area, a group or
// a top-level connection; the move itself is left to whoever listens to
// itemMoved.
class ConnectionTree : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ConnectionTree(QWidget* parent = nullptr);

    // The name a group item was last accepted under, so that a refused
    // rename can put it back.
    static constexpr int committedGroupNameRole = Qt::UserRole + 1;

    // The top-level group item with exactly this text, or null.
    QTreeWidgetItem* findGroupItem(const QString& name) const;
    // Appends a top-level group item: folder icon, expanded, editable.
    QTreeWidgetItem* addGroupItem(const QString& name);
    // The texts of the top-level group items, in tree order.
    QStringList groupNames() const;
    // True when `item` is one of the tree's items; the pointer is compared,
    // never followed, so it may be one that is gone.
    bool holds(const QTreeWidgetItem* item) const;

    // Shows the items whose text, or a descendant's, contains `text`
    // ignoring case; an empty text shows every item again.
    void filterItems(const QString& text);

    // Where a dragged item may land.
    enum class DropOutcome {
        Refused,      // nothing happens
        TopLevel,     // the item moves to the top level
        IntoGroup,    // the item moves into the target group
    };
    // The drop rule: `dragged` is the tree's current item, `target` the item
    // under the cursor (null over the empty area).
    static DropOutcome dropOutcome(const QTreeWidgetItem* dragged, const QTreeWidgetItem* target);

signals:
    // A connection item was dropped; newParent is the group it goes into,
    // or null for the top level.
    void itemMoved(QTreeWidgetItem* item, QTreeWidgetItem* newParent);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                 const QModelIndex& index) const override;
};
