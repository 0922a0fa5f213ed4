#pragma once

#include <QKeySequence>
#include <QList>
#include <QPoint>

class QWidget;

// The menu of a work tab's right click: the query file entries on a query
// tab, then the close entries.
class TabContextMenu
{
public:
    enum class Choice {
        None,
        SaveQuery,
        OpenQuery,
        Close,
        CloseOthers,
        CloseToTheRight,
        CloseAll,
    };

    // The key an entry shows (empty for none); the window's shortcuts act
    // on the current tab with the same keys.
    static QKeySequence shortcutOf(Choice choice);

    // Runs the menu at `globalPos` and returns what was chosen.
    static Choice exec(QWidget* parent, const QPoint& globalPos, bool queryTab, bool lastTab);

    // The tabs a close entry closes, from the highest index down, so that
    // indices still to be visited stay valid while tabs disappear.
    static QList<int> tabsToClose(Choice choice, int clickedIndex, int tabCount);
};
