#pragma once

#include "core/sessionwaitwatch.h"
#include "core/statementstop.h"
#include "transfer/taskrunner.h"

#include <QFuture>
#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QTextEdit;
class QTimer;

// What every window that runs a long task shares: one task at a time on
// the program's pool, a stop that returns at once, a stop that waits for
// the task's end (so the task never outlives the window it reports to), a
// close that is held until the stopped task has ended, what the task's
// session waits for (a lock a query tab holds, say: SessionWaitWatch), and
// the turning busy icon.
class TaskControl : public QObject
{
    Q_OBJECT

public:
    explicit TaskControl(QObject* parent);
    ~TaskControl() override;

    // Runs `task`; `finished` gets its result on this thread, after the
    // control has forgotten the task (isRunning() is false by then).
    template<class Task, class Finished>
    void start(std::shared_ptr<Task> task, Finished finished)
    {
        if constexpr (RunsOnSession<Task>::value) {
            // The task's stop, not the task: stopping keeps nothing alive.
            m_stop = [stop = task->stop()] { stop.stop(); };
            watchWaitsOf(std::weak_ptr<Task>(task));
        } else {
            // Work without a server session (a file read) stops at its own
            // next step.
            m_stop = [task] { task->requestStop(); };
        }
        m_running = startTask(this, task, [this, finished = std::move(finished)](const auto& result) mutable {
            m_stop = nullptr;
            m_waits->stop();
            finished(result);
        });
    }

    bool isRunning() const;
    // Asks the running task to stop; returns at once.
    void requestStop();
    // Stops a running task and waits for its end.
    void stopAndWait();
    // A close while the task runs: stops it, and closeWhenStopped() tells
    // the end's handler to close. False (nothing done) when none runs.
    bool stopToClose();
    bool closeWhenStopped() const { return m_stopClosed; }

    // What the running task waits for goes to `log`, one line each time it
    // changes to a wait.
    void logWaitsTo(QTextEdit* log);

    // The busy icon turns from its start, 30 degrees every 50 ms.
    void startSpinner();
    void stopSpinner();

signals:
    void spinnerTurned(const QIcon& icon);
    // What the running task's session waits for; empty once it waits no more.
    void waitChanged(const QString& text);

private:
    // Whether a task runs statements on a session (TransferTask): it has a
    // StatementStop and a session whose waits are worth telling.
    template<class Task, class = void>
    struct RunsOnSession : std::false_type
    {
    };
    template<class Task>
    struct RunsOnSession<Task, std::void_t<decltype(std::declval<const Task&>().session())>> : std::true_type
    {
    };

    template<class Task>
    void watchWaitsOf(std::weak_ptr<Task> watched)
    {
        m_waits->start(
            [watched]() -> DatabaseBridge::UseGuard {
                const std::shared_ptr<Task> running = watched.lock();
                return running && running->bridge() ? running->bridge()->acquireUse() : DatabaseBridge::UseGuard();
            },
            [watched](DatabaseBridge*) -> unsigned long {
                const std::shared_ptr<Task> running = watched.lock();
                const ServerSession* session = running ? running->session() : nullptr;
                return session ? session->serverSessionId() : 0;
            });
    }

    QFuture<void> m_running;
    std::function<void()> m_stop; // the running task's
    SessionWaitWatch* m_waits = nullptr;
    bool m_stopClosed = false;
    QTimer* m_spinner = nullptr;
    int m_angle = 0;
};
