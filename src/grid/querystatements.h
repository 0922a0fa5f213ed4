#pragma once

#include <QString>
#include <QStringList>

// The statements of a query tab's text, each as the user wrote it: from its
// first character that is not blank (a comment before it included) to the
// end of its last code, without the delimiter and whatever follows its code
// (blanks, a trailing comment). Read as the server and the command-line
// client read a script: quotes and comments hide delimiters, and a
// "DELIMITER x" line changes them. Texts that hold only comments or blanks
// are no statements.
namespace QueryStatements {

QStringList split(const QString& text);

// What names a statement in a message: its first line, shortened to about
// 80 characters with "..." when longer.
QString firstLine(const QString& statement);

} // namespace QueryStatements
