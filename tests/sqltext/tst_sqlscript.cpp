/*
 * Checks the SQL script text layer: how statements are split from strings and from bytes, how
 * single statements are classified, how the incremental file reader cuts a file, how a script's
 * sql_mode is followed, and where a trigger's body starts. Most tests are data-driven: each *_data
 * slot fills a QTest table and its partner slot fetches one row at a time and checks that one or
 * more readers give the expected statements. Many tests run several readers over one text and
 * require them to agree. The helpers in the anonymous namespace run SqlStatementReader over an
 * in-memory QBuffer at a chosen read size and gather its statements, lines and final error into
 * one comparable value. A few tests execute the split text in a scratch database on a server, to
 * confirm that the kept text means there what the script meant.
 */
#include "dumpfixture.h"
#include "tablescript.h"
#include "testmain.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/querystatements.h"
#include "sqltext/scriptsqlmode.h"
#include "sqltext/sqlquoting.h"
#include "sqltext/statementpurity.h"
#include "sqltext/sqlscanner.h"
#include "sqltext/sqlscript.h"
#include "sqltext/sqlstatementreader.h"
#include "sqltext/triggerstatement.h"
#include "sqltext/statementkinds.h"

#include <QBuffer>
#include <QRandomGenerator>


// QTest runs each private slot as a test function in declaration order; a slot named X_data
// supplies the rows for slot X, and QTest calls X once for each row.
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
    void databaseUsed_data();
    void databaseUsed();
    void commitName_data();
    void commitName();
    void tableWritten_data();
    void tableWritten();
    void scannerServesSplitterAndRepeatRule_data();
    void scannerServesSplitterAndRepeatRule();
    void repeatRuleFollowsTheSessionsEscapes();
    void readersAgreeOnCodeAndQuotes_data();
    void readersAgreeOnCodeAndQuotes();
    void scriptModeIsTheServers_data();
    void scriptModeIsTheServers();
    void sessionEffectsOfExecutableComments_data();
    void sessionEffectsOfExecutableComments();
    void serverRunsWhatTheSplitterKeeps();
    void dumpToolScriptRunsIntoAnotherDatabase();
    void readerCutsAsTheSplitterInReadsOfEverySize_data();
    void readerCutsAsTheSplitterInReadsOfEverySize();
    void readerCutsAnyBytesAsTheSplitter_data();
    void readerCutsAnyBytesAsTheSplitter();
    void readerGivesEachStatementsLine_data();
    void readerGivesEachStatementsLine();
    void readerRefusesABrokenEnd_data();
    void readerRefusesABrokenEnd();
    void readerKeepsFileBytes();
    void readerStartsWithTheSessionsEscapes();
    void triggerBodyStartsAfterItsHead_data();
    void triggerBodyStartsAfterItsHead();
    void readerReadsALongStatementInGrowingReads();
};

namespace {

// Everything one full pass of the reader produced, kept together so that two passes at different
// read sizes can be compared with a single equality.
struct ReadOutcome
{
    // Statement texts in the order next() returned them, as raw bytes.
    QList<QByteArray> statements;
    // The line each statement in `statements` starts on, at the same index.
    QList<int> lines;
    // The reader's errorString() after the last next(); the tests expect it to be empty for a file
    // that ends cleanly.
    QString error;
    // The reader's errorLine(); the broken-end tests expect the line where the unfinished quote or
    // comment opens.
    int errorLine = 0;

    // All four fields must match, so a pass that gives the same statements but fails at another
    // line, or with another message, still counts as different.
    bool operator==(const ReadOutcome& other) const
    {
        return statements == other.statements && lines == other.lines && error == other.error
            && errorLine == other.errorLine;
    }
};

// Encodes each statement as UTF-8 so that the expected text of a QString table can be compared
// with what the byte-level reader and splitSqlScript return.
QList<QByteArray> utf8(const QStringList& statements)
{
    QList<QByteArray> bytes;
    for (const QString& statement : statements)
        bytes.append(statement.toUtf8());
    return bytes;
}

// Statements as text for a readable failure: bytes beyond ASCII as \xNN.
QString shown(const QList<QByteArray>& statements)
{
    // Each statement is put in square brackets and the statements are joined with a space, so the
    // failure message shows where one statement ends and the next begins.
    QStringList texts;
    for (const QByteArray& statement : statements) {
        QString text;
        for (const char c : statement) {
            const auto b = static_cast<unsigned char>(c);
            // Printable ASCII stays as it is; any other byte becomes a backslash, x and two
            // lowercase hex digits. A line feed (10) becomes \x0a, so line breaks and non-UTF-8
            // bytes stay visible on one message line.
            text += b >= 0x20 && b < 0x7f ? QString(QLatin1Char(c)) : QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        }
        texts << QLatin1Char('[') + text + QLatin1Char(']');
    }
    return texts.join(QLatin1Char(' '));
}

// Runs the reader to its end over the given bytes. readSize is the number of bytes per read, so a
// value of 1 puts every byte at a read boundary. textLimit goes to setTextLimit; only the
// long-statement test passes a value other than 0, and every other caller expects whole
// statements.
ReadOutcome readStatements(const QByteArray& bytes, qsizetype readSize, qsizetype textLimit = 0)
{
    QBuffer device;
    device.setData(bytes);
    // The buffer is opened before the reader is built on it, so the reader's first read already
    // finds the data.
    device.open(QIODevice::ReadOnly);
    SqlStatementReader reader(&device, readSize);
    reader.setTextLimit(textLimit);
    ReadOutcome outcome;
    SqlStatementReader::Statement statement;
    // next() fills `statement` and returns true for each statement; the loop ends when it returns
    // false, at the end of the file or at a refused end.
    while (reader.next(&statement)) {
        outcome.statements.append(statement.text);
        outcome.lines.append(statement.line);
    }
    // The error is read only after the loop, so it describes how the pass ended; for a refused
    // end, the statements before it have already been collected.
    outcome.error = reader.errorString();
    outcome.errorLine = reader.errorLine();
    return outcome;
}

} // namespace

