/*
 * Checks the script helpers in sql/sqlscript against tables of inputs: splitSqlStatements, which
 * cuts a script at semicolons outside quotes and comments, and three predicates that classify a
 * single statement. Each data slot adds rows and its partner slot runs one QCOMPARE per row. A
 * last test runs a split script on a real server and checks the table values, so the kept text is
 * shown to mean on the server what the original script meant.
 */
#include "testmain.h"
#include "testserver.h"

#include "sql/sqlscript.h"

class TestSqlScript : public QObject
{
    Q_OBJECT

private slots:
    void splitSqlStatements_data();
    void splitSqlStatements();
    void isExecutableStatement_data();
    void isExecutableStatement();
    void isMaxAllowedPacketStatement_data();
    void isMaxAllowedPacketStatement();
    void isUseOrCreateDatabaseStatement_data();
    void isUseOrCreateDatabaseStatement();
    void serverRunsWhatTheSplitterKeeps();
};

void TestSqlScript::splitSqlStatements_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");

    // statement ends
    QTest::newRow("two statements") << "SELECT 1; SELECT 2;" << QStringList{"SELECT 1", "SELECT 2"};
    // Empty pieces between separators are dropped, so a script of only semicolons and blanks gives
    // an empty list.
    QTest::newRow("only separators") << ";;  ;" << QStringList{};
    QTest::newRow("empty script") << "" << QStringList{};
    // A last statement without a semicolon is still kept, trimmed of its blanks.
    QTest::newRow("no semicolon") << "  SELECT 1\n" << QStringList{"SELECT 1"};
    QTest::newRow("trimmed both ends") << "\n\t SELECT 1 \r\n;\n SELECT 2 " << QStringList{"SELECT 1", "SELECT 2"};
    QTest::newRow("multi-line statement") << "INSERT INTO t\nVALUES (1);\n"
                                          << QStringList{"INSERT INTO t\nVALUES (1)"};

    // quotes
    QTest::newRow("semicolon in single quotes") << "SELECT 'a;b'" << QStringList{"SELECT 'a;b'"};
    QTest::newRow("semicolon in backticks") << "SELECT `a;b`" << QStringList{"SELECT `a;b`"};
    QTest::newRow("semicolon in double quotes") << "SELECT \"a;b\"" << QStringList{"SELECT \"a;b\""};
    QTest::newRow("doubled quote") << "SELECT 'It''s'; SELECT 2" << QStringList{"SELECT 'It''s'", "SELECT 2"};
    // Inside single and double quotes a backslash escapes the next character, so \' does not close
    // the string and the semicolon after it stays inside.
    QTest::newRow("escaped quote") << "SELECT 'a\\';b'; SELECT 2" << QStringList{"SELECT 'a\\';b'", "SELECT 2"};
    // A doubled backslash is one escaped backslash, so the quote after it does close the string.
    QTest::newRow("escaped backslash ends before quote")
        << "SELECT 'a\\\\'; SELECT 2" << QStringList{"SELECT 'a\\\\'", "SELECT 2"};
    QTest::newRow("escape in double quotes") << "SELECT \"a\\\";b\"; SELECT 2"
                                             << QStringList{"SELECT \"a\\\";b\"", "SELECT 2"};
    // Outside quotes, and inside backticks, a backslash is an ordinary character and escapes
    // nothing.
    QTest::newRow("backslash outside quotes") << "SELECT \\; SELECT 2" << QStringList{"SELECT \\", "SELECT 2"};
    QTest::newRow("backslash in backticks is plain") << "SELECT `a\\`; SELECT 2"
                                                     << QStringList{"SELECT `a\\`", "SELECT 2"};
    QTest::newRow("quote kinds inside each other") << "SELECT '\"`;', \"'`;\", `'\";`; X"
                                                   << QStringList{"SELECT '\"`;', \"'`;\", `'\";`", "X"};
    QTest::newRow("comment marks inside quotes") << "SELECT '-- x', '# y', '/* z */', `--`, \"#\"; X"
                                                 << QStringList{"SELECT '-- x', '# y', '/* z */', `--`, \"#\"", "X"};
    // An unclosed quote keeps every later semicolon inside it, up to the end of the text.
    QTest::newRow("unterminated quote runs to the end") << "SELECT 1; SELECT 'a; b; c"
                                                        << QStringList{"SELECT 1", "SELECT 'a; b; c"};

    // dash comments need a blank or control character after them
    QTest::newRow("dashes without blank are minus minus")
        << "UPDATE t SET a=a--1 WHERE id=5; SELECT 5--3" << QStringList{"UPDATE t SET a=a--1 WHERE id=5", "SELECT 5--3"};
    // Unlike a--1 and 5--3 above, two dashes followed by a blank or control character start a
    // comment that runs to the end of the line.
    QTest::newRow("dash comment with space") << "SELECT 5 -- 3\n; SELECT 2" << QStringList{"SELECT 5", "SELECT 2"};
    // The comment swallows the semicolon and the DROP; the line feed ends it and the statement
    // goes on with FROM t.
    QTest::newRow("dash comment with tab") << "SELECT 1 --\tnote; DROP x\nFROM t"
                                           << QStringList{"SELECT 1 FROM t"};
    QTest::newRow("dash comment at the end of the text") << "SELECT 1 --" << QStringList{"SELECT 1"};
    QTest::newRow("dash comment before line feed") << "SELECT 1--\nFROM t" << QStringList{"SELECT 1 FROM t"};
    // Of three dashes the first is a minus, since a dash follows it; the last two, followed by a
    // blank, start the comment.
    QTest::newRow("three dashes: minus, then a comment") << "SELECT 1 --- x\n" << QStringList{"SELECT 1 -"};
    QTest::newRow("dash comment swallows semicolons") << "SELECT 1 -- a; b; c\n;SELECT 2"
                                                      << QStringList{"SELECT 1", "SELECT 2"};
    QTest::newRow("hash comment") << "SELECT 1 # note" << QStringList{"SELECT 1"};
    QTest::newRow("hash comment glued") << "SELECT a#x\nFROM t" << QStringList{"SELECT a FROM t"};
    QTest::newRow("line comment then line feed") << "SELECT 1 -- c\nFROM t" << QStringList{"SELECT 1 FROM t"};
    // A CR ends the comment and is dropped with it, while the LF after it stays in the text.
    QTest::newRow("CR ends the comment, LF stays") << "SELECT 1 -- c\r\nFROM t"
                                                   << QStringList{"SELECT 1 \nFROM t"};

    // block comments
    QTest::newRow("block comment leaves a blank") << "SELECT a/*x*/b" << QStringList{"SELECT a b"};
    QTest::newRow("empty block comment") << "SELECT/**/1" << QStringList{"SELECT 1"};
    QTest::newRow("block comment after a blank") << "SELECT /* x */1" << QStringList{"SELECT 1"};
    QTest::newRow("statement only a comment") << "/* header */; SELECT 1" << QStringList{"SELECT 1"};
    QTest::newRow("semicolon inside block comment") << "SELECT 1 /* ; */ + 1; X"
                                                    << QStringList{"SELECT 1  + 1", "X"};
    QTest::newRow("slash star slash does not close") << "SELECT 1/*/ x */+ 2" << QStringList{"SELECT 1 + 2"};
    QTest::newRow("multi-line block comment") << "/*\n * a;\n * b;\n */\nSELECT 1;"
                                              << QStringList{"SELECT 1"};
    // An unclosed block comment removes everything after it, including the SELECT 2 that follows.
    QTest::newRow("unterminated block comment drops the rest") << "SELECT 1; /* x; SELECT 2"
                                                               << QStringList{"SELECT 1"};

    // versioned comments
    QTest::newRow("versioned comment kept") << "/*!40101 SET NAMES utf8mb4 */;"
                                            << QStringList{"/*!40101 SET NAMES utf8mb4 */"};
    QTest::newRow("semicolon inside versioned comment") << "/*!40101 SET a=1; SET b=2 */; SELECT 1"
                                                        << QStringList{"/*!40101 SET a=1; SET b=2 */", "SELECT 1"};
    QTest::newRow("versioned comment mid statement") << "CREATE TABLE t (a INT) /*!50100 ENGINE=InnoDB */;"
                                                     << QStringList{"CREATE TABLE t (a INT) /*!50100 ENGINE=InnoDB */"};
    // Unlike a plain block comment, an unclosed versioned one keeps the rest of the text.
    QTest::newRow("unterminated versioned comment") << "/*!40101 SET x=1; y"
                                                    << QStringList{"/*!40101 SET x=1; y"};

    // no DELIMITER command
    QTest::newRow("delimiter is not special")
        << "DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; END//"
        << QStringList{"DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1", "END//"};
}

