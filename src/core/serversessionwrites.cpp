#include "serversession.h"

#include "mysqlthreadguard.h"
#include "parameterbinding.h"
#include "sqltext/statementkinds.h"
#include "writeunitrunner.h"

#include <QDebug>
#include <QScopedValueRollback>

#include <mysql.h>

#include <limits>

// The session's writes: one statement, a unit of them (WriteUnitRunner),
// and the transactions the program opens and ends on the session.

namespace {

constexpr unsigned int kServerLost = 2013; // lost while the statement ran

} // namespace

UpdateOutcome ServerSession::executeUpdateSync(const QString& sql, const QList<QVariant>& params)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    UpdateOutcome outcome;
    QString error;
    if (!ensureOpen(&error))
        return outcome;
    QByteArray text;
    if (!bindParameters(sql, params, &text, &error)) {
        setLastError(error);
        return outcome;
    }
    outcome.ok = updateLocked(text, false, &error);
    if (!outcome.ok) {
        outcome.answerLost = m_answerLost;
        // The statement is logged with its placeholders: values may be secrets.
        qDebug().noquote() << "SQL Error:" << error << " SQL:" << sql;
    }
    return outcome;
}

UpdateOutcome ServerSession::executeBuiltUpdateSync(const QByteArray& statement, ServerWarnings* warnings)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    UpdateOutcome outcome;
    QString error;
    outcome.ok = updateLocked(statement, true, &error);
    if (!outcome.ok) {
        outcome.answerLost = m_answerLost;
        qDebug().noquote() << "SQL Error:" << error;
    } else if (warnings) {
        readWarningsLocked(warnings, std::numeric_limits<qsizetype>::max());
    }
    return outcome;
}

void ServerSession::readWarningsLocked(ServerWarnings* warnings, qsizetype keep)
{
    const unsigned int count = m_mysql ? mysql_warning_count(m_mysql) : 0;
    if (count == 0)
        return;
    warnings->count += count;
    if (warnings->listed.size() >= keep)
        return;
    static const QByteArray show = QByteArrayLiteral("SHOW WARNINGS");
    if (mysql_real_query(m_mysql, show.constData(), (unsigned long)show.size()) != 0)
        return;
    if (MYSQL_RES* set = mysql_store_result(m_mysql)) {
        while (MYSQL_ROW row = mysql_fetch_row(set)) {
            if (warnings->listed.size() >= keep || mysql_num_fields(set) < 3)
                break;
            const unsigned long* lengths = mysql_fetch_lengths(set);
            auto cell = [&](int i) { return row[i] ? QString::fromUtf8(row[i], qsizetype(lengths[i])) : QString(); };
            warnings->listed.append(ServerWarning{cell(0), cell(1).toUInt(), cell(2)});
        }
        mysql_free_result(set);
    }
}

// Sends one write under the lock and reads its answer; a failure's text goes
// to `errorText` and lastError(), and whether its answer was lost to
// m_answerLost.
bool ServerSession::updateLocked(const QByteArray& statement, bool builtFromValues, QString* errorText)
{
    QString& error = *errorText;
    if (refusedAfterLostTransaction(statement, errorText))
        return false;
    const KillableStatement running(this, stopReachOf(statement));
    bool ok = sendStatement(statement, true, &error, builtFromValues);
    if (ok) {
        // Rows or further results of the text are read and dropped, so the
        // connection stays in step; a later statement's failure fails the call.
        if (MYSQL_RES* result = mysql_store_result(m_mysql))
            mysql_free_result(result);
        if (mysql_errno(m_mysql) != 0 || drainPendingResults(nullptr) > 0) {
            ok = false;
            error = QString::fromUtf8(mysql_error(m_mysql));
            m_answerLost = mysql_errno(m_mysql) == kServerLost;
            noteConnectionError(transactionOpen());
        }
    }
    if (!ok)
        setLastError(QStringLiteral("Query failed: %1").arg(error));
    return ok;
}

namespace {

// Why a transaction of the program's own is not started: it would commit or
// join what another user of the session has open.
QString transactionOpenText()
{
    return QStringLiteral("The session is inside a transaction that was started elsewhere on it. Commit or roll "
                          "back that transaction first; nothing was changed.");
}

} // namespace

bool ServerSession::beginTransaction()
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    QString error;
    if (!ensureOpen(&error))
        return false;
    if (transactionOpen()) {
        setLastError(transactionOpenText());
        return false;
    }
    const bool ok = mysql_autocommit(m_mysql, 0) == 0;
    if (!ok) {
        setLastError(QString::fromUtf8(mysql_error(m_mysql)));
        noteConnectionError(false);
    }
    publishTransactionState();
    return ok;
}

UpdateOutcome ServerSession::commitTransaction()
{
    return endTransaction(true);
}

UpdateOutcome ServerSession::rollbackTransaction()
{
    return endTransaction(false);
}

UpdateOutcome ServerSession::endTransaction(bool commit)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    UpdateOutcome outcome;
    // The user's transaction that was lost with its session: a COMMIT is
    // refused, a ROLLBACK ends it (the server discarded it already).
    const bool lostBefore = transactionLost();
    QString refusal;
    if (refusedAfterLostTransaction(commit ? QByteArrayLiteral("COMMIT") : QByteArrayLiteral("ROLLBACK"), &refusal))
        return outcome;
    if (lostBefore && (!m_mysql || m_sessionLost)) {
        outcome.ok = true;
        return outcome;
    }
    if (!m_mysql || m_sessionLost) {
        setLastError(m_mysql ? QStringLiteral("The connection to the server was lost before the transaction ended: "
                                              "the server discards it.")
                             : notConnectedText());
        return outcome;
    }
    const KillableStatement running(this, commit ? KillableStatement::Reach::None : KillableStatement::Reach::CutOnly);
    outcome.ok = (commit ? mysql_commit(m_mysql) : mysql_rollback(m_mysql)) == 0;
    if (!outcome.ok) {
        // A COMMIT whose answer was lost may have been made.
        outcome.answerLost = mysql_errno(m_mysql) == kServerLost;
        setLastError(QString::fromUtf8(mysql_error(m_mysql)));
        noteConnectionError(true);
        if (!m_sessionLost) {
            dropUnendedTransaction(commit);
            publishTransactionState();
            return outcome;
        }
    }
    if (m_mysql && !m_sessionLost)
        mysql_autocommit(m_mysql, 1);
    publishTransactionState();
    return outcome;
}

// A COMMIT or ROLLBACK the server refused (killed while it waited, refused
// in the transaction's state) leaves the transaction open, and turning
// autocommit back on would commit it. The session is closed instead: the
// server discards what the transaction held.
void ServerSession::dropUnendedTransaction(bool commit)
{
    const QString refused = lastError();
    noteTransactionDropped();
    closeHandle();
    setLastError(QStringLiteral("%1 failed: %2. The connection was closed, so the server discards the "
                                "transaction: nothing of it was committed.")
                     .arg(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"), refused));
}

WriteUnitResult ServerSession::runWriteUnitSync(const QList<WriteStatement>& statements, WriteUnitMode mode,
                                                const QString& database, const QList<LockedTable>& lockedTables,
                                                const StatementStop& stop)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    const QScopedValueRollback<const StatementStop*> stoppable(m_operationStop, &stop);
    WriteUnitRunner runner(this);
    return runner.run(statements, mode, database, lockedTables);
}

