/*
 * Qt data-driven tests for readStatementPurity and readFunctionBodyPurity, which read a statement
 * or a stored function's code without the server. Each test slot reads the text into a
 * PurityReading and checks its impure flag. For refused rows it also checks that the reason
 * contains a given word. For rows that pass it checks the function calls and names left to the
 * catalog, which the two helpers flatten to strings. One statement is asked under three scopes,
 * and only reRun passes a quoting setting; the other calls use the default.
 */
#include "sqltext/statementpurity.h"

#include <QtTest>

// The allow-list a statement passes to run again, what its EXPLAIN may
// evaluate, and what it leaves on its session, read from its words alone;
// what they leave to the catalog (functions called, names that may be
// views) is listed for the proof.
class TestStatementPurity : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs each slot with its _data slot by name.
    void reRun_data();
    void reRun();
    void scopesDiffer_data();
    void scopesDiffer();
    void catalogNames_data();
    void catalogNames();
    void functionBodies_data();
    void functionBodies();
};

namespace {

// A call is written as schema.name when a schema was given, else as the name alone. The reading's
// order is kept, so the comparison also checks order.
QStringList functionNames(const PurityReading& reading)
{
    QStringList names;
    for (const SqlFunctionCall& call : reading.functions)
        names << (call.function.schema.isEmpty() ? call.function.name : call.function.schema + '.' + call.function.name);
    return names;
}

// Names that may be views get the same flattening.
QStringList objectNames(const PurityReading& reading)
{
    QStringList names;
    for (const SqlObjectName& name : reading.names)
        names << (name.schema.isEmpty() ? name.name : name.schema + '.' + name.name);
    return names;
}

} // namespace

