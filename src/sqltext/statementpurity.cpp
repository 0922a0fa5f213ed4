/*
 * Decides from a statement's tokens whether running it again, or running it for its session state,
 * can only read, and collects the functions it calls and the names that may be views into a
 * PurityReading. readStatementPurity() tokenizes the text, cuts it at statement ends and hands
 * each statement to readStatement(). readStatement() checks the statement's first word against
 * what the scope allows, then StatementReader::readCode() walks every token, and refuse() records
 * only the first reason found. readFunctionBodyPurity() first checks each statement of a stored
 * function's code and then reads the whole body the same way. callsStoredCode() does a quick byte
 * scan first and only tokenizes when a call may be present.
 */
#include "sqltext/statementpurity.h"

#include "sqltext/sqlscanner.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

// The functions MariaDB provides itself (10.4 and later; names added in
// later versions are left out, so that a stored function of that name on an
// older server is proven as one), and the words that stand before "("
// without calling anything.
const char* const builtinNames[] = {
    // Operators, clauses and types followed by "(".
    "AGAINST", "ALL", "AND", "ANY", "AS", "ASC", "BETWEEN", "BIGINT", "BINARY", "BY", "CASE", "CAST", "CHAR",
    "COLLATE", "COLUMNS", "CONVERT", "CROSS", "DATETIME", "DEC", "DECIMAL", "DEFAULT", "DESC", "DISTINCT",
    "DISTINCTROW", "DIV", "DOUBLE", "DUAL", "ELSE", "ESCAPE", "EXCEPT", "EXISTS", "FLOAT", "FOR", "FORCE", "FROM",
    "GROUP", "HAVING", "HIGH_PRIORITY", "IGNORE", "IN", "INDEX", "INNER", "INT", "INTEGER", "INTERSECT",
    "INTERVAL", "INTO", "IS", "JOIN", "KEY", "LIKE", "LIMIT", "MATCH", "MEDIUMINT", "MOD", "NATURAL", "NCHAR",
    "NOT", "NUMERIC", "ON", "OR", "ORDER", "OUTER", "OVER", "PARTITION", "REAL", "RECURSIVE", "REGEXP",
    "RETURN", "RETURNING", "RLIKE", "ROW", "ROWS", "SELECT", "SET", "SIGNED", "SMALLINT", "SOME",
    "SQL_BIG_RESULT", "SQL_BUFFER_RESULT", "SQL_CACHE", "SQL_CALC_FOUND_ROWS", "SQL_NO_CACHE", "SQL_SMALL_RESULT",
    "STRAIGHT_JOIN", "THEN", "TINYINT", "UNION", "UNSIGNED", "USE", "USING", "VALUE", "VALUES", "VARBINARY",
    "VARCHAR", "WHEN", "WHERE", "WHILE", "UNTIL", "ELSEIF", "IF", "WINDOW", "WITH", "XOR",
    // Strings.
    "AES_DECRYPT", "AES_ENCRYPT", "ASCII", "BIN", "BIT_LENGTH", "CHARACTER_LENGTH", "CHAR_LENGTH", "CHR",
    "COMPRESS", "CONCAT", "CONCAT_WS", "CRC32", "DECODE", "DES_DECRYPT", "DES_ENCRYPT", "ELT", "ENCODE", "ENCRYPT",
    "EXPORT_SET", "EXTRACTVALUE", "FIELD", "FIND_IN_SET", "FORMAT", "FROM_BASE64", "HEX", "INSERT", "INSTR",
    "LCASE", "LEFT", "LENGTH", "LENGTHB", "LOAD_FILE", "LOCATE", "LOWER", "LPAD", "LTRIM", "MAKE_SET", "MD5",
    "MID", "OCT", "OCTET_LENGTH", "OLD_PASSWORD", "ORD", "PASSWORD", "POSITION", "QUOTE", "REGEXP_INSTR",
    "REGEXP_REPLACE", "REGEXP_SUBSTR", "REPEAT", "REPLACE", "REVERSE", "RIGHT", "RPAD", "RTRIM", "SHA", "SHA1",
    "SHA2", "SOUNDEX", "SPACE", "STRCMP", "SUBSTR", "SUBSTRING", "SUBSTRING_INDEX", "TO_BASE64", "TRIM", "UCASE",
    "UNCOMPRESS", "UNCOMPRESSED_LENGTH", "UNHEX", "UPDATEXML", "UPPER", "WEIGHT_STRING",
    // Numbers.
    "ABS", "ACOS", "ASIN", "ATAN", "ATAN2", "CEIL", "CEILING", "CONV", "COS", "COT", "DEGREES", "EXP", "FLOOR",
    "GREATEST", "LEAST", "LN", "LOG", "LOG10", "LOG2", "PI", "POW", "POWER", "RADIANS", "RAND", "ROUND", "SIGN",
    "SIN", "SQRT", "TAN", "TRUNCATE", "BIT_COUNT",
    // Dates and times.
    "ADDDATE", "ADDTIME", "CONVERT_TZ", "CURDATE", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURTIME",
    "DATE", "DATEDIFF", "DATE_ADD", "DATE_FORMAT", "DATE_SUB", "DAY", "DAYNAME", "DAYOFMONTH", "DAYOFWEEK",
    "DAYOFYEAR", "EXTRACT", "FROM_DAYS", "FROM_UNIXTIME", "GET_FORMAT", "HOUR", "LAST_DAY", "LOCALTIME",
    "LOCALTIMESTAMP", "MAKEDATE", "MAKETIME", "MICROSECOND", "MINUTE", "MONTH", "MONTHNAME", "NOW", "PERIOD_ADD",
    "PERIOD_DIFF", "QUARTER", "SECOND", "SEC_TO_TIME", "STR_TO_DATE", "SUBDATE", "SUBTIME", "SYSDATE", "TIME",
    "TIMEDIFF", "TIMESTAMP", "TIMESTAMPADD", "TIMESTAMPDIFF", "TIME_FORMAT", "TIME_TO_SEC", "TO_DAYS",
    "TO_SECONDS", "UNIX_TIMESTAMP", "UTC_DATE", "UTC_TIME", "UTC_TIMESTAMP", "WEEK", "WEEKDAY", "WEEKOFYEAR",
    "YEAR", "YEARWEEK",
    // Control flow, session and server information, locks, miscellany.
    "BENCHMARK", "BINLOG_GTID_POS", "CHARSET", "COALESCE", "COERCIBILITY", "COLLATION", "CONNECTION_ID",
    "CURRENT_ROLE", "CURRENT_USER", "DATABASE", "DECODE_HISTOGRAM", "FOUND_ROWS", "GET_LOCK", "IFNULL",
    "INET6_ATON", "INET6_NTOA", "INET_ATON", "INET_NTOA", "ISNULL", "IS_FREE_LOCK", "IS_IPV4", "IS_IPV4_COMPAT",
    "IS_IPV4_MAPPED", "IS_IPV6", "IS_USED_LOCK", "LAST_INSERT_ID", "MASTER_GTID_WAIT", "MASTER_POS_WAIT",
    "NAME_CONST", "NULLIF", "RELEASE_ALL_LOCKS", "RELEASE_LOCK", "ROW_COUNT", "SCHEMA", "SESSION_USER", "SLEEP",
    "SYSTEM_USER", "USER", "UUID", "UUID_SHORT", "VERSION", "WSREP_LAST_SEEN_GTID", "WSREP_LAST_WRITTEN_GTID",
    "WSREP_SYNC_WAIT_UPTO",
    // Sequences.
    "LASTVAL", "NEXTVAL", "SETVAL",
    // Dynamic columns.
    "COLUMN_ADD", "COLUMN_CHECK", "COLUMN_CREATE", "COLUMN_DELETE", "COLUMN_EXISTS", "COLUMN_GET", "COLUMN_JSON",
    "COLUMN_LIST",
    // JSON.
    "JSON_ARRAY", "JSON_ARRAYAGG", "JSON_ARRAY_APPEND", "JSON_ARRAY_INSERT", "JSON_COMPACT", "JSON_CONTAINS",
    "JSON_CONTAINS_PATH", "JSON_DEPTH", "JSON_DETAILED", "JSON_EXISTS", "JSON_EXTRACT", "JSON_INSERT",
    "JSON_KEYS", "JSON_LENGTH", "JSON_LOOSE", "JSON_MERGE", "JSON_MERGE_PATCH", "JSON_MERGE_PRESERVE",
    "JSON_OBJECT", "JSON_OBJECTAGG", "JSON_QUERY", "JSON_QUOTE", "JSON_REMOVE", "JSON_REPLACE", "JSON_SEARCH",
    "JSON_SET", "JSON_TYPE", "JSON_UNQUOTE", "JSON_VALID", "JSON_VALUE",
    // Aggregates and window functions.
    "AVG", "BIT_AND", "BIT_OR", "BIT_XOR", "COUNT", "CUME_DIST", "DENSE_RANK", "FIRST_VALUE", "GROUP_CONCAT",
    "LAG", "LAST_VALUE", "LEAD", "MAX", "MEDIAN", "MIN", "NTH_VALUE", "NTILE", "PERCENTILE_CONT",
    "PERCENTILE_DISC", "PERCENT_RANK", "RANK", "ROW_NUMBER", "STD", "STDDEV", "STDDEV_POP", "STDDEV_SAMP", "SUM",
    "VARIANCE", "VAR_POP", "VAR_SAMP",
    // Geometry.
    "AREA", "ASBINARY", "ASTEXT", "ASWKB", "ASWKT", "BOUNDARY", "BUFFER", "CENTROID", "CONTAINS", "CONVEXHULL",
    "CROSSES", "DIMENSION", "DISJOINT", "ENDPOINT", "ENVELOPE", "EQUALS", "EXTERIORRING", "GEOMCOLLFROMTEXT",
    "GEOMCOLLFROMWKB", "GEOMETRYCOLLECTION", "GEOMETRYCOLLECTIONFROMTEXT", "GEOMETRYCOLLECTIONFROMWKB",
    "GEOMETRYFROMTEXT", "GEOMETRYFROMWKB", "GEOMETRYN", "GEOMETRYTYPE", "GEOMFROMTEXT", "GEOMFROMWKB", "GLENGTH",
    "INTERIORRINGN", "INTERSECTS", "ISCLOSED", "ISEMPTY", "ISRING", "ISSIMPLE", "LINEFROMTEXT", "LINEFROMWKB",
    "LINESTRING", "LINESTRINGFROMTEXT", "LINESTRINGFROMWKB", "MBRCONTAINS", "MBRDISJOINT", "MBREQUAL",
    "MBRINTERSECTS", "MBROVERLAPS", "MBRTOUCHES", "MBRWITHIN", "MLINEFROMTEXT", "MLINEFROMWKB", "MPOINTFROMTEXT",
    "MPOINTFROMWKB", "MPOLYFROMTEXT", "MPOLYFROMWKB", "MULTILINESTRING", "MULTILINESTRINGFROMTEXT",
    "MULTILINESTRINGFROMWKB", "MULTIPOINT", "MULTIPOINTFROMTEXT", "MULTIPOINTFROMWKB", "MULTIPOLYGON",
    "MULTIPOLYGONFROMTEXT", "MULTIPOLYGONFROMWKB", "NUMGEOMETRIES", "NUMINTERIORRINGS", "NUMPOINTS", "OVERLAPS",
    "POINT", "POINTFROMTEXT", "POINTFROMWKB", "POINTN", "POINTONSURFACE", "POLYFROMTEXT", "POLYFROMWKB", "POLYGON",
    "POLYGONFROMTEXT", "POLYGONFROMWKB", "SRID", "STARTPOINT", "ST_AREA", "ST_ASBINARY", "ST_ASGEOJSON",
    "ST_ASTEXT", "ST_ASWKB", "ST_ASWKT", "ST_BOUNDARY", "ST_BUFFER", "ST_CENTROID", "ST_CONTAINS",
    "ST_CONVEXHULL", "ST_CROSSES", "ST_DIFFERENCE", "ST_DIMENSION", "ST_DISJOINT", "ST_DISTANCE", "ST_ENDPOINT",
    "ST_ENVELOPE", "ST_EQUALS", "ST_EXTERIORRING", "ST_GEOMCOLLFROMTEXT", "ST_GEOMCOLLFROMWKB",
    "ST_GEOMETRYCOLLECTIONFROMTEXT", "ST_GEOMETRYCOLLECTIONFROMWKB", "ST_GEOMETRYFROMTEXT", "ST_GEOMETRYFROMWKB",
    "ST_GEOMETRYN", "ST_GEOMETRYTYPE", "ST_GEOMFROMGEOJSON", "ST_GEOMFROMTEXT", "ST_GEOMFROMWKB",
    "ST_INTERIORRINGN", "ST_INTERSECTION", "ST_INTERSECTS", "ST_ISCLOSED", "ST_ISEMPTY", "ST_ISRING",
    "ST_ISSIMPLE", "ST_LENGTH", "ST_LINEFROMTEXT", "ST_LINEFROMWKB", "ST_LINESTRINGFROMTEXT",
    "ST_LINESTRINGFROMWKB", "ST_NUMGEOMETRIES", "ST_NUMINTERIORRINGS", "ST_NUMPOINTS", "ST_OVERLAPS",
    "ST_POINTFROMTEXT", "ST_POINTFROMWKB", "ST_POINTN", "ST_POINTONSURFACE", "ST_POLYFROMTEXT", "ST_POLYFROMWKB",
    "ST_POLYGONFROMTEXT", "ST_POLYGONFROMWKB", "ST_RELATE", "ST_SRID", "ST_STARTPOINT", "ST_SYMDIFFERENCE",
    "ST_TOUCHES", "ST_UNION", "ST_WITHIN", "ST_X", "ST_Y", "TOUCHES", "WITHIN", "X", "Y",
};

