#include "grid/querystatements.h"

#include "sql/sqlscanner.h"

namespace QueryStatements {

QStringList split(const QString& text)
{
    QStringList statements;
    SqlScanOptions options;
    options.delimiterCommands = true;
    SqlScanner<QChar> scanner(text.constData(), text.size(), options);
    SqlPiece piece;
    qsizetype start = -1; // the statement's first character that is not blank
    qsizetype end = -1;   // one past its last code
    const auto finish = [&] {
        if (end > start && start >= 0)
            statements.append(text.mid(start, end - start));
        start = end = -1;
    };
    while (scanner.next(piece)) {
        if (piece.kind == SqlPiece::StatementEnd || piece.kind == SqlPiece::DelimiterCommand) {
            finish();
            continue;
        }
        qsizetype first = piece.begin;
        qsizetype last = piece.end;
        while (first < last && text.at(first).isSpace())
            ++first;
        while (last > first && text.at(last - 1).isSpace())
            --last;
        if (first == last)
            continue;
        if (start < 0)
            start = first;
        if (piece.kind != SqlPiece::Comment)
            end = last;
    }
    finish();
    return statements;
}

QString firstLine(const QString& statement)
{
    constexpr qsizetype limit = 80;
    const qsizetype lineEnd = statement.indexOf(QLatin1Char('\n'));
    QString line = (lineEnd < 0 ? statement : statement.left(lineEnd)).trimmed();
    if (line.size() > limit)
        return line.left(limit).trimmed() + QStringLiteral("...");
    return lineEnd < 0 ? line : line + QStringLiteral(" ...");
}

} // namespace QueryStatements
