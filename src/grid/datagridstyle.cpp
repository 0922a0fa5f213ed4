/*
 * Builds the Qt style sheets for the data tab's bars, grid, editors and menus as strings. Each one
 * fills %-placeholders with the colours themeColor gives for the theme active at the call. Every
 * function returns a fresh string. The two menu sheets share one private builder that differs only
 * in item padding, and the header menu appends icon and separator rules to it.
 */
#include "grid/datagridstyle.h"

#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"

QString gridTopBarStyleSheet()
{
    return QStringLiteral("background-color: %1; border-bottom: 1px solid %2;")
        .arg(themeColor(bgSurface), themeColor(border));
}

QString gridTopBarButtonStyleSheet()
{
    // The multi-argument arg fills %1 to %5 in one pass, in argument order, and does not scan
    // substituted colour text again for placeholders.
    return QStringLiteral("QToolButton { color: %1; border: 1px solid transparent; padding: 3px 8px; "
                          "font-size: 12px; border-radius: 4px; } "
                          "QToolButton:hover { background-color: %2; color: %3; } "
                          "QToolButton:pressed { background-color: %4; } "
                          "QToolButton:disabled { color: %5; }")
        .arg(themeColor(textSecondary), themeColor(bgHover), themeColor(textWhite), themeColor(bgControl),
             themeColor(textDisabled));
}

QString gridSearchStyleSheet()
{
    return QStringLiteral("QLineEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: 12px; "
                          "padding: 2px 10px; font-size: 12px; } "
                          "QLineEdit:focus { border: 1px solid %4; background-color: %5; }")
        .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(borderLight), QString(borderFocus),
             themeColor(bgPanel));
}

QString gridBottomBarStyleSheet()
{
    return QStringLiteral("background-color: %1; border-top: 1px solid %2; color: %3;")
        .arg(themeColor(bgSurface), themeColor(border), themeColor(textMuted));
}

QString gridBottomBarButtonStyleSheet()
{
    return QStringLiteral("QToolButton { border: none; padding: 4px; border-radius: 3px; } "
                          "QToolButton:hover { background-color: %1; } "
                          "QToolButton:pressed { background-color: %2; }")
        .arg(themeColor(border), themeColor(borderLight));
}

QString gridRowsLabelStyleSheet()
{
    return QStringLiteral("color: %1; font-size: 11px;").arg(themeColor(textMuted));
}

QString gridVerticalHeaderStyleSheet()
{
    // %3 appears twice, for the right and the bottom border; arg fills every occurrence of a
    // placeholder, so both take the border colour.
    return QStringLiteral("QHeaderView::section { background-color: %1; color: %2; border: none; "
                          "border-right: 1px solid %3; border-bottom: 1px solid %3; padding: 0 4px; "
                          "font-size: 10px; }")
        .arg(themeColor(bgSurface), themeColor(textMuted), themeColor(border));
}

QString gridTableStyleSheet(bool withEditorColours)
{
    // With the flag off, the %6 slot is empty and the in-cell QLineEdit rule keeps only borders
    // and padding. With it on, the inserted text ends in "; ", so it stays a separate declaration
    // before "border: none".
    const QString editorColours = withEditorColours
        ? QStringLiteral("background-color: %1; color: %2; ").arg(themeColor(bgBase), themeColor(textPrimary))
        : QString();
    return QStringLiteral("QTableView { background-color: %1; color: %2; gridline-color: %3; border: none; "
                          "font-size: 11px; outline: none; } "
                          "QTableView::item { padding: 0px 4px; border: none; outline: none; } "
                          "QTableView::item:selected { background-color: %4; color: %5; } "
                          "QTableView::item:focus { border: none; outline: none; } "
                          "QTableView QLineEdit { %6border: none; outline: none; padding: 0 4px; }")
        .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(border), themeColor(selectionBg),
             themeColor(selectionText), editorColours);
}

QString gridPageSizeComboStyleSheet()
{
    // The arrow image is chevronDownIconPath() placed as plain text inside url().
    return QStringLiteral("QComboBox { background-color: %1; color: %2; border: 1px solid %3; border-radius: 2px; "
                          "height: 18px; font-size: 11px; padding-left: 5px; } "
                          "QComboBox::drop-down { border: none; } "
                          "QComboBox::down-arrow { image: url(%4); width: 8px; height: 8px; }")
        .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(border), chevronDownIconPath());
}

QString gridPageEditStyleSheet()
{
    return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 2px; "
                          "height: 18px; font-size: 11px; selection-background-color: %4; }")
        .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(border), QString(accent));
}

QString gridLoadingOverlayStyleSheet()
{
    // The overlay's translucent background is picked by isDarkThemeActive() instead of the colour
    // table. The object-name selector limits the rule to a widget whose objectName is
    // loadingOverlay.
    const QString background =
        isDarkThemeActive() ? QStringLiteral("rgba(30, 30, 30, 210)") : QStringLiteral("rgba(240, 240, 240, 220)");
    return QStringLiteral("QWidget#loadingOverlay { background-color: %1; border-radius: 8px; }").arg(background);
}

QString gridLoaderLabelStyleSheet()
{
    return QStringLiteral("color: %1; font-weight: bold; font-size: 13px; background: transparent;")
        .arg(themeColor(textPrimary));
}

QString gridEditorStyleSheet()
{
    return QStringLiteral("QLineEdit { background-color: %1; color: %2; border: none; padding: 0 4px; margin: 0; "
                          "outline: none; }")
        .arg(themeColor(bgBase), themeColor(textPrimary));
}

namespace {

// itemPadding is inserted verbatim as the %5 padding value. The placeholders appear in the text as
// %1, %2, %3, %5, %4, but arg fills them by number, not position: bgSurface to %1, textPrimary to
// %2, border to %3, accent to %4, itemPadding to %5.
QString menuStyleSheet(const char* itemPadding)
{
    return QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 4px; }"
                          "QMenu::item { padding: %5; border-radius: 4px; }"
                          "QMenu::item:selected { background-color: %4; color: white; }")
        .arg(themeColor(bgSurface), themeColor(textPrimary), themeColor(border), QString(accent),
             QLatin1String(itemPadding));
}

} // namespace

QString gridHeaderMenuStyleSheet()
{
    // The appended rules get their own arg call after the shared sheet is already filled, so their
    // %1 is independent and takes the border colour.
    return menuStyleSheet("3px 10px 3px 12px")
        + QStringLiteral("QMenu::icon { left: 4px; }QMenu::separator { height: 1px; background: %1; margin: 4px 8px; }")
              .arg(themeColor(border));
}

QString gridCellMenuStyleSheet()
{
    // Wider right padding than the header menu, and no icon or separator rules.
    return menuStyleSheet("4px 20px 4px 10px");
}
