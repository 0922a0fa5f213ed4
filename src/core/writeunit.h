#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// One statement of a write unit: the text with "?" placeholders and their
// values (bound as DatabaseBridge::executeUpdate binds them). With
// `expectedRows` at 0 or above, the statement must report exactly that many
// rows (the connection counts the rows an UPDATE found, changed or not),
// else the unit fails as a whole.
struct WriteStatement
{
    QString sql;
    QList<QVariant> params;
    qint64 expectedRows = -1;
    // WriteUnitMode::CheckFirst: a query whose first value (a row count)
    // must equal `expectedRows` before any statement of the unit is sent,
    // typically SELECT COUNT(*) with the statement's own condition. Empty:
    // nothing is checked for this statement.
    QString check;
    QList<QVariant> checkParams;
    // WriteUnitMode::CheckFirst: an INSERT whose new id the caller needs
    // also when the statement fails after its row was written (a trigger
    // that fails after the row, on a table without transactions): the unit
    // sets LAST_INSERT_ID() to 0 before its writes and reads it right after
    // such a failure, under the same hold of the session, so that no other
    // user's insert comes in between (WriteUnitResult::failedInsertId).
    bool readsInsertIdOnFailure = false;
};

// A table that a WriteUnitMode::CheckFirst unit holds for its whole run.
struct LockedTable
{
    QString database;
    QString table;
};

// How a unit of writes is sent.
enum class WriteUnitMode {
    // START TRANSACTION, the statements, COMMIT: all or nothing.
    Transaction,
    // Each statement on its own, for statements that commit by themselves
    // (ALTER TABLE and other DDL); the first failure ends the unit.
    Single,
    // For tables without transactions (MyISAM, Aria, MEMORY), where ROLLBACK
    // undoes nothing: the unit's tables are held (LOCK TABLES ... WRITE, so
    // no other session changes a row between the checks and the writes),
    // every statement's check runs before anything is written, and the
    // statements are sent one by one only when every check found its rows.
    // UNLOCK TABLES ends the unit on every path. A statement that still
    // fails leaves those before it on the server (PartlyKept).
    CheckFirst,
};

// What became of a write unit.
struct WriteUnitResult
{
    enum class Status {
        // Every statement ran and the unit was committed (in Single and
        // CheckFirst mode: every statement ran).
        Committed,
        // A statement failed or reported another row count: the unit was
        // rolled back and the server holds what it held before (in Single
        // mode: the statements before `failedIndex` ran; in CheckFirst mode:
        // the check of `failedIndex` found other rows, or the first
        // statement failed, and nothing was written).
        RolledBack,
        // Nothing was sent: the unit could not start on this session (the
        // session was lost together with settings a new one would lack, or
        // START TRANSACTION failed).
        NotStarted,
        // Nothing was sent: the session is inside a transaction that another
        // user of the connection opened, or holds table locks another user
        // took (LOCK TABLES), which the unit would have ended or released.
        SessionHeld,
        // The answer to COMMIT (in Single and CheckFirst mode: to the statement
        // at `failedIndex`, those before it having run) was lost with the
        // connection: the server may or may not have applied it.
        OutcomeUnknown,
        NotConnected,
        // A statement failed on a table without transactions: the
        // statements before `failedIndex` stay on the server (their counts
        // in `affectedRows`), the one at `failedIndex` and those after it
        // were not applied (a statement that reaches one row and fails
        // changes nothing). Also told when a ROLLBACK of a Transaction unit
        // was answered with the server's warning that it could not undo a
        // table without transactions.
        PartlyKept,
    };

    Status status = Status::NotConnected;
    int failedIndex = -1;          // the statement that failed, -1 for none
    bool rowCountMismatch = false; // it (or its check) ran but reported another row count
    qint64 reportedRows = -1;      // the rows it reported then
    QString error;                 // the server's or the library's text
    unsigned int errorCode = 0;
    QList<qint64> affectedRows;    // per statement that ran
    QList<quint64> insertIds;      // per statement that ran (0: none)
    // What LAST_INSERT_ID() held right after the statement at `failedIndex`
    // failed, when it reads it (WriteStatement::readsInsertIdOnFailure):
    // that statement's row's id when it wrote one, else 0 or the id of an
    // earlier statement of the unit. Empty when not read.
    std::optional<quint64> failedInsertId;
    quint64 warningCount = 0;      // warnings of every statement that ran
    QStringList warnings;          // the first of them: "Warning 1264: Out of range ..."
    // CheckFirst: false when the server refused LOCK TABLES (a user without
    // that privilege); the checks then ran without holding the tables.
    bool tablesHeld = true;

    bool ok() const { return status == Status::Committed; }
};
