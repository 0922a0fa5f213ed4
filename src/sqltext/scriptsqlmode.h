#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QStringView>

// Follows the sql_mode a script sets for itself, as far as reading its
// text depends on it: whether a backslash escapes the next character inside
// '...' and "..." (it does not under NO_BACKSLASH_ESCAPES), and whether
// "..." quotes a name (ANSI_QUOTES, which the modes ANSI, DB2, MAXDB, MSSQL,
// ORACLE and POSTGRESQL hold too). The server reads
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
    explicit ScriptSqlMode(bool backslashEscapes = true, bool ansiQuotes = false);

    bool backslashEscapes() const { return m_mode.escapes; }
    bool ansiQuotes() const { return m_mode.ansiQuotes; }

    // Notes one statement of the script, as the splitter cuts it (trimmed,
    // without its delimiter); true when it changed backslashEscapes() or
    // ansiQuotes().
    bool note(QByteArrayView statement);
    bool note(QStringView statement);

    // What a mode says of reading text.
    struct Mode
    {
        bool escapes = true;
        bool ansiQuotes = false;
        bool operator==(const Mode& other) const
        {
            return escapes == other.escapes && ansiQuotes == other.ansiQuotes;
        }
        bool operator!=(const Mode& other) const { return !(*this == other); }
    };

    // The mode the statements noted so far left.
    Mode mode() const { return m_mode; }

    // What an sql_mode as the server shows it ("PIPES_AS_CONCAT,ANSI_QUOTES",
    // any letter case) says of reading text.
    static Mode modeOf(QStringView sqlMode);

    // Whether a statement cut under mode `a` means the same under mode `b`:
    // the modes differ only in what a statement holds no trace of (a
    // backslash, for whether it escapes; a double quote, for ANSI_QUOTES).
    static bool readsAlike(QByteArrayView statement, Mode a, Mode b);

private:
    template<typename Char>
    bool noteUnits(const Char* data, qsizetype size);

    Mode m_start;
    Mode m_mode;
    // User variables (lower-cased names) whose value the script set: what a
    // mode read from them says.
    QHash<QByteArray, Mode> m_variables;
};
