#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class ServerSession;

// Sends the statements of a script to the server in few round trips: up to
// 150 statements and about 256 KiB a text, as the bytes the file holds.
// When a statement of a text fails, the server has run those before it and
// none after it; the runner reports the failing one and goes on with the
// next, so each statement is sent exactly once. A CALL is sent alone (its
// procedure may return several results, which would blur the count of
// completed statements). A lost connection ends the run at once: nothing
// more can run in its transaction.
//
// Runs on the calling thread (a task's worker). The transaction around it
// is the caller's.
class SqlScriptRunner
{
public:
    struct Hooks
    {
        std::function<bool()> stopRequested;
        // A statement that failed: its number among the statements run
        // (from 1), its file line and the server's message.
        std::function<void(int number, int line, const QString& error)> statementFailed;
        // After each text sent, with the counts as they now stand.
        std::function<void()> progressed;
    };

    SqlScriptRunner(ServerSession* session, Hooks hooks);

    // The next statement of the script; sends the waiting ones once a text
    // is full. Ignored after a stop.
    void add(const QByteArray& statement, int line);
    // Sends what waits.
    void finish();

    int processed() const { return m_succeeded + m_failed; }
    int succeeded() const { return m_succeeded; }
    int failed() const { return m_failed; }
    bool stopped() const { return m_stopped; }
    // The connection was lost (the session is gone, and with it what its
    // transaction held); the run ended there.
    bool connectionLost() const { return m_connectionLost; }
    // The number (from 1) of the statement that met the lost connection;
    // its line and the error are lastErrorLine() and lastError().
    int lostAt() const { return m_lostAt; }
    // The line of the last statement that succeeded and committed at once
    // (CREATE, DROP, ...): what ran up to it stays whatever happens after.
    // 0 when none did; lastCommittedNumber() is its number among the
    // statements run (from 1).
    int lastCommittedLine() const { return m_lastCommittedLine; }
    int lastCommittedNumber() const { return m_lastCommittedNumber; }
    // The tables dropped or created by statements up to that one, in file
    // order, each named once as the file names it.
    QStringList committedTables() const { return m_committedTables; }
    QString lastError() const { return m_lastError; }
    int lastErrorLine() const { return m_lastErrorLine; }

private:
    struct Pending
    {
        QByteArray text;
        int line = 0;
    };

    void send();
    void noteSucceeded(qsizetype from, qsizetype count);

    ServerSession* m_session;
    Hooks m_hooks;
    QList<Pending> m_pending;
    qsizetype m_pendingBytes = 0;
    int m_succeeded = 0;
    int m_failed = 0;
    bool m_stopped = false;
    bool m_connectionLost = false;
    int m_lostAt = 0;
    int m_lastCommittedLine = 0;
    int m_lastCommittedNumber = 0;
    QStringList m_committedTables;
    QString m_lastError;
    int m_lastErrorLine = 0;
};
