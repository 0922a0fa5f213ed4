#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <functional>
#include <optional>

// The zone the TIMESTAMP texts of an export's rows are in, which the
// export writes after each such value as its UTC offset ("+00:00",
// "+09:00", "-05:30"), so that the value reads back as the instant it is. A
// table's rows are read in UTC; a query's in its session's zone, whose
// offset may change with the date (daylight saving): then it is found for
// each value.
class InstantZone
{
public:
    static constexpr qsizetype offsetSize = 6; // "+HH:MM"

    // Seconds east of UTC at a local date and time ("2024-11-03 01:30:00",
    // a fraction after it); none when it cannot be told.
    using Offsets = std::function<std::optional<int>(QByteArrayView local)>;

    InstantZone() = default; // UTC
    static InstantZone fixed(int secondsEast);
    explicit InstantZone(Offsets offsets);

    // A session's time_zone value of a fixed offset ("+09:00", "-5:30") in
    // seconds east of UTC; none for a named zone or SYSTEM.
    static std::optional<int> parseFixedOffset(QStringView zone);

    bool isUtc() const { return !m_offsets && m_fixed == 0; }

    // The offset of a TIMESTAMP's text in seconds east of UTC; none for
    // the zero date and when it cannot be told.
    std::optional<int> offsetOf(const char* text, qsizetype length) const;
    // That offset as "+HH:MM" at `out` (offsetSize bytes); false, writing
    // nothing, when there is none, or it is not of whole minutes (which
    // such a text cannot say).
    bool writeOffset(const char* text, qsizetype length, char* out) const;

private:
    int m_fixed = 0;
    Offsets m_offsets;
};
