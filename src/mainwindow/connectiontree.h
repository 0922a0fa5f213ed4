#pragma once

#include <QTreeWidget>

// Kinds of the connection tree's items, stored as an int in column 0 under
// Qt::UserRole. Placeholder rows carry none and read as a connection.
enum TreeItemKind : int {
    ConnectionItemKind = 0,
    DatabaseItemKind = 1,
    TableItemKind = 2,
    GroupItemKind = 3,
};

// The sidebar's tree of groups, connections, databases and tables. Only
// connection items can be dragged, and only onto the empty area, a group or
// a top-level connection; the move itself is left to whoever listens to
// itemMoved.
class ConnectionTree : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ConnectionTree(QWidget* parent = nullptr);

    // The kind of an item; an item without one (or no item) reads as 0.
    static int itemKind(const QTreeWidgetItem* item);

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
