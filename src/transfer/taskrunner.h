#pragma once

#include "core/taskpool.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

// Runs `task->run()` on the program's pool and hands its result to
// `finished` on the thread of `receiver` (never once `receiver` is gone).
// The task is kept alive until its run has returned. The returned future
// tells whether it still runs and lets the caller wait for its end.
template<class Task, class Finished>
QFuture<void> startTask(QObject* receiver, std::shared_ptr<Task> task, Finished finished)
{
    using Result = decltype(task->run());
    auto* watcher = new QFutureWatcher<Result>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver,
                     [watcher, finished = std::move(finished)]() mutable {
                         const Result result = watcher->result();
                         watcher->deleteLater();
                         finished(result);
                     });
    const QFuture<Result> running = QtConcurrent::run(backgroundTaskPool(), [task] { return task->run(); });
    watcher->setFuture(running);
    return QFuture<void>(running);
}
