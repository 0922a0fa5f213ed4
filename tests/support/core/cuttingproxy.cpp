/*
 * A loopback TCP proxy that sits between clients and the test server and disturbs chosen
 * statements. The constructor opens the listener and starts one thread that runs `run`. Each round
 * it polls the listener and every client/server socket pair for 10 ms, accepts new clients and
 * pumps bytes both ways. Test-thread calls such as `arm`, `countSent`, `cutAll` and `releaseHeld`
 * only change fields under `m_mutex` or set flags. The thread acts on them: `pumpFromClient`
 * searches client bytes for the armed marker and decides whether to drop, answer, hold or forward
 * them, and `pumpFromServer` holds or drops the server's answer.
 */
#include "cuttingproxy.h"

#include "loopbacklistener.h"
#include "testserver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PelvorTest {

namespace {

// Resolves the test server's host and port and tries each address until one connects. Returns -1
// when the settings are invalid, the name does not resolve or no address connects.
int connectToServer()
{
    const ServerSettings settings = serverSettings();
    if (!settings.valid)
        return -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = settings.host.toUtf8();
    const QByteArray port = QByteArray::number(settings.port);
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        fd = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0)
            break;
        ::close(fd);
        // Reset so that, after the last address fails, -1 is returned rather than a closed
        // descriptor.
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        // Disables Nagle's delay, so each small protocol packet the proxy forwards leaves at once.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    return fd;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a vanished peer give an
// error here instead of SIGPIPE ending the test process. A return of 0 or less ends the loop with
// false.
bool sendAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

} // namespace

// The thread starts only when the listener opened; otherwise the port stays 0, and isListening()
// reports it.
CuttingProxy::CuttingProxy()
{
    const LoopbackListener listener = listenOnLoopback();
    m_listener = listener.socket;
    m_port = listener.port;
    if (m_listener < 0)
        return;
    m_thread = std::thread([this] { run(); });
}

// The thread is joined before any socket is closed, because it still polls and reads them. m_stop
// is checked once per round, so the join waits at most one 10 ms poll plus that round's work.
CuttingProxy::~CuttingProxy()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (Pair& pair : m_pairs)
        closePair(pair);
    if (m_listener >= 0)
        ::close(m_listener);
}

// Keeps the account and database of the test server's profile and changes only the address, to
// this proxy's loopback port.
ConnectionInfo CuttingProxy::profile(const QString& database) const
{
    ConnectionInfo info = serverConnectionInfo(database);
    info.displayName = QStringLiteral("Through a proxy");
    info.host = QStringLiteral("127.0.0.1");
    info.port = m_port;
    return info;
}

void CuttingProxy::cutAfterServerAnswers(const QByteArray& marker, int occurrence)
{
    arm(Cut::AfterAnswer, marker, occurrence);
}

void CuttingProxy::cutBeforeSending(const QByteArray& marker, int occurrence)
{
    arm(Cut::BeforeSending, marker, occurrence);
}

void CuttingProxy::holdAnswerTo(const QByteArray& marker, int occurrence)
{
    arm(Cut::HoldAnswer, marker, occurrence);
}

// The code is split little-endian: code 1317 (0x0525) gives the bytes 0x25 then 0x05. The payload
// is stored before arm(), so the thread never fires with an older payload.
void CuttingProxy::refuseWithError(const QByteArray& marker, quint16 code, const QByteArray& message, int occurrence)
{
    // An ERR packet's body: 0xFF, the code (little-endian), '#', the SQL
    // state and the text.
    QByteArray payload;
    payload.append(char(0xFF));
    payload.append(char(code & 0xFF));
    payload.append(char(code >> 8));
    payload.append("#HY000");
    payload.append(message);
    {
        QMutexLocker locker(&m_mutex);
        m_errorPayload = payload;
    }
    arm(Cut::AnswerError, marker, occurrence);
}

// Only sets a flag; the run thread hands the held bytes over at the start of its next round.
void CuttingProxy::releaseHeld()
{
    QMutexLocker locker(&m_mutex);
    m_releaseRequested = true;
}

