#include "grid/querypaging.h"

#include "grid/querystatements.h"
#include "sqltext/sqlscanner.h"

#include <QStringList>

namespace {

// The first statement of the text cut where its last code ends, and the
// upper-cased words of its code (quoted text and comments left out, the
// code of executable comments read as code).
struct FirstStatement
{
    QString text;
    QStringList words;
};

FirstStatement readFirstStatement(const QString& text, bool backslashEscapes)
{
    FirstStatement first;
    SqlScanOptions options;
    options.delimiterCommands = true;
    options.backslashEscapes = backslashEscapes;
    SqlScanner<QChar> scanner(text.constData(), text.size(), options);
    SqlToken token;
    qsizetype end = 0;
    while (scanner.nextToken(token) && token.kind != SqlToken::StatementEnd
           && token.kind != SqlToken::DelimiterCommand) {
        end = token.outerEnd;
        if (token.kind == SqlToken::Word)
            first.words.append(scanner.textOf(token).toUpper());
    }
    first.text = text.left(end);
    return first;
}

bool containsSequence(const QStringList& words, std::initializer_list<const char*> sequence)
{
    const qsizetype length = qsizetype(sequence.size());
    for (qsizetype i = 0; i + length <= words.size(); ++i) {
        qsizetype k = 0;
        for (const char* word : sequence) {
            if (words.at(i + k) != QLatin1String(word))
                break;
            ++k;
        }
        if (k == length)
            return true;
    }
    return false;
}

// A clause that paging would break or that makes the statement more than a
// read of rows: LIMIT in any form (as the letters appear anywhere, even in
// a name or a string), INTO, FOR UPDATE / FOR SHARE / LOCK IN SHARE MODE and
// FETCH FIRST / NEXT.
bool carriesItsOwnLimit(const FirstStatement& statement)
{
    const QStringList& words = statement.words;
    return statement.text.contains(QLatin1String("LIMIT"), Qt::CaseInsensitive)
           || words.contains(QLatin1String("INTO")) || containsSequence(words, {"FOR", "UPDATE"})
           || containsSequence(words, {"FOR", "SHARE"}) || containsSequence(words, {"LOCK", "IN", "SHARE", "MODE"})
           || containsSequence(words, {"FETCH", "FIRST"}) || containsSequence(words, {"FETCH", "NEXT"});
}

// Whether the statement's one run may be its first page: a LIMIT changes
// how often it evaluates what it calls, which matters only for what does
// more than compute a value (an assignment, a sequence, a named lock, the
// insert id set, a stored function). Reading a user variable is fine here;
// a later page runs it again only as ProvenReRun proves it.
bool pagingChangesNothing(const QString& statement, bool backslashEscapes)
{
    PurityQuoting quoting;
    quoting.backslashEscapes = backslashEscapes;
    const PurityReading reading = readStatementPurity(statement, PurityScope::Paging, quoting);
    if (reading.impure)
        return false;
    for (const SqlFunctionCall& call : reading.functions) {
        if (!call.builtinNamed)
            return false;
    }
    return true;
}

} // namespace

QueryPaging::QueryPaging(const UserSql& sql, bool backslashEscapes)
{
    const QString text = sql.text().toString();
    m_runText = text.endsWith(QLatin1Char(';')) ? UserSql(text.chopped(1)) : sql;
    if (!text.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)
        || QueryStatements::read(text, backslashEscapes).size() != 1)
        return;
    const FirstStatement first = readFirstStatement(text, backslashEscapes);
    m_statement = UserSql(first.text);
    if (carriesItsOwnLimit(first))
        m_mode = Mode::CustomLimit;
    else if (pagingChangesNothing(first.text, backslashEscapes))
        m_mode = Mode::Paged;
}

UserSql QueryPaging::pageStatement(int page, int pageSize) const
{
    if (m_mode != Mode::Paged)
        return m_runText;
    // Concatenated, never through QString::arg: "%1" in the user's text
    // stays as typed.
    return UserSql::around(u"", m_statement,
                           QStringLiteral("\nLIMIT ") + QString::number(pageSize) + QStringLiteral(" OFFSET ")
                               + QString::number(qint64(page - 1) * pageSize));
}

UserSql QueryPaging::countStatement() const
{
    if (m_mode != Mode::Paged)
        return UserSql();
    return UserSql::around(u"SELECT COUNT(*) FROM (\n", m_statement, u"\n) AS _cnt_alias");
}
