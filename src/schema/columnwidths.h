#pragma once

#include <QList>

class QTableView;

// Sets each shown column of a view as wide as its widest cell (cell widgets
// included) and its header, but not narrower than its entry in `minimums`
// (none: 0) and not wider than `cap`, so that short names and types are not
// cut while one long value does not push the rest out of sight.
void fitColumnsToContents(QTableView* view, const QList<int>& minimums, int cap = 320);
