/*
 * Turns a grid's pending edits, new rows or chosen deletions into parameterised UPDATE, INSERT or
 * DELETE statements, sends them as one write unit, and turns the server's result into the text and
 * flags the grid shows. Planning builds a PlannedUnit whose `statements` and `planned` lists run
 * index for index, and later steps rely on that. sendUnit picks the transaction or check-first
 * mode by engine. readBack then probes rows wherever the result leaves their fate open, and
 * outcomeOf reads the result together with those fates. runUnit chains the three on the bridge's
 * program session, and a planned unit depends only on what the model held when it was planned.
 */
#include "grid/gridchangewriter.h"

#include "core/databasebridge.h"
#include "core/serversession.h"
#include "grid/bitvalue.h"
#include "grid/editablesqlmodel.h"
#include "grid/gridrowlocator.h"
#include "sqltext/sqlquoting.h"

#include <QMap>

#include <algorithm>

namespace {

// The server's error for a lock it waited for in vain.
constexpr unsigned int kLockWaitTimeout = 1205;

// A failed unit lists this many rows of each kind, then counts the rest.
constexpr int kListedRows = 20;

QString keyMissingText(int row, bool deleting)
{
    // Model rows count from 0 but are shown from 1, so model row 4 reads as "row 5". Only the
    // deleting form ends with a period.
    return deleting ? QStringLiteral("Could not find primary key values for row %1.").arg(row + 1)
                    : QStringLiteral("Could not find primary key values for row %1").arg(row + 1);
}

QString exactValueMissingText(int row)
{
    return QStringLiteral("The exact values of row %1 were not loaded (its key holds a TIMESTAMP, or the table a "
                          "FLOAT column); reload the table and try again.")
        .arg(row + 1);
}

QString rowChangedText(int row, const QString& key)
{
    // Starts in lower case because it always follows a prefix such as "Failed to update existing
    // row: ". `key` is the locator's description of the row, such as "id = 7".
    return QStringLiteral("row %1 (%2) was changed or deleted on the server since it was loaded.").arg(row + 1).arg(key);
}

QString nothingDoneText(bool deleting)
{
    return deleting ? QStringLiteral("Nothing was deleted.") : QStringLiteral("Nothing was saved.");
}

} // namespace

// Only stores the names and the engine: nothing is checked or opened here. A null `bridge` makes
// runUnit pass no session to sendUnit.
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
    // The third field is 1 here and -1 for inserts in planSave, so every UPDATE and DELETE is held
    // to reaching a single row while an INSERT is not.
    WriteStatement statement{sql, params, 1};
    if (m_engine == Engine::NonTransactional) {
        // The count reuses the write's own WHERE text and parameters, so the check and the write
        // reach the same row; the condition is pasted in as text and its values stay parameters.
        statement.check = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(target(), condition);
        statement.checkParams = conditionParams;
    }
    return statement;
}

QString GridChangeWriter::tableNotHeldText()
{
    return QStringLiteral("The table could not be held while its rows were checked (the user lacks the LOCK TABLES "
                          "privilege): another session could change a row in between.");
}

QVariant GridChangeWriter::parameterFor(const QVariant& value)
{
    // A null cell stays NULL. Bytes and text that are empty also become NULL, so typing "" saves
    // NULL. A value such as 0 keeps its text "0" and is sent as it is.
    if (value.isNull())
        return QVariant();
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().isEmpty() ? QVariant() : value;
    return value.toString().isEmpty() ? QVariant() : value;
}

QString GridChangeWriter::target() const
{
    // Both parts go through quotedName, so a table named with a dot or a keyword still addresses
    // one database and one table.
    return quotedName(m_database) + QLatin1Char('.') + quotedName(m_table);
}

bool GridChangeWriter::valueExpression(const EditableSqlModel& model, int column, const QVariant& value,
                                       QString* sql, QList<QVariant>* params, QString* error) const
{
    // The column name is used only in the error text.
    const QString name = model.headers().value(column);
    const QVariant parameter = parameterFor(value);
    // Any column that is not BIT, and any value that becomes NULL, is sent as a plain "?". Each
    // successful call appends exactly one parameter; a refusal appends none.
    if (model.columnKind(column) != ColumnValueKind::Bit || parameter.isNull()) {
        *sql = QStringLiteral("?");
        params->append(parameter);
        return true;
    }
    // A BIT value is a number: its text would be stored as character codes.
    quint64 number = 0;
    // Whatever BitValue::toNumber accepts is passed on as decimal text: a result of 5 is sent as
    // "5", and the server casts it to the number 5.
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
    // A refusal returns before any session is asked, so a row that cannot be located sends nothing
    // at all.
    PlannedUnit unit;
    Outcome refusal;
    if (!planSaveUnit(model, &unit, &refusal))
        return refusal;
    return runUnit(unit);
}

