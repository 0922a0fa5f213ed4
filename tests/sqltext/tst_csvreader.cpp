/*
 * Tests the CSV text helpers: stripping a leading byte order mark, spotting a "sep=" hint line,
 * mapping separator kinds to text and back, guessing the delimiter from sample lines, splitting
 * lines into records, and taking a default separator from the locale. Every helper is a free
 * function checked against table-driven rows. parseCsvLine is called once per line with fields,
 * inQuotes and field kept by the caller between calls, so a quoted field can span lines. The
 * locale case re-runs this executable in a child with LC_ALL set, since the locale is fixed at
 * start-up.
 */
#include "testmain.h"

#include "sqltext/csvreader.h"

#include <QProcess>

class TestCsvReader : public QObject
{
    Q_OBJECT

private slots:
    void stripUtf8Bom_data();
    void stripUtf8Bom();
    void isCsvSeparatorHintLine_data();
    void isCsvSeparatorHintLine();
    void separatorKinds_data();
    void separatorKinds();
    void detectCsvDelimiter_data();
    void detectCsvDelimiter();
    void parseCsvLine_data();
    void parseCsvLine();
    void defaultSeparatorFollowsLocale_data();
    void defaultSeparatorFollowsLocale();
};

// U+FEFF, the mark as it appears once UTF-8 text is decoded into a QString.
static const QChar bom(0xFEFF);

void TestCsvReader::stripUtf8Bom_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("mark then a") << QString(bom) + "a" << "a";
    QTest::newRow("only the mark") << QString(bom) << "";
    // Only the first mark is removed; a second one stays as data.
    QTest::newRow("two marks lose one") << QString(bom) + bom + "x" << QString(bom) + "x";
    // A mark elsewhere in the line is left alone.
    QTest::newRow("mark not at the start stays") << QString("a") + bom << QString("a") + bom;
    QTest::newRow("no mark") << "a,b" << "a,b";
}

void TestCsvReader::stripUtf8Bom()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(::stripUtf8Bom(line), expected);
}

void TestCsvReader::isCsvSeparatorHintLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("expected");

    // The hint is recognised in any case, after leading blanks or a mark, with a tab allowed as
    // the separator, but only at the start of the line.
    QTest::newRow("sep semicolon") << "sep=;" << true;
    QTest::newRow("upper case") << "SEP=," << true;
    QTest::newRow("blanks and tab") << "  sep=\t" << true;
    QTest::newRow("after a mark") << QString(bom) + "sep=," << true;
    QTest::newRow("separator word") << "separator" << false;
    QTest::newRow("later in the line") << "x,sep=;" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCsvReader::isCsvSeparatorHintLine()
{
    QFETCH(QString, line);
    QFETCH(bool, expected);
    QCOMPARE(::isCsvSeparatorHintLine(line), expected);
}

void TestCsvReader::separatorKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kindBack");

    // Kinds 0, 1 and 2 are comma, semicolon and tab; an unknown kind in either direction falls
    // back to comma, as '|' does below.
    QTest::newRow("comma") << 0 << "," << 0;
    QTest::newRow("semicolon") << 1 << ";" << 1;
    QTest::newRow("tab") << 2 << "\t" << 2;
    QTest::newRow("unknown 7") << 7 << "," << 0;
    QTest::newRow("negative") << -1 << "," << 0;
}

void TestCsvReader::separatorKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, kindBack);
    QCOMPARE(::csvSeparatorText(kind), text);
    QCOMPARE(::csvSeparatorKind(text.at(0)), kindBack);
    QCOMPARE(::csvSeparatorKind(QChar(u'|')), int(CsvSeparatorKind::Comma));
}

void TestCsvReader::detectCsvDelimiter_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QChar>("expected");

    // Each separator is counted outside quotes; on a tie semicolon beats comma and comma beats
    // tab, and with nothing found the answer is comma.
    QTest::newRow("semicolons") << QStringList{"a;b;c", "1;2;3"} << QChar(u';');
    QTest::newRow("comma") << QStringList{"a,b"} << QChar(u',');
    QTest::newRow("tab") << QStringList{"a\tb"} << QChar(u'\t');
    QTest::newRow("tie goes to semicolon") << QStringList{"a;b,c"} << QChar(u';');
    QTest::newRow("empty list") << QStringList{} << QChar(u',');
    QTest::newRow("no separators") << QStringList{"abc", "def"} << QChar(u',');
    QTest::newRow("comma ties tab") << QStringList{"a,b\tc"} << QChar(u',');
    QTest::newRow("quoted comma not counted") << QStringList{"\"a,b\";c"} << QChar(u';');
    // The doubled quote stays inside the quoted field, so its two commas are not counted and the
    // one semicolon wins.
    QTest::newRow("escaped quote keeps quoting") << QStringList{"\"a\"\",b,c\";d"} << QChar(u';');
    // The open quote hides the first line's semicolon, and quoting restarts on the next line, so
    // that line's comma counts.
    QTest::newRow("quotes reset each line") << QStringList{"\"open;x", "a,b"} << QChar(u',');
    // Four tabs against two commas.
    QTest::newRow("more tabs") << QStringList{"a\tb\tc,d", "1\t2\t3,4"} << QChar(u'\t');
    // Counting alone would give comma, 4 commas against 3 semicolons, but a hint on the first line
    // decides.
    QTest::newRow("hint names the delimiter") << QStringList{"sep=;", "a;b", "1,5;2,25", "3,75;4,5"} << QChar(u';');
    QTest::newRow("hint after a mark and blanks")
        << QStringList{QString(bom) + "  SEP=\t", "a,b\tc"} << QChar(u'\t');
    // A hint naming a character other than the three kinds is ignored and counting goes on.
    QTest::newRow("hint of another character not counted") << QStringList{"sep=|", "a,b"} << QChar(u',');
    // A bare "sep=" decides nothing and adds no count of its own.
    QTest::newRow("empty hint not counted") << QStringList{"sep=", "a;b"} << QChar(u';');
    QTest::newRow("mark before data") << QStringList{QString(bom) + "a;b"} << QChar(u';');
    // Below the first line "sep=" is data: counted, its semicolons win here.
    QTest::newRow("sep= below the first line is data") << QStringList{"a,b", "sep=;;;"} << QChar(u';');
}

