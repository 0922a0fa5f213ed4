#pragma once

#include "core/queryresult.h"
#include "core/usersql.h"

#include <QString>

#include <memory>

// What a query tab hands to the export of its result: the statement as it
// ran, the database it ran in, and the rows its run gave when the tab holds
// every one of them. The export reads the statement again only as a read
// the server proves; where that is refused (a statement that writes, an
// open transaction, several statements), it writes the rows the tab holds,
// or, when the tab holds only some of them, nothing, and says why.
struct QueryExport
{
    UserSql statement;
    QString database;
    // The user's session's state when it ran (QueryResult::sessionState):
    // it is read again only in that state; 0 for a statement that never ran
    // (the editor's text after an explain), which is run only where it is
    // proven a read.
    quint64 sessionState = 0;
    // Every row of the statement's result as the tab read it (null when the
    // tab holds only a page of them, or none).
    std::shared_ptr<const QueryResult> heldRows;

    // Why the statement was not read again, as the export tells it.
    static QString refusalReason(ReadRefusal refusal, const QString& error);
    // What the export does then: writes the rows the tab holds, or nothing.
    static QString heldRowsText(ReadRefusal refusal, const QString& error, qint64 rows);
    static QString notExportedText(ReadRefusal refusal, const QString& error);
    // The same for a text the tab never ran (after an explain).
    static QString notRunText(ReadRefusal refusal, const QString& error);
    // The same where the tab holds every row but not as the server holds
    // them (QueryResult::notExact).
    static QString notExactText(ReadRefusal refusal, const QString& error, const QStringList& notExact);
};
