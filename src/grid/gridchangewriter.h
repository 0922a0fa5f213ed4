#pragma once

#include "core/serveroperation.h"

#include "core/statementstop.h"
#include "core/writeunit.h"
#include "grid/gridreadback.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class DatabaseBridge;
class EditableSqlModel;
class GridRowLocator;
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
// first and writes only when all are there. A statement that still fails
// leaves the rows before it written, and may have written its own row (a
// trigger that failed after it): after every unit on such a table, and
// after a rollback the server could not make whole, the unit's rows are
// read back by key and told row by row as the server holds them.
class GridChangeWriter
{
public:
    // Whether the table's engine has transactions (as the grid loaded it).
    enum class Engine {
        Transactional,
        NonTransactional,
    };

    // A row of a unit as the server holds it once the unit ended.
    enum class RowState {
        Written,    // saved, or deleted
        NotWritten, // as it was before the unit
        NotSent,    // its statement was never sent
        Other,      // an updated row holds neither its loaded nor its typed values
        Unknown,    // it could not be read back (the reason beside it)
    };
    struct RowFate
    {
        RowState state = RowState::NotSent;
        QString unknownWhy;
    };

    struct Outcome
    {
        bool ok = true;
        QString failure;          // the whole text of the failure box
        bool rowChanged = false;  // a row changed on the server since it was loaded
        bool outcomeUnknown = false; // the answer to a write that may have run was lost
        // Part of a failed unit stayed on the server: the failure tells row
        // by row what the server holds.
        bool partlyKept = false;
        // Rows the server holds as written: a delete's rows (new rows
        // included), or the saved rows of a lost answer, read back.
        int rowsWritten = 0;
        quint64 warningCount = 0; // of a committed unit
        QStringList warnings;     // the server's first warnings
        // A committed unit whose rows, read back, are not all as written:
        // the lines that say how.
        QStringList differing;
        // One per statement of the unit when its rows were read back.
        QList<RowFate> rows;
        // False when the unit had to check its rows without holding the
        // table (a user without the LOCK TABLES privilege).
        bool tablesHeld = true;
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
    // Said of a unit that checked its rows without holding the table.
    static QString tableNotHeldText();

    // The statement that a unit's failure names, for the failure box: the
    // row as the grid showed it when the unit was planned.
    struct Planned
    {
        enum class Kind { Update, Insert, Delete };
        Kind kind;
        int row;
        QString key; // the row's key as shown, such as "id = 7"
        // How the row is looked up once the unit ended.
        GridReadBack::Probe probe;
        // An insert's AUTO_INCREMENT key column that the server fills in:
        // its value is added to `probe.written` once known.
        QString generatedKey;
        // False for an insert whose key is neither typed nor filled in.
        bool locatable = true;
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

    // False, with `refusal` telling why, when the unit cannot be planned
    // (nothing was sent).
    bool planSaveUnit(const EditableSqlModel& model, PlannedUnit* unit, Outcome* refusal) const;
    bool planDeleteUnit(const EditableSqlModel& model, QList<int> rows, PlannedUnit* unit, Outcome* refusal) const;
    // A unit as sent, with its rows as read back when they were.
    struct SentUnit
    {
        WriteUnitResult result;
        // One per statement, when the rows were read back (else empty).
        QList<RowFate> rows;
    };

    // Sends a planned unit on `session` (on a worker) and waits for it; no
    // session gives the "not connected" result. With `stop`, a stop ends the
    // unit (never its COMMIT). With `refuseWait`, it waits for no lock
    // another session holds (ServerOperation); a unit of a table without
    // transactions, which holds its table with LOCK TABLES, cannot refuse
    // one and is sent as it is.
    SentUnit sendUnit(ServerSession* session, const PlannedUnit& unit, const StatementStop& stop = StatementStop(),
                      bool refuseWait = false) const;
    // Then, on the same session, reads its rows back where the result
    // leaves their outcome open (nothing is read otherwise).
    void readBack(ServerSession* session, const PlannedUnit& unit, SentUnit* sent) const;
    // What the unit's result means for the grid; `rowsWritten` counts the
    // unit's new rows too.
    Outcome outcomeOf(const PlannedUnit& unit, const SentUnit& sent) const;

private:

    bool planSave(const EditableSqlModel& model, QList<WriteStatement>* statements, QList<Planned>* planned,
                  Outcome* refusal) const;
    // Sets `refusal` failed with `failure`; returns false.
    static bool refuse(Outcome* refusal, const QString& failure);
    // The refusal of a row that a read after its page found changed.
    static bool refuseChangedRow(Outcome* refusal, const QString& prefix, const GridRowLocator& locator, int row,
                                 bool deleting);
    // "?" (or the BIT form) with its parameter, for a value saved into
    // `column`; false with the failure text for a value it cannot take.
    bool valueExpression(const EditableSqlModel& model, int column, const QVariant& value, QString* sql,
                         QList<QVariant>* params, QString* error) const;
    Outcome runUnit(const PlannedUnit& unit);
    // The statement that reaches `row` by `condition`, with the check that
    // counts the row first when the table has no transactions.
    WriteStatement rowStatement(const QString& sql, const QList<QVariant>& params, const QString& condition,
                                const QList<QVariant>& conditionParams) const;
    // "`c` <=> value" for a value saved into `column`, as the server
    // compares the stored value with it.
    bool appendSavedValue(const EditableSqlModel& model, int column, const QVariant& value, QStringList* parts,
                          QList<QVariant>* params) const;
    // The last statement of the unit that reached the server, when its rows
    // are to be read back; -1 when they are not.
    int lastSentForReadBack(const WriteUnitResult& result, int statements) const;
    // Row by row, what the server holds, as read back.
    QString rowsText(const QList<Planned>& planned, const QList<RowFate>& rows, bool deleting) const;
    QString target() const;

    DatabaseBridge* m_bridge;
    QString m_database;
    QString m_table;
    QStringList m_primaryKeys;
    QStringList m_autoIncrementColumns;
    Engine m_engine;
};

// How a grid write ended (ServerOperation).
std::pair<ServerOperation::Outcome, QString> operationOutcome(const GridChangeWriter::SentUnit& sent,
                                                              const StopSeen& stop);
bool lockWaitRefused(const GridChangeWriter::SentUnit& sent);
