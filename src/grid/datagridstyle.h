#pragma once

#include <QString>

// Style sheets of the data tab's widgets, filled with the colours of the
// theme active at the moment of the call. Nothing is cached: the tab
// rebuilds them on every theme change.
QString gridTopBarStyleSheet();
QString gridTopBarButtonStyleSheet();
QString gridSearchStyleSheet();
QString gridBottomBarStyleSheet();
QString gridBottomBarButtonStyleSheet();
QString gridRowsLabelStyleSheet();
QString gridVerticalHeaderStyleSheet();
// The grid itself; with the in-cell editor's colours once the theme is applied.
QString gridTableStyleSheet(bool withEditorColours);
QString gridPageSizeComboStyleSheet();
QString gridPageEditStyleSheet();
QString gridLoadingOverlayStyleSheet();
QString gridLoaderLabelStyleSheet();
// The line edit that opens over a cell.
QString gridEditorStyleSheet();
// The column header's menu and the cell menu; they differ in item padding.
QString gridHeaderMenuStyleSheet();
QString gridCellMenuStyleSheet();