// The rows are grouped by the rule they pin down. Each pairs a script with the trimmed statements
// the splitter must keep, with comments already removed from them.
void TestSqlScript::splitSqlStatements_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");

    // statement ends
    QTest::newRow("two statements") << "SELECT 1; SELECT 2;" << QStringList{"SELECT 1", "SELECT 2"};
    // Empty statements between semicolons are dropped, not returned as empty strings.
    QTest::newRow("only separators") << ";;  ;" << QStringList{};
    QTest::newRow("empty script") << "" << QStringList{};
    QTest::newRow("no semicolon") << "  SELECT 1\n" << QStringList{"SELECT 1"};
    // Blanks, tabs, CR and LF around a statement are trimmed at both ends, while the line break
    // inside the multi-line row below is kept.
    QTest::newRow("trimmed both ends") << "\n\t SELECT 1 \r\n;\n SELECT 2 " << QStringList{"SELECT 1", "SELECT 2"};
    QTest::newRow("multi-line statement") << "INSERT INTO t\nVALUES (1);\n"
                                          << QStringList{"INSERT INTO t\nVALUES (1)"};

    // quotes
    QTest::newRow("semicolon in single quotes") << "SELECT 'a;b'" << QStringList{"SELECT 'a;b'"};
    QTest::newRow("semicolon in backticks") << "SELECT `a;b`" << QStringList{"SELECT `a;b`"};
    QTest::newRow("semicolon in double quotes") << "SELECT \"a;b\"" << QStringList{"SELECT \"a;b\""};
    // A doubled quote stays inside the literal, so the semicolon after 'It''s' is the first one
    // outside any quote.
    QTest::newRow("doubled quote") << "SELECT 'It''s'; SELECT 2" << QStringList{"SELECT 'It''s'", "SELECT 2"};
    // A backslash escapes the next quote here, so the literal runs on through ';b' and only the
    // semicolon after the closing quote cuts.
    QTest::newRow("escaped quote") << "SELECT 'a\\';b'; SELECT 2" << QStringList{"SELECT 'a\\';b'", "SELECT 2"};
    // Two backslashes escape each other, so the quote after them closes the literal.
    QTest::newRow("escaped backslash ends before quote")
        << "SELECT 'a\\\\'; SELECT 2" << QStringList{"SELECT 'a\\\\'", "SELECT 2"};
    QTest::newRow("escape in double quotes") << "SELECT \"a\\\";b\"; SELECT 2"
                                             << QStringList{"SELECT \"a\\\";b\"", "SELECT 2"};
    // Outside quotes a backslash escapes nothing: the semicolon after it still ends the statement.
    QTest::newRow("backslash outside quotes") << "SELECT \\; SELECT 2" << QStringList{"SELECT \\", "SELECT 2"};
    // Inside backticks a backslash is plain, so `a\` closes at the second backtick.
    QTest::newRow("backslash in backticks is plain") << "SELECT `a\\`; SELECT 2"
                                                     << QStringList{"SELECT `a\\`", "SELECT 2"};
    QTest::newRow("quote kinds inside each other") << "SELECT '\"`;', \"'`;\", `'\";`; X"
                                                   << QStringList{"SELECT '\"`;', \"'`;\", `'\";`", "X"};
    QTest::newRow("comment marks inside quotes") << "SELECT '-- x', '# y', '/* z */', `--`, \"#\"; X"
                                                 << QStringList{"SELECT '-- x', '# y', '/* z */', `--`, \"#\"", "X"};
    // The splitter keeps text that ends inside a quote as the last statement; the file reader
    // instead refuses such an end, as the read-size test further down expects.
    QTest::newRow("unterminated quote runs to the end") << "SELECT 1; SELECT 'a; b; c"
                                                        << QStringList{"SELECT 1", "SELECT 'a; b; c"};

    // dash comments need a blank or control character after them
    QTest::newRow("dashes without blank are minus minus")
        << "UPDATE t SET a=a--1 WHERE id=5; SELECT 5--3" << QStringList{"UPDATE t SET a=a--1 WHERE id=5", "SELECT 5--3"};
    QTest::newRow("dash comment with space") << "SELECT 5 -- 3\n; SELECT 2" << QStringList{"SELECT 5", "SELECT 2"};
    // The tab makes "--" a comment that runs to the line feed, hiding "; DROP x". The statement
    // continues on the next line, and one blank takes the comment's place, giving "SELECT 1 FROM
    // t".
    QTest::newRow("dash comment with tab") << "SELECT 1 --\tnote; DROP x\nFROM t"
                                           << QStringList{"SELECT 1 FROM t"};
    QTest::newRow("dash comment at the end of the text") << "SELECT 1 --" << QStringList{"SELECT 1"};
    QTest::newRow("dash comment before line feed") << "SELECT 1--\nFROM t" << QStringList{"SELECT 1 FROM t"};
    // The first dash is a minus. The next two, followed by a blank, open a comment, so the
    // statement ends in "-" once the comment is trimmed away.
    QTest::newRow("three dashes: minus, then a comment") << "SELECT 1 --- x\n" << QStringList{"SELECT 1 -"};
    QTest::newRow("dash comment swallows semicolons") << "SELECT 1 -- a; b; c\n;SELECT 2"
                                                      << QStringList{"SELECT 1", "SELECT 2"};
    QTest::newRow("hash comment") << "SELECT 1 # note" << QStringList{"SELECT 1"};
    // A hash needs no blank after it and starts a comment even in the middle of a word; the
    // comment becomes a blank, so a and FROM stay apart.
    QTest::newRow("hash comment glued") << "SELECT a#x\nFROM t" << QStringList{"SELECT a FROM t"};
    QTest::newRow("line comment then line feed") << "SELECT 1 -- c\nFROM t" << QStringList{"SELECT 1 FROM t"};
    QTest::newRow("CR LF ends the comment") << "SELECT 1 -- c\r\nFROM t" << QStringList{"SELECT 1 FROM t"};
    // A carriage return ends no comment: the server and the client read a
    // comment up to its line feed.
    QTest::newRow("CR inside a dash comment") << "SELECT 1; -- note\rINSERT INTO t VALUES (1);\nSELECT 2"
                                              << QStringList{"SELECT 1", "SELECT 2"};
    QTest::newRow("CR inside a hash comment") << "SELECT 1 # note\rINSERT INTO t VALUES (1);\n+ 1"
                                              << QStringList{"SELECT 1 + 1"};
    // With carriage returns only, the dash comment on the first line never reaches a line feed, so
    // it swallows the whole script and nothing is left.
    QTest::newRow("CR-only line ends after a comment") << "-- a dump\rSELECT 1;\rSELECT 2;\r" << QStringList{};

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
    // After the block comment opens, nothing is left to keep, so only the statement before it
    // survives.
    QTest::newRow("unterminated block comment drops the rest") << "SELECT 1; /* x; SELECT 2"
                                                               << QStringList{"SELECT 1"};

    // versioned comments
    QTest::newRow("versioned comment kept") << "/*!40101 SET NAMES utf8mb4 */;"
                                            << QStringList{"/*!40101 SET NAMES utf8mb4 */"};
    QTest::newRow("semicolon inside versioned comment") << "/*!40101 SET a=1; SET b=2 */; SELECT 1"
                                                        << QStringList{"/*!40101 SET a=1; SET b=2 */", "SELECT 1"};
    QTest::newRow("versioned comment mid statement") << "CREATE TABLE t (a INT) /*!50100 ENGINE=InnoDB */;"
                                                     << QStringList{"CREATE TABLE t (a INT) /*!50100 ENGINE=InnoDB */"};
    QTest::newRow("unterminated versioned comment") << "/*!40101 SET x=1; y"
                                                    << QStringList{"/*!40101 SET x=1; y"};

    // executable comments of both kinds
    QTest::newRow("MariaDB executable comment kept") << "/*M!100100 SET a=1 */; SELECT 1"
                                                     << QStringList{"/*M!100100 SET a=1 */", "SELECT 1"};
    QTest::newRow("quoted */ inside an executable comment")
        << "/*!50003 CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = '*/;' */; SELECT 2"
        << QStringList{"/*!50003 CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = '*/;' */", "SELECT 2"};
    QTest::newRow("quoted */ inside a MariaDB comment") << "/*M!100100 SELECT \"*/\" */; X"
                                                        << QStringList{"/*M!100100 SELECT \"*/\" */", "X"};

    // the client's DELIMITER command
    QTest::newRow("procedure body kept whole")
        << "DELIMITER //\nCREATE PROCEDURE p() BEGIN DELETE FROM audit; SELECT 1; END//\nDELIMITER ;\nCALL p();"
        << QStringList{"CREATE PROCEDURE p() BEGIN DELETE FROM audit; SELECT 1; END", "CALL p()"};
    // The command is recognised in lower case with a two-character delimiter and CR LF line ends;
    // a single ";" inside "SELECT 2; SELECT 3" does not cut.
    QTest::newRow("lower case, two characters, CRLF lines")
        << "delimiter ;;\r\nSELECT 1;;\r\nSELECT 2; SELECT 3;;\r\ndelimiter ;\r\nSELECT 4;"
        << QStringList{"SELECT 1", "SELECT 2; SELECT 3", "SELECT 4"};
    // A DELIMITER command is also recognised after a finished statement on the same line.
    QTest::newRow("after a statement on the same line")
        << "SELECT 1; DELIMITER $$\nSELECT 2; SELECT 3$$" << QStringList{"SELECT 1", "SELECT 2; SELECT 3"};
    QTest::newRow("after a comment line") << "-- routines\nDELIMITER //\nSELECT 1; SELECT 2//"
                                          << QStringList{"SELECT 1; SELECT 2"};
    // A quoted argument sets the delimiter without its quotes, and the rest of the command line is
    // ignored.
    QTest::newRow("quoted argument, rest of the line ignored")
        << "DELIMITER '//' extra words\nSELECT 1; SELECT 2//" << QStringList{"SELECT 1; SELECT 2"};
    QTest::newRow("delimiter inside quotes does not end")
        << "DELIMITER //\nSELECT '//', `a//b`//" << QStringList{"SELECT '//', `a//b`"};
    QTest::newRow("executable comment under a delimiter")
        << "DELIMITER ;;\n/*!50003 CREATE*/ /*!50003 TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET NEW.a = 1;"
           " SET NEW.b = 2; END */;;\nDELIMITER ;"
        << QStringList{"/*!50003 CREATE*/ /*!50003 TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET NEW.a = 1;"
                       " SET NEW.b = 2; END */"};
    // a stored program's body as it is written, comments and their line
    // breaks included; other statements' comments go
    QTest::newRow("procedure body keeps its comments")
        << "DELIMITER ;;\n-- before\nCREATE PROCEDURE p()\nBEGIN\n  -- one; two\n  SELECT 1; # three\n"
           "  /* four; */ SELECT 2 /*!99999 five */;\nEND -- after\n;;\nDELIMITER ;\nSELECT 1 -- six\nFROM t;"
        << QStringList{"CREATE PROCEDURE p()\nBEGIN\n  -- one; two\n  SELECT 1; # three\n"
                       "  /* four; */ SELECT 2 /*!99999 five */;\nEND",
                       "SELECT 1 FROM t"};
    QTest::newRow("trigger with a definer keeps its comments")
        << "DELIMITER $$\nCREATE DEFINER=`a``b`@'%' TRIGGER `t` BEFORE INSERT ON x FOR EACH ROW BEGIN\n"
           "# hash\nSET NEW.a = 1; -- dash\r\nEND$$"
        << QStringList{"CREATE DEFINER=`a``b`@'%' TRIGGER `t` BEFORE INSERT ON x FOR EACH ROW BEGIN\n"
                       "# hash\nSET NEW.a = 1; -- dash\r\nEND"};
    // Functions, events and altered events keep inner comments too, while the comment in a CREATE
    // TABLE is removed and its blank left behind, giving two blanks after CREATE. A trailing "# e"
    // after the event body is trimmed off as well.
    QTest::newRow("function, event and an altered event keep theirs")
        << "CREATE OR REPLACE AGGREGATE FUNCTION f() RETURNS INT RETURN 1 /* c */ + 1;"
           " CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO SELECT /* d */ 1;"
           " ALTER DEFINER = CURRENT_USER EVENT e DO SELECT 2 # e\n;"
           " CREATE /* f */ TABLE t (a INT)"
        << QStringList{"CREATE OR REPLACE AGGREGATE FUNCTION f() RETURNS INT RETURN 1 /* c */ + 1",
                       "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO SELECT /* d */ 1",
                       "ALTER DEFINER = CURRENT_USER EVENT e DO SELECT 2", "CREATE  TABLE t (a INT)"};
    // "delimiter" at the start of a line that continues a statement is an ordinary word.
    QTest::newRow("the word inside a statement is no command")
        << "SELECT 1 AS\ndelimiter ;\nSELECT 2" << QStringList{"SELECT 1 AS\ndelimiter", "SELECT 2"};
    // With no argument the command line is dropped and ";" stays the delimiter.
    QTest::newRow("delimiter without an argument is ignored") << "DELIMITER \nSELECT 1; SELECT 2"
                                                              << QStringList{"SELECT 1", "SELECT 2"};
    // A delimiter made of backslashes is refused: the line is dropped and ";" still cuts the
    // following statements.
    QTest::newRow("delimiter with a backslash is refused") << "DELIMITER \\\\\nSELECT 1; SELECT 2"
                                                           << QStringList{"SELECT 1", "SELECT 2"};
    QTest::newRow("DELIMITERS is a word") << "DELIMITERS x; SELECT 2" << QStringList{"DELIMITERS x", "SELECT 2"};
    // The delimiter ER also occurs inside the word DELIMITER, yet the "DELIMITER ;" line is still
    // read as a command and does not end a statement.
    QTest::newRow("the delimiter inside the word DELIMITER")
        << "DELIMITER ER\nSELECT 1ER\nDELIMITER ;\nSELECT 2;" << QStringList{"SELECT 1", "SELECT 2"};

    // the script's own sql_mode decides whether a backslash escapes
    QTest::newRow("NO_BACKSLASH_ESCAPES set by the script")
        << "SET sql_mode = 'NO_BACKSLASH_ESCAPES';\nSELECT 'C:\\';\nSELECT 2;"
        << QStringList{"SET sql_mode = 'NO_BACKSLASH_ESCAPES'", "SELECT 'C:\\'", "SELECT 2"};
    // The mode set inside the versioned comment also governs the text under DELIMITER ;;.
    // Restoring @saved_sql_mode brings escapes back, which is why 'it\'s' stays one literal and
    // its semicolon is not part of the statement.
    QTest::newRow("a routine as the standard dump tool writes it")
        << "/*!50003 SET @saved_sql_mode       = @@sql_mode */ ;\n"
           "/*!50003 SET sql_mode              = 'NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES' */ ;\n"
           "DELIMITER ;;\nCREATE PROCEDURE p() SELECT 'C:\\' AS path ;;\nDELIMITER ;\n"
           "/*!50003 SET sql_mode              = @saved_sql_mode */ ;\nSELECT 'it\\'s';"
        << QStringList{"/*!50003 SET @saved_sql_mode       = @@sql_mode */",
                       "/*!50003 SET sql_mode              = 'NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES' */",
                       "CREATE PROCEDURE p() SELECT 'C:\\' AS path",
                       "/*!50003 SET sql_mode              = @saved_sql_mode */", "SELECT 'it\\'s'"};
    // In the last statement the backslash escapes again after the mode is restored, so the quote
    // stays open across the semicolon and the text runs to the end.
    QTest::newRow("a dump's header takes the mode back")
        << "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_BACKSLASH_ESCAPES' */;\nSELECT 'a\\';\n"
           "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\nSELECT 'b\\';';"
        << QStringList{"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_BACKSLASH_ESCAPES' */", "SELECT 'a\\'",
                       "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */", "SELECT 'b\\';'"};
    // The splitter follows a numeric sql_mode as well, as the expected cuts of the two identical
    // SELECTs show.
    QTest::newRow("the mode's number") << "SET SESSION sql_mode = 1048576; SELECT '\\'; SET @@sql_mode = 0; SELECT '\\';'"
                                       << QStringList{"SET SESSION sql_mode = 1048576", "SELECT '\\'",
                                                      "SET @@sql_mode = 0", "SELECT '\\';'"};
    // Under ANSI_QUOTES, "..." is a name and names take no escapes, so the backslash before the
    // closing double quote is a character of the name.
    QTest::newRow("ANSI_QUOTES set by the script: no escapes in a name")
        << "SET sql_mode = 'ANSI_QUOTES';\nSELECT 1 AS \"C:\\\";\nSELECT 2;"
        << QStringList{"SET sql_mode = 'ANSI_QUOTES'", "SELECT 1 AS \"C:\\\"", "SELECT 2"};
    QTest::newRow("a doubled quote in a name under ANSI")
        << "SET sql_mode = 'ANSI';\nSELECT 1 AS \"a\"\"b;\\\";\nSELECT 2"
        << QStringList{"SET sql_mode = 'ANSI'", "SELECT 1 AS \"a\"\"b;\\\"", "SELECT 2"};
    // Only the session's mode counts for the script: after SET GLOBAL the backslash still escapes,
    // so '\';' is one literal that runs to the end.
    QTest::newRow("the global mode is not the script's")
        << "SET GLOBAL sql_mode = 'NO_BACKSLASH_ESCAPES'; SELECT '\\';';"
        << QStringList{"SET GLOBAL sql_mode = 'NO_BACKSLASH_ESCAPES'", "SELECT '\\';'"};

    // the client's USE command ends with its line
    QTest::newRow("USE without a semicolon, then a statement")
        << "USE other\nCREATE TABLE t (a INT);" << QStringList{"USE other", "CREATE TABLE t (a INT)"};
    QTest::newRow("USE lines in any case, indented, CR LF")
        << "use a\r\n  Use\t`b c`\r\nSELECT 1;" << QStringList{"use a", "Use\t`b c`", "SELECT 1"};
    // When the USE line holds the delimiter anywhere, even inside backticks, the line does not end
    // the statement; the text runs on to the next delimiter.
    QTest::newRow("USE line holding the delimiter anywhere runs on, as in the client")
        << "USE `b;c`\nSELECT 1;" << QStringList{"USE `b;c`\nSELECT 1"};
    QTest::newRow("USE and the delimiter on its line") << "USE a; SELECT 1;\nSELECT 2;"
                                                       << QStringList{"USE a", "SELECT 1", "SELECT 2"};
    // USE is treated as a one-line command only at the start of a line's code; after another
    // statement on the same line it runs on like any statement.
    QTest::newRow("USE after a statement on its line runs on")
        << "SELECT 1; USE a\nSELECT 2;" << QStringList{"SELECT 1", "USE a\nSELECT 2"};
    QTest::newRow("USE after comment lines") << "-- x\n/* y */\nUSE a\nSELECT 2;"
                                             << QStringList{"USE a", "SELECT 2"};
    QTest::newRow("USE after a comment on its line runs on") << "/* x */ USE a\nSELECT 2;"
                                                             << QStringList{"USE a\nSELECT 2"};
    // A USE line still ends with its line under a DELIMITER of its own.
    QTest::newRow("USE under another delimiter") << "DELIMITER //\nUSE a\nSELECT 1; SELECT 2//"
                                                 << QStringList{"USE a", "SELECT 1; SELECT 2"};
    QTest::newRow("USE at the end of the text") << "SELECT 1;\nUSE a" << QStringList{"SELECT 1", "USE a"};
    // USER is not USE, and "use" on a line that continues a statement is an ordinary word.
    QTest::newRow("USER and USE inside a statement are words")
        << "USER x;\nSELECT 1 AS\nuse b\n;" << QStringList{"USER x", "SELECT 1 AS\nuse b"};
}

