/*
 * Builds the Qt style sheet strings for the query tab's bars, combos, buttons, result tabs, result
 * table, message and summary trees, and bottom-bar labels. Each function fills a fixed template
 * with QString::arg from themeColor() lookups, the accent and danger constants, and the chevron
 * icon path. Colours are fetched on every call, not cached in this file. The functions keep no
 * shared state and need no call order; only the two log-tree sheets share a template, through a
 * private helper.
 */
#include "grid/querywidgetstyle.h"

#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"

namespace {

// The two log trees share everything but the frame and the selection.
QString logTreeStyleSheet(bool framed)
{
    // framed picks %2: true gives "1px solid " plus the border colour, false gives "none". Item
    // rows get a bgSurface bottom line either way.
    QString sheet = QStringLiteral("QTreeWidget { background-color: %1; border: %2; color: %3; "
                                   "font-family: Consolas, monospace; font-size: 12px; } "
                                   "QHeaderView::section { background-color: %4; color: %5; border: none; "
                                   "padding: 4px; } "
                                   "QTreeWidget::item { padding: 4px; border-bottom: 1px solid %6; } ")
                        .arg(themeColor(bgBase),
                             framed ? QStringLiteral("1px solid ") + themeColor(border) : QStringLiteral("none"),
                             themeColor(textSecondary), themeColor(bgPanel), themeColor(textMuted),
                             themeColor(bgSurface));
    // Only the unframed tree overrides the selected item with accent fill and white text. The
    // framed tree keeps the style's default selection look.
    if (!framed)
        sheet += QStringLiteral("QTreeWidget::item:selected { background-color: %1; color: white; } ").arg(accent);
    return sheet;
}

} // namespace

QString queryTabStyleSheet()
{
    // Paints the whole tab bgBase, the same colour querySummaryPageStyleSheet returns for the
    // summary page.
    return QStringLiteral("background-color: %1;").arg(themeColor(bgBase));
}

QString queryTopBarStyleSheet()
{
    // Scoped to the bar: its children keep their own frames.
    return QStringLiteral("#queryTopBar { background-color: %1; border-bottom: 1px solid %2; }")
        .arg(themeColor(bgSurface), themeColor(border));
}

QString queryComboStyleSheet()
{
    // The multi-argument arg fills placeholders by number, not by position in the text. %7, the
    // chevron path, comes before %6 in the string but takes the seventh argument. %3 (textPrimary)
    // is reused for the box, its line edit and the popup.
    return QStringLiteral("QComboBox { background-color: %1; border: 1px solid %2; border-radius: 3px; color: %3; "
                          "padding-left: 10px; } "
                          "QComboBox:hover { border-color: %4; background-color: %5; } "
                          "QComboBox QLineEdit { background: transparent; border: none; color: %3; } "
                          "QComboBox::drop-down { border: none; width: 22px; } "
                          "QComboBox::down-arrow { image: url(%7); width: 10px; height: 10px; } "
                          "QComboBox QAbstractItemView { background-color: %6; border: 1px solid %4; "
                          "selection-background-color: %8; color: %3; outline: none; }")
        .arg(themeColor(bgControl), themeColor(border), themeColor(textPrimary), themeColor(borderLight),
             themeColor(bgHover), themeColor(bgPanel), chevronDownIconPath(), QLatin1String(accent));
}

QString queryActionButtonStyleSheet(const char* textColour, const QString& extra)
{
    // extra lands at %5, inside the normal QToolButton block just before its closing brace, so it
    // must be whole declarations such as "min-width: 60px;". The one-pass multi-arg substitution
    // does not rescan a % inside extra. The fill and border share %2 (bgControl), so the resting
    // button shows no visible frame.
    return QStringLiteral("QToolButton { color: %1; font-weight: bold; border: 1px solid %2; padding: 0px 10px; "
                          "border-radius: 3px; background: %2; font-size: 11px; %5} "
                          "QToolButton:hover { background-color: %3; border-color: %4; } "
                          "QToolButton:disabled { color: %6; }")
        .arg(QLatin1String(textColour), themeColor(bgControl), themeColor(bgHover), themeColor(borderLight), extra,
             themeColor(textDisabled));
}

QString queryStopButtonIdleStyleSheet()
{
    // Hover only changes the look while the button is enabled. Disabled, it stays bgControl at 0.4
    // opacity.
    return QStringLiteral("QToolButton { background-color: %1; border: 1px solid %1; border-radius: 3px; "
                          "padding: 0px 6px; } QToolButton:disabled { opacity: 0.4; } "
                          "QToolButton:hover:enabled { background-color: %2; border-color: %3; }")
        .arg(themeColor(bgControl), themeColor(bgHover), themeColor(borderLight));
}

// Enabled, both fill and border take the danger colour and override the bgControl base.
QString queryStopButtonRunningStyleSheet()
{
    // Disabled, the button looks as under the idle sheet: the tab disables it
    // when the statement is done and leaves this sheet on until another
    // kind of statement needs the idle one.
    return QStringLiteral("QToolButton { background-color: %1; border: 1px solid %1; border-radius: 3px; "
                          "padding: 0px 6px; } QToolButton:disabled { opacity: 0.4; } "
                          "QToolButton:enabled { background-color: %2; border: 1px solid %2; }")
        .arg(themeColor(bgControl), QLatin1String(danger));
}

