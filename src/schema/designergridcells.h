#pragma once

#include <QString>

class QTableWidget;

// The text of a grid cell's item; empty when the cell has none.
QString cellText(const QTableWidget* grid, int row, int column);
// The current text of a grid cell's combo; `fallback` when the cell holds
// no combo.
QString cellComboText(const QTableWidget* grid, int row, int column, const QString& fallback = QString());
