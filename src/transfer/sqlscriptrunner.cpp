#include "transfer/sqlscriptrunner.h"

#include "core/serversession.h"
#include "sqltext/sqlscript.h"
#include "transfer/valuewarnings.h"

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
    , m_trackedState(session->trackedTransactionState())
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
    // A statement that commits ends its text too: the server lists only the
    // last statement's warnings, and these leave notes ("DROP TABLE IF
    // EXISTS" of a table that is not there).
    if (alone || isSqlModeStatement(statement) || isAutocommitStatement(statement) || commitsImplicitly(statement))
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

RunRecord::Account SqlScriptRunner::accountOf(const StatementAnswer& answer)
{
    using Transaction = RunRecord::Account::Transaction;
    RunRecord::Account account;
    account.transaction = !m_transactionOpen      ? Transaction::NoneOpen
                          : answer.transactionOpen ? Transaction::StillOpen
                                                   : Transaction::Ended;
    account.wroteWithoutTransactions = RunRecord::Account::writesWithoutTransactions(answer.transactionState)
                                       && !RunRecord::Account::writesWithoutTransactions(m_trackedState);
    m_transactionOpen = answer.transactionOpen;
    m_trackedState = answer.transactionState;
    return account;
}

RunRecord::Account SqlScriptRunner::askAfterFailure()
{
    using Transaction = RunRecord::Account::Transaction;
    RunRecord::Account account;
    if (!m_transactionOpen) {
        account.transaction = Transaction::NoneOpen;
        return account;
    }
    // A statement that touches no table: its answer carries the session's
    // state as the failure left it.
    ScriptAnswers probe;
    if (!m_session->executeScriptSync(QByteArrayLiteral("DO 0"), &probe) || probe.statements.isEmpty())
        return account;
    const StatementAnswer& answer = probe.statements.constFirst();
    account.transaction = answer.transactionOpen ? Transaction::StillOpen : Transaction::Ended;
    m_transactionOpen = answer.transactionOpen;
    m_trackedState = answer.transactionState;
    return account;
}

// The statements of the text that answered: each ran; one whose warnings
// tell that the server changed a value failed.
void SqlScriptRunner::noteAnswered(qsizetype from, qsizetype count, const ScriptAnswers& answers, bool textSucceeded)
{
    for (qsizetype k = 0; k < count; ++k) {
        const qsizetype i = from + k;
        const Pending& statement = m_pending.at(i);
        m_modeSet = m_modeSet || isSqlModeStatement(statement.text);
        // A CALL (alone in its text) answers once for each of its results.
        const bool last = k == count - 1;
        const StatementAnswer& answer =
            last && textSucceeded ? answers.statements.constLast() : answers.statements.at(k);
        const RunRecord::Account account = accountOf(answer);
        QString changed;
        if (answer.warnings > 0 && last && textSucceeded) {
            changed = ValueWarnings::changedValues(answers.lastWarnings);
        } else if (answer.warnings > 0) {
            changed = QStringLiteral("The server reported %1 warning(s) for it, which it no longer lists once later "
                                     "statements ran: it may have changed values.")
                          .arg(answer.warnings);
        }
        if (changed.isEmpty()) {
            ++m_succeeded;
        } else {
            ++m_failed;
            changed = QStringLiteral("The server changed values: ") + changed;
        }
        m_record.note(placeOf(i, processed()), RunRecord::Fate::Ran,
                      RunRecord::effectsOf(statement.text, m_session->backslashEscapes()), account);
        if (!changed.isEmpty()) {
            m_lastError = changed;
            m_lastErrorLine = statement.line;
            if (m_hooks.statementFailed)
                m_hooks.statementFailed(processed(), statement.line, changed, true);
        }
    }
}

// The statements from `cut` to `end` of the text: the first ended as
// `fate`; when the session was cut with the text's answer, every one of
// them may have run.
void SqlScriptRunner::noteCut(qsizetype cut, qsizetype end, int firstNumber, RunRecord::Fate fate)
{
    const qsizetype last = fate == RunRecord::Fate::AnswerLost ? end : cut + 1;
    for (qsizetype i = cut; i < last; ++i) {
        m_record.note(placeOf(i, firstNumber + int(i - cut)), fate,
                      RunRecord::effectsOf(m_pending.at(i).text, m_session->backslashEscapes()));
    }
}

// A statement the server refused: a write into a table without
// transactions may have stored part of its rows; a statement that commits
// did so before it failed to run (unless the server could not even read
// it); a failed CREATE TABLE keeps the table's rows from going elsewhere.
void SqlScriptRunner::noteFailed(qsizetype index, int number, const RunRecord::Account& account)
{
    const Pending& failing = m_pending.at(index);
    const RunRecord::Effects effects = RunRecord::effectsOf(failing.text, m_session->backslashEscapes());
    const QByteArray committing = effects.commits;
    m_record.note(placeOf(index, number), RunRecord::Fate::Failed, effects, account);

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
        // Turning autocommit off commits nothing.
        if (words.isEmpty() && isAutocommitStatement(text) && autocommitSetTo(text) != 0)
            words = QByteArrayLiteral("SET autocommit");
        bool mayCommit = false;
        if (words.isEmpty()) {
            const UnseenEffects unseen = unseenEffects(text, m_session->backslashEscapes());
            mayCommit = unseen.mayCommit;
            words = mayCommit ? unseen.writes : QByteArray();
        }
        if (words.isEmpty())
            continue;
        if (i == from) {
            m_heldBack = placeOf(i, processed() + 1);
            m_heldBackBy = words;
            m_heldBackMayCommit = mayCommit;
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
        ScriptAnswers answers;
        const UpdateOutcome sent = m_session->executeScriptSync(text, &answers);
        const bool ok = sent.ok;
        const qsizetype remaining = end - from;
        const qsizetype done = ok ? remaining : std::clamp<qsizetype>(answers.statements.size(), 0, remaining - 1);
        noteAnswered(from, done, answers, ok);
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
            // table without transactions). A stop that had to cut the
            // session while the text's answer was held leaves every
            // statement of it from there on not known: the server runs a
            // text to its end whether its answers arrive or not.
            const qsizetype cut = from + done;
            m_stopped = true;
            noteCut(cut, end, processed() + 1,
                    m_session->isSessionLost() && sent.answerLost ? RunRecord::Fate::AnswerLost
                                                                  : RunRecord::Fate::Stopped);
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
            if (!refused && sent.answerLost)
                noteCut(cut, end, m_lostAt, RunRecord::Fate::AnswerLost);
        } else {
            const qsizetype failing = from + done;
            ++m_failed;
            m_lastError = m_session->lastError();
            m_lastErrorLine = m_pending.at(failing).line;
            if (m_hooks.statementFailed)
                m_hooks.statementFailed(processed(), m_lastErrorLine, m_lastError, false);
            noteFailed(failing, processed(), askAfterFailure());
            from = failing + 1;
            // The server rolled back the whole transaction with the failure:
            // nothing after it would run in the run's transaction.
            if (endedByServer())
                m_stopped = true;
        }
        if (m_hooks.progressed)
            m_hooks.progressed();
    }
    m_pending.clear();
    m_pendingBytes = 0;
}
