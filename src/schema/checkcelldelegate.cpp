#include "schema/checkcelldelegate.h"

#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// 14 pixels inside a border of one.
constexpr int BoxSize = 16;
// A click this close to the box still hits it.
constexpr int HitMargin = 3;

} // namespace

CheckCellDelegate::CheckCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , checkMark(QStringLiteral(":/icons/apply.svg"))
{
}

QRect CheckCellDelegate::boxRect(const QRect& cell)
{
    QRect box(0, 0, BoxSize, BoxSize);
    box.moveCenter(cell.center());
    return box;
}

void CheckCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The background and the selection as every cell of the grid has them;
    // the box stands in for the style's own indicator.
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const bool enabled = index.flags().testFlag(Qt::ItemIsUserCheckable);
    const QRectF box = QRectF(boxRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Outlines in the disabled text's colour: the grid lines' colours are
    // too close to a light cell's white to be seen.
    if (!enabled) {
        painter->setPen(QPen(QColor(themeColor(textDisabled)), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
    } else if (checked) {
        painter->setPen(QColor(QLatin1String(successLight)));
        painter->setBrush(QColor(QLatin1String(successLight)));
    } else {
        painter->setPen(QColor(themeColor(textDisabled)));
        painter->setBrush(QColor(themeColor(bgControl)));
    }
    painter->drawRoundedRect(box, 2, 2);
    if (checked)
        checkMark.paint(painter, boxRect(option.rect).adjusted(1, 1, -1, -1));
    painter->restore();
}

bool CheckCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    const Qt::ItemFlags flags = model->flags(index);
    if (!event || !flags.testFlag(Qt::ItemIsUserCheckable) || !flags.testFlag(Qt::ItemIsEnabled))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QRect hit = boxRect(option.rect).adjusted(-HitMargin, -HitMargin, HitMargin, HitMargin);
        if (mouse->button() != Qt::LeftButton || !hit.contains(mouse->position().toPoint()))
            return false;
        // The press and a double click are taken too, so that they neither
        // select the cell nor open anything; the release ticks.
        if (event->type() != QEvent::MouseButtonRelease)
            return true;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
