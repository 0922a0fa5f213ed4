/*
 * Checks how a user's query text is sorted into QueryPaging modes and how QueryStatements splits a
 * script. In Paged mode, each page appends a LIMIT and OFFSET clause on a new line, and the count
 * wraps the text in a COUNT(*) subquery. In CustomLimit and Whole modes, the text runs as written,
 * without its trailing semicolons, and there is no count text. The session's quoting mode, meaning
 * whether a backslash escapes inside strings, decides where strings end. That in turn decides both
 * the mode and where a script splits. QueryStatements::read returns each statement's end and the
 * delimiter in force, so reading can resume from there under another quoting mode.
 */
#include "bridgefixture.h"
#include "testmain.h"

#include "grid/querypaging.h"
#include "grid/querystatements.h"

// QTest data columns need the enum registered as a metatype.
Q_DECLARE_METATYPE(QueryPaging::Mode)

class TestQueryPaging : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void sessionReading_data();
    void sessionReading();
    void statements_data();
    void statements();
    void readsOnAfterAStatement();
    void laterPages();
};

void TestQueryPaging::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QueryPaging::Mode>("mode");
    QTest::addColumn<QString>("page"); // page 1 of 100 rows
    QTest::addColumn<QString>("count");

    const auto paged = QueryPaging::Mode::Paged;
    const auto custom = QueryPaging::Mode::CustomLimit;
    const auto whole = QueryPaging::Mode::Whole;
    const auto pageOf = [](const QString& s) { return s + QStringLiteral("\nLIMIT 100 OFFSET 0"); };
    // The subquery is given an alias because MySQL and MariaDB require one on a derived table.
    const auto countOf = [](const QString& s) { return QStringLiteral("SELECT COUNT(*) FROM (\n") + s + QStringLiteral("\n) AS _cnt_alias"); };
    const QString plain = QStringLiteral("SELECT * FROM t");

    QTest::newRow("plain") << plain << paged << pageOf(plain) << countOf(plain);
    QTest::newRow("lower case") << "select a from t order by a desc" << paged << pageOf("select a from t order by a desc")
                                << countOf("select a from t order by a desc");
    // Trailing semicolons and trailing comments of any kind are stripped, leaving the plain text
    // in each of these rows.
    QTest::newRow("one semicolon") << "SELECT * FROM t;" << paged << pageOf(plain) << countOf(plain);
    QTest::newRow("two semicolons") << "SELECT * FROM t;;" << paged << pageOf(plain) << countOf(plain);
    QTest::newRow("trailing dash comment") << "SELECT * FROM t -- note" << paged << pageOf(plain) << countOf(plain);
    QTest::newRow("comment after the semicolon") << "SELECT * FROM t; # note" << paged << pageOf(plain)
                                                  << countOf(plain);
    QTest::newRow("trailing block comment") << "SELECT * FROM t /* x; */" << paged << pageOf(plain) << countOf(plain);
    const QString inner = QStringLiteral("SELECT a, -- first\n b FROM t");
    // A comment that ends before the text does stays, newline and all.
    QTest::newRow("comment inside stays") << inner << paged << pageOf(inner) << countOf(inner);
    const QString literal = QStringLiteral("SELECT '%1', 'a;b -- c', \"%2\" FROM t");
    // The %1 and %2 placeholders, and the ; and -- inside quotes, must come out unchanged.
    QTest::newRow("placeholders and separators in strings") << literal << paged << pageOf(literal) << countOf(literal);
    const QString lockWords = QStringLiteral("SELECT 'for update', `into` FROM t");
    // FOR UPDATE and INTO inside quotes do not count as clauses.
    QTest::newRow("clause words quoted") << lockWords << paged << pageOf(lockWords) << countOf(lockWords);
    const QString unionText = QStringLiteral("SELECT a FROM t UNION SELECT b FROM u");
    const QString wideName = QStringLiteral("SELECT \u00e9into FROM t");
    // Here "into" is only the tail of a name that starts with a letter beyond ASCII, so it is not
    // the INTO keyword.
    QTest::newRow("a clause word inside a name beyond ASCII") << wideName << paged << pageOf(wideName)
                                                              << countOf(wideName);
    QTest::newRow("union") << unionText << paged << pageOf(unionText) << countOf(unionText);

    // A text with its own LIMIT keeps it: only the semicolon goes, and there is no count text.
    QTest::newRow("own limit") << "SELECT * FROM t LIMIT 5;" << custom << "SELECT * FROM t LIMIT 5" << "";
    QTest::newRow("limit letters in a name") << "SELECT limit_value FROM t" << custom << "SELECT limit_value FROM t"
                                             << "";
    QTest::newRow("for update") << "SELECT * FROM t FOR UPDATE" << custom << "SELECT * FROM t FOR UPDATE" << "";
    QTest::newRow("for update nowait") << "select * from t for  update nowait;" << custom
                                       << "select * from t for  update nowait" << "";
    QTest::newRow("lock in share mode") << "SELECT * FROM t LOCK IN SHARE MODE" << custom
                                        << "SELECT * FROM t LOCK IN SHARE MODE" << "";
    QTest::newRow("into a variable") << "SELECT a INTO @x FROM t" << custom << "SELECT a INTO @x FROM t" << "";
    QTest::newRow("into outfile") << "SELECT * FROM t INTO OUTFILE '/tmp/x'" << custom
                                  << "SELECT * FROM t INTO OUTFILE '/tmp/x'" << "";
    // The content of an executable comment counts as code.
    QTest::newRow("for update in an executable comment") << "SELECT * FROM t /*!50001 FOR UPDATE */" << custom
                                                         << "SELECT * FROM t /*!50001 FOR UPDATE */" << "";
    QTest::newRow("fetch first") << "SELECT * FROM t ORDER BY a FETCH FIRST 3 ROWS ONLY" << custom
                                 << "SELECT * FROM t ORDER BY a FETCH FIRST 3 ROWS ONLY" << "";

    QTest::newRow("two statements") << "SELECT 1; SELECT 2" << whole << "SELECT 1; SELECT 2" << "";
    // Only the final semicolon goes; the one between the statements stays.
    QTest::newRow("select then insert") << "SELECT * FROM a; INSERT INTO b SELECT * FROM c;" << whole
                                        << "SELECT * FROM a; INSERT INTO b SELECT * FROM c" << "";
    QTest::newRow("update") << "UPDATE t SET a = 1;" << whole << "UPDATE t SET a = 1" << "";
    // A leading comment is kept and makes the text Whole.
    QTest::newRow("leading comment") << "-- c\nSELECT 1" << whole << "-- c\nSELECT 1" << "";
    QTest::newRow("show") << "SHOW TABLES" << whole << "SHOW TABLES" << "";
    // Empty text gives Whole mode with an empty page and an empty count.
    QTest::newRow("nothing") << "" << whole << "" << "";

    // Sent once: running them again would write or consume values.
    for (const char* once : {"SELECT stamp()", "SELECT stamp ( ) FROM t", "SELECT a FROM t WHERE b = db.stamp(1)",
                             "SELECT `stamp`(a) FROM t", "SELECT `db`.`stamp`(a) FROM t", "SELECT db . stamp(a) FROM t",
                             "SELECT stamp/* a */(a) FROM t", "SELECT /*!50001 stamp(a) */ FROM t",
                             "select NextVal(s)", "SELECT SETVAL(s, 10)", "SELECT NEXT VALUE FOR s",
                             "SELECT GET_LOCK('a', 0)", "SELECT LAST_INSERT_ID(LAST_INSERT_ID() + 1)",
                             "SELECT previous value for s", "SELECT @n := @n + 1 FROM t",
                             "SELECT a FROM t WHERE (@x:=a) > 0", "SELECT fünf(a) FROM t",
                             // A name under ANSI_QUOTES (a syntax error otherwise).
                             "SELECT \"stamp\"() FROM t", "SELECT \"db\".\"stamp\"(a) FROM t",
                             // Read in another mode than the server's, a quote that never
                             // closes could hide anything.
                             "SELECT 'it''s, a FROM t"})
        QTest::newRow(once) << QString::fromUtf8(once) << whole << QString::fromUtf8(once) << "";
    // Paged: only the server's own functions, and "(" after words that call nothing.
    for (const char* paged : {
             "SELECT CONCAT(a, 'x'), COUNT(*), IFNULL(b, 0) FROM t WHERE a IN (1, 2) GROUP BY a",
             "SELECT CAST(a AS DECIMAL(10, 2)), CONVERT(b, CHAR(3)) FROM t",
             "SELECT 'stamp()', \"nextval(s)\", `a` FROM t", "SELECT a /* stamp() */, b -- stamp()\nFROM t",
             "SELECT * FROM (SELECT 1 AS a) AS d (x)", "SELECT a FROM t WHERE EXISTS (SELECT 1) AND NOT (a = 1)",
             "SELECT JSON_EXTRACT(j, '$.a'), ST_X(p), ROW_NUMBER() OVER (PARTITION BY a) FROM t",
             "SELECT a FROM t WHERE a = ANY (SELECT b FROM u) UNION (SELECT 2)", "SELECT @n, @n = 1 FROM t",
             "SELECT a FROM t1 JOIN (t2) USING (id)",
             // Reads of what the session holds: a shorter run changes nothing.
             "SELECT LASTVAL(s), LAST_INSERT_ID(), SLEEP(0) FROM t"})
        QTest::newRow(paged) << QString::fromUtf8(paged) << QueryPaging::Mode::Paged << pageOf(QString::fromUtf8(paged))
                             << countOf(QString::fromUtf8(paged));
}

