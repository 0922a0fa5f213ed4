#include "sqltext/sqlscript.h"

#include "sqltext/scriptsqlmode.h"
#include "sqltext/statementpurity.h"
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
    // An XA transaction's COMMIT (what ran before its XA START had to be
    // committed already).
    if (first == "XA" && second == "COMMIT")
        return "XA COMMIT";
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
    if (tokens.skipWords(i, "LOAD")) {
        // LOAD DATA|XML ... INTO TABLE name.
        if (!tokens.isWord(i, "DATA") && !tokens.isWord(i, "XML"))
            return QByteArray();
        for (; tokens.at(i); ++i) {
            if (tokens.skipWords(i, "INTO TABLE"))
                return nameAfter(tokens, i);
        }
        return QByteArray();
    }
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

namespace {

// The statements that only read, or set up the session or its transaction,
// by their first word: they write no table.
bool writesNoTable(const QByteArray& first, const QByteArray& second)
{
    for (const char* word : {"SELECT", "WITH", "VALUES", "TABLE", "SHOW", "DESCRIBE", "DESC", "HELP", "USE", "SET",
                             "DO", "ROLLBACK", "SAVEPOINT", "RELEASE", "PREPARE", "DEALLOCATE", "CHECKSUM", "HANDLER",
                             "KILL", "SIGNAL", "RESIGNAL", "GET", "XA"}) {
        if (first == word)
            return true;
    }
    // EXPLAIN ANALYZE runs the statement it explains.
    return first == "EXPLAIN" && second != "ANALYZE";
}

// The tokens from `i` on, up to the statement's end, hold at depth 0 one of
// `symbols` (each one unit) or one of `words`, before the word `until`.
bool holdsBefore(StatementTokens<QByteArray>& tokens, qsizetype i, const char* symbols,
                 std::initializer_list<const char*> words, const char* until)
{
    int depth = 0;
    for (const SqlToken* token = tokens.at(i); token && token->kind != SqlToken::StatementEnd; token = tokens.at(++i)) {
        if (tokens.scanner().isSymbol(*token, "(")) {
            ++depth;
            continue;
        }
        if (tokens.scanner().isSymbol(*token, ")")) {
            --depth;
            continue;
        }
        if (depth != 0)
            continue;
        if (until && tokens.scanner().isWord(*token, until))
            return false;
        for (qsizetype k = 0; symbols[k]; ++k) {
            const char symbol[2] = {symbols[k], 0};
            if (tokens.scanner().isSymbol(*token, symbol))
                return true;
        }
        for (const char* word : words) {
            if (tokens.scanner().isWord(*token, word))
                return true;
        }
    }
    return false;
}

// An UPDATE or DELETE of several tables (UPDATE a JOIN b SET ..., UPDATE
// a, b SET ..., DELETE a, b FROM ..., DELETE a FROM a JOIN b, DELETE FROM
// a USING ...).
bool writesSeveralTables(const QByteArray& statement)
{
    StatementTokens<QByteArray> tokens(statement);
    qsizetype i = 0;
    if (tokens.skipWords(i, "UPDATE")) {
        for (const char* word : {"LOW_PRIORITY", "IGNORE"})
            tokens.skipWords(i, word);
        return holdsBefore(tokens, i, ",", {"JOIN", "STRAIGHT_JOIN"}, "SET");
    }
    if (!tokens.skipWords(i, "DELETE"))
        return false;
    for (const char* word : {"LOW_PRIORITY", "QUICK", "IGNORE"})
        tokens.skipWords(i, word);
    if (!tokens.skipWords(i, "FROM"))
        return true; // DELETE a, b FROM ...
    return holdsBefore(tokens, i, ",", {"USING", "JOIN", "STRAIGHT_JOIN"}, "WHERE");
}

} // namespace

