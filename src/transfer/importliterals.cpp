/*
 * Turns the values read from CSV, JSON and converted spreadsheet files into SQL literals for the
 * columns they go into. importTargetForDataType sorts each column's DATA_TYPE into an
 * ImportTarget, and ImportValueWriter uses these to decide per value whether it goes as NULL, a
 * bare number, X'..' hex, a session text literal or a CONVERT_TZ call. instantInUtc turns a text
 * with a UTC offset into UTC text; the writer uses it for TIMESTAMP and date-time columns and
 * records in m_wantsUtc that the statements must run in UTC. convertPlainTuple separately rewrites
 * a converter's tuple line, accepting only plain literals.
 */
#include "transfer/importliterals.h"

#include "sqltext/sqlquoting.h"
#include "transfer/jsonarrayreader.h"

#include <QDate>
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
    // Digits are needed before or after the point: "5", ".5" and "5." pass, "-" and "." fail. An
    // exponent needs digits ("1e" fails). On success p stops right after the number; on failure p
    // may already have moved, so the caller gives up the whole line.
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
    // True with p just past the closing quote; false when no closing quote comes or a backslash is
    // the last byte.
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
        // As the server reads them, \% and \_ keep their backslash.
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
    // Whole names are compared after lowercasing, so "BLOB" matches; a name in neither list and
    // not handled above, such as varchar, enum, set or json, is Text.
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

// -1 as soon as any of the `count` bytes is not a digit, so that QDate and the range checks below
// reject the field.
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

// Quotes the value for an error message and cuts it after 40 bytes, adding "..." when it was
// longer.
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
    // 20 bytes is the shortest form: 19 for the date and time plus "Z". The separators are checked
    // at fixed positions before any digits are read.
    if (size < 20 || p[4] != '-' || p[7] != '-' || (p[10] != ' ' && p[10] != 'T') || p[13] != ':' || p[16] != ':')
        return false;
    const int year = digitsAt(p, 4); // QDate would take -1 (no digits) for the year 2 BC
    const QDate date(year, digitsAt(p + 5, 2), digitsAt(p + 8, 2));
    const int hour = digitsAt(p + 11, 2);
    const int minute = digitsAt(p + 14, 2);
    const int second = digitsAt(p + 17, 2);
    if (year < 1 || !date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    qsizetype at = 19;
    if (at < size && p[at] == '.') {
        const qsizetype first = ++at;
        while (at < size && isDigit(p[at]))
            ++at;
        if (at == first || at - first > 6)
            return false;
    }
    // Holds the point and its digits, e.g. ".5", or nothing. It is appended unchanged because the
    // offset only moves whole minutes.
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
    // The offset moves the time by less than a day either way.
    int minutes = hour * 60 + minute - offset;
    // Example: "2024-01-01T01:00:00+05:00" gives 60 - 300 = -240 minutes, so days is -1 and
    // minutes becomes 1200. The result is 2023-12-31 20:00:00.
    const int days = minutes < 0 ? -1 : minutes >= 1440 ? 1 : 0;
    minutes -= days * 1440;
    const QDate utcDate = date.addDays(days);
    // A shift past year 1 or 9999 fails, so the four-digit format always holds.
    if (!utcDate.isValid() || utcDate.year() < 1 || utcDate.year() > 9999)
        return false;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", utcDate.year(), utcDate.month(),
                  utcDate.day(), minutes / 60, minutes % 60, second);
    // `utc` is only overwritten on success.
    utc->truncate(0);
    utc->append(buffer, 19);
    utc->append(fraction.data(), fraction.size());
    return true;
}

ImportValueWriter::ImportValueWriter(const QList<ImportTarget>& targets, const QString& defaultZone)
    : m_targets(targets)
{
    // m_zoneLiteral stays empty only when the zone is exactly "+00:00". Otherwise it holds the
    // zone name as a literal that CONVERT_TZ can take.
    if (defaultZone != QLatin1String("+00:00"))
        appendSessionTextLiteral(m_zoneLiteral, defaultZone.toUtf8());
}

QByteArray ImportValueWriter::statementHead(const QByteArray& insert) const
{
    // The prefix is only added once useUtc() has been called.
    return m_utc ? QByteArrayLiteral("SET STATEMENT time_zone = '+00:00' FOR ") + insert : insert;
}

bool ImportValueWriter::appendCsvField(QByteArray& out, int column, QByteArrayView field, bool quoted)
{
    // Only an unquoted empty field is NULL. A quoted "" is an empty text and goes through
    // appendText; into a binary column it becomes X''.
    if (!quoted && field.isEmpty()) {
        out.append("NULL");
        return true;
    }
    return appendText(out, column, field);
}

