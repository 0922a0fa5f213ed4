#include "transfer/importliterals.h"

#include "sql/sqlquoting.h"
#include "transfer/jsonarrayreader.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>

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

ImportTarget importTargetForDataType(const QString& dataType)
{
    static const QStringList bytes = {
        QStringLiteral("binary"),     QStringLiteral("varbinary"),    QStringLiteral("tinyblob"),
        QStringLiteral("blob"),       QStringLiteral("mediumblob"),   QStringLiteral("longblob"),
        QStringLiteral("geometry"),   QStringLiteral("point"),        QStringLiteral("linestring"),
        QStringLiteral("polygon"),    QStringLiteral("multipoint"),   QStringLiteral("multilinestring"),
        QStringLiteral("multipolygon"), QStringLiteral("geometrycollection"),
    };
    static const QStringList numbers = {
        QStringLiteral("tinyint"), QStringLiteral("smallint"), QStringLiteral("mediumint"), QStringLiteral("int"),
        QStringLiteral("bigint"),  QStringLiteral("decimal"),  QStringLiteral("float"),     QStringLiteral("double"),
        QStringLiteral("year"),
    };
    const QString type = dataType.toLower();
    if (type == QLatin1String("bit"))
        return ImportTarget::Bit;
    if (type == QLatin1String("timestamp"))
        return ImportTarget::Timestamp;
    if (type == QLatin1String("datetime") || type == QLatin1String("date") || type == QLatin1String("time"))
        return ImportTarget::DateTime;
    if (bytes.contains(type))
        return ImportTarget::Bytes;
    if (numbers.contains(type))
        return ImportTarget::Number;
    return ImportTarget::Text;
}

