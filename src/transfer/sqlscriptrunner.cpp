#include "transfer/sqlscriptrunner.h"

#include "core/serversession.h"
#include "sqltext/sqlscript.h"

#include <algorithm>

namespace {

constexpr qsizetype kMaxStatements = 150;
// A text of a few hundred KiB: the server takes much longer per byte over
// texts of megabytes (measured with pelvor-bench restore), and more round
// trips of this size cost next to nothing.
constexpr qsizetype kMaxBytes = 256 * 1024;

// A table as a key: its database (when the name gives one) and its name.
QByteArray tableKey(const QByteArray& written)
{
    const WrittenName name = splitWrittenName(written);
    return (name.database + QLatin1Char('\0') + name.table).toUtf8();
}

} // namespace

SqlScriptRunner::SqlScriptRunner(ServerSession* session, Hooks hooks)
    : m_session(session)
    , m_hooks(std::move(hooks))
    , m_autocommit(!session->isInTransaction())
{
}

// A statement that writes rows into a table whose CREATE failed is not
// sent; a DROP or CREATE of that table is, and ends the refusal.
bool SqlScriptRunner::skipsRows(const Pending& statement)
{
    if (m_refusedTables.isEmpty())
        return false;
    const QByteArray remade = tableDroppedOrCreated(statement.text);
    if (!remade.isEmpty()) {
        m_refusedTables.removeAll(tableKey(remade));
        return false;
    }
    const QByteArray written = tableWritten(statement.text);
    const qsizetype refused = written.isEmpty() ? -1 : m_refusedTables.indexOf(tableKey(written));
    if (refused < 0)
        return false;
    for (qsizetype i = m_skipped.size() - 1; i >= 0; --i) {
        SkippedRows& skipped = m_skipped[i];
        if (tableKey(skipped.table.toUtf8()) != m_refusedTables.at(refused))
            continue;
        ++skipped.count;
        skipped.firstLine = skipped.firstLine > 0 ? skipped.firstLine : statement.line;
        skipped.lastLine = statement.line;
        break;
    }
    return true;
}

void SqlScriptRunner::add(const QByteArray& statement, int line, bool backslashEscapes)
{
    if (m_stopped)
        return;
    const Pending pending{statement, line, backslashEscapes};
    if (skipsRows(pending))
        return;
    const bool alone = isCallStatement(statement);
    const qsizetype size = statement.size() + 2;
    if (!m_pending.isEmpty() && (alone || m_pending.size() >= kMaxStatements || m_pendingBytes + size > kMaxBytes))
        send();
    m_pending.append(pending);
    m_pendingBytes += size;
    if (alone || isSqlModeStatement(statement) || isAutocommitStatement(statement))
        send();
}

void SqlScriptRunner::finish()
{
    send();
}

// The statements after the last commit that wrote into the table that
// `statement` (number `number`) writes, with it among them; null for a
// statement that writes no table.
SqlScriptRunner::TableWrites* SqlScriptRunner::noteWrite(const Pending& statement, int number)
{
    const QByteArray written = tableWritten(statement.text);
    if (written.isEmpty())
        return nullptr;
    TableWrites& writes = m_writes[written];
    if (writes.firstNumber == 0) {
        writes.firstNumber = number;
        writes.firstLine = statement.line;
    }
    writes.lastNumber = number;
    writes.lastLine = statement.line;
    return &writes;
}

// Everything up to statement `number` (at `line`) stays committed.
void SqlScriptRunner::commitUpTo(int number, int line, const QString& by)
{
    if (number <= m_lastCommittedNumber)
        return;
    m_lastCommittedNumber = number;
    m_lastCommittedLine = line;
    m_committedBy = by;
    m_writes.clear();
}

void SqlScriptRunner::noteSucceeded(qsizetype from, qsizetype count)
{
    const int before = processed();
    m_succeeded += int(count);
    for (qsizetype i = from; i < from + count; ++i) {
        const QByteArray& text = m_pending.at(i).text;
        const int number = before + int(i - from) + 1;
        const int line = m_pending.at(i).line;
        m_lastSucceededNumber = number;
        m_lastSucceededLine = line;
        m_modeSet = m_modeSet || isSqlModeStatement(text);
        const QByteArray committing = commitName(text);
        if (committing.isEmpty()) {
            if (TableWrites* writes = noteWrite(m_pending.at(i), number))
                ++writes->count;
            continue;
        }
        commitUpTo(number, line, QString::fromLatin1(committing));
        // The name is shown, never sent again: decoded for the message.
        const QString table = QString::fromUtf8(tableDroppedOrCreated(text));
        if (!table.isEmpty() && !m_committedTables.contains(table))
            m_committedTables.append(table);
    }
}

