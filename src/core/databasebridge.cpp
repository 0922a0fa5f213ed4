#include "databasebridge.h"

#include "clientoptions.h"
#include "mysqlthreadguard.h"
#include "core/cellrule.h"
#include "serialtaskqueue.h"
#include "sideconnection.h"
#include "sql/sqlquoting.h"
#include "sql/sqlrepetition.h"
#include "sql/sqlscanner.h"
#include "taskpool.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QPromise>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent>

#include <mysql.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace {

constexpr unsigned int kServerGone = 2006;  // the statement was not sent
constexpr unsigned int kServerLost = 2013;  // lost while the statement ran
constexpr int kCancelPollMs = 25;
// A stream stopped by its callback reads on for this long before it has
// the server end the statement: a small rest is cheaper to read than a
// side connection is to open.
constexpr qint64 kUnreadRowsBudgetMs = 10;

// The variables that make a session's character set, one bit each.
constexpr quint8 kAllCharsetVariables = 0x7;

quint8 charsetVariableBit(QByteArrayView name)
{
    if (name == "character_set_client")
        return 0x1;
    if (name == "character_set_connection")
        return 0x2;
    if (name == "character_set_results")
        return 0x4;
    return 0;
}

bool isLostConnection(unsigned int code)
{
    return code == kServerGone || code == kServerLost;
}

QString notConnectedText()
{
    return QStringLiteral("Not connected");
}

QueryResult notConnectedResult()
{
    QueryResult result;
    result.error = notConnectedText();
    return result;
}

// Waits up to timeoutMs for the socket events the client library asked for
// and returns those that occurred (0 when none did).
int waitForSocket(my_socket socket, int wanted, int timeoutMs)
{
#ifdef Q_OS_WIN
    WSAPOLLFD pfd{};
    pfd.fd = socket;
    if (wanted & MYSQL_WAIT_READ)
        pfd.events |= POLLRDNORM;
    if (wanted & MYSQL_WAIT_WRITE)
        pfd.events |= POLLWRNORM;
    const int count = WSAPoll(&pfd, 1, timeoutMs);
    if (count <= 0)
        return 0;
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
        return wanted & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
    int ready = 0;
    if (pfd.revents & POLLRDNORM)
        ready |= MYSQL_WAIT_READ;
    if (pfd.revents & POLLWRNORM)
        ready |= MYSQL_WAIT_WRITE;
    return ready;
#else
    pollfd pfd{};
    pfd.fd = socket;
    if (wanted & MYSQL_WAIT_READ)
        pfd.events |= POLLIN;
    if (wanted & MYSQL_WAIT_WRITE)
        pfd.events |= POLLOUT;
    if (wanted & MYSQL_WAIT_EXCEPT)
        pfd.events |= POLLPRI;
    const int count = ::poll(&pfd, 1, timeoutMs);
    if (count <= 0)
        return 0;
    // An error or hang-up is handed over as the awaited event: the library
    // then meets the failure itself and reports it.
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
        return wanted & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
    int ready = 0;
    if (pfd.revents & POLLIN)
        ready |= MYSQL_WAIT_READ;
    if (pfd.revents & POLLOUT)
        ready |= MYSQL_WAIT_WRITE;
    if (pfd.revents & POLLPRI)
        ready |= MYSQL_WAIT_EXCEPT;
    return ready;
#endif
}

} // namespace

// Who still uses a bridge. Shared by the bridge, its uses and its queued
// tasks, so that it outlives the bridge itself.
struct DatabaseBridge::Life
{
    QMutex mutex;
    QWaitCondition released;
    DatabaseBridge* bridge = nullptr; // null once the bridge is being destroyed
    int uses = 0;
    bool deleteWhenIdle = false;
    bool deletePosted = false;
};

// Marks the bridge's connection as running a statement for as long as it
// lives, from the send to the last result read: what
// cancelRunningStatement() may stop. Made under the bridge lock.
class DatabaseBridge::StatementScope
{
public:
    explicit StatementScope(DatabaseBridge* bridge)
        : m_bridge(bridge)
    {
        QMutexLocker locker(&m_bridge->m_statementMutex);
        m_bridge->m_statementRunning = true;
        m_bridge->m_statementThread = QThread::currentThreadId();
        ++m_bridge->m_statementSerial;
    }
    ~StatementScope()
    {
        // Waits for a stop being sent, so that it cannot reach a later statement.
        m_bridge->publishTransactionState();
        QMutexLocker locker(&m_bridge->m_statementMutex);
        m_bridge->m_statementRunning = false;
    }

    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

private:
    DatabaseBridge* m_bridge;
};

// Makes the session's character set utf8mb4 for one write of the program,
// whose texts are UTF-8, and puts the session's own back when it ends, under
// the same hold of the bridge lock: a SET NAMES of the user (in a query tab)
// keeps holding for the user's own statements and never has the program
// store its text mis-encoded. A write that sets the character set itself
// (SET NAMES utf8mb4 of a script run) keeps what it set.
class DatabaseBridge::ProgramCharsetScope
{
public:
    explicit ProgramCharsetScope(DatabaseBridge* bridge)
        : m_bridge(bridge)
    {
        // Without session tracking a change would go unseen: the setting
        // is read every time.
        if (!m_bridge->m_mysql
            || (m_bridge->m_schemaTracked && m_bridge->m_charsetKnown == kAllCharsetVariables
                && m_bridge->m_charsetOther == 0))
            return;
        const QueryResult current = m_bridge->queryLocked(
            "SELECT @@character_set_client, @@character_set_connection, @@character_set_results, "
            "@@collation_connection",
            true);
        if (!current.error.isEmpty() || current.rows.isEmpty() || current.rows.first().size() < 4) {
            m_error = current.error.isEmpty() ? notConnectedText() : current.error;
            return;
        }
        const QVariantList& values = current.rows.first();
        m_bridge->m_charsetKnown = kAllCharsetVariables;
        m_bridge->m_charsetOther = 0;
        for (int i = 0; i < 3; ++i) {
            if (values.at(i).toString() != QLatin1String("utf8mb4"))
                m_bridge->m_charsetOther |= quint8(1 << i);
        }
        if (m_bridge->m_charsetOther == 0)
            return;
        const QString client = values.at(0).toString();
        const QVariant results = values.at(2);
        const QByteArray restore =
            QStringLiteral("SET character_set_client = %1, character_set_results = %2, collation_connection = %3")
                .arg(sqlNameLiteral(client),
                     results.isNull() ? QStringLiteral("NULL") : sqlNameLiteral(results.toString()),
                     sqlNameLiteral(values.at(3).toString()))
                .toUtf8();
        if (!m_bridge->runOwnStatement(QByteArrayLiteral("SET NAMES utf8mb4"))) {
            m_error = QStringLiteral("The session's character set %1 could not be set to utf8mb4: %2")
                          .arg(client, m_bridge->m_mysql ? QString::fromUtf8(mysql_error(m_bridge->m_mysql))
                                                         : notConnectedText());
            return;
        }
        m_restore = restore;
        m_session = m_bridge->m_sessionNumber;
        m_reports = m_bridge->m_charsetReports;
        m_bridge->noteProgramCharsetSwitch(
            (client != QLatin1String("utf8mb4") ? client : values.at(1).toString()).toUtf8());
    }

    ~ProgramCharsetScope()
    {
        // A new session starts in utf8mb4; a write that set the character
        // set itself keeps it.
        if (m_restore.isEmpty() || !m_bridge->m_mysql || m_bridge->m_sessionNumber != m_session
            || m_bridge->m_charsetReports != m_reports)
            return;
        if (!m_bridge->runOwnStatement(m_restore)) {
            qWarning().noquote() << "[DatabaseBridge] The session's character set could not be put back:"
                                 << (m_bridge->m_mysql ? mysql_error(m_bridge->m_mysql) : "not connected");
            m_bridge->m_charsetKnown = 0;
        }
    }

