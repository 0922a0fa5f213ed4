#pragma once

#include <QString>

// Style sheets of the query tab's widgets, filled with the colours of the
// theme active at the moment of the call. Nothing is cached: the tab
// rebuilds them on every theme change.
QString queryTabStyleSheet();
QString queryTopBarStyleSheet();
QString queryComboStyleSheet();
// Run and Explain: `textColour` is the button's own accent.
QString queryActionButtonStyleSheet(const char* textColour, const QString& extra = QString());
QString queryStopButtonIdleStyleSheet();
// Red while enabled; disabled, as the idle sheet.
QString queryStopButtonRunningStyleSheet();
QString queryResultTabsStyleSheet();
QString queryResultsViewStyleSheet();
QString queryMessageTreeStyleSheet();
QString querySummaryPageStyleSheet();
QString querySummaryTreeStyleSheet();
QString querySummaryCaptionStyleSheet();
QString querySummaryValueStyleSheet();
QString queryBottomBarStyleSheet();
QString queryExportButtonStyleSheet();
QString queryTimeLabelStyleSheet();
QString queryNavigationButtonStyleSheet();
QString queryPageLabelStyleSheet();
QString queryLimitLabelStyleSheet();
QString queryPageSizeComboStyleSheet();
