#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>

#include <string>

// Reads SQL text as the server and the command-line client read it, one
// piece at a time: quoted strings and names, comments, executable comments
// ("/*!...*/" and MariaDB's "/*M!...*/", whose content the server runs),
// statement ends and, when asked, the client's DELIMITER command.
//
// The same scanner serves the script splitter (UTF-16 text) and the
// bridge's look at what a statement does (UTF-8 bytes): every character
// that matters is ASCII, so both read a text alike.
struct SqlScanOptions
{
    // A "DELIMITER x" line at the start of a statement changes the text that
    // ends statements, as in the command-line client; the line itself is
    // not part of any statement.
    bool delimiterCommands = false;
    // A backslash escapes the next character inside '...' and "...". False
    // for a session whose sql_mode holds NO_BACKSLASH_ESCAPES.
    bool backslashEscapes = true;
    // The client's USE command ends with its line: "USE db" as the first
    // word of a statement, at the start of a line whose text holds no
    // delimiter, is a statement of its own up to its line feed (with the
    // delimiter on the line it ends there, as any statement does).
    bool lineCommands = false;
    // Whether the text's first character stands at the start of a line (a
    // reader that goes on after a statement end hands on what it knows).
    bool textStartsLine = true;
    // The text is only the beginning of a longer one, as a file read a
    // piece at a time: next() stops before a piece whose reading depends on
    // what is not read yet (a DELIMITER or USE word, or their line, cut by
    // the end), and needsMore() then says so.
    bool textContinues = false;
};

struct SqlPiece
{
    enum Kind {
        Code,              // anything else: words, numbers, operators, blanks
        Quoted,            // '...', "..." or `...`, quotes included
        Comment,           // "-- ", "#" (with the line feed that closes it) or "/*...*/"
        ExecutableComment, // "/*!...*/" or "/*M!...*/"
        StatementEnd,      // the delimiter
        DelimiterCommand,  // a whole DELIMITER line, its line feed included
        LineCommand,       // a USE command that ends with its line, line feed included
    };

    Kind kind = Code;
    qsizetype begin = 0;
    qsizetype end = 0; // one past the piece
    // A quoted piece or a "/*" comment that the text ends inside of.
    bool unterminated = false;
};

// Works on QChar (UTF-16 text) and char (UTF-8 bytes).
template<typename Char>
class SqlScanner
{
public:
    SqlScanner(const Char* text, qsizetype size, SqlScanOptions options = {});

    // The next piece of the text; false at its end, and where the text
    // must go on before the next piece can be read (see textContinues).
    bool next(SqlPiece& piece);
    bool needsMore() const { return m_needsMore; }

    // The text that ends statements: ";" at first, or what the last
    // DELIMITER command read so far made it. A reader that goes on with the
    // rest of a script in a new scanner hands it on.
    const std::u16string& delimiter() const { return m_delimiter; }
    void setDelimiter(const std::u16string& delimiter) { m_delimiter = delimiter; }
    // For the pieces after the one read last: a script that sets its own
    // sql_mode changes how its later quotes read.
    void setBackslashEscapes(bool escapes) { m_options.backslashEscapes = escapes; }

private:
    char16_t unit(qsizetype i) const;
    bool isBlank(qsizetype i) const;
    bool delimiterAt(qsizetype i) const;
    bool lineCommentAt(qsizetype i) const;
    bool delimiterCommandAt(qsizetype i) const;
    bool lineCommandAt(qsizetype i) const;
    bool atLineStart(qsizetype i) const;
    bool wordCutAt(qsizetype i, const char16_t* word, qsizetype length) const;
    bool undecidedAt(qsizetype i) const;
    qsizetype lineFeedFrom(qsizetype i) const;
    bool startsPiece(qsizetype i) const;
    bool mayStartPiece(char16_t c) const;
    qsizetype quotedEnd(qsizetype i, bool* closed = nullptr) const;
    qsizetype blockCommentEnd(qsizetype i, bool executable, bool* closed = nullptr) const;
    qsizetype lineEnd(qsizetype i) const;
    void readDelimiterCommand(qsizetype i, qsizetype end);

    const Char* m_text;
    qsizetype m_size;
    SqlScanOptions m_options;
    qsizetype m_pos = 0;
    std::u16string m_delimiter = u";";
    bool m_statementStarted = false; // code, a quote or an executable comment since the last end
    bool m_needsMore = false;
};

extern template class SqlScanner<QChar>;
extern template class SqlScanner<char>;

// The first words of one statement of a text, upper-cased.
struct SqlStatementHead
{
    QList<QByteArray> words;        // at most three, up to the first other token
    bool more = false;              // anything follows those words
    bool executableComment = false; // the statement holds "/*!" or "/*M!" code
};

// The heads of the statements of a text sent to the server in one go
// (statements end at ";"; comments are skipped; empty statements left out),
// at most `limit` of them when it is above 0.
QList<SqlStatementHead> sqlStatementHeads(const QByteArray& text, bool backslashEscapes = true, int limit = 0);
