#pragma once

#include "core/databasebridge.h"
#include "transfer/exportbuffer.h"
#include "transfer/instantzone.h"

#include <QChar>
#include <QStringList>

class QIODevice;

// The separator of exported CSV files: ";" where the system's decimal point
// is ",", else ",".
QChar exportCsvSeparator();

// Writes rows of the raw row stream as CSV export bytes: the UTF-8
// byte-order mark, the "sep=" line, the titles when asked, then one line per
// row; every line ends in CR LF. A NULL cell is an empty field without
// quotes; every other cell stands between double quotes, inner double
// quotes doubled: the text as the server sent it (digits of integers and
// YEAR, DECIMAL and DOUBLE as the server writes them, dates, times and
// character data), a FLOAT as its shortest exact text, a TIMESTAMP as its
// text followed by the offset of the zone it was read in ("+00:00" for one
// read in UTC; the zero date as it is), binary cells as upper-case hex
// digits. With
// `blankZero`, a numeric zero is an empty field too. Each write to the
// device is checked: a false answer means the file is incomplete
// (errorString()).
class CsvExportWriter
{
public:
    CsvExportWriter(QIODevice* device, QChar separator, bool blankZero = false);

    // The columns that are FLOAT (read as their exact DOUBLE): written as
    // the shortest text of the FLOAT (FloatText), not the server's text.
    void setFloatColumns(const QList<bool>& floats)
    {
        m_floats = floats;
        m_hasFloats = floats.contains(true);
    }

    // The columns that are TIMESTAMPs, and the zone their texts are in:
    // written as instants.
    void setTimestampColumns(const QList<bool>& timestamps, const InstantZone& zone = InstantZone())
    {
        m_timestamps = timestamps;
        m_hasTimestamps = timestamps.contains(true);
        m_zone = zone;
    }

    bool writeStart(const QStringList& titles, bool includeTitles);
    // Rows added to a file that has its start lines already: a line end
    // first when its last line has none.
    bool writeAppendStart(bool lineEndFirst);
    bool writeRow(int columnCount, const char* const* cells, const unsigned long* lengths,
                  const DatabaseBridge::RawFieldKind* kinds);
    // Hands the last bytes to the device.
    bool finish();
    QString errorString() const { return m_buffer.errorString(); }

private:
    void appendQuoted(QStringView text);

    ExportBuffer m_buffer;
    QByteArray m_separator;
    bool m_blankZero;
    QList<bool> m_floats;
    bool m_hasFloats = false;
    QList<bool> m_timestamps;
    bool m_hasTimestamps = false;
    InstantZone m_zone;
};
