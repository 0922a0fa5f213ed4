#include "grid/resultcelldelegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

ResultCellDelegate::ResultCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

bool ResultCellDelegate::drawsDirectly(QStringView text)
{
    // Below the first right-to-left block (Hebrew) and no control
    // characters: one line, one direction, no joining.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u >= 0x0590)
            return false;
    }
    return true;
}

void ResultCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (opt.features & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator
                        | QStyleOptionViewItem::WrapText)
        || opt.displayAlignment != (Qt::AlignLeft | Qt::AlignVCenter) || opt.direction != Qt::LeftToRight
        || !drawsDirectly(opt.text)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // What the style's item drawing does, with its text drawn here.
    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (!opt.text.isEmpty()) {
        QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                     : QPalette::Text));
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        const QFontMetricsF metrics(opt.font);
        QString text = opt.text;
        if (metrics.horizontalAdvance(text) > textRect.width())
            text = QFontMetrics(opt.font).elidedText(text, opt.textElideMode, textRect.width());
        // One line as tall as the font, centred as the style centres it.
        const int lineHeight = qCeil(metrics.ascent() + metrics.descent());
        const int top = textRect.top() + (textRect.height() - lineHeight) / 2;
        painter->setFont(opt.font);
        painter->drawText(QPointF(textRect.left(), top + metrics.ascent()), text);
    }
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor =
            opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}
