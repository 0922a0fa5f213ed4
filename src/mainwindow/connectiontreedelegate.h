#pragma once

#include <QStyledItemDelegate>

// Paints the connection tree's rows: a rounded background for the selected
// and the hovered row, and text in the active theme's colours.
class ConnectionTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
