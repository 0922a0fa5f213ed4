/*
 * Routes SIGTERM, SIGINT and SIGHUP through a socket pair: the handler writes a byte to one end, a
 * QSocketNotifier on the other end wakes the event loop, and readSignal runs the close request
 * once or quits. The pair is process-wide, so only one handler exists at a time.
 */
#include "core/quitsignalhandler.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalSockets[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Nothing else is safe here; a full socket means a quit is pending.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}

} // namespace

QuitSignalHandler* QuitSignalHandler::install(QCoreApplication* app)
{
    // Both ends at -1 mean no handler is installed; any other value refuses a second one.
    if (signalSockets[0] >= 0)
        return nullptr;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) {
        signalSockets[0] = signalSockets[1] = -1;
        return nullptr;
    }
    return new QuitSignalHandler(app);
}

QuitSignalHandler::QuitSignalHandler(QCoreApplication* app)
    : QObject(app)
{
    m_notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readSignal(); });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes interrupted system calls rather than failing them.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

QuitSignalHandler::~QuitSignalHandler()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void QuitSignalHandler::readSignal()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(signalSockets[1], &byte, 1);
    // Only the first signal runs the close request; a later one quits even while that request's
    // question is open.
    if (m_closeRequest && !m_closeRequested) {
        m_closeRequested = true;
        m_closeRequest();
        return;
    }
    QCoreApplication::quit();
}
