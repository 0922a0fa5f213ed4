#include "transfer/sqlscriptrunner.h"

#include "core/databasebridge.h"
#include "sql/dumpwriter.h"
#include "sql/sqlscript.h"

#include <algorithm>

namespace {

constexpr qsizetype kMaxStatements = 150;
// A text of a few hundred KiB: the server takes much longer per byte over
// texts of megabytes (measured with pelvor-bench restore), and more round
// trips of this size cost next to nothing.
constexpr qsizetype kMaxBytes = 256 * 1024;

} // namespace

SqlScriptRunner::SqlScriptRunner(DatabaseBridge* bridge, Hooks hooks)
    : m_bridge(bridge)
    , m_hooks(std::move(hooks))
{
}

void SqlScriptRunner::add(const QString& statement, int line)
{
    if (m_stopped)
        return;
    const bool alone = isCallStatement(statement);
    const qsizetype size = utf8ByteLength(statement) + 2;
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
    m_succeeded += int(count);
    for (qsizetype i = from + count - 1; i >= from; --i) {
        if (commitsImplicitly(m_pending.at(i).text)) {
            m_lastCommittedLine = m_pending.at(i).line;
            break;
        }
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
        QString text;
        for (qsizetype i = from; i < m_pending.size(); ++i) {
            if (i > from)
                text += QLatin1String(";\n");
            text += m_pending.at(i).text;
        }
        int completed = 0;
        const bool ok = m_bridge->executeScriptSync(text, false, &completed);
        const qsizetype remaining = m_pending.size() - from;
        const qsizetype done = ok ? remaining : std::clamp<qsizetype>(completed, 0, remaining - 1);
        noteSucceeded(from, done);
        if (ok) {
            from = m_pending.size();
        } else if (m_hooks.stopRequested && m_hooks.stopRequested()) {
            // The failure is the stop ending the running statement.
            m_stopped = true;
        } else {
            const qsizetype failing = from + done;
            ++m_failed;
            m_lastError = m_bridge->lastError();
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