// For each row, checks the mode, page 1 of 100 rows and the count text. For Paged, statement() is
// the page text less its 19-character tail of a newline plus "LIMIT 100 OFFSET 0"; for the other
// modes, statement() equals the page text.
void TestQueryPaging::texts()
{
    QFETCH(QString, text);
    QFETCH(QueryPaging::Mode, mode);
    QFETCH(QString, page);
    QFETCH(QString, count);

    const QueryPaging paging{UserSql(text)};
    QCOMPARE(paging.mode(), mode);
    QCOMPARE(paging.pageStatement(1, 100), UserSql(page));
    QCOMPARE(paging.countStatement(), UserSql(count));
    // What the export takes: never a paging clause.
    QCOMPARE(paging.statement(), UserSql(mode == QueryPaging::Mode::Paged ? page.chopped(19) : page));
}

// The session's quoting mode decides what a SELECT calls, and so whether
// its one run may be its first page. A name of the server's own is paged:
// whether a stored function of that name is what runs is the catalog's to
// tell when a later page or the count runs it again.
void TestQueryPaging::sessionReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("backslashEscapes");
    QTest::addColumn<QueryPaging::Mode>("mode");

    const auto paged = QueryPaging::Mode::Paged;
    const auto whole = QueryPaging::Mode::Whole;
    // A keyword used as a function name still pages.
    QTest::newRow("a keyword called") << "SELECT columns(5)" << true << paged;
    QTest::newRow("built-ins") << "SELECT COUNT(*), Concat(a, 'x') FROM t" << true << paged;
    // A name qualified by a database is read as a stored function and is not paged.
    QTest::newRow("qualified name is never the built-in") << "SELECT db.count(a) FROM t" << true << whole;
    // Reading a user variable pages, while assigning one (see the texts rows) does not.
    QTest::newRow("a user variable read") << "SELECT * FROM t WHERE a > @low" << true << paged;
    QTest::newRow("a named lock") << "SELECT GET_LOCK('a', 0)" << true << whole;
    QTest::newRow("an insert id set") << "SELECT LAST_INSERT_ID(LAST_INSERT_ID() + 1)" << true << whole;
    // A backslash that ends no string under NO_BACKSLASH_ESCAPES: the call
    // is code, not part of one long string.
    const QString hidden = QStringLiteral("SELECT 'x\\', stamp(), \\'y'");
    // With escapes on, the \' after x continues the string through ", stamp(), " and the \' before
    // y, until the quote after y closes it, so no call is left in code.
    QTest::newRow("call hidden by escapes") << hidden << true << paged;
    // Without escapes, 'x\' closes at its second quote, which leaves stamp() as code.
    QTest::newRow("call shown without escapes") << hidden << false << whole;
    // Without escapes, the string ends at the quote after the last backslash, and the text pages.
    QTest::newRow("string ending in a backslash") << "SELECT * FROM files WHERE dir = 'C:\\temp\\'" << false
                                                  << paged;
}

