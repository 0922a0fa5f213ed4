#include "core/futurewait.h"

#include <QEventLoop>
#include <QFutureWatcher>

void waitWithEvents(const QFuture<void>& future)
{
    if (future.isFinished())
        return;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    // A future that ends before the loop runs still reports it through the
    // watcher, which the loop then delivers.
    watcher.setFuture(future);
    loop.exec();
}
