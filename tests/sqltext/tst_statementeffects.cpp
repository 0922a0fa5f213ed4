/*
 * Qt data-driven tests for the readers in sqltext/sqlscript.h, which take one statement's words
 * and report what a script run must record about it. QTest runs each _data slot first, then calls
 * its test slot once per row; the test slot fetches that row's columns, calls one reader and
 * compares the result. The class holds no state, so rows are independent of each other. The
 * temporary-table and view checks need no table and call their readers inline.
 */
#include "testmain.h"

#include "sqltext/sqlscript.h"

// What the record of a script run reads from a statement's words: what it
// may write that the words do not name, whether it may commit inside, the
// run's temporary tables, XA, what a SET of autocommit sets, and the tables
// a view's definition names.
class TestStatementEffects : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs each test slot with the slot of the same name plus _data, so renaming one of the
    // two breaks the pairing.
    void unseenEffects_data();
    void unseenEffects();
    void xaStatement_data();
    void xaStatement();
    void autocommitSetTo_data();
    void autocommitSetTo();
    void temporaryTables();
    void tablesNamedInView();
};

// The kinds whose writes the words show are an allow-list: anything else
// may write anywhere and commit.
void TestStatementEffects::unseenEffects_data()
{
    // These column names and types are the ones QFETCH reads in unseenEffects(); each row must
    // supply its values in this order and with these types.
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<QByteArray>("writes");
    QTest::addColumn<bool>("mayCommit");

    // The parentheses inside the string 'f(x)' and the built-in CONCAT are expected to leave
    // writes empty; only calls outside literals to names that are not built-ins give a reason.
    QTest::newRow("a plain INSERT") << QByteArray("INSERT INTO t VALUES (1, 'f(x)'), (2, CONCAT('a', 'b'))")
                                    << QByteArray() << false;
    // An unknown name followed by a parenthesis gives the reason "a stored function", while
    // mayCommit stays false.
    QTest::newRow("a stored function in the values") << QByteArray("INSERT INTO t VALUES (fm())")
                                                     << QByteArray("a stored function") << false;
    // A backquoted database prefix before the function does not hide the call.
    QTest::newRow("a function of another database") << QByteArray("UPDATE t SET v = `s`.f(v)")
                                                    << QByteArray("a stored function") << false;
    // NEXTVAL is expected to give the same reason as a stored function.
    QTest::newRow("a sequence's function") << QByteArray("INSERT INTO t VALUES (NEXTVAL(s))")
                                           << QByteArray("a stored function") << false;
    QTest::newRow("a column list") << QByteArray("INSERT INTO `t` (a, b) VALUES (1, 2)") << QByteArray() << false;
    // The column list (a) is not a call, but fm() in the SELECT after it is.
    QTest::newRow("a column list before a SELECT") << QByteArray("REPLACE t (a) SELECT fm()")
                                                   << QByteArray("a stored function") << false;
    // Parentheses inside a column type such as DECIMAL(5,2) must not be read as a call.
    QTest::newRow("a CREATE TABLE of columns") << QByteArray("CREATE TABLE x (id INT, v DECIMAL(5,2))") << QByteArray()
                                               << false;
    QTest::newRow("a name in quotes only") << QByteArray("INSERT INTO t VALUES ('fm()')") << QByteArray() << false;
    // A multi-table UPDATE, whether written with JOIN or with a comma list as in the next row,
    // gives "several tables". A single-table UPDATE whose subquery reads m and n does not.
    QTest::newRow("UPDATE of two tables") << QByteArray("UPDATE t JOIN m ON t.id = m.id SET t.v = 1, m.v = 1")
                                          << QByteArray("several tables") << false;
    QTest::newRow("UPDATE of a list") << QByteArray("UPDATE t, m SET t.v = 1") << QByteArray("several tables") << false;
    QTest::newRow("UPDATE with a subquery") << QByteArray("UPDATE t SET v = (SELECT MAX(id) FROM m, n) WHERE id = 1")
                                            << QByteArray() << false;
    // DELETE follows the same rule: two targets, or USING with a join, give "several tables", and
    // a plain WHERE list does not.
    QTest::newRow("DELETE of two tables") << QByteArray("DELETE t, m FROM t JOIN m ON t.id = m.id")
                                          << QByteArray("several tables") << false;
    QTest::newRow("DELETE ... USING") << QByteArray("DELETE FROM t USING t JOIN m") << QByteArray("several tables")
                                      << false;
    QTest::newRow("a plain DELETE") << QByteArray("DELETE FROM t WHERE id IN (1, 2)") << QByteArray() << false;
    // Only this row and the next three expect mayCommit. In each of them the reason is the
    // statement's leading words.
    QTest::newRow("CALL") << QByteArray("CALL p()") << QByteArray("CALL") << true;
    QTest::newRow("EXECUTE") << QByteArray("EXECUTE s") << QByteArray("EXECUTE") << true;
    // The whole block is reported as BEGIN, even though its only write is a plain INSERT.
    QTest::newRow("a compound statement") << QByteArray("BEGIN NOT ATOMIC INSERT INTO t VALUES (1); COMMIT; END")
                                          << QByteArray("BEGIN") << true;
    // The reason is the SET STATEMENT prefix, not the CALL it wraps.
    QTest::newRow("SET STATEMENT") << QByteArray("SET STATEMENT max_statement_time = 1 FOR CALL p()")
                                   << QByteArray("SET STATEMENT") << true;
    // DO is judged by what it evaluates: a stored function gives a reason, while the server's
    // SLEEP gives none.
    QTest::newRow("DO of a function") << QByteArray("DO fm()") << QByteArray("a stored function") << false;
    QTest::newRow("DO of the server's") << QByteArray("DO SLEEP(1)") << QByteArray() << false;
    QTest::newRow("SET of a variable") << QByteArray("SET @a = fm()") << QByteArray("a stored function") << false;
    // The executable comment is read as its body, a SET NAMES, which writes no table.
    QTest::newRow("a session setting") << QByteArray("/*!40101 SET NAMES utf8mb4 */") << QByteArray() << false;
    QTest::newRow("a CREATE TABLE") << QByteArray("CREATE TABLE x (id INT)") << QByteArray() << false;
    QTest::newRow("a CREATE TABLE ... SELECT") << QByteArray("CREATE TABLE x SELECT fm() AS a")
                                               << QByteArray("a stored function") << false;
    // A procedure's body and a view's query are stored, not run, so the fm() inside them is
    // expected to give no reason. CREATE TABLE ... SELECT, two rows above, runs its SELECT, so
    // there fm() does give one.
    QTest::newRow("a procedure's body") << QByteArray("CREATE PROCEDURE p() BEGIN DO fm(); END") << QByteArray()
                                        << false;
    QTest::newRow("a view's query") << QByteArray("CREATE ALGORITHM=UNDEFINED VIEW v AS SELECT fm()") << QByteArray()
                                    << false;
    // COMMIT and XA name their commit in their own words, so neither row expects an unseen effect.
    QTest::newRow("a COMMIT") << QByteArray("COMMIT") << QByteArray() << false;
    QTest::newRow("XA") << QByteArray("XA PREPARE 'a'") << QByteArray() << false;
    // A leading parenthesis still leaves the SELECT on the allow-list.
    QTest::newRow("a parenthesised SELECT") << QByteArray("(SELECT 1)") << QByteArray() << false;
    // A command of the client in a comment no server runs.
    QTest::newRow("mariadb-dump's sandbox line")
        << QByteArray("/*M!999999\\- enable the sandbox mode */ /*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */")
        << QByteArray() << false;
}