void TestQueryPaging::sessionReading()
{
    QFETCH(QString, text);
    QFETCH(bool, backslashEscapes);
    QFETCH(QueryPaging::Mode, mode);

    const QueryPaging paging(UserSql(text), backslashEscapes);
    QCOMPARE(paging.mode(), mode);
    // A Paged text gains the page clause on a new line; any other mode leaves the text as given.
    QCOMPARE(paging.pageStatement(1, 100), UserSql(mode == QueryPaging::Mode::Paged ? text + "\nLIMIT 100 OFFSET 0" : text));
}

void TestQueryPaging::statements_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("backslashEscapes");
    QTest::addColumn<QStringList>("statements");

    QTest::newRow("one") << "SELECT 1" << true << QStringList{"SELECT 1"};
    // Outer blanks are trimmed, and the empty statement between ;; is dropped.
    QTest::newRow("ends and blanks") << "  SELECT 1 ;\n\n UPDATE t SET a = 1;;  " << true << QStringList{"SELECT 1", "UPDATE t SET a = 1"};
    // The semicolons inside quotes and the comment do not split. A comment after the delimiter
    // opens the next statement.
    QTest::newRow("delimiters inside quotes and comments")
        << "SELECT ';' AS `a;b`, \"x;\" -- c;\nFROM t; /* ; */ SELECT 2"
        << true << QStringList{"SELECT ';' AS `a;b`, \"x;\" -- c;\nFROM t", "/* ; */ SELECT 2"};
    // Trailing comments are removed from each statement.
    QTest::newRow("trailing comments go, leading ones stay")
        << "-- first\nSELECT 1 -- one\n; # two\nSELECT 2 /* end */" << true << QStringList{"-- first\nSELECT 1", "# two\nSELECT 2"};
    // A text of comments only yields no statements.
    QTest::newRow("only comments") << "-- a\n/* b */ ;\n# c" << true << QStringList{};
    // DELIMITER lines are not statements. While // is in force, the ; inside BEGIN ... END does
    // not split.
    QTest::newRow("delimiter command")
        << "DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; END//\nDELIMITER ;\nCALL p();"
        << true << QStringList{"CREATE PROCEDURE p() BEGIN SELECT 1; END", "CALL p()"};

    // The same texts in both quoting modes: under NO_BACKSLASH_ESCAPES a
    // backslash is a character, and "'C:\\'" a whole string.
    const QString paths = QStringLiteral("SELECT * FROM files WHERE dir = 'C:\\temp\\';\n"
                                         "DELETE FROM files WHERE dir = 'D:\\old\\';");
    // With escapes on, the \' ends no string, so the real split point is already inside a string.
    // The whole text, final semicolon included, comes back as one statement.
    QTest::newRow("paths, escapes") << paths << true << QStringList{paths};
    QTest::newRow("paths, no escapes") << paths << false
                                       << QStringList{"SELECT * FROM files WHERE dir = 'C:\\temp\\'",
                                                      "DELETE FROM files WHERE dir = 'D:\\old\\'"};
    // The doubled '' is a quote inside a string in both modes; only the backslashes differ.
    const QString three = QStringLiteral("SELECT 'a\\'; SELECT \"b\\\"; SELECT 'c''\\'");
    QTest::newRow("three, escapes") << three << true << QStringList{three};
    QTest::newRow("three, no escapes") << three << false
                                       << QStringList{"SELECT 'a\\'", "SELECT \"b\\\"", "SELECT 'c''\\'"};
    // The escaped quote keeps the string open past its semicolon.
    QTest::newRow("escaped quote, escapes") << "SELECT 'it\\'s; ok'; SELECT 2" << true
                                            << QStringList{"SELECT 'it\\'s; ok'", "SELECT 2"};
}

