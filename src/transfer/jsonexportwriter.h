#pragma once

#include "core/databasebridge.h"
#include "transfer/exportbuffer.h"

#include <QList>
#include <QStringList>

class QIODevice;

// Writes rows of the raw row stream as the JSON export's bytes: "[" and a
// line feed, one compact object per row, rows separated by "," and a line
// feed, then a line feed and "]" (an empty result gives "[", LF, LF, "]").
// The bytes are those QJsonDocument::toJson(Compact) writes for a
// QJsonObject of the row's values as the bridge reads them: members ordered
// by name, a NULL cell left out, texts (DECIMAL, dates and times included)
// and bytes (as hex digits) as strings, integers, FLOAT and DOUBLE as
// numbers; only a FLOAT is written as its own shortest text (0.1), as in
// CSV, where Qt would write the double it widens to, integers keep every
// digit, a TIMESTAMP (a value kind Timestamp: read in UTC) is its text
// followed by the offset "+00:00" (the zero date as it is), as in CSV, and
// a text's leading byte-order mark is kept, as in CSV. When names repeat,
// the last column of the name that is not NULL gives the member. Each write
// to the device is checked.
class JsonExportWriter
{
public:
    explicit JsonExportWriter(QIODevice* device);

    // The columns' names and kinds, as the raw stream's header gives them.
    bool writeStart(const QStringList& names, const QList<DatabaseBridge::RawFieldKind>& kinds,
                    const QList<ColumnValueKind>& valueKinds);
    bool writeRow(int columnCount, const char* const* cells, const unsigned long* lengths);
    bool finish();
    QString errorString() const { return m_buffer.errorString(); }

    // The JSON form of one number, as QJsonDocument writes it.
    static void appendDouble(QByteArray& out, double value);
    // The JSON form of a FLOAT: its own shortest text.
    static void appendFloat(QByteArray& out, float value);

private:
    enum class Form : quint8 { String, Instant, Hex, Integer, Float, Double };

    struct Member
    {
        QByteArray head;      // "\"name\":"
        QList<int> columns;   // the columns of that name, in column order
    };

    static char* writeValue(char* d, Form form, const char* cell, qsizetype length);

    ExportBuffer m_buffer;
    QList<Member> m_members; // ordered by name
    QList<Form> m_forms;     // per column
    QList<int> m_chosen;     // per member: the column written in this row, or -1
    bool m_firstRow = true;
};