bool ImportValueWriter::appendJsonCell(QByteArray& out, int column, const JsonCell& cell)
{
    // A column beyond the targets is taken as Text.
    const ImportTarget target = m_targets.value(column, ImportTarget::Text);
    // A binary column takes only a text of hex digits (and BIT its number
    // too): the text of any other value is not its bytes.
    const bool bytes = target == ImportTarget::Bytes || target == ImportTarget::Bit;
    switch (cell.type) {
    case JsonCell::Null:
        out.append("NULL");
        return true;
    case JsonCell::True:
    case JsonCell::False:
        if (target == ImportTarget::Bytes)
            return refuseNoHex(column, cell.type == JsonCell::True ? QStringLiteral("The boolean true")
                                                                   : QStringLiteral("The boolean false"));
        // Into Text, Timestamp and DateTime columns a boolean goes as the word true or false.
        if (target == ImportTarget::Number || target == ImportTarget::Bit)
            out.append(cell.type == JsonCell::True ? '1' : '0');
        else
            appendSessionTextLiteral(out, cell.type == JsonCell::True ? QByteArrayView("true") : QByteArrayView("false"));
        return true;
    case JsonCell::Number:
        if (target == ImportTarget::Bytes)
            return refuseNoHex(column, QStringLiteral("The number ") + QString::fromUtf8(cell.text.first(qMin<qsizetype>(cell.text.size(), 40))));
        // Into Number, Bit, Timestamp and DateTime columns the number is written bare, exactly as
        // the file has it, once it passes the fit check.
        if (refuseUnfit(column, cell.text))
            return false;
        // Into a text column (ENUM and SET among them) a number goes as its
        // text, as a CSV field does: bare, the server would take it as an
        // ENUM's index or a SET's bit mask, and write 1e3 as 1000.
        if (target == ImportTarget::Text)
            appendSessionTextLiteral(out, cell.text);
        else
            out.append(cell.text);
        return true;
    case JsonCell::String:
        return appendText(out, column, cell.text);
    case JsonCell::Nested:
        if (bytes)
            return refuseNoHex(column, QStringLiteral("The nested value ") + shortValue(cell.text));
        appendSessionTextLiteral(out, cell.text);
        return true;
    }
    // Reached only for a cell type outside the enum.
    return true;
}

bool ImportValueWriter::refuseNoHex(int column, const QString& value)
{
    // Always returns false, so that callers can return its result directly.
    m_errorColumn = column;
    m_error = QStringLiteral("%1 is no hex digits: the column holds bytes, which a file gives as hex digits, "
                             "two a byte (as the exports write them).")
                  .arg(value);
    return false;
}

bool ImportValueWriter::refuseUnfit(int column, QByteArrayView text)
{
    // The sense is inverted: true means refused. The reason is whatever m_fit.fits leaves in
    // m_error.
    if (m_fit.fits(column, text, &m_error))
        return false;
    m_errorColumn = column;
    return true;
}

bool ImportValueWriter::appendText(QByteArray& out, int column, QByteArrayView text)
{
    // The fit check comes first, for every target.
    if (refuseUnfit(column, text))
        return false;
    switch (m_targets.value(column, ImportTarget::Text)) {
    case ImportTarget::Bytes:
    case ImportTarget::Bit:
        // The text must have an even count of hex digits; "0aFF" gives X'0aFF'. An empty text
        // passes and gives X''.
        if (text.size() % 2 != 0 || !std::all_of(text.begin(), text.end(), isHexDigit))
            return refuseNoHex(column, shortValue(text));
        out.append("X'");
        out.append(text.data(), text.size());
        out.append('\'');
        return true;
    case ImportTarget::Timestamp:
        // Timestamp and DateTime values are never refused: a text without an offset goes in as
        // written.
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
    // With "+01:00" as the zone, "2024-10-27 00:30:00Z" is written as CONVERT_TZ('2024-10-27
    // 00:30:00', '+00:00', '+01:00'). This is independent of useUtc(), because both zones are
    // named.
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
    // The UTC text names the instant only in a statement that runs in UTC, so the writer asks for
    // one through m_wantsUtc.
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
    // After useUtc(), a time without an offset is converted from the default zone to UTC, so that
    // the UTC statement stores the time the file gave.
    out.append("CONVERT_TZ(");
    appendSessionTextLiteral(out, text);
    out.append(", ");
    out.append(m_zoneLiteral);
    out.append(", '+00:00')");
}

// The blanks around the line are dropped first; the rest must be wrapped in parentheses.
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
    // The tuple is reset only after the parentheses check; on a later failure it holds partial
    // output.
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
        // The string is decoded and then re-encoded by appendSessionTextLiteral, so the
        // converter's escapes never reach the server as written.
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
        // "(1 2)" fails here. "(1,)" fails at the empty check at the top of the loop.
        if (*p++ != ',')
            return false;
    }
    tuple->append(')');
    return true;
}
