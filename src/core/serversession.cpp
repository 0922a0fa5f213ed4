#include "serversession.h"

#include "clientconnect.h"
#include "clientoptions.h"
#include "core/cellrule.h"
#include "mysqlthreadguard.h"
#include "parameterbinding.h"
#include "programsqlmode.h"
#include "provenrerun.h"
#include "sessionendpoint.h"
#include "sideconnection.h"
#include "sqltext/sqlquoting.h"
#include "sqltext/statementkinds.h"

#include <QDebug>
#include <QScopedValueRollback>

#include <mutex>
#include <utility>

#include <mysql.h>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#endif


namespace {

constexpr unsigned int kServerGone = 2006; // the statement was not sent
constexpr unsigned int kServerLost = 2013; // lost while the statement ran
constexpr unsigned int unknownDatabaseError = 1049; // ER_BAD_DB_ERROR

} // namespace

QString ServerSession::notConnectedText()
{
    return QStringLiteral("Not connected");
}

bool ServerSession::isLostConnection(unsigned int code)
{
    return code == kServerGone || code == kServerLost;
}

ServerSession::OperationHold::OperationHold(ServerSession* session, const StatementStop& stop)
    : m_session(session)
{
    const StatementStop::Wake wake(stop, [session] { session->m_lock.wakeWaiters(); });
    // Another statement holds the session: the work waits for its turn, and
    // says so.
    m_held = session->m_lock.tryLock();
    if (!m_held) {
        stop.noteTurn(true);
        m_held = session->m_lock.lockUnless([&stop] { return stop.isStopped(); });
        if (m_held)
            stop.noteTurn(false);
    }
    if (m_held) {
        m_stopBefore = std::exchange(session->m_operationStop, &stop);
        return;
    }
    stop.noteRefusedSend();
    session->setLastError(StatementStop::stoppedText());
}

ServerSession::OperationHold::~OperationHold()
{
    if (!m_held)
        return;
    m_session->m_operationStop = m_stopBefore;
    m_session->m_lock.unlock();
}

bool ServerSession::OperationHold::held(QString* errorText) const
{
    if (!m_held)
        *errorText = StatementStop::stoppedText();
    return m_held;
}

// The user's session, as a task's, is cut when a stopped statement's answer
// stalls: the user is told of its loss as of any other. A statement that no
// stop reaches is still the stop's, for it to tell so.
ServerSession::KillableStatement::KillableStatement(ServerSession* session, Reach reach)
    : m_session(session)
    , m_forOperation(session->m_operationStop, session->m_endpoint, session, 0,
                     reach != Reach::None && session->m_role != Role::Program, reach == Reach::Kill)
    , m_forTask(reach != Reach::None && session->m_role == Role::Task ? &session->m_taskStop : nullptr,
                session->m_endpoint, session, 0, true, reach == Reach::Kill)
    , m_forOwn(&m_ownStop, session->m_endpoint, session, 0,
               reach != Reach::None && session->m_role != Role::Program, reach == Reach::Kill)
{
}

void ServerSession::KillableStatement::endUnread() const
{
    m_ownStop.stop();
}

ServerSession::KillableStatement::Reach ServerSession::stopReachOf(const QByteArray& statement)
{
    if (statementStartsWith(statement, "COMMIT"))
        return KillableStatement::Reach::None;
    if (statementStartsWith(statement, "ROLLBACK"))
        return KillableStatement::Reach::CutOnly;
    return KillableStatement::Reach::Kill;
}

ServerSession::KillableStatement::~KillableStatement()
{
    m_session->publishTransactionState();
    if (std::exchange(m_session->m_multiStatementsBackAfterAnswer, false))
        m_session->allowMultiStatements();
}

ServerSession::ServerSession(Role role, std::shared_ptr<SessionEndpoint> endpoint, const StatementStop& taskStop,
                             StatementsPerText statements)
    : m_role(role)
    , m_statements(statements)
    , m_endpoint(std::move(endpoint))
    , m_taskStop(taskStop)
{
    if (m_role != Role::Task)
        m_endpoint->addSession(this);
}

ServerSession::~ServerSession()
{
    // First out of the list, then the lock: a statement borrowing the
    // session ends before it goes.
    if (m_role != Role::Task)
        m_endpoint->removeSession(this);
    m_cancelled.store(true, std::memory_order_release);
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    closeHandle();
}

void ServerSession::setStatementShown(StatementShown shown)
{
    m_shown = std::move(shown);
}

void ServerSession::show(const QString& sql)
{
    if (m_shown)
        m_shown(sql);
}

bool ServerSession::isCancelled() const
{
    return m_cancelled.load(std::memory_order_acquire) || m_endpoint->isCancelled()
           || (m_role == Role::Task && m_taskStop.isStopped());
}

