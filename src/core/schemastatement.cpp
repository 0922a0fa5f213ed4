/*
 * Sends schema statements as one Single-mode write unit through the bridge, and turns a unit's
 * outcome into the text shown to the user.
 */
#include "core/schemastatement.h"

#include "core/databasebridge.h"

QFuture<WriteUnitResult> startSchemaStatements(DatabaseBridge* bridge, const QList<WriteStatement>& statements,
                                               const QString& database)
{
    // Without a bridge no unit starts; the future is already finished with the error.
    if (!bridge) {
        WriteUnitResult result;
        result.error = QStringLiteral("Not connected");
        return QtFuture::makeReadyFuture(result);
    }
    return bridge->runWriteUnit(statements, WriteUnitMode::Single, database);
}

QFuture<WriteUnitResult> startSchemaStatement(DatabaseBridge* bridge, const QString& statement,
                                              const QString& database)
{
    return startSchemaStatements(bridge, {{statement, {}, -1}}, database);
}

QString writeUnitErrorText(const WriteUnitResult& result)
{
    using Status = WriteUnitResult::Status;
    // The prefix marks only a server or library error: a unit that rolled back or never started
    // with a nonzero code, and no row-count mismatch.
    const bool serverError = (result.status == Status::RolledBack || result.status == Status::NotStarted)
                             && result.errorCode != 0 && !result.rowCountMismatch;
    const QString text = serverError ? QStringLiteral("Query failed: ") + result.error : result.error;
    return text.isEmpty() ? QStringLiteral("Not connected") : text;
}

QString writeWarningsText(const QString& lead, quint64 count, const QStringList& warnings)
{
    // With lead "The table was changed", count 5 and two texts, the box lists those two lines and
    // then "..." for the three not listed.
    QString text = QStringLiteral("%1, but the server reported %2 warning(s):\n\n").arg(lead).arg(count)
        + warnings.join(QLatin1Char('\n'));
    if (count > quint64(warnings.size()))
        text += QStringLiteral("\n...");
    return text;
}
