#pragma once

#include "core/writeunit.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class DatabaseBridge;
class EditableSqlModel;
class ServerSession;

// Writes a data grid's changes to its table: the edits and new rows as one
// write unit, or chosen rows deleted as one write unit, on the connection's
// program session, with "?" parameters; every name is quoted. The unit
// commits on its own, apart from any transaction a query tab has open on
// the user's session (whose row locks it may wait for).
//
// A unit either commits whole or changes nothing: it is never sent on a
// session it did not begin on, and rolled back when any UPDATE or DELETE
// does not reach exactly one row. A row is reached as it was loaded (GridRowLocator):
// by its key, never by a pending edit of a key column (editing key 7 to 9
// updates row 7), and only while its values are those the grid read.
//
// A table without transactions (MyISAM, Aria, MEMORY) cannot take back a
// write: its unit holds the table, checks every row with the same condition
// first and writes only when all are there; a statement that still fails
// leaves the rows before it written, and the failure says row by row what
// the server kept.
class GridChangeWriter
{
public:
    // Whether the table's engine has transactions (as the grid loaded it).
    enum class Engine {
        Transactional,
        NonTransactional,
    };

    struct Outcome
    {
        bool ok = true;
        QString failure;          // the whole text of the failure box
        bool rowChanged = false;  // a row changed on the server since it was loaded
        bool outcomeUnknown = false; // the answer to a write that may have run was lost
        // Part of a failed unit stayed on a table without transactions: the
        // failure tells row by row what the server holds.
        bool partlyKept = false;
        int deleted = 0;          // rows deleted, new rows included
        quint64 warningCount = 0; // of a committed unit
        QStringList warnings;     // the server's first warnings
    };

    GridChangeWriter(DatabaseBridge* bridge, const QString& database, const QString& table,
                     const QStringList& primaryKeys, const QStringList& autoIncrementColumns, Engine engine);

    // UPDATE per edited row, INSERT per new row, in one unit. The model is
    // left as it is.
    Outcome saveChanges(const EditableSqlModel& model);
    // The statements saveChanges() sends in its unit, in order; empty with
    // `failure` set when the edits cannot be saved.
    QList<WriteStatement> saveStatements(const EditableSqlModel& model, QString* failure) const;
    // DELETE per chosen loaded row in one unit; the chosen new rows leave the
    // model once it committed. `rows` in any order.
    Outcome deleteRows(EditableSqlModel& model, QList<int> rows);

    // The value a cell is saved as: an empty text (or empty bytes) is NULL.
    static QVariant parameterFor(const QVariant& value);

    // The statement that a unit's failure names, for the failure box: the
    // row as the grid showed it when the unit was planned.
    struct Planned
    {
        enum class Kind { Update, Insert, Delete };
        Kind kind;
        int row;
        QString key; // the row's key as shown, such as "id = 7"
    };

    // A unit planned from what the grid holds now, to be sent later or
    // elsewhere (sendUnit()) and told by outcomeOf(): it reaches the rows
    // as they were when it was planned, whatever the grid shows by then.
    struct PlannedUnit
    {
        QList<WriteStatement> statements;
        QList<Planned> planned; // one per statement
        QList<int> newRows;     // a delete's chosen new rows, highest first
        bool deleting = false;
    };

    bool planSaveUnit(const EditableSqlModel& model, PlannedUnit* unit, QString* failure) const;
    bool planDeleteUnit(const EditableSqlModel& model, QList<int> rows, PlannedUnit* unit, QString* failure) const;
    // Sends a planned unit on `session` (the program's, on a worker) and
    // waits for it; no session gives the "not connected" result.
    WriteUnitResult sendUnit(ServerSession* session, const PlannedUnit& unit) const;
    // What the unit's result means for the grid; `deleted` counts the
    // unit's new rows too.
    Outcome outcomeOf(const PlannedUnit& unit, const WriteUnitResult& result) const;

private:

    bool planSave(const EditableSqlModel& model, QList<WriteStatement>* statements, QList<Planned>* planned,
                  QString* failure) const;
    // "?" (or the BIT form) with its parameter, for a value saved into
    // `column`; false with the failure text for a value it cannot take.
    bool valueExpression(const EditableSqlModel& model, int column, const QVariant& value, QString* sql,
                         QList<QVariant>* params, QString* error) const;
    Outcome runUnit(const PlannedUnit& unit);
    // The statement that reaches `row` by `condition`, with the check that
    // counts the row first when the table has no transactions.
    WriteStatement rowStatement(const QString& sql, const QList<QVariant>& params, const QString& condition,
                                const QList<QVariant>& conditionParams) const;
    // Row by row, what a unit that failed at `failedIndex` left on the server.
    QString keptRowsText(const QList<Planned>& planned, int failedIndex, bool deleting, bool failedUnknown) const;
    QString target() const;

    DatabaseBridge* m_bridge;
    QString m_database;
    QString m_table;
    QStringList m_primaryKeys;
    QStringList m_autoIncrementColumns;
    Engine m_engine;
};
