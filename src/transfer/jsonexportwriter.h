#pragma once

#include "core/databasebridge.h"
#include "transfer/exportbuffer.h"
#include "transfer/instantzone.h"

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
// digit, a TIMESTAMP (a value kind Timestamp) is its text followed by the
// offset of the zone it was read in ("+00:00"; the zero date as it is), as
// in CSV, and a text's leading byte-order mark is kept, as in CSV. Every
// column is a member of its own: a name that repeats an earlier one (a
// query's a.id and b.id) is told apart as the import's Excel reader tells
// a sheet's repeated titles apart, "id (2)" (see memberNames()). Each write
// to the device is checked.
class JsonExportWriter
{
public:
    explicit JsonExportWriter(QIODevice* device);

    // The columns' names and kinds, as the raw stream's header gives them,
    // and the zone of the TIMESTAMP texts.
    bool writeStart(const QStringList& names, const QList<DatabaseBridge::RawFieldKind>& kinds,
                    const QList<ColumnValueKind>& valueKinds, const InstantZone& zone = InstantZone());
    bool writeRow(int columnCount, const char* const* cells, const unsigned long* lengths);
    bool finish();
    QString errorString() const { return m_buffer.errorString(); }

    // The member names of columns of these names, in column order: each
    // name as it is, but one that an earlier column already has, which
    // gets " (2)", " (3)" and so on, the first such name not yet taken.
    static QStringList memberNames(const QStringList& names);

    // The JSON form of one number, as QJsonDocument writes it.
    static void appendDouble(QByteArray& out, double value);
    // The JSON form of a FLOAT: its own shortest text.
    static void appendFloat(QByteArray& out, float value);

private:
    enum class Form : quint8 { String, Instant, Hex, Integer, Float, Double };

    struct Member
    {
        QByteArray head; // "\"name\":"
        int column = 0;
    };

    char* writeValue(char* d, Form form, const char* cell, qsizetype length) const;

    ExportBuffer m_buffer;
    QList<Member> m_members; // ordered by name
    QList<Form> m_forms;     // per column
    InstantZone m_zone;
    bool m_firstRow = true;
};
