#pragma once

#include <QString>
#include <QStringList>

// Cutting SQL script files into statements, and the tests that decide which
// statements a script run sends. Stateless; safe on any thread.

// The statements of a script in order, each trimmed, none empty, none holding
// its ending ";". Quotes ('...', "...", `...`) and backslash escapes inside
// the first two are tracked; "-- " (two dashes followed by a blank, a control
// character or the end of the text) and "#" start line comments; "/*!...*/"
// comments are kept whole; other comments are dropped. A dropped comment
// leaves one blank behind, as the server reads it. There is no DELIMITER
// command.
QStringList splitSqlStatements(const QString& script);

// False for an empty statement and for one that is only a plain comment
// ("/*" but not "/*!").
bool isExecutableStatement(const QString& statement);

// True for a SET statement (possibly inside "/*!NNNNN ... */") that names
// max_allowed_packet.
bool isMaxAllowedPacketStatement(const QString& statement);

// True for "USE", "USE name", "USE`name`" and "CREATE DATABASE ..." (any
// letter case, a leading "/*!" and one trailing ";" ignored).
bool isUseOrCreateDatabaseStatement(const QString& statement);
