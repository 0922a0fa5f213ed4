#include "transfer/sqlscripttask.h"

#include "sql/dumpwriter.h"
#include "sqltext/sqlquoting.h"
#include "sqltext/sqlscript.h"
#include "sqltext/sqlstatementreader.h"
#include "transfer/sqlscriptrunner.h"

#include <QFile>
#include <QMutex>
#include <QThread>
#include <QTextStream>
#include <QWaitCondition>

#include <memory>

namespace {

// The last statement every backup and dump ends with: a file without it
// was cut short.
QByteArray closingStatement()
{
    QString footer;
    {
        QTextStream out(&footer);
        writeDumpSessionFooter(out);
    }
    return splitSqlScript(footer.toUtf8()).constLast();
}

enum class Kind { Skip, SkipUse, SkipTuning, Run };

// How long an XA transaction left prepared is waited for, while the server
// lets go of the session that prepared it.
constexpr int kXaAttempts = 40;
constexpr int kXaAttemptMs = 50;

Kind kindOf(const QByteArray& statement, SqlScriptTask::Mode mode)
{
    if (!isExecutableStatement(statement))
        return Kind::Skip;
    if (mode == SqlScriptTask::Mode::Execute && isMaxAllowedPacketStatement(statement))
        return Kind::SkipTuning;
    if (isUseOrCreateDatabaseStatement(statement))
        return Kind::SkipUse;
    return Kind::Run;
}

} // namespace

SqlScriptTask::SqlScriptTask(DatabaseBridge::UseGuard use, Mode mode, const QString& database,
                             const QString& filePath, TaskReports reports, Callbacks callbacks)
    : TransferTask(std::move(use), SessionKind::OwnScript)
    , m_mode(mode)
    , m_database(database)
    , m_filePath(filePath)
    , m_reports(std::move(reports))
    , m_callbacks(std::move(callbacks))
{
}

void SqlScriptTask::log(const QString& line) const
{
    if (m_reports.log)
        m_reports.log(line);
}

bool SqlScriptTask::firstPass(Outcome* outcome)
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome->status = Outcome::Status::NotOpened;
        outcome->error = file.errorString();
        return false;
    }
    outcome->counts.fileSize = file.size();
    SqlStatementReader reader(&file);
    reader.setStartMode(m_startMode);
    // The count needs only how statements begin (a SET that tunes
    // max_allowed_packet or sql_mode is short); the closing statement is
    // short too.
    reader.setTextLimit(4096);
    SqlStatementReader::Statement statement;
    QByteArray last;
    int lastLine = 0;
    // The database the statements run in: the file's last USE, none (the
    // chosen one) before its first; and whether statements worked on
    // tables there before it.
    QString current;
    bool ranInChosen = false;
    while (reader.next(&statement)) {
        if (stopRequested()) {
            outcome->status = Outcome::Status::Stopped;
            return false;
        }
        switch (kindOf(statement.text, m_mode)) {
        case Kind::Skip:
            break;
        case Kind::SkipUse: {
            ++outcome->skippedUse;
            const QString named = QString::fromUtf8(databaseUsed(statement.text));
            if (!named.isEmpty())
                current = named;
            if (!named.isEmpty() && !m_fileDatabases.contains(named))
                m_fileDatabases << named;
            break;
        }
        case Kind::SkipTuning:
            ++outcome->skippedTuning;
            break;
        case Kind::Run:
            ++outcome->total;
            if (!worksOnTables(statement.text))
                break;
            ranInChosen = ranInChosen || current.isEmpty();
            // A table named with its database is written there, whatever
            // database the script runs in.
            for (const QByteArray& table : {tableWritten(statement.text), tableDroppedOrCreated(statement.text)}) {
                const QString database = splitWrittenName(table).database;
                if (!database.isEmpty() && database != m_database && !m_namedDatabases.contains(database))
                    m_namedDatabases << database;
            }
            break;
        }
        last = std::move(statement.text);
        lastLine = statement.line;
    }
    if (ranInChosen && !m_fileDatabases.isEmpty() && !m_fileDatabases.contains(m_database))
        m_fileDatabases.prepend(m_database);
    if (reader.failed()) {
        outcome->status = Outcome::Status::Refused;
        outcome->error = reader.errorString() + QLatin1String(" Nothing was run.");
        return false;
    }
    if (m_mode == Mode::Restore && last != closingStatement()) {
        outcome->status = Outcome::Status::Refused;
        outcome->error = (lastLine > 0 ? QStringLiteral("The backup file is incomplete: it ends at line %1 without the "
                                                        "statements every backup closes with.")
                                             .arg(lastLine)
                                       : QStringLiteral("The backup file is empty."))
            + QLatin1String(" Nothing was restored.");
        return false;
    }
    return true;
}