namespace {

int digitsAt(const char* p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (!isDigit(p[i]))
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 year, int month, int day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(qint64 days, int* year, int* month, int* day)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    *day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = int(yearOfEra + era * 400 + (*month <= 2));
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

QString shortValue(QByteArrayView text)
{
    const QString value = QString::fromUtf8(text.first(qMin<qsizetype>(text.size(), 40)));
    return QLatin1Char('"') + value + (text.size() > 40 ? QStringLiteral("...\"") : QStringLiteral("\""));
}

} // namespace

bool instantInUtc(QByteArrayView text, QByteArray* utc)
{
    // YYYY-MM-DD HH:MM:SS, a fraction of 1 to 6 digits, then the offset.
    const char* p = text.data();
    const qsizetype size = text.size();
    if (size < 20 || p[4] != '-' || p[7] != '-' || (p[10] != ' ' && p[10] != 'T') || p[13] != ':' || p[16] != ':')
        return false;
    const int year = digitsAt(p, 4);
    const int month = digitsAt(p + 5, 2);
    const int day = digitsAt(p + 8, 2);
    const int hour = digitsAt(p + 11, 2);
    const int minute = digitsAt(p + 14, 2);
    const int second = digitsAt(p + 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    qsizetype at = 19;
    if (at < size && p[at] == '.') {
        const qsizetype first = ++at;
        while (at < size && isDigit(p[at]))
            ++at;
        if (at == first || at - first > 6)
            return false;
    }
    const QByteArrayView fraction(p + 19, at - 19);
    int offset = 0; // minutes east of UTC
    if (size - at == 1 && p[at] == 'Z') {
        offset = 0;
    } else if ((size - at == 6 && p[at + 3] == ':') || size - at == 5) {
        if (p[at] != '+' && p[at] != '-')
            return false;
        const int hours = digitsAt(p + at + 1, 2);
        const int minutes = digitsAt(p + at + (size - at == 6 ? 4 : 3), 2);
        if (hours < 0 || hours > 14 || minutes < 0 || minutes > 59)
            return false;
        offset = (hours * 60 + minutes) * (p[at] == '-' ? -1 : 1);
    } else {
        return false;
    }
    const qint64 minutes = (daysFromCivil(year, month, day) * 24 + hour) * 60 + minute - offset;
    const qint64 days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    const qint64 minuteOfDay = minutes - days * 1440;
    int y = 0, m = 0, d = 0;
    civilFromDays(days, &y, &m, &d);
    if (y < 0 || y > 9999)
        return false;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, int(minuteOfDay / 60),
                  int(minuteOfDay % 60), second);
    utc->truncate(0);
    utc->append(buffer, 19);
    utc->append(fraction.data(), fraction.size());
    return true;
}

ImportValueWriter::ImportValueWriter(const QList<ImportTarget>& targets, const QString& defaultZone)
    : m_targets(targets)
{
    if (defaultZone != QLatin1String("+00:00"))
        appendSessionTextLiteral(m_zoneLiteral, defaultZone.toUtf8());
}

QByteArray ImportValueWriter::statementHead(const QByteArray& insert) const
{
    return m_utc ? QByteArrayLiteral("SET STATEMENT time_zone = '+00:00' FOR ") + insert : insert;
}

bool ImportValueWriter::appendCsvField(QByteArray& out, int column, QByteArrayView field, bool quoted)
{
    if (!quoted && field.isEmpty()) {
        out.append("NULL");
        return true;
    }
    return appendText(out, column, field);
}

bool ImportValueWriter::appendJsonCell(QByteArray& out, int column, const JsonCell& cell)
{
    const ImportTarget target = m_targets.value(column, ImportTarget::Text);
    switch (cell.type) {
    case JsonCell::Null:
        out.append("NULL");
        return true;
    case JsonCell::True:
    case JsonCell::False:
        if (target == ImportTarget::Number || target == ImportTarget::Bit)
            out.append(cell.type == JsonCell::True ? '1' : '0');
        else
            appendSessionTextLiteral(out, cell.type == JsonCell::True ? QByteArrayView("true") : QByteArrayView("false"));
        return true;
    case JsonCell::Number:
        out.append(cell.text);
        return true;
    case JsonCell::String:
        return appendText(out, column, cell.text);
    case JsonCell::Nested:
        appendSessionTextLiteral(out, cell.text);
        return true;
    }
    return true;
}

bool ImportValueWriter::appendText(QByteArray& out, int column, QByteArrayView text)
{
    switch (m_targets.value(column, ImportTarget::Text)) {
    case ImportTarget::Bytes:
    case ImportTarget::Bit:
        if (text.size() % 2 != 0 || !std::all_of(text.begin(), text.end(), isHexDigit)) {
            m_errorColumn = column;
            m_error = QStringLiteral("%1 is no hex digits: the column holds bytes, which a file gives as hex digits, "
                                     "two a byte (as the exports write them).")
                          .arg(shortValue(text));
            return false;
        }
        out.append("X'");
        out.append(text.data(), text.size());
        out.append('\'');
        return true;
    case ImportTarget::Timestamp:
        appendTimestamp(out, text);
        return true;
    case ImportTarget::DateTime:
        appendDateTime(out, text);
        return true;
    case ImportTarget::Text:
    case ImportTarget::Number:
        break;
    }
    appendSessionTextLiteral(out, text);
    return true;
}

void ImportValueWriter::appendDateTime(QByteArray& out, QByteArrayView text)
{
    QByteArray utc;
    if (!instantInUtc(text, &utc)) {
        appendSessionTextLiteral(out, text);
        return;
    }
    if (m_zoneLiteral.isEmpty()) {
        appendSessionTextLiteral(out, utc);
        return;
    }
    out.append("CONVERT_TZ(");
    appendSessionTextLiteral(out, utc);
    out.append(", '+00:00', ");
    out.append(m_zoneLiteral);
    out.append(')');
}

void ImportValueWriter::appendTimestamp(QByteArray& out, QByteArrayView text)
{
    QByteArray utc;
    if (instantInUtc(text, &utc)) {
        m_wantsUtc = true;
        appendSessionTextLiteral(out, utc);
        return;
    }
    // A time in the session's default zone; the zero date stays the zero
    // date (it is no time in any zone).
    if (!m_utc || m_zoneLiteral.isEmpty() || text.startsWith("0000-00-00")) {
        appendSessionTextLiteral(out, text);
        return;
    }
    out.append("CONVERT_TZ(");
    appendSessionTextLiteral(out, text);
    out.append(", ");
    out.append(m_zoneLiteral);
    out.append(", '+00:00')");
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