// Run again only what is on the list; the reason names what kept it off.
void TestStatementPurity::reRun_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("backslashEscapes");
    QTest::addColumn<QString>("refused"); // a word of the reason, empty when allowed

    // Every row before the "two statements" row passes: reads, SHOW, VALUES, system variables,
    // built-ins, comments, and a semicolon inside a string.
    QTest::newRow("select") << "SELECT * FROM t" << true << "";
    // Leading blanks and one trailing semicolon do not make a second statement.
    QTest::newRow("lower case, blanks, a trailing end") << "  \n\tselect 1;" << true << "";
    QTest::newRow("parenthesised union") << "(SELECT 1) UNION (SELECT 2)" << true << "";
    QTest::newRow("a common table expression") << "WITH c AS (SELECT id FROM t) SELECT * FROM c" << true << "";
    QTest::newRow("values") << "VALUES (1, 2), (3, 4)" << true << "";
    QTest::newRow("show tables") << "SHOW TABLES" << true << "";
    QTest::newRow("a system variable") << "SELECT @@SESSION.sql_mode" << true << "";
    QTest::newRow("built-ins") << "SELECT COUNT(*), CONCAT(a, 'x'), NOW() FROM t GROUP BY a" << true << "";
    QTest::newRow("leading comments") << "/* note */ -- line\n# hash\nSELECT 1" << true << "";
    QTest::newRow("a semicolon in a literal") << "SELECT 'a;DELETE FROM t'" << true << "";

    // From here on each row is refused, and the refused word must appear in the reason.
    QTest::newRow("two statements") << "SELECT 1; SELECT 2" << true << "more than one";
    // RETURNING makes the write yield rows, but its leading INSERT still keeps it off the list.
    QTest::newRow("a write") << "INSERT INTO tq (v) VALUES (7) RETURNING id, v" << true << "INSERT";
    QTest::newRow("delete returning") << "DELETE FROM tq ORDER BY id LIMIT 1 RETURNING id, v" << true << "DELETE";
    QTest::newRow("execute") << "EXECUTE st" << true << "EXECUTE";
    QTest::newRow("call") << "CALL pw()" << true << "CALL";
    QTest::newRow("handler") << "HANDLER t READ PRIMARY NEXT" << true << "HANDLER";
    // SET STATEMENT is refused whether the statement after FOR reads or writes, and the reason
    // names the prefix.
    QTest::newRow("the user's own settings") << "SET STATEMENT tx_read_only = 0 FOR SELECT 1" << true << "SET STATEMENT";
    QTest::newRow("the user's settings before a write")
        << "SET STATEMENT tx_read_only = 0 FOR INSERT INTO r (v) VALUES (7) RETURNING id, v" << true << "SET STATEMENT";
    // When a user variable is read or assigned, the reason is expected to name that variable.
    QTest::newRow("an assignment") << "SELECT @n := @n + 1 AS rn, v FROM t" << true << "@n";
    // Assigning to a bare column name is refused by the := operator itself.
    QTest::newRow("an assignment to a column's name") << "SELECT a := 1 FROM t" << true << ":=";
    QTest::newRow("a user variable read") << "SELECT * FROM t WHERE id > @low" << true << "@low";
    // A backquoted user variable gets a generic reason instead of its name.
    QTest::newRow("a quoted user variable") << "SELECT @`n`" << true << "user variable";
    QTest::newRow("into a file") << "SELECT * FROM t INTO OUTFILE '/tmp/x'" << true << "INTO";
    QTest::newRow("for update") << "SELECT * FROM t FOR UPDATE" << true << "FOR UPDATE";
    QTest::newRow("lock in share mode") << "SELECT * FROM t LOCK IN SHARE MODE" << true << "LOCK IN SHARE MODE";
    QTest::newRow("a named lock") << "SELECT GET_LOCK('a', 0)" << true << "GET_LOCK";
    QTest::newRow("a released lock") << "SELECT RELEASE_LOCK('a')" << true << "RELEASE_LOCK";
    // With an argument, LAST_INSERT_ID sets the id. The scopesDiffer rows show that the bare read
    // still passes SessionState.
    QTest::newRow("an insert id set") << "SELECT LAST_INSERT_ID(LAST_INSERT_ID() + 1)" << true << "LAST_INSERT_ID";
    QTest::newRow("sleep") << "SELECT SLEEP(1)" << true << "SLEEP";
    QTest::newRow("a sequence") << "SELECT NEXTVAL(s)" << true << "NEXTVAL";
    QTest::newRow("next value for") << "SELECT NEXT VALUE FOR s" << true << "VALUE FOR";
    QTest::newRow("a file read") << "SELECT LOAD_FILE('/etc/passwd')" << true << "LOAD_FILE";
    QTest::newRow("found rows") << "SELECT SQL_CALC_FOUND_ROWS * FROM t" << true << "SQL_CALC_FOUND_ROWS";
    // Both SHOW WARNINGS forms are refused because they report on the statement before.
    QTest::newRow("warnings of the statement before") << "SHOW WARNINGS" << true << "statement before";
    QTest::newRow("a count of them") << "SHOW COUNT(*) WARNINGS" << true << "statement before";
    QTest::newRow("procedure analyse") << "SELECT * FROM t PROCEDURE ANALYSE()" << true << "PROCEDURE";
    // Executable comments are read as code, so a write or a lock inside one is found.
    QTest::newRow("executable comment hides a write") << "/*!40101 DELETE FROM t */" << true << "DELETE";
    QTest::newRow("a lock in an executable comment") << "SELECT * FROM t /*!50001 FOR UPDATE */" << true
                                                     << "FOR UPDATE";
    // The doubled quote in 'it''s stays inside the literal, so it runs to the end and never
    // closes.
    QTest::newRow("a quote that never closes") << "SELECT 'it''s, a FROM t" << true << "never closes";
    // In the session's quoting mode: without backslash escapes the lock is code.
    const QString hidden = QStringLiteral("SELECT 'x\\', GET_LOCK('a', 0), \\'y'");
    // With backslash escapes, \' does not close the string, so GET_LOCK( falls inside the first
    // literal. Without them, 'x\' closes at once and GET_LOCK is code.
    QTest::newRow("a call inside a string") << hidden << true << "";
    QTest::newRow("the call without escapes") << hidden << false << "GET_LOCK";
}

// The impure flag must match whether a refused word was given. The reason is checked only by
// containment and is printed on failure.
void TestStatementPurity::reRun()
{
    QFETCH(QString, text);
    QFETCH(bool, backslashEscapes);
    QFETCH(QString, refused);

    // Only backslashEscapes is set; every other PurityQuoting field keeps its default.
    PurityQuoting quoting;
    quoting.backslashEscapes = backslashEscapes;
    const PurityReading reading = readStatementPurity(text, PurityScope::ReRun, quoting);
    QCOMPARE(reading.impure, !refused.isEmpty());
    if (!refused.isEmpty())
        QVERIFY2(reading.reason.contains(refused), qPrintable(reading.reason));
}

