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

// The one question asked before several tabs close at once (the tabs of a
// connection that is disconnected): "Unsaved Changes", naming each of
// `pages` that holds grid edits, design changes or unsaved query text under
// `intro`, asking to save them `when` ("before disconnecting"), with Save,
// Discard and Cancel. A save or delete still running in one of them is
// waited for first. Save saves each tab in turn as its own Save does (a
// query tab asks for its file). Then, when a query tab among them runs on a
// session with an open transaction, "Open Transaction" asks whether to let
// the connection's end roll it back. `close` runs when the tabs may close
// (nothing to lose, discarded, or all saved); nothing runs when they stay
// (Cancel, or a save that failed, whose tab is brought forward) or when
// `window` went meanwhile. A tab closed meanwhile took its work along with
// it.
void askToCloseWorkTabs(QWidget* window, QTabWidget* tabs, const QList<QWidget*>& pages, const QString& intro,
                        const QString& when, std::function<void()> close);
