#pragma once

#include <QList>
#include <QString>

#include <functional>

class DatabaseBridge;

// Sends the statements of a script to the server in few round trips: up to
// 150 statements and about 256 KiB a text. When a statement of a text fails,
// the server has run those before it and none after it; the runner reports
// the failing one and goes on with the next, so each statement is sent
// exactly once. A CALL is sent alone (its procedure may return several
// results, which would blur the count of completed statements).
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

    SqlScriptRunner(DatabaseBridge* bridge, Hooks hooks);

    // The next statement of the script; sends the waiting ones once a text
    // is full. Ignored after a stop.
    void add(const QString& statement, int line);
    // Sends what waits.
    void finish();

    int processed() const { return m_succeeded + m_failed; }
    int succeeded() const { return m_succeeded; }
    int failed() const { return m_failed; }
    bool stopped() const { return m_stopped; }
    // The line of the last statement that succeeded and committed at once
    // (CREATE, DROP, ...): what ran up to it stays whatever happens after.
    // 0 when none did.
    int lastCommittedLine() const { return m_lastCommittedLine; }
    QString lastError() const { return m_lastError; }
    int lastErrorLine() const { return m_lastErrorLine; }

private:
    struct Pending
    {
        QString text;
        int line = 0;
    };

    void send();
    void noteSucceeded(qsizetype from, qsizetype count);

    DatabaseBridge* m_bridge;
    Hooks m_hooks;
    QList<Pending> m_pending;
    qsizetype m_pendingBytes = 0;
    int m_succeeded = 0;
    int m_failed = 0;
    bool m_stopped = false;
    int m_lastCommittedLine = 0;
    QString m_lastError;
    int m_lastErrorLine = 0;
};