// Re-arming replaces any cut still pending and clears m_triggered, so triggered() reports only
// this cut.
void CuttingProxy::arm(Cut cut, const QByteArray& marker, int occurrence)
{
    QMutexLocker locker(&m_mutex);
    m_cut = cut;
    m_marker = marker;
    // An occurrence of 0 or less is taken as 1.
    m_remaining = qMax(1, occurrence);
    m_triggered = false;
}

// The tails are cleared with the count, so a marker that began in a read before this call is not
// counted.
void CuttingProxy::countSent(const QByteArray& marker)
{
    QMutexLocker locker(&m_mutex);
    m_countMarker = marker;
    m_sentCount = 0;
    for (Pair& pair : m_pairs)
        pair.countTail.clear();
}

void CuttingProxy::cutAll()
{
    QMutexLocker locker(&m_mutex);
    m_cutAllRequested = true;
}

// Setting both descriptors to -1 marks the pair for removal in run() and keeps a later call from
// closing the numbers twice.
void CuttingProxy::closePair(Pair& pair)
{
    if (pair.client >= 0)
        ::close(pair.client);
    if (pair.server >= 0)
        ::close(pair.server);
    pair.client = pair.server = -1;
}

// Runs on the proxy thread under m_mutex. Every accepted connection counts in acceptedCount(),
// refused ones too.
void CuttingProxy::acceptClient()
{
    const int client = ::accept(m_listener, nullptr, nullptr);
    if (client < 0)
        return;
    ++m_accepted;
    // refuseAfterCut() takes effect only once the armed cut has fired.
    if (m_refusing || (m_refuseAfterCut && m_triggered)) {
        ::close(client);
        return;
    }
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    Pair pair;
    pair.client = client;
    // When the server cannot be reached, the client is closed at once, as if the server refused.
    pair.server = connectToServer();
    if (pair.server < 0) {
        closePair(pair);
        return;
    }
    m_pairs.push_back(pair);
}

// Returns false on end of stream or error, which makes run() close both sockets of the pair.
bool CuttingProxy::pumpFromClient(Pair& pair)
{
    char buffer[65536];
    const ssize_t got = ::recv(pair.client, buffer, sizeof(buffer), 0);
    if (got <= 0)
        return false;
    const QByteArray chunk(buffer, qsizetype(got));
    if (!m_countMarker.isEmpty()) {
        // Occurrences that end in this read; the tail is shorter than the marker.
        const QByteArray seen = pair.countTail + chunk;
        // Each search starts after the previous match, so matches are counted without overlap.
        for (qsizetype at = seen.indexOf(m_countMarker); at >= 0; at = seen.indexOf(m_countMarker, at + m_countMarker.size()))
            ++m_sentCount;
        // For the marker "COMMIT" (6 bytes), the last 5 bytes are kept. A read ending in "COM"
        // followed by one starting with "MIT" then still counts once.
        pair.countTail = seen.right(m_countMarker.size() - 1);
    }
    if (m_cut != Cut::None && !m_marker.isEmpty()) {
        // The marker may straddle two reads.
        const QByteArray seen = pair.tail + chunk;
        // m_remaining counts reads that hold the marker, not matches within them. With occurrence
        // 2, the first such read only brings it to 1 and is forwarded as usual.
        if (seen.contains(m_marker) && --m_remaining == 0) {
            const Cut cut = m_cut;
            // Disarmed first, so the cut fires once even though later reads hold the marker too.
            m_cut = Cut::None;
            if (cut == Cut::BeforeSending) {
                m_triggered = true;
                // The chunk is not forwarded; returning false closes both sockets, so the server
                // never sees the statement.
                return false;
            }
            if (cut == Cut::AnswerError && chunk.size() >= 4) {
                // The marked command came alone (the client waits for each
                // answer): the answer's sequence number follows its own.
                m_triggered = true;
                pair.tail.clear();
                QByteArray packet;
                const qsizetype size = m_errorPayload.size();
                packet.append(char(size & 0xFF));
                packet.append(char((size >> 8) & 0xFF));
                packet.append(char((size >> 16) & 0xFF));
                // A protocol packet starts with a 3-byte little-endian length and a 1-byte
                // sequence number. A command sent as sequence 0 is therefore answered here with
                // sequence 1, and the server never gets the command.
                packet.append(char(quint8(chunk.at(3)) + 1));
                packet.append(m_errorPayload);
                return sendAll(pair.client, packet.constData(), packet.size());
            }
            if (cut == Cut::HoldAnswer) {
                m_triggered = true;
                pair.holding = true;
            } else {
                // The chunk is still forwarded below; only the server's first answer on this pair
                // is dropped.
                pair.awaitingAnswer = true;
            }
        }
        pair.tail = seen.right(m_marker.size() - 1);
    }
    // For AfterAnswer and HoldAnswer, the marked chunk reaches the server here.
    return sendAll(pair.server, chunk.constData(), chunk.size());
}