    ProgramCharsetScope(const ProgramCharsetScope&) = delete;
    ProgramCharsetScope& operator=(const ProgramCharsetScope&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    DatabaseBridge* m_bridge;
    QString m_error;
    QByteArray m_restore; // empty: nothing was changed
    quint64 m_session = 0;
    quint64 m_reports = 0;
};

// Runs `work` in the bridge's queue, on the background pool, and hands its
// result over through the future. `work` holds what it needs (the bridge's
// life, never the bridge itself).
template<typename T, typename Work>
QFuture<T> DatabaseBridge::queueTask(Work&& work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    m_queue->enqueue([promise, work = std::forward<Work>(work)]() mutable {
        if constexpr (std::is_void_v<T>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
    return future;
}

DatabaseBridge::UseGuard::UseGuard(std::shared_ptr<Life> life, DatabaseBridge* bridge)
    : m_life(std::move(life))
    , m_bridge(bridge)
{
}

DatabaseBridge::UseGuard::UseGuard(const UseGuard& other)
{
    if (!other.m_bridge)
        return;
    // The other guard's use keeps the bridge alive while this one is taken.
    QMutexLocker locker(&other.m_life->mutex);
    ++other.m_life->uses;
    m_life = other.m_life;
    m_bridge = other.m_bridge;
}

DatabaseBridge::UseGuard::UseGuard(UseGuard&& other) noexcept
    : m_life(std::move(other.m_life))
    , m_bridge(other.m_bridge)
{
    other.m_bridge = nullptr;
}

DatabaseBridge::UseGuard& DatabaseBridge::UseGuard::operator=(UseGuard other) noexcept
{
    std::swap(m_life, other.m_life);
    std::swap(m_bridge, other.m_bridge);
    return *this;
}

DatabaseBridge::UseGuard::~UseGuard()
{
    reset();
}

void DatabaseBridge::UseGuard::reset()
{
    if (!m_bridge)
        return;
    {
        QMutexLocker locker(&m_life->mutex);
        if (--m_life->uses == 0) {
            if (!m_life->bridge) {
                m_life->released.wakeAll();
            } else if (m_life->deleteWhenIdle && !m_life->deletePosted) {
                m_life->deletePosted = true;
                m_life->bridge->deleteLater(); // thread-safe: runs on the bridge's thread
            }
        }
    }
    m_life.reset();
    m_bridge = nullptr;
}

DatabaseBridge::UseGuard DatabaseBridge::tryAcquire(const std::shared_ptr<Life>& life)
{
    QMutexLocker locker(&life->mutex);
    if (!life->bridge || life->deleteWhenIdle)
        return UseGuard();
    ++life->uses;
    return UseGuard(life, life->bridge);
}

DatabaseBridge::UseGuard DatabaseBridge::acquireUse()
{
    return tryAcquire(m_life);
}

void DatabaseBridge::deleteLaterWhenIdle()
{
    QMutexLocker locker(&m_life->mutex);
    m_life->deleteWhenIdle = true;
    if (m_life->uses == 0 && !m_life->deletePosted) {
        m_life->deletePosted = true;
        deleteLater();
    }
}

DatabaseBridge::DatabaseBridge(QObject* parent)
    : QObject(parent)
    , m_queue(std::make_shared<SerialTaskQueue>(backgroundTaskPool()))
    , m_life(std::make_shared<Life>())
{
    m_life->bridge = this;
}

DatabaseBridge::~DatabaseBridge()
{
    m_cancelled.store(true, std::memory_order_release);
    stopSshTunnel();
    {
        // Queued tasks that have not started find the bridge gone; running
        // ones and held uses are waited for.
        QMutexLocker locker(&m_life->mutex);
        m_life->bridge = nullptr;
        while (m_life->uses > 0)
            m_life->released.wait(&m_life->mutex);
    }
    QMutexLocker locker(&m_mutex);
    closeHandle();
}

ConnectionInfo DatabaseBridge::connectionInfo() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_connectionInfo;
}

bool DatabaseBridge::isCancelled() const
{
    return m_cancelled.load(std::memory_order_acquire);
}

QString DatabaseBridge::lastError() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_lastError;
}

void DatabaseBridge::setLastError(const QString& text)
{
    QMutexLocker locker(&m_stateMutex);
    m_lastError = text;
}

void DatabaseBridge::postQueryExecuted(const QString& sql)
{
    QMetaObject::invokeMethod(this, "queryExecuted", Qt::QueuedConnection, Q_ARG(QString, sql));
}

// ---------------------------------------------------------------------------
// Connecting and closing

QFuture<bool> DatabaseBridge::connectAsync(const ConnectionInfo& info)
{
    m_cancelled.store(false, std::memory_order_release);
    return queueTask<bool>([life = m_life, info]() -> bool {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return false;
        DatabaseBridge* self = use.bridge();
        MySqlThreadGuard threadGuard;
        QMutexLocker locker(&self->m_mutex);
        return self->connectLocked(info);
    });
}

bool DatabaseBridge::connectSync(const ConnectionInfo& info)
{
    m_cancelled.store(false, std::memory_order_release);
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    return connectLocked(info);
}

void DatabaseBridge::cancelConnection()
{
    m_cancelled.store(true, std::memory_order_release);
    stopSshTunnel();
}

QFuture<void> DatabaseBridge::disconnectAsync()
{
    cancelConnection();
    return queueTask<void>([life = m_life] {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return;
        DatabaseBridge* self = use.bridge();
        {
            QMutexLocker locker(&self->m_mutex);
            self->closeHandle();
        }
        self->stopSshTunnel();
        emit self->disconnected();
    });
}

QFuture<DatabaseBridge::SessionReopen> DatabaseBridge::reopenLostSession()
{
    return queueTask<SessionReopen>([life = m_life]() -> SessionReopen {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return SessionReopen::Unavailable;
        DatabaseBridge* self = use.bridge();
        MySqlThreadGuard threadGuard;
        {
            QMutexLocker locker(&self->m_mutex);
            // A lost session that held settings of the caller's own is left
            // to the next statement, whose reconnect says they are gone.
            if (self->m_mysql && (!self->m_sessionLost || self->m_sessionStateChanged))
                return SessionReopen::Open;
            if (self->isCancelled() || self->m_connectionInfo.host.isEmpty()) {
                self->setLastError(notConnectedText());
                return SessionReopen::Unavailable;
            }
            if (self->m_transactionLost) {
                self->setLastError(QStringLiteral("The connection was lost inside a transaction, which has to be "
                                                  "ended (committed or rolled back) first."));
                return SessionReopen::Unavailable;
            }
        }
        // A direct connection is tried without the lock first; through SSH
        // the connect itself starts the tunnel again.
        const SideConnectionTarget target = self->sideTarget(false);
        if (!target.profile.useSsh) {
            const SideConnection probe(target);
            if (!probe.isOpen()) {
                self->setLastError(probe.errorText());
                return SessionReopen::Unavailable;
            }
        }
        QMutexLocker locker(&self->m_mutex);
        // Another user of the bridge may have opened it meanwhile.
        if (self->m_mysql && (!self->m_sessionLost || self->m_sessionStateChanged))
            return SessionReopen::Open;
        if (self->isCancelled() || self->m_transactionLost)
            return SessionReopen::Unavailable;
        return self->reconnect() ? SessionReopen::Reopened : SessionReopen::Unavailable;
    });
}

bool DatabaseBridge::connectLocked(const ConnectionInfo& info)
{
    qDebug().noquote() << "[DatabaseBridge] Connecting to" << info.host;
    if (&info != &m_connectionInfo) {
        QMutexLocker locker(&m_stateMutex);
        m_connectionInfo = info;
    }
    closeHandle();

    m_mysql = mysql_init(nullptr);
    if (!m_mysql) {
        setLastError(QStringLiteral("Could not start the MariaDB client library."));
        return false;
    }

    applyClientOptions(m_mysql);

    QByteArray host = m_connectionInfo.host.toUtf8();
    unsigned int port = unsigned(m_connectionInfo.port);
    QByteArray socket;
    qDebug().noquote() << "[DatabaseBridge] Connecting to host:" << m_connectionInfo.host << "Port:" << port;

    if (m_connectionInfo.useSsh) {
        if (!startSshTunnel()) {
            closeHandle();
            return false;
        }
        // "localhost" with a socket path: the client library takes the socket.
        socket = QFile::encodeName(m_tunnel.socketPath());
        host = QByteArrayLiteral("localhost");
        port = 0;
        qDebug().noquote() << "[DatabaseBridge] Using SSH Tunnel on socket" << socket;
    }

    if (!realConnect(host, port, socket)) {
        // A cancelled attempt leaves the last error as it was.
        if (!isCancelled())
            setLastError(connectFailureText(m_mysql));
        closeHandle();
        return false;
    }

    const bool programCharset = mysql_set_character_set(m_mysql, "utf8mb4") == 0;
    qDebug().noquote() << "[DatabaseBridge] Connected with charset:" << mysql_character_set_name(m_mysql);
    startSessionTracking();
    ++m_sessionNumber;
    m_charsetKnown = programCharset ? kAllCharsetVariables : 0;
    m_charsetOther = 0;
    m_charsetSwitchNoted = false;
    {
        QMutexLocker locker(&m_statementMutex);
        m_sessionId = mysql_thread_id(m_mysql);
    }
    return true;
}

// Has the server report, with each statement's answer, the database the
// session is in and whether the session's state changed: the reconnect
// restores the first and refuses to hide the loss of the second. Servers
// without session tracking simply refuse; the bridge then works without.
void DatabaseBridge::startSessionTracking()
{
    static const QByteArray track = QByteArrayLiteral(
        "SET SESSION session_track_schema = ON, session_track_state_change = ON");
    m_schemaTracked = mysql_real_query(m_mysql, track.constData(), (unsigned long)track.size()) == 0;
    if (!m_schemaTracked)
        qDebug().noquote() << "[DatabaseBridge] No session tracking:" << mysql_error(m_mysql);
    else
        drainPendingResults(nullptr);
    const QString schema = m_mysql->db ? QString::fromUtf8(m_mysql->db) : QString();
    publishQuotingMode();
    QMutexLocker locker(&m_stateMutex);
    m_currentSchema = schema;
    m_sessionStateChanged = false;
}

// mysql_real_connect, driven step by step so that a cancel ends it at once
// instead of after the connect time-out.
bool DatabaseBridge::realConnect(const QByteArray& host, unsigned int port, const QByteArray& socket)
{
    const QByteArray user = m_connectionInfo.username.toUtf8();
    const QByteArray password = m_connectionInfo.password.toUtf8();
    const QByteArray schema = m_connectionInfo.database.toUtf8();
    const unsigned long flags = CLIENT_MULTI_STATEMENTS | CLIENT_FOUND_ROWS;

    // The library runs the connect on a stack of its own; the TLS handshake
    // and authentication plugins need more than its default.
    const size_t connectStack = 256 * 1024;
    mysql_options(m_mysql, MYSQL_OPT_NONBLOCK, &connectStack);
    MYSQL* connected = nullptr;
    int status = mysql_real_connect_start(&connected, m_mysql, host.constData(), user.constData(),
                                          password.constData(),
                                          m_connectionInfo.database.isEmpty() ? nullptr : schema.constData(),
                                          port, socket.isEmpty() ? nullptr : socket.constData(), flags);
    bool cancelled = false;
    while (status != 0) {
        int ready = 0;
        const bool timed = status & MYSQL_WAIT_TIMEOUT;
        const QDeadlineTimer deadline = timed ? QDeadlineTimer(qint64(mysql_get_timeout_value_ms(m_mysql)))
                                              : QDeadlineTimer(QDeadlineTimer::Forever);
        for (;;) {
            if (isCancelled()) {
                // Resuming with a time-out makes the library give up cleanly.
                cancelled = true;
                ready = MYSQL_WAIT_TIMEOUT;
                break;
            }
            const qint64 remaining = deadline.remainingTime();
            if (timed && remaining == 0) {
                ready = MYSQL_WAIT_TIMEOUT;
                break;
            }
            const int slice = remaining < 0 ? kCancelPollMs : int(qMin<qint64>(remaining, kCancelPollMs));
            ready = waitForSocket(mysql_get_socket(m_mysql), status, slice);
            if (ready)
                break;
        }
        status = mysql_real_connect_cont(&connected, m_mysql, ready);
    }
    return connected && !cancelled;
}

bool DatabaseBridge::reconnect()
{
    qDebug().noquote() << "[DatabaseBridge] Attempting to reconnect...";
    // The server reports the schema chosen by USE as it changes; a new
    // session starts in the profile's one, so the current one is restored.
    const QString schema = m_currentSchema;
    if (!connectLocked(m_connectionInfo))
        return false;
    if (schema.isEmpty() || schema == m_currentSchema)
        return true;
    const QByteArray use = (QStringLiteral("USE ") + quotedName(schema)).toUtf8();
    if (mysql_real_query(m_mysql, use.constData(), (unsigned long)use.size()) != 0) {
        // Repeating a statement in another schema could write to the wrong table.
        setLastError(QStringLiteral("Could not restore the current database %1 after reconnecting: %2")
                         .arg(schema, QString::fromUtf8(mysql_error(m_mysql))));
        closeHandle();
        return false;
    }
    drainPendingResults(nullptr);
    QMutexLocker locker(&m_stateMutex);
    m_currentSchema = schema;
    return true;
}

void DatabaseBridge::closeHandle()
{
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
    m_sessionLost = false;
    m_transactionLost = false;
    m_sessionStateChanged = false;
    m_schemaTracked = false;
    m_callerTableLocks = false; // the server ends them with the session
    m_inTransaction.store(false);
    QMutexLocker locker(&m_statementMutex);
    m_sessionId = 0;
}

bool DatabaseBridge::startSshTunnel()
{
    switch (m_tunnel.start(m_connectionInfo, m_cancelled)) {
    case SshTunnel::Outcome::Up:
        return true;
    case SshTunnel::Outcome::Failed:
        setLastError(m_tunnel.errorString());
        return false;
    case SshTunnel::Outcome::Stopped:
        // Cancelled or stopped from another thread: the last error stays.
        return false;
    }
    return false;
}

void DatabaseBridge::stopSshTunnel()
{
    m_tunnel.stop();
}

// ---------------------------------------------------------------------------
// Statements

bool DatabaseBridge::isSafeToRepeat(const QByteArray& statement, bool backslashEscapes)
{
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement, backslashEscapes);
    if (heads.isEmpty())
        return false;
    for (const SqlStatementHead& head : heads) {
        if (head.executableComment || head.words.isEmpty())
            return false;
        const QByteArray& first = head.words.first();
        const QByteArray second = head.words.value(1);
        if (first == "SELECT" || first == "SHOW" || first == "DESCRIBE" || first == "DESC" || first == "USE")
            continue;
        if (first == "EXPLAIN" && second != "ANALYZE")
            continue;
        if (first == "START" && second == "TRANSACTION")
            continue;
        // BEGIN alone; "BEGIN NOT ATOMIC" opens a compound statement.
        if (first == "BEGIN" && !head.more && (head.words.size() == 1 || (head.words.size() == 2 && second == "WORK")))
            continue;
        return false;
    }
    // A read that writes: a stored function, a sequence, an assignment.
    RepetitionContext session;
    session.backslashEscapes = backslashEscapes;
    return !repeatingChangesData(QString::fromUtf8(statement), session);
}

bool DatabaseBridge::endsTransaction(const QByteArray& statement)
{
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement, true, 1);
    if (heads.isEmpty() || heads.first().words.isEmpty())
        return false;
    const QList<QByteArray>& words = heads.first().words;
    if (words.first() == "COMMIT")
        return true;
    return words.first() == "ROLLBACK" && !words.contains("TO");
}

