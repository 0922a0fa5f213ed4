#include "sqltext/scriptsqlmode.h"

#include "sqltext/sqltextunits.h"

namespace {

// The bit of NO_BACKSLASH_ESCAPES in sql_mode's number.
constexpr quint64 noBackslashEscapesBit = quint64(1) << 20;

using SqlTextUnits::isBlankUnit;
using SqlTextUnits::isWordUnit;
using SqlTextUnits::unitOf;

char lowerAscii(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char(c + 32);
    return c < 0x80 ? char(c) : '?';
}

// What the value of an assignment to sql_mode says of backslashes.
struct ModeValue
{
    bool known = false; // false: an expression the reader does not follow
    bool escapes = true;
};

// One SET statement read from its start, an assignment at a time.
template<typename Char>
class SetStatement
{
public:
    SetStatement(const Char* data, qsizetype size)
        : m_data(data)
        , m_size(size)
    {
    }

    // Past "SET" (or "/*!NNNNN SET ... */"): false for any other statement.
    bool open()
    {
        skipBlanks();
        if (startsWith("/*!") || startsWith("/*M!")) {
            m_i += at(m_i + 2) == u'!' ? 3 : 4;
            while (at(m_i) >= u'0' && at(m_i) <= u'9')
                ++m_i;
            qsizetype end = m_size;
            while (end > m_i && isBlankUnit(at(end - 1)))
                --end;
            if (end - m_i < 2 || at(end - 2) != u'*' || at(end - 1) != u'/')
                return false;
            m_size = end - 2;
            skipBlanks();
        }
        return word() == "set";
    }

    // The next assignment's target: a system variable ("sql_mode") with its
    // scope, or a user variable ("@name"); false when there is none (the end,
    // or a SET of another form: NAMES, PASSWORD, TRANSACTION, ...).
    bool target(QByteArray* name, bool* global)
    {
        skipBlanks();
        if (startsWith("@@")) {
            m_i += 2;
            QByteArray first = word();
            if (at(m_i) == u'.') {
                ++m_i;
                m_global = first == "global";
                first = word();
            } else {
                m_global = false;
            }
            *name = first;
        } else if (at(m_i) == u'@') {
            ++m_i;
            *name = '@' + userVariable();
        } else {
            QByteArray first = word();
            while (first == "global" || first == "session" || first == "local") {
                m_global = first == "global";
                skipBlanks();
                first = word();
            }
            *name = first;
        }
        *global = m_global;
        skipBlanks();
        if (name->isEmpty() || *name == "@")
            return false;
        if (at(m_i) == u'=') {
            ++m_i;
            return true;
        }
        if (at(m_i) == u':' && at(m_i + 1) == u'=') {
            m_i += 2;
            return true;
        }
        return false;
    }

    // The assigned value, up to the comma before the next assignment (or
    // the end): what it says of the mode, read as `escapes` (the mode the
    // statement runs under) lets quotes read.
    ModeValue value(bool escapes, const QHash<QByteArray, bool>& variables, bool start, bool current)
    {
        skipBlanks();
        ModeValue result;
        const qsizetype begin = m_i;
        if (at(m_i) == u'_' || ((at(m_i) == u'N' || at(m_i) == u'n') && isQuote(at(m_i + 1)))) {
            // A character set introducer: _utf8mb4'...', N'...'.
            while (isWordUnit(at(m_i)))
                ++m_i;
        }
        if (isQuote(at(m_i))) {
            const QByteArray text = quoted(escapes);
            result.known = true;
            result.escapes = !text.contains("no_backslash_escapes");
        } else if (startsWith("@@")) {
            m_i += 2;
            QByteArray first = word();
            bool global = false;
            if (at(m_i) == u'.') {
                ++m_i;
                global = first == "global";
                first = word();
            }
            result.known = first == "sql_mode";
            result.escapes = global ? start : current;
        } else if (at(m_i) == u'@') {
            ++m_i;
            result.known = true;
            result.escapes = variables.value(userVariable(), start);
        } else if (at(m_i) >= u'0' && at(m_i) <= u'9') {
            quint64 bits = 0;
            while (at(m_i) >= u'0' && at(m_i) <= u'9')
                bits = bits * 10 + quint64(at(m_i++) - u'0');
            result.known = true;
            result.escapes = (bits & noBackslashEscapesBit) == 0;
        } else if (const QByteArray bare = word(); !bare.isEmpty()) {
            // DEFAULT, or a mode's name without quotes.
            result.known = true;
            result.escapes = bare == "default" ? start : bare != "no_backslash_escapes";
        }
        skipBlanks();
        if (m_i < m_size && at(m_i) != u',') {
            // More than one plain value: an expression.
            result.known = false;
            m_i = begin;
            skipExpression(escapes);
        }
        if (at(m_i) == u',')
            ++m_i;
        return result;
    }

private:
    char16_t at(qsizetype k) const { return k < m_size ? unitOf(m_data[k]) : char16_t(0); }
    static bool isQuote(char16_t c) { return c == u'\'' || c == u'"'; }