bool ServerSession::refusedByStop(QString* errorText)
{
    const StatementStop* stop = m_operationStop && m_operationStop->isStopped() ? m_operationStop : nullptr;
    if (!stop && m_role == Role::Task && m_taskStop.isStopped())
        stop = &m_taskStop;
    if (!stop)
        return false;
    stop->noteRefusedSend();
    *errorText = StatementStop::stoppedText();
    setLastError(*errorText);
    return true;
}

QString ServerSession::lastError() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_lastError;
}

void ServerSession::setLastError(const QString& text)
{
    QMutexLocker locker(&m_stateMutex);
    m_lastError = text;
}

// ---------------------------------------------------------------------------
// Opening and closing

bool ServerSession::open()
{
    m_cancelled.store(false, std::memory_order_release);
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    m_wanted = true;
    // A session opened by its owner starts afresh: nothing of an earlier
    // one is left to tell.
    forgetLoss();
    {
        QMutexLocker state(&m_stateMutex);
        m_currentSchema.clear();
    }
    // A session that never opened is not tried again by each statement: its
    // owner opens it (a connect that failed says why once).
    // The connection's first session (the program's, opened by the
    // connect) tells the user of a profile's database that does not exist;
    // every later one opens without it.
    m_wanted = connectLocked(m_endpoint->profile().database.toUtf8(), m_role != Role::Program);
    return m_wanted;
}

void ServerSession::openLater()
{
    QMutexLocker locker(&m_lock);
    m_cancelled.store(false, std::memory_order_release);
    m_wanted = true;
}

void ServerSession::openAhead()
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    // A session that was open once and is gone now is the statement's to
    // find: its loss may have to be told.
    if (m_mysql || !m_wanted || m_sessionNumber > 0 || isCancelled() || !m_endpoint->hasProfile())
        return;
    // As open() would: in the profile's database, or in none when it is gone.
    connectLocked(m_endpoint->profile().database.toUtf8(), m_role != Role::Program);
}

void ServerSession::close()
{
    m_cancelled.store(true, std::memory_order_release);
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    m_wanted = false;
    forgetLoss();
    closeHandle();
}

bool ServerSession::connectLocked(const QByteArray& schema, bool withoutGoneSchema)
{
    closeHandle();
    if (isCancelled())
        return false;
    const ConnectionInfo info = m_endpoint->profile();
    SessionEndpoint::Route route;
    QString routeError;
    if (!m_endpoint->route(&route, &routeError)) {
        // A cancelled attempt leaves the last error as it was.
        if (!routeError.isEmpty())
            setLastError(routeError);
        return false;
    }
    // A database that is gone (dropped since) keeps no session from
    // opening: it opens in no database, and whoever needs one selects its
    // own.
    // A new client handle logged in, in `in` (none when empty); a failed
    // one is left for its error.
    const auto openHandle = [&](const QByteArray& in) {
        closeHandle();
        m_mysql = mysql_init(nullptr);
        if (!m_mysql)
            return false;
        applyClientOptions(m_mysql);
        return ClientConnect::open(m_mysql, route, info, in, m_statements, [this] {
            return isCancelled() || (m_operationStop && m_operationStop->isStopped());
        });
    };
    bool opened = openHandle(schema);
    if (!opened && withoutGoneSchema && !schema.isEmpty() && m_mysql && mysql_errno(m_mysql) == unknownDatabaseError
        && !isCancelled())
        opened = openHandle(QByteArray());
    if (!opened) {
        if (!isCancelled()) {
            setLastError(m_mysql ? connectFailureText(m_mysql)
                                 : QStringLiteral("Could not start the MariaDB client library."));
        }
        closeHandle();
        return false;
    }
    m_serverId.store(mysql_thread_id(m_mysql));
    {
        QMutexLocker socket(&m_socketMutex);
        m_socket = qintptr(mysql_get_socket(m_mysql));
    }
    {
        // The session's set-up statement: a task's stop ends it too.
        const KillableStatement first(this);
        startSessionTracking();
    }
    if (isCancelled() || (m_mysql && mysql_errno(m_mysql) != 0 && isLostConnection(mysql_errno(m_mysql)))) {
        // Stopped (or cut) while it opened: the session is not opened.
        if (!isCancelled())
            setLastError(connectFailureText(m_mysql));
        closeHandle();
        return false;
    }
    ++m_sessionNumber;
    m_sessionLost = false;
    sessionOpened();
    publishTransactionState();
    return true;
}

bool ServerSession::lookUpCatalog(const QByteArray& statement, QueryResult* result)
{
    if (!m_mysql) {
        result->error = notConnectedText();
        return false;
    }
    if (!SideConnection::queryOn(m_mysql, statement, result)) {
        noteConnectionError(transactionOpen());
        return false;
    }
    return true;
}

