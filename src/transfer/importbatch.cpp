#include "transfer/importbatch.h"

#include <QRegularExpression>

ImportBatch::ImportBatch(const QByteArray& head, const QString& unit, const QString& units)
    : m_head(head)
    , m_unit(unit)
    , m_units(units)
{
}

bool ImportBatch::fits(qsizetype tupleBytes) const
{
    if (m_places.isEmpty())
        return true;
    return m_places.size() < maxRows && m_countedBytes + tupleBytes + 2 <= maxBytes;
}

void ImportBatch::add(const QByteArray& tuple, ImportPlace place)
{
    if (m_places.isEmpty()) {
        m_statement.reserve(m_head.size() + qMin<qsizetype>(maxBytes, tuple.size() * maxRows) + 16);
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
    if (place.first == place.last)
        return QStringLiteral("%1 %2").arg(m_unit).arg(place.first);
    return QStringLiteral("%1 %2-%3").arg(m_units).arg(place.first).arg(place.last);
}

QString ImportBatch::placeOf(const QString& serverError) const
{
    if (m_places.isEmpty())
        return QString();
    static const QRegularExpression rowPattern(QStringLiteral("\\bat row (\\d+)\\b"));
    const QRegularExpressionMatch match = rowPattern.match(serverError);
    if (match.hasMatch()) {
        const qsizetype row = match.captured(1).toLongLong();
        if (row >= 1 && row <= m_places.size()) {
            return describe(m_places.at(row - 1));
        }
    }
    return describe({m_places.first().first, m_places.last().last});
}
