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

void SqlScriptRunner::add(const QByteArray& statement, int line, ScriptSqlMode::Mode readAs)
{
    if (m_stopped)
        return;
    const Pending pending{statement, line, readAs};
    if (skipsRows(pending))
        return;
    if (m_packetLimit < 0) {
        const QVariant packet = m_session->executeScalar(QStringLiteral("SELECT @@max_allowed_packet"));
        m_packetLimit = qMax<qint64>(0, packet.toLongLong());
    }
    // A text goes in one packet with one byte before it.
    const qint64 maxBytes = m_packetLimit > 0 ? qMin<qint64>(kMaxBytes, m_packetLimit - 1) : kMaxBytes;
    const bool alone = isCallStatement(statement);
    const qsizetype size = statement.size() + 2;
    if (!m_pending.isEmpty() && (alone || m_pending.size() >= kMaxStatements || m_pendingBytes + size > maxBytes))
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

RunRecord::Place SqlScriptRunner::placeOf(qsizetype index, int number) const
{
    const int line = m_pending.at(index).line;
    return RunRecord::Place{number, line, line};
}

void SqlScriptRunner::noteSucceeded(qsizetype from, qsizetype count)
{
    const int before = processed();
    m_succeeded += int(count);
    for (qsizetype i = from; i < from + count; ++i) {
        const QByteArray& text = m_pending.at(i).text;
        m_modeSet = m_modeSet || isSqlModeStatement(text);
        m_record.note(placeOf(i, before + int(i - from) + 1), RunRecord::Fate::Ran, RunRecord::effectsOf(text));
    }
}

// A statement the server refused: a write into a table without
// transactions may have stored part of its rows; a statement that commits
// did so before it failed to run (unless the server could not even read
// it); a failed CREATE TABLE keeps the table's rows from going elsewhere.
void SqlScriptRunner::noteFailed(qsizetype index, int number)
{
    const Pending& failing = m_pending.at(index);
    RunRecord::Effects effects = RunRecord::effectsOf(failing.text);
    const QByteArray committing = effects.commits;
    if (m_lastError.contains(QLatin1String("error in your SQL syntax")))
        effects.commits.clear();
    m_record.note(placeOf(index, number), RunRecord::Fate::Failed, effects);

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

// Once a statement failed: the end of the text before the first statement
// that would commit what the transaction holds (a SET of autocommit may;
// with autocommit on, every statement does).
qsizetype SqlScriptRunner::endBeforeCommit(qsizetype from, qsizetype end)
{
    if (!m_endsAtCommitAfterFailure || m_failed == 0)
        return end;
    for (qsizetype i = from; i < end; ++i) {
        const QByteArray& text = m_pending.at(i).text;
        QByteArray words = m_autocommit ? QByteArrayLiteral("autocommit") : commitName(text);
        if (words.isEmpty() && isAutocommitStatement(text))
            words = QByteArrayLiteral("SET autocommit");
        if (words.isEmpty())
            continue;
        if (i == from) {
            m_heldBack = placeOf(i, processed() + 1);
            m_heldBackBy = words;
        }
        return i;
    }
    return end;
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
        // quotes name columns is read before the first text and after each
        // SET of sql_mode.
        // (A session that cannot even answer that is not taken to read
        // otherwise: the text goes, and its failure is told as what it is.)
        bool ansiQuotesKnown = true;
        if (m_modeSet) {
            const QueryResult mode = m_session->executeNativeQuerySync(QStringLiteral("SELECT @@SESSION.sql_mode"));
            m_sessionAnsiQuotes = ScriptSqlMode::modeOf(mode.rows.value(0).value(0).toString()).ansiQuotes;
            ansiQuotesKnown = mode.error.isEmpty();
            m_modeSet = !ansiQuotesKnown;
        }
        m_sessionEscapes = m_session->backslashEscapes();
        const auto sessionReading = [&](const Pending& statement) {
            return ScriptSqlMode::Mode{m_sessionEscapes,
                                       ansiQuotesKnown ? m_sessionAnsiQuotes : statement.readAs.ansiQuotes};
        };
        // The text ends before the first statement the session would read
        // otherwise than the reader did.
        qsizetype end = from;
        while (end < m_pending.size()
               && ScriptSqlMode::readsAlike(m_pending.at(end).text, m_pending.at(end).readAs,
                                            sessionReading(m_pending.at(end))))
            ++end;
        if (end == from) {
            const Pending& differing = m_pending.at(from);
            m_stopped = true;
            m_quotingDiffers = true;
            m_doubleQuotesDiffer = ScriptSqlMode::readsAlike(differing.text, differing.readAs,
                                                             {m_sessionEscapes, differing.readAs.ansiQuotes});
            m_lastErrorLine = differing.line;
            break;
        }
        end = endBeforeCommit(from, end);
        if (end == from) {
            m_stopped = true;
            break;
        }
        // One statement goes as it is (a long INSERT is not copied).
        QByteArray text = m_pending.at(from).text;
        for (qsizetype i = from + 1; i < end; ++i) {
            text += ";\n";
            text += m_pending.at(i).text;
        }
        int completed = 0;
        const UpdateOutcome sent = m_session->executeScriptSync(text, false, &completed);
        const bool ok = sent.ok;
        const qsizetype remaining = end - from;
        const qsizetype done = ok ? remaining : std::clamp<qsizetype>(completed, 0, remaining - 1);
        noteSucceeded(from, done);
        // A text longer than the server takes in one packet is refused
        // whole, before any of it runs, and the server closes the
        // connection (the session learns it at its next statement).
        const bool refused = !ok && m_packetLimit > 0 && text.size() >= m_packetLimit;
        const bool lost = !ok && (refused || m_session->isSessionLost());
        if (!lost) {
            // With autocommit on, before the text or after it (a SET of it
            // ends its text), each statement of it committed by itself.
            const bool autocommit = !m_session->isInTransaction();
            if (done > 0 && (m_autocommit || autocommit))
                m_record.commitWhatRan(QByteArrayLiteral("autocommit"));
            m_autocommit = autocommit;
        }
        if (ok) {
            from = end;
        } else if (m_hooks.stopRequested && m_hooks.stopRequested()) {
            // The failure is the stop ending the running statement, which
            // may have done part of its work (an implicit commit, rows of a
            // table without transactions).
            const qsizetype cut = from + done;
            m_stopped = true;
            m_record.note(placeOf(cut, processed() + 1), RunRecord::Fate::Stopped,
                          RunRecord::effectsOf(m_pending.at(cut).text));
        } else if (lost) {
            // Nothing more can run in the lost session's transaction: the
            // statements after this text are not sent. When the text went
            // out and its answer was lost, each statement of it from the one
            // that met the loss on may have run: the server runs a text to
            // its end whether its answers arrive or not. A text the server
            // refused for its packet size did not run at all.
            const qsizetype cut = from + done;
            m_stopped = true;
            m_connectionLost = true;
            m_lastError = m_session->lastError();
            m_lastErrorLine = m_pending.at(cut).line;
            m_lostAt = processed() + 1;
            m_lostBytes = m_pending.at(cut).text.size();
            if (!refused && sent.answerLost) {
                for (qsizetype i = cut; i < end; ++i) {
                    m_record.note(placeOf(i, m_lostAt + int(i - cut)), RunRecord::Fate::AnswerLost,
                                  RunRecord::effectsOf(m_pending.at(i).text));
                }
            }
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
