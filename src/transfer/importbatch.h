#pragma once

#include "transfer/runrecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Where a row of an import came from: the file lines of a CSV record, the
// number of a JSON element, or the row of a sheet.
struct ImportPlace
{
    qint64 first = 0;
    qint64 last = 0;
};

// Collects the value tuples of an import into one multi-row INSERT
// statement of at most 5000 rows and `maxBytes` (4 MiB, or less where the
// server takes less in one packet: the head and each tuple counted as its
// bytes plus 2; a single larger tuple goes alone), remembering each row's
// place in the source so that a refused statement can name it.
class ImportBatch
{
public:
    static constexpr int maxRows = 5000;
    static constexpr qsizetype defaultMaxBytes = 4194304;

    // `head`: "INSERT INTO `db`.`t` (`a`, `b`) VALUES ". `unit`: what the
    // places count, singular and plural ("line", "lines").
    ImportBatch(const QByteArray& head, const QString& unit, const QString& units,
                qsizetype maxBytes = defaultMaxBytes);

    // The statement's bounds from the next statement on.
    void setMaxBytes(qsizetype maxBytes) { m_maxBytes = maxBytes; }
    // The bytes of a statement of this one tuple alone.
    qsizetype aloneBytes(qsizetype tupleBytes) const { return m_head.size() + tupleBytes; }

    // False when a tuple of that many bytes must wait for the next
    // statement: the collected one is to be sent first.
    bool fits(qsizetype tupleBytes) const;
    // The head of the statements from the next one on; the batch is empty.
    void setHead(const QByteArray& head) { m_head = head; }
    void add(const QByteArray& tuple, ImportPlace place);
    int rowCount() const { return int(m_places.size()); }
    bool isEmpty() const { return m_places.isEmpty(); }
    const QByteArray& statement() const { return m_statement; }
    void clear();

    // The rows' place for a "Batch Error: " line, such as "lines 2-5001",
    // narrowed to the one row the server names with "at row N".
    QString placeOf(const QString& serverError) const;
    // The row (from 1) the server names with "at row N", 0 for none.
    int rowNamedBy(const QString& serverText) const;
    // "line 5", "lines 5-6", "sheet row 3".
    QString describe(ImportPlace place) const;
    // The batch as a step of a run record, numbered `number`.
    RunRecord::Place recordPlace(int number) const;
    const RunRecord::Units& units() const { return m_units; }

private:

    QByteArray m_head;
    qsizetype m_maxBytes;
    RunRecord::Units m_units;
    QByteArray m_statement;
    qsizetype m_countedBytes = 0;
    QList<ImportPlace> m_places;
};
