#pragma once

#include "transfer/taskreports.h"
#include "transfer/transfertask.h"

#include <QString>
#include <QStringList>

#include <functional>

// The SQL dump of one table (or view), or of every table and view of one
// database, into a file: the header comment (for the dump window), the
// session header, each base table's section with its triggers, for a
// whole database its procedures, functions and events, then each view's
// section (after the stand-ins of a database's views), and the session
// footer. The file is written through QSaveFile and committed only
// when every part was written: a failed or stopped dump leaves no file (an
// old file of the same name stays as it was).
//
// Runs on one worker thread; logs "[DMP] ..." lines through its reports
// and the rows through its callbacks, all called on that thread (the
// caller posts them on to its widgets).
class SqlDumpTask : public TransferTask
{
public:
    // What a dump reports beyond its log lines.
    struct Callbacks
    {
        std::function<void(qint64 rows)> totalEstimated; // the rows the dump expects
        std::function<void(qint64 rows)> rowsWritten;    // every 500 rows, across the dump
        // Before each table's or view's section: its place among them (from 0).
        std::function<void(int index, int count, const QString& name)> relationStarted;
    };

    struct Options
    {
        QString database;
        QString table;         // empty: every table and view of the database
        QString filePath;
        QString startStamp;    // "yyyy-MM-dd HH:mm:ss", for the header comment
        bool headerComment = true;
        QString header;        // written first instead, when headerComment is false
    };

    struct Outcome
    {
        enum class Status { Finished, Failed, Stopped };
        Status status = Status::Failed;
        qint64 rows = 0;
        QString error;          // what failed, for a Failed dump
        bool fileOpened = true; // false when the file could not even be opened
        // What a finished dump may lack (the triggers, routines and events
        // the account's rights may hide from it), and what it holds that a
        // server may refuse: a table whose row makes an INSERT statement
        // larger than the server takes in one packet (max_allowed_packet).
        // Each is logged too.
        QStringList warnings;
    };

    SqlDumpTask(DatabaseBridge::UseGuard use, Options options, TaskReports reports, Callbacks callbacks = {});

    Outcome run();

private:
    struct Relation
    {
        QString name;
        bool isView = false;
    };

    bool readOneMoment(QString* error);
    bool listRelations(QList<Relation>* relations, QString* error);
    // The rows the statistics give the database (logged), or the one table.
    qint64 estimateRows(const QList<Relation>& relations, const QString& table = QString());
    void log(const QString& line) const;

    Options m_options;
    TaskReports m_reports;
    Callbacks m_callbacks;
};
