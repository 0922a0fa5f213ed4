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

// The table that an INSERT, REPLACE, UPDATE or DELETE writes (the first one
// a statement names), as it writes it; empty for any other statement.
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

// True for a statement that works on the tables of the database it runs in
// (INSERT, REPLACE, UPDATE, DELETE, CREATE, DROP, ALTER, TRUNCATE, RENAME,
// LOAD, CALL), as opposed to one that only sets the session up.
bool worksOnTables(const QByteArray& statement);

// True for a SET statement (possibly inside "/*!NNNNN ... */") that names
// autocommit: with it on, every statement commits by itself.
bool isAutocommitStatement(const QByteArray& statement);

// True for a CALL, whose procedure may return several results.
bool isCallStatement(const QString& statement);
bool isCallStatement(const QByteArray& statement);