bool DatabaseBridge::transactionOpen() const
{
    if (!m_mysql)
        return false;
    // A lost session's status is stale: what counts then is whether a
    // transaction was open when it was lost and has not been ended since.
    if (m_sessionLost)
        return m_transactionLost;
    const unsigned int status = m_mysql->server_status;
    return (status & SERVER_STATUS_IN_TRANS) || !(status & SERVER_STATUS_AUTOCOMMIT);
}

void DatabaseBridge::noteConnectionError(bool transactionWasOpen)
{
    if (!m_mysql || !isLostConnection(mysql_errno(m_mysql)))
        return;
    if (!m_sessionLost) {
        m_sessionLost = true;
        m_transactionLost = transactionWasOpen;
    }
}

// Sends a text by its byte length. On a lost connection it reconnects and
// sends the text once more only when nothing can be lost, doubled or run
// without the session's settings by it.
bool DatabaseBridge::sendStatement(const QByteArray& statement, bool allowRepeat, QString* errorText,
                                   bool builtFromValues)
{
    m_answerLost = false;
    const bool wasOpen = transactionOpen();
    m_sendLostCode = 0;
    bool sent = mysql_real_query(m_mysql, statement.constData(), (unsigned long)statement.size()) == 0;
    if (!sent) {
        const unsigned int code = mysql_errno(m_mysql);
        const bool escapes = !(m_mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
        if (isLostConnection(code))
            m_sendLostCode = code;
        noteConnectionError(wasOpen);
        m_answerLost = code == kServerLost;
        const bool settingsLost = m_sessionStateChanged;
        if (isLostConnection(code) && allowRepeat && !wasOpen
            && (settingsLost || code == kServerGone || isSafeToRepeat(statement, escapes))) {
            const QString lostText = QString::fromUtf8(mysql_error(m_mysql));
            if (!reconnect()) {
                *errorText = isCancelled() ? lostText
                                           : QStringLiteral("%1 (reconnecting failed: %2)").arg(lostText, lastError());
                return false;
            }
            if (settingsLost) {
                // On the new session the statement would run without the
                // settings the caller made (an sql_mode, a variable, a
                // temporary table, a lock): say so instead of hiding it.
                *errorText = QStringLiteral("%1. The connection was opened anew, and the settings of the lost "
                                            "session (session variables, user variables, temporary tables, table "
                                            "locks) are gone with it, so the statement was not run again.")
                                 .arg(lostText);
                return false;
            }
            // It may have run, and a name the server knows may be a stored
            // function here (a keyword such as COLUMNS gives way to one):
            // such a read is reported lost, never run twice.
            if (code == kServerLost && callsStoredFunction(statement, escapes)) {
                *errorText = lostText;
                return false;
            }
            sent = mysql_real_query(m_mysql, statement.constData(), (unsigned long)statement.size()) == 0;
            if (sent) {
                m_sendLostCode = 0; // it ran once, on the new session
            } else {
                noteConnectionError(false);
                m_answerLost = m_answerLost || mysql_errno(m_mysql) == kServerLost;
            }
        }
    }
    if (m_mysql && !builtFromValues && endsTransaction(statement))
        m_transactionLost = false;
    if (!sent) {
        *errorText = QString::fromUtf8(mysql_error(m_mysql));
        return false;
    }
    m_answerLost = false;
    noteSessionState();
    if (!builtFromValues)
        noteTableLocks(statement);
    return true;
}

// Moves to the text's next result (mysql_next_result) and notes what it
// changed in the session.
int DatabaseBridge::nextResult()
{
    const int status = mysql_next_result(m_mysql);
    if (status == 0)
        noteSessionState();
    return status;
}

// Reads what the server reported of the latest statement's effect on the
// session: a new current database is remembered for the reconnect and the
// side connections; any other change (variables, temporary tables,
// prepared statements) means a new session would lack it.
void DatabaseBridge::noteSessionState()
{
    publishQuotingMode();
    if (!(m_mysql->server_status & SERVER_SESSION_STATE_CHANGED))
        return;
    const bool variablesReported = noteSessionCharset();
    const char* data = nullptr;
    size_t length = 0;
    if (mysql_session_track_get_first(m_mysql, SESSION_TRACK_SCHEMA, &data, &length) == 0) {
        const QString schema = QString::fromUtf8(data, qsizetype(length));
        QMutexLocker locker(&m_stateMutex);
        m_currentSchema = schema;
        return;
    }
    // A change the server did not name (a user variable, or a variable it
    // does not report) may have been a character set too.
    if (!variablesReported)
        m_charsetKnown = 0;
    m_sessionStateChanged = true;
}

// The server names each system variable it reports, then its value.
bool DatabaseBridge::noteSessionCharset()
{
    const char* data = nullptr;
    size_t length = 0;
    if (mysql_session_track_get_first(m_mysql, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) != 0)
        return false;
    do {
        const quint8 bit = charsetVariableBit(QByteArrayView(data, qsizetype(length)));
        if (mysql_session_track_get_next(m_mysql, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) != 0)
            break;
        if (bit == 0)
            continue;
        ++m_charsetReports;
        m_charsetKnown |= bit;
        if (QByteArrayView(data, qsizetype(length)) == "utf8mb4")
            m_charsetOther &= quint8(~bit);
        else
            m_charsetOther |= bit;
        m_charsetSwitchNoted = false;
    } while (mysql_session_track_get_next(m_mysql, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) == 0);
    return true;
}

// Reads and frees every further result of the text, adding the positive
// affected-row counts to the total when one is given. Returns the last
// mysql_next_result() status: -1 when all were read, above 0 on an error.
int DatabaseBridge::drainPendingResults(quint64* affectedTotal)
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

QueryResult DatabaseBridge::executeNativeQuerySync(const QString& sql)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    postQueryExecuted(sql);
    return queryLocked(sql.toUtf8(), true);
}

