#include "mainwindow/connectiontreedelegate.h"

#include "widgets/themehelpers.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

// The icon's shape, filled with one colour.
QIcon iconInColor(const QIcon& icon, const QSize& size, qreal ratio, const QColor& color)
{
    QPixmap pixmap = icon.pixmap(size, ratio);
    if (pixmap.isNull())
        return icon;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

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
    // The item icons are drawn in colours close to the selection's own: on
    // a selected row the icon takes the row's text colour, so it stays seen.
    if (selected && !opt.icon.isNull())
        opt.icon = iconInColor(opt.icon, opt.decorationSize, painter->device()->devicePixelRatioF(), text);

    QPalette palette = opt.palette;
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::WindowText, text);
    opt.palette = palette;

    opt.state &= ~QStyle::State_Selected;
    // Drawn as QStyledItemDelegate::paint draws, but with this option: that
    // one would fill the option from the index again and lose the icon.
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}