bool GridChangeWriter::planSaveUnit(const EditableSqlModel& model, PlannedUnit* unit, Outcome* refusal) const
{
    unit->deleting = false;
    return planSave(model, &unit->statements, &unit->planned, refusal);
}

QList<WriteStatement> GridChangeWriter::saveStatements(const EditableSqlModel& model, QString* failure) const
{
    QList<WriteStatement> statements;
    QList<Planned> planned;
    Outcome refusal;
    // planSave may already have appended the statements of earlier rows before refusing a later
    // one. Clearing the list keeps a partial plan from being returned.
    if (!planSave(model, &statements, &planned, &refusal)) {
        statements.clear();
        *failure = refusal.failure;
    }
    return statements;
}

bool GridChangeWriter::refuse(Outcome* refusal, const QString& failure)
{
    // Returns false so planners can write `return refuse(...)` in a single step.
    refusal->ok = false;
    refusal->failure = failure;
    return false;
}

bool GridChangeWriter::refuseChangedRow(Outcome* refusal, const QString& prefix, const GridRowLocator& locator,
                                        int row, bool deleting)
{
    // The flag lets the caller tell a row changed on the server apart from any other refusal.
    refusal->rowChanged = true;
    return refuse(refusal, prefix + rowChangedText(row, locator.describeKey(row)) + QLatin1Char(' ')
                               + nothingDoneText(deleting));
}

