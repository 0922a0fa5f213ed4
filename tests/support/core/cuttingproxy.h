#pragma once

#include "core/connectioninfo.h"

#include <QByteArray>
#include <QMutex>

#include <atomic>
#include <thread>
#include <vector>

namespace PelvorTest {

// A TCP proxy on the loopback address in front of the test server, which
// cuts a connection at a chosen moment: before a statement reaches the
// server, or after the server answered it but before the client hears the
// answer (the server has run it, the client cannot know). It watches what
// the client sends for a marker (part of a statement's text, such as
// "COMMIT"); connections made after a cut are forwarded as usual. It can
// also hold a statement's answer back until released (a slow statement at
// a chosen moment), and refuse new connections for a while (a server that
// is down).
class CuttingProxy
{
public:
    CuttingProxy();
    ~CuttingProxy();

    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    bool isListening() const { return m_port != 0; }
    int port() const { return m_port; }

    // A profile for the test server's account through this proxy.
    ConnectionInfo profile(const QString& database = QString()) const;

    // The `occurrence`-th packet from a client that holds `marker` (counted
    // from this call on) reaches the server; its answer is dropped and the
    // client's connection cut.
    void cutAfterServerAnswers(const QByteArray& marker, int occurrence = 1);
    // The same packet never reaches the server: the connection is cut first.
    void cutBeforeSending(const QByteArray& marker, int occurrence = 1);
    // The same packet reaches the server, and everything the server sends
    // on that connection from then on is held back until releaseHeld().
    void holdAnswerTo(const QByteArray& marker, int occurrence = 1);
    // The same packet never reaches the server: the client hears the
    // server's error `code` with `message` in its place, and the connection
    // goes on (a statement the server refused, as one killed while it
    // waited; the server still holds what the statement would have ended).
    void refuseWithError(const QByteArray& marker, quint16 code, const QByteArray& message, int occurrence = 1);
    // Whether the held connection has an answer waiting.
    bool holdingAnswer() const { return m_holding.load(); }
    // Hands the held answer to the client; the connection goes on as usual.
    void releaseHeld();
    // While refusing, every new connection is closed as soon as it comes,
    // as by a server that is down. setRefusing(false) also ends the refusal
    // that refuseAfterCut() started: the server is back.
    void setRefusing(bool refusing)
    {
        m_refusing = refusing;
        if (!refusing)
            m_refuseAfterCut = false;
    }
    // From the armed cut on, every new connection is refused, as by a server
    // that went down with the cut (the connections made before it work).
    void refuseAfterCut() { m_refuseAfterCut = true; }
    // Counts, from now on, the statements clients send that hold `marker`
    // (each occurrence once, also when it straddles two reads).
    void countSent(const QByteArray& marker);
    int sentCount() const { return m_sentCount.load(); }
    // Whether the armed cut has happened.
    bool triggered() const { return m_triggered.load(); }
    // Cuts every open connection now.
    void cutAll();
    int acceptedCount() const { return m_accepted.load(); }

private:
    enum class Cut { None, AfterAnswer, BeforeSending, HoldAnswer, AnswerError };
    struct Pair
    {
        int client = -1;
        int server = -1;
        bool awaitingAnswer = false; // the marked statement went out
        bool holding = false;        // its answer is held back
        QByteArray held;             // what the server sent meanwhile
        QByteArray tail;             // the end of what the client sent last
        QByteArray countTail;        // the same, for the counted marker
    };

    void arm(Cut cut, const QByteArray& marker, int occurrence);
    void run();
    void acceptClient();
    // Returns false when the pair is to be closed.
    bool pumpFromClient(Pair& pair);
    bool pumpFromServer(Pair& pair);
    static void closePair(Pair& pair);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_triggered{false};
    std::atomic<bool> m_refusing{false};
    std::atomic<bool> m_refuseAfterCut{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_sentCount{0};
    std::atomic<bool> m_holding{false};
    std::thread m_thread;

    QMutex m_mutex; // guards what follows
    std::vector<Pair> m_pairs;
    Cut m_cut = Cut::None;
    QByteArray m_marker;
    QByteArray m_countMarker;
    QByteArray m_errorPayload; // what AnswerError sends, without the packet header
    int m_remaining = 0;
    bool m_cutAllRequested = false;
    bool m_releaseRequested = false;
};

} // namespace PelvorTest