    void skipBlanks()
    {
        while (m_i < m_size && isBlankUnit(at(m_i)))
            ++m_i;
    }

    bool startsWith(const char* ascii) const
    {
        for (qsizetype k = 0; ascii[k]; ++k) {
            if (lowerAscii(at(m_i + k)) != lowerAscii(char16_t(ascii[k])) || m_i + k >= m_size)
                return false;
        }
        return true;
    }

    // The word at the cursor, lower-cased; empty when there is none.
    QByteArray word()
    {
        QByteArray text;
        while (m_i < m_size && isWordUnit(at(m_i)))
            text.append(lowerAscii(at(m_i++)));
        return text;
    }

    // A user variable's name after its "@": plain, or quoted.
    QByteArray userVariable()
    {
        if (isQuote(at(m_i)) || at(m_i) == u'`')
            return quoted(true);
        QByteArray text;
        while (m_i < m_size && (isWordUnit(at(m_i)) || at(m_i) == u'.'))
            text.append(lowerAscii(at(m_i++)));
        return text;
    }

    // The quoted text at the cursor, lower-cased, the cursor after it.
    QByteArray quoted(bool escapes)
    {
        const char16_t quote = at(m_i++);
        QByteArray text;
        while (m_i < m_size) {
            const char16_t c = at(m_i++);
            if (c == u'\\' && escapes && quote != u'`') {
                text.append(lowerAscii(at(m_i++)));
            } else if (c == quote) {
                if (at(m_i) != quote)
                    return text;
                text.append(lowerAscii(c));
                ++m_i;
            } else {
                text.append(lowerAscii(c));
            }
        }
        return text;
    }

    // To the comma that ends this assignment, through parentheses and quotes.
    void skipExpression(bool escapes)
    {
        int depth = 0;
        while (m_i < m_size) {
            const char16_t c = at(m_i);
            if (isQuote(c) || c == u'`') {
                quoted(escapes);
                continue;
            }
            if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
            else if (c == u',' && depth <= 0)
                return;
            ++m_i;
        }
    }

    const Char* m_data;
    qsizetype m_size;
    qsizetype m_i = 0;
    bool m_global = false; // a scope keyword holds for the assignments after it
};

} // namespace

ScriptSqlMode::ScriptSqlMode(bool backslashEscapes)
    : m_start(backslashEscapes)
    , m_escapes(backslashEscapes)
{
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
    SetStatement<Char> set(data, size);
    if (!set.open())
        return false;
    const bool before = m_escapes;
    QByteArray name;
    bool global = false;
    // Assignments take effect one after the other: in "SET @old =
    // @@sql_mode, sql_mode = '...'" the variable keeps the mode before.
    while (set.target(&name, &global)) {
        const ModeValue value = set.value(before, m_variables, m_start, m_escapes);
        if (name.startsWith('@')) {
            if (value.known)
                m_variables.insert(name.mid(1), value.escapes);
            else
                m_variables.remove(name.mid(1));
        } else if (name == "sql_mode" && !global && value.known) {
            m_escapes = value.escapes;
        }
    }
    return m_escapes != before;
}
