#pragma once

#include <QMutex>

#include <deque>
#include <functional>
#include <memory>

class QThreadPool;

// Runs the tasks given to it one after another, in the order given, on a
// thread pool. At most one of its tasks holds a pool thread at any time:
// the others wait in the queue, not in a thread.
//
// Made with std::make_shared; a running queue keeps itself alive until its
// last task has run, so tasks still queued when the owner goes run anyway.
// Tasks must not wait for a later task of the same queue.
class SerialTaskQueue : public std::enable_shared_from_this<SerialTaskQueue>
{
public:
    explicit SerialTaskQueue(QThreadPool* pool);

    SerialTaskQueue(const SerialTaskQueue&) = delete;
    SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

    // Any thread.
    void enqueue(std::function<void()> task);

private:
    void runQueued();

    QThreadPool* m_pool;
    QMutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;
};
