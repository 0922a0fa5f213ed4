#include "widgets/busywait.h"

#include "core/taskpool.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QCursor>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

void runWhileBusy(const std::function<void()>& work)
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(backgroundTaskPool(), work));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop also ends when the program is asked to quit: the work must
    // still have ended before the caller's stack goes.
    watcher.waitForFinished();
    QGuiApplication::restoreOverrideCursor();
}