// Builds one UPDATE per edited row, then one INSERT per new row, appending each statement together
// with its Planned entry. Any refusal abandons the whole unit.
bool GridChangeWriter::planSave(const EditableSqlModel& model, QList<WriteStatement>* statements,
                                QList<Planned>* planned, Outcome* refusal) const
{
    const QStringList headers = model.headers();
    const GridRowLocator locator(m_primaryKeys, model);

    // QMap keeps rows and columns in ascending order. Edits at (3,2), (1,0) and (3,0) give row 1,
    // then row 3 with columns 0 and 2.
    QMap<int, QMap<int, QVariant>> editsByRow;
    const auto& edits = model.pendingEdits();
    for (auto it = edits.constBegin(); it != edits.constEnd(); ++it)
        editsByRow[it.key().row()].insert(it.key().column(), it.value());

    for (auto row = editsByRow.constBegin(); row != editsByRow.constEnd(); ++row) {
        QStringList assignments;
        QList<QVariant> params;
        QString error;
        // Every SET parameter is appended before any WHERE parameter, which is the order of the
        // "?" marks in the statement built below.
        for (auto cell = row.value().constBegin(); cell != row.value().constEnd(); ++cell) {
            QString value;
            if (!valueExpression(model, cell.key(), cell.value(), &value, &params, &error))
                return refuse(refusal, QStringLiteral("Failed to update existing row: ") + error);
            assignments.append(quotedName(headers.value(cell.key())) + QStringLiteral(" = ") + value);
        }
        QString condition;
        QList<QVariant> conditionParams;
        // None goes on to write the row. Each failure refuses the unit with its own text, so no
        // partial unit is ever sent.
        switch (locator.condition(row.key(), &condition, &conditionParams)) {
        case GridRowLocator::Failure::None:
            break;
        case GridRowLocator::Failure::KeyColumnMissing:
            return refuse(refusal, QStringLiteral("Failed to update existing row: ") + keyMissingText(row.key(), false));
        case GridRowLocator::Failure::ExactValueMissing:
            return refuse(refusal, QStringLiteral("Failed to update existing row: ") + exactValueMissingText(row.key()));
        case GridRowLocator::Failure::RowChanged:
            return refuseChangedRow(refusal, QStringLiteral("Failed to update existing row: "), locator, row.key(), false);
        }
        // `params + conditionParams` follows the order SET ... WHERE ...; the condition is also
        // handed to rowStatement for the non-transactional count.
        statements->append(rowStatement(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                            .arg(target(), assignments.join(QStringLiteral(", ")), condition),
                                        params + conditionParams, condition, conditionParams));

        // Read back: the row at its (new) key with the values typed, or as loaded.
        Planned plan{Planned::Kind::Update, row.key(), locator.describeKey(row.key())};
        // readBack reads these as follows: `written` matching means the row was saved, `before`
        // matching means it is untouched, and neither means Other.
        plan.probe.before = condition;
        plan.probe.beforeParams = conditionParams;
        QString key;
        // The edited columns are passed so the key condition can follow an edited key column, as
        // the comment above says.
        locator.keyCondition(row.key(), &key, &plan.probe.writtenParams, row.value().keys());
        QStringList written;
        // With no key condition, the probe matches on the edited values alone.
        if (!key.isEmpty())
            written.append(key);
        for (auto cell = row.value().constBegin(); cell != row.value().constEnd(); ++cell)
            appendSavedValue(model, cell.key(), cell.value(), &written, &plan.probe.writtenParams);
        plan.probe.written = written.join(QStringLiteral(" AND "));
        planned->append(plan);
    }

    const auto& newRows = model.newRows();
    // Columns are listed in header order. A typed column sends its value; an untyped
    // AUTO_INCREMENT column sends an explicit NULL parameter; any other untyped column is left
    // out, so the server's default applies to it.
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
                if (!valueExpression(model, column, value.value(), &expression, &params, &error))
                    return refuse(refusal, QStringLiteral("Failed to insert new row: ") + error);
                values.append(expression);
            } else if (m_autoIncrementColumns.contains(name)) {
                values.append(QStringLiteral("?"));
                params.append(QVariant());
            } else {
                continue;
            }
            columns.append(quotedName(name));
        }
        // A new row with nothing typed and no AUTO_INCREMENT column gets neither a statement nor a
        // Planned entry, which keeps both lists aligned.
        if (columns.isEmpty())
            continue;
        statements->append({QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(target(), columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
                           params, -1});

        // Read back: the values typed, at the key typed or filled in.
        Planned plan{Planned::Kind::Insert, row.key(), QString()};
        QStringList written;
        for (auto cell = row.value().constBegin(); cell != row.value().constEnd(); ++cell) {
            // The `cell.key() < headers.size()` test skips cells beyond the header list. An
            // AUTO_INCREMENT value typed as empty is left out of the comparison, because the
            // server chooses it.
            if (cell.key() < headers.size() && !(m_autoIncrementColumns.contains(headers.at(cell.key()))
                                                && parameterFor(cell.value()).isNull()))
                appendSavedValue(model, cell.key(), cell.value(), &written, &plan.probe.writtenParams);
        }
        // A key column left empty either names the generated key, whose id readBack adds once it
        // is known, or makes the row unlocatable, in which case only the statement's answer can
        // tell its fate.
        for (int column : locator.keyColumns()) {
            const QString& name = headers.at(column);
            if (!parameterFor(row.value().value(column)).isNull())
                continue;
            if (m_autoIncrementColumns.contains(name))
                plan.generatedKey = name;
            else
                plan.locatable = false;
        }
        plan.probe.written = written.join(QStringLiteral(" AND "));
        planned->append(plan);
    }
    return true;
}

bool GridChangeWriter::appendSavedValue(const EditableSqlModel& model, int column, const QVariant& value,
                                        QStringList* parts, QList<QVariant>* params) const
{
    QString expression;
    QString error;
    if (!valueExpression(model, column, value, &expression, params, &error))
        return false;
    // A FLOAT holds the float nearest to the text: compared as such.
    if (model.columnKind(column) == ColumnValueKind::Float)
        expression = QStringLiteral("CAST(%1 AS FLOAT)").arg(expression);
    // `<=>` is null-safe, so a NULL that was saved matches a stored NULL, where `=` would yield
    // NULL.
    parts->append(quotedName(model.headers().value(column)) + QStringLiteral(" <=> ") + expression);
    return true;
}

