#include "grid/sqllinescan.h"

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// \w without Unicode properties: ASCII letters, digits and the underscore.
bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

} // namespace

QList<SqlSpan> sqlNumberSpans(QStringView line)
{
    QList<SqlSpan> spans;
    const qsizetype n = line.size();
    const auto wordAt = [&](qsizetype i) { return i < n && isWordChar(line[i]); };
    qsizetype p = 0;
    while (p < n) {
        // A match starts at a digit with a word boundary before it.
        if (!isDigit(line[p]) || (p > 0 && isWordChar(line[p - 1]))) {
            ++p;
            continue;
        }
        qsizetype q = p;
        while (q < n && isDigit(line[q]))
            ++q;
        qsizetype end = -1;
        if (q < n && line[q] == QLatin1Char('.')) {
            qsizetype r = q + 1;
            while (r < n && isDigit(line[r]))
                ++r;
            if (r > q + 1) {
                // Digits after the point: the whole number when a boundary
                // follows; otherwise the engine backs off to "digits." (a
                // point before a digit is a boundary).
                end = wordAt(r) ? q + 1 : r;
            } else {
                // Nothing after the point: "digits." needs a word character
                // next, else the point is left out.
                end = wordAt(q + 1) ? q + 1 : q;
            }
        } else if (!wordAt(q)) {
            end = q;
        }
        if (end < 0) {
            // Digits running into letters: no boundary inside the run, so
            // nothing in it matches.
            p = q;
            continue;
        }
        spans.append({p, end - p});
        p = end;
    }
    return spans;
}

QList<SqlSpan> sqlQuotedSpans(QStringView line, QChar quote)
{
    QList<SqlSpan> spans;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = line.indexOf(quote, from);
        if (open < 0)
            break;
        const qsizetype close = line.indexOf(quote, open + 1);
        if (close < 0)
            break;
        spans.append({open, close - open + 1});
        from = close + 1;
    }
    return spans;
}

SqlSpan sqlLineCommentSpan(QStringView line, QStringView marker)
{
    const qsizetype start = line.indexOf(marker);
    if (start < 0)
        return {};
    qsizetype end = line.indexOf(QLatin1Char('\n'), start + marker.size());
    if (end < 0)
        end = line.size();
    return {start, end - start};
}
