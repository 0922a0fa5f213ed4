/*
 * Checks SqlHighlighter's colouring of SQL text against the theme's syntax colours. Tests build
 * either a bare document with a plain-text layout and a highlighter, or a SqlCodeEditor, then
 * reduce the format ranges left on a block to a colour name and a bold flag per character. The
 * data tables cover keywords, functions and types, quotes, backticks, comments, numbers and
 * strings cut by a line break; the edit tests change the text through a cursor and check the
 * touched line again. Two tests switch themes: one measures the contrast of each drawn colour on
 * the editor's background, the other checks that an open editor's formats follow the switch.
 */
#include "testmain.h"

#include "grid/sqlcodeeditor.h"
#include "grid/sqlhighlighter.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QSet>

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The colour a character is drawn in ("" for the default) and its weight.
struct CharFormat
{
    QString colour;
    bool bold = false;

    bool operator==(const CharFormat& other) const { return colour == other.colour && bold == other.bold; }
};

CharFormat formatAt(const QTextBlock& block, int position)
{
    CharFormat result;
    const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
    for (const QTextLayout::FormatRange& range : ranges) {
        // Ranges are half-open in block positions: a range starting at 2 with length 3 covers 2, 3
        // and 4.
        if (position < range.start || position >= range.start + range.length)
            continue;
        // When several ranges cover the position, a later one's colour replaces an earlier one's,
        // while a range without a foreground keeps the colour found so far.
        if (range.format.hasProperty(QTextFormat::ForegroundBrush))
            result.colour = range.format.foreground().color().name();
        // Bold is taken from the last covering range, and only a weight of exactly QFont::Bold
        // counts.
        result.bold = range.format.fontWeight() == QFont::Bold;
    }
    return result;
}

// A document with the editor's layout (a document without one announces no
// changes), coloured by a highlighter, holding `text`.
std::unique_ptr<QTextDocument> highlightedDocument(const QString& text)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    // Attached before the text is set, so the change made by setPlainText reaches the highlighter.
    new SqlHighlighter(document.get());
    document->setPlainText(text);
    return document;
}

// The contrast of two colours as WCAG 2 defines it: (L1 + 0.05) / (L2 + 0.05)
// of their relative luminances, the lighter one above.
double relativeLuminance(const QColor& colour)
{
    const auto channel = [](double value) {
        // Linearises one sRGB channel in 0..1; for 0.5: ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214.
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // Weighted sum of the linear channels, green weighing most: white gives 1, black 0.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // Ordering by luminance makes the ratio the same either way round; white on black gives 1.05 /
    // 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

} // namespace

class TestSqlHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void colours_data();
    void colours();
    void edits_data();
    void edits();
    void readableInBothThemes_data();
    void readableInBothThemes();
    void followsTheThemeSwitch();
};

