#include "transfer/queryexport.h"

#include "core/countedtext.h"

QString QueryExport::refusalReason(ReadRefusal refusal, const QString& error)
{
    switch (refusal) {
    case ReadRefusal::InTransaction:
        return QStringLiteral("inside the open transaction the server cannot prove that it only reads");
    case ReadRefusal::SeveralStatements:
        return QStringLiteral("it holds more than one statement, and the server proves one statement at a time to "
                              "be a read");
    case ReadRefusal::Writes:
        return QStringLiteral("the server refused to run it again as a read: it writes when it runs");
    case ReadRefusal::None:
        break;
    }
    return error;
}

QString QueryExport::heldRowsText(ReadRefusal refusal, const QString& error, qint64 rows)
{
    return QStringLiteral("The query is not run again (%1): the export writes the %2 its run in the query tab "
                          "gave.")
        .arg(refusalReason(refusal, error), countedText(rows, QStringLiteral("row"), QStringLiteral("rows")));
}

QString QueryExport::notExportedText(ReadRefusal refusal, const QString& error)
{
    return QStringLiteral("The query cannot be exported: it is not run again (%1), and the query tab holds only a "
                          "page of its rows, not all of them. Nothing was written.")
        .arg(refusalReason(refusal, error));
}
