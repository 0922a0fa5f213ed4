#include "taskpool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {

// Room for this many tasks waiting on servers and files at once before the
// pool runs out of threads for anything else.
constexpr int kBlockingTaskAllowance = 32;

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
