#include "schema/columnwidths.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

void fitColumnsToContents(QTableView* view, const QList<int>& minimums, int cap)
{
    QHeaderView* header = view->horizontalHeader();
    const int count = header->count();
    for (int column = 0; column < count; ++column) {
        if (header->isSectionHidden(column))
            continue;
        if (header->stretchLastSection() && header->visualIndex(column) == count - 1)
            continue;
        // As wide as its cells and its header, then held within the bounds.
        view->resizeColumnToContents(column);
        const int minimum = minimums.value(column, 0);
        const int wanted = std::max(header->sectionSize(column), minimum);
        header->resizeSection(column, std::min(wanted, std::max(cap, minimum)));
    }
}
