#include "sqltext/sqlscript.h"

#include "sqltext/scriptsqlmode.h"
#include "sqltext/sqlscanner.h"

namespace {

using SqlUnits::isBlank;

// The ASCII `text` in any letter case.
bool equalsAscii(const QByteArray& text, const char* ascii)
{
    return text.compare(ascii, Qt::CaseInsensitive) == 0;
}

bool equalsAscii(const QString& text, const char* ascii)
{
    return text.compare(QLatin1String(ascii), Qt::CaseInsensitive) == 0;
}

// The tokens of a statement, read from the scanner as far as a test looks
// (a long INSERT is not read to its end).
template<typename String>
class StatementTokens
{
public:
    using Char = typename String::value_type;
    using Scanner = SqlScanner<Char>;

    explicit StatementTokens(const String& statement)
        : m_scanner(statement.constData(), statement.size())
    {
    }

    const Scanner& scanner() const { return m_scanner; }

    // The token `i` of the text; null past its end. Valid until the next
    // call: reading on may move the list.
    const SqlToken* at(qsizetype i)
    {
        while (m_tokens.size() <= i && !m_done) {
            SqlToken token;
            if (m_scanner.nextToken(token))
                m_tokens.append(token);
            else
                m_done = true;
        }
        return i < m_tokens.size() ? &m_tokens.at(i) : nullptr;
    }

    bool isWord(qsizetype i, const char* word)
    {
        const SqlToken* token = at(i);
        return token && m_scanner.isWord(*token, word);
    }

    // The words from `i` on: true when they are `expected` (one blank
    // between words), with `i` then after them.
    bool skipWords(qsizetype& i, const char* expected)
    {
        qsizetype at = i;
        for (const QByteArray& word : QByteArray(expected).split(' ')) {
            if (!isWord(at, word.constData()))
                return false;
            ++at;
        }
        i = at;
        return true;
    }

    // The first words of the text, upper-cased, one blank between them:
    // "CREATE  OR\nREPLACE DATABASE x" reads as "CREATE OR REPLACE
    // DATABASE". A unit beyond ASCII stands as "?", which no keyword holds.
    QByteArray leadingWords(int count)
    {
        QByteArray words;
        for (qsizetype i = 0; i < count; ++i) {
            const SqlToken* token = at(i);
            if (!token || token->kind != SqlToken::Word)
                break;
            if (!words.isEmpty())
                words.append(' ');
            for (const auto c : m_scanner.textOf(*token)) {
                const char16_t unit = SqlUnits::upper(SqlUnits::of(c));
                words.append(unit < 0x80 ? char(unit) : '?');
            }
        }
        return words;
    }

    // The tokens from `i` on that follow each other without a blank or a
    // comment between them, up to a statement end or one of the symbols
    // `stops` (each one unit): a name as the statement writes it ("`a``b`",
    // "shop.t", "'u'@'%'"), as it stands. `i` is then after them.
    typename Scanner::Text run(qsizetype& i, const char* stops)
    {
        // Tokens by value: reading on may move the list.
        SqlToken whole;
        bool any = false;
        for (const SqlToken* token = at(i); token && (!any || token->begin == whole.end); token = at(++i)) {
            if (token->kind == SqlToken::StatementEnd || isStop(*token, stops))
                break;
            if (!any)
                whole.begin = token->begin;
            whole.end = token->end;
            any = true;
        }
        return any ? m_scanner.textOf(whole) : typename Scanner::Text();
    }

private:
    bool isStop(const SqlToken& token, const char* stops) const
    {
        for (qsizetype k = 0; stops[k]; ++k) {
            const char symbol[2] = {stops[k], 0};
            if (m_scanner.isSymbol(token, symbol))
                return true;
        }
        return false;
    }