GridChangeWriter::Outcome GridChangeWriter::deleteRows(EditableSqlModel& model, QList<int> rows)
{
    PlannedUnit unit;
    Outcome refusal;
    if (!planDeleteUnit(model, std::move(rows), &unit, &refusal))
        return refusal;
    // New rows leave the model only after a successful unit; on any failure the grid keeps every
    // chosen row.
    const Outcome outcome = runUnit(unit);
    if (!outcome.ok)
        return outcome;
    // New rows were never on the server: they go once the rest went.
    for (int row : std::as_const(unit.newRows))
        model.removeNewRow(row);
    return outcome;
}

bool GridChangeWriter::planDeleteUnit(const EditableSqlModel& model, QList<int> rows, PlannedUnit* unit,
                                      Outcome* refusal) const
{
    unit->deleting = true;
    // Highest first, so that removing a new row never renumbers one to come.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    const GridRowLocator locator(m_primaryKeys, model);

    for (int row : std::as_const(rows)) {
        // A new row gets no statement. A delete made only of new rows therefore has an empty unit,
        // which runUnit reports as committed without asking a session.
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
            return refuse(refusal, QStringLiteral("Failed to delete records: %1").arg(keyMissingText(row, true)));
        case GridRowLocator::Failure::ExactValueMissing:
            return refuse(refusal, QStringLiteral("Failed to delete records: %1").arg(exactValueMissingText(row)));
        case GridRowLocator::Failure::RowChanged:
            return refuseChangedRow(refusal, QStringLiteral("Failed to delete records: "), locator, row, true);
        }
        unit->statements.append(
            rowStatement(QStringLiteral("DELETE FROM %1 WHERE %2").arg(target(), condition), params, condition, params));
        // Read back: whether a row is still there at its key.
        Planned plan{Planned::Kind::Delete, row, locator.describeKey(row)};
        // Only the key is probed here, not the loaded values: a row still found at its key counts
        // as not deleted.
        locator.keyCondition(row, &plan.probe.before, &plan.probe.beforeParams);
        unit->planned.append(plan);
    }
    return true;
}

GridChangeWriter::SentUnit GridChangeWriter::sendUnit(ServerSession* session, const PlannedUnit& unit,
                                                      const StatementStop& stop, bool refuseWait) const
{
    SentUnit sent;
    // Returns the default SentUnit without sending anything.
    if (!session)
        return sent;
    if (m_engine == Engine::Transactional) {
        const QList<WriteStatement> statements =
            refuseWait ? ServerOperation::refusingWait(unit.statements, WriteUnitMode::Transaction) : unit.statements;
        sent.result = session->runWriteUnitSync(statements, WriteUnitMode::Transaction, QString(), {}, stop);
    } else {
        // A table without transactions is written under its LOCK TABLES,
        // which cannot be told to refuse a wait: it stays on the session
        // it was given (what it waits for is still told, and stopped).
        // An insert whose failing trigger came after its row was written
        // leaves that row's new id in LAST_INSERT_ID(), which the unit reads
        // in the same use of the session.
        QList<WriteStatement> statements = unit.statements;
        for (qsizetype i = 0; i < statements.size(); ++i)
            statements[i].readsInsertIdOnFailure = !unit.planned.at(i).generatedKey.isEmpty();
        sent.result =
            session->runWriteUnitSync(statements, WriteUnitMode::CheckFirst, QString(), {{m_database, m_table}}, stop);
    }
    return sent;
}

// With 3 statements on a non-transactional table, a commit returns 2 and all rows are read; on a
// transactional table a commit returns -1, because the commit itself answers for every row.
int GridChangeWriter::lastSentForReadBack(const WriteUnitResult& result, int statements) const
{
    using Status = WriteUnitResult::Status;
    if (statements == 0)
        return -1;
    const bool withoutTransactions = m_engine == Engine::NonTransactional;
    // An index past the statements, as outcomeOf reads a failed COMMIT, is held to the last one:
    // with 4 statements, index 4 becomes 3. An index of -1 stays -1.
    const int failed = std::min(result.failedIndex, statements - 1);
    switch (result.status) {
    case Status::Committed:
        return withoutTransactions ? statements - 1 : -1;
    case Status::PartlyKept:
        // Also a rollback that a trigger's table without transactions left
        // partly undone (the server's warning 1196).
        return failed;
    case Status::RolledBack:
        // A check that found another row stopped the unit before any write.
        if (!withoutTransactions || result.failedIndex < 0
            || (result.rowCountMismatch && result.affectedRows.isEmpty()))
            return -1;
        return failed;
    case Status::OutcomeUnknown:
        // Only a non-transactional unit that reached a statement is read; a lost transactional
        // COMMIT is left as unknown.
        return withoutTransactions && result.failedIndex >= 0 ? failed : -1;
    default:
        return -1;
    }
}

