#include "schema/columnwidths.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace {

// The width a combo needs to show its longest item whole: the text plus
// what its style takes around the text field (the drop-down and the
// padding), measured on the combo itself. A style sheet's padding is not
// always part of the combo's own size hint.
int comboWidthForItems(QComboBox* combo)
{
    combo->ensurePolished();
    const QFontMetrics metrics(combo->font());
    int text = 0;
    for (int i = 0; i < combo->count(); ++i)
        text = std::max(text, metrics.horizontalAdvance(combo->itemText(i)));
    if (combo->isEditable())
        text = std::max(text, metrics.horizontalAdvance(combo->currentText()));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.rect = QRect(0, 0, 400, std::max(combo->height(), 24));
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                                       combo);
    const int chrome = field.isValid() ? option.rect.width() - field.width() : 0;
    // The cell widget sits inside the cell's padding and grid line.
    const int cellInset = 12;
    return text + chrome + cellInset;
}

// The width the cells of `column` need: the size hint of the one whose text
// and icon are the widest. Asking the delegate for every row costs a style
// sheet lookup each, which a grid of a thousand rows cannot wait for; the
// cells of one column differ only in their text and icon.
int contentWidth(QTableView* view, int column)
{
    const QAbstractItemModel* model = view->model();
    const QFontMetrics metrics(view->font());
    int widestRow = -1;
    int widest = -1;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, column);
        int width = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        if (!index.data(Qt::DecorationRole).isNull())
            width += view->iconSize().width();
        if (width > widest) {
            widest = width;
            widestRow = row;
        }
    }
    if (widestRow < 0)
        return 0;
    const int hint = view->sizeHintForIndex(model->index(widestRow, column)).width();
    // Room for the grid line, as the view counts it.
    return view->showGrid() ? hint + 1 : hint;
}

} // namespace

void fitColumnsToContents(QTableView* view, const QList<int>& minimums, int cap)
{
    QHeaderView* header = view->horizontalHeader();
    const int count = header->count();
    // The last shown section fills the rest when the header stretches it.
    int stretched = -1;
    for (int visual = count - 1; visual >= 0 && header->stretchLastSection() && stretched < 0; --visual) {
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            stretched = header->logicalIndex(visual);
    }
    QAbstractItemModel* model = view->model();
    for (int column = 0; column < count; ++column) {
        if (header->isSectionHidden(column) || column == stretched)
            continue;
        // A cell widget tells its size once its style sheet is applied.
        int widgets = 0;
        for (int row = 0; model && row < model->rowCount(); ++row) {
            QWidget* cell = view->indexWidget(model->index(row, column));
            if (auto* combo = qobject_cast<QComboBox*>(cell)) {
                widgets = std::max(widgets, comboWidthForItems(combo));
            } else if (cell) {
                cell->ensurePolished();
                widgets = std::max(widgets, cell->sizeHint().width());
            }
        }
        // As wide as its cells and its header, then held within the bounds.
        const int headerWidth = header->isHidden() ? 0 : header->sectionSizeHint(column);
        const int minimum = minimums.value(column, 0);
        const int wanted = std::max({contentWidth(view, column), headerWidth, widgets, minimum});
        header->resizeSection(column, std::min(wanted, std::max(cap, minimum)));
    }
}
