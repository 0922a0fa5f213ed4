/*
 * Checks the SQL line scanners against the regular expressions they must agree with. A table of
 * number cases pins down what sqlNumberSpans returns. A randomized run then compares the number,
 * quote and line-comment scanners with their patterns on twenty thousand generated lines. On a
 * mismatch it prints the line and both span lists.
 */
#include "testmain.h"

#include "grid/sqllinescan.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// Collects every non-overlapping match as a start/length span, in line order; this is the
// reference list each scanner must equal. A line with no match gives an empty list.
QList<SqlSpan> regexSpans(const QRegularExpression& pattern, const QString& line)
{
    QList<SqlSpan> spans;
    QRegularExpressionMatchIterator it = pattern.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        spans.append({match.capturedStart(), match.capturedLength()});
    }
    return spans;
}

// Renders spans as start+length followed by their text, for the failure message; for example, the
// span {4, 3} on "a > 1.5" prints 4+3 "1.5".
QString describe(const QList<SqlSpan>& spans, const QString& line)
{
    QStringList parts;
    for (const SqlSpan& span : spans)
        parts.append(QStringLiteral("%1+%2 \"%3\"").arg(span.start).arg(span.length).arg(line.mid(span.start, span.length)));
    return parts.join(QStringLiteral(", "));
}

// The characters that steer the patterns: digits, points, letters, the
// underscore, a non-ASCII letter (not a word character for them), quotes,
// dashes, hashes and blanks.
QString randomLine(QRandomGenerator& random)
{
    // The quote and point characters repeat, so pairs and runs of them come up often: empty
    // quotes, unclosed quotes and numbers with several points.
    static const QString alphabet = QStringLiteral("0123456789...aeX_\u00e9 '''\"\"``--#\t,");
    QString line;
    // bounded(0, 24) excludes 24, so lengths run from 0 to 23 and the empty line is among the
    // cases.
    const int length = int(random.bounded(0, 24));
    for (int i = 0; i < length; ++i)
        line.append(alphabet.at(int(random.bounded(alphabet.size()))));
    return line;
}

} // namespace

class TestSqlLineScan : public QObject
{
    Q_OBJECT

private slots:
    void numbers_data();
    void numbers();
    void sameMatchesAsThePatterns();
};

void TestSqlLineScan::numbers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("decimal") << "a > 1.5" << QStringList{"1.5"};
    QTest::newRow("after a letter") << "t1 = 2" << QStringList{"2"};
    QTest::newRow("into letters") << "12ab 3" << QStringList{"3"};
    // The pattern backtracks to find a word boundary. In 1.5e the boundary cannot fall after 5,
    // because e follows, so \d* gives up the 5 and the match ends at "1.", where the point meets a
    // digit.
    QTest::newRow("point then a letter") << "1.e" << QStringList{"1."};
    QTest::newRow("digits after the point then a letter") << "1.5e" << QStringList{"1."};
    // A point at the end of the line has non-word characters on both sides, so there is no
    // boundary after it; \.? is dropped and only 7 remains.
    QTest::newRow("point at the end") << "x 7." << QStringList{"7"};
    QTest::newRow("two points") << "1.5.3" << QStringList{"1.5", "3"};
    QTest::newRow("after a non-ASCII letter") << "\u00e942" << QStringList{"42"};
    QTest::newRow("in a date") << "'2024-01-02'" << QStringList{"2024", "01", "02"};
    // Each digit run here touches a letter, and neither the end after 00 nor the start of 1 lies
    // on a boundary, so nothing matches.
    QTest::newRow("hex digits") << "X'00A1'" << QStringList{};
}

// Maps spans to substrings so a failure shows the numbers found rather than offsets.
void TestSqlLineScan::numbers()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QStringList found;
    for (const SqlSpan& span : sqlNumberSpans(line))
        found.append(line.mid(span.start, span.length));
    QCOMPARE(found, expected);
}

// The scanners stand in for the highlighter's patterns: on any line they
// must find exactly what the patterns find.
void TestSqlLineScan::sameMatchesAsThePatterns()
{
    // This is one or more digits, an optional point and more digits, bounded on both sides by \b;
    // backtracking on these parts produces the cases in numbers_data.
    const QRegularExpression number(QStringLiteral("\\b\\d+\\.?\\d*\\b"));
    const QRegularExpression single(QStringLiteral("'[^']*'"));
    const QRegularExpression doubled(QStringLiteral("\"[^\"]*\""));
    const QRegularExpression backtick(QStringLiteral("`[^`]*`"));
    const QRegularExpression dashes(QStringLiteral("--[^\\n]*"));
    const QRegularExpression hash(QStringLiteral("#[^\\n]*"));

    // A fixed seed makes every run produce the same lines, so a reported failure can be replayed.
    QRandomGenerator random(20240611);
    for (int i = 0; i < 20000; ++i) {
        const QString line = randomLine(random);
        // On failure QVERIFY2 returns from this lambda only, not from the test, which is why the
        // loop checks currentTestFailed below.
        const auto check = [&](const QList<SqlSpan>& actual, const QList<SqlSpan>& expected, const char* what) {
            QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1 in \"%2\": scanner [%3], pattern [%4]")
                                                        .arg(QLatin1String(what), line, describe(actual, line),
                                                             describe(expected, line))));
        };
        check(sqlNumberSpans(line), regexSpans(number, line), "numbers");
        check(sqlQuotedSpans(line, QLatin1Char('\'')), regexSpans(single, line), "single quotes");
        check(sqlQuotedSpans(line, QLatin1Char('"')), regexSpans(doubled, line), "double quotes");
        check(sqlQuotedSpans(line, QLatin1Char('`')), regexSpans(backtick, line), "backticks");
        for (const auto& [marker, pattern] : {std::pair{QStringView(u"--"), &dashes}, std::pair{QStringView(u"#"), &hash}}) {
            // The scanner yields one span at most, so only the pattern's first match is compared.
            const QList<SqlSpan> expected = regexSpans(*pattern, line).mid(0, 1);
            const SqlSpan span = sqlLineCommentSpan(line, marker);
            // The scanner reports no comment as a zero-length span; here it becomes an empty list
            // to match a pattern with no match.
            check(span.length > 0 ? QList<SqlSpan>{span} : QList<SqlSpan>{}, expected, "comment");
        }
        // Stops at the first failing line, so the log holds one case instead of one per remaining
        // line.
        if (QTest::currentTestFailed())
            return;
    }
}

PELVOR_TEST_MAIN(TestSqlLineScan)
#include "tst_sqllinescan.moc"
