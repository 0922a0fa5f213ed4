#include "writeunitrunner.h"

#include "serversession.h"
#include "sqltext/sqlquoting.h"

#include <QDebug>

#include <algorithm>
#include <QScopeGuard>
#include <QStringList>

#include <mysql.h>

namespace {

using UnitStatus = WriteUnitResult::Status;

constexpr unsigned int kServerLost = 2013;
constexpr unsigned int kNonTransactionalNotRolledBack = 1196;
constexpr unsigned int kDatabaseAccessDenied = 1044;
constexpr unsigned int kTableAccessDenied = 1142;

// At most this many warning texts are kept; the count covers all of them.
constexpr int kKeptWarnings = 10;

QString transactionOpenText()
{
    return QStringLiteral("The session is inside a transaction that was started elsewhere on it. Commit or roll "
                          "back that transaction first; nothing was changed.");
}

QString tableLocksText()
{
    return QStringLiteral("The session holds table locks taken with LOCK TABLES, which this change would "
                          "release. Run UNLOCK TABLES first; nothing was changed.");
}

// A statement of a unit on a table without transactions: the failure's
// status once the statements before `index` were kept by the server.
UnitStatus keptStatus(int index)
{
    return index > 0 ? UnitStatus::PartlyKept : UnitStatus::RolledBack;
}

} // namespace

WriteUnitRunner::WriteUnitRunner(ServerSession* session)
    : m_session(session)
{
}

unsigned int WriteUnitRunner::errorCode() const
{
    return m_session->m_mysql ? mysql_errno(m_session->m_mysql) : 0;
}

void WriteUnitRunner::fail(WriteUnitResult::Status status, int index, const QString& error)
{
    m_result.status = status;
    m_result.failedIndex = index;
    m_result.error = error;
    m_result.errorCode = errorCode();
    m_session->setLastError(error);
}

WriteUnitResult WriteUnitRunner::run(const QList<WriteStatement>& statements, WriteUnitMode mode,
                                     const QString& database, const QList<LockedTable>& lockedTables)
{
    m_result = WriteUnitResult();
    ServerSession& session = *m_session;
    QString error;
    if (!session.ensureOpen(&error)) {
        m_result.error = error;
        m_result.status = UnitStatus::NotConnected;
        return m_result;
    }
    // START TRANSACTION, LOCK TABLES (and DDL) would commit whatever another
    // user of the session has open, or release its table locks.
    if (session.transactionOpen()) {
        fail(UnitStatus::SessionHeld, -1, transactionOpenText());
        m_result.errorCode = 0;
        return m_result;
    }
    if (session.callerHoldsTableLocks() && mode != WriteUnitMode::Single) {
        fail(UnitStatus::SessionHeld, -1, tableLocksText());
        m_result.errorCode = 0;
        return m_result;
    }
    if (!database.isEmpty() && !session.selectDatabase(database, &error)) {
        fail(session.m_mysql ? UnitStatus::NotStarted : UnitStatus::NotConnected, -1, error);
        return m_result;
    }
    if (mode == WriteUnitMode::CheckFirst)
        runCheckFirst(statements, lockedTables);
    else
        runTransaction(statements, mode == WriteUnitMode::Transaction);
    return m_result;
}

// Adds the latest statement's warnings to the result: all of them to the
// count, the first ones' texts to the list.
void WriteUnitRunner::readWarnings()
{
    ServerWarnings warnings;
    m_session->readWarningsLocked(&warnings, kKeptWarnings - m_result.warnings.size());
    m_result.warningCount += warnings.count;
    for (const ServerWarning& warning : std::as_const(warnings.listed))
        m_result.warnings.append(QStringLiteral("%1 %2: %3").arg(warning.level).arg(warning.code).arg(warning.message));
}

