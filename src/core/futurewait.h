#pragma once

#include <QFuture>

// Waits for `future` with the calling thread's event loop running: the
// window repaints and takes input (another tab's Stop included) while the
// work goes on on the pool or on a bridge's queue. For a command on the GUI
// thread that needs an outcome before it can go on; it never blocks the
// thread on the shared session. Objects the caller uses afterwards may have
// gone meanwhile: hold them by QPointer.
void waitWithEvents(const QFuture<void>& future);

template<typename T>
T awaitWithEvents(const QFuture<T>& future)
{
    waitWithEvents(QFuture<void>(future));
    return future.result();
}