void TestCsvReader::detectCsvDelimiter()
{
    QFETCH(QStringList, lines);
    QFETCH(QChar, expected);
    QCOMPARE(::detectCsvDelimiter(lines), expected);
}

// Lines are fed one by one; a record is taken when a line leaves the quotes
// closed.
void TestCsvReader::parseCsvLine_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<bool>("openAtEnd");

    using Records = QList<QStringList>;
    // Fields keep their spaces; an empty line gives one empty field and a trailing separator one
    // empty last field.
    QTest::newRow("three fields") << "," << QStringList{"a,b,c"} << Records{{"a", "b", "c"}} << false;
    QTest::newRow("empty line one empty field") << "," << QStringList{""} << Records{{""}} << false;
    QTest::newRow("trailing separator") << "," << QStringList{"a,b,"} << Records{{"a", "b", ""}} << false;
    QTest::newRow("spaces stay") << "," << QStringList{" a , b "} << Records{{" a ", " b "}} << false;
    QTest::newRow("quoted separator") << "," << QStringList{"\"a,b\",c"} << Records{{"a,b", "c"}} << false;
    QTest::newRow("doubled quote") << "," << QStringList{"\"say \"\"hi\"\"\",x"}
                                   << Records{{"say \"hi\"", "x"}} << false;
    // A quote in mid field still toggles quoting and is dropped, giving abc.
    QTest::newRow("quote mid field") << "," << QStringList{"a\"b\"c"} << Records{{"abc"}} << false;
    QTest::newRow("empty quoted field") << "," << QStringList{"\"\",x"} << Records{{"", "x"}} << false;
    QTest::newRow("semicolon separator") << ";" << QStringList{"a,1;b,2"} << Records{{"a,1", "b,2"}} << false;
    QTest::newRow("tab separator") << "\t" << QStringList{"a\tb c\t"} << Records{{"a", "b c", ""}} << false;
    // A line that ends inside quotes adds a newline to the pending field, so the two lines join as
    // first\nsecond.
    QTest::newRow("field over two lines") << "," << QStringList{"1,\"first", "second\",3"}
                                          << Records{{"1", "first\nsecond", "3"}} << false;
    // Trace: "a, opens the field; the empty second line adds another newline; b, the doubled quote
    // as one quote, c, then the closing quote and ,d end the record; e,f is the next one.
    QTest::newRow("field over three lines with separators")
        << "," << QStringList{"\"a,", "", "b\"\"c\",d", "e,f"}
        << Records{{"a,\n\nb\"c", "d"}, {"e", "f"}} << false;
    // With the quote never closed no record is taken, inQuotes stays true and the pending field
    // ends in the newline added at the line's end.
    QTest::newRow("still open at the end") << "," << QStringList{"x,\"never closed"} << Records{} << true;
    QTest::newRow("two records") << "," << QStringList{"a,b", "c,d"} << Records{{"a", "b"}, {"c", "d"}} << false;
}

void TestCsvReader::parseCsvLine()
{
    QFETCH(QString, separator);
    QFETCH(QStringList, lines);
    QFETCH(QList<QStringList>, records);
    QFETCH(bool, openAtEnd);

    QList<QStringList> got;
    QStringList fields;
    bool inQuotes = false;
    QString field;
    for (const QString& line : lines) {
        ::parseCsvLine(line, separator.at(0), fields, inQuotes, field);
        if (!inQuotes) {
            // With the quotes closed no partial field may remain.
            QVERIFY(field.isEmpty());
            got.append(fields);
            fields.clear();
        }
    }
    QCOMPARE(got, records);
    QCOMPARE(inQuotes, openAtEnd);
    if (openAtEnd)
        QVERIFY(field.endsWith(QLatin1Char('\n')));
}

// The system locale is read from the environment when the process starts,
// so each case runs this test function in a child process.
void TestCsvReader::defaultSeparatorFollowsLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("german") << "de_DE.UTF-8" << ";";
    QTest::newRow("french") << "fr_FR.UTF-8" << ";";
    QTest::newRow("english") << "en_US.UTF-8" << ",";
    QTest::newRow("C") << "C" << ",";
}

void TestCsvReader::defaultSeparatorFollowsLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);

    // The test plays two roles: with the variable set it is the child and only checks
    // defaultCsvSeparator against it; otherwise it is the parent that starts the child.
    const QString childExpectation = qEnvironmentVariable("PELVOR_CSV_EXPECTED_SEPARATOR");
    if (!childExpectation.isEmpty()) {
        QCOMPARE(QString(::defaultCsvSeparator()), childExpectation);
        return;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("PELVOR_CSV_EXPECTED_SEPARATOR"), expected);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The argument names this function and the current data tag, so the child runs just that one
    // row.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("defaultSeparatorFollowsLocale:") + QString::fromLatin1(QTest::currentDataTag())});
    // Waits at most 60 seconds for the child.
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The totals line also counts initTestCase and cleanupTestCase, so three passes means the
    // selected row ran and passed.
    QVERIFY2(output.contains("Totals: 3 passed"), output.constData());
}

PELVOR_TEST_MAIN(TestCsvReader)
#include "tst_csvreader.moc"
