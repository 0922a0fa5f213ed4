#pragma once

#include <QChar>
#include <QList>
#include <QStringView>

// Hand-written matchers for the simple patterns of the SQL highlighter. Each
// gives exactly the matches that a global QRegularExpression match of its
// pattern gives (ASCII word characters and digits, as the patterns use them
// without Unicode properties), without building a match object per token: a
// data script holds hundreds of thousands of numbers and strings, and those
// objects cost more than the colouring itself.

struct SqlSpan
{
    qsizetype start = 0;
    qsizetype length = 0;

    bool operator==(const SqlSpan& other) const { return start == other.start && length == other.length; }
};

// The matches of "\b\d+\.?\d*\b", in order.
QList<SqlSpan> sqlNumberSpans(QStringView line);

// The matches of "q[^q]*q" for the quote character q, in order.
QList<SqlSpan> sqlQuotedSpans(QStringView line, QChar quote);

// The match of "m[^\n]*" for the marker m ("--" or "#"): from the first
// marker to the end of the line. A span of length 0 when there is none.
SqlSpan sqlLineCommentSpan(QStringView line, QStringView marker);
