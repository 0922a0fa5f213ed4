/*
 * Renders an alter script as preview text, one statement per paragraph.
 */
#include "schema/altertablescript.h"

QString alterTableScriptText(const AlterTableScript& script)
{
    if (!script.problem.isEmpty())
        return QStringLiteral("-- Nothing can be saved yet: ")
            + QString(script.problem).replace(QLatin1Char('\n'), QStringLiteral("\n-- "));
    QStringList statements;
    for (const QString& statement : script.preparation)
        statements.append(statement + QLatin1Char(';'));
    if (!script.statement.isEmpty())
        statements.append(script.statement + QLatin1Char(';'));
    return statements.join(QStringLiteral("\n\n"));
}
