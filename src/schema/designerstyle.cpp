/*
 * Builds the designer's Qt style sheets and tool-bar icons from the active theme: each function
 * fills a template's numbered placeholders with themeColor() values, plus the fixed accent, at the
 * time of the call, so asking again after a theme switch yields the new colours. The widgets apply
 * what they get, when built and again in their reloadTheme.
 */
#include "schema/designerstyle.h"

#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"

namespace DesignerStyle {

QIcon toolbarIcon(const QString& fileName, int size)
{
    const QString path = QStringLiteral(":/icons/") + fileName;
    // Only these exact names match; a name with a folder in front, such as "x/save.svg", goes to
    // themedIcon.
    if (fileName == QLatin1String("save.svg") || fileName == QLatin1String("key.svg"))
        return hiDpiIcon(path, size);
    return themedIcon(path, size);
}

QString pageStyleSheet()
{
    return QStringLiteral("background-color: %1;").arg(themeColor(bgBase));
}

QString tabWidgetStyleSheet()
{
    // %2 serves both the pane and the selected tab, so the selected tab merges into the page below
    // it while the others keep the surface colour.
    return QStringLiteral(
               "QTabWidget::pane { border: none; border-top: 1px solid %1; background: %2; } "
               "QTabBar::tab { background: %3; color: %4; padding: 4px 12px; border: none; "
               "font-size: 11px; min-width: 60px; height: 20px; } "
               "QTabBar::tab:selected { background: %2; color: %5; border-top: 2px solid %6; "
               "font-weight: bold; } "
               "QTabBar::tab:hover { background: %7; }")
        .arg(themeColor(border), themeColor(bgBase), themeColor(bgSurface), themeColor(textMuted),
             themeColor(textWhite), QLatin1String(accent), themeColor(bgControl));
}

QString gridStyleSheet()
{
    // %1 and %2 return for the in-cell editors, so a QLineEdit or QComboBox opened over a cell
    // matches the cell; %3 draws the grid lines and the header borders alike.
    return QStringLiteral(
               "QTableWidget { background-color: %1; color: %2; gridline-color: %3; border: none; "
               "outline: none; } "
               "QHeaderView::section { background-color: %4; color: %5; padding: 4px; border: none; "
               "border-right: 1px solid %3; border-bottom: 1px solid %3; } "
               "QTableWidget::item { padding: 4px; border: none; outline: none; } "
               "QTableWidget::item:focus { border: none; outline: none; } "
               "QTableWidget::item:selected { background-color: %6; color: %7; } "
               "QTableWidget QLineEdit, QTableWidget QComboBox { background-color: %1; color: %2; "
               "border: none; margin: 0; padding: 0; }")
        .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(border), themeColor(bgPanel),
             themeColor(textSecondary), themeColor(selectionBg), themeColor(selectionText));
}

QString toolbarStyleSheet()
{
    return QStringLiteral("QWidget { background-color: %1; border-bottom: 1px solid %2; }")
        .arg(themeColor(bgSurface), themeColor(border));
}

QString toolButtonStyleSheet()
{
    // Hover and pressed share %3 for the text; a pressed button takes the accent as background.
    return QStringLiteral(
               "QToolButton { color: %1; border: none; padding: 4px 8px; font-size: 12px; "
               "border-radius: 4px; } "
               "QToolButton:hover { background-color: %2; color: %3; } "
               "QToolButton:pressed { background-color: %4; color: %3; } "
               "QToolButton:disabled { color: %5; }")
        .arg(themeColor(textPrimary), themeColor(bgHover), themeColor(textWhite), QLatin1String(accent),
             themeColor(textDisabled));
}

QString toolbarSeparatorStyleSheet()
{
    // The margins stop the separator 8 px short of the bar's top and bottom.
    return QStringLiteral("background-color: %1; margin-top: 8px; margin-bottom: 8px;")
        .arg(themeColor(borderLight));
}

QString splitterStyleSheet()
{
    return QStringLiteral("QSplitter::handle { background: %1; }").arg(themeColor(border));
}

QString detailsPanelStyleSheet()
{
    return QStringLiteral("background-color: %1; color: %2; font-size: 11px;")
        .arg(themeColor(bgPanel), themeColor(textPrimary));
}

QString detailsLabelStyleSheet()
{
    return QStringLiteral("color: %1;").arg(themeColor(textMuted));
}

QString detailsCheckStyleSheet()
{
    // The checked indicator fills its box and border with the accent and draws the check image
    // from the resources.
    return QStringLiteral(
               "QCheckBox { border: none; padding: 2px; spacing: 4px; color: %1; } "
               "QCheckBox::indicator { width: 12px; height: 12px; border: 1px solid %2; background: %3; "
               "border-radius: 2px; } "
               "QCheckBox::indicator:checked { background: %4; border: 1px solid %4; "
               "image: url(:/icons/check_small.svg); }")
        .arg(themeColor(textSecondary), themeColor(borderLight), themeColor(bgControl), QLatin1String(accent));
}

QString indexFieldsEditorStyleSheet()
{
    return QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }").arg(themeColor(textPrimary));
}

QString indexFieldsButtonStyleSheet()
{
    // arg() fills placeholders by number, not by place in the text: %2 (the border colour) is the
    // hover background and %3 the text colour.
    return QStringLiteral("QToolButton { background: %1; color: %3; border: none; padding: 0px 4px; } "
                          "QToolButton:hover { background: %2; }")
        .arg(themeColor(bgControl), themeColor(border), themeColor(textWhite));
}

QString optionsComboStyleSheet()
{
    // Appended after the shared combo sheet: a later rule with the same selector overrides the
    // earlier one, so the rounded corners apply.
    return comboBoxStyleSheet(true)
        + QStringLiteral("QComboBox { border-radius: 4px; } QComboBox QListView { border-radius: 4px; } "
                         "QComboBox QAbstractItemView { border-radius: 4px; } ");
}

QString lineEditStyleSheet()
{
    // By number again: %3 is the border colour and %2 the text colour.
    return QStringLiteral("QLineEdit { background: %1; border: 1px solid %3; border-radius: 4px; padding: 2px 6px; "
                          "color: %2; selection-background-color: %4; selection-color: %5; }")
        .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(border), themeColor(selectionBg),
             themeColor(selectionText));
}

QString optionsLabelStyleSheet()
{
    // min-width gives every label, and so the label column, at least 140 px whatever the text's
    // length.
    return QStringLiteral("QLabel { color: %1; min-width: 140px; }").arg(themeColor(textPrimary));
}

QString infoTextStyleSheet(bool code)
{
    // %5 is a whole set of declarations: with `code` true the text takes a fixed-width font at 13
    // px, otherwise the default family at 12 px.
    return QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border: none; padding: 6px; "
                          "selection-background-color: %3; selection-color: %4; %5}")
        .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(selectionBg), themeColor(selectionText),
             code ? QStringLiteral("font-family: 'Consolas', 'Courier New', monospace; font-size: 13px; ")
                  : QStringLiteral("font-size: 12px; "));
}

QString noticeStyleSheet()
{
    // The ID selector keeps the background and the border to the bar itself, not its children; the
    // labels stay transparent over it.
    return QStringLiteral("QWidget#designerNoticeBar { background-color: %1; border-bottom: 1px solid %3; } "
                          "QLabel { background: transparent; color: %2; padding: 1px 0px; font-size: 12px; }")
        .arg(themeColor(accentMuted), themeColor(textPrimary), themeColor(border));
}

} // namespace DesignerStyle
