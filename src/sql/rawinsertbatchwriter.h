#pragma once

#include "core/databasebridge.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <string>

class QIODevice;

// Writes the rows of one table's raw row stream as multi-row INSERT
// statements straight to a device, from the cells' bytes, without a
// QVariant or a QString per cell (the dumps cannot afford them):
//
//     INSERT INTO `t` (`a`, `b`, ...) VALUES (1,'x',NULL),(2,'y',X'FF');
//
// Each statement holds as many rows as fit in `maxStatementBytes` (a row
// larger than that goes out alone). Numbers (integers, DECIMAL, FLOAT,
// DOUBLE) stand bare, FLOAT and DOUBLE as the shortest text of their value
// (a FLOAT column is to be read as FloatText::selectExpression() says, the
// server's own text of it being rounded); dates and text between single quotes with \\, \',
// CR, LF, TAB, NUL and backspace escaped, every other byte as it is; binary
// strings the same way when their bytes are valid UTF-8, else (and BIT and
// geometry values always) as X'...'. So every value reads back byte for
// byte, through the program's script reader and through the command-line
// client alike.
//
// Made on the owner's stack and used by the owner's thread only. Writes
// never throw: a failed write is remembered, every later call does nothing
// and returns false.
class RawInsertBatchWriter
{
public:
    static constexpr qint64 defaultStatementBytes = 1048576;

    // `target` is the table as it follows "INSERT INTO ", already quoted;
    // with `columns` every statement names them.
    RawInsertBatchWriter(QIODevice* device, const QString& target, const QStringList& columns = QStringList(),
                         qint64 maxStatementBytes = defaultStatementBytes);
    // Writes nothing: the owner flushes and checks the outcome itself.
    ~RawInsertBatchWriter() = default;

    RawInsertBatchWriter(const RawInsertBatchWriter&) = delete;
    RawInsertBatchWriter& operator=(const RawInsertBatchWriter&) = delete;

    // How each column is written, from the raw stream's kinds and the
    // columns' DATA_TYPE texts (DECIMAL is text, FLOAT and DOUBLE numbers,
    // BIT a binary string: the kind alone does not tell them apart). Call
    // before the first row.
    void setColumnTypes(const QList<DatabaseBridge::RawFieldKind>& kinds, const QStringList& dataTypes);

    // Adds one row of the raw stream; first writes the collected statement
    // when the row would not fit in it.
    bool addRow(int columnCount, const char* const* cells, const unsigned long* lengths);
    // Writes the collected statement, if any.
    bool flush();

    // The bytes of the longest statement written so far, without its ";"
    // and line end: what a server must take in one packet to run it.
    qint64 longestStatement() const { return m_longest; }

    bool hasFailed() const { return m_failed; }
    QString errorString() const { return m_error; }

private:
    enum class Style { Hex, BinaryText, Integer, Bare, Quoted, Text, Float, Double };

    void appendLiteral(Style style, const char* data, unsigned long length);
    void appendEscaped(const char* data, unsigned long length);
    void appendHex(const char* data, unsigned long length);
    bool write(const std::string& bytes);

    QIODevice* m_device;
    std::string m_head; // "INSERT INTO target (columns) VALUES "
    qint64 m_maxBytes;
    QList<Style> m_styles;
    // A plain byte string: appending to it per cell costs a fraction of
    // what QByteArray's growth checks do at a million rows a second.
    std::string m_statement;
    int m_pendingRows = 0;
    qint64 m_longest = 0;
    bool m_failed = false;
    QString m_error;
};