QueryResult DatabaseBridge::executeNativeQueryInDatabaseSync(const QString& database, const QString& sql)
{
    return queryInDatabase(database, sql, false);
}

QueryResult DatabaseBridge::executeSingleStatementSync(const QString& database, const QString& sql)
{
    return queryInDatabase(database, sql, true);
}

QueryResult DatabaseBridge::queryInDatabase(const QString& database, const QString& sql, bool oneStatement)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    postQueryExecuted(sql);
    if (!m_mysql)
        return notConnectedResult();
    QueryResult result;
    if (!selectDatabase(database, &result.error) || (oneStatement && !refuseMultiStatements(&result.error)))
        return result;
    // A single statement is never sent again: a new session would take
    // several.
    result = queryLocked(sql.toUtf8(), !oneStatement);
    describeSession(result);
    // A session that cannot take the option back is lost; the next
    // statement opens a new one, which has it.
    if (oneStatement && m_mysql && mysql_set_server_option(m_mysql, MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0)
        noteConnectionError(transactionOpen());
    return result;
}

bool DatabaseBridge::refuseMultiStatements(QString* errorText)
{
    // Nothing of the statement has gone out yet: a session found lost here
    // is opened anew (as for any statement that was not sent) unless that
    // would hide a lost transaction or lost settings.
    const bool wasOpen = transactionOpen();
    if (mysql_set_server_option(m_mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF) == 0)
        return true;
    const unsigned int code = mysql_errno(m_mysql);
    noteConnectionError(wasOpen);
    *errorText = QString::fromUtf8(mysql_error(m_mysql));
    if (!isLostConnection(code) || wasOpen || m_sessionStateChanged)
        return false;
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

void DatabaseBridge::describeSession(QueryResult& result) const
{
    result.answerLost =
        m_answerLost || (m_mysql && !result.error.isEmpty() && mysql_errno(m_mysql) == kServerLost);
    if (!m_mysql)
        return;
    result.backslashEscapes = !(m_mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
    if (m_schemaTracked && result.error.isEmpty())
        result.sessionDatabase = m_currentSchema;
}

void DatabaseBridge::publishQuotingMode()
{
    m_backslashEscapes.store(!m_mysql || !(m_mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES));
}

bool DatabaseBridge::backslashEscapes() const
{
    return m_backslashEscapes.load();
}

bool DatabaseBridge::callsStoredFunction(const QByteArray& statement, bool backslashEscapes)
{
    const QSet<QString> called = builtinNamesCalled(QString::fromUtf8(statement), backslashEscapes);
    if (called.isEmpty())
        return false;
    const QByteArray list = storedFunctionsStatement().toUtf8();
    if (mysql_real_query(m_mysql, list.constData(), (unsigned long)list.size()) != 0) {
        noteConnectionError(false);
        return true;
    }
    MYSQL_RES* set = mysql_store_result(m_mysql);
    if (!set)
        return true;
    bool found = false;
    while (MYSQL_ROW row = mysql_fetch_row(set)) {
        const unsigned long* lengths = mysql_fetch_lengths(set);
        found = found || (row[0] && called.contains(QString::fromUtf8(row[0], qsizetype(lengths[0])).toUpper()));
    }
    mysql_free_result(set);
    drainPendingResults(nullptr);
    return found;
}

bool DatabaseBridge::selectDatabase(const QString& database, QString* errorText)
{
    if (database.isEmpty())
        return true;
    // The server reports every change of the session's database: a USE of
    // the one it is in already would change nothing.
    if (m_schemaTracked && database == m_currentSchema)
        return true;
    const StatementScope running(this);
    const QByteArray use = (QStringLiteral("USE ") + quotedName(database)).toUtf8();
    if (!sendStatement(use, true, errorText)) {
        setLastError(*errorText);
        return false;
    }
    drainPendingResults(nullptr);
    return true;
}

// The buffered query's work, under the bridge lock.
QueryResult DatabaseBridge::queryLocked(const QByteArray& statement, bool allowRepeat)
{
    if (!m_mysql)
        return notConnectedResult();
    QueryResult result;
    const StatementScope running(this);
    if (!sendStatement(statement, allowRepeat, &result.error))
        return result;

    result.affectedRows = mysql_affected_rows(m_mysql);
    if (MYSQL_RES* set = mysql_store_result(m_mysql)) {
        CellRule::readResultSet(set, result);
        mysql_free_result(set);
    } else if (mysql_field_count(m_mysql) != 0) {
        result.error = QString::fromUtf8(mysql_error(m_mysql));
        noteConnectionError(transactionOpen());
        drainPendingResults(nullptr);
        return result;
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
    return result;
}

QFuture<QueryResult> DatabaseBridge::executeNativeQuery(const QString& sql)
{
    return executeNativeQueryInDatabase(QString(), sql);
}

QFuture<QueryResult> DatabaseBridge::executeNativeQueryInDatabase(const QString& database, const QString& sql)
{
    return queueTask<QueryResult>([life = m_life, database, sql]() -> QueryResult {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return notConnectedResult();
        return use.bridge()->executeNativeQueryInDatabaseSync(database, sql);
    });
}

bool DatabaseBridge::executeScriptSync(const QString& sql, bool emitSignal)
{
    return executeScriptSync(sql, emitSignal, nullptr);
}

bool DatabaseBridge::executeScriptSync(const QString& sql, bool emitSignal, int* completed)
{
    QString shown;
    if (emitSignal)
        shown = sql.size() <= 200 ? sql : sql.left(200) + QStringLiteral("… (%1 bytes)").arg(sql.size());
    return runScript(sql.toUtf8(), emitSignal ? &shown : nullptr, completed);
}

bool DatabaseBridge::executeScriptSync(const QByteArray& sql, bool emitSignal, int* completed)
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

// The script run behind both forms; `shown`, when given, is posted as the
// statement.
bool DatabaseBridge::runScript(const QByteArray& sql, const QString* shown, int* completed)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    if (completed)
        *completed = 0;
    if (shown)
        postQueryExecuted(*shown);
    if (!m_mysql) {
        setLastError(notConnectedText());
        return false;
    }
    const StatementScope running(this);
    QString error;
    if (!sendStatement(sql, true, &error)) {
        setLastError(error);
        return false;
    }
    // Each result is one statement that succeeded; the first failure ends
    // the text on the server.
    int succeeded = 1;
    do {
        if (MYSQL_RES* result = mysql_store_result(m_mysql))
            mysql_free_result(result);
    } while (nextResult() == 0 && ++succeeded);
    if (completed)
        *completed = succeeded;
    if (mysql_errno(m_mysql) != 0) {
        setLastError(QString::fromUtf8(mysql_error(m_mysql)));
        noteConnectionError(transactionOpen());
        if (!m_sessionLost)
            drainPendingResults(nullptr);
        return false;
    }
    return true;
}

bool DatabaseBridge::isSessionLost()
{
    QMutexLocker locker(&m_mutex);
    return m_mysql && m_sessionLost;
}

bool DatabaseBridge::restoreConnectionSync()
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    if (isCancelled())
        return false;
    if (!m_mysql)
        return !m_connectionInfo.host.isEmpty() && reconnect();
    // Reopens a lost session where a statement may do so; a session whose
    // settings went with it is opened anew too, but the probe that found it
    // fails, so the new one is asked once more.
    if (queryLocked("SELECT 1", true).error.isEmpty())
        return true;
    return m_mysql && !m_sessionLost && queryLocked("SELECT 1", false).error.isEmpty();
}

QFuture<bool> DatabaseBridge::restoreConnection()
{
    return queueTask<bool>([life = m_life]() -> bool {
        const UseGuard use = tryAcquire(life);
        return use && use.bridge()->restoreConnectionSync();
    });
}

QueryResult DatabaseBridge::executeShowCreateSync(const QString& sql, const QString& database, StreamTimeZone zone)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    postQueryExecuted(sql);
    if (!m_mysql)
        return notConnectedResult();

    const QueryResult mode = queryLocked("SELECT @@SESSION.sql_mode, @@SESSION.time_zone", false);
    if (!mode.error.isEmpty() || mode.rows.isEmpty())
        return mode;
    const QByteArray saved = mode.rows.first().value(0).toString().toUtf8();
    const bool utc = zone == StreamTimeZone::Utc;
    const QByteArray savedZone = mode.rows.first().value(1).toString().toUtf8();
    QueryResult result;
    if (!runOwnStatement(utc ? QByteArrayLiteral("SET SESSION sql_mode = '', SESSION time_zone = '+00:00'")
                             : QByteArrayLiteral("SET SESSION sql_mode = ''"))) {
        result.error = QString::fromUtf8(mysql_error(m_mysql));
        return result;
    }
    const QString ownSchema = m_currentSchema;
    const bool switchSchema = !database.isEmpty() && database != ownSchema;
    if (switchSchema && !runOwnStatement((QStringLiteral("USE ") + quotedName(database)).toUtf8())) {
        result.error = QString::fromUtf8(mysql_error(m_mysql));
    } else {
        result = queryLocked(sql.toUtf8(), false);
    }
    if (switchSchema && m_mysql) {
        // A session without a current database cannot get that back: it
        // stays in `database`, which the reconnect then restores.
        const bool restored = ownSchema.isEmpty()
                                  ? true
                                  : runOwnStatement((QStringLiteral("USE ") + quotedName(ownSchema)).toUtf8());
        QMutexLocker state(&m_stateMutex);
        m_currentSchema = ownSchema.isEmpty() ? database : ownSchema;
        if (!restored) {
            result = QueryResult();
            result.error = QStringLiteral("The session's database could not be restored: %1")
                               .arg(QString::fromUtf8(mysql_error(m_mysql)));
            return result;
        }
    }
    QByteArray restore = "SET SESSION sql_mode = " + sqlNameLiteral(QString::fromUtf8(saved)).toUtf8();
    if (utc)
        restore += ", SESSION time_zone = " + sqlNameLiteral(QString::fromUtf8(savedZone)).toUtf8();
    if (m_mysql && !runOwnStatement(restore)) {
        result = QueryResult();
        result.error = QStringLiteral("The session's sql_mode could not be restored: %1")
                           .arg(QString::fromUtf8(mysql_error(m_mysql)));
    }
    return result;
}