    Scanner m_scanner;
    QList<SqlToken> m_tokens;
    bool m_done = false;
};

template<typename String>
bool executable(const String& statement)
{
    StatementTokens<String> tokens(statement);
    return tokens.at(0) != nullptr;
}

// A SET statement that names the variable (also with "@@", a scope or in
// backticks); an INSERT whose data merely mentions it is data, and so is a
// string of the SET.
// Whether `text` holds the ASCII `word` anywhere, in any letter case: a
// statement that does not cannot name it, and most (a dump's INSERTs) are
// then passed without being read token by token.
bool mentions(const QByteArray& text, const char* word)
{
    return QLatin1StringView(text).contains(QLatin1StringView(word), Qt::CaseInsensitive);
}

bool mentions(const QString& text, const char* word)
{
    return text.contains(QLatin1StringView(word), Qt::CaseInsensitive);
}

template<typename String>
bool setsVariable(const String& statement, const char* variable)
{
    if (!mentions(statement, variable))
        return false;
    // Read straight from the scanner: the tokens are not kept.
    SqlScanner<typename String::value_type> scanner(statement.constData(), statement.size());
    SqlToken token;
    bool set = false;
    bool start = true;
    while (scanner.nextToken(token)) {
        if (start)
            set = scanner.isWord(token, "SET");
        start = token.kind == SqlToken::StatementEnd;
        if (!set)
            continue;
        if ((token.kind == SqlToken::Word && equalsAscii(scanner.textOf(token), variable))
            || (token.kind == SqlToken::QuotedName && scanner.quoteOf(token) == u'`'
                && equalsAscii(scanner.unquoted(token), variable)))
            return true;
    }
    return false;
}

template<typename String>
bool leavesTheDatabase(const String& statement)
{
    StatementTokens<String> tokens(statement);
    if (tokens.isWord(0, "USE"))
        return true;
    // A script run against a database of the user's choice never creates,
    // removes or replaces a database: a dump of `shop` run into `shop_copy`
    // would drop `shop` itself. SCHEMA is a synonym of DATABASE.
    const QByteArray words = tokens.leadingWords(4);
    for (const char* start : {"CREATE DATABASE", "CREATE SCHEMA", "DROP DATABASE", "DROP SCHEMA",
                              "CREATE OR REPLACE DATABASE", "CREATE OR REPLACE SCHEMA"}) {
        if (words == start || words.startsWith(QByteArray(start) + ' '))
            return true;
    }
    return false;
}

// The words that name a statement which commits, or nothing.
template<typename String>
QByteArray committingWords(const String& statement)
{
    StatementTokens<String> tokens(statement);
    const QList<QByteArray> words = tokens.leadingWords(4).split(' ');
    const QByteArray& first = words.first();
    const QByteArray second = words.value(1);
    if (first == "CREATE" || first == "DROP") {
        // CREATE [OR REPLACE] TEMPORARY TABLE, DROP TEMPORARY TABLE.
        return words.contains("TEMPORARY") ? QByteArray() : first;
    }
    for (const char* word : {"ALTER", "RENAME", "TRUNCATE", "GRANT", "REVOKE", "COMMIT", "FLUSH", "RESET", "SHUTDOWN"}) {
        if (first == word)
            return first;
    }
    // ANALYZE TABLE, not ANALYZE SELECT (which reads).
    for (const char* word : {"ANALYZE", "CHECK", "OPTIMIZE", "REPAIR"}) {
        if (first == word && (second == "TABLE" || second == "TABLES" || second == "LOCAL" || second == "NO_WRITE_TO_BINLOG"))
            return first + " TABLE";
    }
    // BEGIN starts a transaction; BEGIN NOT ATOMIC is a compound statement.
    if (first == "BEGIN" && (second.isEmpty() || second == "WORK"))
        return first;
    if ((first == "LOCK" || first == "UNLOCK") && (second == "TABLES" || second == "TABLE"))
        return first + " TABLES";
    if ((first == "START" && second == "TRANSACTION") || (first == "SET" && second == "PASSWORD")
        || ((first == "START" || first == "STOP") && (second == "SLAVE" || second == "REPLICA" || second == "ALL"))
        || (first == "CACHE" && second == "INDEX") || (first == "LOAD" && second == "INDEX")
        || (first == "CHANGE" && second == "MASTER"))
        return first + ' ' + second;
    return QByteArray();
}

template<typename String>
QByteArray firstWord(const String& statement)
{
    StatementTokens<String> tokens(statement);
    return tokens.leadingWords(1);
}

// CREATE [OR REPLACE] [DEFINER = user] [AGGREGATE] PROCEDURE, FUNCTION,
// TRIGGER, EVENT or PACKAGE, and ALTER [DEFINER = user] EVENT: a statement
// whose body the server keeps as it was sent.
template<typename String>
bool makesStoredProgram(const String& statement)
{
    StatementTokens<String> tokens(statement);
    qsizetype i = 0;
    const bool alter = tokens.skipWords(i, "ALTER");
    if (!alter && !tokens.skipWords(i, "CREATE"))
        return false;
    tokens.skipWords(i, "OR REPLACE");
    if (tokens.skipWords(i, "DEFINER")) {
        // "= `user`@`host`", "= 'u'@'%'", "= CURRENT_USER()".
        if (const SqlToken* token = tokens.at(i); token && tokens.scanner().isSymbol(*token, "="))
            ++i;
        tokens.run(i, "");
    }
    if (alter)
        return tokens.skipWords(i, "EVENT");
    tokens.skipWords(i, "AGGREGATE");
    for (const char* kind : {"PROCEDURE", "FUNCTION", "TRIGGER", "EVENT", "PACKAGE"}) {
        if (tokens.skipWords(i, kind))
            return true;
    }
    return false;
}

template<typename String>
QList<String> split(const String& script, qsizetype skip)
{
    QList<String> statements;
    BasicSqlStatementText<String> current;
    SqlScanOptions options;
    options.delimiterCommands = true;
    options.lineCommands = true;
    const auto* units = script.constData() + skip;
    SqlScanner<typename String::value_type> scanner(units, script.size() - skip, options);
    ScriptSqlMode mode;
    auto endStatement = [&]() {
        String text = current.take();
        if (text.isEmpty())
            return;
        // The statements after one that sets sql_mode read under it.
        if (mode.note(text)) {
            scanner.setBackslashEscapes(mode.backslashEscapes());
            scanner.setAnsiQuotes(mode.ansiQuotes());
        }
        statements.append(std::move(text));
    };

    SqlPiece piece;
    while (scanner.next(piece)) {
        if (piece.kind == SqlPiece::StatementEnd || piece.kind == SqlPiece::DelimiterCommand) {
            endStatement();
        } else {
            current.add(units, piece);
            if (piece.kind == SqlPiece::LineCommand)
                endStatement();
        }
    }
    endStatement();
    return statements;
}

} // namespace

