/*
 * Builds the Qt style sheets of the main window's parts from the current theme colours, and gives
 * drop-down menus rounded corners through a window mask. Each sheet function reads the theme
 * colours anew on every call. The corner radius menuCornerRadius is shared by menuStyleSheet and
 * applyRoundedMenuMask, so the painted border and the clipped shape line up. setupRoundedMenu
 * hooks a menu's show and hide signals so that applyRoundedMenuMask runs each time the menu
 * appears and the mask is cleared when it goes. releaseHoverWhenMenuCloses clears a tool button's
 * stuck hover look after its menu closes.
 */
#include "mainwindow/mainwindowstyle.h"

#include "widgets/themehelpers.h"

#include <QCursor>
#include <QMenu>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QWidget>

namespace {

// Radius of the drop-down menus' corners, in pixels; the mask and the
// border of the style sheet share it.
constexpr int menuCornerRadius = 6;

} // namespace

// The base background (%2) fills the whole body and the selected tab, so a selected tab merges
// with the pane under it. The pane's top border (%1) separates the tab bar, and the accent (%6)
// underlines only the selected tab.
QString windowBodyStyleSheet()
{
    // Every selector names the window's parts by id, so these rules win over
    // the application's, which the window's sheet carries before them, as
    // they did from the parts' own sheets.
    return QStringLiteral(
               "#centralWidget, #centralWidget * { background-color: %2; } "
               "#centralWidget QTabWidget#tabWidget::pane, #centralWidget #tabWidget QTabWidget::pane "
               "{ border-top: 1px solid %1; background-color: %2; } "
               "#centralWidget #tabWidget QTabBar::tab { height: 28px; padding-left: 10px; padding-right: 10px; "
               "font-size: 11px; color: %3; background-color: %4; border: none; margin-right: 1px; } "
               "#centralWidget #tabWidget QTabBar::tab:selected { background-color: %2; color: %5; "
               "border-bottom: 2px solid %6; } "
               "#centralWidget #tabWidget QTabBar::close-button { image: url(:/icons/close.svg); "
               "subcontrol-position: right; } "
               "#centralWidget #tabWidget QTabBar::close-button:hover { background-color: %7; border-radius: 2px; } ")
        .arg(themeColor(border), themeColor(bgBase), themeColor(textMuted), themeColor(bgPanel),
             themeColor(textWhite), QString(accent), themeColor(borderLight));
}

// The right border is the line between the sidebar and the work area.
QString sidebarStyleSheet()
{
    return QStringLiteral("background-color: %1; border-right: 1px solid %2; ")
        .arg(themeColor(bgDeep), themeColor(border));
}

// Focus changes only the border colour, to borderFocus, so the field keeps its size and background
// when it gains focus.
QString searchFieldStyleSheet()
{
    return QStringLiteral(
               "QLineEdit { height: 26px; font-size: 13px; background-color: %1; color: %2; "
               "border: 1px solid %3; border-radius: 4px; padding: 0 8px; } "
               "QLineEdit:focus { border: 1px solid %4; } ")
        .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(border), QString(borderFocus));
}

// Both arguments go to the two lowest placeholders present, %1 and %4, so %4 gets selectionBg.
// Selection and hover paint no background, so a selected item shows only through its text colour.
// Every branch state is listed as transparent so that none paints a background. Only the
// has-children states draw an image, the right or down chevron.
QString connectionTreeStyleSheet()
{
    return QStringLiteral(
               "QTreeWidget { background-color: %1; border: none; outline: none; font-size: 13px; "
               "show-decoration-selected: 0; selection-background-color: transparent; "
               "selection-color: %4; padding: 0 8px 0 10px; } "
               "QTreeWidget::item { padding: 3px 5px; border: none; background: transparent; } "
               "QTreeWidget::item:selected { background: transparent; color: %4; } "
               "QTreeWidget::item:hover:!selected { background: transparent; } "
               "QTreeWidget::branch { background: transparent; border: none; } "
               "QTreeWidget::branch:hover, QTreeWidget::branch:selected, "
               "QTreeWidget::branch:selected:active, QTreeWidget::branch:selected:!active, "
               "QTreeWidget::branch:has-siblings, QTreeWidget::branch:has-siblings:selected, "
               "QTreeWidget::branch:adjoins-item, QTreeWidget::branch:adjoins-item:selected, "
               "QTreeWidget::branch:!has-children, QTreeWidget::branch:!has-children:selected "
               "{ background: transparent; } "
               "QTreeWidget::branch:has-children:closed { image: url(:/icons/chevron_right_small.svg); } "
               "QTreeWidget::branch:has-children:open { image: url(:/icons/chevron_down_small.svg); } ")
        .arg(themeColor(bgDeep), themeColor(selectionBg));
}

