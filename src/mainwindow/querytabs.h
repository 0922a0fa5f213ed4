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
// (the file dialog cancelled or the write failed), or the tab went.
bool mayDropText(QueryWidget* tab, QWidget* parent);

} // namespace QueryTabs