template<typename String>
void BasicSqlStatementText<String>::add(const Char* text, const SqlPiece& piece)
{
    switch (piece.kind) {
    case SqlPiece::Code:
    case SqlPiece::Quoted:
    case SqlPiece::ExecutableComment:
    case SqlPiece::LineCommand: {
        // Blanks before the statement are trimmed anyway: they are not kept.
        qsizetype begin = piece.begin;
        if (m_firstOffset < 0) {
            while (begin < piece.end && isBlank(SqlUnits::of(text[begin])))
                ++begin;
            if (begin == piece.end)
                break;
            m_firstOffset = begin;
        }
        qsizetype end = piece.end;
        // Where the statement's code ends so far: a comment after it is not
        // part of the statement.
        qsizetype last = piece.end;
        while (last > begin && isBlank(SqlUnits::of(text[last - 1])))
            --last;
        if (last > begin)
            m_codeEnd = last;
        m_source = text;
        if (m_limit > 0)
            end = qMin(end, begin + qMax<qsizetype>(0, m_limit - size()));
        // A statement of pieces that follow each other in the text is kept
        // as where it stands, and copied once, when it is taken.
        if (m_text.isEmpty() && (!m_span || m_spanEnd == begin)) {
            if (!m_span) {
                m_span = text;
                m_spanBegin = begin;
            }
            m_spanEnd = end;
            break;
        }
        keepSpan();
        m_text.append(text + begin, end - begin);
        break;
    }
    case SqlPiece::Comment:
        m_commented = m_commented || m_firstOffset >= 0;
        // A dropped comment separates what stands on either side of it.
        keepSpan();
        if (!m_text.isEmpty() && !isBlank(SqlUnits::of(m_text.back())))
            m_text.append(Char(' '));
        break;
    case SqlPiece::StatementEnd:
    case SqlPiece::DelimiterCommand:
        break;
    }
}

template<typename String>
qsizetype BasicSqlStatementText<String>::size() const
{
    return m_span ? m_spanEnd - m_spanBegin : m_text.size();
}

template<typename String>
void BasicSqlStatementText<String>::keepSpan()
{
    if (!m_span)
        return;
    m_text.reserve(qMax<qsizetype>(512, 2 * (m_spanEnd - m_spanBegin)));
    m_text.append(m_span + m_spanBegin, m_spanEnd - m_spanBegin);
    m_span = nullptr;
}

template<typename String>
String BasicSqlStatementText<String>::take()
{
    String statement;
    if (m_span) {
        statement = String(m_span + m_spanBegin, m_spanEnd - m_spanBegin);
        m_span = nullptr;
    } else {
        statement = std::move(m_text);
        m_text = String();
    }
    // A stored program's statement as the text holds it, its comments kept.
    if (m_commented && makesStoredProgram(statement)) {
        qsizetype length = m_codeEnd - m_firstOffset;
        if (m_limit > 0)
            length = qMin(length, m_limit);
        statement = String(m_source + m_firstOffset, length);
    }
    m_commented = false;
    m_source = nullptr;
    // Blanks after the statement are cut off in place.
    qsizetype size = statement.size();
    while (size > 0 && isBlank(SqlUnits::of(statement.at(size - 1))))
        --size;
    statement.truncate(size);
    m_firstOffset = -1;
    return statement;
}

template class BasicSqlStatementText<QString>;
template class BasicSqlStatementText<QByteArray>;

QStringList splitSqlStatements(const QString& script)
{
    return split(script, 0);
}

