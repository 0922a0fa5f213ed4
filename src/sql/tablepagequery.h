#pragma once

#include <QString>
#include <QStringList>

// Which rows of a table one page of the data tab shows: the statement of
// the first load and of every later page.
struct TablePageQuery
{
    QString database;
    QString table;
    int pageSize = 1000;
    QString sortColumn;  // empty for none
    int sortOrder = 0;   // Qt sort order: 0 ascending, anything else descending
    bool sortEnabled = false;
    int page = 1;        // from 1

    // SELECT * (then `exactValues`, see exactKeyValueExpression()) with the
    // sort, LIMIT and OFFSET of the page; every name quoted.
    QString statement(const QStringList& exactValues = {}) const;
};
