#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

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
};

// How a unit of writes is sent.
enum class WriteUnitMode {
    // START TRANSACTION, the statements, COMMIT: all or nothing.
    Transaction,
    // Each statement on its own, for statements that commit by themselves
    // (ALTER TABLE and other DDL); the first failure ends the unit.
    Single,
};

// What became of a write unit.
struct WriteUnitResult
{
    enum class Status {
        // Every statement ran and the unit was committed (in Single mode:
        // every statement ran).
        Committed,
        // A statement failed or reported another row count: the unit was
        // rolled back and the server holds what it held before (in Single
        // mode: the statements before `failedIndex` ran).
        RolledBack,
        // Nothing was sent: the unit could not start on this session (the
        // session was lost together with settings a new one would lack, or
        // START TRANSACTION failed).
        NotStarted,
        // Nothing was sent: the session is inside a transaction that another
        // user of the connection opened, which the unit would have ended.
        TransactionOpen,
        // The answer to COMMIT (in Single mode: to the statement at
        // `failedIndex`) was lost with the connection: the server may or may
        // not have applied the unit.
        OutcomeUnknown,
        NotConnected,
    };

    Status status = Status::NotConnected;
    int failedIndex = -1;          // the statement that failed, -1 for none
    bool rowCountMismatch = false; // it ran but reported another row count
    qint64 reportedRows = -1;      // the rows it reported then
    QString error;                 // the server's or the library's text
    unsigned int errorCode = 0;
    QList<qint64> affectedRows;    // per statement that ran
    QList<quint64> insertIds;      // per statement that ran (0: none)
    quint64 warningCount = 0;      // warnings of every statement that ran
    QStringList warnings;          // the first of them: "Warning 1264: Out of range ..."

    bool ok() const { return status == Status::Committed; }
};
