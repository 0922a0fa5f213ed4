#pragma once

#include <QString>

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

// What the progress windows of dumps and script runs share: their look,
// their caption grid, the Open button and the time text.
namespace TransferDialogParts {

// The window's style sheet in the active theme.
QString styleSheet();
// The progress bar's own sheet (18 px, a success-coloured chunk).
QString progressBarStyleSheet();
// "color: <textPrimary>; font-weight: bold;", for the value labels.
QString valueStyleSheet();

// A caption and a selectable value label in `row` of the grid.
QLabel* addValueRow(QGridLayout* grid, QWidget* parent, int row, const QString& caption, const QString& value);
// The caption grid's spacing and stretch.
QGridLayout* createValueGrid();

// "Open..." (disabled) with the menu "Open File" and "Open Folder" for the
// file `path()` gives when chosen.
QPushButton* createOpenButton(QWidget* parent, std::function<QString()> path);

// "mm:ss.hh": minutes modulo 60, seconds and hundredths.
QString elapsedText(qint64 milliseconds);

} // namespace TransferDialogParts