// Sets the session to utf8mb4 (as SET NAMES sets it: the server's default
// collation for it) and has the server report, with each statement's
// answer, the database the session is in and whether the session's state
// changed: the reconnect restores the first and refuses to hide the loss of
// the second. One statement, one round trip, for every session opened.
// Servers without session tracking refuse it whole; the session then
// works without, in utf8mb4 all the same.
void ServerSession::startSessionTracking()
{
    static const QByteArray tracking = QByteArrayLiteral(
        "SET NAMES utf8mb4, SESSION session_track_schema = ON, SESSION session_track_state_change = ON");
    // A session of the program's own sets its sql_mode in the same round trip.
    static const QByteArray programs = tracking + ", " + programSqlModeAssignment;
    const QByteArray& setUp = m_usersMode ? tracking : programs;
    m_schemaTracked = mysql_real_query(m_mysql, setUp.constData(), (unsigned long)setUp.size()) == 0;
    if (m_schemaTracked) {
        drainPendingResults(nullptr);
    } else {
        qDebug().noquote() << "[ServerSession] No session tracking:" << mysql_error(m_mysql);
        if (mysql_set_character_set(m_mysql, "utf8mb4") != 0)
            qWarning().noquote() << "[ServerSession] utf8mb4 could not be set:" << mysql_error(m_mysql);
        static const QByteArray mode = QByteArrayLiteral("SET ") + programSqlModeAssignment;
        if (!m_usersMode && mysql_real_query(m_mysql, mode.constData(), (unsigned long)mode.size()) != 0)
            qWarning().noquote() << "[ServerSession] The sql_mode could not be set:" << mysql_error(m_mysql);
    }
    const QString schema = m_mysql->db ? QString::fromUtf8(m_mysql->db) : QString();
    publishQuotingMode();
    QMutexLocker locker(&m_stateMutex);
    m_currentSchema = schema;
}

bool ServerSession::reconnect()
{
    qDebug().noquote() << "[ServerSession] Opening the session anew...";
    // The new session opens straight in the database that was current (the
    // profile's when none was): when that one is gone it opens in none,
    // never in the profile's, where a statement that names no database
    // would reach another database's table.
    const QString schema = currentDatabase();
    return connectLocked(schema.isEmpty() ? m_endpoint->profile().database.toUtf8() : schema.toUtf8(), true);
}

// Closes the client handle; what the session's loss means to its user
// (an untold loss, a lost transaction) stays until it is told or ended.
void ServerSession::closeHandle()
{
    {
        QMutexLocker socket(&m_socketMutex);
        m_socket = -1;
    }
    m_serverId.store(0);
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
    m_sessionLost = false;
    m_schemaTracked = false;
    {
        QMutexLocker locker(&m_stateMutex);
        m_transactionState.clear();
    }
    handleClosed();
    m_inTransaction.store(transactionLost());
}

