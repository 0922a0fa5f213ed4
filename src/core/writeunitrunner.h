#pragma once

#include "writeunit.h"

#include <QList>

#include <optional>
#include <QString>

class ServerSession;

// Runs one unit of writes on a session whose lock the caller holds
// (ServerSession::runWriteUnitSync), so that no other user of the session
// sends anything in between.
//
// A unit never starts inside a transaction another user of the session
// opened (it would end it), nor while that user holds table locks, and
// never runs a statement of the unit on a session other than the one it
// began on: a lost connection ends the unit, nothing is sent again. Only
// the first statement, before anything of the unit went out, may go to a
// new session. Warnings of every statement are collected.
class WriteUnitRunner
{
public:
    explicit WriteUnitRunner(ServerSession* session);

    WriteUnitResult run(const QList<WriteStatement>& statements, WriteUnitMode mode, const QString& database,
                        const QList<LockedTable>& lockedTables);

private:
    enum class Step { Ran, NotBound, Failed };

    Step runStatement(const WriteStatement& statement, bool allowRepeat, QString* error);
    bool rowCountDiffers(const WriteStatement& statement, QString* error);
    // LAST_INSERT_ID() of the session, read straight after a failed insert.
    std::optional<quint64> readLastInsertId();
    void fail(WriteUnitResult::Status status, int index, const QString& error);
    void readWarnings();
    // ROLLBACK of the unit's transaction; false when the server answered
    // that a table without transactions kept its changes (warning 1196).
    bool rollbackUndidAll();
    void runTransaction(const QList<WriteStatement>& statements, bool transaction);
    void runCheckFirst(const QList<WriteStatement>& statements, const QList<LockedTable>& lockedTables);
    // The checks of a CheckFirst unit, one after the other; false (and the result
    // filled in) when one failed or counted other rows.
    bool runChecks(const QList<WriteStatement>& statements);
    unsigned int errorCode() const;

    ServerSession* m_session;
    WriteUnitResult m_result;
};
