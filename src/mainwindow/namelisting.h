#pragma once

#include "core/queryresult.h"

#include <QFuture>
#include <QString>
#include <QStringList>

class DatabaseBridge;

// The databases of a connection and the tables of a database, listed on the
// program's session for the tree and the database page. The result keeps
// the server's error: an empty list is an empty server only when the error
// is empty, so a listing that failed never empties what the window shows.
namespace NameListing {

QFuture<QueryResult> databases(DatabaseBridge* bridge);
QFuture<QueryResult> tables(DatabaseBridge* bridge, const QString& database);

// The names, in the server's order.
QStringList names(const QueryResult& result);

} // namespace NameListing