void TestSqlScript::splitSqlStatements()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    // The string splitter is compared with the table's expected statements.
    QCOMPARE(::splitSqlStatements(script), expected);
    // The bytes of the script split alike.
    QCOMPARE(splitSqlScript(script.toUtf8()), utf8(expected));
}

// Text holding only blanks or a plain comment is not executable, while an executable comment or
// any code is.
void TestSqlScript::isExecutableStatement_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks") << " \t\n " << false;
    QTest::newRow("plain comment") << "/* x */" << false;
    QTest::newRow("padded plain comment") << "  /* x */  " << false;
    QTest::newRow("versioned comment") << "/*!40101 SET x=1 */" << true;
    QTest::newRow("MariaDB executable comment") << "/*M!100100 SET x=1 */" << true;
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

    QTest::newRow("set global upper case") << "SET GLOBAL MAX_ALLOWED_PACKET=1" << true;
    QTest::newRow("versioned set") << "/*!40101 SET max_allowed_packet=1 */" << true;
    QTest::newRow("versioned without digits") << "/*!SET @@max_allowed_packet=1*/" << true;
    QTest::newRow("MariaDB executable comment") << "/*M!100100 SET max_allowed_packet=1 */" << true;
    QTest::newRow("set at variable") << "set@@global.max_allowed_packet = 16777216" << true;
    QTest::newRow("padded set session") << "  SET SESSION max_allowed_packet=1024;  " << true;
    QTest::newRow("set with tab") << "SET\tmax_allowed_packet=1" << true;
    QTest::newRow("set names") << "SET NAMES utf8" << false;
    QTest::newRow("insert mentioning it") << "INSERT INTO notes VALUES ('raise max_allowed_packet')" << false;
    QTest::newRow("a string of a SET mentioning it") << "SET @note = 'raise max_allowed_packet'" << false;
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

// The rows cover USE, CREATE, DROP and CREATE OR REPLACE of a DATABASE or SCHEMA, in any case,
// with blanks, comments or executable comments between the words. Other objects, SCHEMATA and USER
// do not count.
void TestSqlScript::isUseOrCreateDatabaseStatement_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("expected");

    QTest::newRow("use db") << "use db" << true;
    QTest::newRow("use quoted with semicolon") << "USE `db`;" << true;
    QTest::newRow("bare use") << "USE" << true;
    QTest::newRow("use then semicolon and blanks") << "  Use ; " << true;
    QTest::newRow("use glued to backtick") << "USE`db`" << true;
    QTest::newRow("use then tab") << "USE\tdb" << true;
    QTest::newRow("use then line feed") << "USE\n`db`" << true;
    QTest::newRow("create database") << "create database x" << true;
    QTest::newRow("create database over two lines") << "CREATE\nDATABASE /*!32312 IF NOT EXISTS*/ `x`" << true;
    QTest::newRow("versioned create database") << "/*!CREATE DATABASE x */" << true;
    QTest::newRow("versioned with digits") << "/*!40100 CREATE DATABASE x */" << true;
    QTest::newRow("versioned use") << "/*! USE db */" << true;
    QTest::newRow("drop database") << "DROP DATABASE victim" << true;
    QTest::newRow("drop database wrapped") << "/*!40000 DROP DATABASE IF EXISTS `victim`*/" << true;
    QTest::newRow("drop database in a MariaDB comment") << "/*M!100316 drop database victim */" << true;
    QTest::newRow("drop schema") << "drop\tschema if exists victim;" << true;
    QTest::newRow("create or replace database") << "CREATE OR REPLACE DATABASE victim" << true;
    QTest::newRow("create or replace schema") << "create  or\nreplace schema victim" << true;
    QTest::newRow("create schema") << "CREATE SCHEMA x" << true;
    QTest::newRow("create schema if not exists, versioned") << "/*!40000 create schema if not exists `x` */" << true;
    QTest::newRow("schema word alone") << "CREATE SCHEMATA x" << false;
    QTest::newRow("drop table") << "DROP TABLE victim" << false;
    QTest::newRow("create or replace table") << "CREATE OR REPLACE TABLE t (a INT)" << false;
    QTest::newRow("user table") << "USER_LIST" << false;
    QTest::newRow("user statement") << "USER x" << false;
    QTest::newRow("select") << "SELECT 1" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSqlScript::isUseOrCreateDatabaseStatement()
{
    QFETCH(QString, statement);
    QFETCH(bool, expected);
    QCOMPARE(::isUseOrCreateDatabaseStatement(statement), expected);
    // The byte overload must agree with the QString overload on every row.
    QCOMPARE(::isUseOrCreateDatabaseStatement(statement.toUtf8()), expected);
}