QList<QByteArray> splitSqlScript(const QByteArray& script)
{
    return split(script, script.startsWith("\xEF\xBB\xBF") ? 3 : 0);
}

bool isExecutableStatement(const QString& statement)
{
    return executable(statement);
}

bool isExecutableStatement(const QByteArray& statement)
{
    return executable(statement);
}

bool isMaxAllowedPacketStatement(const QString& statement)
{
    return setsVariable(statement, "max_allowed_packet");
}

bool isMaxAllowedPacketStatement(const QByteArray& statement)
{
    return setsVariable(statement, "max_allowed_packet");
}

bool isSqlModeStatement(const QByteArray& statement)
{
    return setsVariable(statement, "sql_mode");
}

bool isUseOrCreateDatabaseStatement(const QString& statement)
{
    return leavesTheDatabase(statement);
}

bool isUseOrCreateDatabaseStatement(const QByteArray& statement)
{
    return leavesTheDatabase(statement);
}

bool commitsImplicitly(const QString& statement)
{
    return !committingWords(statement).isEmpty();
}

bool commitsImplicitly(const QByteArray& statement)
{
    return !committingWords(statement).isEmpty();
}

QByteArray commitName(const QByteArray& statement)
{
    return committingWords(statement);
}

QByteArray databaseUsed(const QByteArray& statement)
{
    StatementTokens<QByteArray> tokens(statement);
    qsizetype i = 0;
    if (!tokens.skipWords(i, "USE"))
        return QByteArray();
    const SqlToken* name = tokens.at(i);
    if (name && tokens.scanner().quoteOf(*name) == u'`')
        return tokens.scanner().unquoted(*name);
    return tokens.run(i, "");
}

namespace {

// The name after the words that lead to it, as the statement writes it: up
// to a blank or one of "(", ",", ";".
QByteArray nameAfter(StatementTokens<QByteArray>& tokens, qsizetype i)
{
    return tokens.run(i, "(,;");
}

} // namespace

QByteArray tableDroppedOrCreated(const QByteArray& statement)
{
    StatementTokens<QByteArray> tokens(statement);
    qsizetype i = 0;
    if (tokens.skipWords(i, "DROP TABLE")) {
        tokens.skipWords(i, "IF EXISTS");
    } else if (tokens.skipWords(i, "CREATE TABLE") || tokens.skipWords(i, "CREATE OR REPLACE TABLE")) {
        tokens.skipWords(i, "IF NOT EXISTS");
    } else {
        return QByteArray();
    }
    return nameAfter(tokens, i);
}

QByteArray tableWritten(const QByteArray& statement)
{
    StatementTokens<QByteArray> tokens(statement);
    qsizetype i = 0;
    if (tokens.skipWords(i, "INSERT") || tokens.skipWords(i, "REPLACE")) {
        for (const char* word : {"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE", "INTO"})
            tokens.skipWords(i, word);
    } else if (tokens.skipWords(i, "UPDATE")) {
        for (const char* word : {"LOW_PRIORITY", "IGNORE"})
            tokens.skipWords(i, word);
    } else if (tokens.skipWords(i, "DELETE")) {
        for (const char* word : {"LOW_PRIORITY", "QUICK", "IGNORE", "FROM"})
            tokens.skipWords(i, word);
    } else {
        return QByteArray();
    }
    return nameAfter(tokens, i);
}

WrittenName splitWrittenName(const QByteArray& name)
{
    // The parts between dots, each without its backticks.
    QList<QString> parts{QString()};
    StatementTokens<QByteArray> tokens(name);
    for (qsizetype i = 0; const SqlToken* token = tokens.at(i); ++i) {
        if (tokens.scanner().isSymbol(*token, "."))
            parts.append(QString());
        else if (tokens.scanner().quoteOf(*token) == u'`')
            parts.last() += QString::fromUtf8(tokens.scanner().unquoted(*token));
        else
            parts.last() += QString::fromUtf8(tokens.scanner().textOf(*token));
    }
    return parts.size() >= 2 ? WrittenName{parts.at(parts.size() - 2), parts.last()} : WrittenName{QString(), parts.last()};
}

bool worksOnTables(const QByteArray& statement)
{
    const QByteArray first = firstWord(statement);
    for (const char* word : {"INSERT", "REPLACE", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER", "TRUNCATE", "RENAME",
                             "LOAD", "CALL"}) {
        if (first == word)
            return true;
    }
    return false;
}

bool isAutocommitStatement(const QByteArray& statement)
{
    return setsVariable(statement, "autocommit");
}

bool isCallStatement(const QString& statement)
{
    return firstWord(statement) == "CALL";
}

bool isCallStatement(const QByteArray& statement)
{
    return firstWord(statement) == "CALL";
}