// The :: prefix calls the free function, not this slot of the same name.
void TestStatementEffects::unseenEffects()
{
    QFETCH(QByteArray, statement);
    QFETCH(QByteArray, writes);
    QFETCH(bool, mayCommit);
    const UnseenEffects effects = ::unseenEffects(statement);
    QCOMPARE(effects.writes, writes);
    QCOMPARE(effects.mayCommit, mayCommit);
}

// XA readings: action is upper-cased and BEGIN reads as START. xid is the id's text as written,
// with the trailing ONE PHASE left out. plain is true only when every part of the id is a literal.
void TestStatementEffects::xaStatement_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("xid");
    QTest::addColumn<bool>("plain");

    QTest::newRow("START") << QByteArray("XA START 'a'") << QByteArray("START") << QByteArray("'a'") << true;
    QTest::newRow("BEGIN") << QByteArray("xa begin 'a'") << QByteArray("START") << QByteArray("'a'") << true;
    // All three parts of the id are kept, with their commas and spaces.
    QTest::newRow("COMMIT ONE PHASE") << QByteArray("XA COMMIT 'a', 'b', 3 ONE PHASE") << QByteArray("COMMIT")
                                      << QByteArray("'a', 'b', 3") << true;
    // A hex literal counts as plain, and its text is kept as written.
    QTest::newRow("PREPARE in hex") << QByteArray("XA PREPARE X'6162'") << QByteArray("PREPARE") << QByteArray("X'6162'")
                                    << true;
    // With the variable @x the id is still read, but plainId is false.
    QTest::newRow("not literals") << QByteArray("XA PREPARE @x") << QByteArray("PREPARE") << QByteArray("@x") << false;
    // A statement that is not XA gives an empty action and an empty xid.
    QTest::newRow("no XA") << QByteArray("COMMIT") << QByteArray() << QByteArray() << false;
}

