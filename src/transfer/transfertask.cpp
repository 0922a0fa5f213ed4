#include "transfer/transfertask.h"

#include "core/taskpool.h"

#include <QThreadPool>

TransferTask::TransferTask(DatabaseBridge::UseGuard use)
    : m_use(std::move(use))
{
}

TransferTask::~TransferTask() = default;

void TransferTask::bindToCurrentThread()
{
    m_worker.store(QThread::currentThreadId(), std::memory_order_release);
}

void TransferTask::requestStop()
{
    m_stop.store(true, std::memory_order_release);
    const Qt::HANDLE worker = m_worker.load(std::memory_order_acquire);
    if (!worker || !m_use)
        return;
    // The stop opens a side connection: never make the caller (often the
    // GUI thread) wait for that. The copy of the use keeps the bridge alive.
    backgroundTaskPool()->start([use = m_use, worker] { use.bridge()->cancelRunningStatement(worker); });
}