void TestSqlHighlighter::colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("span");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("bold");

    // The expected colours come from the theme active when the table is built.
    const QString keyword = themeColor(syntaxKeyword);
    const QString function = themeColor(syntaxFunction);
    const QString number = themeColor(syntaxNumber);
    const QString string = themeColor(syntaxString);
    const QString identifier = themeColor(syntaxVar);
    const QString comment = themeColor(syntaxComment);
    // An empty colour with bold false means the characters carry no highlighting at all.
    const QString none;

    QTest::newRow("lower-case keyword") << "select a from t" << 0 << "select" << keyword << true;
    QTest::newRow("keyword in the middle") << "select a from t" << 0 << "from" << keyword << true;
    // A keyword counts only as a whole word, never as part of a longer one.
    QTest::newRow("keyword prefix of a word") << "selection" << 0 << "selection" << none << false;
    QTest::newRow("keyword inside a word") << "reselect" << 0 << "reselect" << none << false;
    // DATE and the type names share the function colour and are not bold.
    QTest::newRow("DATE is a function") << "a DATE b" << 0 << "DATE" << function << false;
    QTest::newRow("INT is a type") << "id INT, b" << 0 << "INT" << function << false;
    QTest::newRow("TEXT is a type") << "b TEXT" << 0 << "TEXT" << function << false;
    QTest::newRow("INTO is a keyword") << "INSERT INTO t" << 0 << "INTO" << keyword << true;
    QTest::newRow("keyword in single quotes") << "x = 'select from'" << 0 << "'select from'" << string << false;
    QTest::newRow("keyword in double quotes") << "x = \"where\"" << 0 << "\"where\"" << string << false;
    QTest::newRow("keyword in backticks") << "SELECT `order` FROM t" << 0 << "`order`" << identifier << false;
    QTest::newRow("backticks win over a string inside") << "`a'b'c`" << 0 << "`a'b'c`" << identifier << false;
    QTest::newRow("dashes in a string start a comment")
        << "SELECT 'a -- b', 1 FROM t" << 0 << "-- b', 1 FROM t" << comment << false;
    QTest::newRow("string before the dashes stays a string")
        << "SELECT 'a -- b', 1 FROM t" << 0 << "'a " << string << false;
    QTest::newRow("hash in a string starts a comment") << "SELECT 'a#b' FROM t" << 0 << "#b' FROM t" << comment
                                                       << false;
    QTest::newRow("comment without a blank") << "--SELECT 1" << 0 << "--SELECT 1" << comment << false;
    QTest::newRow("comment ends with its line") << "-- x\nSELECT" << 1 << "SELECT" << keyword << true;
    QTest::newRow("digit after a letter") << "SELECT t1 FROM t" << 0 << "t1" << none << false;
    QTest::newRow("decimal number is one number") << "WHERE a > 1.5" << 0 << "1.5" << number << false;
    QTest::newRow("whole number") << "LIMIT 10" << 0 << "10" << number << false;
    QTest::newRow("number in a string is a string") << "'12'" << 0 << "'12'" << string << false;
    // A quote left open at the end of a line colours nothing: neither "'abc" here nor "def'" on
    // the next line is a string, and FROM after it is still a keyword.
    QTest::newRow("string opened on one line") << "SELECT 'abc\ndef' FROM t" << 0 << "'abc" << none << false;
    QTest::newRow("string closed on the next line") << "SELECT 'abc\ndef' FROM t" << 1 << "def'" << none << false;
    QTest::newRow("keyword after an unclosed string")
        << "SELECT 'abc\ndef' FROM t" << 1 << "FROM" << keyword << true;
}

void TestSqlHighlighter::colours()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, span);
    QFETCH(QString, colour);
    QFETCH(bool, bold);

    const std::unique_ptr<QTextDocument> document = highlightedDocument(text);
    const QTextBlock block = document->findBlockByNumber(line);
    // indexOf takes the first match in the line, so a span's first occurrence is the one checked.
    const int start = int(block.text().indexOf(span));
    QVERIFY2(start >= 0, "span not in the line");
    const CharFormat expected{colour, bold};
    // Every character of the span must carry the expected format, not just its first.
    for (int i = start; i < start + span.size(); ++i) {
        const CharFormat actual = formatAt(block, i);
        QVERIFY2(actual == expected, qPrintable(QStringLiteral("character %1 ('%2'): colour \"%3\" bold %4")
                                                    .arg(i)
                                                    .arg(block.text().at(i))
                                                    .arg(actual.colour)
                                                    .arg(actual.bold)));
    }
}

// An edit colours again the lines it touched, joined or split.
void TestSqlHighlighter::edits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("span");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("bold");

    const QString keyword = themeColor(syntaxKeyword);
    const QString string = themeColor(syntaxString);
    const QString none;
    QTest::newRow("typing ends a keyword") << "x\nselec a" << 7 << 0 << "t" << 1 << "select" << keyword << true;
    QTest::newRow("typing breaks a keyword") << "select a\nb" << 6 << 0 << "ion" << 0 << "selection" << none << false;
    QTest::newRow("a quote removed") << "a 'b' c" << 2 << 1 << "" << 0 << "b' c" << none << false;
    // "SELECT 'a" is 9 characters, so removing the character at 9 joins the lines into "SELECT
    // 'ab' FROM t".
    QTest::newRow("lines joined") << "SELECT 'a\nb' FROM t" << 9 << 1 << "" << 0 << "'ab'" << string << false;
    QTest::newRow("line split") << "SELECT 'ab' FROM t" << 9 << 0 << "\n" << 1 << "b'" << none << false;
    QTest::newRow("line split, rest of it") << "SELECT 'ab' FROM t" << 9 << 0 << "\n" << 1 << "FROM" << keyword
                                            << true;
    QTest::newRow("lines pasted") << "x" << 1 << 0 << "\nSELECT 1\n'a'" << 2 << "'a'" << string << false;
}

