#include "sql/sqlscript.h"

#include "sql/sqlscanner.h"

namespace {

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

// The statement with a leading "/*!" or "/*M!" and its version digits taken
// off: the server runs what follows when it is recent enough.
QStringView withoutExecutableCommentStart(QStringView text)
{
    if (text.startsWith(QLatin1String("/*!")))
        text = text.mid(3);
    else if (text.startsWith(QLatin1String("/*M!")))
        text = text.mid(4);
    else
        return text;
    qsizetype digits = 0;
    while (digits < text.size() && text[digits].isDigit())
        ++digits;
    return text.mid(digits).trimmed();
}

// True when `text` starts with `word` (any letter case) followed by a blank
// or the end: "USE db" and "USE\tdb", not "USER".
bool startsWithWord(QStringView text, QLatin1String word)
{
    if (!text.startsWith(word, Qt::CaseInsensitive))
        return false;
    return text.size() == word.size() || text[word.size()].isSpace();
}

// The words of the statement's beginning, blanks between them collapsed:
// "CREATE  OR\nREPLACE DATABASE x" reads as "CREATE OR REPLACE DATABASE".
QString leadingWords(QStringView text, int count)
{
    QString words;
    qsizetype i = 0;
    for (int n = 0; n < count; ++n) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        const qsizetype begin = i;
        while (i < text.size() && isIdentifierChar(text[i]))
            ++i;
        if (i == begin)
            break;
        if (!words.isEmpty())
            words.append(QLatin1Char(' '));
        words.append(text.mid(begin, i - begin).toString().toUpper());
    }
    return words;
}

} // namespace

void SqlStatementText::add(const QChar* text, const SqlPiece& piece)
{
    switch (piece.kind) {
    case SqlPiece::Code:
    case SqlPiece::Quoted:
    case SqlPiece::ExecutableComment:
        if (m_firstOffset < 0) {
            for (qsizetype i = piece.begin; i < piece.end; ++i) {
                if (!text[i].isSpace()) {
                    m_firstOffset = i;
                    break;
                }
            }
        }
        if (m_text.capacity() == 0)
            m_text.reserve(512);
        if (m_limit > 0)
            m_text.append(text + piece.begin, qMin(piece.end - piece.begin, qMax<qsizetype>(0, m_limit - m_text.size())));
        else
            m_text.append(text + piece.begin, piece.end - piece.begin);
        break;
    case SqlPiece::Comment:
        separateAfterComment(m_text);
        break;
    case SqlPiece::StatementEnd:
    case SqlPiece::DelimiterCommand:
        break;
    }
}

QString SqlStatementText::take()
{
    const QString statement = m_text.trimmed();
    m_text.truncate(0); // keeps the reserved capacity
    m_firstOffset = -1;
    return statement;
}

QStringList splitSqlStatements(const QString& script)
{
    QStringList statements;
    SqlStatementText current;
    auto endStatement = [&]() {
        const QString text = current.take();
        if (!text.isEmpty())
            statements.append(text);
    };

    SqlScanOptions options;
    options.delimiterCommands = true;
    const QChar* units = script.constData();
    SqlScanner<QChar> scanner(units, script.size(), options);
    SqlPiece piece;
    while (scanner.next(piece)) {
        if (piece.kind == SqlPiece::StatementEnd || piece.kind == SqlPiece::DelimiterCommand)
            endStatement();
        else
            current.add(units, piece);
    }
    endStatement();
    return statements;
}

bool isExecutableStatement(const QString& statement)
{
    const QString text = statement.trimmed();
    if (text.isEmpty())
        return false;
    if (text.startsWith(QLatin1String("/*!")) || text.startsWith(QLatin1String("/*M!")))
        return true;
    return !text.startsWith(QLatin1String("/*"));
}

bool isMaxAllowedPacketStatement(const QString& statement)
{
    const QStringView text = withoutExecutableCommentStart(QStringView(statement).trimmed());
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
    QStringView text = withoutExecutableCommentStart(QStringView(statement).trimmed());
    if (text.endsWith(u';'))
        text.chop(1);
    text = text.trimmed();
    if (startsWithWord(text, QLatin1String("USE")) || text.startsWith(QLatin1String("USE`"), Qt::CaseInsensitive))
        return true;
    const QString words = leadingWords(text, 4);
    if (words.startsWith(QLatin1String("CREATE DATABASE")))
        return true;
    // A script run against a database of the user's choice never removes or
    // replaces a database: a dump of `shop` run into `shop_copy` would drop
    // `shop` itself. SCHEMA is a synonym of DATABASE.
    return words.startsWith(QLatin1String("DROP DATABASE")) || words.startsWith(QLatin1String("DROP SCHEMA"))
        || words.startsWith(QLatin1String("CREATE OR REPLACE DATABASE"))
        || words.startsWith(QLatin1String("CREATE OR REPLACE SCHEMA"));
}

bool commitsImplicitly(const QString& statement)
{
    const QStringView text = withoutExecutableCommentStart(QStringView(statement).trimmed());
    const QString words = leadingWords(text, 2);
    const QString first = words.section(QLatin1Char(' '), 0, 0);
    if (first == QLatin1String("CREATE") || first == QLatin1String("DROP"))
        return words != first + QLatin1String(" TEMPORARY");
    return first == QLatin1String("ALTER") || first == QLatin1String("RENAME") || first == QLatin1String("TRUNCATE")
        || first == QLatin1String("LOCK") || first == QLatin1String("UNLOCK");
}

bool isCallStatement(const QString& statement)
{
    return leadingWords(withoutExecutableCommentStart(QStringView(statement).trimmed()), 1) == QLatin1String("CALL");
}
