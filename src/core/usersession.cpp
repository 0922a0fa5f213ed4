#include "usersession.h"

#include "eventdrivenquery.h"
#include "lostsessiontext.h"
#include "provenrerun.h"
#include "purityproof.h"
#include "sqltext/sqlscanner.h"
#include "sqltext/statementkinds.h"
#include "sqltext/statementpurity.h"

#include <mysql.h>

UserSession::UserSession(Kind kind, std::shared_ptr<SessionEndpoint> endpoint, const StatementStop& stop)
    // The user's text may hold any number of statements.
    : ServerSession(kind == Kind::Shared ? Role::User : Role::Task, std::move(endpoint),
                    kind == Kind::Shared ? StatementStop() : stop, StatementsPerText::Several)
{
    m_usersMode = true;
}

QueryResult UserSession::executeNativeQuerySync(const UserSql& sql)
{
    return nativeQuery(sql.m_text.toUtf8(), sql.m_text, true);
}

QueryResult UserSession::executeNativeQueryInDatabaseSync(const QString& database, const UserSql& sql,
                                                         const StatementStop& stop)
{
    return queryInDatabase(database, sql.m_text.toUtf8(), sql.m_text, false, true, stop);
}

std::optional<QFuture<QueryResult>> UserSession::sendNativeQueryInDatabase(const QString& database,
                                                                       const UserSql& sql,
                                                                       const StatementStop& stop,
                                                                       std::function<void()> done)
{
    return EventDrivenQuery::start(this, database, sql.m_text.toUtf8(), sql.m_text, true, stop, std::move(done));
}

QueryResult UserSession::executeSingleStatementSync(const QString& database, const UserSql& sql,
                                                   const StatementStop& stop)
{
    return queryInDatabase(database, sql.m_text.toUtf8(), sql.m_text, true, true, stop);
}

UpdateOutcome UserSession::executeScriptInDatabaseSync(const QString& database, const UserSql& sql, int* completed)
{
    const QString shown = shownScript(sql.m_text);
    return runScript(sql.m_text.toUtf8(), &shown, completed, true, database);
}

QueryResult UserSession::executeProvenReadSync(const QString& database, const UserSql& sql, quint64 ranInState,
                                              bool noRows, const StatementStop& stop)
{
    return ProvenReRun::read(this, database, sql.m_text.toUtf8(), sql.m_text, ranInState, noRows, stop);
}

qint64 UserSession::streamProvenRead(const QString& database, const UserSql& sql, quint64 ranInState,
                                     const RawHeaderCallback& onHeader, const RawRowCallback& onRow,
                                     QList<ColumnValueKind>* valueKinds, ReadRefusal* refusal, QString* errorText,
                                     const StatementStop& stop)
{
    return ProvenReRun::stream(this, database, sql.m_text.toUtf8(), ranInState, onHeader, onRow, valueKinds, refusal,
                               errorText, stop);
}

QueryResult UserSession::executeExplainSync(const QString& database, const UserSql& sql, const StatementStop& stop)
{
    return ProvenReRun::explain(this, database, sql.m_text.toUtf8(), QStringLiteral("EXPLAIN ") + sql.m_text, stop);
}

QVariant UserSession::timeZone()
{
    return executeScalar(QStringLiteral("SELECT @@SESSION.time_zone"));
}

// ---------------------------------------------------------------------------
// What the session's loss means to the user

namespace {

// Past this many reads whose keeping nothing is not proven yet, a session
// counts as holding state.
constexpr qsizetype kMostUnprovenReads = 16;

// SET STATEMENT ... FOR: the server reports its settings as a change of
// the session's state, though they end with the statement.
bool isSetStatementFor(const QByteArray& statement)
{
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement, true, 1);
    return !heads.isEmpty() && heads.first().words.size() >= 2 && heads.first().words.at(0) == "SET"
           && heads.first().words.at(1) == "STATEMENT";
}

} // namespace

bool UserSession::transactionLost() const
{
    return isShared() && m_lostTransaction != LostTransaction::None;
}

bool UserSession::hasUntoldLoss() const
{
    return isShared() && m_untoldLoss;
}

bool UserSession::tellLoss(const QString* lostText, QString* errorText)
{
    if (!hasUntoldLoss())
        return false;
    // A read for the user (a stream, a proven read) fails and leaves it to
    // the user's next statement.
    if (!m_inStream)
        m_untoldLoss = false;
    *errorText = lostText ? LostSessionText::metTheLoss(*lostText, m_lostTransaction == LostTransaction::Open,
                                                       m_lostTransaction == LostTransaction::CommitUnknown, m_inStream)
                          : LostSessionText::toldLater();
    return true;
}

