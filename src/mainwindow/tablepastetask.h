#pragma once

#include "core/databasebridge.h"
#include "core/writeunit.h"
#include "mainwindow/pasteforeignkeys.h"
#include "mainwindow/tableclipboarddocument.h"
#include "transfer/transfertask.h"

#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Creates the tables of a table clipboard document in a target database and
// fills them, rows in statements of 100 (fewer where the server takes less
// in one packet; a row longer than that fails the paste, naming the
// limit). Every statement names the target database. The tables' names
// and what they keep of their foreign keys are settled before anything is
// made (PasteForeignKeys). Each CREATE TABLE, and each batch of rows in one
// transaction, goes out as a write unit of its own, on a session of the
// paste's own: it sets the sql_mode, the foreign-key checks and the time
// zone the rows need there, and nothing of them reaches another user of
// the connection. CREATE TABLE commits by itself,
// so on an error or a cancel the tables this paste created are dropped
// again: a paste leaves all or nothing, and names what it could not take
// back. Runs on a pool thread, holding a use of the bridge; a stop
// (TransferTask::requestStop) ends the statement that waits on the server
// (a lock a query tab holds, say) and sends nothing more of the paste.
class TablePasteTask : public TransferTask
{
public:
    struct Table
    {
        ClipboardTable source;
        QString definition; // from TableClipboardDocument::tableDefinition
        QString name;       // the new name; empty: the first free one
    };

    struct Result
    {
        bool ok = false;
        int pasted = 0;
        QString error;
        // Tables of this paste that could not be removed again.
        QStringList leftBehind;
        // Tables whose CREATE TABLE lost its answer and that the server
        // holds now (or whose presence could not be read): this paste may
        // have made them, so they are named, not dropped.
        QStringList mayBeLeft;
        // Warnings the server gave for the rows (a value it adjusted).
        quint64 warningCount = 0;
        QStringList warnings;
        // The foreign keys the paste left out (PasteForeignKeys::leftOut).
        QStringList foreignKeysLeftOut;
    };

    using ProgressCallback = std::function<void(int index, const QString& table)>;

    static constexpr int rowsPerStatement = 100;
    // The text of the row statements one transaction carries at most.
    static constexpr qsizetype unitTextLimit = 1024 * 1024;

    TablePasteTask(DatabaseBridge::UseGuard use, const QString& database, const QList<Table>& tables);

    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }

    Result run();

    // `name`, or the first of name_copy, name_copy_1, name_copy_2, ... that
    // no table of the database has and `taken` does not hold; empty when
    // the server could not be asked (the reason in `error`). Blocks on the
    // session.
    static QString freeTableName(ServerSession* session, const QString& database, const QString& name,
                                 QString* error = nullptr, const QStringList& taken = {});

    // "(v1,v2,...)" for one row: NULL, X'..' for the binary columns, quoted
    // text otherwise. False for a cell that is no plain value or no Base64.
    static bool appendRowTuple(QString& out, const QJsonArray& row, const ClipboardTable& table);

private:
    static bool setUpSession(ServerSession* session);
    bool planTables(QString* error);
    bool pasteTable(const Table& table, Result& result, QString* error);
    // Sends `statements` as one unit in the paste's session settings (see
    // above); the failed index is the caller's.
    WriteUnitResult runUnit(const QList<WriteStatement>& statements, WriteUnitMode mode, const QString& timeZone);
    void takeBack(Result& result);
    // The paste's session, or the one that takes back what it made once
    // that one is lost or stopped.
    ServerSession* current() const { return m_cleanup ? m_cleanup.get() : session(); }

    std::unique_ptr<ServerSession> m_cleanup;
    QString m_sessionZone; // the time zone set on the paste's session
    qint64 m_packetLimit = 0; // the server's max_allowed_packet (0: not known)
    qint64 m_statementBytes = unitTextLimit; // the longest row statement
    QString m_database;
    QList<Table> m_tables;
    ProgressCallback m_progress;
    PasteForeignKeys m_foreignKeys;
    QStringList m_created;   // qualified names, in creation order
    QStringList m_uncertain; // names whose CREATE TABLE lost its answer
};
