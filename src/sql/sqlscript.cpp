#include "sql/sqlscript.h"

namespace {

// After "--" the server wants a blank or a control character (or the end of
// the text) before it reads a comment: "a--1" is a minus a negative one.
bool opensDashComment(const QChar* units, qsizetype count, qsizetype i)
{
    if (i + 2 >= count)
        return true;
    const char16_t after = units[i + 2].unicode();
    return after <= 32 || after == 127;
}

// Position of the first "*/" at or after `from`, or -1.
qsizetype findCommentEnd(const QChar* units, qsizetype count, qsizetype from)
{
    for (qsizetype j = from; j + 1 < count; ++j) {
        if (units[j] == u'*' && units[j + 1] == u'/')
            return j;
    }
    return -1;
}

// A dropped comment separates what stands on either side of it.
void separateAfterComment(QString& statement)
{
    if (!statement.isEmpty() && !statement.back().isSpace())
        statement.append(QLatin1Char(' '));
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

} // namespace

QStringList splitSqlStatements(const QString& script)
{
    QStringList statements;
    QString current;
    current.reserve(512);

    bool inLineComment = false;
    bool escapeNext = false;
    bool inSingleQuote = false;
    bool inDoubleQuote = false;
    bool inBacktick = false;

    auto endStatement = [&]() {
        const QString text = current.trimmed();
        if (!text.isEmpty())
            statements.append(text);
        current.truncate(0); // keeps the reserved capacity
    };

    const QChar* units = script.constData();
    const qsizetype count = script.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QChar c = units[i];

        if (inLineComment) {
            if (c == u'\n' || c == u'\r')
                inLineComment = false;
            continue;
        }
        if (escapeNext) {
            current.append(c);
            escapeNext = false;
            continue;
        }
        if (c == u'\\' && (inSingleQuote || inDoubleQuote)) {
            current.append(c);
            escapeNext = true;
            continue;
        }

        if (!inSingleQuote && !inDoubleQuote && !inBacktick) {
            const bool hasNext = i + 1 < count;
            if (c == u'-' && hasNext && units[i + 1] == u'-' && opensDashComment(units, count, i)) {
                separateAfterComment(current);
                inLineComment = true;
                ++i;
                continue;
            }
            if (c == u'#') {
                separateAfterComment(current);
                inLineComment = true;
                continue;
            }
            if (c == u'/' && hasNext && units[i + 1] == u'*') {
                if (i + 2 < count && units[i + 2] == u'!') {
                    // Versioned comment: the server runs its content, so it
                    // is kept whole, ";" included.
                    const qsizetype close = findCommentEnd(units, count, i + 3);
                    const qsizetype end = close < 0 ? count : close + 2;
                    current.append(units + i, end - i);
                    i = end - 1;
                } else {
                    const qsizetype close = findCommentEnd(units, count, i + 2);
                    separateAfterComment(current);
                    i = close < 0 ? count - 1 : close + 1;
                }
                continue;
            }
        }

        if (c == u'\'' && !inDoubleQuote && !inBacktick) {
            if (inSingleQuote && i + 1 < count && units[i + 1] == u'\'') {
                current.append(c);
                current.append(c);
                ++i;
                continue;
            }
            inSingleQuote = !inSingleQuote;
        } else if (c == u'"' && !inSingleQuote && !inBacktick) {
            inDoubleQuote = !inDoubleQuote;
        } else if (c == u'`' && !inSingleQuote && !inDoubleQuote) {
            inBacktick = !inBacktick;
        } else if (c == u';' && !inSingleQuote && !inDoubleQuote && !inBacktick) {
            endStatement();
            continue;
        }
        current.append(c);
    }
    endStatement();
    return statements;
}

bool isExecutableStatement(const QString& statement)
{
    const QString text = statement.trimmed();
    if (text.isEmpty())
        return false;
    if (text.startsWith(QLatin1String("/*")) && !text.startsWith(QLatin1String("/*!")))
        return false;
    return true;
}

bool isMaxAllowedPacketStatement(const QString& statement)
{
    QStringView text = QStringView(statement).trimmed();
    if (text.startsWith(QLatin1String("/*!"))) {
        text = text.mid(3);
        qsizetype digits = 0;
        while (digits < text.size() && text[digits].isDigit())
            ++digits;
        text = text.mid(digits).trimmed();
    }
    // Only a SET statement tunes the variable; an INSERT whose data merely
    // mentions it is data.
    if (!text.startsWith(QLatin1String("SET"), Qt::CaseInsensitive))
        return false;
    if (text.size() > 3 && isIdentifierChar(text[3]))
        return false;
    return text.contains(QLatin1String("max_allowed_packet"), Qt::CaseInsensitive);
}

bool isUseOrCreateDatabaseStatement(const QString& statement)
{
    QStringView text = QStringView(statement).trimmed();
    if (text.startsWith(QLatin1String("/*!")))
        text = text.mid(3).trimmed();
    if (text.endsWith(u';'))
        text.chop(1);
    text = text.trimmed();
    return text.compare(QLatin1String("USE"), Qt::CaseInsensitive) == 0
        || text.startsWith(QLatin1String("USE "), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("USE`"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("CREATE DATABASE"), Qt::CaseInsensitive);
}