void TestSqlScript::splitSqlStatements()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    QCOMPARE(::splitSqlStatements(script), expected);
}

void TestSqlScript::isExecutableStatement_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("expected");

    // A statement counts as executable unless it is empty, blank, or only a plain block comment; a
    // versioned comment counts.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks") << " \t\n " << false;
    QTest::newRow("plain comment") << "/* x */" << false;
    QTest::newRow("padded plain comment") << "  /* x */  " << false;
    QTest::newRow("versioned comment") << "/*!40101 SET x=1 */" << true;
    QTest::newRow("select") << "SELECT 1" << true;
    QTest::newRow("comment later in the text") << "SELECT 1 /* x */" << true;
}

void TestSqlScript::isExecutableStatement()
{
    QFETCH(QString, statement);
    QFETCH(bool, expected);
    QCOMPARE(::isExecutableStatement(statement), expected);
}

void TestSqlScript::isMaxAllowedPacketStatement_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("expected");

    // SET in any letter case, with GLOBAL, SESSION, @@ or @@global. before the name, matches bare
    // or inside a versioned comment with or without a version number; no blank is needed before
    // @@.
    QTest::newRow("set global upper case") << "SET GLOBAL MAX_ALLOWED_PACKET=1" << true;
    QTest::newRow("versioned set") << "/*!40101 SET max_allowed_packet=1 */" << true;
    QTest::newRow("versioned without digits") << "/*!SET @@max_allowed_packet=1*/" << true;
    QTest::newRow("set at variable") << "set@@global.max_allowed_packet = 16777216" << true;
    QTest::newRow("padded set session") << "  SET SESSION max_allowed_packet=1024;  " << true;
    QTest::newRow("set with tab") << "SET\tmax_allowed_packet=1" << true;
    // Mentioning the name is not enough: it must be the variable a SET assigns, SET must be a
    // whole word, and a versioned INSERT does not count.
    QTest::newRow("set names") << "SET NAMES utf8" << false;
    QTest::newRow("insert mentioning it") << "INSERT INTO notes VALUES ('raise max_allowed_packet')" << false;
    QTest::newRow("select of it") << "SELECT @@max_allowed_packet" << false;
    QTest::newRow("word starting with set") << "SETTINGS max_allowed_packet" << false;
    QTest::newRow("versioned insert") << "/*!40000 INSERT INTO t VALUES ('max_allowed_packet') */" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSqlScript::isMaxAllowedPacketStatement()
{
    QFETCH(QString, statement);
    QFETCH(bool, expected);
    QCOMPARE(::isMaxAllowedPacketStatement(statement), expected);
}

