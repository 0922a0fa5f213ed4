/*
 * Builds the WHERE conditions that pick out one loaded grid row, from the model's loaded values
 * and from the exact values a page query selects after its columns. The constructor fixes the
 * order of those exact values: the key parts that need one come first, then the FLOAT columns
 * outside the key. condition() and keyCondition() read them back by that order through
 * appendKeyParts. takeExactValues splits them off a page result before the model keeps the rows.
 */
#include "grid/gridrowlocator.h"

#include "grid/bitvalue.h"
#include "grid/editablesqlmodel.h"
#include "core/queryresult.h"
#include "sqltext/sqlquoting.h"
#include "sql/tableinitialload.h"

namespace {

// A BIT value goes in as the number it holds (its bytes would be read as a
// string by the comparison); anything else as it was loaded.
QVariant comparedValue(const QVariant& loaded, ColumnValueKind kind)
{
    // When toNumber fails, the loaded value is passed on unchanged.
    quint64 number = 0;
    if (kind == ColumnValueKind::Bit && BitValue::toNumber(loaded, &number))
        return QString::number(number);
    return loaded;
}

} // namespace

GridRowLocator::GridRowLocator(const QStringList& keyColumns, const EditableSqlModel& model)
    : m_model(model)
{
    const QStringList headers = model.headers();
    for (const QString& name : keyColumns) {
        KeyPart part;
        part.name = name;
        part.column = int(headers.indexOf(name));
        // A key column absent from the grid marks the locator incomplete. The loop still goes on,
        // and every later condition request returns KeyColumnMissing.
        if (part.column < 0) {
            m_complete = false;
            continue;
        }
        const QString exact = exactKeyValueExpression(name, model.columnKind(part.column));
        if (!exact.isEmpty()) {
            part.exactIndex = int(m_exactExpressions.size());
            m_exactExpressions.append(exact);
        }
        m_key.append(part);
    }
    if (m_key.isEmpty())
        m_complete = false;
    // Only key parts have been added at this point, so this count is the length of the key's
    // prefix among the exact values.
    m_keyExactCount = int(m_exactExpressions.size());

    // A FLOAT is shown rounded: its stored value is read beside the page.
    // Only a table whose rows can be reached needs them.
    m_exactColumn.fill(-1, headers.size());
    if (!m_complete)
        return;
    const QList<int> key = this->keyColumns();
    // Example: the key is (id, ts), ts alone has an exact expression, and the headers are id, ts,
    // price FLOAT, name. The expressions are then [ts, price], the key count is 1, and
    // m_exactColumn is [-1, -1, 1, -1].
    for (int column = 0; column < headers.size(); ++column) {
        if (key.contains(column) || model.columnKind(column) != ColumnValueKind::Float)
            continue;
        m_exactColumn[column] = int(m_exactExpressions.size());
        m_exactExpressions.append(exactKeyValueExpression(headers.at(column), ColumnValueKind::Float));
    }
}

QStringList GridRowLocator::exactValueExpressions() const
{
    return m_exactExpressions;
}

QList<int> GridRowLocator::keyColumns() const
{
    QList<int> columns;
    for (const KeyPart& part : m_key)
        columns.append(part.column);
    return columns;
}

bool GridRowLocator::appendKeyParts(int row, const QList<QVariant>& exact, const QList<int>& leftOut,
                                    QStringList* parts, QList<QVariant>* params) const
{
    for (const KeyPart& part : m_key) {
        if (leftOut.contains(part.column))
            continue;
        const QString column = quotedName(part.name);
        const QVariant loaded = m_model.loadedValue(row, part.column);
        const ColumnValueKind kind = m_model.columnKind(part.column);
        // A part without an exact expression is compared with the value as loaded. BIT values are
        // cast so they compare as numbers.
        if (part.exactIndex < 0) {
            if (kind == ColumnValueKind::Bit) {
                parts->append(column + QStringLiteral(" = CAST(? AS UNSIGNED)"));
                params->append(comparedValue(loaded, kind));
            } else {
                parts->append(column + QStringLiteral(" = ?"));
                params->append(loaded);
            }
            continue;
        }
        const QVariant value = exact.at(part.exactIndex);
        // A NULL exact value cannot locate the row, so the caller reports ExactValueMissing.
        if (value.isNull())
            return false;
        if (kind == ColumnValueKind::Float) {
            parts->append(column + QStringLiteral(" = ?"));
            params->append(value);
        } else if (value.toString().toDouble() == 0) {
            // The zero date is no instant; it has one text in every zone.
            parts->append(column + QStringLiteral(" = ?"));
            params->append(loaded);
        } else {
            // The instant alone would scan the table; the range around it
            // (wider than any change of a zone's offset) keeps the index.
            parts->append(QStringLiteral("%1 BETWEEN FROM_UNIXTIME(?) - INTERVAL 1 DAY AND FROM_UNIXTIME(?) + "
                                         "INTERVAL 1 DAY AND UNIX_TIMESTAMP(%1) = CAST(? AS DECIMAL(24,6))")
                              .arg(column));
            // The value is passed three times, once for each placeholder: the range's two ends and
            // the exact comparison.
            params->append({value, value, value});
        }
    }
    return true;
}