// Built once on first use, because a static local is initialized only once, even across threads.
// The names are stored upper case, so callers upper-case a word before they look it up.
const QSet<QString>& builtinNameSet()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char* name : builtinNames)
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return names;
}

// The server's functions that do more than compute a value, and what
// they do. A statement that calls one is never run again; those that keep
// something for the session make it hold state.
struct ImpureBuiltin
{
    // Upper case, because impureBuiltin() compares it exactly with an upper-cased word.
    const char* name;
    // Finishes the refusal sentence "it calls NAME(), which ...".
    const char* does;
    // Under the SessionState and Paging scopes only these count. Under Calls, a name ending in VAL
    // that keeps state is recorded as a call.
    bool keepsForSession;
};

const ImpureBuiltin impureBuiltins[] = {
    {"GET_LOCK", "takes a named lock that the session keeps", true},
    {"RELEASE_LOCK", "releases a named lock of the session", true},
    {"RELEASE_ALL_LOCKS", "releases the named locks of the session", true},
    {"LAST_INSERT_ID", "reads or sets the session's last insert id", false},
    {"NEXTVAL", "moves a sequence", true},
    {"SETVAL", "moves a sequence", true},
    {"LASTVAL", "reads what the session last took of a sequence", false},
    {"SLEEP", "waits", false},
    {"BENCHMARK", "runs an expression over and over", false},
    {"LOAD_FILE", "reads a file on the server", false},
    {"FOUND_ROWS", "reads what the previous statement left", false},
    {"ROW_COUNT", "reads what the previous statement left", false},
    {"MASTER_POS_WAIT", "waits for replication", false},
    {"MASTER_GTID_WAIT", "waits for replication", false},
    {"WSREP_SYNC_WAIT_UPTO", "waits for the cluster", false},
};

