/*
 * Builds one multi-row statement from a fixed head and comma-joined tuples, keeping each tuple's
 * source place so that a server error can be traced back. Callers ask fits() before add(), send
 * the statement, then clear(); the head stays for the next batch.
 */
#include "transfer/importbatch.h"

#include <QRegularExpression>

ImportBatch::ImportBatch(const QByteArray& head, const QString& unit, const QString& units, qsizetype maxBytes)
    : m_head(head)
    , m_maxBytes(maxBytes)
    , m_units{false, unit, units}
{
}

bool ImportBatch::fits(qsizetype tupleBytes) const
{
    // An empty batch takes any tuple, even one larger than the byte limit, so a single oversized
    // row is never refused.
    if (m_places.isEmpty())
        return true;
    // With a head of 20 bytes, 100 bytes counted and a 30-byte tuple, 20 + 100 + 30 + 2 = 152 must
    // not exceed m_maxBytes.
    return m_places.size() < maxRows && m_head.size() + m_countedBytes + tupleBytes + 2 <= m_maxBytes;
}

void ImportBatch::add(const QByteArray& tuple, ImportPlace place)
{
    if (m_places.isEmpty()) {
        m_statement.reserve(m_head.size() + qMin<qsizetype>(m_maxBytes, tuple.size() * maxRows) + 16);
        m_statement.append(m_head);
    } else {
        m_statement.append(", ");
    }
    m_statement.append(tuple);
    m_countedBytes += tuple.size() + 2;
    m_places.append(place);
}

void ImportBatch::clear()
{
    m_statement.truncate(0);
    m_countedBytes = 0;
    m_places.clear();
}

QString ImportBatch::describe(ImportPlace place) const
{
    return RunRecord::placeText({1, place.first, place.first}, {1, place.last, place.last}, m_units);
}

RunRecord::Place ImportBatch::recordPlace(int number) const
{
    if (m_places.isEmpty())
        return RunRecord::Place{number, 0, 0};
    return RunRecord::Place{number, m_places.first().first, m_places.last().last};
}

int ImportBatch::rowNamedBy(const QString& serverText) const
{
    static const QRegularExpression rowPattern(QStringLiteral("\\bat row (\\d+)\\b"));
    const QRegularExpressionMatch match = rowPattern.match(serverText);
    // The server's "at row N" counts from 1 within this statement; a number outside the batch
    // gives 0, and placeOf then names the whole batch's range.
    const qsizetype row = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    return row >= 1 && row <= m_places.size() ? int(row) : 0;
}

QString ImportBatch::placeOf(const QString& serverError) const
{
    if (m_places.isEmpty())
        return QString();
    if (const int row = rowNamedBy(serverError))
        return describe(m_places.at(row - 1));
    return describe({m_places.first().first, m_places.last().last});
}
