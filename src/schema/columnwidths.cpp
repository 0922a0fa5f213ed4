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
        int combos = 0;
        for (int row = 0; model && row < model->rowCount(); ++row) {
            QWidget* cell = view->indexWidget(model->index(row, column));
            if (auto* combo = qobject_cast<QComboBox*>(cell))
                combos = std::max(combos, comboWidthForItems(combo));
            else if (cell)
                cell->ensurePolished();
        }
        // As wide as its cells and its header, then held within the bounds.
        view->resizeColumnToContents(column);
        const int minimum = minimums.value(column, 0);
        const int wanted = std::max({header->sectionSize(column), combos, minimum});
        header->resizeSection(column, std::min(wanted, std::max(cap, minimum)));
    }
}