// A statement the server refused: a write into a table without
// transactions may have stored part of its rows; a statement that commits
// did so before it failed to run (unless the server could not even read
// it); a failed CREATE TABLE keeps the table's rows from going elsewhere.
void SqlScriptRunner::noteFailed(qsizetype index, int number)
{
    const Pending& failing = m_pending.at(index);
    if (TableWrites* writes = noteWrite(failing, number))
        writes->failed = true;
    const QByteArray committing = commitName(failing.text);
    if (!committing.isEmpty() && !m_lastError.contains(QLatin1String("error in your SQL syntax")))
        commitUpTo(m_lastSucceededNumber, m_lastSucceededLine, QString::fromLatin1(committing));

    const QByteArray created = tableDroppedOrCreated(failing.text);
    if (created.isEmpty() || committing != "CREATE")
        return;
    const QByteArray key = tableKey(created);
    m_refusedTables.append(key);
    m_skipped.append(SkippedRows{QString::fromUtf8(created), failing.line, 0, 0, 0});
    // The rows already waiting for it go too, up to its next DROP or CREATE.
    for (qsizetype i = index + 1; i < m_pending.size();) {
        const QByteArray remade = tableDroppedOrCreated(m_pending.at(i).text);
        if (!remade.isEmpty() && tableKey(remade) == key)
            break;
        if (skipsRows(m_pending.at(i)))
            m_pending.removeAt(i);
        else
            ++i;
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
        // The session reads the text as the file was read, or not at all:
        // its answers tell whether a backslash escapes; whether double
        // quotes name columns is read after each SET of sql_mode.
        if (m_modeSet) {
            m_modeSet = false;
            const QueryResult mode = m_session->executeNativeQuerySync(QStringLiteral("SELECT @@SESSION.sql_mode"));
            const QStringList flags = mode.rows.value(0).value(0).toString().split(QLatin1Char(','));
            m_sessionAnsiQuotes = mode.error.isEmpty() && flags.contains(QLatin1String("ANSI_QUOTES"));
        }
        // Under ANSI_QUOTES a statement without a double quote reads alike;
        // the text ends before the first one that has one.
        qsizetype end = m_pending.size();
        for (qsizetype i = from; m_sessionAnsiQuotes && i < end; ++i) {
            if (m_pending.at(i).text.contains('"'))
                end = i;
        }
        m_sessionEscapes = m_session->backslashEscapes();
        if (end == from || m_sessionEscapes != m_pending.at(from).backslashEscapes) {
            m_stopped = true;
            m_quotingDiffers = true;
            m_stoppedForAnsiQuotes = end == from;
            m_lastErrorLine = m_pending.at(from).line;
            break;
        }
        // One statement goes as it is (a long INSERT is not copied).
        QByteArray text = m_pending.at(from).text;
        for (qsizetype i = from + 1; i < end; ++i) {
            text += ";\n";
            text += m_pending.at(i).text;
        }
        int completed = 0;
        const bool ok = m_session->executeScriptSync(text, false, &completed).ok;
        const qsizetype remaining = end - from;
        const qsizetype done = ok ? remaining : std::clamp<qsizetype>(completed, 0, remaining - 1);
        noteSucceeded(from, done);
        const bool lost = !ok && m_session->isSessionLost();
        if (!lost) {
            // With autocommit on, before the text or after it (a SET of it
            // ends its text), each statement of it committed by itself.
            const bool autocommit = !m_session->isInTransaction();
            if (done > 0 && (m_autocommit || autocommit))
                commitUpTo(m_lastSucceededNumber, m_lastSucceededLine, QStringLiteral("autocommit"));
            m_autocommit = autocommit;
        }
        if (ok) {
            from = end;
        } else if (m_hooks.stopRequested && m_hooks.stopRequested()) {
            // The failure is the stop ending the running statement.
            m_stopped = true;
        } else if (lost) {
            // Nothing more can run in the lost session's transaction: the
            // statements after this one are not sent. This one may have run.
            const qsizetype cut = from + done;
            m_stopped = true;
            m_connectionLost = true;
            m_lastError = m_session->lastError();
            m_lastErrorLine = m_pending.at(cut).line;
            m_lostAt = processed() + 1;
            m_lostCommit = QString::fromLatin1(commitName(m_pending.at(cut).text));
            if (TableWrites* writes = noteWrite(m_pending.at(cut), m_lostAt))
                writes->unknown = true;
        } else {
            const qsizetype failing = from + done;
            ++m_failed;
            m_lastError = m_session->lastError();
            m_lastErrorLine = m_pending.at(failing).line;
            if (m_hooks.statementFailed)
                m_hooks.statementFailed(processed(), m_lastErrorLine, m_lastError);
            noteFailed(failing, processed());
            from = failing + 1;
        }
        if (m_hooks.progressed)
            m_hooks.progressed();
    }
    m_pending.clear();
    m_pendingBytes = 0;
}
