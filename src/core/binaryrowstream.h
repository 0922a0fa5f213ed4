#pragma once

#include "core/queryresult.h"
#include "core/serversession.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct st_mysql_stmt;

// The rows of one SELECT read through the binary protocol: the statement is
// prepared and run on a MYSQL_STMT that the session hands over (under its
// lock), and its rows are fetched one at a time from the network, without a
// cursor and without the library measuring each column first. The server
// then sends numbers and times as it stores them instead of printing each
// value, which costs it much less than the text protocol for tables of
// numbers, dates and bytes.
//
// The cells reach the callbacks as the raw row stream hands them: the bytes
// of text, DECIMAL, BIT, ENUM, SET, JSON and binary columns as they are,
// integers, dates and times as the text protocol prints them (ZEROFILL
// padding, a DATETIME's fraction to its precision, a TIME's hours beyond
// 24), FLOAT and DOUBLE as the shortest text that reads back as the stored
// value (the text protocol rounds a FLOAT to six digits), or with their
// fixed decimals when the column has them, and NULL as a null cell. The
// kinds are the raw stream's.
//
// A value longer than its column's buffer is fetched whole
// (mysql_stmt_fetch_column) into a buffer grown for it, which later rows
// reuse: memory grows with the longest value, never with the rows.
class BinaryRowStream
{
public:
    enum class Outcome {
        Read,        // every row handed on (rows())
        Stopped,     // the row callback answered false
        Failed,      // the statement failed, or its rows were cut off: errorText()
        Unsupported, // not run at all: the statement cannot be prepared, has
                     // no rows or a parameter, or a column's type has no
                     // binding here
    };

    // Takes `statement`, from mysql_stmt_init() (null when that failed: the
    // stream is then Unsupported), and closes it when it goes: closing reads
    // and drops the rows not fetched.
    explicit BinaryRowStream(st_mysql_stmt* statement);
    ~BinaryRowStream();

    BinaryRowStream(const BinaryRowStream&) = delete;
    BinaryRowStream& operator=(const BinaryRowStream&) = delete;

    // Prepares and runs `text`, then hands the columns to onHeader (after
    // filling `valueKinds`, when given) and each row to onRow. When onRow
    // answers false and rows still come a moment later, `endStatement` is
    // called to end the statement on the server; the rest is read and
    // dropped when the caller closes the statement.
    Outcome run(const QByteArray& text, const ServerSession::RawHeaderCallback& onHeader,
                const ServerSession::RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds,
                const std::function<void()>& endStatement);

    qint64 rows() const { return m_rows; }
    QString errorText() const { return m_error; }
    // The client library's error code of a failure (a lost connection is
    // 2006 or 2013).
    unsigned int errorCode() const { return m_errorCode; }

private:
    struct Columns;

    bool bind();
    bool fetchLongValues();
    Outcome fail();

    st_mysql_stmt* m_statement;
    std::unique_ptr<Columns> m_columns;
    qint64 m_rows = 0;
    QString m_error;
    unsigned int m_errorCode = 0;
};
