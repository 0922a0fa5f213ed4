#pragma once

#include <QString>
#include <QStringList>

struct SqlPiece;

// Cutting SQL script files into statements, and the tests that decide which
// statements a script run sends. Stateless; safe on any thread.

// The statements of a script in order, each trimmed, none empty, none holding
// its ending delimiter. Read as the command-line client reads a script:
// quotes ('...', "...", `...`) with backslash escapes inside the first two;
// "-- " (two dashes followed by a blank, a control character or the end of
// the text) and "#" start line comments; "/*!...*/" and "/*M!...*/" comments
// are kept whole (a "*/" in one of their strings does not close them); other
// comments are dropped, leaving one blank behind as the server reads them.
// A "DELIMITER x" line at the start of a statement makes x the statement end
// until the next such line; the line itself is not a statement.
QStringList splitSqlStatements(const QString& script);

// One statement put together from the scanner's pieces as the splitter
// keeps it: code, quoted text and executable comments as they stand, a
// dropped comment as one blank. Shared by the splitter and the file reader,
// so that both cut a script alike.
class SqlStatementText
{
public:
    // Keeps at most `limit` characters of a statement, blanks before it
    // included (0: all of it), for a reader that only looks at how statements begin.
    explicit SqlStatementText(qsizetype limit = 0)
        : m_limit(limit)
    {
    }

    // A piece of `text` that is not a statement end.
    void add(const QChar* text, const SqlPiece& piece);
    // The statement trimmed (empty when it held nothing), and a fresh start.
    QString take();
    // Where in the text its first character that is not blank stands; -1
    // while it has none.
    qsizetype firstOffset() const { return m_firstOffset; }

private:
    QString m_text;
    qsizetype m_firstOffset = -1;
    qsizetype m_limit = 0;
};

// False for an empty statement and for one that is only a plain comment
// ("/*" but not "/*!" or "/*M!").
bool isExecutableStatement(const QString& statement);

// True for a SET statement (possibly inside "/*!NNNNN ... */") that names
// max_allowed_packet.
bool isMaxAllowedPacketStatement(const QString& statement);

// True for the statements that would take a script out of the database it
// runs against: "USE" (followed by a blank, a backtick or nothing),
// "CREATE DATABASE", "DROP DATABASE", "CREATE OR REPLACE DATABASE" (SCHEMA
// for DATABASE in the last two); any letter case, a leading "/*!" or "/*M!"
// with its version digits and one trailing ";" ignored.
bool isUseOrCreateDatabaseStatement(const QString& statement);

// True for a statement that the server commits at once, ending the open
// transaction first (so what ran before it stays too): CREATE, DROP, ALTER,
// RENAME, TRUNCATE, LOCK and UNLOCK TABLES; a temporary table's CREATE or
// DROP does not. A leading "/*!" or "/*M!" with its version digits ignored.
bool commitsImplicitly(const QString& statement);

// True for a CALL, whose procedure may return several results.
bool isCallStatement(const QString& statement);
