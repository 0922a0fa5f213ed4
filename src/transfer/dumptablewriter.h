#pragma once

#include <QString>

#include <functional>

class ServerSession;
class QIODevice;

// One table's or view's part of an SQL script, as the dump window, the data
// tab's dump and the backups write it:
//
//     -- ----------------------------
//     -- Table structure for <name>
//     -- ----------------------------
//     DROP TABLE IF EXISTS `<name>`;
//     <CREATE TABLE text>;
//     <empty line>
//     INSERT INTO `<name>` (`a`, `b`, ...) VALUES (...),...;   every statement but the last
//     <empty line>
//     INSERT INTO `<name>` (`a`, `b`, ...) VALUES (...),...;   the last statement
//     -- Triggers of <name>, when it has any: each under its own sql_mode,
//     between DELIMITER lines, in the order they fire
//
// and for a view its DROP VIEW IF EXISTS and the server's CREATE text, no
// rows; before the views of a database, each view's stand-in: a table of
// its name and columns, so that a view over another view (in any order)
// finds what it names. Names are escaped everywhere, in the comment lines
// too (no line break there). Rows are read in UTC through the raw stream,
// every stored column named (invisible ones included), as many a statement
// as fit in the statement size given.
//
// Runs its statements on the calling thread (a task's worker). Every
// failure is reported: a section that could not be written whole is never
// passed off as written.
class DumpTableWriter
{
public:
    struct Hooks
    {
        std::function<bool()> stopRequested;          // looked at before each statement and row
        std::function<void(qint64 rows)> rowsWritten; // every 500 rows, the running total
    };

    enum class Outcome {
        Written,
        Failed,  // errorString() names the table and says why
        Stopped,
    };

    // `statementBytes`: the longest INSERT statement to write (a row longer
    // than that still goes out, alone).
    DumpTableWriter(ServerSession* session, QIODevice* device, const QString& database, Hooks hooks,
                    qint64 statementBytes);

    Outcome writeTable(const QString& table);
    Outcome writeViewStandIn(const QString& view);
    // `afterStandIn`: the view's stand-in table is written before and is
    // dropped first.
    Outcome writeView(const QString& view, bool afterStandIn = false);

    // Rows written by this writer so far, over all its tables.
    qint64 rowsWritten() const { return m_rows; }
    // The bytes of the longest INSERT statement of the table written last
    // (0 for one without rows).
    qint64 longestStatement() const { return m_longestStatement; }
    QString errorString() const { return m_error; }

    // A name as it may stand in a "--" line or a "/* */" comment: line
    // breaks become blanks and "*/" cannot close the comment.
    static QString commentSafe(const QString& name);
    // "DEFINER=`user`@`host` " for information_schema's "user@host"; empty
    // for an empty one.
    static QString definerClause(const QString& definer);

private:
    Outcome writeTriggers(const QString& table);
    bool write(const QString& text);
    Outcome fail(const QString& what, const QString& name, const QString& why);
    bool stopRequested() const;

    ServerSession* m_session;
    QIODevice* m_device;
    QString m_database;
    Hooks m_hooks;
    qint64 m_statementBytes;
    qint64 m_rows = 0;
    qint64 m_longestStatement = 0;
    QString m_error;
};
