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
    m_userSession = nullptr;
    m_own.reset();
}

bool TransferTask::startOnThisThread(QString* error)
{
    if (!m_use) {
        *error = QStringLiteral("Not connected");
        return false;
    }
    if (m_kind == SessionKind::User) {
        m_userSession.store(m_use.bridge()->userSession(), std::memory_order_release);
        return true;
    }
    QString reason;
    std::unique_ptr<ServerSession> own = m_use.bridge()->openTaskSession(
        &reason, m_stop, m_kind == SessionKind::OwnScript ? StatementsPerText::Several : StatementsPerText::One);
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
    ServerSession* current = session();
    if (!current)
        return;
    // A stopped task's session sends nothing more, and a lost one cannot:
    // the look-ups, plain reads, go beside it then.
    const bool beside = current->isSessionLost() || m_stop.isStopped();
    record->readTables(database, [this, current, beside](const QString& sql) {
        return beside ? bridge()->executeSideQuerySync(sql) : current->executeNativeQuerySync(sql);
    });
}
