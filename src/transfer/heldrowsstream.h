#pragma once

#include "core/serversession.h"

// The rows a query tab holds (the result its run read) handed to the
// export's writers as the raw row stream hands a result's rows: the same
// column kinds, and each cell as the bytes the server sent for it (text
// and numbers as their text, a FLOAT as its shortest text, bytes as they
// are, NULL as a null cell), so that they are written as an export of the
// statement would write them.
namespace HeldRowsStream {

// Hands `rows` to the callbacks (`valueKinds`, when given, filled before
// onHeader); returns the rows handed on, up to the one onRow answered
// false to.
qint64 run(const QueryResult& rows, const ServerSession::RawHeaderCallback& onHeader,
           const ServerSession::RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds);

} // namespace HeldRowsStream
