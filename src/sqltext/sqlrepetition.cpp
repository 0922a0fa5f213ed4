#include "sqltext/sqlrepetition.h"

#include "sqltext/sqlscanner.h"

#include <QList>
#include <QSet>

#include <cstring>

namespace {

// The functions MariaDB provides itself (10.4 and later; names added in
// later versions are left out, so that a stored function of that name on an
// older server still counts as one), and the words that stand before "("
// without calling anything.
const char* const builtinNames[] = {
    // Operators, clauses and types followed by "(".
    "AGAINST", "ALL", "AND", "ANY", "AS", "ASC", "BETWEEN", "BIGINT", "BINARY", "BY", "CASE", "CAST", "CHAR",
    "COLLATE", "COLUMNS", "CONVERT", "CROSS", "DATETIME", "DEC", "DECIMAL", "DEFAULT", "DESC", "DISTINCT",
    "DISTINCTROW", "DIV", "DOUBLE", "DUAL", "ELSE", "ESCAPE", "EXCEPT", "EXISTS", "FLOAT", "FOR", "FORCE", "FROM",
    "GROUP", "HAVING", "HIGH_PRIORITY", "IGNORE", "IN", "INDEX", "INNER", "INT", "INTEGER", "INTERSECT",
    "INTERVAL", "INTO", "IS", "JOIN", "KEY", "LIKE", "LIMIT", "MATCH", "MEDIUMINT", "MOD", "NATURAL", "NCHAR",
    "NOT", "NUMERIC", "ON", "OR", "ORDER", "OUTER", "OVER", "PARTITION", "REAL", "RECURSIVE", "REGEXP",
    "RETURNING", "RLIKE", "ROW", "ROWS", "SELECT", "SET", "SIGNED", "SMALLINT", "SOME", "SQL_BIG_RESULT",
    "SQL_BUFFER_RESULT", "SQL_CACHE", "SQL_CALC_FOUND_ROWS", "SQL_NO_CACHE", "SQL_SMALL_RESULT", "STRAIGHT_JOIN",
    "THEN", "TINYINT", "UNION", "UNSIGNED", "USE", "USING", "VALUE", "VALUES", "VARBINARY", "VARCHAR", "WHEN",
    "WHERE", "WINDOW", "WITH", "XOR",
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
    "CURRENT_ROLE", "CURRENT_USER", "DATABASE", "DECODE_HISTOGRAM", "FOUND_ROWS", "GET_LOCK", "IF", "IFNULL",
    "INET6_ATON", "INET6_NTOA", "INET_ATON", "INET_NTOA", "ISNULL", "IS_FREE_LOCK", "IS_IPV4", "IS_IPV4_COMPAT",
    "IS_IPV4_MAPPED", "IS_IPV6", "IS_USED_LOCK", "LAST_INSERT_ID", "MASTER_GTID_WAIT", "MASTER_POS_WAIT",
    "NAME_CONST", "NULLIF", "RELEASE_ALL_LOCKS", "RELEASE_LOCK", "ROW_COUNT", "SCHEMA", "SESSION_USER", "SLEEP",
    "SYSTEM_USER", "USER", "UUID", "UUID_SHORT", "VERSION", "WSREP_LAST_SEEN_GTID", "WSREP_LAST_WRITTEN_GTID",
    "WSREP_SYNC_WAIT_UPTO",
    // Sequences: built in, but they change the sequence (see below).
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

struct Token
{
    enum Kind {
        Word,         // unquoted, upper-cased
        Number,
        QuotedName,   // `...`
        DoubleQuoted, // "...": a name under ANSI_QUOTES, else a string
        Literal,      // '...'
        Symbol,       // one character of code, or ":="
    };
    Kind kind;
    QString text;
};

// The tokens of a statement, and whether a quote or a comment in it never
// closes.
struct Tokens
{
    QList<Token> list;
    bool unterminated = false;
};

// The tokens of the text, comments left out and the code of executable
// comments ("/*!50001 ...*/", "/*M!100100 ...*/") read as code.
Tokens tokensOf(QStringView text, bool backslashEscapes)
{
    Tokens tokens;
    SqlScanOptions options;
    options.backslashEscapes = backslashEscapes;
    SqlScanner<QChar> scanner(text.data(), text.size(), options);
    SqlToken token;
    while (scanner.nextToken(token)) {
        switch (token.kind) {
        case SqlToken::Word:
            tokens.list.append({Token::Word, scanner.textOf(token).toUpper()});
            break;
        case SqlToken::Number:
            tokens.list.append({Token::Number, QString()});
            break;
        case SqlToken::String:
        case SqlToken::QuotedName: {
            const QChar quote = text.at(token.begin);
            const Token::Kind kind = quote == QLatin1Char('`')   ? Token::QuotedName
                                     : quote == QLatin1Char('"') ? Token::DoubleQuoted
                                                                 : Token::Literal;
            tokens.list.append({kind, QString()});
            break;
        }
        case SqlToken::Symbol:
        case SqlToken::StatementEnd:
            tokens.list.append({Token::Symbol, scanner.textOf(token)});
            break;
        case SqlToken::DelimiterCommand:
        case SqlToken::LineCommand:
            break;
        }
    }
    tokens.unterminated = scanner.metUnterminated();
    return tokens;
}

bool isWord(const QList<Token>& tokens, qsizetype i, const char* word)
{
    return i >= 0 && i < tokens.size() && tokens.at(i).kind == Token::Word
           && tokens.at(i).text == QLatin1String(word);
}

bool isSymbol(const QList<Token>& tokens, qsizetype i, const char* symbol)
{
    return i >= 0 && i < tokens.size() && tokens.at(i).kind == Token::Symbol
           && tokens.at(i).text == QLatin1String(symbol);
}

// What stands before the "(" at `open`.
enum class Callee {
    None,    // no function: a word that calls nothing, a type, a column list
    Builtin, // a name the server provides itself, without its database
    Other,   // a stored or loadable function, or a sequence
};

Callee calleeAt(const QList<Token>& tokens, qsizetype open)
{
    const qsizetype name = open - 1;
    if (name < 0)
        return Callee::None;
    const Token& token = tokens.at(name);
    if (token.kind != Token::Word && token.kind != Token::QuotedName && token.kind != Token::DoubleQuoted)
        return Callee::None;
    // "AS d (a, b)" names the columns of a derived table; "AS DECIMAL(10,2)" is a type.
    if (isWord(tokens, name - 1, "AS"))
        return Callee::None;
    // A name with its database is a stored function whatever it is called.
    if (isSymbol(tokens, name - 1, "."))
        return Callee::Other;
    // Quoted, it is a name the server never takes for its own ("..." is one
    // under ANSI_QUOTES; otherwise a string before "(" is not valid SQL).
    if (token.kind != Token::Word)
        return Callee::Other;
    if (token.text == QLatin1String("NEXTVAL") || token.text == QLatin1String("LASTVAL")
        || token.text == QLatin1String("SETVAL"))
        return Callee::Other;
    return builtinNameSet().contains(token.text) ? Callee::Builtin : Callee::Other;
}

} // namespace

QString storedFunctionsStatement()
{
    return QStringLiteral("SELECT ROUTINE_NAME FROM information_schema.ROUTINES "
                          "WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_TYPE = 'FUNCTION'");
}

bool isServerBuiltinName(QStringView name)
{
    return builtinNameSet().contains(name.toString().toUpper());
}

namespace {

// The ASCII letters `word` (upper case) at `at`, in any letter case.
bool wordAt(QByteArrayView text, qsizetype at, const char* word)
{
    for (qsizetype k = 0; word[k]; ++k) {
        if (at + k >= text.size() || char(SqlUnits::upper(SqlUnits::of(text[at + k]))) != word[k])
            return false;
    }
    return true;
}

// Whether a "(" of the text follows a name other than VALUES or VALUE:
// only then may it call a function. Read from one "(" to the next, quotes
// not told apart: a text of literals alone (a dump's INSERT) is passed over
// at once, and anything else is read token by token.
bool mayCallCode(QByteArrayView text)
{
    using SqlUnits::isBlank;
    using SqlUnits::of;
    const char* const start = text.data();
    const char* const stop = start + text.size();
    for (const char* open = start; (open = static_cast<const char*>(std::memchr(open, '(', size_t(stop - open))));
         ++open) {
        const char* end = open;
        while (end > start && isBlank(of(end[-1])))
            --end;
        const char* begin = end;
        while (begin > start && SqlUnits::isWordUnit(of(begin[-1])))
            --begin;
        if (begin == end) {
            if (end > start && (end[-1] == '`' || end[-1] == '"'))
                return true;
            continue;
        }
        const qsizetype at = begin - start;
        const qsizetype length = end - begin;
        if (!((length == 6 && wordAt(text, at, "VALUES")) || (length == 5 && wordAt(text, at, "VALUE"))))
            return true;
    }
    return false;
}

} // namespace

bool repeatingChangesData(QStringView statement, const RepetitionContext& context)
{
    const Tokens tokens = tokensOf(statement, context.backslashEscapes);
    // Read in another quoting mode than the server's, anything may hide in
    // the quote that never closes.
    if (tokens.unterminated)
        return true;
    const QList<Token>& list = tokens.list;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (isSymbol(list, i, ":="))
            return true;
        if (isSymbol(list, i, "(")) {
            const Callee callee = calleeAt(list, i);
            if (callee == Callee::Other
                || (callee == Callee::Builtin && context.storedFunctions.contains(list.at(i - 1).text)))
                return true;
        }
        if ((isWord(list, i, "NEXT") || isWord(list, i, "PREVIOUS")) && isWord(list, i + 1, "VALUE")
            && isWord(list, i + 2, "FOR"))
            return true;
    }
    return false;
}