// A linear search over the table with an exact match, so the caller must pass the name
// upper-cased. Returns nullptr for a function that is not listed.
const ImpureBuiltin* impureBuiltin(const QString& upperName)
{
    for (const ImpureBuiltin& builtin : impureBuiltins) {
        if (upperName == QLatin1String(builtin.name))
            return &builtin;
    }
    return nullptr;
}

// Words that are never a table or view: they need no look in the catalog.
const char* const notNames[] = {
    "ACCESSIBLE", "ALL", "ALTER", "ANALYZE", "AND", "ANY", "AS", "ASC", "ASENSITIVE", "BEFORE", "BETWEEN", "BINARY",
    "BOTH", "BY", "CALL", "CASCADE", "CASE", "CHANGE", "CHARACTER", "CHECK", "COLLATE", "COLUMN", "CONDITION",
    "CONSTRAINT", "CONTINUE", "CONVERT", "CREATE", "CROSS", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATABASE", "DATABASES", "DAY_HOUR", "DAY_MICROSECOND",
    "DAY_MINUTE", "DAY_SECOND", "DECLARE", "DEFAULT", "DELAYED", "DELETE", "DESC", "DESCRIBE", "DETERMINISTIC",
    "DISTINCT", "DISTINCTROW", "DIV", "DO", "DROP", "DUAL", "EACH", "ELSE", "ELSEIF", "ENCLOSED", "END", "ESCAPED",
    "EXCEPT", "EXISTS", "EXIT", "EXPLAIN", "FALSE", "FETCH", "FIRST", "FOLLOWING", "FOR", "FORCE", "FOREIGN", "FROM",
    "FULL", "FULLTEXT", "GROUP", "HAVING", "HIGH_PRIORITY", "HOUR_MICROSECOND", "HOUR_MINUTE", "HOUR_SECOND", "IF",
    "IGNORE", "IN", "INDEX", "INNER", "INOUT", "INSENSITIVE", "INSERT", "INTERSECT", "INTERVAL", "INTO", "IS",
    "ITERATE", "JOIN", "KEY", "KEYS", "LAST", "LATERAL", "LEADING", "LEAVE", "LEFT", "LIKE", "LIMIT", "LINES",
    "LOCALTIME", "LOCALTIMESTAMP", "LOCK", "LOOP", "LOW_PRIORITY", "MATCH", "MINUTE_MICROSECOND", "MINUTE_SECOND",
    "MOD", "MODE", "NATURAL", "NEXT", "NO", "NOT", "NOWAIT", "NULL", "NULLS", "OF", "OFFSET", "ON", "ONLY", "OPTION",
    "OPTIONALLY", "OR", "ORDER", "OUT", "OUTER", "OVER", "PARTITION", "PRECEDING", "PRIMARY", "PROCEDURE", "RANGE",
    "READS", "RECURSIVE", "REGEXP", "REPEAT", "REPLACE", "RETURN", "RETURNING", "RIGHT", "RLIKE", "ROLLUP", "ROW",
    "ROWS", "SECOND_MICROSECOND", "SELECT", "SEPARATOR", "SET", "SHARE", "SHOW", "SKIP", "SOME", "SQL",
    "SQL_BIG_RESULT", "SQL_BUFFER_RESULT", "SQL_CACHE", "SQL_CALC_FOUND_ROWS", "SQL_NO_CACHE", "SQL_SMALL_RESULT",
    "STATEMENT", "STRAIGHT_JOIN", "SYSTEM_TIME", "TABLE", "TABLES", "TERMINATED", "THEN", "TIES", "TO", "TRAILING",
    "TRUE", "UNBOUNDED", "UNION", "UNIQUE", "UNKNOWN", "UNTIL", "UPDATE", "USE", "USING", "VALUE", "VALUES",
    "WHEN", "WHERE", "WHILE", "WINDOW", "WITH", "XOR", "YEAR_MONTH", "ZEROFILL",
};

