/*
 * Splits type text such as "decimal(10,2) unsigned zerofill" into base type, length, scale and
 * flags, and checks typed types and lengths against the server's names and forms. splitColumnType
 * relies on closingParenthesis to skip quoted ENUM or SET members. It then relies on
 * splitPrecisionAndScale to move the scale out of the length for the types typeTakesScale lists.
 * serverColumnTypes, knownColumnType and isColumnLengthText decide which types and lengths a
 * design may send.
 */
#include "schema/columntype.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The index of the ")" that closes the "(" at `open`, skipping quoted
// values ('' and a backslash escape inside them); -1 when it is missing.
qsizetype closingParenthesis(const QString& text, qsizetype open)
{
    bool quoted = false;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes, a backslash skips the next character and a doubled quote stays inside. In
        // "enum('a)','b''c')" the ")" after a is therefore not taken as the close.
        if (quoted) {
            if (c == QLatin1Char('\\')) {
                ++i;
            } else if (c == QLatin1Char('\'')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\''))
                    ++i;
                else
                    quoted = false;
            }
        } else if (c == QLatin1Char('\'')) {
            quoted = true;
        } else if (c == QLatin1Char(')')) {
            return i;
        }
    }
    return -1;
}

} // namespace

ColumnTypeParts splitColumnType(const QString& typeText)
{
    ColumnTypeParts parts;
    QString flags;
    // Only the first "(" is looked at, and the text after its matching ")" holds the flags. An
    // unclosed "(" makes the rest of the text the length and leaves no flags.
    const qsizetype open = typeText.indexOf(QLatin1Char('('));
    if (open >= 0) {
        parts.baseType = typeText.left(open).trimmed();
        const qsizetype close = closingParenthesis(typeText, open);
        if (close < 0) {
            parts.length = typeText.mid(open + 1);
        } else {
            parts.length = typeText.mid(open + 1, close - open - 1);
            flags = typeText.mid(close + 1);
        }
    } else {
        // Without parentheses the base type ends at the first blank, so "int unsigned" gives the
        // base int and the flag unsigned.
        const qsizetype blank = typeText.indexOf(QLatin1Char(' '));
        parts.baseType = blank < 0 ? typeText : typeText.left(blank);
        flags = blank < 0 ? QString() : typeText.mid(blank);
    }
    // For decimal(10,2) this leaves length "10" and scale "2". For varchar(20) the type takes no
    // scale, so the length stays "20".
    splitPrecisionAndScale(parts.baseType, &parts.length, &parts.scale);
    const QStringList words = flags.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        // Flags are compared as whole words, ignoring case, except that COMPRESSED is matched as a
        // prefix; other words are ignored.
        if (word.compare(QLatin1String("unsigned"), Qt::CaseInsensitive) == 0)
            parts.isUnsigned = true;
        else if (word.compare(QLatin1String("zerofill"), Qt::CaseInsensitive) == 0)
            parts.isZerofill = true;
        else if (word.startsWith(QLatin1String("COMPRESSED"), Qt::CaseInsensitive))
            parts.isCompressed = true; // "COMPRESSED", "COMPRESSED*/", "COMPRESSED=zlib"
    }
    return parts;
}

bool typeTakesScale(const QString& baseType)
{
    static const QStringList types = {QStringLiteral("decimal"), QStringLiteral("numeric"), QStringLiteral("dec"),
                                      QStringLiteral("fixed"),   QStringLiteral("float"),   QStringLiteral("double"),
                                      QStringLiteral("real"),    QStringLiteral("double precision")};
    // simplified collapses inner blanks, so "double   precision" and "DOUBLE PRECISION" both
    // match.
    return types.contains(baseType.simplified().toLower());
}

bool splitPrecisionAndScale(const QString& baseType, QString* length, QString* scale)
{
    if (!typeTakesScale(baseType))
        return false;
    // For a type without a scale, or a length without a comma, both outputs are left unchanged and
    // false is returned. So "decimal(10)" keeps length 10 and an empty scale.
    const qsizetype comma = length->indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    *scale = length->mid(comma + 1).trimmed();
    *length = length->left(comma).trimmed();
    return true;
}

