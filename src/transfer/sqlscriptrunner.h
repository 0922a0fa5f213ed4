#pragma once

#include "core/scriptanswers.h"
#include "sqltext/scriptsqlmode.h"
#include "transfer/runrecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class ServerSession;

// Sends the statements of a script to the server in few round trips: up to
// 150 statements and about 256 KiB a text (never more than the server takes
// in one packet, its max_allowed_packet), as the bytes the file holds.
// When a statement of a text fails, the server has run those before it and
// none after it; the runner reports the failing one and goes on with the
// next, so each statement is sent exactly once. A CALL is sent alone (its
// procedure may return several results, which would blur the count of
// completed statements). A lost connection ends the run at once: nothing
// more can run in its transaction.
//
// Each statement was cut from the file under the quoting mode the reader
// followed (see ScriptSqlMode); before each text goes out, the session's
// own mode must read its statements alike, else they would not be what
// the file holds: the run stops before the first one the session would
// read otherwise (quotingDiffers()). The answers tell whether a backslash
// escapes; the session's mode is read for ANSI_QUOTES before the first
// text and after each SET of sql_mode. A SET of the file that names
// sql_mode or autocommit ends its text, so that the session is looked at
// right after it.
//
// What ran and what may have stayed is kept in one RunRecord (record()):
// each statement sent is noted with what became of it (it ran, failed,
// was stopped, or its answer was lost), with what its words do and what
// the server told of it: whether the transaction open before it was still
// open after it (after a failure, a "DO 0" asks), and whether it wrote into
// a table without transactions (the session tracks the transaction's
// state when the caller switched that on: session_track_transaction_info
// = STATE). The record follows the statements that commit (COMMIT, BEGIN,
// CREATE, GRANT, ...; see commitsImplicitly), those that may commit inside
// (a CALL), every statement while autocommit is on (as the session reports
// it after each text), and the rows written into tables (for the caller to
// tell by their engines). When the answer to a text of several statements
// is lost, or a stop had to cut the session while the text's answer was
// held, every statement of it from the one that met the loss on may have
// run. A failure after which the server ended the transaction (a deadlock
// victim: the server rolled all of it back) ends the run.
//
// A statement whose warnings tell that the server changed a value (cut a
// text, rounded a number) failed: it ran, and its rows are as the server
// changed them. The server lists only the last statement's warnings, so a
// statement that commits ends its text (such statements are the ones that
// leave harmless notes, "DROP TABLE IF EXISTS"), and one in the middle of a
// text with warnings that can no longer be listed failed as one that may
// have changed values.
//
// With setEndsAtCommitAfterFailure(), a statement that would or may commit
// (a CALL) is not sent once a statement has failed: the run ends before it
// (heldBack()), so a rollback still takes back everything that ran.
//
// The rows of a table whose CREATE TABLE failed are not sent (an older
// table or a view of that name would take them); a later DROP or CREATE of
// it that succeeds ends that.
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
        // (from 1), its file line and the server's message; `ran` when it
        // ran and the server changed values it stored.
        std::function<void(int number, int line, const QString& error, bool ran)> statementFailed;
        // After each text sent, with the counts as they now stand.
        std::function<void()> progressed;
    };

    // The rows of a table whose CREATE TABLE failed, not sent.
    struct SkippedRows
    {
        QString table;     // as the file writes it
        int createLine = 0;
        int count = 0;
        int firstLine = 0;
        int lastLine = 0;
    };

    SqlScriptRunner(ServerSession* session, Hooks hooks);

    // The next statement of the script, as the reader cut it under the mode
    // `readAs`; sends the waiting ones once a text is full. Ignored after a
    // stop.
    void add(const QByteArray& statement, int line, ScriptSqlMode::Mode readAs = {});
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
    // its line and the error are lastErrorLine() and lastError(), its
    // length in bytes lostStatementBytes().
    int lostAt() const { return m_lostAt; }
    qint64 lostStatementBytes() const { return m_lostBytes; }
    // The server's max_allowed_packet, read before the first statement (0
    // when it could not be read). A statement of that many bytes or more
    // is refused: the server closes the connection.
    qint64 packetLimit() const { return m_packetLimit; }
    // What ran and what may have stayed.
    const RunRecord& record() const { return m_record; }
    // Once a statement failed, statements that commit end the run before
    // them.
    void setEndsAtCommitAfterFailure(bool ends) { m_endsAtCommitAfterFailure = ends; }
    // The statement not sent for that reason (null for none), its words, and
    // whether it may commit rather than would (a CALL).
    const RunRecord::Place& heldBack() const { return m_heldBack; }
    const QByteArray& heldBackBy() const { return m_heldBackBy; }
    bool heldBackMayCommit() const { return m_heldBackMayCommit; }
    // The run ended at a failure after which the server had rolled back
    // the whole transaction (see RunRecord::rolledBackByServer()).
    bool endedByServer() const { return !m_record.rolledBackByServer().isNull(); }
    QList<SkippedRows> skippedRows() const { return m_skipped; }
    QString lastError() const { return m_lastError; }
    int lastErrorLine() const { return m_lastErrorLine; }
    // The run stopped because the session reads quotes otherwise than the
    // statement waiting to go out was read (its number is processed() + 1,
    // its line lastErrorLine()): its double quotes when doubleQuotesDiffer(),
    // else its backslashes. The session's mode there lets a backslash
    // escape when sessionEscapes() and has ANSI_QUOTES when
    // sessionAnsiQuotes().
    bool quotingDiffers() const { return m_quotingDiffers; }
    bool doubleQuotesDiffer() const { return m_doubleQuotesDiffer; }
    bool sessionEscapes() const { return m_sessionEscapes; }
    bool sessionAnsiQuotes() const { return m_sessionAnsiQuotes; }