// A statement of the bridge's own that sets the session up for one
// operation and back again under the same hold of the lock: sent straight
// to the library (never repeated on a new session, and not counted as a
// change the caller made to the session).
bool DatabaseBridge::runOwnStatement(const QByteArray& statement)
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

QVariant DatabaseBridge::executeScalar(const QString& sql, const QString& database)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    if (!m_mysql)
        return QVariant();
    QString error;
    if (!selectDatabase(database, &error))
        return QVariant();
    const StatementScope running(this);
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
    }
    drainPendingResults(nullptr);
    return value;
}

void DatabaseBridge::appendParameter(QByteArray& text, const QVariant& value)
{
    if (value.isNull()) {
        text += "NULL";
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        // Bytes go in as a hex literal, never through a text decoding.
        text += "X'" + value.toByteArray().toHex() + '\'';
        return;
    case QMetaType::Bool:
        text += value.toBool() ? '1' : '0';
        return;
    // Integers go in as numbers: the server reads some types differently
    // from a text (a YEAR from the text '0' is 2000, from the number 0 it is
    // 0000).
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        text += QByteArray::number(value.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        text += QByteArray::number(value.toULongLong());
        return;
    default:
        break;
    }
    const QByteArray raw = value.toString().toUtf8();
    QByteArray escaped(raw.size() * 2 + 1, Qt::Uninitialized);
    const unsigned long length = mysql_real_escape_string(m_mysql, escaped.data(), raw.constData(),
                                                          (unsigned long)raw.size());
    escaped.truncate(qsizetype(length));
    text += '\'' + escaped + '\'';
}

bool DatabaseBridge::bindParameters(const QString& sql, const QList<QVariant>& params, QByteArray* text,
                                    QString* error)
{
    if (params.isEmpty()) {
        *text = sql.toUtf8();
        return true;
    }
    // A "?" is a placeholder only in the statement's code: one inside a
    // quoted name (`why?`), a string or a comment is text.
    QList<qsizetype> placeholders;
    placeholders.reserve(params.size());
    SqlScanOptions options;
    options.backslashEscapes = !(m_mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
    SqlScanner<QChar> scanner(sql.constData(), sql.size(), options);
    SqlPiece piece;
    while (scanner.next(piece)) {
        if (piece.kind != SqlPiece::Code)
            continue;
        for (qsizetype i = piece.begin; i < piece.end; ++i) {
            if (sql.at(i) == QLatin1Char('?'))
                placeholders.append(i);
        }
    }
    if (placeholders.size() != params.size()) {
        *error = QStringLiteral("Parameter count mismatch: Expected %1, got %2").arg(placeholders.size()).arg(params.size());
        return false;
    }
    text->clear();
    text->reserve(sql.size() + params.size() * 8);
    qsizetype from = 0;
    for (qsizetype i = 0; i < placeholders.size(); ++i) {
        *text += QStringView(sql).mid(from, placeholders.at(i) - from).toUtf8();
        appendParameter(*text, params.at(i));
        from = placeholders.at(i) + 1;
    }
    *text += QStringView(sql).mid(from).toUtf8();
    return true;
}

bool DatabaseBridge::executeUpdateSync(const QString& sql, const QList<QVariant>& params)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    if (!m_mysql) {
        setLastError(notConnectedText());
        return false;
    }

    QByteArray text;
    QString bindError;
    if (!bindParameters(sql, params, &text, &bindError)) {
        setLastError(bindError);
        return false;
    }

    QString error;
    const bool ok = updateLocked(text, false, &error);
    if (!ok) {
        // The statement is logged with its placeholders: values may be secrets.
        qDebug().noquote() << "SQL Error:" << error << " SQL:" << sql;
    }
    return ok;
}

bool DatabaseBridge::executeBuiltUpdateSync(const QByteArray& statement)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    if (!m_mysql) {
        setLastError(notConnectedText());
        return false;
    }
    QString error;
    const bool ok = updateLocked(statement, true, &error);
    if (!ok)
        qDebug().noquote() << "SQL Error:" << error;
    return ok;
}

// Sends one write under the bridge lock and reads its answer; a failure's
// text goes to `errorText` and lastError().
bool DatabaseBridge::updateLocked(const QByteArray& statement, bool builtFromValues, QString* errorText)
{
    QString& error = *errorText;
    // Every write through here is the program's own text, in UTF-8.
    const ProgramCharsetScope charset(this);
    if (!charset.ok()) {
        error = charset.error();
        setLastError(QStringLiteral("Query failed: %1").arg(error));
        return false;
    }
    const StatementScope running(this);
    bool ok = sendStatement(statement, true, &error, builtFromValues);
    if (ok) {
        // Rows or further results of the text are read and dropped, so the
        // connection stays in step; a later statement's failure fails the call.
        if (MYSQL_RES* result = mysql_store_result(m_mysql))
            mysql_free_result(result);
        if (mysql_errno(m_mysql) != 0 || drainPendingResults(nullptr) > 0) {
            ok = false;
            error = QString::fromUtf8(mysql_error(m_mysql));
            noteConnectionError(transactionOpen());
        }
    }
    if (!ok)
        setLastError(QStringLiteral("Query failed: %1").arg(error));
    return ok;
}

QFuture<bool> DatabaseBridge::executeUpdate(const QString& sql, const QList<QVariant>& params)
{
    return queueTask<bool>([life = m_life, sql, params]() -> bool {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return false;
        return use.bridge()->executeUpdateSync(sql, params);
    });
}

namespace {

// Why a unit or a transaction of the program's own is not started: it would
// commit or join what another user of the connection has open.
QString transactionOpenText()
{
    return QStringLiteral("The connection is inside a transaction that was started elsewhere on it (for example "
                          "in a query tab). Commit or roll back that transaction first; nothing was changed.");
}

} // namespace

bool DatabaseBridge::beginTransaction()
{
    QMutexLocker locker(&m_mutex);
    if (!m_mysql)
        return false;
    // The same check as a write unit's: the caller's COMMIT would end the
    // other user's transaction too.
    if (transactionOpen()) {
        setLastError(transactionOpenText());
        return false;
    }
    const bool ok = mysql_autocommit(m_mysql, 0) == 0;
    if (!ok)
        noteConnectionError(false);
    publishTransactionState();
    return ok;
}

bool DatabaseBridge::commitTransaction()
{
    return endTransaction(true);
}

bool DatabaseBridge::rollbackTransaction()
{
    return endTransaction(false);
}

bool DatabaseBridge::endTransaction(bool commit)
{
    QMutexLocker locker(&m_mutex);
    if (!m_mysql)
        return false;
    const bool ok = (commit ? mysql_commit(m_mysql) : mysql_rollback(m_mysql)) == 0;
    if (!ok)
        noteConnectionError(true);
    mysql_autocommit(m_mysql, 1);
    m_transactionLost = false; // the transaction has ended, whatever the outcome
    publishTransactionState();
    return ok;
}

// ---------------------------------------------------------------------------
// Write units

namespace {

using UnitStatus = WriteUnitResult::Status;

// At most this many warning texts are kept; the count covers all of them.
constexpr int kKeptWarnings = 10;

QString tableLocksText()
{
    return QStringLiteral("The connection holds table locks taken elsewhere on it with LOCK TABLES (for example in "
                          "a query tab), which this change would release. Run UNLOCK TABLES there first; nothing was "
                          "changed.");
}

// A statement of a unit on a table without transactions: the failure's
// status once the statements before `index` were kept by the server.
UnitStatus keptStatus(int index)
{
    return index > 0 ? UnitStatus::PartlyKept : UnitStatus::RolledBack;
}

// The largest text of checks sent at once, well below the server's smallest
// packet limit.
constexpr qsizetype kCheckTextBytes = 1024 * 1024;

constexpr unsigned int kNonTransactionalNotRolledBack = 1196;
constexpr unsigned int kDatabaseAccessDenied = 1044;
constexpr unsigned int kTableAccessDenied = 1142;

} // namespace

void DatabaseBridge::noteProgramCharsetSwitch(const QByteArray& sessionCharset)
{
    if (m_charsetSwitchNoted)
        return;
    m_charsetSwitchNoted = true;
    const QString note =
        QStringLiteral("The session's character set is %1 (character_set_client, set on this connection, for "
                       "example by SET NAMES in a query tab). The program's own writes are sent with SET NAMES "
                       "utf8mb4, in which their text is encoded, and the session's setting is put back after each.")
            .arg(QString::fromUtf8(sessionCharset));
    qInfo().noquote() << "[DatabaseBridge]" << note;
    postQueryExecuted(note);
}

void DatabaseBridge::noteTableLocks(const QByteArray& statement)
{
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement);
    for (const SqlStatementHead& head : heads) {
        const QByteArray first = head.words.value(0);
        const QByteArray second = head.words.value(1);
        const bool tables = second == "TABLES" || second == "TABLE";
        if (first == "LOCK" && tables) {
            // Table locks live only as long as the session.
            m_sessionStateChanged = true;
            m_callerTableLocks = true;
        } else if ((first == "UNLOCK" && tables) || (first == "START" && second == "TRANSACTION")
                   || (first == "BEGIN" && !head.more
                       && (head.words.size() == 1 || (head.words.size() == 2 && second == "WORK")))) {
            m_callerTableLocks = false;
        }
    }
}