// The database a file's USE statements switch to, as dumps of several
// databases write them.
void TestSqlScript::databaseUsed_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("USE") << QByteArray("USE shop") << QByteArray("shop");
    // Backtick quotes are removed and a doubled backtick becomes one.
    QTest::newRow("quoted, a backtick inside") << QByteArray("USE `a``b c`;") << QByteArray("a`b c");
    QTest::newRow("glued to the quote") << QByteArray("use`x`") << QByteArray("x");
    QTest::newRow("in an executable comment") << QByteArray("/*!40000 USE `y`*/") << QByteArray("y");
    // Statements other than USE give an empty name.
    QTest::newRow("a database created") << QByteArray("CREATE DATABASE /*!32312 IF NOT EXISTS*/ `a`") << QByteArray();
    QTest::newRow("USER") << QByteArray("USER x") << QByteArray();
}

void TestSqlScript::databaseUsed()
{
    QFETCH(QByteArray, statement);
    QFETCH(QByteArray, name);
    QCOMPARE(::databaseUsed(statement), name);
}

// The statements that commit what the transaction holds, as the server
// does it, named by their words; those that do not give nothing.
void TestSqlScript::commitName_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<QByteArray>("name");

    // The name is upper case whatever the statement's case; BEGIN WORK gives BEGIN, while a
    // compound BEGIN ... END is not a commit.
    QTest::newRow("COMMIT") << QByteArray("commit") << QByteArray("COMMIT");
    QTest::newRow("BEGIN") << QByteArray("BEGIN") << QByteArray("BEGIN");
    QTest::newRow("BEGIN WORK") << QByteArray("begin work") << QByteArray("BEGIN");
    QTest::newRow("a compound statement") << QByteArray("BEGIN NOT ATOMIC SELECT 1; END") << QByteArray();
    QTest::newRow("START TRANSACTION") << QByteArray("START TRANSACTION READ ONLY") << QByteArray("START TRANSACTION");
    QTest::newRow("GRANT") << QByteArray("GRANT SELECT ON *.* TO someone") << QByteArray("GRANT");
    QTest::newRow("SET PASSWORD") << QByteArray("SET PASSWORD = PASSWORD('x')") << QByteArray("SET PASSWORD");
    QTest::newRow("in an executable comment") << QByteArray("/*!40000 ALTER TABLE `t` DISABLE KEYS */")
                                              << QByteArray("ALTER");
    // Creating or dropping a temporary table gives no name, and neither does ANALYZE of a query,
    // the word inside data, or SET autocommit.
    QTest::newRow("a temporary table") << QByteArray("CREATE OR REPLACE TEMPORARY TABLE x (id INT)") << QByteArray();
    QTest::newRow("a temporary table dropped") << QByteArray("DROP TEMPORARY TABLE IF EXISTS x") << QByteArray();
    QTest::newRow("ANALYZE TABLE") << QByteArray("ANALYZE TABLE t") << QByteArray("ANALYZE TABLE");
    QTest::newRow("ANALYZE of a query") << QByteArray("ANALYZE SELECT 1") << QByteArray();
    QTest::newRow("LOCK TABLES") << QByteArray("LOCK TABLES t WRITE") << QByteArray("LOCK TABLES");
    QTest::newRow("the word as data") << QByteArray("INSERT INTO t VALUES ('COMMIT')") << QByteArray();
    QTest::newRow("autocommit") << QByteArray("SET autocommit = 1") << QByteArray();
}

void TestSqlScript::commitName()
{
    QFETCH(QByteArray, statement);
    QFETCH(QByteArray, name);
    QCOMPARE(::commitName(statement), name);
    // commitsImplicitly must be true exactly when commitName gives a name.
    QCOMPARE(::commitsImplicitly(statement), !name.isEmpty());
}

// The table an INSERT, REPLACE, UPDATE or DELETE writes, taken apart into
// its database and name, quotes undone.
void TestSqlScript::tableWritten_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("table");

    QTest::newRow("INSERT") << QByteArray("INSERT INTO t VALUES (1)") << QString() << QStringLiteral("t");
    // The database and table come back with quotes removed: the doubled backtick becomes one, and
    // the quote and backslash are kept as written.
    QTest::newRow("a hard name, qualified")
        << QByteArray("INSERT IGNORE INTO `a``b'c\\d`.`x y`(id) VALUES (1)") << QStringLiteral("a`b'c\\d")
        << QStringLiteral("x y");
    // A dot inside backticks belongs to the name, so no database is split off.
    QTest::newRow("a dot inside quotes") << QByteArray("REPLACE INTO `s.t` SET a = 1") << QString()
                                         << QStringLiteral("s.t");
    QTest::newRow("REPLACE, qualified") << QByteArray("replace into s.t SET a = 1") << QStringLiteral("s")
                                        << QStringLiteral("t");
    QTest::newRow("UPDATE") << QByteArray("UPDATE LOW_PRIORITY `t` SET v = 1") << QString() << QStringLiteral("t");
    QTest::newRow("DELETE") << QByteArray("DELETE QUICK FROM shop.`t` WHERE id = 1") << QStringLiteral("shop")
                            << QStringLiteral("t");
    QTest::newRow("in an executable comment") << QByteArray("/*!40000 INSERT INTO `t` VALUES (1)*/") << QString()
                                              << QStringLiteral("t");
    // An executable comment holding a word between INSERT and INTO does not hide the table that
    // follows.
    QTest::newRow("a word in an executable comment") << QByteArray("INSERT /*!IGNORE*/ INTO s.t VALUES (1)")
                                                     << QStringLiteral("s") << QStringLiteral("t");
    // In LOAD DATA the table comes from INTO TABLE outside the quoted file name, even though that
    // name itself contains "INTO TABLE y".
    QTest::newRow("LOAD DATA") << QByteArray("LOAD DATA LOCAL INFILE '/x INTO TABLE y' IGNORE INTO TABLE s.`t` (a)")
                               << QStringLiteral("s") << QStringLiteral("t");
    // A read writes no table, so both parts are empty.
    QTest::newRow("a read") << QByteArray("SELECT * FROM t") << QString() << QString();
}

void TestSqlScript::tableWritten()
{
    QFETCH(QByteArray, statement);
    QFETCH(QString, database);
    QFETCH(QString, table);
    // splitWrittenName takes the text tableWritten returns and separates it into database and
    // table.
    const WrittenName name = splitWrittenName(::tableWritten(statement));
    QCOMPARE(name.database, database);
    QCOMPARE(name.table, table);
}

// One scanner serves the splitter and the bridge's rule on what may be sent
// again after a lost connection: both must see the same statements.
void TestSqlScript::scannerServesSplitterAndRepeatRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("repeatable");

    // A text counts as repeatable when the purity reading finds nothing impure in it; here both
    // statements are reads.
    QTest::newRow("two reads") << "SELECT 1; SHOW TABLES" << QStringList{"SELECT 1", "SHOW TABLES"} << true;
    QTest::newRow("read then write") << "SELECT 1; DELETE FROM t" << QStringList{"SELECT 1", "DELETE FROM t"}
                                     << false;
    QTest::newRow("semicolon in a literal") << "SELECT 'a;DELETE FROM t'" << QStringList{"SELECT 'a;DELETE FROM t'"}
                                            << true;
    QTest::newRow("escaped quote in a literal") << "SELECT 'it\\';DELETE FROM t'"
                                                << QStringList{"SELECT 'it\\';DELETE FROM t'"} << true;
    // Doubled quotes keep "';'" inside the literal, so the DELETE after it is a statement of its
    // own and makes the text not repeatable.
    QTest::newRow("doubled quote, then a write") << "SELECT 'x'';'; DELETE FROM t"
                                                 << QStringList{"SELECT 'x'';'", "DELETE FROM t"} << false;
    QTest::newRow("names in backticks and double quotes") << "SELECT `a;b`; SELECT \"c;DELETE\""
                                                          << QStringList{"SELECT `a;b`", "SELECT \"c;DELETE\""}
                                                          << true;
    QTest::newRow("dash comment hides a write") << "SELECT 1 -- ; DELETE FROM t" << QStringList{"SELECT 1"} << true;
    // The DEL character after the dashes is treated like a blank, so the dashes start a comment
    // that hides the DELETE.
    QTest::newRow("dash comment closed by DEL") << QStringLiteral("SELECT 1 --\x7f; DELETE FROM t")
                                                << QStringList{"SELECT 1"} << true;
    QTest::newRow("dashes without a blank are minus signs") << "SELECT 5--1; DELETE FROM t"
                                                            << QStringList{"SELECT 5--1", "DELETE FROM t"} << false;
    QTest::newRow("hash comment") << "SELECT 1 # ; DELETE FROM t\n; SHOW TABLES"
                                  << QStringList{"SELECT 1", "SHOW TABLES"} << true;
    QTest::newRow("block comment") << "/* ; DELETE FROM t; */ SELECT 1" << QStringList{"SELECT 1"} << true;
    // The server runs an executable comment's content, so the DELETE inside it makes the text not
    // repeatable.
    QTest::newRow("executable comment") << "/*!40101 SET @a = 1; DELETE FROM t */"
                                        << QStringList{"/*!40101 SET @a = 1; DELETE FROM t */"} << false;
    QTest::newRow("MariaDB executable comment") << "/*M!100500 DELETE FROM t */; SELECT 1"
                                                << QStringList{"/*M!100500 DELETE FROM t */", "SELECT 1"} << false;
    QTest::newRow("quoted */ in an executable comment") << "/*!50003 SELECT '*/; DELETE FROM t' */; SELECT 2"
                                                        << QStringList{"/*!50003 SELECT '*/; DELETE FROM t' */",
                                                                       "SELECT 2"}
                                                        << true;
    // A backslash outside quotes escapes nothing, so the DELETE after it is real.
    QTest::newRow("backslash outside quotes") << "SELECT \\; DELETE FROM t"
                                              << QStringList{"SELECT \\", "DELETE FROM t"} << false;
}

