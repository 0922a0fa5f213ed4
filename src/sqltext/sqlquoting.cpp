/*
 * Turns names and cell values into SQL text: backtick-quoted identifiers, string literals escaped
 * for scripts or for a live session, and typed literals for single values and whole row tuples.
 * appendSqlValueLiteral chooses a form from the QVariant's type id and hands text to
 * appendEscapedSqlString, bytes to appendHex and floats to appendFloat, while sqlValueLiteral and
 * sqlValueTuple wrap it. variantToExportText is the unquoted counterpart for CSV and JSON and
 * shares the same date-time, hex and float formatting. valueKindForDataType maps a column's
 * DATA_TYPE text to an ExportValueKind, and no state is kept beyond the constant digit table.
 */
#include "sqltext/sqlquoting.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <charconv>

namespace {

const char hexDigits[] = "0123456789ABCDEF";

// Upper-case hex digits of the bytes, written straight into `out`.
void appendHex(QString& out, const QByteArray& bytes)
{
    // The string grows once by two characters per byte and is filled through the raw pointer, so
    // text before `start` is kept; an empty array appends nothing, and bytes 0x0A 0xFF append
    // "0AFF".
    const qsizetype start = out.size();
    out.resize(start + 2 * bytes.size());
    QChar* d = out.data() + start;
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *d++ = QLatin1Char(hexDigits[b >> 4]);
        *d++ = QLatin1Char(hexDigits[b & 0x0F]);
    }
}

// The shortest text that reads back as the same float. A float converted to
// double first would print as 0.10000000149011612 instead of 0.1.
void appendFloat(QString& out, float value)
{
    char buffer[64];
    // Without a format or precision, std::to_chars writes the shortest text that reads back as the
    // same float, and a 64-byte buffer holds it.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(QLatin1String(buffer, result.ptr - buffer));
}

// Types whose toString() text can stand bare in SQL as a number; Char is listed, but
// appendSqlValueLiteral handles it before asking.
bool isBareNumberType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::UShort:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString dateTimeText(const QVariant& value)
{
    // A space, not ISO's T, separates date and time, and fractions of a second are dropped; SQL
    // literals and export text both use it, so the two agree.
    return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Doubling is the only escape a name between backticks needs: "a`b" becomes "a``b", and an empty
// name stays empty.
QString escapeIdentifier(const QString& name)
{
    QString result = name;
    result.replace(QLatin1Char('`'), QLatin1String("``"));
    return result;
}

QString quotedName(const QString& name)
{
    return QLatin1Char('`') + escapeIdentifier(name) + QLatin1Char('`');
}

QString qualifiedName(const QString& database, const QString& table)
{
    return quotedName(database) + QLatin1Char('.') + quotedName(table);
}

void appendSessionTextLiteral(QByteArray& out, QByteArrayView utf8)
{
    // The text is copied in runs, each ending just after a single quote, and each run is followed
    // by one extra quote, so it's becomes 'it''s'; the reserve counts only the two outer quotes.
    if (!utf8.contains('\\')) {
        out.reserve(out.size() + utf8.size() + 2);
        out.append('\'');
        qsizetype runStart = 0;
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            if (utf8[i] == '\'') {
                out.append(utf8.data() + runStart, i + 1 - runStart);
                out.append('\'');
                runStart = i + 1;
            }
        }
        out.append(utf8.data() + runStart, utf8.size() - runStart);
        out.append('\'');
        return;
    }
    out.append("_utf8mb4 X'");
    const qsizetype start = out.size();
    out.resize(start + 2 * utf8.size());
    char* d = out.data() + start;
    for (const char byte : utf8) {
        const auto b = static_cast<unsigned char>(byte);
        *d++ = hexDigits[b >> 4];
        *d++ = hexDigits[b & 0x0F];
    }
    out.append('\'');
}

QString sqlNameLiteral(const QString& name)
{
    QByteArray literal;
    // The literal only adds ASCII around the UTF-8 bytes, so decoding it back keeps the name's
    // characters.
    appendSessionTextLiteral(literal, name.toUtf8());
    return QString::fromUtf8(literal);
}

QString quotedColumnList(const QStringList& names)
{
    QString list;
    for (const QString& name : names) {
        // The separator goes only before the second and later names; an empty list gives an empty
        // string.
        if (!list.isEmpty())
            list.append(QLatin1String(", "));
        list.append(QLatin1Char('`'));
        list.append(escapeIdentifier(name));
        list.append(QLatin1Char('`'));
    }
    return list;
}

void appendEscapedSqlString(QString& out, QStringView text)
{
    const QChar* units = text.data();
    const qsizetype count = text.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = units[i].unicode();
        const char* escape = nullptr;
        // Above 31, only backslash and quote are escaped, and every other unit, non-ASCII
        // included, stays in the current run without copying; below 32, only the five listed units
        // get escapes.
        if (unit > 31) {
            if (unit == u'\\')
                escape = "\\\\";
            else if (unit == u'\'')
                escape = "''";
            else
                continue;
        } else {
            switch (unit) {
            case 13: escape = "\\r"; break;
            case 10: escape = "\\n"; break;
            case 9: escape = "\\t"; break;
            case 0: escape = "\\0"; break;
            case 8: escape = "\\b"; break;
            // A form feed goes over raw: the server has no \f escape and
            // would read it as the letter f.
            default: continue;
            }
        }
        // Unchanged units go over as one run.
        out.append(units + runStart, i - runStart);
        // Every escape is exactly two characters: "a'b" appends "a", then "''", and the closing
        // copy adds "b".
        out.append(QLatin1String(escape, 2));
        runStart = i + 1;
    }
    // This closing copy takes the tail after the last escape, or the whole text in one copy when
    // nothing needed escaping.
    out.append(units + runStart, count - runStart);
}

