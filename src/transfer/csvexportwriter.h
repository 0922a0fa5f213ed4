#pragma once

#include "transfer/exportbuffer.h"

#include <QChar>
#include <QList>
#include <QStringList>
#include <QVariant>

class QIODevice;

// The separator of exported CSV files: ";" where the system's decimal point
// is ",", else ",".
QChar exportCsvSeparator();

// Writes rows as CSV export bytes: the UTF-8 byte-order mark, the "sep=" line,
// the titles when asked, then one line per row; every line ends in CR LF.
// A NULL cell is an empty field without quotes; every other cell stands
// between double quotes, inner double quotes doubled, as the text of
// variantToExportText (hex digits for bytes). Each write to the device is
// checked: a false answer means the file is incomplete (errorString()).
class CsvExportWriter
{
public:
    CsvExportWriter(QIODevice* device, QChar separator);

    bool writeStart(const QStringList& titles, bool includeTitles);
    bool writeRow(const QList<QVariant>& row);
    // Hands the last bytes to the device.
    bool finish();
    QString errorString() const { return m_buffer.errorString(); }

private:
    void appendQuoted(QStringView text);

    ExportBuffer m_buffer;
    QByteArray m_separator;
};