bool SqlScriptTask::prepareSession(QString* error)
{
    ServerSession* db = session();
    // A database that is gone must not leave the script to run in whatever
    // database the session had.
    if (!db->executeUpdateSync(QStringLiteral("USE ") + quotedName(m_database))) {
        *error = db->lastError();
        return false;
    }
    // The file's bytes are sent as the file holds them and read as UTF-8,
    // whatever the database's own character set: the server converts into
    // latin1 columns itself. The server's default sql_mode holds (a strict
    // server refuses a value its column cannot hold, as the command-line
    // client's does), with NO_AUTO_VALUE_ON_ZERO added: a script's 0 in an
    // AUTO_INCREMENT column is a 0, as dumps write it. The task's session is
    // its own: whatever the script sets ends with it. The server's default
    // whole: the task's session opened in the program's mode, which takes
    // EMPTY_STRING_IS_NULL out, and the script is the user's text, which
    // the command-line client runs under the default.
    const QVariant current = db->executeScalar(QStringLiteral("SELECT @@GLOBAL.sql_mode"));
    if (!current.isValid()) {
        *error = db->lastError();
        return false;
    }
    QString mode = current.toString();
    if (!mode.split(QLatin1Char(',')).contains(QLatin1String("NO_AUTO_VALUE_ON_ZERO")))
        mode += mode.isEmpty() ? QStringLiteral("NO_AUTO_VALUE_ON_ZERO") : QStringLiteral(",NO_AUTO_VALUE_ON_ZERO");
    if (!db->executeUpdateSync(QStringLiteral("SET NAMES utf8mb4"))
        || !db->executeUpdateSync(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"))
        || !db->executeUpdateSync(QStringLiteral("SET SESSION sql_mode = ?"), {mode})) {
        *error = db->lastError();
        return false;
    }
    // The server reports the transaction's state with each answer (whether
    // a statement wrote into a table without transactions), for the run's
    // record. A server without it runs the script all the same.
    db->executeUpdateSync(QStringLiteral("SET SESSION session_track_transaction_info = STATE"));
    return true;
}

// An XA transaction the run left prepared outlives the session and holds
// its locks until someone ends it: it is rolled back, on the task's session
// while that still sends, else beside it once the server has let go of it
// (the session is gone). What became of it goes into the record.
void SqlScriptTask::rollBackPreparedXa(RunRecord* record, bool onOwnSession)
{
    if (!record->xaLeftPrepared())
        return;
    const QByteArray xid = record->xaId();
    if (xid.isEmpty()) {
        record->noteXaEnded(QStringLiteral("its id is not plain literals, so the program does not send it"));
        return;
    }
    const QString sql = QStringLiteral("XA ROLLBACK ") + QString::fromUtf8(xid);
    ServerSession* db = session();
    if (onOwnSession) {
        if (db->isSessionLost() || stopRequested())
            return;
        const QueryResult result = db->executeNativeQuerySync(sql);
        if (result.error.isEmpty())
            record->noteXaEnded(QString());
        return;
    }
    // The server lets another session end it only once the one that
    // prepared it is gone, which it learns a moment after the close.
    QueryResult result;
    for (int attempt = 0; attempt < kXaAttempts; ++attempt) {
        result = bridge()->executeSideQuerySync(sql);
        if (!result.error.contains(QLatin1String("XAER_NOTA")))
            break;
        QThread::msleep(kXaAttemptMs);
    }
    record->noteXaEnded(result.error);
}

// Waits for the answer to the question about a file of several databases;
// false when the answer is no, or a stop came first.
bool SqlScriptTask::runsIntoOneDatabase()
{
    struct Answer
    {
        QMutex mutex;
        QWaitCondition given;
        int value = -1;
    };
    const auto answer = std::make_shared<Answer>();
    const QStringList several = m_fileDatabases.size() > 1 ? m_fileDatabases : QStringList();
    m_callbacks.severalDatabases(several, m_namedDatabases, [answer](bool run) {
        QMutexLocker locker(&answer->mutex);
        answer->value = run ? 1 : 0;
        answer->given.wakeAll();
    });
    QMutexLocker locker(&answer->mutex);
    while (answer->value < 0 && !stopRequested())
        answer->given.wait(&answer->mutex, 100);
    return answer->value == 1;
}

SqlScriptTask::Outcome SqlScriptTask::run()
{
    Outcome outcome;
    QString sessionError;
    if (!startOnThisThread(&sessionError)) {
        outcome.status = Outcome::Status::Refused;
        outcome.error = sessionError + QLatin1String(" Nothing was run.");
        return outcome;
    }
    ServerSession* db = session();
    // The file's quotes read as the session reads them, from the start.
    m_startMode = ScriptSqlMode::modeOf(db->executeScalar(QStringLiteral("SELECT @@SESSION.sql_mode")).toString());
    if (!firstPass(&outcome))
        return outcome;
    if (m_callbacks.counted)
        m_callbacks.counted(outcome.total, outcome.skippedTuning, outcome.skippedUse);

    const bool otherDatabases = m_fileDatabases.size() > 1 || !m_namedDatabases.isEmpty();
    if (otherDatabases && m_callbacks.severalDatabases && !runsIntoOneDatabase()) {
        outcome.status = stopRequested() ? Outcome::Status::Stopped : Outcome::Status::Refused;
        QStringList named;
        for (const QString& name : m_fileDatabases + m_namedDatabases) {
            if (!named.contains(quotedName(name)))
                named << quotedName(name);
        }
        outcome.error = QStringLiteral("The file %1 the databases %2 and was not run into `%3`. Nothing was run.")
                            .arg(m_namedDatabases.isEmpty() ? QStringLiteral("holds") : QStringLiteral("names"),
                                 named.join(QLatin1String(", ")), escapeIdentifier(m_database));
        return outcome;
    }
    if (stopRequested()) {
        outcome.status = Outcome::Status::Stopped;
        return outcome;
    }
    if (!db->beginTransaction()) {
        outcome.status = Outcome::Status::Refused;
        outcome.error = (m_mode == Mode::Restore ? QStringLiteral("Failed to start restore transaction: %1")
                                                 : QStringLiteral("Failed to start transaction: %1"))
                            .arg(db->lastError());
        return outcome;
    }
    QString setupError;
    if (!prepareSession(&setupError)) {
        db->rollbackTransaction();
        outcome.status = stopRequested() ? Outcome::Status::Stopped : Outcome::Status::Refused;
        outcome.error = QStringLiteral("Cannot use database `%1`: %2. Nothing was run.")
                            .arg(escapeIdentifier(m_database), setupError);
        return outcome;
    }

    QFile file(m_filePath);
    bool readOk = file.open(QIODevice::ReadOnly);
    SqlStatementReader reader(&file);
    reader.setStartMode(m_startMode);
    Counts& counts = outcome.counts;
    int reported = -1;
    qint64 reportedShare = -1;
    SqlScriptRunner::Hooks hooks;
    hooks.stopRequested = [this] { return stopRequested(); };
    hooks.statementFailed = [&](int number, int line, const QString& error, bool ran) {
        const Failure failure{number, line, error, ran};
        outcome.failures.append(failure);
        if (m_callbacks.failed)
            m_callbacks.failed(failure);
    };
    const SqlScriptRunner* current = nullptr;
    auto report = [&](bool always) {
        counts.processed = current->processed();
        counts.succeeded = current->succeeded();
        counts.failed = current->failed();
        counts.bytesRun = reader.bytesRead();
        // The interface follows every hundredth statement, each hundredth of
        // the file and the last statement.
        const qint64 share = counts.fileSize > 0 ? counts.bytesRun * 100 / counts.fileSize : 0;
        if (!always && counts.processed / 100 == reported / 100 && share == reportedShare
            && counts.processed != outcome.total)
            return;
        reported = counts.processed;
        reportedShare = share;
        if (m_callbacks.progressed)
            m_callbacks.progressed(counts);
    };
    hooks.progressed = [&] { report(false); };
    SqlScriptRunner runner(db, hooks);
    // An execution is all or nothing: after a failure nothing may commit.
    runner.setEndsAtCommitAfterFailure(m_mode == Mode::Execute);
    current = &runner;

    SqlStatementReader::Statement statement;
    while (readOk && !runner.stopped() && reader.next(&statement)) {
        if (kindOf(statement.text, m_mode) == Kind::Run)
            runner.add(statement.text, statement.line, statement.mode);
    }
    runner.finish();
    if (readOk && reader.failed())
        readOk = false;
    report(true);
    outcome.record = runner.record();
    outcome.heldBack = runner.heldBack();
    outcome.heldBackBy = QString::fromLatin1(runner.heldBackBy());
    outcome.heldBackMayCommit = runner.heldBackMayCommit();
    outcome.skippedRows = runner.skippedRows();
    RunRecord& record = outcome.record;
    rollBackPreparedXa(&record, true);

    if (runner.connectionLost() || runner.quotingDiffers()) {
        // Lost: the session is gone with its transaction, nothing to
        // commit. Quotes read otherwise: nothing more is run.
        db->rollbackTransaction();
        rollBackPreparedXa(&record, false);
        record.setEnd(runner.connectionLost() ? RunRecord::End::SessionLost : RunRecord::End::RolledBack);
        readEngines(&record, m_database);
        if (runner.quotingDiffers()) {
            outcome.status = Outcome::Status::QuotingDiffers;
            outcome.lost = Failure{runner.processed() + 1, runner.lastErrorLine(), QString()};
            outcome.sessionEscapes = runner.sessionEscapes();
            outcome.sessionAnsiQuotes = runner.sessionAnsiQuotes();
            outcome.doubleQuotesDiffer = runner.doubleQuotesDiffer();
            return outcome;
        }
        outcome.status = Outcome::Status::ConnectionLost;
        outcome.lost = Failure{runner.lostAt(), runner.lastErrorLine(), runner.lastError()};
        outcome.lostBytes = runner.lostStatementBytes();
        outcome.packetLimit = runner.packetLimit();
        return outcome;
    }
    // A run held back before a commit after a failure, or ended where the
    // server rolled back the whole transaction, was not stopped.
    const bool stopped =
        stopRequested() || (runner.stopped() && runner.heldBack().isNull() && !runner.endedByServer());
    const bool keep =
        !stopped && readOk && !runner.endedByServer() && (m_mode == Mode::Restore || runner.failed() == 0);
    if (keep) {
        const UpdateOutcome committed = db->commitTransaction();
        outcome.committed = committed.ok;
        if (!outcome.committed) {
            outcome.commitError = db->lastError();
            // The answer to COMMIT was lost: the server may have made it.
            outcome.commitUnknown = committed.answerLost;
            if (!outcome.commitUnknown)
                db->rollbackTransaction();
        }
    } else {
        db->rollbackTransaction();
    }
    rollBackPreparedXa(&record, false);
    record.setEnd(outcome.committed       ? RunRecord::End::Committed
                  : outcome.commitUnknown ? RunRecord::End::CommitUnknown
                                          : RunRecord::End::RolledBack);
    if (!outcome.committed && !outcome.commitUnknown)
        readEngines(&record, m_database);
    if (!readOk) {
        outcome.status = Outcome::Status::Refused;
        outcome.error = QStringLiteral("The file could not be read again: %1")
                            .arg(file.isOpen() ? reader.errorString() : file.errorString());
        return outcome;
    }
    outcome.status = stopped ? Outcome::Status::Stopped : Outcome::Status::Finished;
    return outcome;
}

QString SqlScriptTask::rolledBackReport(const Outcome& outcome)
{
    const RunRecord& record = outcome.record;
    QString held;
    if (!outcome.heldBack.isNull()) {
        held = QStringLiteral("%1 %2 commit (%3) after a statement had failed, so the run ended before it. ")
                   .arg(RunRecord::placeText(outcome.heldBack, outcome.heldBack),
                        outcome.heldBackMayCommit ? QStringLiteral("may") : QStringLiteral("would"), outcome.heldBackBy);
        held[0] = held.at(0).toUpper();
    }
    // What the server did of its own, and what is not known, come first.
    if (const QString server = record.rolledBackByServerText(); !server.isEmpty())
        held = server + QLatin1Char(' ') + held;
    if (const QString unknown = record.unknownText(); !unknown.isEmpty())
        held = unknown + QLatin1Char(' ') + held;
    const QString kept = record.keptText();
    if (!record.committedUpTo().isNull()) {
        return held
            + QStringLiteral("Changes after line %1 were rolled back; those up to line %1 stay, because %2.")
                  .arg(record.committedUpTo().firstLine)
                  .arg(record.committedText())
            + kept;
    }
    if (kept.isEmpty())
        return held + QStringLiteral("Changes were rolled back.");
    if (!record.mayHaveCommitted().isNull())
        return held + QStringLiteral("Nothing had committed for certain: what the transaction still held was rolled back.")
            + kept;
    return held + QStringLiteral("Nothing had committed: the transaction's changes were rolled back.") + kept;
}

QStringList SqlScriptTask::skippedRowsReport(const Outcome& outcome)
{
    QStringList lines;
    for (const SqlScriptRunner::SkippedRows& skipped : outcome.skippedRows) {
        if (skipped.count == 0)
            continue;
        lines << QStringLiteral("The rows of table %1 were not sent: its CREATE TABLE failed on line %2 (%3 "
                                "statement(s), lines %4 to %5).")
                     .arg(skipped.table)
                     .arg(skipped.createLine)
                     .arg(skipped.count)
                     .arg(skipped.firstLine)
                     .arg(skipped.lastLine);
    }
    return lines;
}

QString SqlScriptTask::quotingReport(const Outcome& outcome)
{
    QString why;
    if (outcome.doubleQuotesDiffer && outcome.sessionAnsiQuotes) {
        why = QStringLiteral("has ANSI_QUOTES, so double quotes name columns and tables on the server, but the file "
                             "was read with double quotes around text");
    } else if (outcome.doubleQuotesDiffer) {
        why = QStringLiteral("has no ANSI_QUOTES, so double quotes stand around text on the server, but the file was "
                             "read with double quotes around names");
    } else {
        why = QStringLiteral("is not the one they were read as, so a backslash %1 inside quoted text on the server, but "
                             "the rest of the file was read as if it %2")
                  .arg(outcome.sessionEscapes ? QStringLiteral("escapes") : QStringLiteral("does not escape"),
                       outcome.sessionEscapes ? QStringLiteral("did not") : QStringLiteral("did"));
    }
    return QStringLiteral("Stopped before statement %1 (line %2): after the file's SET statements the server's sql_mode "
                          "%3. The statements from line %2 on would not be those the file holds and were not run. %4")
        .arg(outcome.lost.number)
        .arg(outcome.lost.line)
        .arg(why, rolledBackReport(outcome));
}

QString SqlScriptTask::lostConnectionReport(const Outcome& outcome, Mode mode)
{
    const RunRecord& record = outcome.record;
    // A statement longer than the server takes in one packet: it closes
    // the connection, and does so again however often the file runs.
    const bool overPacket = outcome.packetLimit > 0 && outcome.lostBytes >= outcome.packetLimit;
    QString report;
    if (overPacket) {
        report = QStringLiteral("Statement %1 (line %2) is %3 bytes long, more than the server's max_allowed_packet "
                                "of %4 bytes: the server refused it and closed the connection (%5). The statements "
                                "after it did not run.")
                     .arg(outcome.lost.number)
                     .arg(outcome.lost.line)
                     .arg(outcome.lostBytes)
                     .arg(outcome.packetLimit)
                     .arg(outcome.lost.error);
    } else {
        report = QStringLiteral("The connection to the server was lost at statement %1 (line %2): %3.")
                     .arg(outcome.lost.number)
                     .arg(outcome.lost.line)
                     .arg(outcome.lost.error);
        const RunRecord::Span& unknown = record.unknown();
        if (!unknown.isEmpty())
            report += QLatin1Char(' ') + record.unknownText();
        report += unknown.first.number < unknown.last.number
                      ? QStringLiteral(" The statements after them did not run.")
                      : QStringLiteral(" The statements after it did not run.");
    }
    const QString kept = record.keptText();
    if (!record.committedUpTo().isNull()) {
        report += QStringLiteral(" Statements 1 to %1 (up to line %2) had run and stay committed, because %3. What ran "
                                 "after line %2%4 was rolled back with the lost session.")
                      .arg(record.committedUpTo().number)
                      .arg(record.committedUpTo().firstLine)
                      .arg(record.committedText(), record.mayHaveCommitted().isNull()
                                                       ? QString()
                                                       : QStringLiteral(" and had not committed"));
    } else if (kept.isEmpty()) {
        report += QStringLiteral(" Nothing had committed: what ran was rolled back with the lost session.");
    } else if (!record.mayHaveCommitted().isNull()) {
        report += QStringLiteral(" Nothing had committed for certain: what the transaction still held was rolled back "
                                 "with the lost session.");
    } else {
        report += QStringLiteral(" Nothing had committed: the transaction's changes were rolled back with the lost "
                                 "session.");
    }
    report += kept;
    if (overPacket) {
        report += QStringLiteral(" Running the file again stops at the same statement until the server's "
                                 "max_allowed_packet is at least %1 bytes (SET GLOBAL max_allowed_packet, for the "
                                 "sessions opened after it).")
                      .arg(outcome.lostBytes + 1);
    } else if (mode == Mode::Restore) {
        report += QStringLiteral(" Restoring the backup again puts the database back as the backup holds it.");
    }
    return report;
}
