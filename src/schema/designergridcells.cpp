/*
 * Reads a grid cell's item text or its combo's current text, giving an empty or fallback string
 * when the cell holds neither.
 */
#include "schema/designergridcells.h"

#include <QComboBox>
#include <QTableWidget>

QString cellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

QString cellComboText(const QTableWidget* grid, int row, int column, const QString& fallback)
{
    const auto* combo = qobject_cast<QComboBox*>(grid->cellWidget(row, column));
    return combo ? combo->currentText() : fallback;
}
