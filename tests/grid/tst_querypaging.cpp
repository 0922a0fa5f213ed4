#include "testmain.h"

#include "grid/querypaging.h"

Q_DECLARE_METATYPE(QueryPaging::Mode)

class TestQueryPaging : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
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
    const auto countOf = [](const QString& s) { return QStringLiteral("SELECT COUNT(*) FROM (\n") + s + QStringLiteral("\n) AS _cnt_alias"); };
    const QString plain = QStringLiteral("SELECT * FROM t");

    QTest::newRow("plain") << plain << paged << pageOf(plain) << countOf(plain);
    QTest::newRow("lower case") << "select a from t order by a desc" << paged << pageOf("select a from t order by a desc")
                                << countOf("select a from t order by a desc");
    QTest::newRow("one semicolon") << "SELECT * FROM t;" << paged << pageOf(plain) << countOf(plain);
    QTest::newRow("two semicolons") << "SELECT * FROM t;;" << paged << pageOf(plain) << countOf(plain);
    QTest::newRow("trailing dash comment") << "SELECT * FROM t -- note" << paged << pageOf(plain) << countOf(plain);
    QTest::newRow("comment after the semicolon") << "SELECT * FROM t; # note" << paged << pageOf(plain)
                                                  << countOf(plain);
    QTest::newRow("trailing block comment") << "SELECT * FROM t /* x; */" << paged << pageOf(plain) << countOf(plain);
    const QString inner = QStringLiteral("SELECT a, -- first\n b FROM t");
    QTest::newRow("comment inside stays") << inner << paged << pageOf(inner) << countOf(inner);
    const QString literal = QStringLiteral("SELECT '%1', 'a;b -- c', \"%2\" FROM t");
    QTest::newRow("placeholders and separators in strings") << literal << paged << pageOf(literal) << countOf(literal);
    const QString lockWords = QStringLiteral("SELECT 'for update', `into` FROM t");
    QTest::newRow("clause words quoted") << lockWords << paged << pageOf(lockWords) << countOf(lockWords);
    const QString unionText = QStringLiteral("SELECT a FROM t UNION SELECT b FROM u");
    QTest::newRow("union") << unionText << paged << pageOf(unionText) << countOf(unionText);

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
    QTest::newRow("fetch first") << "SELECT * FROM t ORDER BY a FETCH FIRST 3 ROWS ONLY" << custom
                                 << "SELECT * FROM t ORDER BY a FETCH FIRST 3 ROWS ONLY" << "";

    QTest::newRow("two statements") << "SELECT 1; SELECT 2" << whole << "SELECT 1; SELECT 2" << "";
    QTest::newRow("select then insert") << "SELECT * FROM a; INSERT INTO b SELECT * FROM c;" << whole
                                        << "SELECT * FROM a; INSERT INTO b SELECT * FROM c" << "";
    QTest::newRow("update") << "UPDATE t SET a = 1;" << whole << "UPDATE t SET a = 1" << "";
    QTest::newRow("leading comment") << "-- c\nSELECT 1" << whole << "-- c\nSELECT 1" << "";
    QTest::newRow("show") << "SHOW TABLES" << whole << "SHOW TABLES" << "";
    QTest::newRow("nothing") << "" << whole << "" << "";
}

void TestQueryPaging::texts()
{
    QFETCH(QString, text);
    QFETCH(QueryPaging::Mode, mode);
    QFETCH(QString, page);
    QFETCH(QString, count);

    const QueryPaging paging(text);
    QCOMPARE(paging.mode(), mode);
    QCOMPARE(paging.pageStatement(1, 100), page);
    QCOMPARE(paging.countStatement(), count);
    // What the export takes: never a paging clause.
    QCOMPARE(paging.statement(), mode == QueryPaging::Mode::Paged ? page.chopped(19) : page);
}

void TestQueryPaging::laterPages()
{
    const QueryPaging paging(QStringLiteral("SELECT id FROM t ORDER BY id;"));
    QCOMPARE(paging.pageStatement(3, 100), QStringLiteral("SELECT id FROM t ORDER BY id\nLIMIT 100 OFFSET 200"));
    QCOMPARE(paging.pageStatement(2, 5000), QStringLiteral("SELECT id FROM t ORDER BY id\nLIMIT 5000 OFFSET 5000"));
    QCOMPARE(paging.runText(), QStringLiteral("SELECT id FROM t ORDER BY id"));
}

PELVOR_TEST_MAIN(TestQueryPaging)
#include "tst_querypaging.moc"