bool WriteUnitRunner::rollbackUndidAll()
{
    MYSQL* mysql = m_session->m_mysql;
    const bool sent = m_session->runOwnStatement(QByteArrayLiteral("ROLLBACK"));
    if (!sent && !m_session->m_sessionLost)
        m_session->dropUnendedTransaction(false);
    m_session->publishTransactionState();
    if (!sent || mysql_warning_count(mysql) == 0)
        return true;
    static const QByteArray show = QByteArrayLiteral("SHOW WARNINGS");
    if (mysql_real_query(mysql, show.constData(), (unsigned long)show.size()) != 0)
        return true;
    bool undone = true;
    if (MYSQL_RES* set = mysql_store_result(mysql)) {
        while (MYSQL_ROW row = mysql_fetch_row(set)) {
            if (mysql_num_fields(set) >= 2 && row[1]
                && QByteArrayView(row[1]) == QByteArray::number(kNonTransactionalNotRolledBack))
                undone = false;
        }
        mysql_free_result(set);
    }
    return undone;
}

WriteUnitRunner::Step WriteUnitRunner::runStatement(const WriteStatement& statement, bool allowRepeat,
                                                    QString* error)
{
    ServerSession& session = *m_session;
    QByteArray text;
    if (!session.bindParameters(statement.sql, statement.params, &text, error))
        return Step::NotBound;
    const ServerSession::KillableStatement running(&session);
    if (!session.sendStatement(text, allowRepeat, error))
        return Step::Failed;
    MYSQL* mysql = session.m_mysql;
    const qint64 affected = qint64(mysql_affected_rows(mysql));
    const quint64 insertId = mysql_insert_id(mysql);
    if (MYSQL_RES* set = mysql_store_result(mysql))
        mysql_free_result(set);
    if (mysql_errno(mysql) != 0 || session.drainPendingResults(nullptr) > 0) {
        *error = QString::fromUtf8(mysql_error(mysql));
        return Step::Failed;
    }
    m_result.affectedRows.append(affected);
    m_result.insertIds.append(insertId);
    readWarnings();
    return Step::Ran;
}

std::optional<quint64> WriteUnitRunner::readLastInsertId()
{
    MYSQL* mysql = m_session->m_mysql;
    static const QByteArray read = QByteArrayLiteral("SELECT LAST_INSERT_ID()");
    if (!mysql || m_session->m_sessionLost || mysql_real_query(mysql, read.constData(), (unsigned long)read.size()) != 0)
        return std::nullopt;
    std::optional<quint64> id;
    if (MYSQL_RES* set = mysql_store_result(mysql)) {
        if (MYSQL_ROW row = mysql_fetch_row(set); row && mysql_num_fields(set) > 0 && row[0])
            id = QByteArray(row[0]).toULongLong();
        mysql_free_result(set);
    }
    m_session->drainPendingResults(nullptr);
    return id;
}

bool WriteUnitRunner::rowCountDiffers(const WriteStatement& statement, QString* error)
{
    const qint64 affected = m_result.affectedRows.constLast();
    if (statement.expectedRows < 0 || affected == statement.expectedRows)
        return false;
    m_result.rowCountMismatch = true;
    m_result.reportedRows = affected;
    *error = QStringLiteral("The statement reached %1 rows where %2 were expected.")
                 .arg(affected)
                 .arg(statement.expectedRows);
    return true;
}

