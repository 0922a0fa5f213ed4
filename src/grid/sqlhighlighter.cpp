#include "grid/sqlhighlighter.h"

#include "core/themecolors.h"
#include "grid/sqllinescan.h"

#include <QColor>
#include <QFont>
#include <QStringList>

#include <algorithm>

namespace {

// Whole words cannot overlap, so one alternation per word list colours
// exactly what one rule per word would, with a single pass over the line.
QString wordAlternation(const QStringList& words)
{
    return QStringLiteral("\\b(?:") + words.join(QLatin1Char('|')) + QStringLiteral(")\\b");
}

QTextCharFormat foregroundFormat(const char* colour)
{
    QTextCharFormat format;
    format.setForeground(QColor(QLatin1String(colour)));
    return format;
}

} // namespace

SqlHighlighter::SqlHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
    static const QStringList keywords{
        QStringLiteral("SELECT"),   QStringLiteral("FROM"),     QStringLiteral("WHERE"),
        QStringLiteral("INSERT"),   QStringLiteral("UPDATE"),   QStringLiteral("DELETE"),
        QStringLiteral("CREATE"),   QStringLiteral("DROP"),     QStringLiteral("TABLE"),
        QStringLiteral("DATABASE"), QStringLiteral("ALTER"),    QStringLiteral("JOIN"),
        QStringLiteral("LEFT"),     QStringLiteral("RIGHT"),    QStringLiteral("INNER"),
        QStringLiteral("OUTER"),    QStringLiteral("ON"),       QStringLiteral("GROUP"),
        QStringLiteral("BY"),       QStringLiteral("ORDER"),    QStringLiteral("HAVING"),
        QStringLiteral("LIMIT"),    QStringLiteral("OFFSET"),   QStringLiteral("SET"),
        QStringLiteral("INTO"),     QStringLiteral("VALUES"),   QStringLiteral("AND"),
        QStringLiteral("OR"),       QStringLiteral("NOT"),      QStringLiteral("NULL"),
        QStringLiteral("IS"),       QStringLiteral("AS"),       QStringLiteral("DISTINCT"),
        QStringLiteral("UNION"),    QStringLiteral("ALL"),      QStringLiteral("EXPLAIN"),
        QStringLiteral("CASE"),     QStringLiteral("WHEN"),     QStringLiteral("THEN"),
        QStringLiteral("ELSE"),     QStringLiteral("END"),      QStringLiteral("IN"),
        QStringLiteral("LIKE"),     QStringLiteral("BETWEEN"),  QStringLiteral("EXISTS"),
        QStringLiteral("DESCRIBE"), QStringLiteral("SHOW"),     QStringLiteral("USE"),
    };
    static const QStringList functions{
        QStringLiteral("COUNT"),    QStringLiteral("SUM"),      QStringLiteral("AVG"),
        QStringLiteral("MIN"),      QStringLiteral("MAX"),      QStringLiteral("CONCAT"),
        QStringLiteral("COALESCE"), QStringLiteral("IFNULL"),   QStringLiteral("NOW"),
        QStringLiteral("DATE"),     QStringLiteral("TIME"),     QStringLiteral("INT"),
        QStringLiteral("VARCHAR"),  QStringLiteral("TEXT"),     QStringLiteral("DATETIME"),
        QStringLiteral("DECIMAL"),
    };

    m_formats[Keyword] = foregroundFormat(syntaxKeyword);
    m_formats[Keyword].setFontWeight(QFont::Bold);
    m_formats[Function] = foregroundFormat(syntaxFunction);
    m_formats[Number] = foregroundFormat(syntaxNumber);
    m_formats[String] = foregroundFormat(syntaxString);
    m_formats[Identifier] = foregroundFormat(syntaxVar);
    m_formats[Comment] = foregroundFormat(syntaxComment);

    const auto caseInsensitive = QRegularExpression::CaseInsensitiveOption;
    m_wordRules = {
        {QRegularExpression(wordAlternation(keywords), caseInsensitive), Keyword},
        {QRegularExpression(wordAlternation(functions), caseInsensitive), Function},
    };
    for (HighlightRule& rule : m_wordRules)
        rule.pattern.optimize();
}

void SqlHighlighter::mark(qsizetype start, qsizetype length, Kind kind)
{
    std::fill_n(m_kinds.begin() + start, length, qint8(kind));
}

void SqlHighlighter::highlightBlock(const QString& text)
{
    // Each rule first marks the characters it covers, a later rule
    // overwriting an earlier one; the line then gets one format per run of
    // equal marks. Formatting every match directly would give the same
    // colours but copy formats over the same characters many times (a dump's
    // values are numbers inside strings), which long lines feel.
    const qsizetype length = text.size();
    m_kinds.assign(size_t(length), qint8(Plain));
    for (const HighlightRule& rule : std::as_const(m_wordRules)) {
        QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            mark(match.capturedStart(), match.capturedLength(), rule.kind);
        }
    }
    for (const SqlSpan& span : sqlNumberSpans(text))
        mark(span.start, span.length, Number);
    for (const QChar quote : {QLatin1Char('\''), QLatin1Char('"')}) {
        for (const SqlSpan& span : sqlQuotedSpans(text, quote))
            mark(span.start, span.length, String);
    }
    for (const SqlSpan& span : sqlQuotedSpans(text, QLatin1Char('`')))
        mark(span.start, span.length, Identifier);
    for (const QStringView marker : {QStringView(u"--"), QStringView(u"#")}) {
        const SqlSpan span = sqlLineCommentSpan(text, marker);
        mark(span.start, span.length, Comment);
    }

    qsizetype runStart = 0;
    while (runStart < length) {
        const qint8 kind = m_kinds[size_t(runStart)];
        qsizetype runEnd = runStart + 1;
        while (runEnd < length && m_kinds[size_t(runEnd)] == kind)
            ++runEnd;
        if (kind != Plain)
            setFormat(int(runStart), int(runEnd - runStart), m_formats[kind]);
        runStart = runEnd;
    }
}
