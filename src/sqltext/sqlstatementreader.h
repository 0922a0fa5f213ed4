#pragma once

#include "sqltext/scriptsqlmode.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>

class QIODevice;

// Reads the statements of an SQL script file a piece at a time, so that a
// file of any size runs in flat memory. It yields exactly what
// splitSqlScript() gives for the whole file, whatever its bytes and
// wherever a read ends, each statement with the line it starts on.
//
// The bytes are read and handed on as they stand: no text mode (which
// would remove every carriage return, also those inside string literals)
// and no decoding (a byte that is not UTF-8, in a BLOB's string literal,
// reaches the server unchanged); a leading UTF-8 byte-order mark is
// dropped. A file that ends inside a quoted
// string or a "/*" comment is broken: the reader stops there and names the
// line where that string or comment opened, instead of handing on a
// statement the file never finished.
class SqlStatementReader
{
public:
    struct Statement
    {
        QByteArray text;
        int line = 0; // the file line of its first byte, from 1
        // How the statement was read: whether a backslash escaped inside
        // quotes and whether "..." was a name (ANSI_QUOTES), as the file's
        // statements before it set the mode and the reader follows them. A
        // session that runs it reads it alike only under the same mode (or
        // one that differs in what the statement holds no trace of: see
        // ScriptSqlMode::readsAlike).
        ScriptSqlMode::Mode mode;
    };

    // Reads `device` (open for reading) from its current position in reads
    // of `readSize` bytes, more while one statement is longer.
    explicit SqlStatementReader(QIODevice* device, qsizetype readSize = 4 << 20);

    // Hands out only the first `limit` bytes of each statement
    // (the whole of a short one): enough to tell what a statement is, for a
    // pass that only counts them. Statement ends are found as always.
    void setTextLimit(qsizetype limit) { m_textLimit = limit; }

    // How the session that runs the file reads quotes at its start: whether
    // a backslash escapes inside them (not under NO_BACKSLASH_ESCAPES) and
    // whether "..." is a name (ANSI_QUOTES). From there the reader follows
    // the sql_mode the file sets (ScriptSqlMode). Call before the first
    // next().
    void setStartMode(ScriptSqlMode::Mode mode) { m_mode = ScriptSqlMode(mode.escapes, mode.ansiQuotes); }

    // The next statement; false at the end of the file, on a read error and
    // at a broken end (see failed()).
    bool next(Statement* statement);

    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // The line a broken end names (0 for a read error).
    int errorLine() const { return m_errorLine; }

    // Bytes read from the device so far: the share of the file done.
    qint64 bytesRead() const { return m_bytesRead; }

private:
    bool readMore();
    void scanBuffer();
    int lineAt(qsizetype offset);

    QIODevice* m_device;
    qsizetype m_readSize;
    qsizetype m_nextRead;
    QByteArray m_buffer;       // the file's bytes from a statement boundary on
    std::u16string m_delimiter = u";";
    ScriptSqlMode m_mode;
    bool m_bufferStartsLine = true; // the buffer's first byte starts a line
    bool m_atStart = true;     // nothing read yet (a byte-order mark may follow)
    bool m_atEnd = false;      // the device has nothing more
    bool m_finished = false;   // every statement has been handed out
    qint64 m_bytesRead = 0;
    QList<Statement> m_ready;  // statements cut from the buffer, not yet handed out
    qsizetype m_readyIndex = 0;

    // The line number at m_lineOffset of the buffer (lines counted once).
    int m_line = 1;
    qsizetype m_lineOffset = 0;

    QString m_error;
    int m_errorLine = 0;
    qsizetype m_textLimit = 0;
};