void TestSqlScript::scannerServesSplitterAndRepeatRule()
{
    QFETCH(QString, text);
    QFETCH(QStringList, statements);
    QFETCH(bool, repeatable);
    QCOMPARE(::splitSqlStatements(text), statements);
    // A reading that is not impure must match the row's repeatable flag.
    QCOMPARE(!readStatementPurity(text, PurityScope::SessionState).impure, repeatable);
}

// Under NO_BACKSLASH_ESCAPES a backslash ends no quote: 'a\' is a whole
// literal, and what follows it is a statement of its own.
void TestSqlScript::repeatRuleFollowsTheSessionsEscapes()
{
    // With escapes the backslash keeps the quote open through the DELETE up to the quote at the
    // end. Without escapes 'a\' closes, so DELETE becomes a statement and "-- '" is a comment.
    const QString text("SELECT 'a\\'; DELETE FROM t; -- '");
    // A default-constructed PurityQuoting is taken as backslashes escaping; that is the contrast
    // the first check relies on.
    PurityQuoting escapes;
    PurityQuoting noEscapes;
    noEscapes.backslashEscapes = false;
    QVERIFY(!readStatementPurity(text, PurityScope::SessionState, escapes).impure);
    QVERIFY(readStatementPurity(text, PurityScope::SessionState, noEscapes).impure);
    // On its own under NO_BACKSLASH_ESCAPES, 'a\' is simply a whole literal and is not impure.
    QVERIFY(!readStatementPurity(QStringLiteral("SELECT 'a\\'"), PurityScope::SessionState, noEscapes).impure);
}

// Every reader of SQL text takes its quotes, comments and words from the
// one scanner: the file reader, the splitter, the query tab's statements,
// the heads of a text sent in one go and the repeat rule cut a text alike
// and see the same code. `statements` is what the splitter keeps; a call of
// stamp() is seen only where it is code.
void TestSqlScript::readersAgreeOnCodeAndQuotes_data()
{
    // backslashEscapes is the session mode every reader starts from; callSeen says whether stamp()
    // is code rather than text inside a string or comment.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("backslashEscapes");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("callSeen");

    QTest::newRow("a quote in a dash comment") << "SELECT 1 -- it's\n; SELECT stamp()" << true
                                               << QStringList{"SELECT 1", "SELECT stamp()"} << true;
    QTest::newRow("a quote in a hash comment") << "SELECT 1 # it's\n; SELECT 2" << true
                                               << QStringList{"SELECT 1", "SELECT 2"} << false;
    QTest::newRow("a quote in a block comment") << "SELECT 1 /* \"it's` */; SELECT stamp()" << true
                                                << QStringList{"SELECT 1", "SELECT stamp()"} << true;
    QTest::newRow("a backtick in a string") << "SELECT 'a`b'; SELECT stamp()" << true
                                            << QStringList{"SELECT 'a`b'", "SELECT stamp()"} << true;
    QTest::newRow("quotes and a comment in a name") << "SELECT `it's \"; -- `; SELECT 2" << true
                                                    << QStringList{"SELECT `it's \"; -- `", "SELECT 2"} << false;
    QTest::newRow("an escaped quote") << "SELECT 'it\\'s; stamp()'" << true
                                      << QStringList{"SELECT 'it\\'s; stamp()'"} << false;
    // With escapes the literal runs from 'C: to the final quote, so the whole text is one
    // statement and stamp() is inside a string.
    QTest::newRow("a backslash that escapes") << "SELECT 'C:\\'; SELECT stamp(); -- '" << true
                                              << QStringList{"SELECT 'C:\\'; SELECT stamp(); -- '"} << false;
    // The same text without escapes closes the literal at the backslash, so stamp() is a real call
    // and "-- '" is a comment.
    QTest::newRow("a backslash under NO_BACKSLASH_ESCAPES") << "SELECT 'C:\\'; SELECT stamp(); -- '" << false
                                                            << QStringList{"SELECT 'C:\\'", "SELECT stamp()"}
                                                            << true;
    QTest::newRow("doubled quotes") << "SELECT 'it''s;', \"a\"\"b;\"; SELECT stamp()" << true
                                    << QStringList{"SELECT 'it''s;', \"a\"\"b;\"", "SELECT stamp()"} << true;
    QTest::newRow("a call in an executable comment")
        << "SELECT /*!50001 stamp() */ FROM t; SELECT 2" << true
        << QStringList{"SELECT /*!50001 stamp() */ FROM t", "SELECT 2"} << true;
    QTest::newRow("a quoted comment end in an executable comment")
        << "SELECT /*M!100100 '*/;', stamp() */; SELECT 2" << true
        << QStringList{"SELECT /*M!100100 '*/;', stamp() */", "SELECT 2"} << true;
    // The plain comment is removed and its blank left, giving two blanks, and the call inside it
    // is not seen.
    QTest::newRow("a call in a plain comment") << "SELECT /* stamp() */ 1; SELECT 2" << true
                                               << QStringList{"SELECT  1", "SELECT 2"} << false;
    QTest::newRow("dashes without a blank") << "SELECT 5--1, stamp(); SELECT 2" << true
                                            << QStringList{"SELECT 5--1, stamp()", "SELECT 2"} << true;
    // The tab makes a comment that hides stamp(); the statement continues on the next line.
    QTest::newRow("dashes before a tab") << "SELECT 5--\tstamp(); SELECT 2\nFROM t" << true
                                         << QStringList{"SELECT 5 FROM t"} << false;
    QTest::newRow("DELIMITER lines") << "DELIMITER $$\nSELECT 'a;b'; SELECT stamp()$$\nDELIMITER ;\nSELECT 3;"
                                     << true << QStringList{"SELECT 'a;b'; SELECT stamp()", "SELECT 3"} << true;
    // DELIMITER inside a string is data, not a command.
    QTest::newRow("a DELIMITER word in a string") << "SELECT '\nDELIMITER $$\n'; SELECT 2" << true
                                                  << QStringList{"SELECT '\nDELIMITER $$\n'", "SELECT 2"} << false;
}

void TestSqlScript::readersAgreeOnCodeAndQuotes()
{
    QFETCH(QString, text);
    QFETCH(bool, backslashEscapes);
    QFETCH(QStringList, statements);
    QFETCH(bool, callSeen);

    // The first word of each statement, as the heads read it.
    const auto firstWords = [&](const QStringList& texts) {
        QList<QByteArray> words;
        for (const QString& statement : texts) {
            // Each statement is read on its own, so its first head gives its first word. An empty
            // statement gives an empty word, and the lists stay aligned with one entry per
            // statement.
            const QList<SqlStatementHead> heads = sqlStatementHeads(statement.toUtf8(), backslashEscapes, 1);
            words.append(heads.isEmpty() ? QByteArray() : heads.first().words.value(0));
        }
        return words;
    };

    // The file reader, a byte at a time, from the session's mode.
    QBuffer device;
    device.setData(text.toUtf8());
    device.open(QIODevice::ReadOnly);
    // A read size of 1 puts every byte at a read boundary, the hardest case for a reader that cuts
    // across reads.
    SqlStatementReader reader(&device, 1);
    // The first field sets backslash escapes and the second ANSI quotes, which stay off here.
    reader.setStartMode({backslashEscapes, false});
    QList<QByteArray> read;
    SqlStatementReader::Statement statement;
    while (reader.next(&statement))
        read.append(statement.text);
    QVERIFY2(!reader.failed(), qPrintable(reader.errorString()));
    QCOMPARE(read, utf8(statements));
    // splitSqlStatements is given no mode, so it is compared only on rows read with escapes on.
    if (backslashEscapes)
        QCOMPARE(::splitSqlStatements(text), statements);

    // The query tab: the same statements, comments kept as written.
    const QStringList tab = QueryStatements::split(text, backslashEscapes);
    QCOMPARE(tab.size(), statements.size());
    QCOMPARE(firstWords(tab), firstWords(statements));

    // A text sent in one go: the server knows no DELIMITER command.
    if (!text.contains(QLatin1String("DELIMITER"))) {
        QList<QByteArray> heads;
        for (const SqlStatementHead& head : sqlStatementHeads(text.toUtf8(), backslashEscapes))
            heads.append(head.words.value(0));
        QCOMPARE(heads, firstWords(statements));
    }

    // What a text sent in one go calls, as the purity rules read it.
    if (!text.contains(QLatin1String("DELIMITER"))) {
        PurityQuoting quoting;
        quoting.backslashEscapes = backslashEscapes;
        const PurityReading reading = readStatementPurity(text, PurityScope::SessionState, quoting);
        // The call must appear in the purity reading's functions exactly when the row says stamp()
        // is code.
        QCOMPARE(reading.functions.contains(SqlFunctionCall{{QString(), QStringLiteral("stamp")}, false}), callSeen);
    }
}

