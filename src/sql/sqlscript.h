#pragma once

#include <QString>
#include <QStringList>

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
