#pragma once

#include <QIcon>
#include <QString>

// Style sheets and icons of the table designer, built for the active theme.
// Nothing is cached: the designer asks again on every theme change.
namespace DesignerStyle {

// A tool-bar icon from ":/icons/". The save and key icons keep their own
// colours in both themes; the others follow the theme.
QIcon toolbarIcon(const QString& fileName, int size);

QString pageStyleSheet();
QString tabWidgetStyleSheet();
QString gridStyleSheet();
QString toolbarStyleSheet();
QString toolButtonStyleSheet();
QString toolbarSeparatorStyleSheet();
QString splitterStyleSheet();
QString detailsPanelStyleSheet();
QString detailsLabelStyleSheet();
// The Auto Increment, Unsigned and Zerofill boxes of the details panel.
QString detailsCheckStyleSheet();
// The Fields editor of an index row and its "..." button.
QString indexFieldsEditorStyleSheet();
QString indexFieldsButtonStyleSheet();
// The Options form: its combos, its line edit and its labels.
QString optionsComboStyleSheet();
QString lineEditStyleSheet();
QString optionsLabelStyleSheet();
// The read-only texts (the comment, the SQL preview); `code` sets the
// fixed-width font.
QString infoTextStyleSheet(bool code);
// The bar under the tool bar that says what the designer waits for.
QString noticeStyleSheet();

} // namespace DesignerStyle
