#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class ServerSession;

// The UTC offsets of a server's time zone (a named one, or SYSTEM) at
// local dates and times, as the server itself turns them into instants:
// asked on `session` (any session of the server; the zone is set for each
// statement alone), one statement for the hour boundaries of a month,
// and one for a single value in an hour that holds a change of the offset.
// A time the clocks go back over reads as its first occurrence, as the
// server reads it.
class SessionZoneOffsets
{
public:
    SessionZoneOffsets(ServerSession* session, const QString& zone);

    // Seconds east of UTC at "YYYY-MM-DD HH:MM:SS[.ffffff]"; none for a
    // text that is no such time, one the server cannot turn into an
    // instant, or when the server could not be asked (error()).
    std::optional<int> offsetOf(QByteArrayView local);
    QString error() const { return m_error; }

private:
    bool loadMonth(int year, int month);
    std::optional<int> askOffset(QByteArrayView local, qint64 localSeconds);

    ServerSession* m_session;
    QString m_statementHead; // "SET STATEMENT time_zone = '...' FOR "
    QHash<qint64, int> m_hours;      // offset through a local hour, by the hour since 1970 (local)
    QSet<int> m_monthsLoaded;         // year * 12 + month - 1
    QHash<qint64, int> m_values;     // offsets of single values in hours that change
    QString m_error;
};