const QSet<QString>& notNameSet()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word : notNames)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// One token of a statement, with only as much text as the readers compare. Numbers and literals
// keep no text at all.
struct Token
{
    enum Kind {
        Word,       // unquoted; `upper` holds it upper-cased
        Number,
        QuotedName, // `...`
        DoubleQuoted, // "...": a name under ANSI_QUOTES, else a string
        Literal,    // '...'
        Symbol,     // one character of code, or ":="
        End,        // a statement's end
    };
    Kind kind;
    // Empty for numbers, quoted text and ends. For a Word it holds the form that isWord() and the
    // sets are matched against.
    QString upper; // a word upper-cased; a symbol as written
    // Empty for a '...' literal: nothing reads a string's content. A "..." keeps its unquoted
    // text, because it may be a name.
    QString text;  // a word as written; a quoted name without its quotes
};

struct Tokens
{
    QList<Token> list;
    // Set when a quote or comment never closes, which makes every reading of the text impure.
    bool unterminated = false;
};

// Only backslash escapes are passed to the scanner. Each quoted token's kind comes from its first
// character, so "..." always yields DoubleQuoted and the readers treat it as a possible name in
// either mode.
Tokens tokensOf(QStringView text, PurityQuoting quoting)
{
    Tokens tokens;
    SqlScanOptions options;
    options.backslashEscapes = quoting.backslashEscapes;
    SqlScanner<QChar> scanner(text.data(), text.size(), options);
    SqlToken token;
    while (scanner.nextToken(token)) {
        switch (token.kind) {
        case SqlToken::Word: {
            const QString word = scanner.textOf(token);
            tokens.list.append({Token::Word, word.toUpper(), word});
            break;
        }
        case SqlToken::Number:
            tokens.list.append({Token::Number, QString(), QString()});
            break;
        case SqlToken::String:
        case SqlToken::QuotedName: {
            const QChar quote = text.at(token.begin);
            // For example, `a``b` gives QuotedName with its unquoted text, while 'x' gives Literal
            // with empty text.
            const Token::Kind kind = quote == QLatin1Char('`')   ? Token::QuotedName
                                     : quote == QLatin1Char('"') ? Token::DoubleQuoted
                                                                 : Token::Literal;
            tokens.list.append({kind, QString(), kind == Token::Literal ? QString() : scanner.unquoted(token)});
            break;
        }
        case SqlToken::Symbol:
            tokens.list.append({Token::Symbol, scanner.textOf(token), QString()});
            break;
        case SqlToken::StatementEnd:
            tokens.list.append({Token::End, QString(), QString()});
            break;
        case SqlToken::DelimiterCommand:
        // These produce no token, and so no End: a statement is cut only at a StatementEnd.
        case SqlToken::LineCommand:
            break;
        }
    }
    tokens.unterminated = scanner.metUnterminated();
    return tokens;
}

// One statement's tokens, and how they read.
class StatementReader
{
public:
    // Keeps a reference to `tokens`, so the list must outlive the reader. It reads only [begin,
    // end).
    StatementReader(const QList<Token>& tokens, qsizetype begin, qsizetype end, PurityReading* reading)
        : m_tokens(tokens)
        , m_begin(begin)
        , m_end(end)
        , m_reading(reading)
    {
    }

    // The bounds check makes a look at i - 1 or i + 1 past the statement's edge simply false. For
    // example, isWord(m_begin - 1, "AS") is false.
    bool isWord(qsizetype i, const char* word) const
    {
        return i >= m_begin && i < m_end && m_tokens.at(i).kind == Token::Word
               && m_tokens.at(i).upper == QLatin1String(word);
    }
    bool isSymbol(qsizetype i, const char* symbol) const
    {
        return i >= m_begin && i < m_end && m_tokens.at(i).kind == Token::Symbol
               && m_tokens.at(i).upper == QLatin1String(symbol);
    }
    bool isNameToken(qsizetype i) const
    {
        if (i < m_begin || i >= m_end)
            return false;
        const Token::Kind kind = m_tokens.at(i).kind;
        // A "..." counts as a name whatever the quoting mode, since the tokens do not tell the two
        // modes apart.
        return kind == Token::Word || kind == Token::QuotedName || kind == Token::DoubleQuoted;
    }
    bool isQuotedName(qsizetype i) const
    {
        return i >= m_begin && i < m_end
               && (m_tokens.at(i).kind == Token::QuotedName || m_tokens.at(i).kind == Token::DoubleQuoted);
    }

    // Only the first reason is kept. When `refuses` is false (the Calls scope) nothing is marked,
    // and the reading only collects.
    void refuse(const QString& reason)
    {
        if (m_reading->impure || !refuses)
            return;
        m_reading->impure = true;
        m_reading->reason = reason;
    }

    // The first word of the statement after SET STATEMENT ... FOR (when
    // `afterSetStatement` is given, where it then points) and opening
    // parentheses; -1 when there is none.
    qsizetype headAt(qsizetype* afterSetStatement = nullptr) const
    {
        // After SET STATEMENT, the loop skips to the FOR at parenthesis depth 0. For example, "SET
        // STATEMENT max_statement_time=1 FOR (SELECT 1)" yields the SELECT. Without a FOR, i
        // passes m_end and the result is -1.
        qsizetype i = m_begin;
        if (isWord(i, "SET") && isWord(i + 1, "STATEMENT")) {
            int depth = 0;
            for (i += 2; i < m_end; ++i) {
                if (isSymbol(i, "("))
                    ++depth;
                else if (isSymbol(i, ")"))
                    --depth;
                else if (depth == 0 && isWord(i, "FOR"))
                    break;
            }
            ++i;
            if (afterSetStatement)
                *afterSetStatement = i;
        }
        while (isSymbol(i, "("))
            ++i;
        return i < m_end && m_tokens.at(i).kind == Token::Word ? i : -1;
    }

    // A write that a WITH may come before, or a statement word that no
    // read holds.
    bool writesAt(qsizetype i) const
    {
        // "INSERT(" and "REPLACE(" are string functions, not writes, so a following "(" excludes
        // them.
        return (isWord(i, "INSERT") || isWord(i, "UPDATE") || isWord(i, "DELETE") || isWord(i, "REPLACE"))
               && !isSymbol(i + 1, "(");
    }

    // Calls, variables and the clauses that do more than read, for every
    // scope; `names` collects the names to look up as views.
    void readCode(PurityScope scope, bool collectNames);

