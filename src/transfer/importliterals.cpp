#include "transfer/importliterals.h"

#include "sql/sqlquoting.h"
#include "transfer/jsonarrayreader.h"

#include <QStringList>

#include <algorithm>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A number as SQL reads it: sign, digits, fraction, exponent.
bool readNumber(const char*& p, const char* e)
{
    if (p < e && (*p == '-' || *p == '+'))
        ++p;
    const char* digitsStart = p;
    while (p < e && isDigit(*p))
        ++p;
    bool any = p > digitsStart;
    if (p < e && *p == '.') {
        ++p;
        const char* fraction = p;
        while (p < e && isDigit(*p))
            ++p;
        any = any || p > fraction;
    }
    if (!any)
        return false;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < e && (*p == '-' || *p == '+'))
            ++p;
        const char* exponent = p;
        while (p < e && isDigit(*p))
            ++p;
        if (p == exponent)
            return false;
    }
    return true;
}

// '...' with '' and the server's backslash escapes, into its text.
bool readQuoted(const char*& p, const char* e, QByteArray* text)
{
    ++p; // the opening quote
    while (p < e) {
        const char c = *p++;
        if (c == '\'') {
            if (p < e && *p == '\'') {
                text->append('\'');
                ++p;
                continue;
            }
            return true;
        }
        if (c != '\\') {
            text->append(c);
            continue;
        }
        if (p >= e)
            return false;
        const char escaped = *p++;
        switch (escaped) {
        case '0': text->append('\0'); break;
        case 'b': text->append('\b'); break;
        case 'n': text->append('\n'); break;
        case 'r': text->append('\r'); break;
        case 't': text->append('\t'); break;
        case 'Z': text->append('\x1A'); break;
        case '%': text->append("\\%"); break;
        case '_': text->append("\\_"); break;
        default: text->append(escaped); break;
        }
    }
    return false;
}

} // namespace

void appendCsvFieldLiteral(QByteArray& out, QByteArrayView field, bool quoted, bool binary)
{
    if (!quoted && (field.isEmpty() || (field.size() == 4 && field.compare("NULL", Qt::CaseInsensitive) == 0))) {
        out.append("NULL");
        return;
    }
    if (binary)
        appendBinaryTextLiteral(out, field);
    else
        appendSessionTextLiteral(out, field);
}

void appendBinaryTextLiteral(QByteArray& out, QByteArrayView text)
{
    if (text.size() % 2 != 0 || !std::all_of(text.begin(), text.end(), isHexDigit)) {
        appendSessionTextLiteral(out, text);
        return;
    }
    out.append("X'");
    out.append(text.data(), text.size());
    out.append('\'');
}

bool isBinaryDataType(const QString& dataType)
{
    static const QStringList types = {
        QStringLiteral("binary"),          QStringLiteral("varbinary"),          QStringLiteral("tinyblob"),
        QStringLiteral("blob"),            QStringLiteral("mediumblob"),         QStringLiteral("longblob"),
        QStringLiteral("bit"),             QStringLiteral("geometry"),           QStringLiteral("point"),
        QStringLiteral("linestring"),      QStringLiteral("polygon"),            QStringLiteral("multipoint"),
        QStringLiteral("multilinestring"), QStringLiteral("multipolygon"),       QStringLiteral("geometrycollection"),
    };
    return types.contains(dataType.toLower());
}

void appendJsonCellLiteral(QByteArray& out, const JsonCell& cell, bool binary)
{
    switch (cell.type) {
    case JsonCell::Null:
        out.append("NULL");
        break;
    case JsonCell::True:
        out.append('1');
        break;
    case JsonCell::False:
        out.append('0');
        break;
    case JsonCell::Number:
        out.append(cell.text);
        break;
    case JsonCell::String:
        if (binary)
            appendBinaryTextLiteral(out, cell.text);
        else
            appendSessionTextLiteral(out, cell.text);
        break;
    case JsonCell::Nested:
        appendSessionTextLiteral(out, cell.text);
        break;
    }
}

bool convertPlainTuple(QByteArrayView line, QByteArray* tuple)
{
    const char* p = line.data();
    const char* e = p + line.size();
    while (p < e && isBlank(*p))
        ++p;
    while (e > p && isBlank(e[-1]))
        --e;
    if (p >= e || *p != '(' || e[-1] != ')')
        return false;
    ++p;
    --e;
    tuple->truncate(0);
    tuple->append('(');
    QByteArray text;
    bool first = true;
    for (;;) {
        while (p < e && isBlank(*p))
            ++p;
        if (p >= e)
            return false; // an empty list, or a comma with nothing after it
        if (!first)
            tuple->append(", ");
        first = false;
        const char* start = p;
        if (*p == '\'') {
            text.truncate(0);
            if (!readQuoted(p, e, &text))
                return false;
            appendSessionTextLiteral(*tuple, text);
        } else if ((*p == 'X' || *p == 'x') && p + 1 < e && p[1] == '\'') {
            p += 2;
            const char* digits = p;
            while (p < e && isHexDigit(*p))
                ++p;
            if (p >= e || *p != '\'' || (p - digits) % 2 != 0)
                return false;
            ++p;
            tuple->append("X'");
            tuple->append(digits, p - 1 - digits);
            tuple->append('\'');
        } else if (e - p >= 4 && QByteArrayView(p, 4).compare("NULL", Qt::CaseInsensitive) == 0) {
            p += 4;
            tuple->append("NULL");
        } else if (readNumber(p, e)) {
            tuple->append(start, p - start);
        } else {
            return false;
        }
        while (p < e && isBlank(*p))
            ++p;
        if (p == e)
            break;
        if (*p++ != ',')
            return false;
    }
    tuple->append(')');
    return true;
}
