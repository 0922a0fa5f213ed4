#pragma once

#include "core/connectioninfo.h"

#include <QMutex>

#include <atomic>
#include <thread>
#include <vector>

namespace PelvorTest {

// A TCP listener on the loopback address that takes connections and never
// says a word, so a client connect hangs in its handshake until the
// listener drops the socket.
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();

    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool isListening() const { return m_port != 0; }
    int port() const { return m_port; }
    int acceptedCount() const { return m_accepted.load(); }

    // Drops one accepted client (in accept order); its connect then fails.
    void closeClient(int index);
    void closeAll();

    // A profile that connects to this listener.
    ConnectionInfo profile(const QString& name = QStringLiteral("Silent")) const;

private:
    void run();

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    QMutex m_mutex;
    std::vector<int> m_clients;
};

} // namespace PelvorTest