    // The variables a compound statement declared (its SET and SELECT ...
    // INTO may change those, and only those).
    QSet<QString> locals;
    // Set only for a stored function's body: SELECT ... INTO its own declared variables is then
    // allowed.
    bool allowLocalInto = false;
    // False where the reading only collects what the statement calls.
    bool refuses = true;

private:
    void readCall(qsizetype open, PurityScope scope);
    void readName(qsizetype i);
    // Keeps each call once, compared by SqlFunctionCall's equality.
    void addFunction(const SqlObjectName& name, bool builtinNamed)
    {
        const SqlFunctionCall call{name, builtinNamed};
        if (!m_reading->functions.contains(call))
            m_reading->functions.append(call);
    }
    // Skips empty names and names already listed.
    void addName(const SqlObjectName& name)
    {
        if (!name.name.isEmpty() && !m_reading->names.contains(name))
            m_reading->names.append(name);
    }

    const QList<Token>& m_tokens;
    const qsizetype m_begin;
    const qsizetype m_end;
    PurityReading* m_reading;
};

void StatementReader::readCode(PurityScope scope, bool collectNames)
{
    // Stops at the first refusal: nothing after it can change the answer.
    for (qsizetype i = m_begin; i < m_end && !m_reading->impure; ++i) {
        const Token& token = m_tokens.at(i);
        if (token.kind == Token::Symbol) {
            if (token.upper == QLatin1String(":=")) {
                // A compound statement's SET of its own variable.
                const bool setsLocal = scope == PurityScope::ReRun && !locals.isEmpty() && isNameToken(i - 1)
                                       && locals.contains(m_tokens.at(i - 1).text.toLower());
                if (!setsLocal)
                    refuse(QStringLiteral("it assigns a variable (:=)"));
            } else if (token.upper == QLatin1String("@")) {
                // "@@name" reads a system variable; 'user'@'host' names an
                // account.
                if (isSymbol(i + 1, "@")) {
                    // "@@" marks a system variable, so both "@" are passed over without a refusal.
                    ++i;
                    continue;
                }
                // At the statement's start there is no token before, so it counts as a Symbol and
                // the "@" reads as a user variable.
                const Token::Kind before = i > m_begin ? m_tokens.at(i - 1).kind : Token::Symbol;
                if (before == Token::Literal || before == Token::QuotedName || before == Token::DoubleQuoted)
                    continue;
                // Only ReRun refuses a user variable. In other scopes, "SELECT @x" is not refused.
                if (scope == PurityScope::ReRun)
                    refuse(QStringLiteral("it uses a user variable (@%1), which another statement may change")
                               .arg(i + 1 < m_end ? m_tokens.at(i + 1).text : QString()));
            } else if (token.upper == QLatin1String("(")) {
                readCall(i, scope);
            }
            continue;
        }
        if (token.kind == Token::Word) {
            if ((isWord(i, "NEXT") || isWord(i, "PREVIOUS")) && isWord(i + 1, "VALUE") && isWord(i + 2, "FOR")) {
                if (scope == PurityScope::Calls && token.upper == QLatin1String("NEXT"))
                    addFunction({QString(), QStringLiteral("NEXTVAL")}, false);
                refuse(QStringLiteral("it takes a sequence's value (%1 VALUE FOR)").arg(token.upper));
                continue;
            }
            if ((scope == PurityScope::ReRun || scope == PurityScope::SessionState) && isWord(i, "INTO")) {
                // SELECT ... INTO the compound statement's own variables.
                bool intoLocals = allowLocalInto && isNameToken(i + 1);
                // The loop walks "name, name, ...". For example, "SELECT a, b INTO x, y FROM t"
                // with x and y declared: x is local, a "," follows, k moves to y, y is local, and
                // no "," follows, so the INTO is allowed.
                for (qsizetype k = i + 1; intoLocals && k < m_end; k += 2) {
                    intoLocals = isNameToken(k) && locals.contains(m_tokens.at(k).text.toLower());
                    if (!isSymbol(k + 1, ","))
                        break;
                }
                if (!intoLocals)
                    refuse(QStringLiteral("it writes its result elsewhere (INTO)"));
                continue;
            }
            if ((scope == PurityScope::ReRun || scope == PurityScope::SessionState)
                && isWord(i, "SQL_CALC_FOUND_ROWS")) {
                refuse(QStringLiteral("it asks for SQL_CALC_FOUND_ROWS, which the session keeps"));
                continue;
            }
            // Row locks, PROCEDURE and writes are refused only when the statement is to run again.
            // The SessionState scope has already limited which statements reach here.
            if (scope == PurityScope::ReRun) {
                if (isWord(i, "FOR") && (isWord(i + 1, "UPDATE") || isWord(i + 1, "SHARE"))) {
                    refuse(QStringLiteral("it locks the rows it reads (FOR %1)").arg(m_tokens.at(i + 1).upper));
                    continue;
                }
                if (isWord(i, "LOCK") && isWord(i + 1, "IN")) {
                    refuse(QStringLiteral("it locks the rows it reads (LOCK IN SHARE MODE)"));
                    continue;
                }
                if (isWord(i, "PROCEDURE")) {
                    refuse(QStringLiteral("it runs a procedure over its rows (PROCEDURE)"));
                    continue;
                }
                if (writesAt(i)) {
                    refuse(QStringLiteral("it writes (%1)").arg(token.upper));
                    continue;
                }
            }
        }
        // A name followed by "(" is left to readCall(), which handles it when the loop reaches the
        // "(".
        if (collectNames && isNameToken(i) && !isSymbol(i + 1, "("))
            readName(i);
    }
}

// The name at `i` (not called), qualified or not, as a possible view.
void StatementReader::readName(qsizetype i)
{
    const Token& token = m_tokens.at(i);
    if (token.kind == Token::Word) {
        // Reserved words are never tables or views, so they are not collected.
        if (notNameSet().contains(token.upper))
            return;
        // An alias names nothing in the catalog; an introducer or a hex
        // literal's prefix comes before a string.
        if (isWord(i - 1, "AS") || (i + 1 < m_end && m_tokens.at(i + 1).kind == Token::Literal))
            return;
    }
    // For example, "db.v" adds {db, v}. The qualifier "db" was already added as a name of its own
    // when the loop passed it, so "t.c" adds both {t, c} and {"", t}.
    if (isSymbol(i - 1, ".") && isNameToken(i - 2)) {
        // schema.name (or table.column: the table is read as a name of its
        // own, below, when it stands first).
        addName({m_tokens.at(i - 2).text, token.text});
        return;
    }
    addName({QString(), token.text});
}

