#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct SqlPiece;

// Cutting SQL script files into statements, and the tests that decide which
// statements a script run sends. Stateless; safe on any thread.
//
// A script file is bytes: splitSqlScript() and the byte forms of the tests
// read it as it stands, without decoding it (every character that matters
// is ASCII), so that what is sent is byte for byte what the file holds.
// The text forms serve callers that hold SQL as text, with the same rules.

// The statements of a script in order, each trimmed of ASCII blanks, none
// empty, none holding its ending delimiter. Read as the command-line client
// reads a script: quotes ('...', "...", `...`) with backslash escapes inside
// the first two (none once the script has set an sql_mode that holds
// NO_BACKSLASH_ESCAPES, and none inside "..." once it has set one that holds
// ANSI_QUOTES: see ScriptSqlMode); "-- " (two dashes followed by a blank, a
// control character or the end of the text) and "#" start line comments; "/*!...*/" and
// "/*M!...*/" comments are kept whole (a "*/" in one of their strings does
// not close them); other comments are dropped, leaving one blank behind as
// the server reads them. A "DELIMITER x" line at the start of a statement
// makes x the statement end until the next such line; the line itself is
// not a statement. A "USE db" that starts a line without a delimiter on it
// ends with that line, as the client's USE command does.
QStringList splitSqlStatements(const QString& script);
// The same for the bytes of a script; a leading UTF-8 byte-order mark is
// not part of it.
QList<QByteArray> splitSqlScript(const QByteArray& script);

// One statement put together from the scanner's pieces as the splitter
// keeps it: code, quoted text, executable comments and line commands as
// they stand, a dropped comment as one blank. A statement that makes a
// stored program (CREATE ... PROCEDURE, FUNCTION, TRIGGER, EVENT or
// PACKAGE, ALTER ... EVENT) keeps its comments as the text holds them, each
// line comment with its line break: the server keeps the body as it is
// sent, so a script restores it byte for byte (comments before and after
// the statement's code still go). Shared by the splitters and the file
// reader, so that all of them cut a script alike. `String` is QString
// (pieces of UTF-16 text) or QByteArray (pieces of bytes).
template<typename String>
class BasicSqlStatementText
{
public:
    using Char = typename String::value_type;

    // Keeps at most `limit` units of a statement (0: all of it), for a
    // reader that only looks at how statements begin.
    explicit BasicSqlStatementText(qsizetype limit = 0)
        : m_limit(limit)
    {
    }

    // A piece of `text` that is not a statement end. The text stays as it
    // is until take(): the statement may still point into it. Every piece of
    // one statement comes from the same text.
    void add(const Char* text, const SqlPiece& piece);
    // The statement trimmed (empty when it held nothing), and a fresh start.
    String take();
    // Where in the text its first unit that is not blank stands; -1 while
    // it has none.
    qsizetype firstOffset() const { return m_firstOffset; }

private:
    qsizetype size() const;
    void keepSpan();

    String m_text;          // the statement, once it is not one span of the text
    const Char* m_span = nullptr; // else the text it stands in, from m_spanBegin to m_spanEnd
    qsizetype m_spanBegin = 0;
    qsizetype m_spanEnd = 0;
    qsizetype m_firstOffset = -1;
    qsizetype m_limit = 0;
    // The text of the statement as it stands, comments included, up to the
    // end of its last piece that is not a comment; set once a comment stood
    // inside it.
    const Char* m_source = nullptr;
    qsizetype m_codeEnd = 0;
    bool m_commented = false;
};

using SqlStatementText = BasicSqlStatementText<QString>;
using SqlStatementBytes = BasicSqlStatementText<QByteArray>;

extern template class BasicSqlStatementText<QString>;
extern template class BasicSqlStatementText<QByteArray>;

// False for an empty statement and for one that is only a plain comment
// ("/*" but not "/*!" or "/*M!").
bool isExecutableStatement(const QString& statement);
bool isExecutableStatement(const QByteArray& statement);

// True for a SET statement (possibly inside "/*!NNNNN ... */") that names
// max_allowed_packet.
bool isMaxAllowedPacketStatement(const QString& statement);
bool isMaxAllowedPacketStatement(const QByteArray& statement);

// True for a SET statement (possibly inside "/*!NNNNN ... */") that names
// sql_mode: it may change how the server reads the quotes of what follows.
bool isSqlModeStatement(const QByteArray& statement);

// True for the statements that would take a script out of the database it
// runs against: "USE" (followed by a blank, a backtick or nothing),
// "CREATE DATABASE", "DROP DATABASE", "CREATE OR REPLACE DATABASE" (SCHEMA
// for DATABASE in each); any letter case, a leading "/*!" or "/*M!" with
// its version digits and one trailing ";" ignored.
bool isUseOrCreateDatabaseStatement(const QString& statement);
bool isUseOrCreateDatabaseStatement(const QByteArray& statement);