bool callsStoredCode(QByteArrayView statement, bool backslashEscapes)
{
    if (!mayCallCode(statement))
        return false;
    // Read as the tokens come, the last few kept: a long INSERT is read
    // without a list of its tokens. Only what calleeAt() looks at is kept
    // of a symbol.
    static const QString dot = QStringLiteral(".");
    static const QString open = QStringLiteral("(");
    SqlScanOptions options;
    options.backslashEscapes = backslashEscapes;
    SqlScanner<char> scanner(statement.data(), statement.size(), options);
    QList<Token> window;
    SqlToken token;
    while (scanner.nextToken(token)) {
        Token next{Token::Symbol, QString()};
        switch (token.kind) {
        case SqlToken::Word:
            next = {Token::Word, QString::fromUtf8(scanner.textOf(token)).toUpper()};
            break;
        case SqlToken::Number:
            next.kind = Token::Number;
            break;
        case SqlToken::String:
        case SqlToken::QuotedName: {
            const char quote = statement.at(token.begin);
            next.kind = quote == '`' ? Token::QuotedName : quote == '"' ? Token::DoubleQuoted : Token::Literal;
            break;
        }
        case SqlToken::Symbol:
            if (scanner.isSymbol(token, "."))
                next.text = dot;
            else if (scanner.isSymbol(token, "("))
                next.text = open;
            break;
        case SqlToken::StatementEnd:
        case SqlToken::DelimiterCommand:
        case SqlToken::LineCommand:
            break;
        }
        window.append(next);
        if (next.text == open && calleeAt(window, window.size() - 1) == Callee::Other)
            return true;
        if (window.size() > 3)
            window.removeFirst();
    }
    return scanner.metUnterminated();
}

