#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

// Runs `next` with the outcome of `future` on `context`'s thread once the
// future has finished, and returns at once: the way a command of the GUI
// thread goes on after work on the pool or on a connection's queue. When
// `context` (the tab, dialog or window the command belongs to) is gone
// first, nothing runs. A future that ended without a result (its work was
// dropped) gives a default-made one.
template<typename T, typename Next>
void whenFinished(QObject* context, const QFuture<T>& future, Next&& next)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, next = std::forward<Next>(next)]() mutable {
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<T>) {
                             next();
                         } else {
                             const QFuture<T> ended = watcher->future();
                             next(ended.resultCount() > 0 ? ended.result() : T());
                         }
                     });
    watcher->setFuture(future);
}
