#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringView>

// Whether a statement may be sent more than once for one request of the
// user (a page, a row count) without changing anything: pure logic on the
// statement's text, read as the server reads it (quotes, comments and the
// code of executable comments told apart).

// What the test knows of the session beside the statement's text.
struct RepetitionContext
{
    // A backslash escapes the next character inside '...' and "..."; false
    // for a session whose sql_mode holds NO_BACKSLASH_ESCAPES.
    bool backslashEscapes = true;
    // The stored functions (upper-cased names) of the session's database:
    // called without its database, such a name runs the stored function
    // even where the server knows a word of that name (COLUMNS, VALUE ...).
    QSet<QString> storedFunctions;
};

// True when running the statement again could change data or consume
// values, so it must be sent exactly once:
//  - it calls a function that is not one the server provides itself: a
//    stored function or a loadable one, which may write (a name with its
//    database, in backticks or in double quotes, always counts as one:
//    under ANSI_QUOTES "f"() calls f, and elsewhere a string before "(" is
//    no valid statement), and so does a name of `storedFunctions`;
//  - it uses a sequence: NEXTVAL, LASTVAL, SETVAL, NEXT VALUE FOR or
//    PREVIOUS VALUE FOR;
//  - it assigns a user variable with ":=";
//  - a quote in it never closes (read in another quoting mode than the
//    server's, it could hide any of the above).
// Otherwise a name the server provides wins over a stored function of the
// same name called without its database, so the built-in names are safe
// unless `storedFunctions` says otherwise.
bool repeatingChangesData(QStringView statement, const RepetitionContext& context = {});

// True when the statement calls a function that is not one the server
// provides itself (a stored or loadable one, which may write into any
// table: see repeatingChangesData; NEXTVAL, LASTVAL and SETVAL too): its
// words do not show everything it writes. A user variable's ":=" and NEXT
// VALUE FOR (whose sequence keeps no rows of the statement's) do not
// count. A statement of literals alone (a dump's INSERT) is passed over
// without being read token by token.
bool callsStoredCode(QByteArrayView statement, bool backslashEscapes = true);

// The server's own names (upper-cased) that the statement calls without a
// database: where one of them is also a stored function of the session's
// database, the stored one may be what runs, so the test needs the
// database's stored functions to tell.
QSet<QString> builtinNamesCalled(QStringView statement, bool backslashEscapes = true);

// The statement that lists the stored functions of the session's current
// database, a name a row.
QString storedFunctionsStatement();

// True unless every statement of the text is a plain read that leaves
// nothing on its session: a session that ran only such statements is no
// different from a new one, so its loss may go untold. A plain read is a
// SELECT (a WITH ... SELECT, VALUES), SHOW, DESCRIBE, an EXPLAIN that does
// not run the statement, HELP, a USE (the session's database is restored
// with a new session), and SET STATEMENT ... FOR one of those (its
// settings end with the statement), none of them:
//  - assigning a user variable (":=", INTO), or writing a file (INTO);
//  - calling a function that is not one the server provides itself (a
//    stored or loadable one may set anything), a sequence, or one of the
//    server's that keeps something for the session: GET_LOCK,
//    RELEASE_LOCK, RELEASE_ALL_LOCKS, LAST_INSERT_ID with a value;
//  - SQL_CALC_FOUND_ROWS (FOUND_ROWS() reads what it leaves);
//  - a quote that never closes (anything may hide in it).
// Everything else (any write, any other SET, HANDLER, BACKUP LOCK, CALL,
// DO, PREPARE, a transaction's statements ...) may leave something.
bool statementLeavesSessionState(QStringView text, bool backslashEscapes = true);

// True for the name (any letter case) of a function that MariaDB provides
// itself, or of a word that is never a function call before "(" (IN,
// EXISTS, a type in CAST ...).
bool isServerBuiltinName(QStringView name);
