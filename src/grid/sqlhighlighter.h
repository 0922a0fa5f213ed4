#pragma once

#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextLayout>

#include <vector>

class QTextBlock;
class QTextDocument;

// Colours SQL one line at a time: keywords, functions and types, numbers,
// strings, quoted identifiers and line comments. Rules are applied in order
// and a later rule wins over the characters it covers, so a comment colours
// over a string and a string over a keyword inside it. Nothing carries over
// from one line to the next. The colours are those of the active theme.
//
// It colours the lines a change of the document touched as the document
// reports the change, and hands each line its colours as one format per
// span. (QSyntaxHighlighter keeps a format per character of a line and
// compares them one by one: on the long lines of a data script that costs
// several times what the text itself does.) A line whose colours came out
// as they were is left alone, so its layout is kept.
class SqlHighlighter : public QObject
{
public:
    // The document becomes the highlighter's parent.
    explicit SqlHighlighter(QTextDocument* document);

    // Colours every line again.
    void rehighlight();
    // Takes the active theme's colours and colours every line again.
    void reloadTheme();
    // Off, every line shows plain text; on again, it is coloured again.
    void setActive(bool active);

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

    void setThemeFormats();
    void onContentsChange(int from, int charsRemoved, int charsAdded);
    void highlightBlock(const QTextBlock& block);
    // The formats of one line, one per span of equal colour.
    QList<QTextLayout::FormatRange> formatRanges(const QString& text);
    void mark(qsizetype start, qsizetype length, Kind kind);

    QTextDocument* m_document;
    bool m_active = true;
    // The word lists; numbers, strings, identifiers and comments are matched
    // by the scanners of sqllinescan.h, which find what their patterns would.
    QList<HighlightRule> m_wordRules;
    QTextCharFormat m_formats[KindCount];
    // Per character of the line being coloured: the kind of the last rule
    // that covered it. Kept between lines to save allocations.
    std::vector<qint8> m_kinds;
};