// The mode a script's SET statements leave, as the splitter follows it, is
// the one the server's session holds after running the statements the
// splitter cut: whether a backslash escapes, whether "..." is a name.
void TestSqlScript::scriptModeIsTheServers_data()
{
    QTest::addColumn<QString>("script");

    // Each row is a script whose final mode the server reports. The tracker must agree with it on
    // the two flags that matter to the scanner.
    QTest::newRow("a quoted value") << "SET sql_mode = 'NO_BACKSLASH_ESCAPES'";
    QTest::newRow("ANSI_QUOTES") << "SET sql_mode = 'ANSI_QUOTES'";
    QTest::newRow("modes that hold ANSI_QUOTES") << "SET sql_mode = 'ANSI'; SET sql_mode = 'STRICT_ALL_TABLES,MSSQL'";
    QTest::newRow("a mode of ORACLE") << "SET sql_mode = 'ORACLE'";
    QTest::newRow("the mode's number") << "SET sql_mode = 1048580";
    QTest::newRow("the number of a mode that holds ANSI_QUOTES") << "SET sql_mode = 256";
    // Comments and blanks between SET, SESSION, sql_mode and := must not hide the assignment, and
    // the comment's own 'ANSI' must not be taken as the value.
    QTest::newRow("comments and blanks between the parts")
        << "SET/* sql_mode = 'ANSI' */SESSION -- x\n sql_mode\t:= /* 'x' */ \"ANSI_QUOTES,NO_BACKSLASH_ESCAPES\"";
    QTest::newRow("a name in double quotes under ANSI_QUOTES")
        << "SET sql_mode = 'ANSI_QUOTES'; SET sql_mode = \"NO_BACKSLASH_ESCAPES\"";
    QTest::newRow("strings side by side") << "SET sql_mode = 'NO_BACKSLASH_ESCAPES,' \"ANSI\"";
    // The doubled quotes in the variable names and the string must be read past correctly to reach
    // the sql_mode assignment at the end.
    QTest::newRow("doubled quotes before the mode")
        << "SET sql_mode = 'ANSI_QUOTES'; SET @\"a\"\"b\" = 'it''s', @`c``d` = 1, sql_mode = 'NO_BACKSLASH_ESCAPES'";
    QTest::newRow("a backslash in a string under NO_BACKSLASH_ESCAPES")
        << "SET sql_mode = 'NO_BACKSLASH_ESCAPES'; SET @p = 'C:\\', sql_mode = 'ANSI_QUOTES'";
    // Restoring a saved user variable gives back the mode from before the first SET.
    QTest::newRow("a saved mode taken back")
        << "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='ANSI_QUOTES' */; /*!40101 SET SQL_MODE=@OLD_SQL_MODE */";
    QTest::newRow("a quoted variable") << "SET @`m` = 'ANSI_QUOTES'; SET sql_mode = @'m'";
    QTest::newRow("DEFAULT") << "SET sql_mode = 'ANSI_QUOTES'; SET sql_mode = DEFAULT";
    QTest::newRow("bare words") << "SET sql_mode = NO_BACKSLASH_ESCAPES";
    QTest::newRow("an introducer") << "SET sql_mode = _utf8mb4'ANSI_QUOTES'";
    QTest::newRow("under a delimiter of the script's own")
        << "DELIMITER $$\nSET sql_mode = 'ANSI_QUOTES'; SELECT 1$$\nDELIMITER ;";
}

void TestSqlScript::scriptModeIsTheServers()
{
    QFETCH(QString, script);
    // Creates a scratch database for this test; its admin connection runs the statements.
    PELVOR_SCRATCH_DATABASE(db);
    ScriptSqlMode mode;
    // Each statement runs on the server before the tracker notes it, so both see the same
    // statements in the same order; a failing statement fails the test and shows the server's
    // error.
    for (const QString& statement : ::splitSqlStatements(script)) {
        QVERIFY2(db.admin().exec(statement), qPrintable(statement + QStringLiteral(": ") + db.admin().error()));
        mode.note(statement);
    }
    // The session's sql_mode comes back as a comma-separated list of flag names, split here into
    // separate flags.
    const QList<QByteArray> flags = db.admin().scalar(QStringLiteral("SELECT @@SESSION.sql_mode")).split(',');
    QVERIFY2(db.admin().error().isEmpty(), qPrintable(db.admin().error()));
    // The tracker's escape flag must be the reverse of the NO_BACKSLASH_ESCAPES flag, and its ANSI
    // quotes flag must match ANSI_QUOTES.
    QCOMPARE(mode.backslashEscapes(), !flags.contains("NO_BACKSLASH_ESCAPES"));
    QCOMPARE(mode.ansiQuotes(), flags.contains("ANSI_QUOTES"));
}

// The server runs the code of an executable comment: a lock or a commit in
// one counts.
void TestSqlScript::sessionEffectsOfExecutableComments_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("takesTableLocks");
    QTest::addColumn<bool>("endsTransaction");

    // Effects inside executable comments count, while the same words inside a plain comment or a
    // string do not.
    QTest::newRow("LOCK TABLES") << QByteArray("/*!40000 LOCK TABLES t WRITE */") << true << false;
    QTest::newRow("a MariaDB comment") << QByteArray("/*M!100100 FLUSH TABLES t WITH READ LOCK */") << true << false;
    QTest::newRow("COMMIT") << QByteArray("/*!COMMIT*/") << false << true;
    QTest::newRow("in a plain comment") << QByteArray("/* LOCK TABLES t WRITE */ SELECT 1") << false << false;
    QTest::newRow("in a string") << QByteArray("SELECT '/*!COMMIT*/'") << false << false;
}

void TestSqlScript::sessionEffectsOfExecutableComments()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, takesTableLocks);
    QFETCH(bool, endsTransaction);
    QCOMPARE(statementSessionEffects(text).takesTableLocks, takesTableLocks);
    QCOMPARE(statementEndsTransaction(text), endsTransaction);
}

// What the splitter keeps must mean on the server what the script meant:
// a--1 subtracts, a dropped comment still separates words.
void TestSqlScript::serverRunsWhatTheSplitterKeeps()
{
    PELVOR_SCRATCH_DATABASE(db);
    // Three rows start with a = 10 and no note.
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT PRIMARY KEY, a INT, note VARCHAR(40));"
                 "INSERT INTO t VALUES (5, 10, NULL), (6, 10, NULL), (7, 10, NULL)")),
             qPrintable(db.admin().error()));

    // Worked result: id 5 gets a = 10 - (-1) = 11. For id 6 the comment hides "; set everything",
    // so the statement becomes "a=a WHERE id=6" and a stays 10. For id 7 the note keeps its
    // comment marks as data, and "#note" becomes a blank, so a = 10 + 2 = 12.
    const QString script = QStringLiteral(
        "UPDATE t SET a=a--1 WHERE id=5;\n"
        "UPDATE t SET a=a-- 1 ; set everything\n WHERE id=6;\n"
        "UPDATE t SET note='x;--y/*z*/' WHERE/*c*/id=7;\n"
        "UPDATE t SET a=a#note\n+2 WHERE id=7;\n");
    const QStringList statements = ::splitSqlStatements(script);
    // Four statements: neither the semicolon in the id 6 comment nor the one inside the note
    // string causes a cut.
    QCOMPARE(statements.size(), 4);
    for (const QString& statement : statements)
        QVERIFY2(db.admin().exec(statement), qPrintable(db.admin().error() + ": " + statement));

    const QList<PelvorTest::Row> rows = db.admin().query(QStringLiteral("SELECT id, a, note FROM t ORDER BY id"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], (PelvorTest::Row{"5", "11", QByteArray()}));
    QCOMPARE(rows[1], (PelvorTest::Row{"6", "10", QByteArray()}));
    QCOMPARE(rows[2], (PelvorTest::Row{"7", "12", "x;--y/*z*/"}));
}