void WriteUnitRunner::runTransaction(const QList<WriteStatement>& statements, bool transaction)
{
    ServerSession& session = *m_session;
    QString error;
    if (transaction) {
        // The one statement of the unit that may meet a lost session and go
        // to a new one: nothing of the unit has been sent yet.
        const ServerSession::KillableStatement running(&session);
        if (!session.sendStatement(QByteArrayLiteral("START TRANSACTION"), true, &error)) {
            fail(session.m_mysql ? UnitStatus::NotStarted : UnitStatus::NotConnected, -1, error);
            return;
        }
        session.drainPendingResults(nullptr);
    }

    // Ends the transaction after a failure that reached the server: what a
    // table without transactions kept is told as kept.
    auto rollBack = [&](int index, const QString& text, unsigned int code) {
        const bool undone = rollbackUndidAll();
        fail(undone ? UnitStatus::RolledBack : UnitStatus::PartlyKept, index, text);
        m_result.errorCode = code;
    };
    auto endInFailure = [&](int index, const QString& text) {
        unsigned int code = errorCode();
        // A statement whose session was lost and opened anew failed on the
        // new one without being sent again: its outcome is the lost one's.
        if (!ServerSession::isLostConnection(code) && ServerSession::isLostConnection(session.m_sendLostCode))
            code = session.m_sendLostCode;
        const bool lost = ServerSession::isLostConnection(code);
        if (lost)
            session.noteConnectionError(false);
        if (!transaction) {
            fail(lost && code == kServerLost ? UnitStatus::OutcomeUnknown : UnitStatus::RolledBack, index, text);
            m_result.errorCode = code;
            return;
        }
        if (lost) {
            // The server discards a transaction whose session is gone.
            fail(UnitStatus::RolledBack, index,
                 QStringLiteral("%1. The connection was lost before the changes were committed; the server "
                                "discards them.")
                     .arg(text));
        } else {
            rollBack(index, text, code);
        }
        m_result.errorCode = code;
    };

    for (int i = 0; i < statements.size(); ++i) {
        const WriteStatement& statement = statements.at(i);
        // Inside the transaction nothing is repeated; alone, a statement that
        // was never sent may go to a new session.
        switch (runStatement(statement, !transaction, &error)) {
        case Step::Ran:
            break;
        case Step::NotBound:
            // Nothing of this statement reached the server.
            if (transaction)
                rollBack(i, error, 0);
            else
                fail(UnitStatus::RolledBack, i, error);
            m_result.errorCode = 0;
            session.publishTransactionState();
            return;
        case Step::Failed:
            endInFailure(i, error);
            return;
        }
        if (rowCountDiffers(statement, &error)) {
            if (transaction)
                rollBack(i, error, 0);
            else
                fail(UnitStatus::RolledBack, i, error);
            m_result.errorCode = 0;
            return;
        }
    }

    if (transaction) {
        const ServerSession::KillableStatement running(&session, ServerSession::KillableStatement::Reach::None);
        if (!session.sendStatement(QByteArrayLiteral("COMMIT"), false, &error)) {
            const unsigned int code = errorCode();
            if (ServerSession::isLostConnection(code)) {
                session.noteConnectionError(false);
                fail(UnitStatus::OutcomeUnknown, int(statements.size()),
                     QStringLiteral("%1. The connection was lost while committing: the server may or may not have "
                                    "stored the changes.")
                         .arg(error));
            } else {
                rollBack(int(statements.size()), error, code);
            }
            m_result.errorCode = code;
            return;
        }
        session.drainPendingResults(nullptr);
    }
    m_result.status = UnitStatus::Committed;
}