const QStringList& serverColumnTypes()
{
    // All names are lower case, with multi-word names single-spaced, because knownColumnType
    // compares the simplified, lower-cased input against them.
    static const QStringList types = {
        // Numbers.
        QStringLiteral("tinyint"), QStringLiteral("smallint"), QStringLiteral("mediumint"), QStringLiteral("int"),
        QStringLiteral("integer"), QStringLiteral("bigint"), QStringLiteral("int1"), QStringLiteral("int2"),
        QStringLiteral("int3"), QStringLiteral("int4"), QStringLiteral("int8"), QStringLiteral("middleint"),
        QStringLiteral("bit"), QStringLiteral("bool"), QStringLiteral("boolean"), QStringLiteral("decimal"),
        QStringLiteral("dec"), QStringLiteral("numeric"), QStringLiteral("fixed"), QStringLiteral("float"),
        QStringLiteral("float4"), QStringLiteral("float8"), QStringLiteral("double"),
        QStringLiteral("double precision"), QStringLiteral("real"),
        // Dates and times.
        QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("datetime"), QStringLiteral("timestamp"),
        QStringLiteral("year"),
        // Text and bytes.
        QStringLiteral("char"), QStringLiteral("varchar"), QStringLiteral("nchar"), QStringLiteral("national char"),
        QStringLiteral("nvarchar"), QStringLiteral("national varchar"), QStringLiteral("binary"),
        QStringLiteral("varbinary"), QStringLiteral("tinytext"), QStringLiteral("text"), QStringLiteral("mediumtext"),
        QStringLiteral("longtext"), QStringLiteral("long"), QStringLiteral("tinyblob"), QStringLiteral("blob"),
        QStringLiteral("mediumblob"), QStringLiteral("longblob"), QStringLiteral("enum"), QStringLiteral("set"),
        QStringLiteral("json"),
        // Geometry.
        QStringLiteral("geometry"), QStringLiteral("point"), QStringLiteral("linestring"), QStringLiteral("polygon"),
        QStringLiteral("multipoint"), QStringLiteral("multilinestring"), QStringLiteral("multipolygon"),
        QStringLiteral("geometrycollection"),
        // The data type plugins.
        QStringLiteral("inet4"), QStringLiteral("inet6"), QStringLiteral("uuid")};
    return types;
}

QString knownColumnType(const QString& typed)
{
    const QString name = typed.simplified().toLower();
    const QStringList& types = serverColumnTypes();
    // "VarChar" and " national  char " both match after simplification; a name not on the list
    // gives an empty string.
    const qsizetype found = types.indexOf(name);
    return found < 0 ? QString() : types.at(found);
}

bool isColumnLengthText(const QString& type, const QString& length)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression precisionAndScale(QStringLiteral("^[0-9]+\\s*,\\s*[0-9]+$"));
    // A member holds no quote but a doubled one and no backslash but a
    // doubled one: the server reads where it ends alike whether or not a
    // backslash escapes.
    static const QRegularExpression members(
        QStringLiteral("^'(?:[^'\\\\]|''|\\\\\\\\)*'(?:\\s*,\\s*'(?:[^'\\\\]|''|\\\\\\\\)*')*$"));
    const QString text = length.trimmed();
    const QString name = type.simplified().toLower();
    // For enum and set only the members form is tried. "'a','it''s'" passes, but "'a\'b'" fails
    // because a lone backslash is not allowed.
    if (name == QLatin1String("enum") || name == QLatin1String("set"))
        return members.match(text).hasMatch();
    // For other types a whole number passes, and "10, 2" passes only for a type that takes a
    // scale, so a varchar length of "10,2" fails. An empty length matches none of the forms.
    return number.match(text).hasMatch() || (typeTakesScale(name) && precisionAndScale.match(text).hasMatch());
}