bool CuttingProxy::pumpFromServer(Pair& pair)
{
    char buffer[65536];
    const ssize_t got = ::recv(pair.server, buffer, sizeof(buffer), 0);
    if (got <= 0)
        return false;
    // Held bytes collect in the pair until releaseHeld(); m_holding lets holdingAnswer() report
    // them without taking the mutex.
    if (pair.holding) {
        pair.held.append(buffer, qsizetype(got));
        m_holding = true;
        return true;
    }
    // The first bytes the server sends after the marked chunk cut the pair; m_triggered is set
    // only now, after the server has run the statement.
    if (pair.awaitingAnswer) {
        // The server has answered the marked statement: the client never hears.
        m_triggered = true;
        return false;
    }
    return sendAll(pair.client, buffer, qsizetype(got));
}

// Requests from other threads are applied under the lock before the poll list is built. Entry 0 is
// the listener; entries 2k+1 and 2k+2 are pair k's client and server.
void CuttingProxy::run()
{
    while (!m_stop) {
        std::vector<pollfd> entries;
        {
            QMutexLocker locker(&m_mutex);
            if (m_cutAllRequested) {
                for (Pair& pair : m_pairs)
                    closePair(pair);
                m_pairs.clear();
                m_cutAllRequested = false;
            }
            if (m_releaseRequested) {
                for (Pair& pair : m_pairs) {
                    if (!pair.holding)
                        continue;
                    pair.holding = false;
                    if (!sendAll(pair.client, pair.held.constData(), pair.held.size()))
                        closePair(pair);
                    pair.held.clear();
                }
                m_holding = false;
                m_releaseRequested = false;
            }
            entries.push_back({m_listener, POLLIN, 0});
            for (const Pair& pair : m_pairs) {
                entries.push_back({pair.client, POLLIN, 0});
                entries.push_back({pair.server, POLLIN, 0});
            }
        }
        // A timeout or a poll error skips to the next round, where m_stop is checked again.
        if (::poll(entries.data(), nfds_t(entries.size()), 10) <= 0)
            continue;
        QMutexLocker locker(&m_mutex);
        if (entries[0].revents & POLLIN)
            acceptClient();
        // Pairs accepted just now have no entry yet; they are polled next time.
        for (size_t i = 1; i + 1 < entries.size(); i += 2) {
            // Only this thread adds or removes pairs: acceptClient appends at the end and erasing
            // waits until after this loop. Entry i therefore still maps to pair (i-1)/2, so
            // entries 3 and 4 belong to pair 1.
            Pair& pair = m_pairs[(i - 1) / 2];
            bool open = pair.client >= 0;
            // POLLHUP and POLLERR also lead to a recv, whose result of 0 or -1 closes the pair.
            if (open && (entries[i].revents & (POLLIN | POLLHUP | POLLERR)))
                open = pumpFromClient(pair);
            if (open && (entries[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                open = pumpFromServer(pair);
            if (!open)
                closePair(pair);
        }
        // Pairs closed in this round are erased only now, after the index loop above.
        for (auto it = m_pairs.begin(); it != m_pairs.end();) {
            if (it->client < 0)
                it = m_pairs.erase(it);
            else
                ++it;
        }
    }
}

} // namespace PelvorTest