void DatabaseBridge::publishTransactionState()
{
    m_inTransaction.store(transactionOpen());
}

bool DatabaseBridge::isInTransaction() const
{
    return m_inTransaction.load();
}

QString DatabaseBridge::currentDatabase() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_currentSchema;
}

// Adds the latest statement's warnings to the result: all of them to the
// count, the first ones' texts to the list. Sent straight to the library:
// SHOW WARNINGS changes nothing, and it does not clear what it shows.
void DatabaseBridge::readWarnings(WriteUnitResult& result)
{
    const unsigned int count = mysql_warning_count(m_mysql);
    if (count == 0)
        return;
    result.warningCount += count;
    if (result.warnings.size() >= kKeptWarnings)
        return;
    static const QByteArray show = QByteArrayLiteral("SHOW WARNINGS");
    if (mysql_real_query(m_mysql, show.constData(), (unsigned long)show.size()) != 0)
        return;
    if (MYSQL_RES* set = mysql_store_result(m_mysql)) {
        while (MYSQL_ROW row = mysql_fetch_row(set)) {
            if (result.warnings.size() >= kKeptWarnings || mysql_num_fields(set) < 3)
                break;
            const unsigned long* lengths = mysql_fetch_lengths(set);
            auto cell = [&](int i) { return row[i] ? QString::fromUtf8(row[i], qsizetype(lengths[i])) : QString(); };
            result.warnings.append(QStringLiteral("%1 %2: %3").arg(cell(0), cell(1), cell(2)));
        }
        mysql_free_result(set);
    }
}

void DatabaseBridge::failUnit(WriteUnitResult& result, WriteUnitResult::Status status, int index,
                              const QString& error)
{
    result.status = status;
    result.failedIndex = index;
    result.error = error;
    result.errorCode = m_mysql ? mysql_errno(m_mysql) : 0;
    setLastError(error);
}

bool DatabaseBridge::rollbackUndidAll()
{
    const bool sent = runOwnStatement(QByteArrayLiteral("ROLLBACK"));
    publishTransactionState();
    if (!sent || mysql_warning_count(m_mysql) == 0)
        return true;
    static const QByteArray show = QByteArrayLiteral("SHOW WARNINGS");
    if (mysql_real_query(m_mysql, show.constData(), (unsigned long)show.size()) != 0)
        return true;
    bool undone = true;
    if (MYSQL_RES* set = mysql_store_result(m_mysql)) {
        while (MYSQL_ROW row = mysql_fetch_row(set)) {
            if (mysql_num_fields(set) >= 2 && row[1]
                && QByteArrayView(row[1]) == QByteArray::number(kNonTransactionalNotRolledBack))
                undone = false;
        }
        mysql_free_result(set);
    }
    return undone;
}

DatabaseBridge::UnitStep DatabaseBridge::runUnitStatement(const WriteStatement& statement, bool allowRepeat,
                                                          WriteUnitResult& result, QString* error)
{
    QByteArray text;
    if (!bindParameters(statement.sql, statement.params, &text, error))
        return UnitStep::NotBound;
    const StatementScope running(this);
    if (!sendStatement(text, allowRepeat, error))
        return UnitStep::Failed;
    const qint64 affected = qint64(mysql_affected_rows(m_mysql));
    const quint64 insertId = mysql_insert_id(m_mysql);
    if (MYSQL_RES* set = mysql_store_result(m_mysql))
        mysql_free_result(set);
    if (mysql_errno(m_mysql) != 0 || drainPendingResults(nullptr) > 0) {
        *error = QString::fromUtf8(mysql_error(m_mysql));
        return UnitStep::Failed;
    }
    result.affectedRows.append(affected);
    result.insertIds.append(insertId);
    readWarnings(result);
    return UnitStep::Ran;
}

bool DatabaseBridge::rowCountDiffers(const WriteStatement& statement, WriteUnitResult& result, QString* error)
{
    const qint64 affected = result.affectedRows.constLast();
    if (statement.expectedRows < 0 || affected == statement.expectedRows)
        return false;
    result.rowCountMismatch = true;
    result.reportedRows = affected;
    *error = QStringLiteral("The statement reached %1 rows where %2 were expected.")
                 .arg(affected)
                 .arg(statement.expectedRows);
    return true;
}

WriteUnitResult DatabaseBridge::runWriteUnitSync(const QList<WriteStatement>& statements, WriteUnitMode mode,
                                                 const QString& database, const QList<LockedTable>& lockedTables)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    WriteUnitResult result;
    if (!m_mysql) {
        result.error = notConnectedText();
        return result;
    }
    const bool transaction = mode == WriteUnitMode::Transaction;
    auto failWith = [&](UnitStatus status, int index, const QString& error) {
        failUnit(result, status, index, error);
    };

    // START TRANSACTION, LOCK TABLES (and DDL) would commit whatever another
    // user of the connection has open.
    if (transactionOpen()) {
        failWith(UnitStatus::TransactionOpen, -1, transactionOpenText());
        result.errorCode = 0;
        return result;
    }
    // START TRANSACTION and LOCK TABLES would release the table locks
    // another user of the connection took.
    if (m_callerTableLocks && mode != WriteUnitMode::Single) {
        failWith(UnitStatus::TransactionOpen, -1, tableLocksText());
        result.errorCode = 0;
        return result;
    }
    // The unit's texts (names included) are UTF-8, whatever the session was
    // set to. Reading the session's setting is, when needed, the first
    // statement of the unit: one that may meet a lost session and go to a
    // new one, the session's own settings never silently dropped.
    const ProgramCharsetScope charset(this);
    if (!charset.ok()) {
        failWith(m_mysql ? UnitStatus::NotStarted : UnitStatus::NotConnected, -1, charset.error());
        return result;
    }
    QString error;
    if (!database.isEmpty() && !selectDatabase(database, &error)) {
        failWith(m_mysql ? UnitStatus::NotStarted : UnitStatus::NotConnected, -1, error);
        return result;
    }
    if (mode == WriteUnitMode::CheckFirst) {
        runCheckFirstUnit(statements, lockedTables, result);
        return result;
    }
    if (transaction) {
        // The one statement of the unit that may meet a lost session and go
        // to a new one: nothing of the unit has been sent yet. The session's
        // own state (a SET, a temporary table) is never silently dropped.
        const StatementScope running(this);
        if (!sendStatement(QByteArrayLiteral("START TRANSACTION"), true, &error)) {
            failWith(m_mysql ? UnitStatus::NotStarted : UnitStatus::NotConnected, -1, error);
            return result;
        }
        drainPendingResults(nullptr);
    }

    // Ends the transaction after a failure that reached the server: what a
    // table without transactions kept is told as kept.
    auto rollBack = [&](int index, const QString& text, unsigned int code) {
        const bool undone = rollbackUndidAll();
        m_transactionLost = false;
        failWith(undone ? UnitStatus::RolledBack : UnitStatus::PartlyKept, index, text);
        result.errorCode = code;
    };
    auto endInFailure = [&](int index, const QString& text) {
        unsigned int code = m_mysql ? mysql_errno(m_mysql) : 0;
        // A statement whose session was lost and opened anew failed on the
        // new one without being sent again: its outcome is the lost one's.
        if (!isLostConnection(code) && isLostConnection(m_sendLostCode))
            code = m_sendLostCode;
        const bool lost = isLostConnection(code);
        if (lost)
            noteConnectionError(transaction);
        if (!transaction) {
            failWith(lost && code == kServerLost ? UnitStatus::OutcomeUnknown : UnitStatus::RolledBack, index, text);
            return;
        }
        if (lost) {
            // The server discards a transaction whose session is gone; the
            // unit was the one that had it open, so no later statement of
            // the caller is held back for it.
            m_transactionLost = false;
            failWith(UnitStatus::RolledBack, index,
                     QStringLiteral("%1. The connection was lost before the changes were committed; the server "
                                    "discards them.")
                         .arg(text));
        } else {
            rollBack(index, text, code);
        }
        result.errorCode = code;
    };

    for (int i = 0; i < statements.size(); ++i) {
        const WriteStatement& statement = statements.at(i);
        // Inside the transaction nothing is repeated (the session's status
        // says a transaction is open); alone, a statement that was never
        // sent may go to a new session.
        switch (runUnitStatement(statement, !transaction, result, &error)) {
        case UnitStep::Ran:
            break;
        case UnitStep::NotBound:
            // Nothing of this statement reached the server.
            if (transaction)
                rollBack(i, error, 0);
            else
                failWith(UnitStatus::RolledBack, i, error);
            result.errorCode = 0;
            publishTransactionState();
            return result;
        case UnitStep::Failed:
            endInFailure(i, error);
            return result;
        }
        if (rowCountDiffers(statement, result, &error)) {
            if (transaction)
                rollBack(i, error, 0);
            else
                failWith(UnitStatus::RolledBack, i, error);
            result.errorCode = 0;
            return result;
        }
    }

    if (transaction) {
        const StatementScope running(this);
        if (!sendStatement(QByteArrayLiteral("COMMIT"), false, &error)) {
            const unsigned int code = m_mysql ? mysql_errno(m_mysql) : 0;
            if (isLostConnection(code)) {
                noteConnectionError(false);
                failWith(UnitStatus::OutcomeUnknown, statements.size(),
                         QStringLiteral("%1. The connection was lost while committing: the server may or may not "
                                        "have stored the changes.")
                             .arg(error));
            } else {
                rollBack(statements.size(), error, code);
            }
            m_transactionLost = false;
            result.errorCode = code;
            return result;
        }
        drainPendingResults(nullptr);
    }
    result.status = UnitStatus::Committed;
    return result;
}

