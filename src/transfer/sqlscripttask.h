#pragma once

#include "transfer/sqlscriptrunner.h"
#include "transfer/taskreports.h"
#include "transfer/transfertask.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Runs an SQL script file against one database inside one transaction: the
// execution of a user's script, or the restore of a backup.
//
// The file is read twice, a piece at a time, so memory stays flat: a first
// pass counts the statements to run and refuses a file that cannot finish
// (one that ends inside a quoted text or a comment, and for a restore one
// that lacks the closing statements every backup ends with, a cut file)
// before anything is sent; the second pass runs them, as the bytes the file
// holds. Both read the file's quotes as the session's sql_mode and then
// the file's own SET sql_mode statements say (NO_BACKSLASH_ESCAPES,
// ANSI_QUOTES). The
// script runs on a session of the task's own, set up for it (the target
// database, utf8mb4, foreign-key checks off, NO_AUTO_VALUE_ON_ZERO added to
// the server's sql_mode): whatever the script sets (a time stamp, an insert
// id, checks, temporary tables) ends with that session and never reaches
// another user of the connection. USE and CREATE/DROP DATABASE statements of the
// file are skipped: the script runs in the chosen database, or not at all;
// a file that names another database (a USE after statements that ran in
// the chosen one, several USE statements, or a table named with another
// database) runs only when the caller's question is answered so.
//
// An execution commits only when no statement failed (a statement whose
// values the server changed failed), and once one has failed it runs no
// statement that would or may commit; a restore commits what succeeded. A
// failure after which the server rolled back the whole transaction (a
// deadlock victim) ends either run there, uncommitted. A stop rolls back
// what the transaction still holds. A lost connection ends the run at once:
// the server has rolled back what the transaction held. Where that is not
// all (the file's own COMMIT and the statements that commit at once,
// autocommit turned on, rows written into tables without transactions,
// what a procedure, a function, a trigger or a view may have written or
// committed, a statement stopped or whose answer was lost), the outcome's
// record says what stayed or may have, the tables' engines, views and
// triggers read from the server. An XA transaction the file left prepared
// is rolled back at the run's end. The rows of a table whose CREATE TABLE
// failed are not sent. The run stops where the session would read the
// file's quotes otherwise than the file was read.
class SqlScriptTask : public TransferTask
{
public:
    enum class Mode {
        Execute, // also skips statements that tune max_allowed_packet
        Restore,
    };

    struct Counts
    {
        int processed = 0;
        int succeeded = 0;
        int failed = 0;
        qint64 bytesRun = 0;  // of the file, for the share done
        qint64 fileSize = 0;
    };

    struct Failure
    {
        int number = 0; // among the statements run, from 1
        int line = 0;
        QString error;
        bool ran = false; // it ran, and the server changed values it stored
    };

    // What a script run reports beyond its log lines.
    struct Callbacks
    {
        // After the first pass: the statements to run, and those skipped.
        std::function<void(int total, int skippedTuning, int skippedUse)> counted;
        // After the first pass, when the file names another database: it was
        // made for several (`databases`: those its statements run in, the
        // chosen one first when statements run there before the file's first
        // USE, all of them run into the chosen one), or names tables of other
        // databases (`named`: those statements write there). It runs only
        // when `answer` is given true (from any thread). Nothing runs
        // meanwhile; a stop ends the wait. Without it, such a file runs as
        // any other.
        std::function<void(const QStringList& databases, const QStringList& named, std::function<void(bool run)> answer)>
            severalDatabases;
        std::function<void(const Failure& failure)> failed;
        std::function<void(const Counts& counts)> progressed;
    };

    struct Outcome
    {
        enum class Status {
            NotOpened,  // the file cannot be read; nothing ran
            Refused,    // nothing of the file ran: `error` says why
            Finished,
            Stopped,    // rolled back
            ConnectionLost, // ended at once; see `lost`
            QuotingDiffers, // stopped before `lost`, rolled back: see quotingReport()
        };
        Status status = Status::Refused;
        QString error;
        int total = 0;
        int skippedUse = 0;     // USE and CREATE/DROP DATABASE
        int skippedTuning = 0;  // max_allowed_packet (execution only)
        Counts counts;
        bool committed = false;
        QString commitError;    // when the commit failed
        // The connection was lost while COMMIT was out: the server may or
        // may not have committed.
        bool commitUnknown = false;
        // What ran and what may have stayed, the written tables' engines
        // read from the server.
        RunRecord record;
        // The statement not run because it would have committed after a
        // failure (null for none), and its words.
        RunRecord::Place heldBack;
        QString heldBackBy;
        bool heldBackMayCommit = false; // it may commit (a CALL) rather than would
        // The rows of tables whose CREATE TABLE failed, not sent.
        QList<SqlScriptRunner::SkippedRows> skippedRows;
        Failure lost;           // the statement that met the lost connection
                                // (or, for QuotingDiffers, the one not sent)
        qint64 lostBytes = 0;   // its length, against the server's
        qint64 packetLimit = 0; // max_allowed_packet (0: not known)
        bool sessionEscapes = true; // QuotingDiffers: the session's reading
        bool sessionAnsiQuotes = false;
        bool doubleQuotesDiffer = false; // its double quotes, else its backslashes
        QList<Failure> failures;
    };

    SqlScriptTask(DatabaseBridge::UseGuard use, Mode mode, const QString& database, const QString& filePath,
                  TaskReports reports, Callbacks callbacks = {});

    Outcome run();

    // What a run that lost its connection did: where the connection went,
    // what stayed (read from its record) and what is not known; for a
    // restore, that running the backup again puts the database back.
    static QString lostConnectionReport(const Outcome& outcome, Mode mode);
    // Why a run stopped where the session reads quotes otherwise, and what
    // stayed.
    static QString quotingReport(const Outcome& outcome);
    // What stays of a run that did not commit: "Changes were rolled back."
    // when nothing does, else what committed (up to which line, and why)
    // and the rows written into tables without transactions; first, the
    // statement held back after a failure.
    static QString rolledBackReport(const Outcome& outcome);
    // One line per table whose rows were not sent because its CREATE
    // TABLE failed.
    static QStringList skippedRowsReport(const Outcome& outcome);

private:
    bool firstPass(Outcome* outcome);
    bool prepareSession(QString* error);
    void rollBackPreparedXa(RunRecord* record, bool onOwnSession);
    bool runsIntoOneDatabase();
    void log(const QString& line) const;

    Mode m_mode;
    QString m_database;
    QString m_filePath;
    TaskReports m_reports;
    Callbacks m_callbacks;
    QStringList m_fileDatabases; // the databases the file's statements run in
    QStringList m_namedDatabases; // other databases its statements name with a table
    ScriptSqlMode::Mode m_startMode; // how the session reads quotes before the file sets its mode
};
