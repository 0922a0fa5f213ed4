#include "grid/gridchangewriter.h"

#include "core/databasebridge.h"
#include "grid/bitvalue.h"
#include "grid/editablesqlmodel.h"
#include "grid/gridrowlocator.h"
#include "sql/sqlquoting.h"

#include <QMap>

#include <algorithm>

namespace {

// The server's error for a lock it waited for in vain.
constexpr unsigned int kLockWaitTimeout = 1205;

QString keyMissingText(int row, bool deleting)
{
    return deleting ? QStringLiteral("Could not find primary key values for row %1.").arg(row + 1)
                    : QStringLiteral("Could not find primary key values for row %1").arg(row + 1);
}

QString exactValueMissingText(int row)
{
    return QStringLiteral("The exact key value of row %1 was not loaded (its key holds a TIMESTAMP or FLOAT "
                          "column); reload the table and try again.")
        .arg(row + 1);
}

} // namespace

GridChangeWriter::GridChangeWriter(DatabaseBridge* bridge, const QString& database, const QString& table,
                                   const QStringList& primaryKeys, const QStringList& autoIncrementColumns, Engine engine)
    : m_bridge(bridge)
    , m_database(database)
    , m_table(table)
    , m_primaryKeys(primaryKeys)
    , m_autoIncrementColumns(autoIncrementColumns)
    , m_engine(engine)
{
}

