#pragma once

#include "core/databasebridge.h"
#include "mainwindow/tableclipboarddocument.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Creates the tables of a table clipboard document in a target database and
// fills them, in one transaction, rows in statements of 100. Every statement
// names the target database. CREATE TABLE commits by itself, so on an error
// or a cancel the tables this paste created are dropped again: a paste
// leaves all or nothing. Runs on a pool thread holding a use of the bridge.
class TablePasteTask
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
    };

    using ProgressCallback = std::function<void(int index, const QString& table)>;

    static constexpr int rowsPerStatement = 100;

    TablePasteTask(DatabaseBridge::UseGuard use, const QString& database, const QList<Table>& tables);

    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    // Stops the paste before its next statement; any thread.
    void cancel() { m_cancelled = true; }

    Result run();

    // `name`, or the first of name_copy, name_copy_1, name_copy_2, ... that
    // no table of the database has. Blocks on the bridge.
    static QString freeTableName(DatabaseBridge* bridge, const QString& database, const QString& name);

    // "(v1,v2,...)" for one row: NULL, X'..' for the binary columns, quoted
    // text otherwise. False for a cell that is no plain value or no Base64.
    static bool appendRowTuple(QString& out, const QJsonArray& row, const ClipboardTable& table);

private:
    bool pasteTable(const Table& table, QString* error);

    DatabaseBridge::UseGuard m_use;
    QString m_database;
    QList<Table> m_tables;
    ProgressCallback m_progress;
    std::atomic<bool> m_cancelled{false};
    QStringList m_created; // qualified names, in creation order
};
