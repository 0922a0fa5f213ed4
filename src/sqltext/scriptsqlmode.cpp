#include "sqltext/scriptsqlmode.h"

#include "sqltext/sqlscanner.h"

namespace {

// The bits of sql_mode's number that read text otherwise: ANSI_QUOTES, the
// modes that hold it (POSTGRESQL, ORACLE, MSSQL, DB2, MAXDB, ANSI), and
// NO_BACKSLASH_ESCAPES.
constexpr quint64 ansiQuotesBits = (quint64(1) << 2) | (quint64(1) << 8) | (quint64(1) << 9) | (quint64(1) << 10)
    | (quint64(1) << 11) | (quint64(1) << 12) | (quint64(1) << 18);
constexpr quint64 noBackslashEscapesBit = quint64(1) << 20;

// A name as the server compares it: ASCII letters in lower case.
QByteArray lowered(const QByteArray& text)
{
    return text.toLower();
}

QByteArray lowered(const QString& text)
{
    QString copy = text;
    for (QChar& c : copy) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return copy.toUtf8();
}

// The mode that a list of mode names ("no_backslash_escapes,ansi") sets.
ScriptSqlMode::Mode modeOfNames(const QByteArray& names)
{
    ScriptSqlMode::Mode mode;
    for (const QByteArray& name : names.split(',')) {
        if (name == "no_backslash_escapes")
            mode.escapes = false;
        for (const char* quoting : {"ansi_quotes", "ansi", "db2", "maxdb", "mssql", "oracle", "postgresql"}) {
            if (name == quoting)
                mode.ansiQuotes = true;
        }
    }
    return mode;
}

// What the value of an assignment to sql_mode says of reading text.
struct ModeValue
{
    bool known = false; // false: an expression the reader does not follow
    ScriptSqlMode::Mode mode;
};

// One SET statement read from its start, an assignment at a time, in the
// scanner's tokens.
template<typename Char>
class SetStatement
{
public:
    SetStatement(const Char* data, qsizetype size, ScriptSqlMode::Mode mode)
        : m_scanner(data, size, options(mode))
    {
        advance();
    }

    // Past "SET": false for any other statement. A text of several
    // statements (under a DELIMITER of the script's own) is read one after
    // the other.
    bool open()
    {
        while (m_has && m_token.kind == SqlToken::StatementEnd)
            advance();
        if (!m_has)
            return false;
        const bool set = m_scanner.isWord(m_token, "SET");
        m_global = false;
        if (set)
            advance();
        return set;
    }

    // The next assignment's target: a system variable ("sql_mode") with its
    // scope, or a user variable ("@name"); false when there is none (the end
    // of the statement, or a SET of another form: NAMES, PASSWORD,
    // TRANSACTION, ...).
    bool target(QByteArray* name, bool* global)
    {
        if (systemVariable()) {
            QByteArray first = word();
            m_global = false;
            if (adjacentSymbol(".")) {
                advance();
                m_global = first == "global";
                first = word();
            }
            *name = first;
        } else if (symbol("@")) {
            advance();
            *name = '@' + userVariable();
        } else {
            QByteArray first = word();
            while (first == "global" || first == "session" || first == "local") {
                m_global = first == "global";
                first = word();
            }
            *name = first;
        }
        *global = m_global;
        if (name->isEmpty() || *name == "@")
            return false;
        if (m_has && (m_scanner.isSymbol(m_token, "=") || m_scanner.isSymbol(m_token, ":="))) {
            advance();
            return true;
        }
        return false;
    }

    // To the end of the statement.
    void skipStatement()
    {
        while (m_has && m_token.kind != SqlToken::StatementEnd)
            advance();
    }

    // The assigned value, up to the comma before the next assignment (or
    // the statement's end): what it says of the mode.
    ModeValue value(const QHash<QByteArray, ScriptSqlMode::Mode>& variables, ScriptSqlMode::Mode start,
                    ScriptSqlMode::Mode current)
    {
        ModeValue result;
        if (m_has && m_token.kind == SqlToken::Word && isText(m_next)) {
            // A character set introducer: _utf8mb4'...', N'...'.
            if (m_scanner.textOf(m_token).at(0) == '_'
                || (m_next.begin == m_token.end && (m_scanner.isWord(m_token, "N"))))
                advance();
        }
        if (m_has && m_token.kind == SqlToken::String) {
            // Strings side by side are one: 'NO_BACKSLASH_ESCAPES,' 'ANSI'.
            auto text = m_scanner.unquoted(m_token);
            for (advance(); m_has && m_token.kind == SqlToken::String; advance())
                text += m_scanner.unquoted(m_token);
            result.known = true;
            result.mode = modeOfNames(lowered(text));
        } else if (m_has && isText(m_token)) {
            result.known = true;
            result.mode = modeOfNames(lowered(m_scanner.unquoted(m_token)));
            advance();
        } else if (systemVariable()) {
            QByteArray first = word();
            bool global = false;
            if (adjacentSymbol(".")) {
                advance();
                global = first == "global";
                first = word();
            }
            result.known = first == "sql_mode";
            result.mode = global ? start : current;
        } else if (symbol("@")) {
            advance();
            result.known = true;
            result.mode = variables.value(userVariable(), start);
        } else if (m_has && m_token.kind == SqlToken::Number) {
            bool ok = false;
            const quint64 bits = m_scanner.textOf(m_token).toULongLong(&ok);
            result.known = ok;
            result.mode.escapes = (bits & noBackslashEscapesBit) == 0;
            result.mode.ansiQuotes = (bits & ansiQuotesBits) != 0;
            advance();
        } else if (const QByteArray bare = word(); !bare.isEmpty()) {
            // DEFAULT, or a mode's name without quotes.
            result.known = true;
            result.mode = bare == "default" ? start : modeOfNames(bare);
        }
        if (m_has && !symbol(",") && m_token.kind != SqlToken::StatementEnd) {
            // More than one plain value: an expression.
            result.known = false;
            skipExpression();
        }
        if (symbol(","))
            advance();
        return result;
    }

private:
    static SqlScanOptions options(ScriptSqlMode::Mode mode)
    {
        SqlScanOptions options;
        options.backslashEscapes = mode.escapes;
        options.ansiQuotes = mode.ansiQuotes;
        return options;
    }