// A script of the standard dump tool, with a procedure, a function, a
// trigger and an event under DELIMITER blocks and the statements that drop
// and recreate its database, run into another database: every statement
// succeeds, the routines arrive whole, their bodies do not run, and the
// dumped database is left alone.
void TestSqlScript::dumpToolScriptRunsIntoAnotherDatabase()
{
    PELVOR_SCRATCH_DATABASE(victim);
    // A second scratch database that receives the script, while the first one is the source being
    // dumped.
    PelvorTest::ScratchDatabase copy(QStringLiteral("victim_copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    const QStringList setup = {
        QStringLiteral("CREATE TABLE audit (id INT PRIMARY KEY, note VARCHAR(40))"),
        QStringLiteral("INSERT INTO audit VALUES (1, 'a'), (2, 'b;c')"),
        QStringLiteral("CREATE PROCEDURE wipe() BEGIN SELECT '*/ ;' AS x; DELETE FROM audit; END"),
        QStringLiteral("CREATE FUNCTION plus(a INT) RETURNS INT DETERMINISTIC BEGIN DECLARE b INT; SET b = a + 1;"
                       " RETURN b; END"),
        QStringLiteral("CREATE TRIGGER mark BEFORE INSERT ON audit FOR EACH ROW BEGIN"
                       " SET NEW.note = CONCAT(NEW.note, ' */;'); SET NEW.id = NEW.id + 100; END"),
        QStringLiteral("CREATE EVENT sweep ON SCHEDULE EVERY 1 DAY DISABLE DO BEGIN DELETE FROM audit; END"),
    };
    // The setup runs statement by statement, with no splitting, so it does not depend on the
    // splitter under test.
    for (const QString& statement : setup)
        QVERIFY2(victim.admin().exec(statement), qPrintable(victim.error()));

    QString error;
    const QString script = QString::fromUtf8(PelvorTest::dumpWithDumpTool(
        victim.name(),
        {QStringLiteral("--add-drop-database"), QStringLiteral("--routines"), QStringLiteral("--triggers"),
         QStringLiteral("--events"), QStringLiteral("--databases")},
        &error));
    QVERIFY2(!script.isEmpty(), qPrintable(error));
    // The script must actually use DELIMITER ;; blocks and drop the source database, or this test
    // would not exercise those paths.
    QVERIFY(script.contains(QLatin1String("DELIMITER ;;")));
    QVERIFY(script.contains(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(victim.name())));

    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(copy.name())).result(),
             qPrintable(bridge.lastError()));
    // runScript returns an empty string when every statement succeeds, and otherwise a description
    // of the failure.
    const QString failure = PelvorTest::runScript(bridge, script);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const QString routines = QStringLiteral(
        "SELECT GROUP_CONCAT(ROUTINE_NAME ORDER BY ROUTINE_NAME) FROM information_schema.ROUTINES"
        " WHERE ROUTINE_SCHEMA = %1");
    // GROUP_CONCAT sorts the names, so both routines arriving gives exactly "plus,wipe".
    QCOMPARE(copy.admin().scalar(routines.arg(sqlNameLiteral(copy.name()))), QByteArray("plus,wipe"));
    QCOMPARE(copy.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.EVENTS"
                                                " WHERE EVENT_SCHEMA = %1 AND EVENT_NAME = 'sweep'")
                                     .arg(sqlNameLiteral(copy.name()))),
             QByteArray("1"));
    const QString rows = QStringLiteral("SELECT GROUP_CONCAT(id, '=', note ORDER BY id) FROM `%1`.audit");
    // The rows arrive unchanged in the copy, and the source keeps its two rows, which shows that
    // neither a body nor the script's DROP DATABASE touched it.
    QCOMPARE(copy.admin().scalar(rows.arg(copy.name())), QByteArray("1=a,2=b;c"));
    QCOMPARE(victim.admin().scalar(rows.arg(victim.name())), QByteArray("1=a,2=b;c"));

    // The bodies arrived whole: the trigger's text, the function's result.
    QVERIFY2(copy.admin().exec(QStringLiteral("INSERT INTO `%1`.audit VALUES (3, 'n')").arg(copy.name())),
             qPrintable(copy.error()));
    QCOMPARE(copy.admin().scalar(QStringLiteral("SELECT note FROM `%1`.audit WHERE id = 103").arg(copy.name())),
             QByteArray("n */;"));
    // plus(41) declares b, sets it to a + 1 and returns it, giving 42 only if the function body
    // arrived whole.
    QCOMPARE(copy.admin().scalar(QStringLiteral("SELECT `%1`.plus(41)").arg(copy.name())), QByteArray("42"));
}

// The file reader cuts at every read size exactly where the splitter cuts
// the whole text: quotes, comments, "--", CR LF and DELIMITER lines split
// between two reads, and characters of several UTF-8 bytes cut in two.
void TestSqlScript::readerCutsAsTheSplitterInReadsOfEverySize_data()
{
    // Reuses every splitter row, so the reader is checked against the same expectations, plus one
    // row with multi-byte characters.
    splitSqlStatements_data();
    QTest::newRow("characters of two to four bytes")
        << QStringLiteral("INSERT INTO t VALUES ('\u00e9\u20ac\U0001F600;');\nSELECT '\u00e9' -- \u00e9;\n;")
        << QStringList{QStringLiteral("INSERT INTO t VALUES ('\u00e9\u20ac\U0001F600;')"),
                       QStringLiteral("SELECT '\u00e9'")};
}

void TestSqlScript::readerCutsAsTheSplitterInReadsOfEverySize()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    // The splitter's cases whose text ends inside a quote or a comment, with
    // the statements that end before it: the reader gives those, then
    // refuses the rest rather than run what the file never finished.
    const QHash<QString, int> brokenEnds = {{QStringLiteral("unterminated quote runs to the end"), 1},
                                            {QStringLiteral("unterminated block comment drops the rest"), 1},
                                            {QStringLiteral("unterminated versioned comment"), 0}};
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const bool broken = brokenEnds.contains(tag);
    const QByteArray bytes = script.toUtf8();
    const QList<QByteArray> statements = utf8(expected);
    // Read sizes run from 1 to one past the length; the last size takes the whole text in one read
    // with room to spare.
    for (qsizetype readSize = 1; readSize <= bytes.size() + 1; ++readSize) {
        const ReadOutcome outcome = readStatements(bytes, readSize);
        if (broken) {
            QVERIFY2(!outcome.error.isEmpty(), qPrintable(QStringLiteral("read size %1").arg(readSize)));
            // A refused end keeps only the statements before the unfinished quote or comment,
            // whatever the read size.
            QCOMPARE(outcome.statements, statements.mid(0, brokenEnds.value(tag)));
        } else {
            QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
            // shown() prints the statements with brackets and escaped bytes, so a wrong cut at one
            // read size can be read in the failure message.
            QVERIFY2(outcome.statements == statements,
                     qPrintable(QStringLiteral("read size %1: %2").arg(readSize).arg(shown(outcome.statements))));
        }
    }
}

// Whatever the bytes, the reader cuts where the splitter cuts the whole
// file, at every read size: bytes that are not UTF-8 (a quote right after
// an unfinished sequence among them) stay as they are, and a DELIMITER or
// USE word cut by a read is read whole. A file that ends inside a quote or
// a comment is refused alike at every read size, after the same
// statements.
void TestSqlScript::readerCutsAnyBytesAsTheSplitter_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Invalid or unfinished UTF-8 right before a quote must not hide that quote, or the DROP
    // written as data would become a statement.
    QTest::newRow("quote after an unfinished sequence")
        << QByteArray("INSERT INTO t VALUES ('\xE2\x82'';DROP TABLE victim;');\nSELECT 1;");
    QTest::newRow("quote after a lone continuation byte")
        << QByteArray("SELECT '\x80'; DROP TABLE victim; '\xFF\xFE'';';\nSELECT 2;");
    QTest::newRow("invalid bytes in a name and a comment")
        << QByteArray("SELECT `\xC3`; -- \xC3\nSELECT '\xF0\x9F\x98';");
    QTest::newRow("byte-order mark, then invalid bytes") << QByteArray("\xEF\xBB\xBF'\xC3';\xEF\xBB;");
    QTest::newRow("a lone byte-order mark start") << QByteArray("\xEF\xBB");
    QTest::newRow("DELIMITER word cut where the delimiter stands in it")
        << QByteArray("DELIMITER IT\nSELECT 1IT\nDELIMITER ;\nSELECT 2;");
    QTest::newRow("USE line cut by reads") << QByteArray("SELECT 1;\nUSE other\nCREATE TABLE t (a INT);\n");

    // Strings of the bytes that matter to the scanner, and some that do not
    // make UTF-8, in every order a fixed seed gives.
    static const char alphabet[] = "'\"`\\;-#/*!M \n\rDELIMITERUSE x\xC3\xA9\xE2\x82\xFF\x80\xEF";
    // A fixed seed makes the random rows the same on every run, so a failing row can be run again
    // by its name.
    QRandomGenerator random(46);
    for (int n = 0; n < 400; ++n) {
        QByteArray bytes;
        // bounded(48) gives 0 to 47, so lengths run from 1 to 48 bytes.
        const int length = 1 + random.bounded(48);
        for (int i = 0; i < length; ++i)
            bytes.append(alphabet[random.bounded(int(sizeof alphabet) - 1)]);
        QTest::addRow("random %d", n) << bytes;
    }
}

void TestSqlScript::readerCutsAnyBytesAsTheSplitter()
{
    QFETCH(QByteArray, bytes);
    // A read size of one past the length reads the whole file at once and serves as the reference
    // for every smaller size.
    const ReadOutcome whole = readStatements(bytes, bytes.size() + 1);
    if (whole.error.isEmpty()) {
        // A clean end must give exactly the splitter's statements.
        QVERIFY2(whole.statements == splitSqlScript(bytes),
                 qPrintable(shown(whole.statements) + QStringLiteral(" against ") + shown(splitSqlScript(bytes))));
    } else {
        // A broken end: the statements before it are the splitter's.
        const QList<QByteArray> split = splitSqlScript(bytes);
        // On a refused end the reader's statements must be a prefix of the splitter's; the
        // splitter also keeps the unfinished rest, which the reader refuses.
        QCOMPARE(whole.statements, split.mid(0, whole.statements.size()));
    }
    // Every read size must equal the whole read in statements, lines, error text and error line.
    for (qsizetype readSize = 1; readSize <= bytes.size(); ++readSize) {
        const ReadOutcome outcome = readStatements(bytes, readSize);
        QVERIFY2(outcome == whole, qPrintable(QStringLiteral("read size %1: %2 (%3) against %4 (%5)")
                                                  .arg(readSize)
                                                  .arg(shown(outcome.statements), outcome.error,
                                                       shown(whole.statements), whole.error)));
    }
}

void TestSqlScript::readerGivesEachStatementsLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QList<int>>("lines");

    QTest::newRow("one a line") << QByteArray("SELECT 1;\nSELECT 2;\nSELECT 3;\n")
                                << QStringList{"SELECT 1", "SELECT 2", "SELECT 3"} << QList<int>{1, 2, 3};
    QTest::newRow("comments and blank lines before")
        << QByteArray("-- head\n/* two\nlines */\n\n  SELECT 1; SELECT\n2;")
        << QStringList{"SELECT 1", "SELECT\n2"} << QList<int>{5, 5};
    QTest::newRow("line breaks inside a literal")
        << QByteArray("INSERT INTO t VALUES ('a\nb\nc');\nSELECT 2;")
        << QStringList{"INSERT INTO t VALUES ('a\nb\nc')", "SELECT 2"} << QList<int>{1, 4};
    QTest::newRow("byte-order mark, CR LF lines")
        << QByteArray("\xEF\xBB\xBFSELECT 1;\r\nSELECT 2;\r\n") << QStringList{"SELECT 1", "SELECT 2"}
        << QList<int>{1, 2};
    QTest::newRow("DELIMITER lines")
        << QByteArray("DELIMITER //\nCREATE PROCEDURE p()\nBEGIN SELECT 1; END//\nDELIMITER ;\nCALL p();\n")
        << QStringList{"CREATE PROCEDURE p()\nBEGIN SELECT 1; END", "CALL p()"} << QList<int>{2, 5};
}