bool UserSession::refusedAfterLostTransaction(const QByteArray& statement, QString* errorText)
{
    if (!transactionLost())
        return false;
    if (statementEndsTransaction(statement) && statementStartsWith(statement, "ROLLBACK")) {
        // The user ends what was lost; the ROLLBACK itself goes to a new
        // session, where it changes nothing.
        m_lostTransaction = LostTransaction::None;
        m_untoldLoss = false;
        publishTransactionState();
        return false;
    }
    *errorText = LostSessionText::refusedAfterLostTransaction(m_lostTransaction == LostTransaction::CommitUnknown,
                                                              statementStartsWith(statement, "COMMIT"));
    setLastError(*errorText);
    return true;
}

void UserSession::noteLoss(bool transactionWasOpen, bool commitOut)
{
    if (!isShared())
        return;
    if (transactionWasOpen && commitOut)
        m_lostTransaction = LostTransaction::CommitUnknown;
    if (transactionWasOpen && m_lostTransaction == LostTransaction::None)
        m_lostTransaction = LostTransaction::Open;
    if (transactionWasOpen || m_sessionStateChanged || m_callerTableLocks)
        m_untoldLoss = true;
    else if (!m_unprovenReads.isEmpty())
        m_lostReadsToProve = true;
    publishTransactionState();
}

void UserSession::noteTransactionDropped()
{
    if (isShared() && m_lostTransaction == LostTransaction::None) {
        m_lostTransaction = LostTransaction::Open;
        m_untoldLoss = true;
    }
}

void UserSession::forgetLoss()
{
    m_untoldLoss = false;
    m_lostTransaction = LostTransaction::None;
    m_lostReadsToProve = false;
}

void UserSession::sessionOpened()
{
    m_sessionStateChanged = false;
    m_sessionStateHeld.store(false);
    m_callerTableLocks = false;
    if (m_lostReadsToProve)
        proveLostReads();
    m_unprovenReads.clear();
    m_lostReadsToProve = false;
}

void UserSession::handleClosed()
{
    m_callerTableLocks = false; // the server ends them with the session
    m_tableLocksHeld.store(false);
    m_sessionStateHeld.store(false);
}

void UserSession::proveLostReads()
{
    for (const UnprovenRead& read : std::as_const(m_unprovenReads)) {
        PurityQuoting quoting;
        quoting.backslashEscapes = read.backslashEscapes;
        PurityProof proof([this](const QByteArray& statement, QueryResult* result) {
            return lookUpCatalog(statement, result);
        });
        QString reason;
        if (!m_mysql || !proof.prove(readStatementPurity(read.text, PurityScope::SessionState, quoting), read.database,
                                     &reason)) {
            // What it called may have set something that went with the
            // session: told as for any state.
            m_untoldLoss = true;
            return;
        }
    }
}

void UserSession::beforeSend(const QByteArray& statement)
{
    m_stateReportCounts = m_usersText && isShared() && !m_inStream && !isSetStatementFor(statement);
}

void UserSession::noteStateChanged()
{
    m_sessionStateChanged = true;
    m_sessionStateHeld.store(true);
    ++m_stateGeneration;
}

void UserSession::noteStateReported()
{
    if (m_stateReportCounts)
        noteStateChanged();
}

// What the user's text that went out (and ran, or failed once the server
// read it) may leave on the session, read from its words: anything but a
// read that keeps nothing changes the session's state. A read whose words
// cannot tell (it calls a stored function, it names what may be a view)
// is kept to be proven should the session be lost.
void UserSession::noteUsersStatement(const QByteArray& statement)
{
    if (!isShared() || m_inStream)
        return;
    PurityQuoting quoting;
    quoting.backslashEscapes = backslashEscapes();
    const QString text = QString::fromUtf8(statement);
    const PurityReading reading = readStatementPurity(text, PurityScope::SessionState, quoting);
    if (reading.impure || m_unprovenReads.size() >= kMostUnprovenReads) {
        noteStateChanged();
        return;
    }
    if (!reading.settledPure() && !m_sessionStateChanged)
        m_unprovenReads.append({text, currentDatabase(), quoting.backslashEscapes});
}

void UserSession::noteTableLocks(const QByteArray& statement)
{
    if (!isShared())
        return;
    const SessionEffects effects = statementSessionEffects(statement);
    if (effects.takesTableLocks)
        m_callerTableLocks = true;
    else if (effects.releasesTableLocks)
        m_callerTableLocks = false;
    m_tableLocksHeld.store(m_callerTableLocks);
}

QString UserSession::holderName() const
{
    QMutexLocker locker(&m_holderMutex);
    return m_holderName;
}

void UserSession::setHolderName(const QString& name)
{
    QMutexLocker locker(&m_holderMutex);
    m_holderName = name;
}