// A unit on tables without transactions: hold the tables, check every row,
// then write one statement after the other.
void DatabaseBridge::runCheckFirstUnit(const QList<WriteStatement>& statements,
                                       const QList<LockedTable>& lockedTables, WriteUnitResult& result)
{
    bool held = false;
    if (!lockedTables.isEmpty()) {
        QStringList names;
        for (const LockedTable& table : lockedTables)
            names.append(qualifiedName(table.database, table.table) + QStringLiteral(" WRITE"));
        // Sent as the bridge's own: the hold ends with the unit, and the
        // session is never left holding it.
        held = runOwnStatement((QStringLiteral("LOCK TABLES ") + names.join(QStringLiteral(", "))).toUtf8());
        if (!held) {
            const unsigned int code = m_mysql ? mysql_errno(m_mysql) : 0;
            if (code != kDatabaseAccessDenied && code != kTableAccessDenied) {
                failUnit(result, m_mysql ? UnitStatus::NotStarted : UnitStatus::NotConnected, -1,
                         m_mysql ? QString::fromUtf8(mysql_error(m_mysql)) : notConnectedText());
                return;
            }
            // A user without the LOCK TABLES privilege: the rows are checked
            // all the same, and a row changed in between is told.
            qInfo().noquote() << "[DatabaseBridge] LOCK TABLES refused, the unit's checks run without it:"
                              << mysql_error(m_mysql);
            result.tablesHeld = false;
        }
    }
    // UNLOCK TABLES on every path; a lost session lets the tables go itself.
    const auto release = qScopeGuard([this, held] {
        if (held && m_mysql)
            runOwnStatement(QByteArrayLiteral("UNLOCK TABLES"));
    });

    if (!runUnitChecks(statements, result))
        return;

    QString error;
    for (int i = 0; i < statements.size(); ++i) {
        const WriteStatement& statement = statements.at(i);
        switch (runUnitStatement(statement, false, result, &error)) {
        case UnitStep::Ran:
            break;
        case UnitStep::NotBound:
            failUnit(result, keptStatus(i), i, error);
            result.errorCode = 0;
            return;
        case UnitStep::Failed: {
            const unsigned int code = m_mysql ? mysql_errno(m_mysql) : 0;
            noteConnectionError(false);
            failUnit(result, code == kServerLost ? UnitStatus::OutcomeUnknown : keptStatus(i), i, error);
            return;
        }
        }
        if (rowCountDiffers(statement, result, &error)) {
            // Only a row changed by a session that was not held off: the
            // statement reached other rows than its check counted.
            failUnit(result, result.reportedRows == 0 ? keptStatus(i) : UnitStatus::PartlyKept, i, error);
            result.errorCode = 0;
            return;
        }
    }
    result.status = UnitStatus::Committed;
}

// Every check of the unit, many to one text (the server answers each with a
// result of its own): one round trip for the rows of a page.
bool DatabaseBridge::runUnitChecks(const QList<WriteStatement>& statements, WriteUnitResult& result)
{
    QString error;
    int next = 0;
    while (next < statements.size()) {
        QByteArray text;
        QList<int> checked;
        for (; next < statements.size() && text.size() < kCheckTextBytes; ++next) {
            const WriteStatement& statement = statements.at(next);
            if (statement.check.isEmpty())
                continue;
            QByteArray check;
            if (!bindParameters(statement.check, statement.checkParams, &check, &error)) {
                failUnit(result, UnitStatus::RolledBack, next, error);
                result.errorCode = 0;
                return false;
            }
            if (!text.isEmpty())
                text += ";\n";
            text += check;
            checked.append(next);
        }
        if (checked.isEmpty())
            return true;

        const StatementScope running(this);
        if (!sendStatement(text, false, &error)) {
            noteConnectionError(false);
            failUnit(result, UnitStatus::RolledBack, checked.first(),
                     QStringLiteral("%1. Nothing was written.").arg(error));
            return false;
        }
        for (qsizetype k = 0; k < checked.size(); ++k) {
            const int index = checked.at(k);
            qint64 count = -1;
            if (MYSQL_RES* set = mysql_store_result(m_mysql)) {
                if (MYSQL_ROW row = mysql_fetch_row(set); row && mysql_num_fields(set) > 0 && row[0])
                    count = QByteArray(row[0]).toLongLong();
                mysql_free_result(set);
            }
            const bool failed = mysql_errno(m_mysql) != 0;
            const qint64 expected = statements.at(index).expectedRows;
            if (failed || count != expected) {
                const QString text = failed ? QString::fromUtf8(mysql_error(m_mysql)) : QString();
                if (failed) {
                    noteConnectionError(false);
                } else if (m_mysql) {
                    drainPendingResults(nullptr);
                }
                failUnit(result, UnitStatus::RolledBack, index,
                         failed ? QStringLiteral("%1. Nothing was written.").arg(text)
                                : QStringLiteral("The row's check found %1 rows where %2 were expected; nothing was "
                                                 "written.")
                                      .arg(count)
                                      .arg(expected));
                if (!failed) {
                    result.rowCountMismatch = true;
                    result.reportedRows = count;
                    result.errorCode = 0;
                }
                return false;
            }
            if (k + 1 < checked.size() && nextResult() != 0) {
                noteConnectionError(false);
                failUnit(result, UnitStatus::RolledBack, checked.at(k + 1),
                         QStringLiteral("%1. Nothing was written.").arg(QString::fromUtf8(mysql_error(m_mysql))));
                return false;
            }
        }
        drainPendingResults(nullptr);
    }
    return true;
}

QFuture<WriteUnitResult> DatabaseBridge::runWriteUnit(const QList<WriteStatement>& statements, WriteUnitMode mode,
                                                      const QString& database,
                                                      const QList<LockedTable>& lockedTables)
{
    return queueTask<WriteUnitResult>([life = m_life, statements, mode, database,
                                       lockedTables]() -> WriteUnitResult {
        const UseGuard use = tryAcquire(life);
        if (!use) {
            WriteUnitResult result;
            result.error = notConnectedText();
            return result;
        }
        return use.bridge()->runWriteUnitSync(statements, mode, database, lockedTables);
    });
}

// ---------------------------------------------------------------------------
// Streams and lists

qint64 DatabaseBridge::executeStreamingQuery(const QString& sql, const HeaderCallback& onHeader,
                                             const RowCallback& onRow, StreamTimeZone zone, const QString& database)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    postQueryExecuted(sql);
    QString error;
    if (!m_mysql || !selectDatabase(database, &error))
        return -1;
    return runStream(sql.toUtf8(), zone, [&](MYSQL_RES* set) -> qint64 {
        const unsigned int count = mysql_num_fields(set);
        const MYSQL_FIELD* fields = mysql_fetch_fields(set);
        if (onHeader) {
            QList<QString> names;
            names.reserve(count);
            for (unsigned int i = 0; i < count; ++i)
                names.append(QString::fromUtf8(fields[i].name, qsizetype(fields[i].name_length)));
            onHeader(names);
        }
        qint64 rows = 0;
        QVariantList values; // reused: no allocation per row unless the callback keeps it
        values.reserve(count);
        while (MYSQL_ROW row = mysql_fetch_row(set)) {
            ++rows;
            if (!onRow)
                continue;
            const unsigned long* lengths = mysql_fetch_lengths(set);
            values.clear();
            for (unsigned int i = 0; i < count; ++i)
                values.append(row[i] ? CellRule::cellToVariant(row[i], lengths[i], fields[i]) : QVariant());
            if (!onRow(values))
                return -rows - 1; // stopped by the callback
        }
        return rows;
    });
}

qint64 DatabaseBridge::executeRawStreamingQuery(const QString& sql, const RawHeaderCallback& onHeader,
                                                const RawRowCallback& onRow, StreamTimeZone zone,
                                                const QString& database, QList<ColumnValueKind>* valueKinds)
{
    MySqlThreadGuard threadGuard;
    QMutexLocker locker(&m_mutex);
    QString error;
    if (!m_mysql || !selectDatabase(database, &error))
        return -1;
    return runStream(sql.toUtf8(), zone, [&](MYSQL_RES* set) -> qint64 {
        const unsigned int count = mysql_num_fields(set);
        const MYSQL_FIELD* fields = mysql_fetch_fields(set);
        QList<RawFieldKind> kinds;
        kinds.reserve(count);
        for (unsigned int i = 0; i < count; ++i)
            kinds.append(CellRule::rawFieldKind(fields[i]));
        if (valueKinds) {
            valueKinds->clear();
            for (unsigned int i = 0; i < count; ++i)
                valueKinds->append(CellRule::columnValueKind(fields[i]));
        }
        if (onHeader) {
            QList<QString> names;
            names.reserve(count);
            for (unsigned int i = 0; i < count; ++i)
                names.append(QString::fromUtf8(fields[i].name, qsizetype(fields[i].name_length)));
            onHeader(names, kinds);
        }
        qint64 rows = 0;
        while (MYSQL_ROW row = mysql_fetch_row(set)) {
            ++rows;
            if (onRow && !onRow(int(count), row, mysql_fetch_lengths(set), kinds.constData()))
                return -rows - 1;
        }
        return rows;
    });
}

