#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <vector>

class QTextDocument;

// Colours SQL one line at a time: keywords, functions and types, numbers,
// strings, quoted identifiers and line comments. Rules are applied in order
// and a later rule wins over the characters it covers, so a comment colours
// over a string and a string over a keyword inside it. Nothing carries over
// from one line to the next. The colours are the same in both themes.
class SqlHighlighter : public QSyntaxHighlighter
{
public:
    explicit SqlHighlighter(QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;

private:
    // What colours a character, in rule order: a later kind wins.
    enum Kind : qint8 {
        Plain = -1,
        Keyword,
        Function,
        Number,
        String,
        Identifier,
        Comment,
        KindCount
    };

    struct HighlightRule
    {
        QRegularExpression pattern;
        Kind kind;
    };

    void mark(qsizetype start, qsizetype length, Kind kind);

    // The word lists; numbers, strings, identifiers and comments are matched
    // by the scanners of sqllinescan.h, which find what their patterns would.
    QList<HighlightRule> m_wordRules;
    QTextCharFormat m_formats[KindCount];
    // Per character of the line being coloured: the kind of the last rule
    // that covered it. Kept between lines to save allocations.
    std::vector<qint8> m_kinds;
};
