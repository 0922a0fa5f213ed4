#pragma once

#include <QList>
#include <QString>

#include <functional>

class QTabWidget;
class QWidget;

// The question a work tab asks before it closes when it holds work that
// would be lost. `close` runs once the close may go on (nothing to lose,
// the user discarded it, or it was saved); nothing runs when the tab stays
// (Cancel, a failed save) or went meanwhile. A save, or a write the tab
// still has out, is waited for with the window going on: the call returns
// before it has ended.
void askToCloseWorkTab(QWidget* window, QTabWidget* tabs, int index, std::function<void()> close);

// The question asked before several tabs close at once (the tabs of a
// connection that ends, of a database that is dropped, of the window):
// "Unsaved Changes", naming each of `pages` that holds grid edits, design
// changes or unsaved query text under `intro`, asking to save them `when`
// ("before disconnecting"), with Save, Discard and Cancel. A save or delete
// still running in one of them is waited for first. Save saves each tab in
// turn as its own Save does (a query tab asks for its file). `done` learns
// whether the tabs may close (nothing to lose, discarded, or all saved) or
// must stay (Cancel, or a save that failed, whose tab is brought forward);
// nothing runs when `window` went meanwhile. A tab closed meanwhile took
// its work along with it. What the query tabs' sessions hold is asked
// about apart (SessionWorkQuestion).
void askToCloseWorkTabs(QWidget* window, QTabWidget* tabs, const QList<QWidget*>& pages, const QString& intro,
                        const QString& when, std::function<void(bool mayClose)> done);

// True when the page holds work the question above asks about (an open
// cell editor hands its text to its grid first), or a save or delete that
// is still running.
bool holdsUnsavedWork(QWidget* page);