// Removing the item border stops a frame from being drawn around each widget placed in the status
// bar.
QString statusBarStyleSheet()
{
    return QStringLiteral(
               "QStatusBar { background-color: %1; color: %2; border-top: 1px solid %3; } "
               "QStatusBar::item { border: none; }")
        .arg(themeColor(bgBase), themeColor(textMuted), themeColor(border));
}

// The 15px right padding leaves room for the menu indicator, which is 10px wide and sits 4px from
// the right edge, taking up 14px.
QString toolbarStyleSheet()
{
    return QStringLiteral(
               "QToolBar { background-color: %1; border-bottom: 1px solid %2; spacing: 10px; padding: 5px; } "
               "QToolButton { color: %3; font-size: 12px; padding: 4px 8px; padding-right: 15px; "
               "border-radius: 4px; } "
               "QToolButton:hover { background-color: %4; } "
               "QToolButton::menu-indicator { image: url(%5); subcontrol-origin: padding; "
               "subcontrol-position: center right; right: 4px; width: 10px; height: 10px; } ")
        .arg(themeColor(bgSurface), themeColor(border), themeColor(textPrimary), themeColor(bgHover),
             chevronDownIconPath());
}

// %5 is menuCornerRadius, so the border's rounding matches the mask that applyRoundedMenuMask
// cuts. %2 is used for the text of both normal and highlighted entries, so highlighting changes
// only the background.
QString menuStyleSheet()
{
    return QStringLiteral(
               "QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: %5px; "
               "padding: 2px; } "
               "QMenu::item { padding: 4px 14px 4px 8px; border-radius: 3px; margin: 1px; } "
               "QMenu::item:selected { background-color: %4; color: %2; } "
               "QMenu::separator { height: 1px; background: %3; margin: 2px 6px; } "
               "QMenu::icon { padding-left: 2px; } ")
        .arg(themeColor(bgSurface), themeColor(textPrimary), themeColor(border), themeColor(bgHover),
             QString::number(menuCornerRadius));
}

// Placeholders are filled in numeric order, not in the order they appear in the text, so
// textDisabled, the sixth argument, goes to %6. The corner radius is written here as 6px rather
// than taken from menuCornerRadius.
QString treeMenuStyleSheet()
{
    return QStringLiteral(
               "QMenu { background-color: %1; border: 1px solid %2; padding: 2px; border-radius: 6px; }"
               "QMenu::item { padding: 4px 20px 4px 10px; color: %3; border-radius: 4px; margin: 0px 2px; }"
               "QMenu::item:selected { background-color: %4; color: white; }"
               // Entries whose tool is not there read as unavailable.
               "QMenu::item:disabled { color: %6; }"
               "QMenu::separator { height: 1px; background: %5; margin: 2px 0px; }"
               "QMenu::right-arrow { image: url(:/icons/chevron_right.svg); width: 10px; height: 10px; right: 5px; }")
        .arg(themeColor(bgPanel), themeColor(border), themeColor(textPrimary), QString(accent), themeColor(bgControl),
             themeColor(textDisabled));
}

