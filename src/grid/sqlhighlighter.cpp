/*
 * Colours SQL in a QTextDocument by listening to its contentsChange and writing format ranges
 * straight into each changed block's layout. Each line is coloured on its own, with nothing
 * carried over from the line before. formatRanges marks every character with a kind, rule by rule,
 * with later rules overwriting earlier ones, and then merges equal runs into ranges.
 * highlightBlock keeps any text an input method is composing, skips lines whose formats are
 * unchanged, and marks changed lines dirty so they are redrawn. Turning the highlighter inactive
 * clears every colour, and a theme reload rebuilds the formats and recolours every line.
 */
#include "grid/sqlhighlighter.h"

#include "grid/sqllinescan.h"
#include "widgets/themecolors.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// Whole words cannot overlap, so one alternation per word list colours
// exactly what one rule per word would, with a single pass over the line.
QString wordAlternation(const QStringList& words)
{
    // For example, \b(?:SELECT|FROM|...)\b. The words are joined as they stand, so none may
    // contain a regular-expression metacharacter.
    return QStringLiteral("\\b(?:") + words.join(QLatin1Char('|')) + QStringLiteral(")\\b");
}

QTextCharFormat foregroundFormat(const ThemeColorPair& colour)
{
    QTextCharFormat format;
    format.setForeground(QColor(themeColor(colour)));
    return format;
}

} // namespace

SqlHighlighter::SqlHighlighter(QTextDocument* document)
    : QObject(document)
    , m_document(document)
{
    // Both lists are static, so they are built once however many editors are made.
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

    setThemeFormats();

    const auto caseInsensitive = QRegularExpression::CaseInsensitiveOption;
    // Case-insensitive, so "select" and "Select" are coloured as SELECT is.
    m_wordRules = {
        {QRegularExpression(wordAlternation(keywords), caseInsensitive), Keyword},
        {QRegularExpression(wordAlternation(functions), caseInsensitive), Function},
    };
    // Compiles each pattern now rather than on its first match.
    for (HighlightRule& rule : m_wordRules)
        rule.pattern.optimize();

    connect(document, &QTextDocument::contentsChange, this, &SqlHighlighter::onContentsChange);
    // Text already in the document is coloured at once; later edits arrive through
    // onContentsChange.
    if (!document->isEmpty())
        rehighlight();
}

void SqlHighlighter::setThemeFormats()
{
    m_formats[Keyword] = foregroundFormat(syntaxKeyword);
    // Keywords alone are bold as well as coloured.
    m_formats[Keyword].setFontWeight(QFont::Bold);
    m_formats[Function] = foregroundFormat(syntaxFunction);
    m_formats[Number] = foregroundFormat(syntaxNumber);
    m_formats[String] = foregroundFormat(syntaxString);
    m_formats[Identifier] = foregroundFormat(syntaxVar);
    m_formats[Comment] = foregroundFormat(syntaxComment);
}

void SqlHighlighter::reloadTheme()
{
    setThemeFormats();
    rehighlight();
}

void SqlHighlighter::rehighlight()
{
    // Recolours every line, for a theme or activity change where every format may differ.
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        highlightBlock(block);
}

void SqlHighlighter::setActive(bool active)
{
    // Avoids a pass over the whole document when nothing changes.
    if (m_active == active)
        return;
    m_active = active;
    rehighlight();
}

void SqlHighlighter::onContentsChange(int from, int charsRemoved, int charsAdded)
{
    // Every line the change touched; a removal may have joined the line
    // after it to the last one.
    QTextBlock block = m_document->findBlock(from);
    // The end of the inserted text, plus one character after a removal. A position past the
    // document's end finds an invalid block, hence the fallback to the last block.
    QTextBlock last = m_document->findBlock(from + charsAdded + (charsRemoved > 0 ? 1 : 0));
    if (!last.isValid())
        last = m_document->lastBlock();
    while (block.isValid()) {
        highlightBlock(block);
        if (block == last)
            break;
        block = block.next();
    }
}

void SqlHighlighter::highlightBlock(const QTextBlock& block)
{
    QTextLayout* layout = block.layout();
    // A block without a layout has nothing to format.
    if (!layout)
        return;
    QList<QTextLayout::FormatRange> ranges;
    if (m_active)
        ranges = formatRanges(block.text());
    // Text being composed by an input method sits inside the layout's text
    // but not the block's: the colours after it move along, and its own
    // formats stay.
    const int preeditStart = layout->preeditAreaPosition();
    const int preeditLength = int(layout->preeditAreaText().size());
    if (preeditLength > 0) {
        // Shifts the computed ranges past the composed text. With composition at 5 and length 2, a
        // range starting at 7 moves to 9, and a range starting at 3 and reaching 5 grows by 2 to
        // span it.
        for (QTextLayout::FormatRange& range : ranges) {
            if (range.start >= preeditStart)
                range.start += preeditLength;
            else if (range.start + range.length >= preeditStart)
                range.length += preeditLength;
        }
        const QList<QTextLayout::FormatRange> current = layout->formats();
        // Formats lying wholly inside the composed text are the input method's own and are kept.
        for (const QTextLayout::FormatRange& range : current) {
            if (range.start >= preeditStart && range.start + range.length <= preeditStart + preeditLength)
                ranges.append(range);
        }
    }
    // Unchanged formats, as when typing inside a plain word, cost neither a relayout nor a
    // repaint.
    if (layout->formats() == ranges)
        return;
    layout->setFormats(ranges);
    // Makes the document lay this block out and repaint it with the new formats.
    m_document->markContentsDirty(block.position(), block.length());
}

void SqlHighlighter::mark(qsizetype start, qsizetype length, Kind kind)
{
    std::fill_n(m_kinds.begin() + start, length, qint8(kind));
}

QList<QTextLayout::FormatRange> SqlHighlighter::formatRanges(const QString& text)
{
    // Each rule first marks the characters it covers, a later rule
    // overwriting an earlier one; the line then gets one format per run of
    // equal marks.
    const qsizetype length = text.size();
    // One mark per character, Plain to begin with.
    m_kinds.assign(size_t(length), qint8(Plain));
    for (const HighlightRule& rule : std::as_const(m_wordRules)) {
        QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            // Functions are matched after keywords, so a function's mark wins wherever both match.
            mark(match.capturedStart(), match.capturedLength(), rule.kind);
        }
    }
    // Strings and identifiers come after words and numbers, so a keyword or number inside quotes
    // takes the string colour.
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
        // Comments are marked last, so their colour wins over everything the span covers.
        mark(span.start, span.length, Comment);
    }

    QList<QTextLayout::FormatRange> ranges;
    qsizetype runStart = 0;
    // Runs of equal marks become one range each. Marks P K K K P give a single keyword range
    // starting at 1 with length 3; plain runs get no range, so they keep the default format.
    while (runStart < length) {
        const qint8 kind = m_kinds[size_t(runStart)];
        qsizetype runEnd = runStart + 1;
        while (runEnd < length && m_kinds[size_t(runEnd)] == kind)
            ++runEnd;
        if (kind != Plain)
            ranges.append({int(runStart), int(runEnd - runStart), m_formats[kind]});
        runStart = runEnd;
    }
    return ranges;
}