namespace {

// Where the part of an INSERT, REPLACE or LOAD that may call functions
// starts: after the table it writes and that table's list of columns (a
// name before "(" there calls nothing).
qsizetype afterTableAndColumns(const QByteArray& statement)
{
    StatementTokens<QByteArray> tokens(statement);
    qsizetype i = 0;
    if (tokens.skipWords(i, "LOAD")) {
        while (tokens.at(i) && !tokens.skipWords(i, "INTO TABLE"))
            ++i;
    } else {
        ++i; // INSERT, REPLACE
        for (const char* word : {"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE", "INTO"})
            tokens.skipWords(i, word);
    }
    tokens.run(i, "(,;"); // the table's name
    const SqlToken* open = tokens.at(i);
    if (open && tokens.scanner().isSymbol(*open, "(")) {
        int depth = 0;
        for (const SqlToken* token = open; token; token = tokens.at(++i)) {
            depth += tokens.scanner().isSymbol(*token, "(") ? 1 : tokens.scanner().isSymbol(*token, ")") ? -1 : 0;
            if (depth == 0) {
                ++i;
                break;
            }
        }
    }
    const SqlToken* rest = tokens.at(i);
    return rest ? rest->begin : statement.size();
}

// Where the query of a CREATE TABLE ... SELECT starts, -1 for a CREATE
// without one: nothing of it runs now.
qsizetype selectOfCreate(const QByteArray& statement)
{
    StatementTokens<QByteArray> tokens(statement);
    for (qsizetype i = 0; const SqlToken* token = tokens.at(i); ++i) {
        if (tokens.scanner().isWord(*token, "SELECT"))
            return token->begin;
    }
    return -1;
}

} // namespace

UnseenEffects unseenEffects(const QByteArray& statement, bool backslashEscapes)
{
    UnseenEffects unseen;
    StatementTokens<QByteArray> tokens(statement);
    // A leading executable comment whose code is no statement of the
    // server's (mariadb-dump's "/*M!999999\- enable the sandbox mode */", a
    // command of its client for a version no server has) is passed over.
    if (const SqlToken* lead = tokens.at(0); lead && lead->executable && lead->kind != SqlToken::Word)
        return unseenEffects(statement.sliced(lead->outerEnd), backslashEscapes);
    const QList<QByteArray> words = tokens.leadingWords(2).split(' ');
    const QByteArray& first = words.first();
    const QByteArray second = words.value(1);
    const bool opensWithParenthesis = first.isEmpty() && tokens.at(0) && tokens.scanner().isSymbol(*tokens.at(0), "(");
    // The part of the statement that runs now and may call functions.
    qsizetype code = 0;
    if (first == "INSERT" || first == "REPLACE" || first == "UPDATE" || first == "DELETE"
        || (first == "LOAD" && (second == "DATA" || second == "XML"))) {
        if (tableWritten(statement).isEmpty() || writesSeveralTables(statement))
            return UnseenEffects{"several tables", false};
        if (first != "UPDATE" && first != "DELETE")
            code = afterTableAndColumns(statement);
    } else if (first == "SET" && second == "STATEMENT") {
        // Whatever its FOR runs.
        return UnseenEffects{"SET STATEMENT", true};
    } else if (first == "CREATE") {
        // A stored program's body or a view's query runs later, if ever; a
        // CREATE TABLE ... SELECT runs its query now.
        code = makesStoredProgram(statement) ? -1 : selectOfCreate(statement);
        for (qsizetype k = 1; code >= 0 && k < 16 && tokens.at(k); ++k) {
            if (tokens.isWord(k, "VIEW"))
                code = -1;
            if (tokens.isWord(k, "TABLE"))
                break;
        }
    } else if (first == "DROP" || !committingWords(statement).isEmpty()) {
        return unseen;
    } else if (!writesNoTable(first, second) && !opensWithParenthesis) {
        // A CALL, EXECUTE, a compound statement, or anything else whose
        // effects are not read from its words.
        return UnseenEffects{first.isEmpty() ? QByteArray("a statement") : first, true};
    }
    if (code >= 0 && callsStoredCode(QByteArrayView(statement).sliced(code), backslashEscapes))
        unseen.writes = "a stored function";
    return unseen;
}

namespace {

// The table a CREATE [OR REPLACE] TEMPORARY TABLE [IF NOT EXISTS] or a
// DROP TEMPORARY TABLE [IF EXISTS] statement names.
QByteArray temporaryTableNamed(const QByteArray& statement, bool created)
{
    StatementTokens<QByteArray> tokens(statement);
    qsizetype i = 0;
    if (created) {
        if (!tokens.skipWords(i, "CREATE"))
            return QByteArray();
        tokens.skipWords(i, "OR REPLACE");
        if (!tokens.skipWords(i, "TEMPORARY TABLE"))
            return QByteArray();
        tokens.skipWords(i, "IF NOT EXISTS");
    } else {
        if (!tokens.skipWords(i, "DROP TEMPORARY TABLE"))
            return QByteArray();
        tokens.skipWords(i, "IF EXISTS");
    }
    return nameAfter(tokens, i);
}

} // namespace

