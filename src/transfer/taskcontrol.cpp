/*
 * Keeps one window's task state: the running future, the stop callable that start() sets, the
 * session wait watch, the close flag and the spinner timer.
 */
#include "transfer/taskcontrol.h"

#include "transfer/spinnericon.h"

#include "core/sessionlock.h"

#include <QTextEdit>
#include <QTimer>

namespace {

constexpr int kSpinnerMs = 50;
constexpr int kSpinnerStep = 30;

} // namespace

TaskControl::TaskControl(QObject* parent)
    : QObject(parent)
    , m_waits(new SessionWaitWatch(this))
{
    // The watch's changes go out as this control's own signal.
    connect(m_waits, &SessionWaitWatch::waitChanged, this, &TaskControl::waitChanged);
}

void TaskControl::logWaitsTo(QTextEdit* log)
{
    // An empty text means the wait ended and is not logged.
    connect(this, &TaskControl::waitChanged, log, [log](const QString& text) {
        if (!text.isEmpty())
            log->append(text);
    });
}

TaskControl::~TaskControl()
{
    // Waiting here keeps the task from outliving the window it reports to.
    stopAndWait();
}

bool TaskControl::isRunning() const
{
    // A QFuture that was never started is not valid, so nothing runs before the first start().
    return m_running.isValid() && !m_running.isFinished();
}

void TaskControl::requestStop()
{
    // m_stop is empty before a start and after the task's end.
    if (m_stop)
        m_stop();
}

void TaskControl::stopAndWait()
{
    if (!isRunning())
        return;
    requestStop();
    // The task may wait for a session whose answer this thread's event loop
    // was to read (a query tab's statement): it is read first.
    SessionLock::finishHeldByThisThread();
    m_running.waitForFinished();
}

bool TaskControl::stopToClose()
{
    if (!isRunning())
        return false;
    m_stopClosed = true;
    requestStop();
    return true;
}

void TaskControl::startSpinner()
{
    if (!m_spinner) {
        m_spinner = new QTimer(this);
        connect(m_spinner, &QTimer::timeout, this, [this] {
            // The angle wraps from 330 back to 0: twelve steps make one turn, 600 ms.
            m_angle = (m_angle + kSpinnerStep) % 360;
            emit spinnerTurned(rotatedSpinnerIcon(m_angle));
        });
    }
    // The timer is made once and reused; each start turns from 0 again.
    m_angle = 0;
    m_spinner->start(kSpinnerMs);
}

void TaskControl::stopSpinner()
{
    if (m_spinner)
        m_spinner->stop();
}
