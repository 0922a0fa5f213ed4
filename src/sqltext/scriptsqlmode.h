#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QStringView>

// Follows the sql_mode a script sets for itself, as far as reading its
// text depends on it: whether a backslash escapes the next character inside
// '...' and "..." (it does not under NO_BACKSLASH_ESCAPES). The server reads
// each statement of a script under the mode the statements before it left,
// and the command-line client follows it too; so does a reader that notes
// every statement it cuts, before it reads on.
//
// It reads SET statements (also inside "/*!NNNNN ... */", as dumps write
// them) that assign the session's sql_mode: a quoted value, a number (the
// mode's bits), @@sql_mode itself, DEFAULT, or a user variable that an
// earlier SET of the script gave a quoted value or a copy of @@sql_mode
// ("SET @saved = @@sql_mode", "SET sql_mode = @saved"). A variable the
// script never set, DEFAULT and @@GLOBAL.sql_mode stand for the mode the
// script started with; any other expression leaves the mode as it was.
class ScriptSqlMode
{
public:
    explicit ScriptSqlMode(bool backslashEscapes = true);

    bool backslashEscapes() const { return m_escapes; }

    // Notes one statement of the script, as the splitter cuts it (trimmed,
    // without its delimiter); true when it changed backslashEscapes().
    bool note(QByteArrayView statement);
    bool note(QStringView statement);

private:
    template<typename Char>
    bool noteUnits(const Char* data, qsizetype size);

    bool m_start;
    bool m_escapes;
    // User variables (lower-cased names) whose value the script set: whether
    // a mode read from them lets backslashes escape.
    QHash<QByteArray, bool> m_variables;
};