bool ServerSession::ensureOpen(QString* errorText)
{
    // A session known to be lost is never sent to again: on a dead
    // connection a statement may go out and its answer be lost.
    if (m_mysql && m_sessionLost)
        closeHandle();
    if (!m_mysql) {
        if (!m_wanted || !m_endpoint->hasProfile() || isCancelled()) {
            *errorText = notConnectedText();
            setLastError(*errorText);
            return false;
        }
        if (m_role == Role::Task && m_sessionNumber > 0) {
            // The task's own state (a snapshot, a time zone, its transaction)
            // went with the session.
            *errorText = QStringLiteral("The task's connection to the server was lost.");
            setLastError(*errorText);
            return false;
        }
        // An operation stopped while the session opened for it gave the
        // connect up.
        if (!reconnect() && !refusedByStop(errorText)) {
            *errorText = QStringLiteral("Not connected: %1").arg(lastError());
            return false;
        }
        if (!m_mysql)
            return false;
    }
    // Nothing of the user's runs on the new session before the loss is
    // told: to the user's next statement, which does not run; a read for
    // the user (a stream, a proven read) fails and leaves it untold.
    if (tellLoss(nullptr, errorText)) {
        setLastError(*errorText);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Statements

bool ServerSession::transactionOpen() const
{
    if (transactionLost())
        return true;
    if (!m_mysql || m_sessionLost)
        return false;
    const unsigned int status = m_mysql->server_status;
    return (status & SERVER_STATUS_IN_TRANS) || !(status & SERVER_STATUS_AUTOCOMMIT);
}

void ServerSession::noteConnectionError(bool transactionWasOpen, bool commitOut)
{
    if (!m_mysql || !isLostConnection(mysql_errno(m_mysql)) || m_sessionLost)
        return;
    m_sessionLost = true;
    noteLoss(transactionWasOpen, commitOut);
}

// A session of the program's or a task's has nothing of the user's to note
// or to tell.
bool ServerSession::tellLoss(const QString*, QString*)
{
    return false;
}

bool ServerSession::refusedAfterLostTransaction(const QByteArray&, QString*)
{
    return false;
}

void ServerSession::noteLoss(bool, bool) {}
void ServerSession::beforeSend(const QByteArray&) {}
void ServerSession::noteUsersStatement(const QByteArray&) {}
void ServerSession::noteTableLocks(const QByteArray&) {}

// Sends a text by its byte length. On a lost connection it opens a new
// session and sends the text once more only when nothing can be lost,
// doubled or run without the session's state by it.
bool ServerSession::sendStatement(const QByteArray& statement, bool allowRepeat, QString* errorText,
                                  bool builtFromValues)
{
    if (!beginSend(statement, errorText))
        return false;
    const bool wasOpen = transactionOpen();
    const bool sent = mysql_real_query(m_mysql, statement.constData(), (unsigned long)statement.size()) == 0;
    return endSend(statement, allowRepeat, wasOpen, sent, errorText, builtFromValues);
}

bool ServerSession::beginSend(const QByteArray& statement, QString* errorText)
{
    m_answerLost = false;
    m_sendLostCode = 0;
    m_sendErrorCode = 0;
    if (refusedByStop(errorText) || !ensureOpen(errorText))
        return false;
    beforeSend(statement);
    return true;
}

bool ServerSession::endSend(const QByteArray& statement, bool allowRepeat, bool wasOpen, bool sent,
                            QString* errorText, bool builtFromValues)
{
    if (!sent) {
        const unsigned int code = mysql_errno(m_mysql);
        const bool escapes = !(m_mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
        if (isLostConnection(code)) {
            m_sendLostCode = code;
            m_answerLost = code == kServerLost;
            const QString lostText = QString::fromUtf8(mysql_error(m_mysql));
            noteConnectionError(wasOpen, code == kServerLost && statementStartsWith(statement, "COMMIT"));
            // The user's state went with the session: told here, by the
            // statement that met the loss (a read for the user, such as an
            // export's stream, leaves it to the user's next statement), and
            // never run again without it.
            if (tellLoss(&lostText, errorText))
                return false;
            const bool repeat = allowRepeat && m_role != Role::Task && !wasOpen
                                && (code == kServerGone || ProvenReRun::mayRunAgainAfterLoss(statement, escapes));
            if (repeat) {
                closeHandle();
                if (!reconnect()) {
                    *errorText = isCancelled()
                                     ? lostText
                                     : QStringLiteral("%1 (reconnecting failed: %2)").arg(lostText, lastError());
                    return false;
                }
                // The new session proved that the old one's reads kept
                // nothing, or the loss is told now.
                if (tellLoss(&lostText, errorText))
                    return false;
                // It may have run: a read runs again only as a read the
                // server proves (a stored function behind a view, or named
                // like one of the server's, is refused, never run twice).
                // Choosing a database or starting a transaction doubles
                // nothing.
                if (code == kServerLost && !statementOnlySetsUpSession(statement, escapes)) {
                    QString refusal;
                    sent = ProvenReRun(this).sendAgain(statement, &refusal);
                    if (!sent && !m_answerLost) {
                        *errorText = refusal.isEmpty() ? lostText : QStringLiteral("%1 (%2)").arg(lostText, refusal);
                        m_answerLost = true;
                        return false;
                    }
                } else {
                    sent = mysql_real_query(m_mysql, statement.constData(), (unsigned long)statement.size()) == 0;
                }
                if (sent) {
                    m_sendLostCode = 0; // it ran once, on the new session
                } else {
                    m_answerLost = m_answerLost || (m_mysql && mysql_errno(m_mysql) == kServerLost);
                    noteConnectionError(false);
                }
            }
        }
    }
    if (!sent) {
        if (errorText->isEmpty() || m_mysql)
            *errorText = m_mysql ? QString::fromUtf8(mysql_error(m_mysql)) : notConnectedText();
        m_sendErrorCode = m_mysql ? mysql_errno(m_mysql) : 0;
        // A statement the server refused may still have left something (a
        // procedure that made a temporary table and then signalled, a
        // named lock taken before a later part failed).
        if (m_usersText && m_mysql && m_sendErrorCode != 0 && !isLostConnection(m_sendErrorCode)
            && m_sendErrorCode < 2000)
            noteUsersStatement(statement);
        return false;
    }
    m_answerLost = false;
    noteSessionState();
    if (!builtFromValues)
        noteTableLocks(statement);
    if (m_usersText)
        noteUsersStatement(statement);
    return true;
}

// Moves to the text's next result (mysql_next_result) and notes what it
// changed in the session.
int ServerSession::nextResult()
{
    const int status = mysql_next_result(m_mysql);
    if (status == 0)
        noteSessionState();
    return status;
}

// Reads what the server reported of the latest statement's effect on the
// session: a new current database is remembered for the reconnect; any
// other change (variables, temporary tables, prepared statements) means a
// new session would lack it.
void ServerSession::noteSessionState()
{
    publishQuotingMode();
    if (!(m_mysql->server_status & SERVER_SESSION_STATE_CHANGED))
        return;
    noteTransactionState();
    const char* data = nullptr;
    size_t length = 0;
    if (mysql_session_track_get_first(m_mysql, SESSION_TRACK_SCHEMA, &data, &length) == 0) {
        const QString schema = QString::fromUtf8(data, qsizetype(length));
        QMutexLocker locker(&m_stateMutex);
        m_currentSchema = schema;
        return;
    }
    // A plain read that changed the session (a stored function behind a
    // view that sets a variable) holds state the text does not show.
    noteStateReported();
}

// Reads the transaction's state, when the server reported it with the
// latest answer.
void ServerSession::noteTransactionState()
{
    const char* data = nullptr;
    size_t length = 0;
    if (!(m_mysql->server_status & SERVER_SESSION_STATE_CHANGED)
        || mysql_session_track_get_first(m_mysql, SESSION_TRACK_TRANSACTION_STATE, &data, &length) != 0)
        return;
    QMutexLocker locker(&m_stateMutex);
    m_transactionState = QByteArray(data, qsizetype(length));
}

StatementAnswer ServerSession::statementAnswer()
{
    // A result set's end carries what the server reports of its statement.
    noteTransactionState();
    StatementAnswer answer;
    answer.transactionOpen = (m_mysql->server_status & SERVER_STATUS_IN_TRANS) != 0;
    answer.transactionState = trackedTransactionState();
    answer.warnings = mysql_warning_count(m_mysql);
    return answer;
}

QByteArray ServerSession::trackedTransactionState() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_transactionState;
}

// Reads and frees every further result of the text, adding the positive
// affected-row counts to the total when one is given. Returns the last
// mysql_next_result() status: -1 when all were read, above 0 on an error.
int ServerSession::drainPendingResults(quint64* affectedTotal)
{
    int status = 0;
    while ((status = nextResult()) == 0) {
        if (affectedTotal) {
            const qint64 affected = qint64(mysql_affected_rows(m_mysql));
            if (affected > 0)
                *affectedTotal += quint64(affected);
        }
        if (MYSQL_RES* result = mysql_store_result(m_mysql))
            mysql_free_result(result);
    }
    return status;
}

QueryResult ServerSession::executeNativeQuerySync(const QString& sql)
{
    return nativeQuery(sql.toUtf8(), sql, false);
}

QueryResult ServerSession::nativeQuery(const QByteArray& text, const QString& shown, bool usersText)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    show(shown);
    QueryResult result;
    if (refusedAfterLostTransaction(text, &result.error))
        return result;
    const QScopedValueRollback<bool> users(m_usersText, usersText);
    result = queryLocked(text, true);
    describeSession(result);
    return result;
}

QueryResult ServerSession::executeNativeQuerySync(const QString& sql, const QList<QVariant>& params)
{
    if (params.isEmpty())
        return executeNativeQuerySync(sql);
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    QueryResult result;
    QByteArray text;
    // Binding follows the open session's quoting mode.
    if (!ensureOpen(&result.error) || !bindParameters(sql, params, &text, &result.error))
        return result;
    show(sql);
    if (refusedAfterLostTransaction(text, &result.error))
        return result;
    result = queryLocked(text, true);
    describeSession(result);
    return result;
}

QueryResult ServerSession::executeNativeQueryInDatabaseSync(const QString& database, const QString& sql,
                                                           const StatementStop& stop)
{
    return queryInDatabase(database, sql.toUtf8(), sql, false, false, stop);
}

QueryResult ServerSession::executeSingleStatementSync(const QString& database, const QString& sql,
                                                     const StatementStop& stop)
{
    return queryInDatabase(database, sql.toUtf8(), sql, true, false, stop);
}

QueryResult ServerSession::queryInDatabase(const QString& database, const QByteArray& text, const QString& shown,
                                           bool oneStatement, bool usersText, const StatementStop& stop)
{
    MySqlThreadGuard threadGuard;
    const OperationHold hold(this, stop);
    QueryResult result;
    if (!hold.held(&result.error) || !readyInDatabase(database, text, shown, oneStatement, &result))
        return result;
    // A single statement is never sent again: a new session would take
    // several.
    const QScopedValueRollback<bool> users(m_usersText, usersText);
    result = queryLocked(text, !oneStatement);
    describeSession(result);
    if (oneStatement)
        allowMultiStatements();
    return result;
}

bool ServerSession::readyInDatabase(const QString& database, const QByteArray& text, const QString& shown,
                                    bool oneStatement, QueryResult* result)
{
    if (refusedByStop(&result->error))
        return false;
    show(shown);
    if (refusedAfterLostTransaction(text, &result->error) || !ensureOpen(&result->error))
        return false;
    if (!selectDatabase(database, &result->error) || (oneStatement && !refuseMultiStatements(&result->error))) {
        describeSession(*result);
        return false;
    }
    return true;
}

bool ServerSession::readyToSendNow(const QString& database) const
{
    if (!m_mysql || m_sessionLost || isCancelled() || hasUntoldLoss())
        return false;
    return database.isEmpty() || (m_schemaTracked && database == currentDatabase());
}

void ServerSession::finishRunningStatement()
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
}

