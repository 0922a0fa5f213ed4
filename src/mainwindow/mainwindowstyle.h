#pragma once

#include <QString>

class QToolButton;
class QWidget;

// Style sheets of the main window's own widgets, filled with the colours of
// the theme active at the moment of the call. Nothing is cached: callers
// rebuild the text on every theme change.
// The window's body: the background of everything in the central widget
// and the work tabs' bar and pane. Carried in the window's own sheet (see
// ThemeManager::carryApplicationSheet) rather than in sheets of the central
// widget and the tab widget: a sheet set on either restyles every widget
// inside it, the hidden work tabs' too, on each switch of the theme.
QString windowBodyStyleSheet();
QString sidebarStyleSheet();
QString searchFieldStyleSheet();
QString connectionTreeStyleSheet();
QString statusBarStyleSheet();
QString toolbarStyleSheet();
QString menuStyleSheet();
// The connection tree's context menus.
QString treeMenuStyleSheet();
QString databasePageStyleSheet();

// Turns a drop-down menu into a rounded one: no drop shadow, and a rounded
// mask applied each time it shows and cleared when it hides. A null menu is
// left alone.
void setupRoundedMenu(QWidget* menu);
// Sets the rounded mask on a visible widget; does nothing otherwise.
void applyRoundedMenuMask(QWidget* widget);
// A tool button whose menu was open keeps its hover look after the menu
// closes (no leave event reaches it): this drops the look then, unless the
// pointer is on the button.
void releaseHoverWhenMenuCloses(QToolButton* button);
