#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The kind of a column handed with the raw row stream.
struct RawField
{
    enum Kind : qint32 {
        Integer = 0,  // TINYINT, SMALLINT, INT, MEDIUMINT, BIGINT, YEAR
        Decimal = 1,  // DECIMAL, FLOAT, DOUBLE
        DateTime = 2, // TIMESTAMP, DATE, DATETIME
        Binary = 3,   // BIT, GEOMETRY, binary BLOB, BINARY and VARBINARY
        Text = 4,     // everything else, TIME included
    };
};

// The server's type of a result column where a cell's value alone does not
// tell it: BIT cells arrive as bytes, a TIMESTAMP as text in the session's
// time zone, a FLOAT rounded to six digits.
enum class ColumnValueKind : quint8 {
    Other,
    Bit,
    Timestamp,
    Float,
    Double,
    Year,
};

// Why a statement of the user's that already ran was not run again (a
// count, a later page, an export of its result): only a read the server
// proves runs again (see UserSession::executeProvenReadSync).
enum class ReadRefusal : quint8 {
    None,
    // Not sent: inside the session's open transaction the server does not
    // hold a read-only statement to its proof.
    InTransaction,
    // Not sent: the text holds more than one statement, and the proof
    // holds for one.
    SeveralStatements,
    // Sent, and refused by the server: it writes when it runs (a stored
    // function behind a view, RETURNING, a sequence).
    Writes,
    // Not sent: the program could not prove from its words and the
    // server's catalog that it only reads (the error says why).
    NotProven,
    // Not sent: the session's state changed since it ran (a SET, a
    // temporary table, a lock of any statement on the session), so it
    // could read something else now.
    SessionChanged,
};

// The result of one buffered statement (or multi-statement text).
// Success is told by an empty error.
struct QueryResult
{
    QStringList columns;
    QList<QVariantList> rows;
    QString error;
    // The server's (or the client library's) number of the error; 0 when
    // there is none or it is not known.
    unsigned int errorCode = 0;
    quint64 affectedRows = 0;
    // One per column of `columns`.
    QList<ColumnValueKind> columnKinds;
    // One per column of `columns`: its kind in the raw row stream.
    QList<RawField::Kind> rawKinds;

    // How the statement left the session, read under the same hold of the
    // connection (filled by ServerSession::executeNativeQueryInDatabaseSync and
    // executeSingleStatementSync, for a query tab that follows its user's
    // USE and SET sql_mode): the session's current database, when the server
    // reports it and the statement succeeded, and whether a backslash
    // escapes in quoted text (the sql_mode lacks NO_BACKSLASH_ESCAPES).
    std::optional<QString> sessionDatabase;
    bool backslashEscapes = true;
    // The statement was sent and the connection was lost before its answer
    // came: it may have run on the server.
    bool answerLost = false;
    // A statement of the user's that would run again was not run: why.
    ReadRefusal readRefusal = ReadRefusal::None;
    // The user's session: the state it ran in (UserSession::sessionState,
    // as the statement left it), which a later run of it again must find
    // unchanged; 0 elsewhere.
    quint64 sessionState = 0;
    // How many warnings, notes and errors the server counted for it (what
    // SHOW WARNINGS would list next).
    unsigned int warningCount = 0;
    // Where the rows are not the server's exact values, why (one phrase
    // each): a FLOAT the text of its answer rounds to six digits, text the
    // session's character set for results could not hold (the server sent
    // "?" for it). Empty when every value is exact.
    QStringList notExact;
};

// A warning (or note, or error) the server gave for a statement, as SHOW
// WARNINGS lists it.
struct ServerWarning
{
    QString level; // "Warning", "Note", "Error"
    unsigned int code = 0;
    QString message;
};

// The warnings of a statement: how many the server counted, and those it
// listed (at most as many as it keeps, max_error_count).
struct ServerWarnings
{
    quint64 count = 0;
    QList<ServerWarning> listed;
};