void TestSqlScript::isUseOrCreateDatabaseStatement_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("expected");

    // USE in any letter case may be followed by a space, a semicolon, a backtick or nothing; the
    // versioned forms count only without a version number.
    QTest::newRow("use db") << "use db" << true;
    QTest::newRow("use quoted with semicolon") << "USE `db`;" << true;
    QTest::newRow("bare use") << "USE" << true;
    QTest::newRow("use then semicolon and blanks") << "  Use ; " << true;
    QTest::newRow("use glued to backtick") << "USE`db`" << true;
    QTest::newRow("create database") << "create database x" << true;
    QTest::newRow("versioned create database") << "/*!CREATE DATABASE x */" << true;
    QTest::newRow("versioned use") << "/*! USE db */" << true;
    // A tab after USE does not count, and only CREATE DATABASE matches, not CREATE SCHEMA.
    QTest::newRow("use then tab") << "USE\tdb" << false;
    QTest::newRow("create schema") << "CREATE SCHEMA x" << false;
    QTest::newRow("versioned with digits") << "/*!40100 CREATE DATABASE x */" << false;
    QTest::newRow("user table") << "USER_LIST" << false;
    QTest::newRow("select") << "SELECT 1" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSqlScript::isUseOrCreateDatabaseStatement()
{
    QFETCH(QString, statement);
    QFETCH(bool, expected);
    QCOMPARE(::isUseOrCreateDatabaseStatement(statement), expected);
}

// What the splitter keeps must mean on the server what the script meant:
// a--1 subtracts, a dropped comment still separates words.
void TestSqlScript::serverRunsWhatTheSplitterKeeps()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT PRIMARY KEY, a INT, note VARCHAR(40));"
                 "INSERT INTO t VALUES (5, 10, NULL), (6, 10, NULL), (7, 10, NULL)")),
             qPrintable(db.admin().error()));

    // Each UPDATE tests one rule: a--1 subtracts minus one, the second line's dash comment
    // swallows a semicolon and text up to its line feed, comment marks inside quotes stay in the
    // value while the block comment between WHERE and id must leave a blank, and a hash comment
    // ends at its line feed.
    const QString script = QStringLiteral(
        "UPDATE t SET a=a--1 WHERE id=5;\n"
        "UPDATE t SET a=a-- 1 ; set everything\n WHERE id=6;\n"
        "UPDATE t SET note='x;--y/*z*/' WHERE/*c*/id=7;\n"
        "UPDATE t SET a=a#note\n+2 WHERE id=7;\n");
    const QStringList statements = ::splitSqlStatements(script);
    // Four statements means the semicolon inside the second line's comment did not split the
    // script.
    QCOMPARE(statements.size(), 4);
    for (const QString& statement : statements)
        QVERIFY2(db.admin().exec(statement), qPrintable(db.admin().error() + ": " + statement));

    const QList<PelvorTest::Row> rows = db.admin().query(QStringLiteral("SELECT id, a, note FROM t ORDER BY id"));
    QCOMPARE(rows.size(), 3);
    // Row 5: 10 minus -1 is 11; row 6 keeps 10, since the commented 1 never reached the server;
    // row 7: 10 plus 2 is 12, with the note stored as written.
    QCOMPARE(rows[0], (PelvorTest::Row{"5", "11", QByteArray()}));
    QCOMPARE(rows[1], (PelvorTest::Row{"6", "10", QByteArray()}));
    QCOMPARE(rows[2], (PelvorTest::Row{"7", "12", "x;--y/*z*/"}));
}

PELVOR_TEST_MAIN(TestSqlScript)
#include "tst_sqlscript.moc"