// The same words, asked three ways: run again, explained, or kept on the
// session.
void TestStatementPurity::scopesDiffer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reRun");
    QTest::addColumn<bool>("evaluation");
    QTest::addColumn<bool>("sessionState");

    // Only this plain SELECT passes all three scopes. Evaluation refuses assignments, named locks,
    // LAST_INSERT_ID, SLEEP, and more than one statement.
    QTest::newRow("a plain select") << "SELECT a FROM t" << true << true << true;
    // An UPDATE passes the Evaluation scope but fails ReRun and SessionState.
    QTest::newRow("an update explained") << "UPDATE t SET a = 1" << false << true << false;
    // Reading @x leaves the session as it was, so only ReRun refuses it.
    QTest::newRow("a user variable read") << "SELECT @x" << false << true << true;
    QTest::newRow("an assignment") << "SELECT @x := 1" << false << false << false;
    // SELECT INTO @x passes Evaluation but fails SessionState.
    QTest::newRow("into a variable") << "SELECT 1 INTO @x" << false << true << false;
    QTest::newRow("for update") << "SELECT * FROM t FOR UPDATE" << false << true << true;
    QTest::newRow("a named lock") << "SELECT GET_LOCK('a', 0)" << false << false << false;
    // The bare read passes SessionState. With an argument, in the next row, LAST_INSERT_ID sets
    // the id and fails all three scopes.
    QTest::newRow("the insert id read") << "SELECT LAST_INSERT_ID()" << false << false << true;
    QTest::newRow("the insert id set") << "SELECT LAST_INSERT_ID(5)" << false << false << false;
    QTest::newRow("sleep") << "SELECT SLEEP(0)" << false << false << true;
    QTest::newRow("found rows asked") << "SELECT SQL_CALC_FOUND_ROWS a FROM t" << false << true << false;
    // Two reads pass SessionState but fail ReRun and Evaluation.
    QTest::newRow("several reads") << "SELECT 1; SHOW TABLES" << false << false << true;
    QTest::newRow("use") << "USE db" << false << true << true;
    QTest::newRow("describe") << "DESCRIBE t" << false << true << true;
    QTest::newRow("explain") << "EXPLAIN SELECT 1" << false << true << true;
    // EXPLAIN ANALYZE runs the DELETE, so SessionState refuses it while Evaluation still passes.
    QTest::newRow("explain analyze runs it") << "EXPLAIN ANALYZE DELETE FROM t" << false << true << false;
    QTest::newRow("checksum table") << "CHECKSUM TABLE t" << false << true << true;
    // ANALYZE SELECT passes SessionState, while ANALYZE TABLE in the next row does not.
    QTest::newRow("analyze select") << "ANALYZE SELECT * FROM t" << false << true << true;
    QTest::newRow("analyze table") << "ANALYZE TABLE t" << false << true << false;
    QTest::newRow("do of built-ins") << "DO 1 + 1" << false << true << true;
    QTest::newRow("do of a named lock") << "DO GET_LOCK('a', 0)" << false << false << false;
    QTest::newRow("set statement for a read") << "SET STATEMENT max_statement_time = 1 FOR SELECT 1" << false << true
                                              << true;
    // SET, a temporary table and a transaction each pass Evaluation but fail SessionState.
    QTest::newRow("a set") << "SET NAMES latin1" << false << true << false;
    QTest::newRow("a temporary table") << "CREATE TEMPORARY TABLE t (id INT)" << false << true << false;
    QTest::newRow("a transaction") << "START TRANSACTION" << false << true << false;
}

// The two-argument calls read every scope with the default quoting.
void TestStatementPurity::scopesDiffer()
{
    QFETCH(QString, text);
    QFETCH(bool, reRun);
    QFETCH(bool, evaluation);
    QFETCH(bool, sessionState);

    QCOMPARE(!readStatementPurity(text, PurityScope::ReRun).impure, reRun);
    QCOMPARE(!readStatementPurity(text, PurityScope::Evaluation).impure, evaluation);
    QCOMPARE(!readStatementPurity(text, PurityScope::SessionState).impure, sessionState);
}

// What the words leave to the catalog: every function that is not known by
// its name alone, and every name that may be a view.
void TestStatementPurity::catalogNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("functions");
    QTest::addColumn<QStringList>("names");

    // Names are expected in order of appearance, columns included.
    QTest::newRow("a table and its columns") << "SELECT a, b FROM t WHERE c = 1" << QStringList{}
                                             << QStringList{"a", "b", "t", "c"};
    // Aliases after AS, the _utf8mb4 literal and the X'41' literal are not listed.
    QTest::newRow("aliases and literals are no names")
        << "SELECT a AS x, _utf8mb4'v', X'41' FROM t AS u" << QStringList{} << QStringList{"a", "t"};
    // A three-part column and a backquoted two-part table are expected to flatten to d, d.t and
    // t.c, in that order.
    QTest::newRow("qualified names") << "SELECT d.t.c FROM `d`.`t`" << QStringList{}
                                     << QStringList{"d", "d.t", "t.c"};
    // A call to an unknown function is listed for the catalog rather than refused, and its name is
    // not listed again among the names.
    QTest::newRow("a stored function") << "SELECT ft() FROM vt" << QStringList{"ft"} << QStringList{"vt"};
    // The database prefix is kept on the function, and db also appears alone as a name.
    QTest::newRow("a stored function with its database") << "SELECT `db`.`f`(1)" << QStringList{"db.f"}
                                                         << QStringList{"db"};
    // A backquoted concat is listed as a function even though its name matches a built-in.
    QTest::newRow("a quoted function name") << "SELECT `concat`(a) FROM t" << QStringList{"concat"}
                                            << QStringList{"a", "t"};
    // Built-ins are listed too, with their case as written.
    QTest::newRow("built-ins named for a stored function of their name")
        << "SELECT COUNT(*), Concat(a) FROM t" << QStringList{"COUNT", "Concat"} << QStringList{"a", "t"};
    // SHOW names nothing that may be a view.
    QTest::newRow("show reads no view") << "SHOW TABLES FROM d" << QStringList{} << QStringList{};
}

