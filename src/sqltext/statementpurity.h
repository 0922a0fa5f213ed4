#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

// Whether running a statement changes anything, read from its words as the
// server reads them (quotes, comments and the code of executable comments
// told apart). It is an allow-list: a statement is pure only when every
// part of it is known to only read, never because no danger was found.
// What the words cannot tell (what a stored function does, whether a name
// is a view and what the view calls) is named for the server's catalog to
// answer (see PurityProof in the core layer, which reads the functions'
// code and the views' definitions with the same rules).

// A function, view or table as a statement names it; `schema` is empty
// where the statement leaves it to its database.
struct SqlObjectName
{
    QString schema;
    QString name;

    friend bool operator==(const SqlObjectName& a, const SqlObjectName& b)
    {
        return a.schema == b.schema && a.name == b.name;
    }
};

// A function a statement calls that is not known to be pure by its name
// alone.
struct SqlFunctionCall
{
    SqlObjectName function;
    // Called without a database by a name the server provides itself: that
    // pure built-in runs unless the database holds a stored function of the
    // name (then the stored one must be proven). Otherwise only a stored
    // function that is proven pure may be what runs (a loadable function,
    // or none at all, is not).
    bool builtinNamed = false;

    friend bool operator==(const SqlFunctionCall& a, const SqlFunctionCall& b)
    {
        return a.function == b.function && a.builtinNamed == b.builtinNamed;
    }
};

// What the words of a statement tell.
struct PurityReading
{
    // The words show that it is not pure: `reason` says why, as a phrase
    // for the user ("it assigns a user variable").
    bool impure = false;
    QString reason;
    // Left to the catalog: the functions it calls, and every name that may
    // be a view (a view runs what its definition calls).
    QList<SqlFunctionCall> functions;
    QList<SqlObjectName> names;

    bool settledPure() const { return !impure && functions.isEmpty() && names.isEmpty(); }
};

// What is asked of the statement.
enum class PurityScope {
    // Run again for the user (a later page, a count, an export, the repeat
    // after a lost answer): one statement of a kind that only reads
    // (SELECT, WITH, VALUES, TABLE, SHOW but those that read what the
    // previous statement left), no INTO, no locking clause, no SET
    // STATEMENT of its own, no user variable, only pure built-ins.
    ReRun,
    // What an EXPLAIN of the statement may evaluate (the optimizer runs
    // constant expressions and subqueries): its calls and assignments,
    // whatever kind of statement it is.
    Evaluation,
    // Whether what it leaves on its session outlives it: a new session
    // would lack it. Pure here: every statement of the text is a read that
    // keeps nothing (SELECT, SHOW, DESCRIBE, EXPLAIN, HELP, USE, CHECKSUM
    // TABLE, ANALYZE of a SELECT, DO, and SET STATEMENT ... FOR one of
    // them) with no assignment, INTO, SQL_CALC_FOUND_ROWS, sequence, named
    // lock or LAST_INSERT_ID(value).
    SessionState,
    // Whether the statement's one run may stop early, as its first page
    // does (a LIMIT changes how often it evaluates what it calls): none of
    // SessionState's assignments, sequences, named locks or insert ids,
    // whatever kind of statement it is.
    Paging,
    // What the statement calls that its words do not show, whatever it is
    // and does: every function the server does not provide itself, and the
    // functions that move a sequence (it keeps the move whatever becomes
    // of the transaction), listed in `functions`. Nothing is refused but a
    // quote that never closes.
    Calls,
};

// How the text is quoted on its session.
struct PurityQuoting
{
    bool backslashEscapes = true;
};

PurityReading readStatementPurity(QStringView text, PurityScope scope, PurityQuoting quoting = {});

// The code of a stored function (ROUTINE_DEFINITION) read as ReRun reads
// a statement: a RETURN, or a compound statement of DECLAREs of local
// variables, SETs and SELECT ... INTOs of them, flow control and RETURN,
// whose expressions are pure.
PurityReading readFunctionBodyPurity(QStringView body, PurityQuoting quoting = {});

// True for the name (any letter case) of a function that MariaDB provides
// itself, or of a word that is never a function call before "(" (IN,
// EXISTS, a type in CAST ...).
bool isServerBuiltinName(QStringView name);

// Whether a statement (UTF-8) calls a function the server does not provide
// itself, a stored or loadable one, whose writes its words do not show.
// A text of literals alone (a dump's INSERT) is passed over quickly.
bool callsStoredCode(QByteArrayView statement, bool backslashEscapes);
