#pragma once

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
// the file's own SET sql_mode statements say (NO_BACKSLASH_ESCAPES). The
// script runs on a session of the task's own, set up for it (the target
// database, utf8mb4, foreign-key checks off, NO_AUTO_VALUE_ON_ZERO added to
// the server's sql_mode): whatever the script sets (a time stamp, an insert
// id, checks, temporary tables) ends with that session and never reaches
// another user of the connection. USE and CREATE/DROP DATABASE statements of the
// file are skipped: the script runs in the chosen database, or not at all.
//
// An execution commits only when no statement failed; a restore commits
// what succeeded. A stop rolls back what the transaction still holds. A
// lost connection ends the run at once: the server has rolled back what
// the transaction held, and the outcome says what had committed before.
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
    };

    // What a script run reports beyond its log lines.
    struct Callbacks
    {
        // After the first pass: the statements to run, and those skipped.
        std::function<void(int total, int skippedTuning, int skippedUse)> counted;
        // After the first pass, when the file's USE statements name more
        // than one database: the file was made for
        // several, and runs into the one chosen database only when `answer`
        // is given true (from any thread). Nothing runs meanwhile; a stop
        // ends the wait. Without it, such a file runs as any other.
        std::function<void(const QStringList& databases, std::function<void(bool run)> answer)> severalDatabases;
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
        // The last statement that committed at once (CREATE, DROP, ...):
        // everything up to it stays, whatever became of the rest. 0 for none.
        int lastCommittedLine = 0;
        int lastCommittedNumber = 0;
        // The tables dropped or created up to it, as the file names them.
        QStringList committedTables;
        Failure lost;           // the statement that met the lost connection
        QList<Failure> failures;
    };

    SqlScriptTask(DatabaseBridge::UseGuard use, Mode mode, const QString& database, const QString& filePath,
                  TaskReports reports, Callbacks callbacks = {});

    Outcome run();

    // What a run that lost its connection did: where the connection went,
    // what had committed before (the tables it dropped or created) and that
    // the rest did not run; for a restore, that running the backup again
    // puts the database back.
    static QString lostConnectionReport(const Outcome& outcome, Mode mode);

private:
    bool firstPass(Outcome* outcome);
    bool prepareSession(QString* error);
    bool runsIntoOneDatabase();
    void log(const QString& line) const;

    Mode m_mode;
    QString m_database;
    QString m_filePath;
    TaskReports m_reports;
    Callbacks m_callbacks;
    QStringList m_fileDatabases; // named by the file's USE statements
    bool m_backslashEscapes = true; // the session's sql_mode lets them escape
};