// A session that cannot take the option back is lost; the next statement
// opens a new one, which has it.
void ServerSession::allowMultiStatements()
{
    if (m_statements == StatementsPerText::Several && m_mysql
        && mysql_set_server_option(m_mysql, MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0)
        noteConnectionError(transactionOpen());
}

bool ServerSession::refuseMultiStatements(QString* errorText)
{
    // Nothing of the statement has gone out yet: a session found lost here
    // is opened anew by the statement (as for any statement that was not
    // sent) unless that would hide a lost transaction or lost state.
    const bool wasOpen = transactionOpen();
    if (mysql_set_server_option(m_mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF) == 0)
        return true;
    const unsigned int code = mysql_errno(m_mysql);
    *errorText = QString::fromUtf8(mysql_error(m_mysql));
    noteConnectionError(wasOpen);
    const QString lostText = *errorText;
    if (tellLoss(&lostText, errorText))
        return false;
    if (!isLostConnection(code) || wasOpen || m_role == Role::Task)
        return false;
    closeHandle();
    if (!reconnect()) {
        *errorText = QStringLiteral("%1 (reconnecting failed: %2)").arg(*errorText, lastError());
        return false;
    }
    if (mysql_set_server_option(m_mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) {
        *errorText = QString::fromUtf8(mysql_error(m_mysql));
        noteConnectionError(false);
        return false;
    }
    return true;
}

void ServerSession::describeSession(QueryResult& result) const
{
    result.answerLost =
        m_answerLost || (m_mysql && !result.error.isEmpty() && mysql_errno(m_mysql) == kServerLost);
    if (m_role == Role::User)
        result.sessionState = stateGeneration();
    if (!m_mysql)
        return;
    result.warningCount = mysql_warning_count(m_mysql);
    result.backslashEscapes = !(m_mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
    if (m_schemaTracked && result.error.isEmpty())
        result.sessionDatabase = currentDatabase();
}

void ServerSession::publishQuotingMode()
{
    m_backslashEscapes.store(!m_mysql || !(m_mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES));
}

bool ServerSession::backslashEscapes() const
{
    return m_backslashEscapes.load();
}

bool ServerSession::selectDatabase(const QString& database, QString* errorText)
{
    if (database.isEmpty())
        return true;
    // The server reports every change of the session's database: a USE of
    // the one it is in already would change nothing.
    if (m_mysql && m_schemaTracked && database == currentDatabase())
        return true;
    const KillableStatement running(this);
    const QByteArray use = (QStringLiteral("USE ") + quotedName(database)).toUtf8();
    if (!sendStatement(use, true, errorText)) {
        setLastError(*errorText);
        return false;
    }
    drainPendingResults(nullptr);
    return true;
}

// The buffered query's work, under the lock.
QueryResult ServerSession::queryLocked(const QByteArray& statement, bool allowRepeat)
{
    QueryResult result;
    const KillableStatement running(this, stopReachOf(statement));
    readAnswer(sendStatement(statement, allowRepeat, &result.error), result);
    return result;
}

void ServerSession::readAnswer(bool sent, QueryResult& result)
{
    if (!sent) {
        result.errorCode = m_sendErrorCode;
        return;
    }
    result.affectedRows = mysql_affected_rows(m_mysql);
    takeResults(mysql_store_result(m_mysql), result);
}

void ServerSession::takeResults(st_mysql_res* set, QueryResult& result)
{
    if (set) {
        CellRule::readResultSet(set, result);
        mysql_free_result(set);
    } else if (mysql_field_count(m_mysql) != 0) {
        result.error = QString::fromUtf8(mysql_error(m_mysql));
        noteConnectionError(transactionOpen());
        drainPendingResults(nullptr);
        return;
    }
    if (drainPendingResults(&result.affectedRows) > 0) {
        // A later result failed (a statement after the first, a CALL's
        // later step): the text did not succeed, and the server ran nothing
        // after that failure.
        result.error = QString::fromUtf8(mysql_error(m_mysql));
        result.columns.clear();
        result.rows.clear();
        noteConnectionError(transactionOpen());
    }
    const QString lostText = result.error;
    tellLoss(&lostText, &result.error);
}

UpdateOutcome ServerSession::executeScriptSync(const QString& sql, bool emitSignal)
{
    return executeScriptSync(sql, emitSignal, nullptr);
}

UpdateOutcome ServerSession::executeScriptSync(const QString& sql, bool emitSignal, int* completed)
{
    const QString shown = emitSignal ? shownScript(sql) : QString();
    return runScript(sql.toUtf8(), emitSignal ? &shown : nullptr, completed);
}

QString ServerSession::shownScript(const QString& sql)
{
    return sql.size() <= 200 ? sql : sql.left(200) + QStringLiteral("… (%1 bytes)").arg(sql.size());
}

UpdateOutcome ServerSession::executeScriptSync(const QByteArray& sql, bool emitSignal, int* completed)
{
    QString shown;
    if (emitSignal && sql.size() <= 200) {
        shown = QString::fromUtf8(sql);
    } else if (emitSignal) {
        // Cut before a character's continuation bytes.
        qsizetype cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(sql.at(cut)) & 0xC0) == 0x80)
            --cut;
        shown = QString::fromUtf8(sql.left(cut)) + QStringLiteral("… (%1 bytes)").arg(sql.size());
    }
    return runScript(sql, emitSignal ? &shown : nullptr, completed);
}

UpdateOutcome ServerSession::executeScriptSync(const QByteArray& sql, ScriptAnswers* answers)
{
    return runScript(sql, nullptr, nullptr, false, QString(), answers);
}

// The script run behind every form; `shown`, when given, is shown as the
// statement; with `database`, it runs there.
UpdateOutcome ServerSession::runScript(const QByteArray& sql, const QString* shown, int* completed, bool usersText,
                                       const QString& database, ScriptAnswers* answers)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    UpdateOutcome outcome;
    if (completed)
        *completed = 0;
    if (shown)
        show(*shown);
    QString error;
    if (refusedAfterLostTransaction(sql, &error))
        return outcome;
    if (!database.isEmpty() && (!ensureOpen(&error) || !selectDatabase(database, &error))) {
        setLastError(error);
        return outcome;
    }
    const QScopedValueRollback<bool> users(m_usersText, usersText);
    const KillableStatement running(this);
    if (!sendStatement(sql, true, &error)) {
        outcome.answerLost = m_answerLost;
        outcome.errorCode = m_sendErrorCode;
        setLastError(error);
        return outcome;
    }
    // Each result is one statement that succeeded; the first failure ends
    // the text on the server.
    int succeeded = 1;
    do {
        if (MYSQL_RES* result = mysql_store_result(m_mysql))
            mysql_free_result(result);
        if (answers)
            answers->statements.append(statementAnswer());
    } while (nextResult() == 0 && ++succeeded);
    if (completed)
        *completed = succeeded;
    if (mysql_errno(m_mysql) != 0) {
        outcome.answerLost = mysql_errno(m_mysql) == kServerLost;
        outcome.errorCode = mysql_errno(m_mysql);
        setLastError(QString::fromUtf8(mysql_error(m_mysql)));
        noteConnectionError(transactionOpen());
        if (!m_sessionLost)
            drainPendingResults(nullptr);
        return outcome;
    }
    if (answers && answers->statements.constLast().warnings > 0)
        readWarningsLocked(&answers->lastWarnings, 64);
    outcome.ok = true;
    return outcome;
}