void TestSqlScript::readerGivesEachStatementsLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, statements);
    QFETCH(QList<int>, lines);
    // One byte, a small odd size and one read of the whole file.
    for (const qsizetype readSize : {qsizetype(1), qsizetype(7), qsizetype(1 << 20)}) {
        const ReadOutcome outcome = readStatements(bytes, readSize);
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        QCOMPARE(outcome.statements, utf8(statements));
        QCOMPARE(outcome.lines, lines);
    }
}

void TestSqlScript::readerRefusesABrokenEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("statementsBefore");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("what");

    QTest::newRow("cut inside a string") << QByteArray("SELECT 1;\nINSERT INTO t VALUES (1, 'ab\ncd") << 1 << 2
                                         << "quoted text";
    QTest::newRow("cut after an escaped quote") << QByteArray("SELECT 1;\nSELECT 2;\n\nSELECT 'x\\'") << 2 << 4
                                                << "quoted text";
    QTest::newRow("cut inside a name") << QByteArray("SELECT 1;\nSELECT `a\n\n") << 1 << 2 << "quoted text";
    QTest::newRow("cut inside a comment") << QByteArray("SELECT 1;\n\n/* note\nSELECT 2;") << 1 << 3 << "comment";
    // An unfinished executable comment counts as a comment, and no statement comes before it.
    QTest::newRow("cut inside an executable comment") << QByteArray("/*!40101 SET x = 1") << 0 << 1 << "comment";
}

void TestSqlScript::readerRefusesABrokenEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, statementsBefore);
    QFETCH(int, line);
    QFETCH(QString, what);
    for (const qsizetype readSize : {qsizetype(1), qsizetype(5), qsizetype(1 << 20)}) {
        const ReadOutcome outcome = readStatements(bytes, readSize);
        QCOMPARE(outcome.statements.size(), statementsBefore);
        QCOMPARE(outcome.errorLine, line);
        // The message's wording is fixed; only the kind of construct and its line change.
        QCOMPARE(outcome.error, QStringLiteral("The file ends inside a %1 that opens on line %2.").arg(what).arg(line));
    }
}

// Binary reading: a carriage return inside a literal is data and stays, and
// so does every byte, UTF-8 or not, whatever the locale.
void TestSqlScript::readerKeepsFileBytes()
{
    const ReadOutcome outcome =
        readStatements(QByteArray("INSERT INTO t VALUES ('a\r\nb\rc', '\xC3\xA9', '\xC3\xA9\xFF\x80');\r\n"), 3);
    QVERIFY(outcome.error.isEmpty());
    QCOMPARE(outcome.statements,
             QList<QByteArray>{QByteArray("INSERT INTO t VALUES ('a\r\nb\rc', '\xC3\xA9', '\xC3\xA9\xFF\x80')")});
}

// A statement of many reads comes out whole, after the short ones before it,
// and the ones after it follow.
void TestSqlScript::readerReadsALongStatementInGrowingReads()
{
    // A value of several megabytes needs many 4096-byte reads, and the 17 extra bytes keep it off
    // a round size.
    QByteArray longValue(3 * 1024 * 1024 + 17, 'x');
    // A semicolon inside the literal must not cut the long statement.
    longValue[100] = ';';
    const QByteArray bytes = "SELECT 1;\nINSERT INTO t VALUES ('" + longValue + "');\nSELECT 3;";
    const ReadOutcome outcome = readStatements(bytes, 4096);
    QVERIFY(outcome.error.isEmpty());
    QCOMPARE(outcome.statements.size(), 3);
    // The statement adds 25 bytes to the value: 23 for "INSERT INTO t VALUES ('" and 2 for "')".
    QCOMPARE(outcome.statements[1].size(), longValue.size() + 25);
    QVERIFY(outcome.statements[1].endsWith("xx')"));
    QCOMPARE(outcome.lines, (QList<int>{1, 2, 3}));

    // A reader that only counts keeps the beginning of each statement (30
    // bytes here).
    const ReadOutcome heads = readStatements(bytes, 4096, 30);
    QVERIFY(heads.error.isEmpty());
    QCOMPARE(heads.statements,
             (QList<QByteArray>{QByteArray("SELECT 1"), QByteArray("INSERT INTO t VALUES ('xxxxxxx"),
                                QByteArray("SELECT 3")}));
    QCOMPARE(heads.lines, (QList<int>{1, 2, 3}));
}

// A session whose sql_mode holds NO_BACKSLASH_ESCAPES reads a backslash as
// a character, and one whose mode holds ANSI_QUOTES reads "..." as a name,
// from the file's first byte on, until the file sets a mode; each statement
// carries the mode it was read under.
void TestSqlScript::readerStartsWithTheSessionsEscapes()
{
    // The first statement decides everything: with escapes the first quote runs on past the
    // closing double quote, and without them it closes at 'C:\'.
    const QByteArray bytes("INSERT INTO t VALUES ('C:\\', \"D:\\\");\nSET sql_mode = 'ANSI';\nSELECT 'it\\'s';\n");
    const QList<QByteArray> underTheMode = {"INSERT INTO t VALUES ('C:\\', \"D:\\\")", "SET sql_mode = 'ANSI'",
                                            "SELECT 'it\\'s'"};
    for (const bool escapes : {false, true}) {
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        // A read size of 7 makes quotes and line breaks fall at read boundaries.
        SqlStatementReader reader(&device, 7);
        // Escapes from the start, or a name in double quotes (no escapes in
        // it), where the backslash before the closing quote is the name's.
        const ScriptSqlMode::Mode start{escapes, !escapes};
        reader.setStartMode(start);
        QList<QByteArray> statements;
        QList<ScriptSqlMode::Mode> modes;
        SqlStatementReader::Statement statement;
        while (reader.next(&statement)) {
            statements << statement.text;
            modes << statement.mode;
        }
        QVERIFY2(!reader.failed(), qPrintable(reader.errorString()));
        if (escapes) {
            // The first quote runs on to "= '": one statement.
            QCOMPARE(statements, splitSqlScript(bytes));
            QCOMPARE(statements.size(), 1);
        } else {
            // Under the other start mode the file gives three statements, and 'it\'s' shows that
            // escapes are on again after the SET.
            QCOMPARE(statements, underTheMode);
            // The first two statements were read before the SET took effect, so they carry the
            // start mode.
            QVERIFY(modes.at(0) == start && modes.at(1) == start);
            // After SET sql_mode = 'ANSI', the third statement is read with both escapes and ANSI
            // quotes on.
            QVERIFY(modes.at(2) == (ScriptSqlMode::Mode{true, true}));
        }
    }
}

// A trigger's body as SHOW CREATE TRIGGER shows it, after its head: names
// quoted or qualified, a FOLLOWS clause, and words of the head inside a
// quoted name, read under the trigger's own mode.
void TestSqlScript::triggerBodyStartsAfterItsHead_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("ansiQuotes");
    QTest::addColumn<QString>("body"); // empty: none found

    // Under escapes the two backslashes in 'q\\' escape each other, so the body is the text after
    // FOR EACH ROW.
    QTest::newRow("plain") << "CREATE DEFINER=`u`@`h` TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 'q\\\\'"
                           << false << "SET NEW.a = 'q\\\\'";
    QTest::newRow("qualified, blanks and a comment before the body")
        << "CREATE TRIGGER db.t AFTER UPDATE ON db.x FOR EACH ROW  /* c */ BEGIN SET @a = 1; END" << false
        << "BEGIN SET @a = 1; END";
    QTest::newRow("FOLLOWS") << "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW FOLLOWS `o` SET @a = 1" << false
                             << "SET @a = 1";
    // Under ANSI_QUOTES the head's words inside double-quoted names must not be mistaken for the
    // real FOR EACH ROW.
    QTest::newRow("the words in names under ANSI_QUOTES")
        << "CREATE DEFINER=\"u\"@\"h\" TRIGGER \"for each row\" BEFORE INSERT ON \"FOR EACH ROW x\" FOR EACH ROW"
           " SET NEW.\"v\" = '\"'"
        << true << "SET NEW.\"v\" = '\"'";
    // A backslash ends a name in double quotes under ANSI_QUOTES, and
    // escapes the quote of a text otherwise.
    const QString backslashName = QStringLiteral("CREATE TRIGGER \"t\\\" BEFORE INSERT ON \"x\" FOR EACH ROW SET @a = 1");
    QTest::newRow("a name ending in a backslash, ANSI_QUOTES") << backslashName << true << "SET @a = 1";
    QTest::newRow("the same text without ANSI_QUOTES") << backslashName << false << "";
    QTest::newRow("not a trigger") << "CREATE PROCEDURE p() SELECT 1" << false << "";
    QTest::newRow("no body") << "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW" << false << "";
}

void TestSqlScript::triggerBodyStartsAfterItsHead()
{
    QFETCH(QString, statement);
    QFETCH(bool, ansiQuotes);
    QFETCH(QString, body);
    const qsizetype offset = triggerBodyOffset(statement, ScriptSqlMode::Mode{true, ansiQuotes});
    // A negative offset means no body was found and is compared as an empty string.
    QCOMPARE(offset < 0 ? QString() : statement.mid(offset), body);
}

PELVOR_TEST_MAIN(TestSqlScript)
#include "tst_sqlscript.moc"
