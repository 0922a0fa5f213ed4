/*
 * Splits a query tab's text into statements by running an SqlScanner over it with delimiter
 * commands on, and cutting each statement from its first non-blank piece to the end of its last
 * code piece. The scanner's own delimiter is recorded with each statement, so a caller can resume
 * read() from `next` after a mode change. split() keeps only the texts, firstLine() names a
 * statement for messages, and isCommit() looks at the first word of its head.
 */
#include "grid/querystatements.h"

#include "sqltext/sqlscanner.h"

namespace QueryStatements {

QList<Statement> read(const QString& text, bool backslashEscapes, qsizetype from, const std::u16string& delimiter)
{
    QList<Statement> statements;
    // A resume point outside the text is clamped into it, so the scanner gets a pointer and a
    // length that stay inside the string.
    from = qBound<qsizetype>(0, from, text.size());
    SqlScanOptions options;
    options.delimiterCommands = true;
    options.backslashEscapes = backslashEscapes;
    SqlScanner<QChar> scanner(text.constData() + from, text.size() - from, options);
    scanner.setDelimiter(delimiter);
    SqlPiece piece;
    qsizetype start = -1; // the statement's first character that is not blank
    qsizetype end = -1;   // one past its last code
    // A statement is kept only when a code piece set `end`; a span of only comments sets `start`
    // but leaves `end` at -1 and is dropped. The delimiter is read from the scanner at this
    // moment, so after a DELIMITER line it is the new one.
    const auto finish = [&](qsizetype next) {
        if (end > start && start >= 0)
            statements.append({text.mid(start, end - start), next, scanner.delimiter()});
        start = end = -1;
    };
    while (scanner.next(piece)) {
        // The scanner counts from `from`; adding it turns piece positions into offsets in the
        // whole text.
        const qsizetype pieceBegin = from + piece.begin;
        const qsizetype pieceEnd = from + piece.end;
        if (piece.kind == SqlPiece::StatementEnd || piece.kind == SqlPiece::DelimiterCommand) {
            finish(pieceEnd);
            continue;
        }
        // Each piece is trimmed of blanks on both ends; a piece that is all blank is skipped and
        // neither starts nor extends a statement.
        qsizetype first = pieceBegin;
        qsizetype last = pieceEnd;
        while (first < last && text.at(first).isSpace())
            ++first;
        while (last > first && text.at(last - 1).isSpace())
            --last;
        if (first == last)
            continue;
        if (start < 0)
            start = first;
        // A comment may start a statement, so a leading comment stays in its text, but it never
        // moves `end`: "SELECT 1 -- x;" keeps "SELECT 1".
        if (piece.kind != SqlPiece::Comment)
            end = last;
    }
    // A last statement with no delimiter after it ends at the text's end, which is also its
    // `next`.
    finish(text.size());
    return statements;
}

QStringList split(const QString& text, bool backslashEscapes)
{
    QStringList texts;
    for (const Statement& statement : read(text, backslashEscapes))
        texts.append(statement.text);
    return texts;
}

QString firstLine(QStringView statement)
{
    constexpr qsizetype limit = 80;
    const qsizetype lineEnd = statement.indexOf(QLatin1Char('\n'));
    const QStringView line = (lineEnd < 0 ? statement : statement.left(lineEnd)).trimmed();
    if (line.size() > limit)
        return line.left(limit).trimmed().toString() + QStringLiteral("...");
    // "SELECT a\nFROM t" gives "SELECT a ...", and a first line of 100 characters gives its first
    // 80, trimmed, plus "...".
    return lineEnd < 0 ? line.toString() : line.toString() + QStringLiteral(" ...");
}

bool isCommit(QStringView statement)
{
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement.toUtf8(), true, 1);
    // Only the first word of the first head is compared, so "COMMIT AND CHAIN" and "COMMIT WORK"
    // both count.
    return !heads.isEmpty() && !heads.first().words.isEmpty() && heads.first().words.first() == "COMMIT";
}

} // namespace QueryStatements