// A unit on tables without transactions: hold the tables, check every row,
// then write one statement after the other.
void WriteUnitRunner::runCheckFirst(const QList<WriteStatement>& statements, const QList<LockedTable>& lockedTables)
{
    ServerSession& session = *m_session;
    bool held = false;
    if (!lockedTables.isEmpty()) {
        QStringList names;
        for (const LockedTable& table : lockedTables)
            names.append(qualifiedName(table.database, table.table) + QStringLiteral(" WRITE"));
        // Nothing of the unit has gone out: a session found lost here is
        // opened anew, as for any first statement. The hold ends with the
        // unit, and the session is never left holding it.
        QString error;
        const ServerSession::KillableStatement running(&session);
        const QByteArray lock = (QStringLiteral("LOCK TABLES ") + names.join(QStringLiteral(", "))).toUtf8();
        held = session.sendStatement(lock, true, &error, true);
        // The client learns of a lost session only when it sends: a hold
        // taken on a session that is gone held nothing, so the program's
        // session (which carries no state of the user's) opens anew and
        // takes it once more.
        if (!held && session.m_sendLostCode != 0 && session.m_role == ServerSession::Role::Program) {
            error.clear();
            held = session.sendStatement(lock, true, &error, true);
        }
        if (held) {
            session.drainPendingResults(nullptr);
        } else {
            const unsigned int code = errorCode();
            if (code != kDatabaseAccessDenied && code != kTableAccessDenied) {
                fail(session.m_mysql ? UnitStatus::NotStarted : UnitStatus::NotConnected, -1, error);
                return;
            }
            // A user without the LOCK TABLES privilege: the rows are checked
            // all the same, and a row changed in between is told.
            qInfo().noquote() << "[WriteUnitRunner] LOCK TABLES refused, the unit's checks run without it:" << error;
            m_result.tablesHeld = false;
        }
    }
    // UNLOCK TABLES on every path; a lost session lets the tables go itself.
    const auto release = qScopeGuard([&session, held] {
        if (held && session.m_mysql && !session.m_sessionLost)
            session.runOwnStatement(QByteArrayLiteral("UNLOCK TABLES"));
    });

    if (!runChecks(statements))
        return;

    QString error;
    const bool readsInsertIds = std::any_of(statements.cbegin(), statements.cend(),
                                            [](const WriteStatement& s) { return s.readsInsertIdOnFailure; });
    // An id left by an earlier statement of the session is never taken for
    // a failed insert's.
    if (readsInsertIds && !session.runOwnStatement(QByteArrayLiteral("DO LAST_INSERT_ID(0)"))) {
        fail(session.m_mysql ? UnitStatus::NotStarted : UnitStatus::NotConnected, -1,
             QString::fromUtf8(session.m_mysql ? mysql_error(session.m_mysql) : "Not connected"));
        return;
    }
    for (int i = 0; i < statements.size(); ++i) {
        const WriteStatement& statement = statements.at(i);
        switch (runStatement(statement, false, &error)) {
        case Step::Ran:
            break;
        case Step::NotBound:
            fail(keptStatus(i), i, error);
            m_result.errorCode = 0;
            return;
        case Step::Failed: {
            const unsigned int code = errorCode();
            session.noteConnectionError(false);
            fail(code == kServerLost ? UnitStatus::OutcomeUnknown : keptStatus(i), i, error);
            if (statement.readsInsertIdOnFailure && !ServerSession::isLostConnection(code))
                m_result.failedInsertId = readLastInsertId();
            return;
        }
        }
        if (rowCountDiffers(statement, &error)) {
            // Only a row changed by a session that was not held off: the
            // statement reached other rows than its check counted.
            fail(m_result.reportedRows == 0 ? keptStatus(i) : UnitStatus::PartlyKept, i, error);
            m_result.errorCode = 0;
            return;
        }
    }
    m_result.status = UnitStatus::Committed;
}

// Every check of the unit, one a text (the program's session takes no
// second statement in a text), each answered before the next goes out.
bool WriteUnitRunner::runChecks(const QList<WriteStatement>& statements)
{
    ServerSession& session = *m_session;
    QString error;
    for (int index = 0; index < statements.size(); ++index) {
        const WriteStatement& statement = statements.at(index);
        if (statement.check.isEmpty())
            continue;
        QByteArray check;
        if (!session.bindParameters(statement.check, statement.checkParams, &check, &error)) {
            fail(UnitStatus::RolledBack, index, error);
            m_result.errorCode = 0;
            return false;
        }
        const ServerSession::KillableStatement running(&session);
        if (!session.sendStatement(check, false, &error)) {
            session.noteConnectionError(false);
            fail(UnitStatus::RolledBack, index, QStringLiteral("%1. Nothing was written.").arg(error));
            return false;
        }
        MYSQL* mysql = session.m_mysql;
        qint64 count = -1;
        if (MYSQL_RES* set = mysql_store_result(mysql)) {
            if (MYSQL_ROW row = mysql_fetch_row(set); row && mysql_num_fields(set) > 0 && row[0])
                count = QByteArray(row[0]).toLongLong();
            mysql_free_result(set);
        }
        if (mysql_errno(mysql) != 0) {
            const QString text = QString::fromUtf8(mysql_error(mysql));
            session.noteConnectionError(false);
            fail(UnitStatus::RolledBack, index, QStringLiteral("%1. Nothing was written.").arg(text));
            return false;
        }
        session.drainPendingResults(nullptr);
        if (count != statement.expectedRows) {
            fail(UnitStatus::RolledBack, index,
                 QStringLiteral("The row's check found %1 rows where %2 were expected; nothing was written.")
                     .arg(count)
                     .arg(statement.expectedRows));
            m_result.rowCountMismatch = true;
            m_result.reportedRows = count;
            m_result.errorCode = 0;
            return false;
        }
    }
    return true;
}