// The call whose "(" stands at `open`.
void StatementReader::readCall(qsizetype open, PurityScope scope)
{
    // Only a name right before the "(" can be a call. A "(" after ")", "," or an operator calls
    // nothing.
    const qsizetype name = open - 1;
    if (!isNameToken(name))
        return;
    const Token& token = m_tokens.at(name);
    // "AS d (a, b)" names the columns of a derived table; "AS DECIMAL(10,2)"
    // is a type.
    if (isWord(name - 1, "AS"))
        return;
    if (isSymbol(name - 1, ".") && isNameToken(name - 2)) {
        // A name with its database is a stored function whatever it is
        // called.
        addFunction({m_tokens.at(name - 2).text, token.text}, false);
        return;
    }
    if (isQuotedName(name)) {
        // Quoted, it is a name the server never takes for its own ("..." is
        // one under ANSI_QUOTES; otherwise a string before "(" is no valid
        // SQL).
        addFunction({QString(), token.text}, false);
        return;
    }
    const QString& upper = token.upper;
    if (const ImpureBuiltin* builtin = impureBuiltin(upper)) {
        // LAST_INSERT_ID() with nothing inside only reads, while LAST_INSERT_ID(5) sets the value.
        // Under SessionState and Paging, "SELECT LAST_INSERT_ID()" passes and the form with an
        // argument is refused. Under every other scope any listed function is refused.
        const bool plainLastInsertId = upper == QLatin1String("LAST_INSERT_ID") && isSymbol(open + 1, ")");
        const bool counts = scope == PurityScope::SessionState || scope == PurityScope::Paging
                                ? builtin->keepsForSession || (upper == QLatin1String("LAST_INSERT_ID") && !plainLastInsertId)
                                : true;
        if (counts)
            refuse(QStringLiteral("it calls %1(), which %2").arg(upper, QLatin1String(builtin->does)));
        // A sequence keeps its move whatever becomes of the transaction.
        if (scope == PurityScope::Calls && builtin->keepsForSession && upper.endsWith(QLatin1String("VAL")))
            addFunction({QString(), token.text}, false);
        return;
    }
    // A reserved word that is not also a function name calls nothing and is skipped. Words listed
    // in both sets, such as IF, go on to be recorded as builtin-named calls.
    if (notNameSet().contains(upper) && !builtinNameSet().contains(upper))
        return;
    // An unlisted plain name, "f(" for instance, is recorded as not builtin-named: it may be a
    // stored function.
    addFunction({QString(), token.text}, builtinNameSet().contains(upper));
}

// Looks at the five tokens after SHOW. "SHOW COUNT(*) WARNINGS" puts WARNINGS at head + 5: COUNT,
// "(", "*", ")", WARNINGS.
bool readsWhatThePreviousStatementLeft(const StatementReader& statement, qsizetype head)
{
    // SHOW [COUNT(*)] WARNINGS / ERRORS, SHOW PROFILE(S).
    for (qsizetype i = head + 1; i <= head + 5; ++i) {
        if (statement.isWord(i, "WARNINGS") || statement.isWord(i, "ERRORS") || statement.isWord(i, "PROFILE")
            || statement.isWord(i, "PROFILES"))
            return true;
    }
    return false;
}

// The statement [begin, end) as `scope` asks.
void readStatement(const QList<Token>& tokens, qsizetype begin, qsizetype end, PurityScope scope,
                   PurityReading* reading)
{
    StatementReader statement(tokens, begin, end, reading);
    // Under Calls nothing is ever refused, so every statement is read through to collect its
    // calls.
    statement.refuses = scope != PurityScope::Calls;
    qsizetype afterSetStatement = -1;
    const qsizetype head = statement.headAt(&afterSetStatement);
    // For example, a statement that starts with a quoted text or a number has no head word.
    if (head < 0) {
        statement.refuse(QStringLiteral("it is not a statement that reads"));
        return;
    }
    const QString& first = tokens.at(head).upper;
    bool collectNames = true;
    // ReRun accepts only plain reads. The Paging and Calls scopes skip these checks and go
    // straight to readCode().
    if (scope == PurityScope::ReRun) {
        if (afterSetStatement >= 0) {
            statement.refuse(QStringLiteral("it sets its own settings (SET STATEMENT ... FOR)"));
            return;
        }
        if (first == QLatin1String("SHOW")) {
            if (readsWhatThePreviousStatementLeft(statement, head)) {
                statement.refuse(QStringLiteral("it reads what the statement before it left"));
                return;
            }
            // A SHOW reads the catalog, never a view's rows.
            collectNames = false;
        } else if (first != QLatin1String("SELECT") && first != QLatin1String("WITH")
                   && first != QLatin1String("VALUES") && first != QLatin1String("TABLE")) {
            statement.refuse(QStringLiteral("it is a %1 statement, not a read").arg(first));
            return;
        }
    } else if (scope == PurityScope::SessionState) {
        // A DESCRIBE or EXPLAIN followed by ANALYZE is left out of the keeps-nothing list and
        // refused. ANALYZE followed by SELECT or FORMAT is accepted.
        const bool analyzed = statement.isWord(head + 1, "ANALYZE");
        const bool keepsNothing =
            first == QLatin1String("SELECT") || first == QLatin1String("WITH") || first == QLatin1String("VALUES")
            || first == QLatin1String("TABLE") || first == QLatin1String("SHOW") || first == QLatin1String("HELP")
            || first == QLatin1String("USE") || first == QLatin1String("DO")
            || ((first == QLatin1String("DESCRIBE") || first == QLatin1String("DESC")
                 || first == QLatin1String("EXPLAIN"))
                && !analyzed)
            || (first == QLatin1String("CHECKSUM") && statement.isWord(head + 1, "TABLE"))
            || (first == QLatin1String("ANALYZE")
                && (statement.isWord(head + 1, "SELECT") || statement.isWord(head + 1, "FORMAT")));
        if (!keepsNothing) {
            statement.refuse(QStringLiteral("it is a %1 statement").arg(first));
            return;
        }
        // A WITH may lead to a write. For example, "WITH c AS (SELECT 1) DELETE FROM t" is refused
        // here, because under SessionState readCode() does not check for writes.
        if (first == QLatin1String("WITH")) {
            for (qsizetype i = head + 1; i < end; ++i) {
                if (statement.writesAt(i)) {
                    statement.refuse(QStringLiteral("it writes (%1)").arg(tokens.at(i).upper));
                    return;
                }
            }
        }
        // What these read is the catalog (or nothing).
        if (first == QLatin1String("SHOW") || first == QLatin1String("HELP") || first == QLatin1String("USE")
            || first == QLatin1String("CHECKSUM") || first == QLatin1String("DESCRIBE")
            || first == QLatin1String("DESC"))
            collectNames = false;
    }
    statement.readCode(scope, collectNames);
}

} // namespace

