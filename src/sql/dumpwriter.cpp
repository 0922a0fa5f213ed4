#include "sql/dumpwriter.h"

#include <QTextStream>

void writeDumpSessionHeader(QTextStream& out, const QString& databaseCharset)
{
    Q_UNUSED(databaseCharset)
    out << "SET NAMES utf8mb4;\n";
    out << "SET @PELVOR_OLD_SQL_MODE = @@SESSION.sql_mode, @PELVOR_OLD_TIME_ZONE = @@SESSION.time_zone;\n";
    out << "SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO';\n";
    out << "SET SESSION time_zone = '+00:00';\n";
    out << "SET FOREIGN_KEY_CHECKS = 0;\n\n";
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