WriteStatement GridChangeWriter::rowStatement(const QString& sql, const QList<QVariant>& params,
                                              const QString& condition,
                                              const QList<QVariant>& conditionParams) const
{
    WriteStatement statement{sql, params, 1};
    if (m_engine == Engine::NonTransactional) {
        statement.check = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(target(), condition);
        statement.checkParams = conditionParams;
    }
    return statement;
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

bool GridChangeWriter::valueExpression(const EditableSqlModel& model, int column, const QVariant& value,
                                       QString* sql, QList<QVariant>* params, QString* error) const
{
    const QString name = model.headers().value(column);
    const QVariant parameter = parameterFor(value);
    if (model.columnKind(column) != ColumnValueKind::Bit || parameter.isNull()) {
        *sql = QStringLiteral("?");
        params->append(parameter);
        return true;
    }
    // A BIT value is a number: its text would be stored as character codes.
    quint64 number = 0;
    if (!BitValue::toNumber(parameter, &number)) {
        *error = QStringLiteral("'%1' is no value for the BIT column %2: type a number, or b'...' with binary digits")
                     .arg(parameter.toString(), name);
        return false;
    }
    *sql = QStringLiteral("CAST(? AS UNSIGNED)");
    params->append(QString::number(number));
    return true;
}

GridChangeWriter::Outcome GridChangeWriter::saveChanges(const EditableSqlModel& model)
{
    PlannedUnit unit;
    Outcome outcome;
    if (!planSaveUnit(model, &unit, &outcome.failure)) {
        outcome.ok = false;
        return outcome;
    }
    return runUnit(unit);
}

bool GridChangeWriter::planSaveUnit(const EditableSqlModel& model, PlannedUnit* unit, QString* failure) const
{
    unit->deleting = false;
    return planSave(model, &unit->statements, &unit->planned, failure);
}

QList<WriteStatement> GridChangeWriter::saveStatements(const EditableSqlModel& model, QString* failure) const
{
    QList<WriteStatement> statements;
    QList<Planned> planned;
    if (!planSave(model, &statements, &planned, failure))
        statements.clear();
    return statements;
}

bool GridChangeWriter::planSave(const EditableSqlModel& model, QList<WriteStatement>* statements,
                                QList<Planned>* planned, QString* failure) const
{
    const QStringList headers = model.headers();
    const GridRowLocator locator(m_primaryKeys, model);

    QMap<int, QMap<int, QVariant>> editsByRow;
    const auto& edits = model.pendingEdits();
    for (auto it = edits.constBegin(); it != edits.constEnd(); ++it)
        editsByRow[it.key().row()].insert(it.key().column(), it.value());

    for (auto row = editsByRow.constBegin(); row != editsByRow.constEnd(); ++row) {
        QStringList assignments;
        QList<QVariant> params;
        QString error;
        for (auto cell = row.value().constBegin(); cell != row.value().constEnd(); ++cell) {
            QString value;
            if (!valueExpression(model, cell.key(), cell.value(), &value, &params, &error)) {
                *failure = QStringLiteral("Failed to update existing row: ") + error;
                return false;
            }
            assignments.append(quotedName(headers.value(cell.key())) + QStringLiteral(" = ") + value);
        }
        QString condition;
        QList<QVariant> conditionParams;
        switch (locator.condition(row.key(), &condition, &conditionParams)) {
        case GridRowLocator::Failure::None:
            break;
        case GridRowLocator::Failure::KeyColumnMissing:
            *failure = QStringLiteral("Failed to update existing row: ") + keyMissingText(row.key(), false);
            return false;
        case GridRowLocator::Failure::ExactValueMissing:
            *failure = QStringLiteral("Failed to update existing row: ") + exactValueMissingText(row.key());
            return false;
        }
        statements->append(rowStatement(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                            .arg(target(), assignments.join(QStringLiteral(", ")), condition),
                                        params + conditionParams, condition, conditionParams));
        planned->append({Planned::Kind::Update, row.key(), locator.describeKey(row.key())});
    }

    const auto& newRows = model.newRows();
    for (auto row = newRows.constBegin(); row != newRows.constEnd(); ++row) {
        QStringList columns;
        QStringList values;
        QList<QVariant> params;
        for (int column = 0; column < headers.size(); ++column) {
            const QString& name = headers.at(column);
            const auto value = row.value().constFind(column);
            if (value != row.value().constEnd()) {
                QString expression;
                QString error;
                if (!valueExpression(model, column, value.value(), &expression, &params, &error)) {
                    *failure = QStringLiteral("Failed to insert new row: ") + error;
                    return false;
                }
                values.append(expression);
            } else if (m_autoIncrementColumns.contains(name)) {
                values.append(QStringLiteral("?"));
                params.append(QVariant());
            } else {
                continue;
            }
            columns.append(quotedName(name));
        }
        if (columns.isEmpty())
            continue;
        statements->append({QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(target(), columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
                           params, -1});
        planned->append({Planned::Kind::Insert, row.key(), QString()});
    }
    return true;
}

GridChangeWriter::Outcome GridChangeWriter::deleteRows(EditableSqlModel& model, QList<int> rows)
{
    PlannedUnit unit;
    Outcome outcome;
    if (!planDeleteUnit(model, std::move(rows), &unit, &outcome.failure)) {
        outcome.ok = false;
        return outcome;
    }
    outcome = runUnit(unit);
    if (!outcome.ok)
        return outcome;
    // New rows were never on the server: they go once the rest went.
    for (int row : std::as_const(unit.newRows))
        model.removeNewRow(row);
    return outcome;
}

bool GridChangeWriter::planDeleteUnit(const EditableSqlModel& model, QList<int> rows, PlannedUnit* unit,
                                      QString* failure) const
{
    unit->deleting = true;
    // Highest first, so that removing a new row never renumbers one to come.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    const GridRowLocator locator(m_primaryKeys, model);

    for (int row : std::as_const(rows)) {
        if (model.isNewRow(row)) {
            unit->newRows.append(row);
            continue;
        }
        QString condition;
        QList<QVariant> params;
        switch (locator.condition(row, &condition, &params)) {
        case GridRowLocator::Failure::None:
            break;
        case GridRowLocator::Failure::KeyColumnMissing:
            *failure = QStringLiteral("Failed to delete records: %1").arg(keyMissingText(row, true));
            return false;
        case GridRowLocator::Failure::ExactValueMissing:
            *failure = QStringLiteral("Failed to delete records: %1").arg(exactValueMissingText(row));
            return false;
        }
        unit->statements.append(
            rowStatement(QStringLiteral("DELETE FROM %1 WHERE %2").arg(target(), condition), params, condition, params));
        unit->planned.append({Planned::Kind::Delete, row, locator.describeKey(row)});
    }
    return true;
}

WriteUnitResult GridChangeWriter::sendUnit(ServerSession* session, const PlannedUnit& unit) const
{
    if (!session)
        return WriteUnitResult();
    if (m_engine == Engine::Transactional)
        return session->runWriteUnitSync(unit.statements);
    return session->runWriteUnitSync(unit.statements, WriteUnitMode::CheckFirst, QString(), {{m_database, m_table}});
}

GridChangeWriter::Outcome GridChangeWriter::runUnit(const PlannedUnit& unit)
{
    // Nothing to send opens no transaction.
    if (unit.statements.isEmpty())
        return outcomeOf(unit, WriteUnitResult{WriteUnitResult::Status::Committed});
    return outcomeOf(unit, sendUnit(m_bridge ? m_bridge->programSession() : nullptr, unit));
}

GridChangeWriter::Outcome GridChangeWriter::outcomeOf(const PlannedUnit& unit, const WriteUnitResult& result) const
{
    const QList<Planned>& planned = unit.planned;
    const bool deleting = unit.deleting;
    Outcome outcome;
    outcome.warningCount = result.warningCount;
    outcome.warnings = result.warnings;
    using Status = WriteUnitResult::Status;
    const QString nothingDone = deleting ? QStringLiteral("Nothing was deleted.") : QStringLiteral("Nothing was saved.");
    switch (result.status) {
    case Status::Committed:
        if (deleting)
            outcome.deleted = int(unit.statements.size() + unit.newRows.size());
        return outcome;
    case Status::TransactionOpen:
        outcome.failure = result.error;
        break;
    case Status::NotStarted:
        outcome.failure = QStringLiteral("The %1 could not be started on this connection: %2. %3")
                              .arg(m_engine == Engine::Transactional ? QStringLiteral("transaction")
                                                                     : QStringLiteral("write"),
                                   result.error, nothingDone);
        break;
    case Status::NotConnected:
        outcome.failure = QStringLiteral("Not connected");
        break;
    case Status::OutcomeUnknown:
        outcome.outcomeUnknown = true;
        if (result.failedIndex >= 0 && result.failedIndex < planned.size()) {
            // Without a transaction: the statements before it are stored.
            outcome.deleted = result.failedIndex;
            outcome.failure =
                QStringLiteral("The connection was lost while a row was being %1, and the table has no "
                               "transactions:\n%2\n\nNothing is kept to be sent again: the page is reloaded once "
                               "the connection is back and shows what the server holds.")
                    .arg(deleting ? QStringLiteral("deleted") : QStringLiteral("saved"),
                         keptRowsText(planned, result.failedIndex, deleting, true));
            break;
        }
        outcome.failure = QStringLiteral("The connection was lost after COMMIT was sent, so it is not known whether "
                                         "the server %1 the rows. Nothing is kept to be sent again: the page is "
                                         "reloaded once the connection is back and shows what the server holds.")
                              .arg(deleting ? QStringLiteral("deleted") : QStringLiteral("saved"));
        break;
    case Status::RolledBack:
    case Status::PartlyKept: {
        const Planned failed = planned.value(result.failedIndex, {Planned::Kind::Update, -1, QString()});
        QString prefix;
        switch (failed.kind) {
        case Planned::Kind::Update: prefix = QStringLiteral("Failed to update existing row: "); break;
        case Planned::Kind::Insert: prefix = QStringLiteral("Failed to insert new row: "); break;
        case Planned::Kind::Delete: prefix = QStringLiteral("Failed to delete records: "); break;
        }
        const bool kept = result.status == Status::PartlyKept;
        if (result.failedIndex < 0 || result.failedIndex >= planned.size()) {
            // The COMMIT itself failed.
            outcome.failure = QStringLiteral("Transaction commit failed: ") + result.error;
        } else if (result.rowCountMismatch) {
            outcome.rowChanged = true;
            outcome.failure = prefix
                              + QStringLiteral("row %1 (%2) was changed or deleted on the server since it was "
                                               "loaded.")
                                    .arg(failed.row + 1)
                                    .arg(failed.key);
            if (!kept)
                outcome.failure += QLatin1Char(' ') + nothingDone;
        } else {
            outcome.failure = prefix + result.error;
            if (result.errorCode == kLockWaitTimeout && !kept)
                outcome.failure += QStringLiteral("\n\nAnother session held a lock on the row or the table for longer "
                                                  "than the server waits (for example an open transaction in a "
                                                  "query tab). ")
                                   + nothingDone;
        }
        if (kept) {
            outcome.partlyKept = true;
            outcome.deleted = int(std::min<qsizetype>(result.failedIndex, planned.size()));
            outcome.failure += QStringLiteral("\n\nThe table has no transactions, so what was %1 before the failure "
                                              "stays on the server:\n%2")
                                   .arg(deleting ? QStringLiteral("deleted") : QStringLiteral("saved"),
                                        keptRowsText(planned, result.failedIndex, deleting, false));
        }
        break;
    }
    }
    outcome.ok = false;
    return outcome;
}

QString GridChangeWriter::keptRowsText(const QList<Planned>& planned, int failedIndex, bool deleting,
                                       bool failedUnknown) const
{
    // A long unit lists its first rows on either side of the failure.
    constexpr int kListed = 20;
    auto name = [](const Planned& p) {
        return p.kind == Planned::Kind::Insert ? QStringLiteral("New row %1").arg(p.row + 1)
                                               : QStringLiteral("Row %1 (%2)").arg(p.row + 1).arg(p.key);
    };
    const QString done = deleting ? QStringLiteral("deleted") : QStringLiteral("saved");
    const QString notDone = deleting ? QStringLiteral("not deleted") : QStringLiteral("not saved");
    const int failed = int(std::min<qsizetype>(failedIndex, planned.size()));
    QStringList lines;
    for (int i = 0; i < failed && i < kListed; ++i)
        lines.append(QStringLiteral("%1: %2.").arg(name(planned.at(i)), done));
    if (failed > kListed)
        lines.append(QStringLiteral("%1 more rows before it: %2.").arg(failed - kListed).arg(done));
    if (failed < planned.size()) {
        lines.append(failedUnknown ? QStringLiteral("%1: not known (the connection was lost while it was sent).")
                                         .arg(name(planned.at(failed)))
                                   : QStringLiteral("%1: %2.").arg(name(planned.at(failed)), notDone));
    }
    const int after = int(planned.size()) - failed - 1;
    for (int i = failed + 1; i < planned.size() && i <= failed + kListed; ++i)
        lines.append(QStringLiteral("%1: %2 (not sent).").arg(name(planned.at(i)), notDone));
    if (after > kListed)
        lines.append(QStringLiteral("%1 more rows after it: %2 (not sent).").arg(after - kListed).arg(notDone));
    return lines.join(QLatin1Char('\n'));
}