QByteArray temporaryTableCreated(const QByteArray& statement)
{
    return temporaryTableNamed(statement, true);
}

QByteArray temporaryTableDropped(const QByteArray& statement)
{
    return temporaryTableNamed(statement, false);
}

XaStatement xaStatementOf(const QByteArray& statement)
{
    StatementTokens<QByteArray> tokens(statement);
    qsizetype i = 0;
    if (!tokens.skipWords(i, "XA"))
        return XaStatement();
    XaStatement xa;
    xa.action = tokens.leadingWords(2).mid(3);
    if (xa.action == "BEGIN")
        xa.action = "START";
    ++i;
    // The id up to the words that may follow it.
    const SqlToken* firstToken = tokens.at(i);
    if (!firstToken || firstToken->kind == SqlToken::StatementEnd)
        return xa;
    SqlToken whole = *firstToken;
    bool plain = true;
    for (const SqlToken* token = tokens.at(i); token && token->kind != SqlToken::StatementEnd; token = tokens.at(++i)) {
        bool ends = false;
        for (const char* word : {"ONE", "JOIN", "RESUME", "SUSPEND", "FORMAT"})
            ends = ends || tokens.scanner().isWord(*token, word);
        if (ends)
            break;
        // An id is literals: strings (X'..' and B'..' too), numbers, commas.
        const bool literal = token->kind == SqlToken::String || token->kind == SqlToken::Number
                             || tokens.scanner().isSymbol(*token, ",") || tokens.scanner().isWord(*token, "X")
                             || tokens.scanner().isWord(*token, "B");
        plain = plain && literal && tokens.scanner().quoteOf(*token) != u'"';
        whole.end = token->end;
    }
    xa.xid = tokens.scanner().textOf(whole);
    xa.plainId = plain;
    return xa;
}

int autocommitSetTo(const QByteArray& statement)
{
    if (!isAutocommitStatement(statement))
        return -1;
    StatementTokens<QByteArray> tokens(statement);
    int value = -1;
    for (qsizetype i = 0; const SqlToken* token = tokens.at(i); ++i) {
        const bool named = (token->kind == SqlToken::Word && equalsAscii(tokens.scanner().textOf(*token), "autocommit"))
                           || (token->kind == SqlToken::QuotedName && tokens.scanner().quoteOf(*token) == u'`'
                               && equalsAscii(tokens.scanner().unquoted(*token), "autocommit"));
        if (!named)
            continue;
        const SqlToken* assign = tokens.at(i + 1);
        if (!assign || !(tokens.scanner().isSymbol(*assign, "=") || tokens.scanner().isSymbol(*assign, ":=")))
            return -1;
        const SqlToken* given = tokens.at(i + 2);
        if (!given)
            return -1;
        const QByteArray text = tokens.scanner().textOf(*given).toUpper();
        const SqlToken* after = tokens.at(i + 3);
        // Only a value alone: "autocommit = 0 + @x" is an expression.
        if (after && after->kind != SqlToken::StatementEnd && !tokens.scanner().isSymbol(*after, ","))
            return -1;
        if (text == "0" || text == "OFF" || text == "FALSE")
            value = value == 1 ? -1 : 0;
        else if (text == "1" || text == "ON" || text == "TRUE")
            value = value == 0 ? -1 : 1;
        else
            return -1;
    }
    return value;
}

QList<WrittenName> tablesNamedInView(const QString& definition)
{
    QList<WrittenName> names;
    StatementTokens<QString> tokens(definition);
    const auto& scanner = tokens.scanner();
    const auto isName = [&](qsizetype i) {
        const SqlToken* token = tokens.at(i);
        return token && scanner.quoteOf(*token) == u'`';
    };
    const auto isDot = [&](qsizetype i) {
        const SqlToken* token = tokens.at(i);
        return token && scanner.isSymbol(*token, ".");
    };
    for (qsizetype i = 0; tokens.at(i); ++i) {
        if (!isName(i) || !isDot(i + 1) || !isName(i + 2) || isDot(i + 3) || (i > 0 && isDot(i - 1)))
            continue;
        const WrittenName name{scanner.unquoted(*tokens.at(i)), scanner.unquoted(*tokens.at(i + 2))};
        bool known = false;
        for (const WrittenName& other : std::as_const(names))
            known = known || (other.database == name.database && other.table == name.table);
        if (!known)
            names.append(name);
        i += 2;
    }
    return names;
}