bool ServerSession::isSessionLost()
{
    QMutexLocker locker(&m_lock);
    return m_sessionLost || (!m_mysql && m_wanted && m_sessionNumber > 0);
}

bool ServerSession::restoreConnectionSync()
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    if (isCancelled())
        return false;
    QString error;
    if (!ensureOpen(&error))
        return false;
    return queryLocked("SELECT 1", true).error.isEmpty();
}

ServerSession::SessionReopen ServerSession::reopenLostSession()
{
    MySqlThreadGuard threadGuard;
    {
        QMutexLocker locker(&m_lock);
        if (m_mysql && !m_sessionLost)
            return SessionReopen::NothingDone;
        if (!m_wanted || isCancelled() || !m_endpoint->hasProfile()) {
            setLastError(notConnectedText());
            return SessionReopen::Unavailable;
        }
        // The user's lost state is told by the next statement of the user's.
        if (hasUntoldLoss() || transactionLost())
            return SessionReopen::NothingDone;
        if (m_role == Role::Task) {
            setLastError(QStringLiteral("The task's connection to the server was lost."));
            return SessionReopen::Unavailable;
        }
    }
    // A direct connection is tried without the lock first; through SSH the
    // connect itself starts the tunnel again.
    const SideConnectionTarget target = m_endpoint->sideTarget();
    if (!target.profile.useSsh) {
        const SideConnection probe(target);
        if (!probe.isOpen()) {
            setLastError(probe.errorText());
            return SessionReopen::Unavailable;
        }
    }
    QMutexLocker locker(&m_lock);
    // Another user of the session may have opened it meanwhile.
    if (m_mysql && !m_sessionLost)
        return SessionReopen::NothingDone;
    if (isCancelled() || hasUntoldLoss())
        return SessionReopen::Unavailable;
    closeHandle();
    return reconnect() ? SessionReopen::Reopened : SessionReopen::Unavailable;
}

