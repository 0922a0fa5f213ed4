#include "transfer/transfertask.h"

TransferTask::TransferTask(DatabaseBridge::UseGuard use, SessionKind kind)
    : m_use(std::move(use))
    , m_kind(kind)
{
}

TransferTask::~TransferTask()
{
    // A task's own session closes with it, on whatever thread ends it.
    m_session = nullptr;
    m_own.reset();
}

bool TransferTask::startOnThisThread(QString* error)
{
    if (!m_use) {
        *error = QStringLiteral("Not connected");
        return false;
    }
    if (m_kind == SessionKind::User) {
        m_session.store(m_use.bridge()->userSession(), std::memory_order_release);
        return true;
    }
    QString reason;
    std::unique_ptr<ServerSession> own = m_use.bridge()->openTaskSession(&reason, m_stop);
    if (!own) {
        *error = reason;
        return false;
    }
    m_own = std::move(own);
    m_session.store(m_own.get(), std::memory_order_release);
    return true;
}

void TransferTask::readEngines(RunRecord* record, const QString& database)
{
    const QString sql = record->engineLookup(database);
    ServerSession* current = session();
    if (sql.isEmpty() || !current)
        return;
    record->setEngines(database, current->isSessionLost() ? bridge()->executeSideQuerySync(sql)
                                                           : current->executeNativeQuerySync(sql));
}
