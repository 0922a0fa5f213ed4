#include "childprocesslauncher.h"

#include <QProcess>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <csignal>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

// One thread that runs the jobs given to it, in order, for the whole life
// of the program.
class LauncherThread
{
public:
    LauncherThread()
        : m_thread([this] { run(); })
    {
    }

    ~LauncherThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    bool call(std::function<bool()> job)
    {
        std::packaged_task<bool()> task(std::move(job));
        std::future<bool> result = task.get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(task));
        }
        m_wake.notify_one();
        return result.get();
    }

private:
    void run()
    {
        for (;;) {
            std::packaged_task<bool()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<bool()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the members above exist
};

LauncherThread& launcherThread()
{
    static LauncherThread thread;
    return thread;
}

} // namespace

bool ChildProcessLauncher::start(QProcess* process, const QString& program, const QStringList& arguments,
                                 int timeoutMs)
{
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process->setChildProcessModifier([parent] {
        ::setsid();
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have ended before the signal was asked for.
        if (::getppid() != parent)
            ::_exit(127);
#endif
    });
    return launcherThread().call([process, program, arguments, timeoutMs] {
        process->start(program, arguments, QIODevice::ReadWrite);
        return process->waitForStarted(timeoutMs);
    });
}