QueryResult ServerSession::executeShowCreateSync(const QString& sql, const QString& database, StreamTimeZone zone)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    QueryResult result;
    if (!ensureOpen(&result.error) || !selectDatabase(database, &result.error))
        return result;
    // Set for the statement alone: nothing of the session changes.
    QByteArray text = zone == StreamTimeZone::Utc ? "SET STATEMENT sql_mode = '', time_zone = '+00:00' FOR "
                                                  : "SET STATEMENT sql_mode = '' FOR ";
    text += sql.toUtf8();
    return queryLocked(text, true);
}

// A statement of the session's own, sent straight to the library (never
// repeated on a new session, and not counted as a change the user made to
// the session).
bool ServerSession::runOwnStatement(const QByteArray& statement)
{
    if (mysql_real_query(m_mysql, statement.constData(), (unsigned long)statement.size()) != 0) {
        noteConnectionError(transactionOpen());
        return false;
    }
    publishQuotingMode();
    while (mysql_next_result(m_mysql) == 0) {
        if (MYSQL_RES* result = mysql_store_result(m_mysql))
            mysql_free_result(result);
    }
    return true;
}

QVariant ServerSession::executeScalar(const QString& sql, const QString& database)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    // On the user's session, a read of the program's (its time zone): a
    // loss it meets is the user's next statement's to tell.
    const QScopedValueRollback<bool> reading(m_inStream, m_role == Role::User);
    QString error;
    if (refusedAfterLostTransaction(QByteArray(), &error) || !ensureOpen(&error)
        || !selectDatabase(database, &error))
        return QVariant();
    // A scalar's failure leaves lastError() as it was: callers read only
    // the value.
    const KillableStatement running(this);
    if (!sendStatement(sql.toUtf8(), false, &error))
        return QVariant();
    QVariant value;
    if (MYSQL_RES* set = mysql_store_result(m_mysql)) {
        if (MYSQL_ROW row = mysql_fetch_row(set)) {
            const unsigned long* lengths = mysql_fetch_lengths(set);
            if (mysql_num_fields(set) > 0)
                value = row[0] ? QString::fromUtf8(row[0], qsizetype(lengths[0])) : QString(QLatin1String(""));
        }
        mysql_free_result(set);
    } else if (mysql_field_count(m_mysql) != 0) {
        noteConnectionError(transactionOpen());
    }
    drainPendingResults(nullptr);
    return value;
}

