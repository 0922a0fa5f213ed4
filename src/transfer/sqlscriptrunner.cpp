#include "transfer/sqlscriptrunner.h"

#include "core/serversession.h"
#include "sql/sqlscript.h"

#include <algorithm>

namespace {

constexpr qsizetype kMaxStatements = 150;
// A text of a few hundred KiB: the server takes much longer per byte over
// texts of megabytes (measured with pelvor-bench restore), and more round
// trips of this size cost next to nothing.
constexpr qsizetype kMaxBytes = 256 * 1024;

} // namespace

SqlScriptRunner::SqlScriptRunner(ServerSession* session, Hooks hooks)
    : m_session(session)
    , m_hooks(std::move(hooks))
{
}

void SqlScriptRunner::add(const QByteArray& statement, int line)
{
    if (m_stopped)
        return;
    const bool alone = isCallStatement(statement);
    const qsizetype size = statement.size() + 2;
    if (!m_pending.isEmpty() && (alone || m_pending.size() >= kMaxStatements || m_pendingBytes + size > kMaxBytes))
        send();
    m_pending.append(Pending{statement, line});
    m_pendingBytes += size;
    if (alone)
        send();
}

void SqlScriptRunner::finish()
{
    send();
}

void SqlScriptRunner::noteSucceeded(qsizetype from, qsizetype count)
{
    const int before = processed();
    m_succeeded += int(count);
    for (qsizetype i = from; i < from + count; ++i) {
        const QByteArray& text = m_pending.at(i).text;
        if (!commitsImplicitly(text))
            continue;
        m_lastCommittedLine = m_pending.at(i).line;
        m_lastCommittedNumber = before + int(i - from) + 1;
        // The name is shown, never sent again: decoded for the message.
        const QString table = QString::fromUtf8(tableDroppedOrCreated(text));
        if (!table.isEmpty() && !m_committedTables.contains(table))
            m_committedTables.append(table);
    }
}

void SqlScriptRunner::send()
{
    qsizetype from = 0;
    while (from < m_pending.size() && !m_stopped) {
        if (m_hooks.stopRequested && m_hooks.stopRequested()) {
            m_stopped = true;
            break;
        }
        // One statement goes as it is (a long INSERT is not copied).
        QByteArray text = m_pending.at(from).text;
        for (qsizetype i = from + 1; i < m_pending.size(); ++i) {
            text += ";\n";
            text += m_pending.at(i).text;
        }
        int completed = 0;
        const bool ok = m_session->executeScriptSync(text, false, &completed);
        const qsizetype remaining = m_pending.size() - from;
        const qsizetype done = ok ? remaining : std::clamp<qsizetype>(completed, 0, remaining - 1);
        noteSucceeded(from, done);
        if (ok) {
            from = m_pending.size();
        } else if (m_hooks.stopRequested && m_hooks.stopRequested()) {
            // The failure is the stop ending the running statement.
            m_stopped = true;
        } else if (m_session->isSessionLost()) {
            // Nothing more can run in the lost session's transaction: the
            // statements after this one are not sent.
            m_stopped = true;
            m_connectionLost = true;
            m_lastError = m_session->lastError();
            m_lastErrorLine = m_pending.at(from + done).line;
            m_lostAt = processed() + 1;
        } else {
            const qsizetype failing = from + done;
            ++m_failed;
            m_lastError = m_session->lastError();
            m_lastErrorLine = m_pending.at(failing).line;
            if (m_hooks.statementFailed)
                m_hooks.statementFailed(processed(), m_lastErrorLine, m_lastError);
            from = failing + 1;
        }
        if (m_hooks.progressed)
            m_hooks.progressed();
    }
    m_pending.clear();
    m_pendingBytes = 0;
}
