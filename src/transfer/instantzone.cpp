/*
 * Holds the zone an export's TIMESTAMP texts are in, either one fixed offset or a callback asked
 * for each value, and turns a value's offset into the six bytes "+HH:MM". parseFixedOffset reads a
 * session's time_zone setting, so that a zone of a fixed offset needs no callback.
 */
#include "transfer/instantzone.h"

#include "transfer/exportbuffer.h"

#include <cstdlib>

InstantZone InstantZone::fixed(int secondsEast)
{
    InstantZone zone;
    zone.m_fixed = secondsEast;
    return zone;
}

InstantZone::InstantZone(Offsets offsets)
    : m_offsets(std::move(offsets))
{
}

std::optional<int> InstantZone::parseFixedOffset(QStringView zone)
{
    // [+-]H[H]:MM, as the server takes and shows a zone of a fixed offset.
    const qsizetype colon = zone.indexOf(u':');
    // "+9:00" has its colon at 2 and "+09:00" at 3, with two digits after it in both; "+9:0" and
    // "+123:00" fail here.
    if (zone.size() < 5 || (zone.front() != u'+' && zone.front() != u'-') || colon < 2 || colon > 3
        || zone.size() - colon != 3)
        return std::nullopt;
    bool hoursOk = false;
    bool minutesOk = false;
    const int hours = zone.sliced(1, colon - 1).toInt(&hoursOk);
    const int minutes = zone.sliced(colon + 1).toInt(&minutesOk);
    // toInt takes a sign, so the first character of each part must be a digit: "+-9:00" and
    // "+09:+5" fail here.
    if (!hoursOk || !minutesOk || hours > 14 || minutes > 59 || !zone[1].isDigit() || !zone[colon + 1].isDigit())
        return std::nullopt;
    // "-5:30" gives (5 * 60 + 30) * 60 = 19800, returned as -19800.
    const int seconds = (hours * 60 + minutes) * 60;
    return zone.front() == u'-' ? -seconds : seconds;
}

std::optional<int> InstantZone::offsetOf(const char* text, qsizetype length) const
{
    if (!isInstantText(text, length))
        return std::nullopt;
    // Without a callback the fixed offset serves every value; it is 0 for the default zone.
    if (!m_offsets)
        return m_fixed;
    return m_offsets(QByteArrayView(text, length));
}

bool InstantZone::writeOffset(const char* text, qsizetype length, char* out) const
{
    const std::optional<int> offset = offsetOf(text, length);
    if (!offset || *offset % 60 != 0)
        return false;
    const int minutes = std::abs(*offset) / 60;
    out[0] = *offset < 0 ? '-' : '+';
    // Two digits of hours, then two of minutes: -19800 s is 330 minutes, written "-05:30".
    out[1] = char('0' + minutes / 600);
    out[2] = char('0' + minutes / 60 % 10);
    out[3] = ':';
    out[4] = char('0' + minutes % 60 / 10);
    out[5] = char('0' + minutes % 10);
    return true;
}