void TestQueryPaging::statements()
{
    QFETCH(QString, text);
    QFETCH(bool, backslashEscapes);
    QFETCH(QStringList, statements);
    QCOMPARE(QueryStatements::split(text, backslashEscapes), statements);
}

// A statement that changes the quoting mode: the rest of the text is read
// again from where it ended, with the delimiter in force there.
void TestQueryPaging::readsOnAfterAStatement()
{
    const QString text = QStringLiteral("DELIMITER //\nSET sql_mode = 'NO_BACKSLASH_ESCAPES' //\n"
                                        "SELECT 'a\\' //\nDELIMITER ;\nSELECT 'b\\'; SELECT 3");
    // With escapes on, 'a\' does not close, so everything after the SET statement reads as one
    // second statement.
    const QList<QueryStatements::Statement> before = QueryStatements::read(text, true);
    QCOMPARE(before.size(), 2);
    QCOMPARE(before.first().text, QStringLiteral("SET sql_mode = 'NO_BACKSLASH_ESCAPES'"));
    // Resumes just after the SET statement with // still in force, now with escapes off.
    const QList<QueryStatements::Statement> after =
        QueryStatements::read(text, false, before.first().next, before.first().delimiter);
    QStringList texts;
    for (const QueryStatements::Statement& statement : after)
        texts.append(statement.text);
    QCOMPARE(texts, (QStringList{"SELECT 'a\\'", "SELECT 'b\\'", "SELECT 3"}));
    // The last statement's next position is the end of the text.
    QCOMPARE(after.last().next, text.size());
}

void TestQueryPaging::laterPages()
{
    // The trailing semicolon is dropped before any page clause is appended.
    const QueryPaging paging(UserSql(QStringLiteral("SELECT id FROM t ORDER BY id;")));
    // Page 3 of 100 rows starts at offset (3 − 1) × 100, which is 200.
    QCOMPARE(paging.pageStatement(3, 100), UserSql(QStringLiteral("SELECT id FROM t ORDER BY id\nLIMIT 100 OFFSET 200")));
    QCOMPARE(paging.pageStatement(2, 5000), UserSql(QStringLiteral("SELECT id FROM t ORDER BY id\nLIMIT 5000 OFFSET 5000")));
    // runText is the text as run, with no semicolon and no page clause.
    QCOMPARE(paging.runText(), UserSql(QStringLiteral("SELECT id FROM t ORDER BY id")));
}

PELVOR_TEST_MAIN(TestQueryPaging)
#include "tst_querypaging.moc"