// Each single .arg call replaces the lowest-numbered placeholder still left, so the fourteen calls
// fill %1 to %14 in order, and borderLight fills both %9 and %12. Every rule names a dbInfo object
// name, so the sheet styles only widgets that carry those names.
QString databasePageStyleSheet()
{
    return QStringLiteral(
               "QWidget#dbInfoToolbar { background-color: %2; border-bottom: 1px solid %3; } "
               "QWidget#dbInfoToolbar QToolButton { color: %4; border: 1px solid transparent; "
               "padding: 3px 8px; font-size: 12px; border-radius: 3px; } "
               "QWidget#dbInfoToolbar QToolButton:hover { background-color: %10; color: %4; } "
               "QWidget#dbInfoToolbar QToolButton:pressed { background-color: %11; } "
               "QWidget#dbInfoToolbar QToolButton:disabled { color: %14; } "
               "QWidget#dbInfoToolbar QToolButton::menu-indicator { image: none; } "
               "QLineEdit#dbInfoSearch { background-color: %1; color: %4; border: 1px solid %12; "
               "border-radius: 12px; padding: 2px 10px; font-size: 12px; } "
               "QLineEdit#dbInfoSearch:focus { border: 1px solid %13; background-color: %7; } "
               "QTableWidget#dbInfoTableList { background-color: %1; color: %4; gridline-color: %3; "
               "outline: none; } "
               "QTableWidget#dbInfoTableList::item { padding: 2px 5px; border: none; } "
               "QTableWidget#dbInfoTableList::item:focus { border: none; outline: none; } "
               "QTableWidget#dbInfoTableList::item:selected { background-color: %5; color: %6; "
               "border: none; } "
               "QTableWidget#dbInfoTableList QHeaderView::section { background-color: %7; color: %8; "
               "border: none; border-bottom: 1px solid %3; padding: 3px 5px; text-align: left; } "
               "QTableWidget#dbInfoTableList QScrollBar:vertical { background: %1; width: 12px; "
               "margin: 0px; } "
               "QTableWidget#dbInfoTableList QScrollBar::handle:vertical { background: %9; "
               "min-height: 20px; border-radius: 6px; margin: 2px; } "
               "QTableWidget#dbInfoTableList QScrollBar::add-line:vertical, "
               "QTableWidget#dbInfoTableList QScrollBar::sub-line:vertical { height: 0px; } "
               "QGraphicsView#dbInfoDiagram { background-color: %1; border: none; } "
               "QWidget#dbInfoStatusBar { background-color: %1; color: %8; border-top: 1px solid %3; } "
               "QWidget#dbInfoStatusBar QToolButton { color: %4; border: 1px solid transparent; "
               "padding: 2px 8px; font-size: 12px; border-radius: 3px; } "
               "QWidget#dbInfoStatusBar QToolButton:hover { background-color: %10; } "
               "QWidget#dbInfoStatusBar QToolButton:pressed { background-color: %11; } "
               "QWidget#dbInfoStatusBar QToolButton:disabled { color: %14; } "
               "QWidget#dbInfoStatusBar QToolButton:checked { background-color: %5; color: %6; "
               "border: 1px solid %13; } ")
        .arg(themeColor(bgBase))
        .arg(themeColor(bgSurface))
        .arg(themeColor(border))
        .arg(themeColor(textPrimary))
        .arg(themeColor(selectionBg))
        .arg(themeColor(selectionText))
        .arg(themeColor(bgPanel))
        .arg(themeColor(textMuted))
        .arg(themeColor(borderLight))
        .arg(themeColor(bgHover))
        .arg(themeColor(bgControl))
        .arg(themeColor(borderLight))
        .arg(QString(borderFocus))
        .arg(themeColor(textDisabled));
}

// Each call adds one more pair of connections to the menu. Both pairs use the menu as their
// context, so they end when the menu is deleted.
void setupRoundedMenu(QWidget* menu)
{
    auto* qmenu = qobject_cast<QMenu*>(menu);
    if (!menu)
        return;
    menu->setWindowFlag(Qt::NoDropShadowWindowHint, true);
    // A widget that is not a QMenu gets only the no-shadow flag and no mask handling.
    if (!qmenu)
        return;
    // Clearing the mask on hide means the next showing starts without the shape cut for the
    // previous size.
    QObject::connect(qmenu, &QMenu::aboutToHide, qmenu, [qmenu] { qmenu->clearMask(); });
    QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [qmenu] {
        // During aboutToShow the menu is not yet visible, and applyRoundedMenuMask does nothing
        // for hidden widgets, so the mask is applied on the next turn of the event loop.
        QTimer::singleShot(0, qmenu, [qmenu] { applyRoundedMenuMask(qmenu); });
    });
}

// Does nothing for a null or hidden widget. adjustSize runs first so that the rounded rectangle
// matches the menu's final size. The rounded path is flattened to an integer polygon, and pixels
// outside it, such as a 200x100 menu's four 6px corners, are cut away.
void applyRoundedMenuMask(QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return;
    widget->adjustSize();
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()), menuCornerRadius, menuCornerRadius, Qt::AbsoluteSize);
    const QPolygon polygon = path.toFillPolygon(QTransform()).toPolygon();
    widget->setMask(QRegion(polygon, Qt::OddEvenFill));
}

// Does nothing when the button is null or has no menu at the time of the call, so a menu set on
// the button later is not covered. The connection uses the button as its context, so it ends when
// the button is deleted.
void releaseHoverWhenMenuCloses(QToolButton* button)
{
    QMenu* menu = button ? button->menu() : nullptr;
    if (!menu)
        return;
    QObject::connect(menu, &QMenu::aboutToHide, button, [button] {
        // The pointer left the button for the menu, and no leave event
        // follows when the menu closes: the button's hover look goes unless
        // the pointer is back on it.
        if (button->rect().contains(button->mapFromGlobal(QCursor::pos())))
            return;
        // Clearing the under-mouse flag and repainting draws the button in its normal state.
        button->setAttribute(Qt::WA_UnderMouse, false);
        button->update();
    });
}
