#pragma once

#include <QList>
#include <QString>

class QTabWidget;
class QWidget;

// The question a work tab asks before it closes when it holds work that
// would be lost. True when the close may go on (nothing to lose, the user
// discarded it, or it was saved); false keeps the tab.
bool mayCloseWorkTab(QWidget* window, QTabWidget* tabs, int index);

// The one question asked before several tabs close at once (the tabs of a
// connection that is disconnected): "Unsaved Changes", naming each of
// `pages` that holds grid edits or design changes under `intro`, asking to
// save them `when` ("before disconnecting"), with Save, Discard and Cancel.
// A save or delete still running in one of them is waited for first. Save
// saves each tab in turn as its own Save does. True when the tabs may close
// (nothing to lose, discarded, or all saved); false keeps them all (Cancel,
// or a save that failed, whose tab is brought forward).
bool mayCloseWorkTabs(QWidget* window, QTabWidget* tabs, const QList<QWidget*>& pages, const QString& intro,
                      const QString& when);
