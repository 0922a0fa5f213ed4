#include "mainwindow/connectiontreedelegate.h"

#include "core/themehelpers.h"

#include <QColor>
#include <QPainter>

void ConnectionTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);

    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    const bool hovered = opt.state.testFlag(QStyle::State_MouseOver) && !selected;

    if (selected || hovered) {
        QRect rect = opt.rect;
        if (rect.height() > 2)
            rect.adjust(0, 1, 0, -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(themeColor(selected ? selectionBg : accentMuted)));
        painter->drawRoundedRect(rect, 4.0, 4.0, Qt::AbsoluteSize);
        painter->restore();
    }

    opt.backgroundBrush = Qt::NoBrush;

    const QColor text(themeColor(selected ? selectionText : textPrimary));
    QPalette palette = opt.palette;
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::WindowText, text);
    opt.palette = palette;

    opt.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, opt, index);
}
