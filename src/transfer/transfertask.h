#pragma once

#include "core/databasebridge.h"

#include <QThread>

#include <atomic>

// What every long transfer task (dump, export, import, backup, restore)
// shares: the bridge held for the whole run, so a disconnect or a closed
// window deletes it only once the task is done, and a stop that the task's
// loops see at their next row, batch or statement, while the statement the
// task is running on the server is ended at once.
//
// A task is a plain object: it reports through callbacks and runs on one
// worker thread (its run() calls bindToCurrentThread() first); the dialog
// that shows it only starts it, stops it and waits for its end.
class TransferTask
{
public:
    explicit TransferTask(DatabaseBridge::UseGuard use);
    virtual ~TransferTask();

    TransferTask(const TransferTask&) = delete;
    TransferTask& operator=(const TransferTask&) = delete;

    DatabaseBridge* bridge() const { return m_use.bridge(); }

    // Any thread, any time, also more than once. Returns at once: the
    // running statement (only one the task itself sent) is stopped on a
    // worker of the background pool.
    void requestStop();
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }

protected:
    // The thread the task's statements run on; called first by run().
    void bindToCurrentThread();

private:
    DatabaseBridge::UseGuard m_use;
    std::atomic<bool> m_stop{false};
    std::atomic<Qt::HANDLE> m_worker{nullptr};
};
