/*
 * Opens a MYSQL connection through the client library's nonblocking connect calls, waiting on the
 * socket in short slices so that a cancel request is seen within about 25 ms. The status that the
 * library returns names what it waits for. waitForSocket turns that status into a poll or WSAPoll
 * request and maps the result back, and open resumes the connect with whatever became ready, until
 * the status is 0.
 */
#include "clientconnect.h"

#include <QDeadlineTimer>

#include <mysql.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace {

// This is the longest single wait on the socket, so cancelled() is checked at least this often.
constexpr int kCancelPollMs = 25;

} // namespace

namespace ClientConnect {

// The function returns 0 on a time-out or a poll error, which makes the caller check for
// cancelling and wait again. On Windows, MYSQL_WAIT_EXCEPT is never polled for.
int waitForSocket(qintptr socket, int wanted, int timeoutMs)
{
#ifdef Q_OS_WIN
    WSAPOLLFD pfd{};
    pfd.fd = decltype(pfd.fd)(socket);
    if (wanted & MYSQL_WAIT_READ)
        pfd.events |= POLLRDNORM;
    if (wanted & MYSQL_WAIT_WRITE)
        pfd.events |= POLLWRNORM;
    const int count = WSAPoll(&pfd, 1, timeoutMs);
    if (count <= 0)
        return 0;
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
        return wanted & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
    int ready = 0;
    if (pfd.revents & POLLRDNORM)
        ready |= MYSQL_WAIT_READ;
    if (pfd.revents & POLLWRNORM)
        ready |= MYSQL_WAIT_WRITE;
    return ready;
#else
    pollfd pfd{};
    pfd.fd = decltype(pfd.fd)(socket);
    if (wanted & MYSQL_WAIT_READ)
        pfd.events |= POLLIN;
    if (wanted & MYSQL_WAIT_WRITE)
        pfd.events |= POLLOUT;
    if (wanted & MYSQL_WAIT_EXCEPT)
        pfd.events |= POLLPRI;
    const int count = ::poll(&pfd, 1, timeoutMs);
    if (count <= 0)
        return 0;
    // An error or hang-up is handed over as the awaited event: the library
    // then meets the failure itself and reports it.
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
        return wanted & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
    int ready = 0;
    if (pfd.revents & POLLIN)
        ready |= MYSQL_WAIT_READ;
    if (pfd.revents & POLLOUT)
        ready |= MYSQL_WAIT_WRITE;
    if (pfd.revents & POLLPRI)
        ready |= MYSQL_WAIT_EXCEPT;
    return ready;
#endif
}

// MYSQL_OPT_NONBLOCK must be set before mysql_real_connect_start. The function returns true only
// when the library produced a connection and no cancel came; an empty schema or socket is passed
// as null.
bool open(MYSQL* mysql, const SessionEndpoint::Route& route, const ConnectionInfo& profile, const QByteArray& schema,
          StatementsPerText statements, const std::function<bool()>& cancelled)
{
    const QByteArray user = profile.username.toUtf8();
    const QByteArray password = profile.password.toUtf8();
    const unsigned long flags = clientConnectFlags(statements);

    // The library runs the connect on a stack of its own; the TLS handshake
    // and authentication plugins need more than its default.
    const size_t connectStack = 256 * 1024;
    mysql_options(mysql, MYSQL_OPT_NONBLOCK, &connectStack);
    MYSQL* connected = nullptr;
    int status = mysql_real_connect_start(&connected, mysql, route.host.constData(), user.constData(),
                                          password.constData(), schema.isEmpty() ? nullptr : schema.constData(),
                                          route.port, route.socket.isEmpty() ? nullptr : route.socket.constData(),
                                          flags);
    bool stopped = false;
    while (status != 0) {
        int ready = 0;
        // When the library sets MYSQL_WAIT_TIMEOUT, its own time-out value bounds the waiting;
        // otherwise the waiting goes on in slices until the socket is ready or a cancel comes.
        const bool timed = status & MYSQL_WAIT_TIMEOUT;
        const QDeadlineTimer deadline = timed ? QDeadlineTimer(qint64(mysql_get_timeout_value_ms(mysql)))
                                              : QDeadlineTimer(QDeadlineTimer::Forever);
        for (;;) {
            if (cancelled()) {
                // Resuming with a time-out makes the library give up cleanly.
                stopped = true;
                ready = MYSQL_WAIT_TIMEOUT;
                break;
            }
            const qint64 remaining = deadline.remainingTime();
            // An expired deadline resumes the connect with MYSQL_WAIT_TIMEOUT, so the library
            // itself reports the time-out.
            if (timed && remaining == 0) {
                ready = MYSQL_WAIT_TIMEOUT;
                break;
            }
            // A negative remaining time means the deadline is Forever. With 60 ms left, the waits
            // are 25, then 25, then 10.
            const int slice = remaining < 0 ? kCancelPollMs : int(qMin<qint64>(remaining, kCancelPollMs));
            // The status is passed as the wanted set; waitForSocket ignores its MYSQL_WAIT_TIMEOUT
            // bit.
            ready = waitForSocket(mysql_get_socket(mysql), status, slice);
            if (ready)
                break;
        }
        status = mysql_real_connect_cont(&connected, mysql, ready);
    }
    return connected && !stopped;
}

} // namespace ClientConnect