void GridChangeWriter::readBack(ServerSession* session, const PlannedUnit& unit, SentUnit* sent) const
{
    const WriteUnitResult& result = sent->result;
    const int count = int(unit.statements.size());
    const int last = lastSentForReadBack(result, count);
    if (!session || last < 0)
        return;
    const bool lost = result.status == WriteUnitResult::Status::OutcomeUnknown;
    QList<RowFate>& rows = sent->rows;
    // Every row starts as NotSent, so the statements after `last` keep that fate.
    rows.fill(RowFate(), count);

    QList<GridReadBack::Probe> probes;
    QList<int> probed;
    for (int i = 0; i <= last; ++i) {
        const Planned& plan = unit.planned.at(i);
        // The statements that ran answered; the one that failed did not.
        const bool answered = i < result.affectedRows.size();
        GridReadBack::Probe probe = plan.probe;
        if (plan.kind == Planned::Kind::Insert && !answered && m_engine == Engine::Transactional) {
            // Its statement was rolled back, and the unit with it.
            rows[i].state = RowState::NotWritten;
            continue;
        }
        // Handles inserts that cannot be found by their typed values alone: those that wait for a
        // generated id, and those with no key at all.
        if (plan.kind == Planned::Kind::Insert && (!plan.locatable || !plan.generatedKey.isEmpty())) {
            quint64 id = answered ? result.insertIds.value(i) : 0;
            if (!answered && plan.locatable) {
                if (lost) {
                    rows[i] = {RowState::Unknown, QStringLiteral("the connection was lost while it was sent")};
                    continue;
                }
                // The id its row got, if it was written, as the unit read it
                // right after the statement.
                if (i != result.failedIndex || !result.failedInsertId) {
                    rows[i] = {RowState::Unknown, QStringLiteral("it could not be read back")};
                    continue;
                }
                id = *result.failedInsertId;
                // An id of 0, or one an earlier insert of this unit already got, was not made by
                // this statement, so its row was not written.
                if (id == 0 || result.insertIds.contains(id)) {
                    rows[i].state = RowState::NotWritten;
                    continue;
                }
            }
            // With no id to probe by, an answered insert counts as Written and an unanswered one
            // stays Unknown.
            if (!plan.locatable || id == 0) {
                // Only the statement's answer tells.
                rows[i] = answered ? RowFate{RowState::Written, QString()}
                                   : RowFate{RowState::Unknown, QStringLiteral("its key is not known")};
                continue;
            }
            // A probe such as "`name` <=> ?" becomes "`name` <=> ? AND `id` = ?", and the id, for
            // example 42, is appended as its parameter.
            probe.written += (probe.written.isEmpty() ? QString() : QStringLiteral(" AND "))
                             + quotedName(plan.generatedKey) + QStringLiteral(" = ?");
            probe.writtenParams.append(id);
        }
        probes.append(probe);
        probed.append(i);
    }

    QList<GridReadBack::Answer> answers;
    QString error;
    // All probes go in one call. `probed` maps each answer back to its statement, since rows that
    // were settled above are skipped.
    GridReadBack::ask(session, target(), probes, &answers, &error);
    for (qsizetype k = 0; k < probed.size(); ++k) {
        const int i = probed.at(k);
        const GridReadBack::Answer answer = answers.value(k);
        RowFate& fate = rows[i];
        if (!answer.known) {
            fate = {RowState::Unknown, QStringLiteral("it could not be read back: %1").arg(error)};
            continue;
        }
        switch (unit.planned.at(i).kind) {
        case Planned::Kind::Update:
            fate.state = answer.written ? RowState::Written : answer.before ? RowState::NotWritten : RowState::Other;
            break;
        case Planned::Kind::Insert:
            fate.state = answer.written ? RowState::Written : RowState::NotWritten;
            break;
        case Planned::Kind::Delete:
            fate.state = answer.before ? RowState::NotWritten : RowState::Written;
            break;
        }
    }
}

