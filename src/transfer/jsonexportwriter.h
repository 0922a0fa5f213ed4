#pragma once

#include "transfer/exportbuffer.h"

#include <QList>
#include <QStringList>
#include <QVariant>

class QIODevice;

// Writes rows as the JSON export's bytes: "[" and a line feed, one compact
// object per row, rows separated by "," and a line feed, then a line feed
// and "]" (an empty result gives "[", LF, LF, "]"). The bytes are those
// QJsonDocument::toJson(Compact) writes for a QJsonObject of the row:
// members ordered by name, a NULL cell left out, texts and bytes (as hex
// digits) as strings, integers, FLOAT and DOUBLE as numbers; only a FLOAT
// is written as its own shortest text (0.1), as in CSV, where Qt would
// write the double it widens to. When names repeat, the last column of the
// name that is not NULL gives the member. Each write to the device is
// checked.
class JsonExportWriter
{
public:
    explicit JsonExportWriter(QIODevice* device);

    bool writeStart(const QStringList& names);
    bool writeRow(const QList<QVariant>& row);
    bool finish();
    QString errorString() const { return m_buffer.errorString(); }

    // The JSON form of one number, as QJsonDocument writes it.
    static void appendDouble(QByteArray& out, double value);
    // The JSON form of a FLOAT: its own shortest text.
    static void appendFloat(QByteArray& out, float value);

private:
    struct Member
    {
        QByteArray head;      // "\"name\":"
        QList<int> columns;   // the columns of that name, in column order
    };

    ExportBuffer m_buffer;
    QList<Member> m_members; // ordered by name
    bool m_firstRow = true;
};
