#include "sqltext/sqlscript.h"

#include "sqltext/scriptsqlmode.h"
#include "sqltext/sqlscanner.h"
#include "sqltext/sqltextunits.h"

namespace {

using SqlTextUnits::isBlankUnit;
using SqlTextUnits::isWordUnit;
using SqlTextUnits::unitOf;

char16_t upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// A view of a statement's units, QChar or char, read the same way.
template<typename Char>
struct Units
{
    const Char* data = nullptr;
    qsizetype size = 0;

    char16_t at(qsizetype i) const { return unitOf(data[i]); }
    Units from(qsizetype i) const { return Units{data + i, size - i}; }
    Units trimmed() const
    {
        qsizetype begin = 0;
        qsizetype end = size;
        while (begin < end && isBlankUnit(at(begin)))
            ++begin;
        while (end > begin && isBlankUnit(at(end - 1)))
            --end;
        return Units{data + begin, end - begin};
    }
    // Starts with the ASCII text, in any letter case.
    bool startsWith(const char* ascii) const
    {
        qsizetype i = 0;
        for (; ascii[i]; ++i) {
            if (i >= size || upper(at(i)) != upper(char16_t(ascii[i])))
                return false;
        }
        return true;
    }
    bool contains(const char* ascii) const
    {
        for (qsizetype i = 0; i < size; ++i) {
            if (from(i).startsWith(ascii))
                return true;
        }
        return false;
    }
};

template<typename String>
Units<typename String::value_type> unitsOf(const String& text)
{
    return {text.constData(), text.size()};
}

// The statement with a leading "/*!" or "/*M!" and its version digits taken
// off: the server runs what follows when it is recent enough.
template<typename Char>
Units<Char> withoutExecutableCommentStart(Units<Char> text)
{
    if (text.startsWith("/*!"))
        text = text.from(3);
    else if (text.startsWith("/*M!"))
        text = text.from(4);
    else
        return text;
    qsizetype digits = 0;
    while (digits < text.size && text.at(digits) >= u'0' && text.at(digits) <= u'9')
        ++digits;
    return text.from(digits).trimmed();
}

// True when `text` starts with `word` (any letter case) followed by a blank
// or the end: "USE db" and "USE\tdb", not "USER".
template<typename Char>
bool startsWithWord(Units<Char> text, const char* word)
{
    const qsizetype length = qsizetype(qstrlen(word));
    return text.startsWith(word) && (text.size == length || isBlankUnit(text.at(length)));
}

// The words of the statement's beginning, upper-cased, blanks between them
// collapsed: "CREATE  OR\nREPLACE DATABASE x" reads as "CREATE OR REPLACE
// DATABASE". A unit beyond ASCII stands as "?", which no keyword holds.
template<typename Char>
QByteArray leadingWords(Units<Char> text, int count)
{
    QByteArray words;
    qsizetype i = 0;
    for (int n = 0; n < count; ++n) {
        while (i < text.size && isBlankUnit(text.at(i)))
            ++i;
        const qsizetype begin = i;
        while (i < text.size && isWordUnit(text.at(i)))
            ++i;
        if (i == begin)
            break;
        if (!words.isEmpty())
            words.append(' ');
        for (qsizetype k = begin; k < i; ++k) {
            const char16_t c = upper(text.at(k));
            words.append(c < 0x80 ? char(c) : '?');
        }
    }
    return words;
}

template<typename Char>
bool executable(Units<Char> text)
{
    text = text.trimmed();
    if (text.size == 0)
        return false;
    if (text.startsWith("/*!") || text.startsWith("/*M!"))
        return true;
    return !text.startsWith("/*");
}

// A SET statement that names the variable; an INSERT whose data merely
// mentions it is data.
template<typename Char>
bool setsVariable(Units<Char> statement, const char* variable)
{
    const Units<Char> text = withoutExecutableCommentStart(statement.trimmed());
    if (!text.startsWith("SET") || (text.size > 3 && isWordUnit(text.at(3))))
        return false;
    return text.contains(variable);
}

template<typename Char>
bool leavesTheDatabase(Units<Char> statement)
{
    Units<Char> text = withoutExecutableCommentStart(statement.trimmed());
    if (text.size > 0 && text.at(text.size - 1) == u';')
        --text.size;
    text = text.trimmed();
    if (startsWithWord(text, "USE") || text.startsWith("USE`"))
        return true;
    // A script run against a database of the user's choice never creates,
    // removes or replaces a database: a dump of `shop` run into `shop_copy`
    // would drop `shop` itself. SCHEMA is a synonym of DATABASE.
    const QByteArray words = leadingWords(text, 4);
    for (const char* start : {"CREATE DATABASE", "CREATE SCHEMA", "DROP DATABASE", "DROP SCHEMA",
                              "CREATE OR REPLACE DATABASE", "CREATE OR REPLACE SCHEMA"}) {
        if (words == start || words.startsWith(QByteArray(start) + ' '))
            return true;
    }
    return false;
}

// The words that name a statement which commits, or nothing.
template<typename Char>
QByteArray committingWords(Units<Char> statement)
{
    const QList<QByteArray> words = leadingWords(withoutExecutableCommentStart(statement.trimmed()), 4).split(' ');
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

// The name at `i` (blanks skipped), quoted or not, possibly qualified: up
// to a blank or one of "(", ",", ";" outside backticks.
template<typename Char>
QByteArray nameAt(Units<Char> text, qsizetype i)
{
    while (i < text.size && isBlankUnit(text.at(i)))
        ++i;
    const qsizetype begin = i;
    bool quoted = false;
    for (; i < text.size; ++i) {
        const char16_t c = text.at(i);
        if (c == u'`')
            quoted = !quoted; // a doubled backtick toggles twice
        else if (!quoted && (isBlankUnit(c) || c == u'(' || c == u',' || c == u';'))
            break;
    }
    QByteArray name;
    for (qsizetype k = begin; k < i; ++k)
        name.append(char(text.data[k]));
    return name;
}

// The words from `i` on, blanks skipped: true when they are `expected`
// (upper-case, one blank between words), with `i` then after them.
template<typename Char>
bool skipWords(Units<Char> text, qsizetype& i, const char* expected)
{
    qsizetype at = i;
    for (const QByteArray& word : QByteArray(expected).split(' ')) {
        while (at < text.size && isBlankUnit(text.at(at)))
            ++at;
        if (!text.from(at).startsWith(word.constData()))
            return false;
        at += word.size();
        if (at < text.size && isWordUnit(text.at(at)))
            return false;
    }
    i = at;
    return true;
}

template<typename Char>
bool calls(Units<Char> statement)
{
    return leadingWords(withoutExecutableCommentStart(statement.trimmed()), 1) == "CALL";
}

// CREATE [OR REPLACE] [DEFINER = user] [AGGREGATE] PROCEDURE, FUNCTION,
// TRIGGER, EVENT or PACKAGE, and ALTER [DEFINER = user] EVENT: a statement
// whose body the server keeps as it was sent.
template<typename Char>
bool makesStoredProgram(Units<Char> statement)
{
    const Units<Char> text = withoutExecutableCommentStart(statement.trimmed());
    qsizetype i = 0;
    const bool alter = skipWords(text, i, "ALTER");
    if (!alter && !skipWords(text, i, "CREATE"))
        return false;
    skipWords(text, i, "OR REPLACE");
    if (skipWords(text, i, "DEFINER")) {
        // "= `user`@`host`", "= 'u'@'%'", "= CURRENT_USER()": up to a blank
        // outside quotes.
        while (i < text.size && (isBlankUnit(text.at(i)) || text.at(i) == u'='))
            ++i;
        char16_t quote = 0;
        for (; i < text.size && (quote || !isBlankUnit(text.at(i))); ++i) {
            const char16_t c = text.at(i);
            if (quote && c == quote)
                quote = 0;
            else if (!quote && (c == u'`' || c == u'\'' || c == u'"'))
                quote = c;
        }
    }
    if (alter)
        return skipWords(text, i, "EVENT");
    skipWords(text, i, "AGGREGATE");
    for (const char* kind : {"PROCEDURE", "FUNCTION", "TRIGGER", "EVENT", "PACKAGE"}) {
        if (skipWords(text, i, kind))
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
        if (mode.note(text))
            scanner.setBackslashEscapes(mode.backslashEscapes());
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
            while (begin < piece.end && isBlankUnit(unitOf(text[begin])))
                ++begin;
            if (begin == piece.end)
                break;
            m_firstOffset = begin;
        }
        qsizetype end = piece.end;
        // Where the statement's code ends so far: a comment after it is not
        // part of the statement.
        qsizetype last = piece.end;
        while (last > begin && isBlankUnit(unitOf(text[last - 1])))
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
        if (!m_text.isEmpty() && !isBlankUnit(unitOf(m_text.back())))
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
    if (m_commented && makesStoredProgram(unitsOf(statement))) {
        qsizetype length = m_codeEnd - m_firstOffset;
        if (m_limit > 0)
            length = qMin(length, m_limit);
        statement = String(m_source + m_firstOffset, length);
    }
    m_commented = false;
    m_source = nullptr;
    // Blanks after the statement are cut off in place.
    qsizetype size = statement.size();
    while (size > 0 && isBlankUnit(unitOf(statement.at(size - 1))))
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
    return executable(unitsOf(statement));
}

bool isExecutableStatement(const QByteArray& statement)
{
    return executable(unitsOf(statement));
}

bool isMaxAllowedPacketStatement(const QString& statement)
{
    return setsVariable(unitsOf(statement), "max_allowed_packet");
}

bool isMaxAllowedPacketStatement(const QByteArray& statement)
{
    return setsVariable(unitsOf(statement), "max_allowed_packet");
}

bool isSqlModeStatement(const QByteArray& statement)
{
    return setsVariable(unitsOf(statement), "sql_mode");
}

bool isUseOrCreateDatabaseStatement(const QString& statement)
{
    return leavesTheDatabase(unitsOf(statement));
}

bool isUseOrCreateDatabaseStatement(const QByteArray& statement)
{
    return leavesTheDatabase(unitsOf(statement));
}

bool commitsImplicitly(const QString& statement)
{
    return !committingWords(unitsOf(statement)).isEmpty();
}

bool commitsImplicitly(const QByteArray& statement)
{
    return !committingWords(unitsOf(statement)).isEmpty();
}

QByteArray commitName(const QByteArray& statement)
{
    return committingWords(unitsOf(statement));
}

QByteArray databaseUsed(const QByteArray& statement)
{
    const Units<char> text = withoutExecutableCommentStart(unitsOf(statement).trimmed());
    qsizetype i = 0;
    if (!skipWords(text, i, "USE"))
        return QByteArray();
    while (i < text.size && isBlankUnit(text.at(i)))
        ++i;
    QByteArray name;
    if (i < text.size && text.at(i) == u'`') {
        for (++i; i < text.size; ++i) {
            if (text.at(i) == u'`') {
                if (i + 1 >= text.size || text.at(i + 1) != u'`')
                    break;
                ++i; // a doubled backtick stands for one
            }
            name.append(text.data[i]);
        }
        return name;
    }
    for (; i < text.size && !isBlankUnit(text.at(i)) && text.at(i) != u';'; ++i)
        name.append(text.data[i]);
    return name;
}

QByteArray tableDroppedOrCreated(const QByteArray& statement)
{
    const Units<char> text = withoutExecutableCommentStart(unitsOf(statement).trimmed());
    qsizetype i = 0;
    if (skipWords(text, i, "DROP TABLE")) {
        skipWords(text, i, "IF EXISTS");
    } else if (skipWords(text, i, "CREATE TABLE") || skipWords(text, i, "CREATE OR REPLACE TABLE")) {
        skipWords(text, i, "IF NOT EXISTS");
    } else {
        return QByteArray();
    }
    return nameAt(text, i);
}

QByteArray tableWritten(const QByteArray& statement)
{
    const Units<char> text = withoutExecutableCommentStart(unitsOf(statement).trimmed());
    qsizetype i = 0;
    if (skipWords(text, i, "INSERT") || skipWords(text, i, "REPLACE")) {
        for (const char* word : {"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE", "INTO"})
            skipWords(text, i, word);
    } else if (skipWords(text, i, "UPDATE")) {
        for (const char* word : {"LOW_PRIORITY", "IGNORE"})
            skipWords(text, i, word);
    } else if (skipWords(text, i, "DELETE")) {
        for (const char* word : {"LOW_PRIORITY", "QUICK", "IGNORE", "FROM"})
            skipWords(text, i, word);
    } else {
        return QByteArray();
    }
    return nameAt(text, i);
}

WrittenName splitWrittenName(const QByteArray& name)
{
    // The parts between dots outside backticks, each without its quotes.
    QList<QString> parts{QString()};
    QByteArray part;
    bool quoted = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        if (c == '`' && quoted && i + 1 < name.size() && name.at(i + 1) == '`') {
            part.append('`');
            ++i;
        } else if (c == '`') {
            quoted = !quoted;
        } else if (c == '.' && !quoted) {
            parts.last() = QString::fromUtf8(part);
            parts.append(QString());
            part.clear();
        } else {
            part.append(c);
        }
    }
    parts.last() = QString::fromUtf8(part);
    return parts.size() >= 2 ? WrittenName{parts.at(parts.size() - 2), parts.last()} : WrittenName{QString(), parts.last()};
}

bool worksOnTables(const QByteArray& statement)
{
    const QByteArray first = leadingWords(withoutExecutableCommentStart(unitsOf(statement).trimmed()), 1);
    for (const char* word : {"INSERT", "REPLACE", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER", "TRUNCATE", "RENAME",
                             "LOAD", "CALL"}) {
        if (first == word)
            return true;
    }
    return false;
}

bool isAutocommitStatement(const QByteArray& statement)
{
    return setsVariable(unitsOf(statement), "autocommit");
}

bool isCallStatement(const QString& statement)
{
    return calls(unitsOf(statement));
}

bool isCallStatement(const QByteArray& statement)
{
    return calls(unitsOf(statement));
}
