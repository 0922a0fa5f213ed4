#include "databasebridge.h"

#include "serveroperation.h"
#include "mysqlthreadguard.h"
#include "serialtaskqueue.h"
#include "sessionendpoint.h"
#include "besidechannel.h"
#include "sqltext/sqlquoting.h"
#include "taskpool.h"

#include <QDebug>
#include <QMetaObject>
#include <QPromise>
#include <QWaitCondition>
#include <QtConcurrent>

namespace {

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

} // namespace

// Who still uses a bridge. Shared by the bridge, its uses and its queued
// tasks, so that it outlives the bridge itself.
struct DatabaseBridge::UseCount
{
    QMutex mutex;
    QWaitCondition released;
    DatabaseBridge* bridge = nullptr; // null once the bridge is being destroyed
    int uses = 0;
    bool deleteWhenIdle = false;
    bool deletePosted = false;
};

// Runs `work` in the program session's queue, on the background pool, and
// hands its result over through the future. `work` holds what it needs (the
// bridge's life, never the bridge itself).
template<typename T, typename Work>
QFuture<T> DatabaseBridge::queueProgramTask(Work&& work)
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

DatabaseBridge::UseGuard::UseGuard(std::shared_ptr<UseCount> life, DatabaseBridge* bridge)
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

DatabaseBridge::UseGuard DatabaseBridge::tryAcquire(const std::shared_ptr<UseCount>& life)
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
    , m_endpoint(std::make_shared<SessionEndpoint>())
    , m_user(std::make_unique<UserSession>(UserSession::Kind::Shared, m_endpoint))
    , m_program(std::make_unique<ServerSession>(ServerSession::Role::Program, m_endpoint))
    , m_queue(std::make_shared<SerialTaskQueue>(backgroundTaskPool()))
    , m_life(std::make_shared<UseCount>())
{
    m_life->bridge = this;
    // The user's statements are shown as they go out; the program's own
    // are not the user's concern.
    m_user->setStatementShown([this](const QString& sql) {
        QMetaObject::invokeMethod(this, "queryExecuted", Qt::QueuedConnection, Q_ARG(QString, sql));
    });
}

DatabaseBridge::~DatabaseBridge()
{
    m_endpoint->cancel();
    // A statement of the user's whose answer this thread's event loop was
    // to read holds a use of the bridge: it is read now.
    m_user->finishRunningStatement();
    {
        // Queued tasks that have not started find the bridge gone; running
        // ones and held uses are waited for.
        QMutexLocker locker(&m_life->mutex);
        m_life->bridge = nullptr;
        while (m_life->uses > 0)
            m_life->released.wait(&m_life->mutex);
    }
    m_user->close();
    m_program->close();
}

ConnectionInfo DatabaseBridge::connectionInfo() const
{
    return m_endpoint->profile();
}

bool DatabaseBridge::isCancelled() const
{
    return m_endpoint->isCancelled();
}

QString DatabaseBridge::lastError() const
{
    return m_program->lastError();
}

// ---------------------------------------------------------------------------
// Connecting and closing

bool DatabaseBridge::connectNow(const ConnectionInfo& info)
{
    qDebug().noquote() << "[DatabaseBridge] Connecting to" << info.host << "port" << info.port;
    // A new connect replaces the earlier sessions and their tunnel.
    m_user->close();
    m_program->close();
    m_endpoint->stopTunnel();
    m_endpoint->setProfile(info);
    if (!m_program->open())
        return false;
    // The user's session opens with the first statement of the user's.
    m_user->openLater();
    return true;
}

void DatabaseBridge::openUserSessionAhead()
{
    UseGuard use = acquireUse();
    if (!use)
        return;
    backgroundTaskPool()->start([use] { use.bridge()->m_user->openAhead(); });
}

QFuture<bool> DatabaseBridge::connectAsync(const ConnectionInfo& info)
{
    m_endpoint->resetCancel();
    return queueProgramTask<bool>([life = m_life, info]() -> bool {
        const UseGuard use = tryAcquire(life);
        return use && use.bridge()->connectNow(info);
    });
}

bool DatabaseBridge::connectSync(const ConnectionInfo& info)
{
    m_endpoint->resetCancel();
    return connectNow(info);
}

void DatabaseBridge::cancelConnection()
{
    m_endpoint->cancel();
}

QFuture<void> DatabaseBridge::disconnectAsync()
{
    cancelConnection();
    return queueProgramTask<void>([life = m_life] {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return;
        DatabaseBridge* self = use.bridge();
        self->m_user->close();
        self->m_program->close();
        self->m_endpoint->stopTunnel();
        emit self->disconnected();
    });
}

namespace {

// A session opened now for one task or text; null with the reason when the
// connection is closing or the server refuses it.
template<typename Session>
std::unique_ptr<Session> openOwnSession(std::unique_ptr<Session> session, const SessionEndpoint& endpoint,
                                        QString* error, const StatementStop& stop = StatementStop())
{
    if (endpoint.isCancelled() || !endpoint.hasProfile()) {
        *error = notConnectedText();
        return nullptr;
    }
    if (!session->open()) {
        if (stop.isStopped()) {
            *error = StatementStop::stoppedText();
            return nullptr;
        }
        const QString reason = session->lastError();
        *error = QStringLiteral("Could not open a connection of its own for the task: %1")
                     .arg(reason.isEmpty() ? notConnectedText() : reason);
        return nullptr;
    }
    return session;
}

} // namespace