bool isServerBuiltinName(QStringView name)
{
    // Upper-cases the name before the lookup, so any letter case matches.
    return builtinNameSet().contains(name.toString().toUpper());
}

PurityReading readStatementPurity(QStringView text, PurityScope scope, PurityQuoting quoting)
{
    PurityReading reading;
    const Tokens tokens = tokensOf(text, quoting);
    // Read in another quoting mode than the server's, anything may hide in
    // the quote that never closes.
    if (tokens.unterminated) {
        reading.impure = true;
        reading.reason = QStringLiteral("a quote or comment in it never closes");
        return reading;
    }
    const QList<Token>& list = tokens.list;
    qsizetype begin = 0;
    int statements = 0;
    // Runs one step past the list, so a last statement without an End is read too. Two Ends in a
    // row (i == begin) give no statement: [SELECT, 1, End, End] counts as one.
    for (qsizetype i = 0; i <= list.size() && !reading.impure; ++i) {
        if (i < list.size() && list.at(i).kind != Token::End)
            continue;
        if (i > begin) {
            // Only SessionState and Calls accept a text of several statements. Every other scope
            // refuses at the second one.
            if (++statements > 1 && scope != PurityScope::SessionState && scope != PurityScope::Calls) {
                reading.impure = true;
                reading.reason = QStringLiteral("it holds more than one statement");
                return reading;
            }
            readStatement(list, begin, i, scope, &reading);
        }
        begin = i + 1;
    }
    if (statements == 0 && !reading.impure) {
        // A text with no statement proves nothing to re-run, so every scope but SessionState and
        // Calls counts it as impure.
        reading.impure = scope != PurityScope::SessionState && scope != PurityScope::Calls;
        reading.reason = QStringLiteral("it holds no statement");
    }
    return reading;
}

namespace {

// Where a statement of a compound statement may start: after BEGIN, ";",
// THEN, ELSE, DO, LOOP, REPEAT (but for the words that end a block, END
// LOOP ...) and a label's ":".
bool opensBodyStatement(const QList<Token>& list, qsizetype i)
{
    // Callers pass i >= 1: the i == 0 case is settled before this call. A label's ":" opens a
    // statement only when a word stands before it, as in "l1: LOOP".
    const Token& before = list.at(i - 1);
    if (before.kind == Token::Symbol)
        return before.upper == QLatin1String(":") && i >= 2 && list.at(i - 2).kind == Token::Word;
    if (before.kind != Token::Word)
        return false;
    static const QSet<QString> openers = {QStringLiteral("BEGIN"), QStringLiteral("THEN"), QStringLiteral("ELSE"),
                                          QStringLiteral("DO"),    QStringLiteral("LOOP"), QStringLiteral("REPEAT")};
    // For example, in "END LOOP l1" the word after LOOP is not a statement start, because END
    // closes the block.
    const bool closes = i >= 2 && list.at(i - 2).kind == Token::Word && list.at(i - 2).upper == QLatin1String("END");
    return openers.contains(before.upper) && !closes;
}

} // namespace

PurityReading readFunctionBodyPurity(QStringView body, PurityQuoting quoting)
{
    PurityReading reading;
    const Tokens tokens = tokensOf(body, quoting);
    if (tokens.unterminated) {
        reading.impure = true;
        reading.reason = QStringLiteral("a quote or comment in its code never closes");
        return reading;
    }
    const QList<Token>& list = tokens.list;
    // The reader spans the whole body, across statement ends, so its locals collect every
    // declaration and serve the readCode() pass at the end.
    StatementReader code(list, 0, list.size(), &reading);
    // The statements a pure function's code may hold, each at the start of
    // a statement; anything else (a write, a CALL, a cursor, a handler, a
    // SET of anything but its own variables) is not proven.
    static const QSet<QString> heads = {
        QStringLiteral("BEGIN"),  QStringLiteral("END"),     QStringLiteral("DECLARE"), QStringLiteral("SET"),
        QStringLiteral("RETURN"), QStringLiteral("IF"),      QStringLiteral("ELSEIF"),  QStringLiteral("ELSE"),
        QStringLiteral("CASE"),   QStringLiteral("WHEN"),    QStringLiteral("WHILE"),   QStringLiteral("LOOP"),
        QStringLiteral("REPEAT"), QStringLiteral("UNTIL"),   QStringLiteral("LEAVE"),   QStringLiteral("ITERATE"),
        QStringLiteral("SELECT"), QStringLiteral("SIGNAL"),
    };
    // Words that only a statement that is not a read holds, wherever they
    // stand.
    static const QSet<QString> notRead = {
        QStringLiteral("CALL"),     QStringLiteral("PREPARE"),  QStringLiteral("EXECUTE"),  QStringLiteral("DEALLOCATE"),
        QStringLiteral("CREATE"),   QStringLiteral("DROP"),     QStringLiteral("ALTER"),    QStringLiteral("TRUNCATE"),
        QStringLiteral("COMMIT"),   QStringLiteral("ROLLBACK"), QStringLiteral("SAVEPOINT"), QStringLiteral("LOCK"),
        QStringLiteral("UNLOCK"),   QStringLiteral("HANDLER"),  QStringLiteral("GRANT"),    QStringLiteral("REVOKE"),
        QStringLiteral("FLUSH"),    QStringLiteral("RESET"),    QStringLiteral("KILL"),     QStringLiteral("LOAD"),
        QStringLiteral("OPEN"),     QStringLiteral("FETCH"),    QStringLiteral("CLOSE"),    QStringLiteral("RENAME"),
        QStringLiteral("XA"),       QStringLiteral("INSTALL"),  QStringLiteral("UNINSTALL"), QStringLiteral("CURSOR"),
        QStringLiteral("OPTIMIZE"), QStringLiteral("REPAIR"),   QStringLiteral("ANALYZE"),  QStringLiteral("RELEASE"),
        QStringLiteral("PURGE"),    QStringLiteral("CHANGE"),   QStringLiteral("BINLOG"),   QStringLiteral("CACHE"),
    };
    // Inside a statement that holds an expression (RETURN, SET, SELECT,
    // DECLARE), THEN and ELSE belong to a CASE expression, not to a block.
    bool inExpression = false;
    // The first pass checks each statement's first word and records declared variables. Only a
    // body that passes it is read by readCode().
    for (qsizetype i = 0; i < list.size() && !reading.impure; ++i) {
        const Token& token = list.at(i);
        if (token.kind == Token::End)
            inExpression = false;
        if (token.kind != Token::Word)
            continue;
        // These words, and a write (not followed by "("), refuse the body wherever they stand,
        // even inside an expression.
        if (notRead.contains(token.upper) || code.writesAt(i)) {
            code.refuse(QStringLiteral("its code holds %1").arg(token.upper));
            break;
        }
        // Within RETURN, SET, SELECT or DECLARE, THEN, ELSE and DO after a CASE do not start a
        // statement. The flag stays set until the next End.
        const bool starts = i == 0 || list.at(i - 1).kind == Token::End || (!inExpression && opensBodyStatement(list, i));
        if (!starts)
            continue;
        // A label before its loop or block.
        if (i + 1 < list.size() && list.at(i + 1).kind == Token::Symbol && list.at(i + 1).upper == QLatin1String(":"))
            continue;
        inExpression = token.upper == QLatin1String("RETURN") || token.upper == QLatin1String("SET")
                       || token.upper == QLatin1String("SELECT") || token.upper == QLatin1String("DECLARE");
        if (!heads.contains(token.upper)) {
            code.refuse(QStringLiteral("its code holds %1").arg(token.upper));
            break;
        }
        // For example, "DECLARE a, b INT" adds a and b, and k stops at b with INT at k + 1. In
        // "DECLARE c CURSOR FOR ...", CURSOR at k + 1 refuses. In "DECLARE CONTINUE HANDLER ...",
        // the first name refuses.
        if (token.upper == QLatin1String("DECLARE")) {
            // DECLARE name [, name ...] type: handlers, cursors and
            // conditions are not proven.
            qsizetype k = i + 1;
            while (code.isNameToken(k)) {
                if (code.isWord(k, "CONTINUE") || code.isWord(k, "EXIT") || code.isWord(k, "UNDO")) {
                    code.refuse(QStringLiteral("its code declares a handler"));
                    break;
                }
                // Stored lower case, like every lookup in `locals`.
                code.locals.insert(list.at(k).text.toLower());
                if (!code.isSymbol(k + 1, ","))
                    break;
                k += 2;
            }
            if (code.isWord(k + 1, "CURSOR") || code.isWord(k + 1, "CONDITION"))
                code.refuse(QStringLiteral("its code declares a %1").arg(list.at(k + 1).upper));
        } else if (token.upper == QLatin1String("SET")) {
            // SET of its own variables only, each "name =" or "name :=".
            int depth = 0;
            bool expectName = true;
            for (qsizetype k = i + 1; k < list.size() && list.at(k).kind != Token::End; ++k) {
                if (code.isSymbol(k, "("))
                    ++depth;
                else if (code.isSymbol(k, ")"))
                    --depth;
                if (depth != 0)
                    continue;
                if (expectName) {
                    if (!code.isNameToken(k) || !code.locals.contains(list.at(k).text.toLower())
                        || !(code.isSymbol(k + 1, "=") || code.isSymbol(k + 1, ":="))) {
                        code.refuse(QStringLiteral("its code sets something other than its own variables"));
                        break;
                    }
                    expectName = false;
                } else if (code.isSymbol(k, ",")) {
                    expectName = true;
                }
            }
        }
    }
    if (reading.impure)
        return reading;
    // The second pass reads the body as a statement to run again, so user variables, row locks,
    // writes and INTO other than its own locals are refused, and its calls and possible views are
    // collected.
    code.allowLocalInto = true;
    code.readCode(PurityScope::ReRun, true);
    return reading;
}

