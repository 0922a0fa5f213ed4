/*
 * Builds the shared text of SQL scripts. The header saves the session's sql_mode and time zone in
 * user variables and then sets its own, and the footer restores them from those variables, so the
 * header must come first in the same script. Each stored program is wrapped in its own sql_mode
 * and is then put back under the header's settings. Also writes multi-row INSERTs and counts UTF-8
 * lengths.
 */
#include "sql/dumpwriter.h"

#include "sqltext/sqlquoting.h"

#include <QTextStream>

namespace {

// The session the header sets up for the rest of the script.
const char scriptSqlMode[] = "SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO';\n";
const char scriptTimeZone[] = "SET SESSION time_zone = '+00:00';\n";

} // namespace

void writeDumpSessionHeader(QTextStream& out, const QString& databaseCharset)
{
    Q_UNUSED(databaseCharset)
    out << "SET NAMES utf8mb4;\n";
    // The old values are saved before the next two lines overwrite them; the footer reads these
    // variables back.
    out << "SET @PELVOR_OLD_SQL_MODE = @@SESSION.sql_mode, @PELVOR_OLD_TIME_ZONE = @@SESSION.time_zone;\n";
    out << scriptSqlMode;
    out << scriptTimeZone;
    out << "SET FOREIGN_KEY_CHECKS = 0;\n\n";
}

QString storedProgramScript(const QString& create, const QString& sqlMode, const QString& timeZone,
                            const QString& underItsMode)
{
    // The delimiter starts as ";;" and moves to each candidate in turn while the text still holds
    // the current one. For example, a body holding ";;" and "$$" gets "//". "%%" is taken without
    // a check, so the loop below adds semicolons until the delimiter is absent.
    QString delimiter = QStringLiteral(";;");
    for (const char* candidate : {"$$", "//", "@@", "%%"}) {
        if (!create.contains(delimiter))
            break;
        delimiter = QLatin1String(candidate);
    }
    while (create.contains(delimiter))
        delimiter += QLatin1Char(';');
    QString text;
    text += QStringLiteral("SET SESSION sql_mode = %1;\n").arg(sqlValueLiteral(sqlMode));
    if (!timeZone.isEmpty())
        text += QStringLiteral("SET SESSION time_zone = %1;\n").arg(sqlValueLiteral(timeZone));
    text += underItsMode;
    // The delimiter on a line of its own: a body that ends in a "--"
    // comment or in a delimiter's first character cannot take it in.
    text += QStringLiteral("DELIMITER %1\n%2\n%1\nDELIMITER ;\n").arg(delimiter, create);
    // The time zone is put back only when this script changed it, while the sql_mode is always put
    // back.
    if (!timeZone.isEmpty())
        text += QLatin1String(scriptTimeZone);
    text += QLatin1String(scriptSqlMode);
    return text;
}

void writeDumpSessionFooter(QTextStream& out)
{
    out << "\nSET FOREIGN_KEY_CHECKS = 1;\n";
    out << "SET SESSION time_zone = @PELVOR_OLD_TIME_ZONE;\n";
    out << "SET SESSION sql_mode = @PELVOR_OLD_SQL_MODE;\n";
}

void writeInsertStatement(QTextStream& out, const QString& target, const QStringList& tuples,
                          const QString& columnList)
{
    if (tuples.isEmpty())
        return;
    out << "INSERT INTO " << target;
    if (!columnList.isEmpty())
        out << " (" << columnList << ')';
    out << " VALUES ";
    bool first = true;
    for (const QString& tuple : tuples) {
        if (!first)
            out << ", ";
        first = false;
        out << tuple;
    }
    out << ";\n";
}

qsizetype utf8ByteLength(QStringView text)
{
    qsizetype bytes = 0;
    const QChar* units = text.data();
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = units[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < count && units[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}