private:
    struct Pending
    {
        QByteArray text;
        int line = 0;
        ScriptSqlMode::Mode readAs;
    };

    void send();
    RunRecord::Place placeOf(qsizetype index, int number) const;
    void noteAnswered(qsizetype from, qsizetype count, const ScriptAnswers& answers, bool textSucceeded);
    void noteFailed(qsizetype index, int number, const RunRecord::Account& account);
    void noteCut(qsizetype cut, qsizetype end, int firstNumber, RunRecord::Fate fate);
    // What the server told of a statement that answered, against what it
    // told before it.
    RunRecord::Account accountOf(const StatementAnswer& answer);
    // After a failure: whether the transaction open before it is open
    // still.
    RunRecord::Account askAfterFailure();
    bool skipsRows(const Pending& statement);
    qsizetype endBeforeCommit(qsizetype from, qsizetype end);

    ServerSession* m_session;
    Hooks m_hooks;
    QList<Pending> m_pending;
    qsizetype m_pendingBytes = 0;
    int m_succeeded = 0;
    int m_failed = 0;
    bool m_stopped = false;
    bool m_connectionLost = false;
    int m_lostAt = 0;
    qint64 m_lostBytes = 0;
    qint64 m_packetLimit = -1; // not read yet
    RunRecord m_record;
    bool m_endsAtCommitAfterFailure = false;
    RunRecord::Place m_heldBack;
    QByteArray m_heldBackBy;
    bool m_heldBackMayCommit = false;
    QList<SkippedRows> m_skipped;
    QList<QByteArray> m_refusedTables; // whose CREATE failed, as written
    bool m_autocommit = false;         // as the session was after the last text
    // A transaction was open, and its state as the server tracked it, as of
    // the last answer.
    bool m_transactionOpen = false;
    QByteArray m_trackedState;
    QString m_lastError;
    int m_lastErrorLine = 0;
    bool m_quotingDiffers = false;
    bool m_sessionEscapes = true;
    bool m_sessionAnsiQuotes = false;
    bool m_doubleQuotesDiffer = false;
    bool m_modeSet = true; // before the first text and after a SET of sql_mode: read the session's mode
};