// The last check requires commitName to name "XA COMMIT" exactly for the rows whose action is
// COMMIT. In the "no XA" row, a plain COMMIT must not be named that way.
void TestStatementEffects::xaStatement()
{
    QFETCH(QByteArray, statement);
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, xid);
    QFETCH(bool, plain);
    const XaStatement xa = xaStatementOf(statement);
    QCOMPARE(xa.action, action);
    QCOMPARE(xa.xid, xid);
    QCOMPARE(xa.plainId, plain);
    QCOMPARE(commitName(statement) == "XA COMMIT", action == "COMMIT");
}

// 0 or 1 comes only from a literal 0, OFF, 1 or TRUE assigned to autocommit. That assignment may
// sit among others or inside an executable comment with @@SESSION. Anything else gives -1.
void TestStatementEffects::autocommitSetTo_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<int>("value");

    QTest::newRow("0") << QByteArray("SET autocommit = 0") << 0;
    QTest::newRow("OFF, in a comment") << QByteArray("/*!40101 SET @@SESSION.autocommit=OFF */") << 0;
    QTest::newRow("1") << QByteArray("SET autocommit=1") << 1;
    QTest::newRow("among others") << QByteArray("SET NAMES utf8mb4, autocommit = TRUE, @a = 2") << 1;
    QTest::newRow("a variable") << QByteArray("SET autocommit = @old") << -1;
    // 0 + 1 is not folded to 1, so an expression reads as unknown.
    QTest::newRow("an expression") << QByteArray("SET autocommit = 0 + 1") << -1;
    QTest::newRow("DEFAULT") << QByteArray("SET autocommit = DEFAULT") << -1;
    QTest::newRow("another setting") << QByteArray("SET sql_mode = ''") << -1;
}

// The int is compared as is, so 0, 1 and -1 must stay distinct outcomes.
void TestStatementEffects::autocommitSetTo()
{
    QFETCH(QByteArray, statement);
    QFETCH(int, value);
    QCOMPARE(::autocommitSetTo(statement), value);
}

// Created names come back as written, with quotes and database prefix kept, after IF NOT EXISTS or
// OR REPLACE. From a DROP list only the first name, m, is returned. Tables that are not temporary
// give an empty result.
void TestStatementEffects::temporaryTables()
{
    QCOMPARE(temporaryTableCreated("CREATE TEMPORARY TABLE IF NOT EXISTS `m` (id INT)"), QByteArray("`m`"));
    QCOMPARE(temporaryTableCreated("CREATE OR REPLACE TEMPORARY TABLE s.m SELECT 1"), QByteArray("s.m"));
    QCOMPARE(temporaryTableCreated("CREATE TABLE m (id INT)"), QByteArray());
    QCOMPARE(temporaryTableDropped("DROP TEMPORARY TABLE IF EXISTS m, n"), QByteArray("m"));
    QCOMPARE(temporaryTableDropped("DROP TABLE m"), QByteArray());
    // Creating a temporary table is expected to have no commit name.
    QCOMPARE(commitName("CREATE TEMPORARY TABLE m (id INT)"), QByteArray());
}

// A view's tables come with their databases; its columns' names of three
// parts are not tables.
void TestStatementEffects::tablesNamedInView()
{
    // Names come back in order of appearance. Each two-part name reads as database and table, so
    // the alias-qualified columns `a`.`v` and `a`.`id` appear with a as the database. The doubled
    // backquote in `o``x` reads as one, giving the database o`x.
    const QList<WrittenName> names = ::tablesNamedInView(QStringLiteral(
        "select `d`.`m`.`id` AS `id`,`a`.`v` AS `v` from (`d`.`m` join `o``x`.`n` `a` on(`d`.`m`.`id` = `a`.`id`))"));
    QStringList shown;
    // Each name is joined as database.table, so a single QCOMPARE checks the values and their
    // order.
    for (const WrittenName& name : names)
        shown << name.database + QLatin1Char('.') + name.table;
    QCOMPARE(shown, (QStringList{QStringLiteral("a.v"), QStringLiteral("d.m"), QStringLiteral("o`x.n"),
                                 QStringLiteral("a.id")}));
}

// The .moc include after this line is needed because the Q_OBJECT class is declared in this source
// file.
PELVOR_TEST_MAIN(TestStatementEffects)
#include "tst_statementeffects.moc"