GridRowLocator::Failure GridRowLocator::keyCondition(int row, QString* sql, QList<QVariant>* params,
                                                     const QList<int>& leftOut) const
{
    if (!m_complete)
        return Failure::KeyColumnMissing;
    const QList<QVariant> exact = m_model.exactValues(row);
    // Only the key prefix is needed here, so a list that also holds FLOAT values is accepted.
    if (m_keyExactCount > 0 && exact.size() < m_keyExactCount)
        return Failure::ExactValueMissing;
    QStringList parts;
    if (!appendKeyParts(row, exact, leftOut, &parts, params))
        return Failure::ExactValueMissing;
    *sql = parts.join(QStringLiteral(" AND "));
    return Failure::None;
}

GridRowLocator::Failure GridRowLocator::condition(int row, QString* sql, QList<QVariant>* params) const
{
    if (!m_complete)
        return Failure::KeyColumnMissing;
    // Its loaded values are not the server's: no condition made of them
    // may be taken for the row as the user saw it.
    if (m_model.changedSinceLoad(row))
        return Failure::RowChanged;
    const QList<QVariant> exact = m_model.exactValues(row);
    // Every exact value is used here, so the list must match the expressions in length.
    if (!m_exactExpressions.isEmpty() && exact.size() != m_exactExpressions.size())
        return Failure::ExactValueMissing;

    QStringList parts;
    if (!appendKeyParts(row, exact, {}, &parts, params))
        return Failure::ExactValueMissing;
    const QStringList headers = m_model.headers();
    const QList<int> key = keyColumns();
    for (int column = 0; column < headers.size(); ++column) {
        if (key.contains(column))
            continue;
        const QString name = quotedName(headers.at(column));
        const QVariant loaded = m_model.loadedValue(row, column);
        switch (m_model.columnKind(column)) {
        case ColumnValueKind::Float:
            // Its stored value, read beside the page; NULL matches NULL.
            parts.append(name + QStringLiteral(" <=> ?"));
            // m_exactColumn is filled for every FLOAT column outside the key whenever the locator
            // is complete, so this index is set.
            params->append(exact.at(m_exactColumn.at(column)));
            break;
        case ColumnValueKind::Timestamp:
            // As the server shows it now, which is the text loaded.
            parts.append(QStringLiteral("CAST(%1 AS CHAR) <=> ?").arg(name));
            params->append(loaded);
            break;
        case ColumnValueKind::Bit:
            parts.append(name + QStringLiteral(" <=> CAST(? AS UNSIGNED)"));
            params->append(comparedValue(loaded, ColumnValueKind::Bit));
            break;
        default:
            parts.append(name + QStringLiteral(" <=> ?"));
            params->append(loaded);
            break;
        }
    }
    *sql = parts.join(QStringLiteral(" AND "));
    return Failure::None;
}

QString GridRowLocator::describeKey(int row) const
{
    QStringList parts;
    for (const KeyPart& part : m_key)
        parts.append(part.name + QStringLiteral(" = ")
                     + EditableSqlModel::displayText(m_model.loadedValue(row, part.column)));
    return parts.join(QStringLiteral(", "));
}

QList<QList<QVariant>> GridRowLocator::takeExactValues(QueryResult& page, int count)
{
    QList<QList<QVariant>> exact;
    // With no count, or with fewer columns than count, the page is left untouched and the result
    // is empty.
    if (count <= 0 || page.columns.size() < count)
        return exact;
    // Example: 5 columns and a count of 2 give shown = 3. Each row gives up its last 2 values and
    // keeps the first 3.
    const qsizetype shown = page.columns.size() - count;
    page.columns.resize(shown);
    if (page.columnKinds.size() > shown)
        page.columnKinds.resize(shown);
    exact.reserve(page.rows.size());
    for (QList<QVariant>& row : page.rows) {
        exact.append(row.mid(shown));
        // A row shorter than the header yields an empty or partial list rather than padding.
        row.resize(std::min(row.size(), shown));
    }
    return exact;
}