namespace {

// The ASCII letters `word` (upper case) at `at`, in any letter case.
bool wordAt(QByteArrayView text, qsizetype at, const char* word)
{
    // `word` must be upper case: each character of the text is upper-cased and compared with it,
    // and the text must not end before the word does.
    for (qsizetype k = 0; word[k]; ++k) {
        if (at + k >= text.size() || char(SqlUnits::upper(SqlUnits::of(text[at + k]))) != word[k])
            return false;
    }
    return true;
}

// Whether a "(" of the text follows a name other than VALUES or VALUE:
// only then may it call a function. Read from one "(" to the next, quotes
// not told apart: a text of literals alone (a dump's INSERT) is passed over
// at once, and anything else is read as the server reads it.
bool mayCallCode(QByteArrayView text)
{
    using SqlUnits::isBlank;
    using SqlUnits::of;
    const char* const start = text.data();
    const char* const stop = start + text.size();
    // Jumps from one "(" to the next with memchr. Quotes are not told apart, so "('f(x)')" finds
    // "f(" inside a literal and leaves the decision to the full read.
    for (const char* open = start; (open = static_cast<const char*>(std::memchr(open, '(', size_t(stop - open))));
         ++open) {
        const char* end = open;
        // Steps back over blanks, then over word units, to find the word that stands before the
        // "(".
        while (end > start && isBlank(of(end[-1])))
            --end;
        const char* begin = end;
        while (begin > start && SqlUnits::isWordUnit(of(begin[-1])))
            --begin;
        // No word stands right before the "(". A backtick or double quote there may close a quoted
        // function name, so the answer is true. After "(", "," or ")" the loop goes on.
        if (begin == end) {
            if (end > start && (end[-1] == '`' || end[-1] == '"'))
                return true;
            continue;
        }
        const qsizetype at = begin - start;
        const qsizetype length = end - begin;
        // For example, in "INSERT INTO t VALUES (1,'a'),(2,'b')" the first "(" follows VALUES and
        // the second follows ",", so the answer is false. In "INSERT INTO t (a) VALUES (1)", "t ("
        // gives true.
        if (!((length == 6 && wordAt(text, at, "VALUES")) || (length == 5 && wordAt(text, at, "VALUE"))))
            return true;
    }
    return false;
}

} // namespace

bool callsStoredCode(QByteArrayView statement, bool backslashEscapes)
{
    // A text with no possible call needs no tokenizing: this settles a dump's long INSERTs
    // quickly.
    if (!mayCallCode(statement))
        return false;
    PurityQuoting quoting;
    quoting.backslashEscapes = backslashEscapes;
    // Decodes the bytes as UTF-8 and reads under Calls. Since refuse() does nothing in that scope,
    // `impure` is set only by a quote or comment that never closes. Any recorded function not
    // named builtin then makes the answer true.
    const PurityReading reading = readStatementPurity(QString::fromUtf8(statement), PurityScope::Calls, quoting);
    // Read in another quoting mode than the server's, anything may hide in
    // the quote that never closes.
    return reading.impure || std::any_of(reading.functions.cbegin(), reading.functions.cend(),
                       [](const SqlFunctionCall& call) { return !call.builtinNamed; });
}
