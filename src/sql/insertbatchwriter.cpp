/*
 * Collects one table's value tuples and writes them through writeInsertStatement whenever the next
 * row would pass the row or byte budget. The destructor writes whatever remains. The column list
 * is quoted once here and reused by every statement.
 */
#include "sql/insertbatchwriter.h"

#include "sql/dumpwriter.h"
#include "sqltext/sqlquoting.h"

InsertBatchWriter::InsertBatchWriter(QTextStream* stream, const QString& target, int maxRows,
                                     const QStringList& columns)
    : m_stream(stream)
    , m_target(target)
    , m_columnList(quotedColumnList(columns))
    , m_maxRows(maxRows)
{
}

InsertBatchWriter::~InsertBatchWriter()
{
    flush();
}

void InsertBatchWriter::addRow(const QList<QVariant>& row)
{
    QString tuple = sqlValueTuple(row);
    // The 2 counts the ", " separator. Because of the non-empty check, an oversized first row
    // still goes out on its own. With maxRows 100, the 101st row flushes the first 100.
    const qint64 length = qint64(utf8ByteLength(tuple)) + 2;
    if (!m_pending.isEmpty()
        && (m_pending.size() >= m_maxRows || m_pendingBytes + length > maxStatementBytes)) {
        flush();
    }
    m_pending.append(std::move(tuple));
    m_pendingBytes += length;
}

void InsertBatchWriter::flush()
{
    if (m_pending.isEmpty())
        return;
    writeInsertStatement(*m_stream, m_target, m_pending, m_columnList);
    m_pending.clear(); // keeps its capacity for the next statement
    m_pendingBytes = 0;
}
