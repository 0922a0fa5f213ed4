/*
 * Words the messages an export of a query tab's result gives when the statement is not read again.
 * Each message puts the refusal, in ProvenReRun's words for it and the error, in parentheses, then
 * says what the export did instead.
 */
#include "transfer/queryexport.h"

#include "core/countedtext.h"
#include "core/provenrerun.h"

QString QueryExport::refusalReason(ReadRefusal refusal, const QString& error)
{
    return ProvenReRun::reasonPhrase(refusal, error);
}

QString QueryExport::heldRowsText(ReadRefusal refusal, const QString& error, qint64 rows)
{
    // countedText gets the singular and plural forms of "row", so the count is worded to match the
    // number of held rows.
    return QStringLiteral("The query is not run again (%1): the export writes the %2 its run in the query tab "
                          "gave.")
        .arg(refusalReason(refusal, error), countedText(rows, QStringLiteral("row"), QStringLiteral("rows")));
}

QString QueryExport::notExportedText(ReadRefusal refusal, const QString& error)
{
    // Used when the tab holds only a page of rows, so there is nothing complete to write.
    return QStringLiteral("The query cannot be exported: it is not run again (%1), and the query tab holds only a "
                          "page of its rows, not all of them. Nothing was written.")
        .arg(refusalReason(refusal, error));
}

QString QueryExport::notRunText(ReadRefusal refusal, const QString& error)
{
    return QStringLiteral("The query cannot be exported: it has not been run, and the export runs it only where "
                          "it is proven a read (%1). Run it, then export its result. Nothing was written.")
        .arg(refusalReason(refusal, error));
}

QString QueryExport::notExactText(ReadRefusal refusal, const QString& error, const QStringList& notExact)
{
    // Every reason the held rows are not exact is joined with "; " inside the second parenthesis.
    return QStringLiteral("The query cannot be exported: it is not run again (%1), and the rows the query tab holds "
                          "are not the server's exact values (%2). Nothing was written.")
        .arg(refusalReason(refusal, error), notExact.join(QStringLiteral("; ")));
}
