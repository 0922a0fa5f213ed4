#pragma once

#include "core/databasebridge.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Writes the table clipboard document as it streams in, row by row, in the
// indented form of QJsonDocument::toJson (keys in order, four blanks a
// level), without building the document as JSON values first:
//
//     {"tables": [{"binary_columns": [...], "columns": [...], "create_sql": ...,
//       "data": [...], "source_db": ..., "table_name": ..., "total_rows": n},
//      ...], "type": "pelvor_tables", "version": 1}
//
// "columns" names the table's columns that the cells of each row hold, in
// their order, so that a paste writes each value into its column by name.
//
// Cells keep their value exactly: integers that fit 64 signed bits are
// numbers, larger ones text, and so are digits with leading zeros (YEAR
// 0000, ZEROFILL), which JSON has no number for; decimals, dates and text
// are strings, a FLOAT (read as its exact DOUBLE) the string of its
// shortest text (FloatText); bytes are Base64 strings, their columns
// listed in "binary_columns" (left out when none). "time_zone" names the zone the TIMESTAMP values (and defaults) of
// the table were read in (left out when not set), so that a paste writes
// them in the same zone and they keep their instant.
class TableClipboardWriter
{
public:
    TableClipboardWriter();

    // The zone of the tables begun from now on, such as "+00:00".
    void setTimeZone(const QString& zone) { m_timeZone = zone; }

    // Starts a table object; `columns` names the cells of each row (left out
    // of the document when empty), `kinds` gives their kinds, `floats` the
    // FLOAT columns.
    void beginTable(const QString& sourceDatabase, const QString& tableName, const QString& createSql,
                    const QStringList& columns, const QList<DatabaseBridge::RawFieldKind>& kinds,
                    const QList<bool>& floats = {});
    // One row of the table begun last, cells as the raw stream hands them.
    void addRow(int columnCount, const char* const* cells, const unsigned long* lengths,
                const DatabaseBridge::RawFieldKind* kinds);
    // Ends the table begun last.
    void endTable();
    // Drops the table begun last (its data could not be read to the end).
    void discardTable();

    bool inTable() const { return m_tableStart >= 0; }
    int tableCount() const { return m_tables; }
    qsizetype size() const { return m_text.size(); }

    // The whole document; the writer is spent afterwards.
    QByteArray finish();

    // `text` (UTF-8) as a JSON string, escaped as QJsonDocument escapes it.
    static void appendString(QByteArray& out, const char* text, qsizetype length);
    static void appendString(QByteArray& out, const QByteArray& text)
    {
        appendString(out, text.constData(), text.size());
    }

private:
    // `"key": [items...],` at the level of a table's keys, each item already
    // JSON; nothing for no items.
    void appendArrayKey(const char* key, const QList<QByteArray>& items);

    QByteArray m_text;
    qsizetype m_tableStart = -1;
    qint64 m_rows = 0;
    int m_tables = 0;
    QString m_sourceDatabase;
    QString m_tableName;
    QString m_timeZone;
    QList<bool> m_floats;
};