void TestSqlHighlighter::edits()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    QFETCH(int, line);
    QFETCH(QString, span);
    QFETCH(QString, colour);
    QFETCH(bool, bold);

    const std::unique_ptr<QTextDocument> document = highlightedDocument(text);
    QTextCursor cursor(document.get());
    cursor.setPosition(position);
    cursor.setPosition(position + removed, QTextCursor::KeepAnchor);
    // Replaces the selected characters, if any, with the inserted text in one edit.
    cursor.insertText(inserted);

    const QTextBlock block = document->findBlockByNumber(line);
    const int start = int(block.text().indexOf(span));
    QVERIFY2(start >= 0, qPrintable(block.text()));
    for (int i = start; i < start + span.size(); ++i)
        QVERIFY2(formatAt(block, i) == (CharFormat{colour, bold}), qPrintable(QString::number(i)));
}

// Every colour the highlighter draws, as the editor shows it: on the
// editor's background of the active theme.
void TestSqlHighlighter::readableInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void TestSqlHighlighter::readableInBothThemes()
{
    QFETCH(bool, dark);
    setDarkThemeActive(dark);
    SqlCodeEditor editor;
    editor.setPlainText(QStringLiteral("SELECT COUNT(*), 'x', `t`.a, 12 FROM t -- done"));
    // The editor's own background, as its style sheet sets it.
    const QColor shownBackground(themeColor(bgBase));
    // The contrast below is only meaningful if this really is the background the editor draws.
    QVERIFY(editor.styleSheet().contains(QStringLiteral("background-color: ") + shownBackground.name()));

    QSet<QString> colours;
    // The first line holds one token of each kind, so its ranges carry every colour in use.
    for (const QTextLayout::FormatRange& range : editor.document()->firstBlock().layout()->formats())
        colours.insert(range.format.foreground().color().name());
    // Keyword, function, string, identifier, number and comment.
    QCOMPARE(colours.size(), 6);
    for (const QString& colour : std::as_const(colours)) {
        const double ratio = contrastRatio(QColor(colour), shownBackground);
        // 4.5:1 is the WCAG 2 minimum for normal text at level AA.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(colour, shownBackground.name()).arg(ratio)));
    }
    // Back to the dark theme, so the next test does not start in the light one.
    setDarkThemeActive(true);
}

// A theme switch colours the open editor's text again.
void TestSqlHighlighter::followsTheThemeSwitch()
{
    ThemeManager* theme = ThemeManager::instance();
    theme->setIsDark(true);
    SqlCodeEditor editor;
    editor.setPlainText(QStringLiteral("SELECT 1"));
    const QTextBlock block = editor.document()->firstBlock();
    QCOMPARE(formatAt(block, 0).colour, QString::fromLatin1(syntaxKeyword.dark));
    // An editor on screen follows at once; a hidden one when it is shown.
    editor.show();
    theme->setIsDark(false);
    QCOMPARE(formatAt(block, 0).colour, QString::fromLatin1(syntaxKeyword.light));
    // Position 7 is the "1" of "SELECT 1", in the number colour.
    QCOMPARE(formatAt(block, 7).colour, QString::fromLatin1(syntaxNumber.light));
    editor.hide();
    theme->setIsDark(true);
    // The hidden editor took no new colours while hidden; showing it brings the dark ones back.
    editor.show();
    QCOMPARE(formatAt(block, 0).colour, QString::fromLatin1(syntaxKeyword.dark));
}

PELVOR_TEST_MAIN(TestSqlHighlighter)
#include "tst_sqlhighlighter.moc"
