#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <string>

// The statements of a query tab's text, each as the user wrote it: from its
// first character that is not blank (a comment before it included) to the
// end of its last code, without the delimiter and whatever follows its code
// (blanks, a trailing comment). Read as the server and the command-line
// client read a script: quotes and comments hide delimiters, and a
// "DELIMITER x" line changes them. Texts that hold only comments or blanks
// are no statements.
//
// Quotes are read in the session's quoting mode: with `backslashEscapes`
// false (the session's sql_mode holds NO_BACKSLASH_ESCAPES) a backslash is
// a plain character and "'C:\'" a whole string. A run whose statement
// changes the mode reads the rest of its text again from where that
// statement ended (read() from `next`, with the delimiter in force there).
namespace QueryStatements {

struct Statement
{
    QString text;
    // Where the text after the statement's delimiter begins (the text's
    // end for a statement without one), and the delimiter in force there.
    qsizetype next = 0;
    std::u16string delimiter = u";";
};

QList<Statement> read(const QString& text, bool backslashEscapes = true, qsizetype from = 0,
                      const std::u16string& delimiter = u";");
QStringList split(const QString& text, bool backslashEscapes = true);

// What names a statement in a message: its first line, shortened to about
// 80 characters with "..." when longer.
QString firstLine(QStringView statement);

// True when the statement is a COMMIT (any form, AND CHAIN included).
bool isCommit(QStringView statement);

} // namespace QueryStatements