// Uses neither a stop nor a refused wait, so the unit waits for locks as the server lets it.
GridChangeWriter::Outcome GridChangeWriter::runUnit(const PlannedUnit& unit)
{
    // Nothing to send opens no transaction.
    if (unit.statements.isEmpty())
        return outcomeOf(unit, SentUnit{WriteUnitResult{WriteUnitResult::Status::Committed}, {}});
    // A null bridge leaves `session` null, which sendUnit answers without sending anything.
    ServerSession* session = m_bridge ? m_bridge->programSession() : nullptr;
    SentUnit sent = sendUnit(session, unit);
    readBack(session, unit, &sent);
    return outcomeOf(unit, sent);
}

GridChangeWriter::Outcome GridChangeWriter::outcomeOf(const PlannedUnit& unit, const SentUnit& sent) const
{
    const WriteUnitResult& result = sent.result;
    const QList<Planned>& planned = unit.planned;
    const bool deleting = unit.deleting;
    Outcome outcome;
    outcome.warningCount = result.warningCount;
    outcome.warnings = result.warnings;
    outcome.rows = sent.rows;
    outcome.tablesHeld = result.tablesHeld;
    using Status = WriteUnitResult::Status;
    const QString nothingDone = nothingDoneText(deleting);
    // What of the unit the server holds, as read back.
    const bool kept = std::any_of(sent.rows.cbegin(), sent.rows.cend(), [](const RowFate& fate) {
        return fate.state == RowState::Written || fate.state == RowState::Other || fate.state == RowState::Unknown;
    });
    switch (result.status) {
    case Status::Committed:
        // Only deletes count rows here: 3 loaded rows and 2 new ones give 5. A committed save
        // leaves the count at 0.
        if (deleting)
            outcome.rowsWritten = int(unit.statements.size() + unit.newRows.size());
        // Every statement answered that it made its row: a row read back
        // otherwise is told, one that could not be read is not.
        for (qsizetype i = 0; i < sent.rows.size() && i < planned.size(); ++i) {
            const RowState state = sent.rows.at(i).state;
            if (state == RowState::NotWritten || state == RowState::Other)
                outcome.differing.append(rowsText({planned.at(i)}, {sent.rows.at(i)}, deleting));
        }
        return outcome;
    case Status::SessionHeld:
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
        // Rows are only read back for a lost answer on a table without transactions; a lost
        // transactional COMMIT falls through to the text below.
        if (!sent.rows.isEmpty()) {
            // Without a transaction: the rows as read back once it was over.
            outcome.rowsWritten = int(std::count_if(sent.rows.cbegin(), sent.rows.cend(), [](const RowFate& fate) {
                return fate.state == RowState::Written;
            }));
            outcome.failure =
                QStringLiteral("The connection was lost while a row was being %1, and the table has no "
                               "transactions:\n%2\n\nNothing is kept to be sent again: the page is reloaded once "
                               "the connection is back and shows what the server holds.")
                    .arg(deleting ? QStringLiteral("deleted") : QStringLiteral("saved"),
                         rowsText(planned, sent.rows, deleting));
            break;
        }
        outcome.failure = QStringLiteral("The connection was lost after COMMIT was sent, so it is not known whether "
                                         "the server %1 the rows. Nothing is kept to be sent again: the page is "
                                         "reloaded once the connection is back and shows what the server holds.")
                              .arg(deleting ? QStringLiteral("deleted") : QStringLiteral("saved"));
        break;
    case Status::RolledBack:
    case Status::PartlyKept: {
        // An index outside the plan yields the default Update entry, so a prefix is always set
        // even though the COMMIT branch does not use it.
        const Planned failed = planned.value(result.failedIndex, {Planned::Kind::Update, -1, QString()});
        QString prefix;
        switch (failed.kind) {
        case Planned::Kind::Update: prefix = QStringLiteral("Failed to update existing row: "); break;
        case Planned::Kind::Insert: prefix = QStringLiteral("Failed to insert new row: "); break;
        case Planned::Kind::Delete: prefix = QStringLiteral("Failed to delete records: "); break;
        }
        if (result.failedIndex < 0 || result.failedIndex >= planned.size()) {
            // The COMMIT itself failed.
            outcome.failure = QStringLiteral("Transaction commit failed: ") + result.error;
        } else if (result.rowCountMismatch) {
            outcome.rowChanged = true;
            outcome.failure = prefix + rowChangedText(failed.row, failed.key);
            if (!kept)
                outcome.failure += QLatin1Char(' ') + nothingDone;
        } else {
            outcome.failure = prefix + result.error;
            // The lock explanation promises that nothing was done, so it is added only when no row
            // is kept.
            if (result.errorCode == kLockWaitTimeout && !kept)
                outcome.failure += QStringLiteral("\n\nAnother session held a lock on the row or the table for longer "
                                                  "than the server waits (for example an open transaction in a "
                                                  "query tab). ")
                                   + nothingDone;
        }
        // With no rows read back, a failure needs no row-by-row list.
        if (sent.rows.isEmpty())
            break;
        outcome.partlyKept = kept;
        // On a transactional table, lastSentForReadBack reads rows only for PartlyKept, so rows
        // present here mean the rollback left part of the unit in place.
        if (m_engine == Engine::Transactional) {
            outcome.failure += QStringLiteral("\n\nA trigger wrote to a table without transactions, which the "
                                              "rollback could not take back (the server's warning 1196). This "
                                              "table's rows, read back from the server:\n");
        } else if (kept) {
            outcome.failure += QStringLiteral("\n\nThe table has no transactions: a change made before the failure "
                                              "stays on the server. Read back from the server:\n");
        } else {
            break;
        }
        outcome.failure += rowsText(planned, sent.rows, deleting);
        break;
    }
    }
    // A committed unit has already returned above, so this note is only ever added to a failure.
    if (!outcome.tablesHeld)
        outcome.failure += QStringLiteral("\n\n") + tableNotHeldText();
    outcome.ok = false;
    return outcome;
}