QSet<QString> builtinNamesCalled(QStringView statement, bool backslashEscapes)
{
    const Tokens tokens = tokensOf(statement, backslashEscapes);
    QSet<QString> names;
    const QList<Token>& list = tokens.list;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (isSymbol(list, i, "(") && calleeAt(list, i) == Callee::Builtin)
            names.insert(list.at(i - 1).text);
    }
    return names;
}

namespace {

// The server's functions that keep something for the session: its named
// locks, and LAST_INSERT_ID(value), which sets what LAST_INSERT_ID() reads.
bool keepsSomethingForTheSession(const QList<Token>& tokens, qsizetype open)
{
    const QString& name = tokens.at(open - 1).text;
    if (name == QLatin1String("GET_LOCK") || name == QLatin1String("RELEASE_LOCK")
        || name == QLatin1String("RELEASE_ALL_LOCKS"))
        return true;
    return name == QLatin1String("LAST_INSERT_ID") && !isSymbol(tokens, open + 1, ")");
}

// The statement `tokens[begin, end)` as one that only reads, after any
// SET STATEMENT ... FOR and opening parentheses.
bool startsAsPlainRead(const QList<Token>& tokens, qsizetype begin, qsizetype end)
{
    qsizetype i = begin;
    if (isWord(tokens, i, "SET") && isWord(tokens, i + 1, "STATEMENT")) {
        int depth = 0;
        for (i += 2; i < end; ++i) {
            if (isSymbol(tokens, i, "("))
                ++depth;
            else if (isSymbol(tokens, i, ")"))
                --depth;
            else if (depth == 0 && isWord(tokens, i, "FOR"))
                break;
        }
        ++i;
    }
    while (isSymbol(tokens, i, "("))
        ++i;
    if (i >= end || tokens.at(i).kind != Token::Word)
        return false;
    const QString& first = tokens.at(i).text;
    if (first == QLatin1String("DESCRIBE") || first == QLatin1String("DESC") || first == QLatin1String("EXPLAIN"))
        return !isWord(tokens, i + 1, "ANALYZE");
    if (first == QLatin1String("WITH")) {
        // A common table expression before a statement that writes.
        for (qsizetype k = i + 1; k < end; ++k) {
            const bool writes = isWord(tokens, k, "INSERT") || isWord(tokens, k, "UPDATE")
                                || isWord(tokens, k, "DELETE") || isWord(tokens, k, "REPLACE");
            if (writes && !isSymbol(tokens, k + 1, "("))
                return false;
        }
        return true;
    }
    return first == QLatin1String("SELECT") || first == QLatin1String("SHOW") || first == QLatin1String("VALUES")
           || first == QLatin1String("HELP") || first == QLatin1String("USE");
}

} // namespace

bool statementLeavesSessionState(QStringView text, bool backslashEscapes)
{
    const Tokens tokens = tokensOf(text, backslashEscapes);
    if (tokens.unterminated)
        return true;
    const QList<Token>& list = tokens.list;
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= list.size(); ++i) {
        if (i < list.size() && !isSymbol(list, i, ";"))
            continue;
        // One statement: [begin, i).
        if (i > begin && !startsAsPlainRead(list, begin, i))
            return true;
        begin = i + 1;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (isSymbol(list, i, ":=") || isWord(list, i, "INTO") || isWord(list, i, "SQL_CALC_FOUND_ROWS"))
            return true;
        if ((isWord(list, i, "NEXT") || isWord(list, i, "PREVIOUS")) && isWord(list, i + 1, "VALUE")
            && isWord(list, i + 2, "FOR"))
            return true;
        if (!isSymbol(list, i, "("))
            continue;
        const Callee callee = calleeAt(list, i);
        if (callee == Callee::Other || (callee == Callee::Builtin && keepsSomethingForTheSession(list, i)))
            return true;
    }
    return false;
}
