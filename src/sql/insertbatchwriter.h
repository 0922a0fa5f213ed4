#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QTextStream;

// Writes the rows of one table as multi-row INSERT statements of at most
// `maxRows` rows and at most maxStatementBytes counted bytes (each tuple's
// UTF-8 length plus 2). A single tuple above the byte limit still goes out,
// as a statement of its own. Rows are held for one statement at most; the
// last statement is written by flush() or when the writer goes. Made on the
// owner's stack and used by the owner's thread only.
class InsertBatchWriter
{
public:
    static constexpr qint64 maxStatementBytes = 1048576;

    // `target` is the table as it follows "INSERT INTO ", already quoted.
    // With `columns`, every statement names them ("INSERT INTO `t` (`a`,
    // `b`) VALUES ..."), each row holding their values in that order: a dump
    // that reads invisible columns by name writes them back the same way.
    InsertBatchWriter(QTextStream* stream, const QString& target, int maxRows,
                      const QStringList& columns = QStringList());
    ~InsertBatchWriter();

    InsertBatchWriter(const InsertBatchWriter&) = delete;
    InsertBatchWriter& operator=(const InsertBatchWriter&) = delete;

    // Adds one row; first writes the collected statement when the row would
    // not fit in it.
    void addRow(const QList<QVariant>& row);
    // Writes the collected statement, if any, and starts a new one.
    void flush();

private:
    QTextStream* m_stream;
    QString m_target;
    QString m_columnList;
    int m_maxRows;
    QStringList m_pending;
    qint64 m_pendingBytes = 0;
};