QString GridChangeWriter::rowsText(const QList<Planned>& planned, const QList<RowFate>& rows, bool deleting) const
{
    // New rows have no key on the server, so they are named by their grid number alone.
    auto name = [](const Planned& p) {
        return p.kind == Planned::Kind::Insert ? QStringLiteral("New row %1").arg(p.row + 1)
                                               : QStringLiteral("Row %1 (%2)").arg(p.row + 1).arg(p.key);
    };
    auto told = [deleting](const RowFate& fate) {
        switch (fate.state) {
        case RowState::Written: return deleting ? QStringLiteral("deleted.") : QStringLiteral("saved.");
        case RowState::NotWritten: return deleting ? QStringLiteral("not deleted.") : QStringLiteral("not saved.");
        case RowState::NotSent:
            return deleting ? QStringLiteral("not deleted (not sent).") : QStringLiteral("not saved (not sent).");
        case RowState::Other: return QStringLiteral("the server holds other values than those loaded or typed.");
        case RowState::Unknown: return QStringLiteral("not known (%1).").arg(fate.unknownWhy);
        }
        return QString();
    };
    // A long unit lists its first rows of each kind and counts the others.
    QStringList lines;
    // With 25 Written and 3 NotWritten rows, there are 20 "saved." lines and 3 "not saved." lines,
    // followed by "5 more rows: saved.".
    QMap<RowState, int> seen;
    QMap<RowState, RowFate> example;
    for (qsizetype i = 0; i < planned.size() && i < rows.size(); ++i) {
        const RowFate& fate = rows.at(i);
        if (++seen[fate.state] <= kListedRows)
            lines.append(QStringLiteral("%1: %2").arg(name(planned.at(i)), told(fate)));
        else
            example.insert(fate.state, fate);
    }
    // The summary lines follow the order of RowState, which is the QMap's key order, not the order
    // of the statements.
    for (auto it = example.constBegin(); it != example.constEnd(); ++it)
        lines.append(QStringLiteral("%1 more rows: %2").arg(seen.value(it.key()) - kListedRows).arg(told(it.value())));
    return lines.join(QLatin1Char('\n'));
}

std::pair<ServerOperation::Outcome, QString> operationOutcome(const GridChangeWriter::SentUnit& sent,
                                                              const StopSeen& stop)
{
    // Reads only the write result; the rows read back play no part in it.
    return operationOutcome(sent.result, stop);
}

bool lockWaitRefused(const GridChangeWriter::SentUnit& sent)
{
    return lockWaitRefused(sent.result);
}