// Sends the statement, fetches it unbuffered through `fetch` (which returns
// the rows read, or -(rows + 1) when its callback stopped early), and checks
// that the rows ended because there were no more: a fetch cut by a broken
// connection or a killed query is a failure.
template<typename Fetch>
qint64 DatabaseBridge::runStream(const QByteArray& statement, StreamTimeZone zone, Fetch&& fetch)
{
    if (zone == StreamTimeZone::Session)
        return streamLocked(statement, std::forward<Fetch>(fetch));

    const QueryResult current = queryLocked("SELECT @@SESSION.time_zone", true);
    if (!current.error.isEmpty() || current.rows.isEmpty()) {
        setLastError(current.error.isEmpty() ? notConnectedText() : current.error);
        return -1;
    }
    const QString sessionZone = current.rows.first().value(0).toString();
    if (!runOwnStatement("SET SESSION time_zone = '+00:00'")) {
        setLastError(QString::fromUtf8(mysql_error(m_mysql)));
        return -1;
    }
    const qint64 rows = streamLocked(statement, std::forward<Fetch>(fetch));
    if (m_mysql && !runOwnStatement("SET SESSION time_zone = " + sqlNameLiteral(sessionZone).toUtf8())
        && rows >= 0) {
        setLastError(QStringLiteral("The session's time zone could not be restored: %1")
                         .arg(QString::fromUtf8(mysql_error(m_mysql))));
        return -1;
    }
    return rows;
}

template<typename Fetch>
qint64 DatabaseBridge::streamLocked(const QByteArray& statement, Fetch&& fetch)
{
    const StatementScope running(this);
    QString error;
    if (!sendStatement(statement, true, &error)) {
        setLastError(error);
        return -1;
    }
    MYSQL_RES* set = mysql_use_result(m_mysql);
    if (!set) {
        if (mysql_field_count(m_mysql) == 0) {
            drainPendingResults(nullptr);
            return 0;
        }
        setLastError(QString::fromUtf8(mysql_error(m_mysql)));
        noteConnectionError(transactionOpen());
        return -1;
    }
    qint64 rows = fetch(set);
    const bool stopped = rows < 0;
    if (stopped) {
        rows = -rows - 1;
        stopUnreadRows(set);
    }
    const bool cut = !stopped && mysql_errno(m_mysql) != 0;
    const QString cutText = cut ? QString::fromUtf8(mysql_error(m_mysql)) : QString();
    mysql_free_result(set); // reads and drops the rows not fetched
    if (cut) {
        setLastError(cutText);
        noteConnectionError(transactionOpen());
        return -1;
    }
    while (nextResult() == 0) {
        if (MYSQL_RES* more = mysql_use_result(m_mysql))
            mysql_free_result(more);
    }
    return rows;
}

// After a callback stopped a stream: the rest of the result is read and
// dropped for a moment (a small rest costs less than a side connection);
// when rows still come after that, the server is told to end the statement
// (KILL QUERY of this session), and mysql_free_result() then reads only
// what the server had sent before it stopped.
void DatabaseBridge::stopUnreadRows(MYSQL_RES* set)
{
    QElapsedTimer budget;
    budget.start();
    for (quint32 read = 1; mysql_fetch_row(set); ++read) {
        if ((read & 0xFF) != 0 || budget.elapsed() < kUnreadRowsBudgetMs)
            continue;
        unsigned long sessionId = 0;
        {
            QMutexLocker locker(&m_statementMutex);
            sessionId = m_sessionId;
        }
        SideConnection side(sideTarget(false));
        if (!side.killQuery(sessionId))
            qWarning().noquote() << "[DatabaseBridge] Could not stop the rest of a stream:" << side.errorText();
        return;
    }
}

QList<QString> DatabaseBridge::listFirstColumn(const QByteArray& statement)
{
    QList<QString> names;
    if (!m_mysql) {
        setLastError(notConnectedText());
        return names;
    }
    const StatementScope running(this);
    QString error;
    if (!sendStatement(statement, false, &error)) {
        setLastError(error);
        return names;
    }
    MYSQL_RES* set = mysql_store_result(m_mysql);
    if (!set) {
        if (mysql_field_count(m_mysql) != 0) {
            setLastError(QString::fromUtf8(mysql_error(m_mysql)));
            noteConnectionError(transactionOpen());
        }
        drainPendingResults(nullptr);
        return names;
    }
    names.reserve(qsizetype(mysql_num_rows(set)));
    while (MYSQL_ROW row = mysql_fetch_row(set)) {
        const unsigned long* lengths = mysql_fetch_lengths(set);
        names.append(row[0] ? QString::fromUtf8(row[0], qsizetype(lengths[0])) : QString(QLatin1String("")));
    }
    mysql_free_result(set);
    drainPendingResults(nullptr);
    return names;
}

QFuture<QList<QString>> DatabaseBridge::listInTask(const QString& statement)
{
    return queueTask<QList<QString>>([life = m_life, statement]() -> QList<QString> {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return {};
        DatabaseBridge* self = use.bridge();
        MySqlThreadGuard threadGuard;
        QMutexLocker locker(&self->m_mutex);
        return self->listFirstColumn(statement.toUtf8());
    });
}

QFuture<QList<QString>> DatabaseBridge::getDatabases()
{
    return listInTask(QStringLiteral("SHOW DATABASES"));
}

QFuture<QList<QString>> DatabaseBridge::getTables(const QString& database)
{
    return listInTask(QStringLiteral("SHOW TABLES FROM ") + quotedName(database));
}

QFuture<QList<QString>> DatabaseBridge::getColumns(const QString& database, const QString& table)
{
    return listInTask(QStringLiteral("SHOW COLUMNS FROM ") + qualifiedName(database, table));
}

DatabaseCharsetInfo DatabaseBridge::getDatabaseCharset(const QString& database)
{
    DatabaseCharsetInfo info;
    const QueryResult r = executeNativeQuerySync(
        QStringLiteral("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
                       "WHERE SCHEMA_NAME = %1")
            .arg(sqlNameLiteral(database)));
    if (!r.error.isEmpty() || r.rows.isEmpty())
        return info;
    const QVariantList& row = r.rows.first();
    info.charset = row.value(0).toString();
    info.collation = row.value(1).toString();
    info.valid = !info.charset.isEmpty();
    return info;
}

QHash<QString, QString> DatabaseBridge::getTableCharsets(const QString& database)
{
    QHash<QString, QString> charsets;
    const QueryResult r = executeNativeQuerySync(
        QStringLiteral("SELECT t.TABLE_NAME, ccsa.CHARACTER_SET_NAME FROM information_schema.TABLES t "
                       "INNER JOIN information_schema.COLLATION_CHARACTER_SET_APPLICABILITY ccsa   "
                       "ON t.TABLE_COLLATION = ccsa.COLLATION_NAME "
                       "WHERE t.TABLE_SCHEMA = %1 AND t.TABLE_TYPE = 'BASE TABLE'")
            .arg(sqlNameLiteral(database)));
    if (!r.error.isEmpty())
        return charsets;
    for (const QVariantList& row : r.rows) {
        if (row.size() < 2)
            continue;
        const QString charset = row.at(1).toString();
        if (!charset.isEmpty())
            charsets.insert(row.at(0).toString(), charset);
    }
    return charsets;
}

QString DatabaseBridge::getTableCharset(const QString& database, const QString& table)
{
    const QueryResult r = executeNativeQuerySync(
        QStringLiteral("SELECT ccsa.CHARACTER_SET_NAME FROM information_schema.TABLES t "
                       "INNER JOIN information_schema.COLLATION_CHARACTER_SET_APPLICABILITY ccsa   "
                       "ON t.TABLE_COLLATION = ccsa.COLLATION_NAME "
                       "WHERE t.TABLE_SCHEMA = %1 AND t.TABLE_NAME = %2")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    if (!r.error.isEmpty() || r.rows.isEmpty())
        return QString();
    return r.rows.first().value(0).toString();
}

// ---------------------------------------------------------------------------
// Side connections

SideConnectionTarget DatabaseBridge::sideTarget(bool withSchema)
{
    SideConnectionTarget target;
    {
        QMutexLocker locker(&m_stateMutex);
        target.profile = m_connectionInfo;
        if (withSchema)
            target.schema = m_currentSchema;
    }
    if (target.profile.useSsh)
        target.socketPath = m_tunnel.socketPath();
    return target;
}

QueryResult DatabaseBridge::executeSideQuerySync(const QString& sql)
{
    {
        QMutexLocker locker(&m_statementMutex);
        if (m_sessionId == 0)
            return notConnectedResult();
    }
    MySqlThreadGuard threadGuard;
    SideConnection side(sideTarget(true));
    return side.query(sql.toUtf8()); // carries the connect failure when it did not open
}

QFuture<QueryResult> DatabaseBridge::executeSideQuery(const QString& sql)
{
    // Not the bridge's queue: the point is not to wait behind its statements.
    return QtConcurrent::run(backgroundTaskPool(), [life = m_life, sql]() -> QueryResult {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return notConnectedResult();
        return use.bridge()->executeSideQuerySync(sql);
    });
}

bool DatabaseBridge::cancelRunningStatement(Qt::HANDLE onlyFromThread)
{
    unsigned long sessionId = 0;
    quint64 serial = 0;
    {
        QMutexLocker locker(&m_statementMutex);
        if (!m_statementRunning || m_sessionId == 0)
            return false;
        if (onlyFromThread && m_statementThread != onlyFromThread)
            return false;
        sessionId = m_sessionId;
        serial = m_statementSerial;
    }
    MySqlThreadGuard threadGuard;
    SideConnection side(sideTarget(false));
    if (!side.isOpen()) {
        qWarning().noquote() << "[DatabaseBridge] Cannot stop the running statement:" << side.errorText();
        return false;
    }
    // Sent only while the very statement it was aimed at still runs; the
    // statement's end waits for it, so no later statement can receive it.
    QMutexLocker locker(&m_statementMutex);
    if (!m_statementRunning || m_statementSerial != serial || m_sessionId != sessionId)
        return false;
    if (!side.killQuery(sessionId)) {
        qWarning().noquote() << "[DatabaseBridge] Cannot stop the running statement:" << side.errorText();
        return false;
    }
    return true;
}

// The bridge's meta-object in its own object file: a program that links the
// bridge without the dialogs of this folder does not pull in theirs.
#include "moc_databasebridge.cpp"