// The database a USE statement switches to, without its backticks ("a`b"
// for "USE `a``b`"); empty for any other statement. A dump of several
// databases switches to each before its tables.
QByteArray databaseUsed(const QByteArray& statement);

// True for a statement that commits what the transaction holds, as the
// server does: COMMIT, BEGIN and START TRANSACTION (which commit what came
// before them), and the statements with an implicit commit: CREATE, DROP,
// ALTER, RENAME, TRUNCATE, LOCK and UNLOCK TABLES, GRANT, REVOKE, SET
// PASSWORD, ANALYZE, CHECK, OPTIMIZE and REPAIR TABLE, FLUSH, RESET, CACHE
// INDEX, LOAD INDEX, CHANGE MASTER, START and STOP SLAVE, SHUTDOWN; a
// temporary table's CREATE or DROP does not. A leading "/*!" or "/*M!" with
// its version digits ignored. commitName() gives the statement's words that
// tell it ("COMMIT", "CREATE", "START TRANSACTION"), empty for any other.
bool commitsImplicitly(const QString& statement);
bool commitsImplicitly(const QByteArray& statement);
QByteArray commitName(const QByteArray& statement);

// The table that a DROP TABLE or CREATE [OR REPLACE] TABLE statement names
// (the first one of several), as the statement writes it: "`a``b`",
// "shop.t"; empty for any other statement.
QByteArray tableDroppedOrCreated(const QByteArray& statement);

// The table that an INSERT, REPLACE, UPDATE, DELETE or LOAD DATA (or XML)
// writes (the first one a statement names), as it writes it; empty for any
// other statement.
QByteArray tableWritten(const QByteArray& statement);

// A table name as a statement writes it ("`a``b`", "shop.t", "`s`.`t`")
// taken apart: the database it names (empty when none) and the table,
// without their backticks.
struct WrittenName
{
    QString database;
    QString table;
};
WrittenName splitWrittenName(const QByteArray& name);

// The tables a view's definition names, as the server keeps it (every
// table with its database, in backticks): each `db`.`t` that is not the
// start of a column's `db`.`t`.`c`. A column named by its table alone
// (`alias`.`c`) may stand among them: they are the view's tables for a
// look-up that finds which exist.
QList<WrittenName> tablesNamedInView(const QString& definition);

// True for a statement that works on the tables of the database it runs in
// (INSERT, REPLACE, UPDATE, DELETE, CREATE, DROP, ALTER, TRUNCATE, RENAME,
// LOAD, CALL), as opposed to one that only sets the session up.
bool worksOnTables(const QByteArray& statement);

// True for a SET statement (possibly inside "/*!NNNNN ... */") that names
// autocommit: with it on, every statement commits by itself.
bool isAutocommitStatement(const QByteArray& statement);

// What a statement of a script may do that its words do not name, for the
// record of what a script did. The kinds whose writes the words show are
// an allow-list: an INSERT, REPLACE, UPDATE, DELETE or LOAD of one table
// (tableWritten()), a statement that commits (its CREATE or DROP of a
// table), and the statements that write no table (SELECT, SET, SHOW, DO,
// a transaction's and XA's own, a temporary table's CREATE and DROP, ...).
// Any other statement (a CALL, EXECUTE, a compound statement) may write
// anywhere and commit inside; a call of a function the server does not
// provide itself (a stored one may write) and an UPDATE or DELETE of
// several tables write where the words do not name.
struct UnseenEffects
{
    // Why it may write what its words do not name: "several tables", "a
    // stored function", or the statement's first word ("CALL", "EXECUTE");
    // empty when its words show all it writes.
    QByteArray writes;
    // It may commit what the transaction holds (a procedure may).
    bool mayCommit = false;
};
UnseenEffects unseenEffects(const QByteArray& statement, bool backslashEscapes = true);

// The table a CREATE [OR REPLACE] TEMPORARY TABLE statement creates, and
// the one a DROP TEMPORARY TABLE drops (its first), as the statement writes
// them; empty for any other statement.
QByteArray temporaryTableCreated(const QByteArray& statement);
QByteArray temporaryTableDropped(const QByteArray& statement);

// An XA statement: its action ("START" for START and BEGIN, "END",
// "PREPARE", "COMMIT", "ROLLBACK", "RECOVER") and the transaction's id as
// the statement writes it ("'a'", "'a','b',1"); empty for any other
// statement.
struct XaStatement
{
    QByteArray action;
    QByteArray xid;
    // The id is literals alone (strings, numbers, commas), as a statement
    // of the program's may send it again.
    bool plainId = false;
};
XaStatement xaStatementOf(const QByteArray& statement);

// What a SET of autocommit sets it to: 1 (ON, TRUE), 0 (OFF, FALSE), or -1
// when that is not a plain value (an expression, a variable, DEFAULT) or
// the statement sets no autocommit.
int autocommitSetTo(const QByteArray& statement);

// True for a CALL, whose procedure may return several results.
bool isCallStatement(const QString& statement);
bool isCallStatement(const QByteArray& statement);
