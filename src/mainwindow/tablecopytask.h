#pragma once

#include "core/databasebridge.h"
#include "core/statementstop.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Reads tables (structure and every row) into one table clipboard document.
// Runs on a pool thread, on a session of its own, and holds a use of the
// bridge while it lives; the caller puts the document on the clipboard. Every column is read by name,
// invisible ones included; the columns the server computes (generated ones,
// the periods of a system-versioned table) are left to the table that
// receives the rows. A versioned table gives its current rows. A table that
// cannot be read fails the whole copy.
class TableCopyTask
{
public:
    // Called on the task's thread before each table.
    using ProgressCallback = std::function<void(int index, const QString& table)>;

    struct Result
    {
        QByteArray document;
        int tableCount = 0;     // tables in the document
        bool cancelled = false; // no document then
        QString error;          // why a table could not be read; no document then
    };

    // The zone the document's TIMESTAMP values are written in.
    static inline const QString documentTimeZone = QStringLiteral("+00:00");

    // The names of a table's columns that a copy reads and a paste writes,
    // in table order, with their DATA_TYPE.
    static QString columnsStatement(const QString& database, const QString& table);

    TableCopyTask(DatabaseBridge::UseGuard use, const QString& database, const QStringList& tables);

    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    // Stops the task and returns at once; any thread. Its session's
    // statement is ended on the server (StatementStop: a SELECT that waits
    // for another session's lock included), and nothing more is sent.
    void cancel() { m_stop.stop(); }
    bool isCancelled() const { return m_stop.isStopped(); }

    Result run();

private:
    // False with the reason in `error` when the table cannot be read.
    bool copyTable(const QString& table, class TableClipboardWriter& writer, QString* error);

    DatabaseBridge::UseGuard m_use;
    std::unique_ptr<ServerSession> m_session;
    QString m_database;
    QStringList m_tables;
    ProgressCallback m_progress;
    const StatementStop m_stop;
};
