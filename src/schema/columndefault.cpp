/*
 * Turns the default a user typed into SQL. NULL and the CURRENT_TIMESTAMP forms are matched on the
 * trimmed text and come back as upper-case keywords; any other text is escaped and put in single
 * quotes.
 */
#include "schema/columndefault.h"

#include "sqltext/sqlquoting.h"

#include <QRegularExpression>

QString typedDefaultSql(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("NULL");
    // "current_timestamp ( 3 )" gives "CURRENT_TIMESTAMP(3)", while "current_timestamp()" leaves
    // the second capture empty and gives the bare keyword.
    static const QRegularExpression currentTimestamp(QStringLiteral("^current_timestamp(\\(\\s*(\\d*)\\s*\\))?$"),
                                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = currentTimestamp.match(trimmed);
    if (match.hasMatch()) {
        if (!match.captured(2).isEmpty())
            return QStringLiteral("CURRENT_TIMESTAMP(%1)").arg(match.captured(2));
        return QStringLiteral("CURRENT_TIMESTAMP");
    }
    return QLatin1Char('\'') + escapeSqlString(typed) + QLatin1Char('\'');
}
