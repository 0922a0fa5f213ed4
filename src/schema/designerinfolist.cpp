/*
 * Fills and styles the read-only grid: the constructor fixes the headers, the row height and row
 * selection with editing off; setRows rebuilds every cell from a list of string lists and fits the
 * columns; reloadTheme applies the grid style sheet again after a theme change.
 */
#include "schema/designerinfolist.h"

#include "schema/columnwidths.h"
#include "schema/designerstyle.h"

#include <QHeaderView>

DesignerInfoList::DesignerInfoList(const QStringList& headers, QWidget* parent)
    : QTableWidget(0, int(headers.size()), parent)
{
    setHorizontalHeaderLabels(headers);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(28);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false);
    setStyleSheet(DesignerStyle::gridStyleSheet());
}

void DesignerInfoList::setRows(const QList<QStringList>& rows)
{
    setRowCount(0);
    setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            // A body of several lines shows its first; the tool tip has all.
            const QString text = rows.at(row).value(column);
            // simplified() turns each run of whitespace, newlines included, into one space, so
            // "a\n  b" shows as "a b".
            auto* item = new QTableWidgetItem(text.simplified());
            if (text.contains(QLatin1Char('\n')))
                item->setToolTip(text);
            setItem(row, column, item);
        }
    }
    fitColumnsToContents(this, {});
}

void DesignerInfoList::reloadTheme()
{
    setStyleSheet(DesignerStyle::gridStyleSheet());
}