QString queryResultTabsStyleSheet()
{
    // The bar draws no base of its own: the style's line beside the tabs
    // comes out white in the dark theme.
    return QStringLiteral("QTabWidget::pane { border-top: 1px solid %1; background-color: %2; } "
                          "QTabBar { qproperty-drawBase: false; } "
                          "QTabBar::tab { height: 26px; padding: 0px 12px; font-size: 11px; color: %3; "
                          "background-color: %4; border: none; border-right: 1px solid %2; } "
                          "QTabBar::tab:selected { background-color: %2; color: %5; border-top: 2px solid %6; } "
                          "QTabBar::tab:hover:!selected { background-color: %7; }")
        .arg(themeColor(border), themeColor(bgBase), themeColor(textMuted), themeColor(bgPanel),
             themeColor(textSecondary), QLatin1String(accent), themeColor(bgSurface));
}

QString queryResultsViewStyleSheet()
{
    // The corner button uses the same %6 as the header sections, so the top-left square matches
    // both headers.
    return QStringLiteral("QTableView { background-color: %1; color: %2; gridline-color: %3; border: none; "
                          "selection-background-color: %4; selection-color: %5; }"
                          "QHeaderView::section { background-color: %6; color: %7; padding: 4px; border: none; }"
                          "QTableCornerButton::section { background-color: %6; border: none; }")
        .arg(themeColor(bgSurface), themeColor(textPrimary), themeColor(border), themeColor(selectionBg),
             themeColor(selectionText), themeColor(bgControl), themeColor(textMuted));
}

QString queryMessageTreeStyleSheet()
{
    // Unframed, so selected messages get the accent fill from the helper.
    return logTreeStyleSheet(false);
}

QString querySummaryPageStyleSheet()
{
    return QStringLiteral("background-color: %1;").arg(themeColor(bgBase));
}

QString querySummaryTreeStyleSheet()
{
    // Framed, and it keeps the default selection colours.
    return logTreeStyleSheet(true);
}

QString querySummaryCaptionStyleSheet()
{
    return QStringLiteral("color: %1; font-size: 11px;").arg(themeColor(textMuted));
}

QString querySummaryValueStyleSheet()
{
    // Differs from the caption sheet by bold weight and the brighter textSecondary colour, at the
    // same 11px size.
    return QStringLiteral("color: %1; font-weight: bold; font-size: 11px;").arg(themeColor(textSecondary));
}

QString queryBottomBarStyleSheet()
{
    // The rule is scoped by object name, like the top bar. It only applies if the bar's objectName
    // is queryBottomBar, and it leaves the children's own frames alone.
    return QStringLiteral("#queryBottomBar { background-color: %1; border-top: 1px solid %2; }")
        .arg(themeColor(bgPanel), themeColor(border));
}

QString queryExportButtonStyleSheet()
{
    // A flat button with no border or background until hover. Hover lightens the text to
    // textWhite.
    return QStringLiteral("QToolButton { color: %1; background: transparent; border: none; border-radius: 2px; "
                          "padding: 2px 6px; font-size: 11px; }"
                          "QToolButton:hover { background-color: %2; color: %3; }"
                          "QToolButton:disabled { color: %4; }")
        .arg(themeColor(textSecondary), themeColor(bgHover), themeColor(textWhite), themeColor(textDisabled));
}

QString queryTimeLabelStyleSheet()
{
    return QStringLiteral("color: %1; font-size: 11px; margin-left: 10px;").arg(themeColor(textMuted));
}

QString queryNavigationButtonStyleSheet()
{
    // Has no colour rules of its own besides the hover fill. Disabled, it fades to half opacity.
    return QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 2px; padding: 2px; }"
                          "QToolButton:hover { background-color: %1; }"
                          "QToolButton:disabled { opacity: 0.5; }")
        .arg(themeColor(bgHover));
}

QString queryPageLabelStyleSheet()
{
    return QStringLiteral("color: %1; margin: 0 8px; font-size: 11px;").arg(themeColor(textMuted));
}

QString queryLimitLabelStyleSheet()
{
    return QStringLiteral("color: %1; margin-left: 8px; font-size: 11px;").arg(themeColor(textMuted));
}

QString queryPageSizeComboStyleSheet()
{
    // %1 (textSecondary) colours both the closed box and the popup items. The arrow is the same
    // chevron as queryComboStyleSheet, drawn at 8px instead of 10px.
    return QStringLiteral("QComboBox { background: transparent; color: %1; border: none; padding: 2px; "
                          "font-size: 11px; } "
                          "QComboBox:hover { color: %2; background-color: %3; border-radius: 2px; } "
                          "QComboBox::drop-down { width: 14px; border: none; } "
                          "QComboBox::down-arrow { image: url(%7); width: 8px; height: 8px; } "
                          "QComboBox QAbstractItemView { background-color: %4; border: 1px solid %5; "
                          "selection-background-color: %6; outline: none; color: %1; }")
        .arg(themeColor(textSecondary), themeColor(textWhite), themeColor(bgHover), themeColor(bgPanel),
             themeColor(borderLight), themeColor(accentMuted), chevronDownIconPath());
}
