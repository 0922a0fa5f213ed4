#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

// Draws the checkable cells of a grid as one centred box in the active
// theme's colours, and ticks or clears it on a click on the box or on Space.
// A cell whose item is not user-checkable shows a dotted outline and does
// not change. One delegate serves every row, so a long grid holds no widget
// per cell.
class CheckCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CheckCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the box of a cell lies.
    static QRect boxRect(const QRect& cell);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QIcon checkMark;
};