QString escapeSqlString(const QString& text)
{
    QString result;
    // The 16 spare units cover a few escapes; more only make the string grow.
    result.reserve(text.size() + 16);
    appendEscapedSqlString(result, text);
    return result;
}

void appendSqlValueLiteral(QString& out, const QVariant& value)
{
    // A null variant of any type becomes NULL before its type is looked at, so a null QByteArray
    // gives NULL and an empty, non-null one gives X''.
    if (value.isNull()) {
        out.append(QLatin1String("NULL"));
        return;
    }
    const int typeId = value.typeId();
    switch (typeId) {
    case QMetaType::QByteArray: {
        // An empty array stays an empty value (X''), never NULL: an empty
        // BLOB must come back as empty, and NOT NULL columns must accept it.
        out.append(QLatin1String("X'"));
        // The array is read in place through constData(), which holds because the type id has just
        // been checked.
        appendHex(out, *static_cast<const QByteArray*>(value.constData()));
        out.append(QLatin1Char('\''));
        return;
    }
    case QMetaType::Bool:
        out.append(value.toBool() ? QLatin1Char('1') : QLatin1Char('0'));
        return;
    case QMetaType::QDateTime:
        out.append(QLatin1Char('\''));
        out.append(dateTimeText(value));
        out.append(QLatin1Char('\''));
        return;
    case QMetaType::QDate:
        out.append(QLatin1Char('\''));
        // Qt::ISODate gives yyyy-MM-dd for a date and HH:mm:ss for a time, both written between
        // quotes.
        out.append(value.toDate().toString(Qt::ISODate));
        out.append(QLatin1Char('\''));
        return;
    case QMetaType::QTime:
        out.append(QLatin1Char('\''));
        out.append(value.toTime().toString(Qt::ISODate));
        out.append(QLatin1Char('\''));
        return;
    case QMetaType::QString:
        out.append(QLatin1Char('\''));
        appendEscapedSqlString(out, *static_cast<const QString*>(value.constData()));
        out.append(QLatin1Char('\''));
        return;
    case QMetaType::Float:
        // Written here rather than through toString(), so 0.1f is written as 0.1.
        appendFloat(out, value.toFloat());
        return;
    case QMetaType::Char:
        // Qt's text of a char is the character itself, which must never go
        // into SQL unquoted: a bare number type is written as its number.
        out.append(QString::number(int(value.value<char>())));
        return;
    default:
        break;
    }
    // The remaining integer and double types go bare, so int 42 gives 42.
    if (isBareNumberType(typeId)) {
        out.append(value.toString());
        return;
    }
    // Any other type is written as its toString() text, quoted and escaped, so no other type's
    // text goes into SQL unquoted.
    out.append(QLatin1Char('\''));
    appendEscapedSqlString(out, value.toString());
    out.append(QLatin1Char('\''));
}

QString sqlValueLiteral(const QVariant& value)
{
    QString result;
    appendSqlValueLiteral(result, value);
    return result;
}

QString sqlValueTuple(const QList<QVariant>& row)
{
    QString result;
    // The reserve guesses 16 characters per value plus the two parentheses; an empty row gives
    // "()".
    result.reserve(2 + 16 * row.size());
    result.append(QLatin1Char('('));
    bool first = true;
    for (const QVariant& value : row) {
        if (!first)
            result.append(QLatin1String(", "));
        first = false;
        appendSqlValueLiteral(result, value);
    }
    result.append(QLatin1Char(')'));
    return result;
}

QString variantToExportText(const QVariant& value)
{
    // A null cell exports as an empty string, the same text as an empty value.
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        QString result;
        // Bytes export as bare hex, without the X'' around it.
        appendHex(result, *static_cast<const QByteArray*>(value.constData()));
        return result;
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QString:
        // The text goes out as it is, neither quoted nor escaped.
        return *static_cast<const QString*>(value.constData());
    case QMetaType::QDateTime:
        return dateTimeText(value);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return value.toTime().toString(Qt::ISODate);
    case QMetaType::Float: {
        QString result;
        appendFloat(result, value.toFloat());
        return result;
    }
    default:
        return value.toString();
    }
}

ExportValueKind valueKindForDataType(const QString& dataType)
{
    // Names are compared in lower case and whole, so "INT" gives Integer, and year and bit count
    // as integers too.
    const QString type = dataType.toLower();
    static const QLatin1String integerTypes[] = {
        QLatin1String("tinyint"), QLatin1String("smallint"), QLatin1String("mediumint"),
        QLatin1String("int"), QLatin1String("bigint"), QLatin1String("year"), QLatin1String("bit"),
    };
    for (const QLatin1String& name : integerTypes) {
        if (type == name)
            return ExportValueKind::Integer;
    }
    if (type == QLatin1String("float") || type == QLatin1String("double"))
        return ExportValueKind::Decimal;
    // Here a part of the name is enough, unlike the whole-name checks around it; types such as
    // varchar fall through to Other.
    if (type.contains(QLatin1String("decimal")))
        return ExportValueKind::Decimal;
    if (type == QLatin1String("datetime") || type == QLatin1String("timestamp"))
        return ExportValueKind::DateTime;
    if (type == QLatin1String("date"))
        return ExportValueKind::Date;
    if (type == QLatin1String("time"))
        return ExportValueKind::Time;
    return ExportValueKind::Other;
}
