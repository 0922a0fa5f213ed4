/*
 * Finds a server time zone's offset from UTC for local date-time texts, asking the server through
 * a "SET STATEMENT time_zone = ... FOR" prefix so the session's own zone stays as it is.
 * offsetOf() parses the text, then looks in a per-hour cache that loadMonth() fills a month at a
 * time. Only for hours whose offset changes, or could not be settled, does it ask the server for
 * the single value through askOffset(), caching the answer by its local second. A query error is
 * kept in m_error, and that call gives no offset.
 */
#include "transfer/sessionzoneoffsets.h"

#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

#include <QDate>

namespace {

// Reads `count` decimal digits at `p`; any other character makes the result -1, which the callers'
// range checks then refuse.
int digits(const char* p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

struct LocalTime
{
    QDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;

    // Seconds since 1970-01-01 00:00:00 of the same clock (no zone).
    qint64 seconds() const
    {
        // Counts the wall clock as if it were UTC, so subtracting the server's Unix time for the
        // same text gives the zone's offset in seconds.
        return QDate(1970, 1, 1).daysTo(date) * 86400 + (hour * 60 + minute) * 60 + second;
    }
};

std::optional<LocalTime> readLocal(QByteArrayView text)
{
    const char* p = text.data();
    // Needs the "YYYY-MM-DD HH:MM:SS" shape in the first 19 bytes; anything after that, such as
    // fractional seconds, is ignored.
    if (text.size() < 19 || p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return std::nullopt;
    LocalTime local;
    local.date = QDate(digits(p, 4), digits(p + 5, 2), digits(p + 8, 2));
    local.hour = digits(p + 11, 2);
    local.minute = digits(p + 14, 2);
    local.second = digits(p + 17, 2);
    // A field of -1 from digits() fails these checks or makes the date invalid.
    if (!local.date.isValid() || local.hour < 0 || local.hour > 23 || local.minute < 0 || local.minute > 59
        || local.second < 0 || local.second > 59)
        return std::nullopt;
    return local;
}

} // namespace

// The zone is quoted once here and put before every query.
SessionZoneOffsets::SessionZoneOffsets(ServerSession* session, const QString& zone)
    : m_session(session)
    , m_statementHead(QStringLiteral("SET STATEMENT time_zone = %1 FOR ").arg(sqlNameLiteral(zone)))
{
}

std::optional<int> SessionZoneOffsets::offsetOf(QByteArrayView text)
{
    const std::optional<LocalTime> local = readLocal(text);
    if (!local)
        return std::nullopt;
    const qint64 seconds = local->seconds();
    // Floor division puts times before 1970 in the right hour: -1 second gives (-1 - 3599) / 3600
    // = -1, not 0.
    const qint64 hour = seconds >= 0 ? seconds / 3600 : (seconds - 3599) / 3600;
    if (const auto found = m_hours.constFind(hour); found != m_hours.constEnd())
        return found.value();
    // Months are numbered from year 0, e.g. March 2024 is 2024 * 12 + 2 = 24290. A month already
    // loaded is not asked again, even for hours it could not settle.
    const int month = local->date.year() * 12 + local->date.month() - 1;
    if (!m_monthsLoaded.contains(month)) {
        // A failed load leaves the month unmarked, so a later call tries it again.
        if (!loadMonth(local->date.year(), local->date.month()))
            return std::nullopt;
        if (const auto found = m_hours.constFind(hour); found != m_hours.constEnd())
            return found.value();
    }
    // An hour in which the offset changes (or one the server cannot say):
    // the value itself.
    if (const auto found = m_values.constFind(seconds); found != m_values.constEnd())
        return found.value();
    return askOffset(text, seconds);
}

// The offsets at the start of every hour of the month and of the next one;
// an hour whose two ends agree has that offset throughout.
bool SessionZoneOffsets::loadMonth(int year, int month)
{
    const QDate first(year, month, 1);
    const int hours = first.daysInMonth() * 24;
    const QString start = first.toString(QStringLiteral("yyyy-MM-dd"));
    // The recursion yields n from 0 to `hours` inclusive, so the last row is the first hour of the
    // next month and every hour of this month has both ends: 31 days give 744 hours and 745 rows.
    const QueryResult result = m_session->executeNativeQuerySync(
        m_statementHead
        + QStringLiteral("WITH RECURSIVE h (n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM h WHERE n < %1) "
                         "SELECT n, UNIX_TIMESTAMP(TIMESTAMP'%2 00:00:00' + INTERVAL n HOUR) FROM h")
              .arg(hours)
              .arg(start));
    if (!result.error.isEmpty()) {
        m_error = result.error;
        return false;
    }
    // Marked as loaded before the rows are read; from then on, hours left without an offset go to
    // askOffset().
    m_monthsLoaded.insert(year * 12 + month - 1);
    const qint64 firstHour = LocalTime{first}.seconds() / 3600;
    QHash<int, qint64> instants;
    for (const QVariantList& row : result.rows) {
        bool ok = false;
        // The text before any '.' is kept, dropping a fractional part; a row that does not parse
        // is skipped and leaves its neighbouring hours unsettled.
        const qint64 instant = row.value(1).toString().section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
        if (ok && instant > 0) // 0: before 1970, where no TIMESTAMP is
            instants.insert(row.value(0).toInt(), instant);
    }
    for (int n = 0; n < hours; ++n) {
        const auto begin = instants.constFind(n);
        const auto end = instants.constFind(n + 1);
        if (begin == instants.constEnd() || end == instants.constEnd())
            continue;
        const qint64 local = (firstHour + n) * 3600;
        // Offset is local minus instant: in a zone at +02:00 an hour starts 7200 seconds before
        // the same clock read as UTC, so both ends give 7200, while at a change to summer time the
        // ends differ and the hour is left out.
        const qint64 beginOffset = local - begin.value();
        const qint64 endOffset = local + 3600 - end.value();
        if (beginOffset == endOffset)
            m_hours.insert(firstHour + n, int(beginOffset));
    }
    return true;
}

std::optional<int> SessionZoneOffsets::askOffset(QByteArrayView local, qint64 localSeconds)
{
    // Only the first 19 bytes, the part readLocal() checked, go into the literal.
    const QueryResult result = m_session->executeNativeQuerySync(
        m_statementHead
        + QStringLiteral("SELECT UNIX_TIMESTAMP(%1)").arg(sqlNameLiteral(QString::fromLatin1(local.first(19)))));
    if (!result.error.isEmpty()) {
        m_error = result.error;
        return std::nullopt;
    }
    bool ok = false;
    const qint64 seconds = result.rows.value(0).value(0).toString().section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
    // An answer of 0 or below, or one that does not parse, gives no offset without setting
    // m_error.
    if (!ok || seconds <= 0)
        return std::nullopt;
    const int offset = int(localSeconds - seconds);
    // Cached by local second, so the same value is later answered without a query.
    m_values.insert(localSeconds, offset);
    return offset;
}
