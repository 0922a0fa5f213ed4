#pragma once

#include "core/databasebridge.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <string>

class QIODevice;

// Writes the rows of one table's raw row stream as multi-row INSERT
// statements straight to a device: byte for byte what InsertBatchWriter
// writes for the same rows read through the value stream (the cell rule,
// then sqlValueLiteral), with the same batching, but without a QVariant or
// a QString per cell, which the dumps cannot afford.
//
// Made on the owner's stack and used by the owner's thread only. Writes
// never throw: a failed write is remembered, every later call does nothing
// and returns false.
class RawInsertBatchWriter
{
public:
    static constexpr qint64 maxStatementBytes = 1048576;

    // `target` is the table as it follows "INSERT INTO ", already quoted;
    // with `columns` every statement names them.
    RawInsertBatchWriter(QIODevice* device, const QString& target, int maxRows,
                         const QStringList& columns = QStringList());
    // Writes nothing: the owner flushes and checks the outcome itself.
    ~RawInsertBatchWriter() = default;

    RawInsertBatchWriter(const RawInsertBatchWriter&) = delete;
    RawInsertBatchWriter& operator=(const RawInsertBatchWriter&) = delete;

    // How each column is written, from the raw stream's kinds and the
    // columns' DATA_TYPE texts (DECIMAL is text, FLOAT and DOUBLE numbers:
    // the kind alone does not tell them apart). Call before the first row.
    void setColumnTypes(const QList<DatabaseBridge::RawFieldKind>& kinds, const QStringList& dataTypes);

    // Adds one row of the raw stream; first writes the collected statement
    // when the row would not fit in it.
    bool addRow(int columnCount, const char* const* cells, const unsigned long* lengths);
    // Writes the collected statement, if any.
    bool flush();

    bool hasFailed() const { return m_failed; }
    QString errorString() const { return m_error; }

private:
    enum class Style { Hex, Integer, Quoted, Text, Float, Double };

    void appendLiteral(Style style, const char* data, unsigned long length);
    bool write(const std::string& bytes);

    QIODevice* m_device;
    std::string m_head; // "INSERT INTO target (columns) VALUES "
    int m_maxRows;
    QList<Style> m_styles;
    // Plain byte strings: appending to them per cell costs a fraction of
    // what QByteArray's growth checks do at a million rows a second.
    std::string m_statement;
    std::string m_tuple;
    int m_pendingRows = 0;
    qint64 m_pendingBytes = 0;
    bool m_failed = false;
    QString m_error;
};
