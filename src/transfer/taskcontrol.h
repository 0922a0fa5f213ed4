#pragma once

#include "transfer/taskrunner.h"

#include <QFuture>
#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

class QTimer;

// What every window that runs a long task shares: one task at a time on
// the program's pool, a stop that returns at once, a stop that waits for
// the task's end (so the task never outlives the window it reports to), a
// close that is held until the stopped task has ended, and the turning
// busy icon.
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
        m_stop = [task] { task->requestStop(); };
        m_running = startTask(this, task, [this, finished = std::move(finished)](const auto& result) mutable {
            m_stop = nullptr;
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

    // The busy icon turns from its start, 30 degrees every 50 ms.
    void startSpinner();
    void stopSpinner();

signals:
    void spinnerTurned(const QIcon& icon);

private:
    QFuture<void> m_running;
    std::function<void()> m_stop;
    bool m_stopClosed = false;
    QTimer* m_spinner = nullptr;
    int m_angle = 0;
};
