#pragma once

#include <QString>
#include <QStringList>

class QueryWidget;
class QWidget;

// The main window's side of its query tabs: their numbers, the "* " mark of
// unsaved text, and the question before one with unsaved text closes.
namespace QueryTabs {

// The number of the next "Query N" tab: one above the highest number of
// the titles that begin with "Query " (a marked "* Query N" counts as
// "Query N"), 1 when there is none.
int nextNumber(const QStringList& titles);

// The title with "* " in front while `modified`, without it otherwise.
QString markedTitle(const QString& title, bool modified);

// Asks "Unsaved Query" when the tab holds unsaved text. False when the tab
// must stay: the user cancelled, or chose Save and the text was not saved
// (the file dialog cancelled or the write failed). Then, when the session
// the tab's statements run on holds an open transaction, asks "Open
// Transaction": closing the tab leaves the transaction open with its
// locks (for another query tab of the connection to end, or, when
// `lastOfConnection`, until a new query tab ends it or Disconnect rolls it
// back); Cancel keeps the tab.
bool mayClose(QueryWidget* tab, QWidget* parent, bool lastOfConnection);

// The question before query tabs close with their connection (Disconnect,
// Refresh): the transaction open on `connections` (named) is rolled back
// when the connection ends. True for Discard.
bool mayEndTransactions(const QStringList& connections, QWidget* parent);

} // namespace QueryTabs