// Each row must pass ReRun first, with the reason printed if not; then both lists are compared in
// order.
void TestStatementPurity::catalogNames()
{
    QFETCH(QString, text);
    QFETCH(QStringList, functions);
    QFETCH(QStringList, names);

    const PurityReading reading = readStatementPurity(text, PurityScope::ReRun);
    QVERIFY2(!reading.impure, qPrintable(reading.reason));
    QCOMPARE(functionNames(reading), functions);
    QCOMPARE(objectNames(reading), names);
}

// A stored function's code, as ROUTINE_DEFINITION gives it: pure only when
// every statement in it is one a pure function may hold.
void TestStatementPurity::functionBodies_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("refused"); // a word of the reason, empty when allowed

    QTest::newRow("a return") << "RETURN x * 2" << "";
    QTest::newRow("a case expression") << "RETURN CASE WHEN x > 0 THEN x ELSE 0 END" << "";
    // Locals, labels, WHILE, IF, SELECT INTO a local, and SET of a local with = or := all pass.
    QTest::newRow("locals, flow control, a read into a local")
        << "BEGIN\n  DECLARE r, s INT DEFAULT 0;\n  SELECT COUNT(*) INTO r FROM t WHERE id > x;\n"
           "  l1: WHILE s < 3 DO SET s = s + 1; END WHILE l1;\n  IF r > 0 THEN SET r := r + s; ELSE RETURN 0; "
           "END IF;\n  RETURN r;\nEND"
        << "";
    QTest::newRow("an insert") << "BEGIN INSERT INTO tq (v) VALUES (1); RETURN 1; END" << "INSERT";
    // The user-variable rows leave refused empty; the test slot counts their '@' as impure
    // instead.
    QTest::newRow("a user variable set") << "BEGIN SET @hidden = 1; RETURN 1; END" << "";
    // A session setting is refused, and its reason mentions own variables.
    QTest::newRow("a session setting") << "BEGIN SET sql_mode = ''; RETURN 1; END" << "own variables";
    QTest::newRow("a named lock") << "RETURN GET_LOCK('a', 0)" << "GET_LOCK";
    QTest::newRow("a call") << "BEGIN CALL p(); RETURN 1; END" << "CALL";
    QTest::newRow("a prepared statement") << "BEGIN PREPARE s FROM 'DELETE FROM t'; RETURN 1; END" << "PREPARE";
    QTest::newRow("a read into a user variable") << "BEGIN SELECT 1 INTO @x; RETURN 1; END" << "";
    // Handlers and cursors are refused even when what they run is harmless.
    QTest::newRow("a handler") << "BEGIN DECLARE CONTINUE HANDLER FOR NOT FOUND SET x = 1; RETURN 1; END"
                               << "handler";
    QTest::newRow("a cursor") << "BEGIN DECLARE c CURSOR FOR SELECT 1; RETURN 1; END" << "CURSOR";
}

void TestStatementPurity::functionBodies()
{
    QFETCH(QString, body);
    QFETCH(QString, refused);

    // readFunctionBodyPurity takes only the body, with no scope and no quoting.
    const PurityReading reading = readFunctionBodyPurity(body);
    // A user variable anywhere in a function's code keeps it off the list.
    const bool impure = !refused.isEmpty() || body.contains(QLatin1Char('@'));
    // A body with '@' and an empty refused word must still be impure, but its reason is not
    // checked.
    QCOMPARE(reading.impure, impure);
    if (!refused.isEmpty())
        QVERIFY2(reading.reason.contains(refused), qPrintable(reading.reason));
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object; the .moc include after
// it is needed for the Q_OBJECT class declared here.
QTEST_APPLESS_MAIN(TestStatementPurity)
#include "tst_statementpurity.moc"
