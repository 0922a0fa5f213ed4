/*
 * Draws a text cell as a combo at rest and edits it in a real editable combo that exists only
 * while editing. The cell shows its text on the left and a chevron in a 28-pixel strip on the
 * right. A left press on the strip sets listOnOpen around view->edit(), so the combo that
 * createEditor builds opens its list at once. A pick reaches the model through commitPick,
 * commitData and setModelData. The icon and the widest item's width are cached in mutable members.
 */
#include "schema/combocelldelegate.h"

#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

namespace {

// The room right of the text that holds the arrow, which stands where the
// editor's own arrow does, and the arrow's size (as comboBoxStyleSheet
// draws it).
constexpr int ArrowAreaWidth = 28;
constexpr int ArrowSize = 10;
// Beside the text in the editor: the combo's padding (4 left, 20 right,
// which holds its drop-down) and the cell's own padding and grid line.
constexpr int EditorChrome = 4 + 20 + 12;

} // namespace

ComboCellDelegate::ComboCellDelegate(QStringList items, QObject* parent)
    : QStyledItemDelegate(parent)
    , items(std::move(items))
{
}

QRect ComboCellDelegate::arrowRect(const QRect& cell)
{
    // For a cell spanning x 0 to 99, right() is 99, so the strip covers 72 to 99 and paint ends
    // the text at 71.
    return QRect(cell.right() - ArrowAreaWidth + 1, cell.top(), ArrowAreaWidth, cell.height());
}

QWidget* ComboCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    combo->setStyleSheet(comboBoxStyleSheet(false));
    // A pick from the list is the user's choice at once, as typed text is
    // when the editor closes.
    connect(combo, &QComboBox::currentIndexChanged, this, &ComboCellDelegate::commitPick);
    // Posting showPopup lets the view place and show the editor first. With the combo as context,
    // the call is dropped if the editor is gone by then.
    if (listOnOpen)
        QTimer::singleShot(0, combo, &QComboBox::showPopup);
    return combo;
}

void ComboCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo)
        return;
    // Showing the cell is no pick.
    const QSignalBlocker blocker(combo);
    const QString text = index.data(Qt::EditRole).toString();
    const int found = combo->findText(text);
    // Clearing the index of an editable combo clears its text too, so setEditText below restores a
    // value that is not among the items.
    if (found >= 0)
        combo->setCurrentIndex(found);
    else
        combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

void ComboCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        model->setData(index, combo->currentText(), Qt::EditRole);
}

void ComboCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

const QIcon& ComboCellDelegate::arrowIcon() const
{
    const QString path = chevronDownIconPath();
    if (path != arrowPath) {
        arrowPath = path;
        arrow = QIcon(path);
    }
    return arrow;
}

void ComboCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The text as in every cell of the grid, kept clear of the arrow.
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QRect arrowArea = arrowRect(option.rect);
    cell.rect.setRight(arrowArea.left() - 1);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The style highlights only the shortened rect, so the strip is filled by hand to carry a
    // selected row's highlight to the cell's edge.
    if (option.state.testFlag(QStyle::State_Selected))
        painter->fillRect(arrowArea, QColor(themeColor(selectionBg)));
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    QRect arrowBox(0, 0, ArrowSize, ArrowSize);
    arrowBox.moveCenter(arrowArea.center());
    arrowIcon().paint(painter, arrowBox);
}

void ComboCellDelegate::commitPick()
{
    // commitData makes the view call setModelData with this editor, so a pick is written without
    // waiting for the editor to close.
    if (auto* combo = qobject_cast<QComboBox*>(sender()))
        emit commitData(combo);
}

int ComboCellDelegate::widestItem(const QStyleOptionViewItem& option) const
{
    if (measuredWidth < 0 || option.font != measuredFont) {
        measuredFont = option.font;
        measuredWidth = 0;
        for (const QString& item : items)
            measuredWidth = std::max(measuredWidth, option.fontMetrics.horizontalAdvance(item));
    }
    return measuredWidth;
}

QSize ComboCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const int text = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // With a base hint of 50, a widest item of 60 and a cell text of 40, the width is max(50 + 28,
    // 60 + 36) = 96.
    size.setWidth(std::max(size.width() + ArrowAreaWidth, std::max(widestItem(option), text) + EditorChrome));
    return size;
}

bool ComboCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event && event->type() == QEvent::MouseButtonPress && model->flags(index).testFlag(Qt::ItemIsEditable)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
        if (view && mouse->button() == Qt::LeftButton && arrowRect(option.rect).contains(mouse->position().toPoint())) {
            view->setCurrentIndex(index);
            // createEditor runs inside edit(), so only the editor this press opens sees the flag.
            // Clearing it afterwards keeps a double-click or a key from opening the list, and
            // returning true takes the press away from the base handling.
            listOnOpen = true;
            view->edit(index);
            listOnOpen = false;
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
