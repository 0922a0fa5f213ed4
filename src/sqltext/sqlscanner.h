#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

#include <memory>
#include <string>
#include <type_traits>

// The units of SQL text, read alike from UTF-16 text (QChar) and from UTF-8
// bytes (char): every character that matters to SQL is ASCII.
namespace SqlUnits {

inline char16_t of(QChar c)
{
    return c.unicode();
}

inline char16_t of(char c)
{
    return static_cast<unsigned char>(c);
}

// The blanks of SQL text: ASCII only, as the server reads it.
inline bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// A unit of a name without quotes: ASCII letters, digits, "_" and "$", and
// every unit of a character beyond ASCII.
inline bool isWordUnit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isDigit(c) || c == u'_' || c == u'$' || c >= 0x80;
}

inline char16_t upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

} // namespace SqlUnits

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
    // "..." quotes a name, as `...` does (no backslash escapes inside): the
    // session's sql_mode holds ANSI_QUOTES. Otherwise it quotes a string.
    bool ansiQuotes = false;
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

// One token of the code, as the server reads it: blanks and comments are
// not tokens, and the code of an executable comment is read as code.
struct SqlToken
{
    enum Kind {
        Word,             // a name or keyword without quotes (see SqlUnits::isWordUnit)
        Number,           // "12", "1.5", "2e-3", "0x1F": digits that no word unit follows
        String,           // '...', and "..." unless ANSI_QUOTES; quotes included
        QuotedName,       // `...`, and "..." under ANSI_QUOTES; quotes included
        Symbol,           // one unit of code that is none of the above, or ":="
        StatementEnd,     // the delimiter
        DelimiterCommand, // a whole DELIMITER line (see SqlScanOptions)
        LineCommand,      // a USE line (see SqlScanOptions)
    };

    Kind kind = Symbol;
    qsizetype begin = 0;
    qsizetype end = 0; // one past the token
    // A quoted token that the text ends inside of.
    bool unterminated = false;
    // It stands inside "/*!...*/" or "/*M!...*/".
    bool executable = false;
    // Where the code it belongs to ends: its own end, or the end of the
    // executable comment it stands in ("*/" included).
    qsizetype outerEnd = 0;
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

    // The next token of the text; false at its end. Reads the text from
    // where next() left it; a reader takes either pieces or tokens.
    bool nextToken(SqlToken& token);
    // A quote or a "/*" comment met so far never closed (comments are no
    // tokens, so nextToken() does not tell of them).
    bool metUnterminated() const { return m_metUnterminated; }

    // The text of a String or QuotedName token without its quotes, a
    // doubled quote as one and, where a backslash escapes, the unit after
    // it as it stands (the escapes that stand for other characters, such as
    // \n, are not translated: readers look for names and words in it).
    using Text = std::conditional_t<std::is_same_v<Char, char>, QByteArray, QString>;
    Text unquoted(const SqlToken& token) const;
    // The text of a token as it stands.
    Text textOf(const SqlToken& token) const { return Text(m_text + token.begin, token.end - token.begin); }
    // The token is a Word equal to `word` (ASCII, any letter case).
    bool isWord(const SqlToken& token, const char* word) const;
    // The token is the Symbol `symbol` ("(", ":=").
    bool isSymbol(const SqlToken& token, const char* symbol) const;
    // The quote of a String or QuotedName token; 0 for another token.
    char16_t quoteOf(const SqlToken& token) const
    {
        return token.kind == SqlToken::String || token.kind == SqlToken::QuotedName ? unit(token.begin) : char16_t(0);
    }

    // The text that ends statements: ";" at first, or what the last
    // DELIMITER command read so far made it. A reader that goes on with the
    // rest of a script in a new scanner hands it on.
    const std::u16string& delimiter() const { return m_delimiter; }
    void setDelimiter(const std::u16string& delimiter) { m_delimiter = delimiter; }
    // For the pieces after the one read last: a script that sets its own
    // sql_mode changes how its later quotes read.
    void setBackslashEscapes(bool escapes) { m_options.backslashEscapes = escapes; }
    void setAnsiQuotes(bool ansiQuotes) { m_options.ansiQuotes = ansiQuotes; }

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
    bool escapesIn(char16_t quote) const;
    qsizetype numberEnd(qsizetype i, qsizetype end) const;
    bool spells(const SqlToken& token, const char* text) const;
    void readCodeToken(SqlToken& token);

    const Char* m_text;
    qsizetype m_size;
    SqlScanOptions m_options;
    qsizetype m_pos = 0;
    std::u16string m_delimiter = u";";
    bool m_statementStarted = false; // code, a quote or an executable comment since the last end
    bool m_needsMore = false;
    bool m_metUnterminated = false;
    // nextToken(): the code piece being read into tokens, and the scanner of
    // the executable comment being read (its offsets are this text's).
    SqlPiece m_code;
    qsizetype m_codePos = 0;
    std::unique_ptr<SqlScanner> m_inner;
    qsizetype m_innerEnd = 0;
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