    void advance()
    {
        if (m_has)
            m_previousEnd = m_token.end;
        if (m_hasNext) {
            m_token = m_next;
            m_has = true;
        } else {
            m_has = m_scanner.nextToken(m_token);
        }
        m_hasNext = m_has && m_scanner.nextToken(m_next);
        if (!m_hasNext)
            m_next = SqlToken();
    }

    bool symbol(const char* text) const { return m_has && m_scanner.isSymbol(m_token, text); }
    bool adjacentSymbol(const char* text) const { return symbol(text) && m_token.begin == m_previousEnd; }

    // A quoted text as a value: a string, or "..." as a name under ANSI_QUOTES.
    bool isText(const SqlToken& token) const
    {
        return token.kind == SqlToken::String || (token.kind == SqlToken::QuotedName && m_scanner.quoteOf(token) == u'"');
    }

    // "@@" at the cursor, the cursor after it.
    bool systemVariable()
    {
        if (!symbol("@") || !m_hasNext || !m_scanner.isSymbol(m_next, "@") || m_next.begin != m_token.end)
            return false;
        advance();
        advance();
        return true;
    }

    // The word at the cursor, lower-cased; empty when there is none.
    QByteArray word()
    {
        if (!m_has || m_token.kind != SqlToken::Word)
            return QByteArray();
        const QByteArray text = lowered(m_scanner.textOf(m_token));
        advance();
        return text;
    }

    // A user variable's name after its "@": quoted, or the words, numbers
    // and dots that follow it without a blank.
    QByteArray userVariable()
    {
        if (m_has && (m_token.kind == SqlToken::String || m_token.kind == SqlToken::QuotedName)) {
            const QByteArray text = lowered(m_scanner.unquoted(m_token));
            advance();
            return text;
        }
        QByteArray text;
        qsizetype end = m_has ? m_token.begin : 0;
        while (m_has && m_token.begin == end
               && (m_token.kind == SqlToken::Word || m_token.kind == SqlToken::Number || symbol("."))) {
            text += lowered(m_scanner.textOf(m_token));
            end = m_token.end;
            advance();
        }
        return text;
    }

    // To the comma that ends this assignment, through parentheses.
    void skipExpression()
    {
        int depth = 0;
        while (m_has && m_token.kind != SqlToken::StatementEnd) {
            if (symbol("("))
                ++depth;
            else if (symbol(")"))
                --depth;
            else if (symbol(",") && depth <= 0)
                return;
            advance();
        }
    }

    SqlScanner<Char> m_scanner;
    SqlToken m_token;      // the token at the cursor, when m_has
    SqlToken m_next;       // the one after it, when m_hasNext
    bool m_has = false;
    bool m_hasNext = false;
    qsizetype m_previousEnd = -1; // where the token before the cursor ended
    bool m_global = false; // a scope keyword holds for the assignments after it
};

} // namespace

ScriptSqlMode::ScriptSqlMode(bool backslashEscapes, bool ansiQuotes)
    : m_start{backslashEscapes, ansiQuotes}
    , m_mode(m_start)
{
}

ScriptSqlMode::Mode ScriptSqlMode::modeOf(QStringView sqlMode)
{
    return modeOfNames(lowered(sqlMode.toString()));
}

bool ScriptSqlMode::readsAlike(QByteArrayView statement, Mode a, Mode b)
{
    if (a.escapes != b.escapes && statement.contains('\\'))
        return false;
    return a.ansiQuotes == b.ansiQuotes || !statement.contains('"');
}

bool ScriptSqlMode::note(QByteArrayView statement)
{
    return noteUnits(statement.data(), statement.size());
}

bool ScriptSqlMode::note(QStringView statement)
{
    return noteUnits(statement.data(), statement.size());
}

template<typename Char>
bool ScriptSqlMode::noteUnits(const Char* data, qsizetype size)
{
    const Mode before = m_mode;
    // The statement reads under the mode the statements before it left.
    SetStatement<Char> set(data, size, before);
    while (set.open()) {
        QByteArray name;
        bool global = false;
        // Assignments take effect one after the other: in "SET @old =
        // @@sql_mode, sql_mode = '...'" the variable keeps the mode before.
        while (set.target(&name, &global)) {
            const ModeValue value = set.value(m_variables, m_start, m_mode);
            if (name.startsWith('@')) {
                if (value.known)
                    m_variables.insert(name.mid(1), value.mode);
                else
                    m_variables.remove(name.mid(1));
            } else if (name == "sql_mode" && !global && value.known) {
                m_mode = value.mode;
            }
        }
        // On to the next statement of the text, if any.
        set.skipStatement();
    }
    return !(m_mode == before);
}