bool ServerSession::bindParameters(const QString& sql, const QList<QVariant>& params, QByteArray* text,
                                   QString* error)
{
    return ParameterBinding::bind(m_mysql, sql, params, text, error);
}

void ServerSession::publishTransactionState()
{
    m_inTransaction.store(transactionOpen());
}

bool ServerSession::isInTransaction() const
{
    return m_inTransaction.load();
}

QString ServerSession::currentDatabase() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_currentSchema;
}

unsigned long ServerSession::serverSessionId() const
{
    return m_serverId.load();
}

QList<QString> ServerSession::listFirstColumnSync(const QString& statement)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_lock);
    QList<QString> names;
    const QueryResult result = queryLocked(statement.toUtf8(), true);
    if (!result.error.isEmpty()) {
        setLastError(result.error);
        return names;
    }
    names.reserve(result.rows.size());
    for (const QVariantList& row : result.rows)
        names.append(row.isEmpty() || row.first().isNull() ? QString(QLatin1String("")) : row.first().toString());
    return names;
}

bool ServerSession::runIfIdle(const QByteArray& statement, QueryResult* result,
                              const std::function<void()>& released)
{
    if (m_role == Role::Task || !m_lock.tryLock())
        return false;
    const std::unique_lock<SessionLock> locker(m_lock, std::adopt_lock);
    if (!m_mysql || m_sessionLost)
        return false;
    released();
    MySqlThreadGuard threadGuard;
    if (!SideConnection::queryOn(m_mysql, statement, result))
        noteConnectionError(transactionOpen());
    return true;
}

void ServerSession::cutConnection()
{
    QMutexLocker socket(&m_socketMutex);
    if (m_socket < 0)
        return;
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(m_socket), SD_BOTH);
#else
    ::shutdown(int(m_socket), SHUT_RDWR);
#endif
}