std::unique_ptr<ServerSession> DatabaseBridge::openTaskSession(QString* error, const StatementStop& stop,
                                                               StatementsPerText statements)
{
    return openOwnSession(std::make_unique<ServerSession>(ServerSession::Role::Task, m_endpoint, stop, statements),
                          *m_endpoint, error, stop);
}

std::unique_ptr<UserSession> DatabaseBridge::openUserTextSession(QString* error, const StatementStop& stop)
{
    return openOwnSession(std::make_unique<UserSession>(UserSession::Kind::OneText, m_endpoint, stop), *m_endpoint,
                          error, stop);
}

// ---------------------------------------------------------------------------
// The program's session, asynchronously

QFuture<QueryResult> DatabaseBridge::executeNativeQuery(const QString& sql)
{
    return executeNativeQueryInDatabase(QString(), sql);
}

QFuture<QueryResult> DatabaseBridge::executeNativeQueryInDatabase(const QString& database, const QString& sql)
{
    return queueProgramTask<QueryResult>([life = m_life, database, sql]() -> QueryResult {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return notConnectedResult();
        return use.bridge()->m_program->executeNativeQueryInDatabaseSync(database, sql);
    });
}

QFuture<bool> DatabaseBridge::executeUpdate(const QString& sql, const QList<QVariant>& params)
{
    return queueProgramTask<bool>([life = m_life, sql, params]() -> bool {
        const UseGuard use = tryAcquire(life);
        return use && use.bridge()->m_program->executeUpdateSync(sql, params);
    });
}

QFuture<WriteUnitResult> DatabaseBridge::runWriteUnit(const QList<WriteStatement>& statements, WriteUnitMode mode,
                                                      const QString& database,
                                                      const QList<LockedTable>& lockedTables)
{
    return queueProgramTask<WriteUnitResult>(
        [life = m_life, statements, mode, database, lockedTables]() -> WriteUnitResult {
            const UseGuard use = tryAcquire(life);
            if (!use) {
                WriteUnitResult result;
                result.error = notConnectedText();
                return result;
            }
            return use.bridge()->m_program->runWriteUnitSync(statements, mode, database, lockedTables);
        });
}

QFuture<QList<QString>> DatabaseBridge::listInTask(const QString& statement)
{
    return queueProgramTask<QList<QString>>([life = m_life, statement]() -> QList<QString> {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return {};
        return use.bridge()->m_program->listFirstColumnSync(statement);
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

QFuture<DatabaseBridge::SessionReopen> DatabaseBridge::reopenLostSession()
{
    return queueProgramTask<SessionReopen>([life = m_life]() -> SessionReopen {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return SessionReopen::Unavailable;
        return use.bridge()->m_program->reopenLostSession();
    });
}

QFuture<bool> DatabaseBridge::restoreConnection()
{
    return queueProgramTask<bool>([life = m_life]() -> bool {
        const UseGuard use = tryAcquire(life);
        return use && use.bridge()->m_program->restoreConnectionSync();
    });
}

// ---------------------------------------------------------------------------
// Side connections

QueryResult DatabaseBridge::executeSideQuerySync(const QString& sql, const QString& database)
{
    if (m_endpoint->isCancelled() || !m_endpoint->hasProfile())
        return notConnectedResult();
    MySqlThreadGuard threadGuard;
    BesideChannel beside(m_endpoint, nullptr, database);
    return beside.run(sql.toUtf8()); // carries the connect failure when it did not open
}

QueryResult DatabaseBridge::executeBesideProgramSync(const QString& sql, const StatementStop& stop)
{
    if (m_endpoint->isCancelled() || !m_endpoint->hasProfile())
        return notConnectedResult();
    MySqlThreadGuard threadGuard;
    BesideChannel beside(m_endpoint, nullptr);
    // On the program's session the read must not wait for another session's
    // lock (a query tab's LOCK TABLES): the server refuses it at once, and
    // the connection's other work goes on.
    if (!beside.openSide() && beside.onIdleSessions())
        return m_program->executeNativeQueryInDatabaseSync(QString(), ServerOperation::refusingWait(sql), stop);
    const StatementStop::Running running(&stop, m_endpoint, nullptr, beside.sideConnectionId(), false);
    if (stop.isStopped()) {
        stop.noteRefusedSend();
        QueryResult stopped;
        stopped.error = StatementStop::stoppedText();
        return stopped;
    }
    return beside.run(sql.toUtf8());
}

QFuture<QueryResult> DatabaseBridge::runBeside(std::function<QueryResult(DatabaseBridge*)> work)
{
    // Not the queue: the point is not to wait behind the program's statements.
    return QtConcurrent::run(backgroundTaskPool(), [life = m_life, work = std::move(work)]() -> QueryResult {
        const UseGuard use = tryAcquire(life);
        if (!use)
            return notConnectedResult();
        return work(use.bridge());
    });
}

QFuture<QueryResult> DatabaseBridge::executeSideQuery(const QString& sql, const QString& database)
{
    return runBeside([sql, database](DatabaseBridge* bridge) { return bridge->executeSideQuerySync(sql, database); });
}

QFuture<QueryResult> DatabaseBridge::executeBesideProgram(const QString& sql, const StatementStop& stop)
{
    return runBeside([sql, stop](DatabaseBridge* bridge) { return bridge->executeBesideProgramSync(sql, stop); });
}

// The bridge's meta-object in its own object file: a program that links the
// bridge without the dialogs of this folder does not pull in theirs.
#include "moc_databasebridge.cpp"
