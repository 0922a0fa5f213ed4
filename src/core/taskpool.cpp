#include "taskpool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {

// Room for this many tasks waiting on servers and files at once before the
// pool runs out of threads for anything else.
constexpr int kBlockingTaskAllowance = 32;

// Each open connection runs at most one queued operation at a time, and
// each long task holds one thread: far more than anyone opens at once.
constexpr int kBackgroundThreads = 256;

} // namespace

int globalTaskPoolCeiling()
{
    return std::max(QThread::idealThreadCount(), 1) + kBlockingTaskAllowance;
}

void configureGlobalTaskPool()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::max(pool->maxThreadCount(), globalTaskPoolCeiling()));
}

QThreadPool* backgroundTaskPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(kBackgroundThreads);
        pool.setObjectName(QStringLiteral("PelvorBackgroundTasks"));
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}
