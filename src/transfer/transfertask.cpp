#include "transfer/transfertask.h"

#include "core/taskpool.h"

#include <QThreadPool>

TransferTask::TransferTask(DatabaseBridge::UseGuard use, SessionKind kind)
    : m_use(std::move(use))
    , m_kind(kind)
{
}

TransferTask::~TransferTask()
{
    // A task's own session closes with it, on whatever thread ends it.
    QMutexLocker locker(&m_sessionMutex);
    m_session = nullptr;
    m_userSession = nullptr;
    m_own.reset();
}

bool TransferTask::startOnThisThread(QString* error)
{
    m_worker.store(QThread::currentThreadId(), std::memory_order_release);
    if (!m_use) {
        *error = QStringLiteral("Not connected");
        return false;
    }
    if (m_kind == SessionKind::User) {
        QMutexLocker locker(&m_sessionMutex);
        m_userSession = m_use.bridge()->userSession();
        return true;
    }
    QString reason;
    std::shared_ptr<ServerSession> own = m_use.bridge()->openTaskSession(&reason);
    if (!own) {
        *error = reason;
        return false;
    }
    QMutexLocker locker(&m_sessionMutex);
    m_own = std::move(own);
    m_session = m_own.get();
    if (stopRequested())
        m_session->cancelOpen();
    return true;
}

void TransferTask::requestStop()
{
    m_stop.store(true, std::memory_order_release);
    const Qt::HANDLE worker = m_worker.load(std::memory_order_acquire);
    if (!worker || !m_use)
        return;
    ServerSession* session = nullptr;
    UserSession* user = nullptr;
    std::shared_ptr<ServerSession> own;
    {
        QMutexLocker locker(&m_sessionMutex);
        session = m_session;
        user = m_userSession;
        own = m_own;
    }
    if (!session && !user)
        return;
    // The stop opens a side connection: never make the caller (often the
    // GUI thread) wait for that. The copies keep the bridge (the user's
    // session) and the task's own session alive meanwhile.
    backgroundTaskPool()->start([use = m_use, own, session, user, worker] {
        if (user)
            user->cancelRunningStatement(worker);
        else
            session->cancelRunningStatement(worker);
    });
}

void TransferTask::readEngines(RunRecord* record, const QString& database)
{
    const QString sql = record->engineLookup(database);
    if (sql.isEmpty() || !m_session)
        return;
    record->setEngines(database, m_session->isSessionLost() ? bridge()->executeSideQuerySync(sql)
                                                             : m_session->executeNativeQuerySync(sql));
}
