#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QTextStream;

// The shared text of SQL script files: the session header and footer, and
// one multi-row INSERT statement. Each writer owns its stream and its thread.

// "SET NAMES utf8mb4;", the session's sql_mode and time zone kept aside and
// set to 'NO_AUTO_VALUE_ON_ZERO' and '+00:00', foreign-key checks off. The
// script's literals are read with backslash escapes and its TIMESTAMP texts
// as UTC whatever the session that runs it had set (the dumps read their
// rows under '+00:00' too: a zone with daylight saving writes two instants
// of the hour it repeats alike). The script is always written as UTF-8, so the header names utf8mb4
// whatever `databaseCharset` (the dumped database's own character set) is:
// naming a latin1 or GBK set would make the server misread every non-ASCII
// byte on restore, and for GBK let a value escape its string literal.
void writeDumpSessionHeader(QTextStream& out, const QString& databaseCharset = QString());

// Foreign-key checks back on, the session's time zone and sql_mode as they
// were before the header.
void writeDumpSessionFooter(QTextStream& out);

// One stored program's CREATE statement (a trigger, routine or event) as a
// dump holds it: the sql_mode it was made with (and for an event its time
// zone) set first, the statement between DELIMITER lines with a delimiter
// its text does not hold (a program's body holds ";"), then the header's
// sql_mode and time zone again. The command-line client and the program's
// own script reader both read it. `underItsMode`: statements (each ending
// in ";" and a line feed) that run under the program's sql_mode before it
// is made, such as the DROP of a package, which only that mode reads.
QString storedProgramScript(const QString& create, const QString& sqlMode, const QString& timeZone = QString(),
                            const QString& underItsMode = QString());

// "INSERT INTO " + target + " VALUES " + the tuples joined by ", " + ";" and a
// line feed, on one line; nothing for an empty list. `target` is already
// quoted ("`" + escapeIdentifier(table) + "`"). A non-empty `columnList`
// ("`a`, `b`", from quotedColumnList) is written in parentheses after the
// target.
void writeInsertStatement(QTextStream& out, const QString& target, const QStringList& tuples,
                          const QString& columnList = QString());

// The length of the text in UTF-8 bytes, counted on the UTF-16 units without
// converting (a lone surrogate counts as the 3 bytes of its replacement).
qsizetype utf8ByteLength(QStringView text);
