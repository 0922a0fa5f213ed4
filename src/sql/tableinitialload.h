#pragma once

#include "core/serveroperation.h"

#include "core/queryresult.h"
#include "sql/tablepagequery.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class ServerSession;

// What the data grid asks for when a table opens: its page (the first,
// unless told otherwise) and whether to count the rows.
struct TableInitialLoadRequest : TablePageQuery
{
    // The exact count can take far longer than the first page on a big
    // table; a caller that counts on its own leaves it out.
    bool countRows = true;
};

// Everything the grid needs for its first page, gathered in one pool task.
struct TableInitialLoadBundle
{
    // The columns SELECT * returns, in table order: invisible columns are
    // left out, so that names and cells of the pages agree.
    QStringList columnNames;
    QStringList columnTypes; // full COLUMN_TYPE per column; may be shorter than columnNames
    // In key order, without a system-versioned table's row end; empty when
    // the key holds an invisible column (the grid cannot address a row then).
    QStringList primaryKeyColumns;
    // The key's invisible columns, which SELECT * does not show.
    QStringList hiddenKeyColumns;
    QStringList autoIncrementColumns;
    // Whether the table's engine has transactions (InnoDB), or not (MyISAM,
    // Aria, MEMORY: ROLLBACK undoes nothing there). True when not known.
    bool transactional = true;
    qint64 totalRowCount = 0; // -1 when the request did not count
    QList<QList<QVariant>> rows;
    QList<ColumnValueKind> columnKinds; // one per column name, as the page's result told them
    // When the key has parts whose shown value does not reach the row (see
    // exactKeyValueExpression()), the first page is read once more with
    // their exact values: `rows` are then that read's, and this holds those
    // values per row, in key order. Empty otherwise.
    QList<QList<QVariant>> exactKeyValues;
    QString error; // the first page's failure, empty when it was read
    unsigned int errorCode = 0; // the server's number of that failure
};

// How a read of the first page ended (ServerOperation).
std::pair<ServerOperation::Outcome, QString> operationOutcome(const TableInitialLoadBundle& bundle,
                                                              const StopSeen& stop);
bool lockWaitRefused(const TableInitialLoadBundle& bundle);

// Called with the first page as soon as it has been read, before anything
// else is asked; on the loading thread.
using TableFirstPageCallback = std::function<void(const QueryResult& page)>;
// How the first page's statement is sent (by default as it stands, on the
// session): a caller may send it so that it waits for no lock, and hand it
// its stop (see ServerOperation).
using TableFirstPageRead = std::function<QueryResult(ServerSession* session, const QString& statement)>;

// Reads the table's first page, then its columns, keys and row count (when
// asked) through the session's synchronous calls, on the caller's thread (a
// pool worker). The page goes first and waits for nothing: its result names
// the columns, and `onFirstPage` hands it on at once. Failures leave members
// empty or 0; the first page's failure is kept in `error`, and nothing more
// is asked then. A null session gives an empty bundle.
TableInitialLoadBundle loadTableInitial(ServerSession* session, const TableInitialLoadRequest& request,
                                        const TableFirstPageCallback& onFirstPage = {},
                                        const TableFirstPageRead& readFirstPage = {});

// What a page selects after "*" to know a key column's value exactly: the
// instant of a TIMESTAMP (shown in the session's time zone, where two
// instants of a daylight-saving fold read alike), the stored value of a
// FLOAT (shown rounded to six digits); empty when the shown value is exact.
QString exactKeyValueExpression(const QString& column, ColumnValueKind kind);

// The short type tag of a grid header, from the base type ("varchar").
QString columnTypeBadge(const QString& type);

// The minimum grid column width in pixels for a full column type.
int minimumColumnWidthForType(const QString& columnType);
