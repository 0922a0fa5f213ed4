#include "grid/gridchangewriter.h"

#include "core/databasebridge.h"
#include "grid/editablesqlmodel.h"
#include "sql/sqlquoting.h"

#include <QMap>

#include <algorithm>

namespace {

QString quotedName(const QString& name)
{
    return QLatin1Char('`') + escapeIdentifier(name) + QLatin1Char('`');
}

} // namespace

GridChangeWriter::GridChangeWriter(DatabaseBridge* bridge, const QString& database, const QString& table,
                                   const QStringList& primaryKeys, const QStringList& autoIncrementColumns)
    : m_bridge(bridge)
    , m_database(database)
    , m_table(table)
    , m_primaryKeys(primaryKeys)
    , m_autoIncrementColumns(autoIncrementColumns)
{
}

QVariant GridChangeWriter::parameterFor(const QVariant& value)
{
    if (value.isNull())
        return QVariant();
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().isEmpty() ? QVariant() : value;
    return value.toString().isEmpty() ? QVariant() : value;
}

QString GridChangeWriter::target() const
{
    return quotedName(m_database) + QLatin1Char('.') + quotedName(m_table);
}

bool GridChangeWriter::run(const QString& sql, const QList<QVariant>& params, QString* error)
{
    if (!m_bridge) {
        *error = QStringLiteral("Not connected");
        return false;
    }
    if (m_bridge->executeUpdate(sql, params).result())
        return true;
    *error = m_bridge->lastError();
    return false;
}

void GridChangeWriter::runIgnoringOutcome(const QString& sql)
{
    if (m_bridge)
        m_bridge->executeUpdate(sql, {}).waitForFinished();
}

bool GridChangeWriter::keyCondition(const EditableSqlModel& model, int row, QString* condition,
                                    QList<QVariant>* params) const
{
    const QStringList headers = model.headers();
    QStringList parts;
    for (const QString& key : m_primaryKeys) {
        const int column = int(headers.indexOf(key));
        if (column < 0)
            continue;
        parts.append(quotedName(key) + QStringLiteral(" = ?"));
        params->append(model.loadedValue(row, column));
    }
    if (parts.isEmpty())
        return false;
    *condition = parts.join(QStringLiteral(" AND "));
    return true;
}

GridChangeWriter::Outcome GridChangeWriter::saveChanges(const EditableSqlModel& model)
{
    Outcome outcome;
    const QStringList headers = model.headers();

    QMap<int, QMap<int, QVariant>> editsByRow;
    const auto& edits = model.pendingEdits();
    for (auto it = edits.constBegin(); it != edits.constEnd(); ++it)
        editsByRow[it.key().row()].insert(it.key().column(), it.value());

    QString error;
    runIgnoringOutcome(QStringLiteral("START TRANSACTION"));

    bool updated = true;
    for (auto row = editsByRow.constBegin(); row != editsByRow.constEnd() && updated; ++row) {
        QStringList assignments;
        QList<QVariant> params;
        for (auto cell = row.value().constBegin(); cell != row.value().constEnd(); ++cell) {
            assignments.append(quotedName(headers.value(cell.key())) + QStringLiteral(" = ?"));
            params.append(parameterFor(cell.value()));
        }
        QString condition;
        if (!keyCondition(model, row.key(), &condition, &params)) {
            error = QStringLiteral("Could not find primary key values for row %1").arg(row.key() + 1);
            updated = false;
            break;
        }
        updated = run(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                          .arg(target(), assignments.join(QStringLiteral(", ")), condition),
                      params, &error);
    }
    if (!updated) {
        runIgnoringOutcome(QStringLiteral("ROLLBACK"));
        outcome.ok = false;
        outcome.failure = QStringLiteral("Failed to update existing row: ") + error;
        return outcome;
    }

    const auto& newRows = model.newRows();
    for (auto row = newRows.constBegin(); row != newRows.constEnd(); ++row) {
        QStringList columns;
        QStringList placeholders;
        QList<QVariant> params;
        for (int column = 0; column < headers.size(); ++column) {
            const QString& name = headers.at(column);
            const auto value = row.value().constFind(column);
            if (value != row.value().constEnd()) {
                params.append(parameterFor(value.value()));
            } else if (m_autoIncrementColumns.contains(name)) {
                params.append(QVariant());
            } else {
                continue;
            }
            columns.append(quotedName(name));
            placeholders.append(QStringLiteral("?"));
        }
        if (columns.isEmpty())
            continue;
        if (!run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                     .arg(target(), columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))),
                 params, &error)) {
            runIgnoringOutcome(QStringLiteral("ROLLBACK"));
            outcome.ok = false;
            outcome.failure = QStringLiteral("Failed to insert new row: ") + error;
            return outcome;
        }
    }

    if (!run(QStringLiteral("COMMIT"), {}, &error)) {
        runIgnoringOutcome(QStringLiteral("ROLLBACK"));
        outcome.ok = false;
        outcome.failure = QStringLiteral("Transaction commit failed: ") + error;
    }
    return outcome;
}

GridChangeWriter::Outcome GridChangeWriter::deleteRows(EditableSqlModel& model, QList<int> rows)
{
    Outcome outcome;
    // Highest first, so that removing a new row never renumbers one to come.
    std::sort(rows.begin(), rows.end(), std::greater<int>());

    QString error;
    runIgnoringOutcome(QStringLiteral("START TRANSACTION"));
    for (int row : std::as_const(rows)) {
        if (model.isNewRow(row)) {
            model.removeNewRow(row);
            ++outcome.deleted;
            continue;
        }
        QString condition;
        QList<QVariant> params;
        if (!keyCondition(model, row, &condition, &params)) {
            outcome.ok = false;
            error = QStringLiteral("Could not find primary key values for row %1.").arg(row + 1);
            break;
        }
        if (!run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(target(), condition), params, &error)) {
            outcome.ok = false;
            break;
        }
        ++outcome.deleted;
    }
    // A delete is only done once its COMMIT is.
    if (outcome.ok && !run(QStringLiteral("COMMIT"), {}, &error))
        outcome.ok = false;
    if (!outcome.ok) {
        runIgnoringOutcome(QStringLiteral("ROLLBACK"));
        outcome.failure = QStringLiteral("Failed to delete records: %1").arg(error);
    }
    return outcome;
}

GridChangeWriter::Outcome GridChangeWriter::truncate()
{
    Outcome outcome;
    QString error;
    if (!run(QStringLiteral("TRUNCATE TABLE ") + target(), {}, &error)) {
        outcome.ok = false;
        outcome.failure = QStringLiteral("Failed to truncate table: ") + error;
    }
    return outcome;
}
