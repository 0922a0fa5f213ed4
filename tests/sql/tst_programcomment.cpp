/*
 * Checks commentReadWithoutEscapes, which gets the CREATE text of a procedure, function or event
 * with its comment and body, and rewrites only the COMMENT literal. Each row gives the expected
 * text whole, so any change outside the literal fails.
 */
#include "testmain.h"

#include "sql/programcomment.h"

// A stored program's COMMENT, as SHOW CREATE writes it, written again as a
// session under NO_BACKSLASH_ESCAPES reads it; the body never changes.
class TestProgramComment : public QObject
{
    Q_OBJECT

private slots:
    void commentWithoutEscapes_data();
    void commentWithoutEscapes();
};

void TestProgramComment::commentWithoutEscapes_data()
{
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");

    // The body, which holds the same text, stays as it was written.
    QTest::newRow("procedure")
        << "CREATE DEFINER=`root`@`localhost` PROCEDURE `p`()\n    COMMENT 'C:\\\\dir\\\\n'\nSELECT \"COMMENT 'C:\\\\dir\\\\n'\""
        << "C:\\dir\\n" << "SELECT \"COMMENT 'C:\\\\dir\\\\n'\""
        << "CREATE DEFINER=`root`@`localhost` PROCEDURE `p`()\n    COMMENT 'C:\\dir\\n'\nSELECT \"COMMENT 'C:\\\\dir\\\\n'\"";
    // A backslash-escaped line feed becomes a real one and a backslash pair a single backslash,
    // while the doubled quote stays doubled, since it reads the same without backslash escapes.
    QTest::newRow("line feed, quote")
        << "CREATE FUNCTION `f`() RETURNS int(11)\n    COMMENT 'a\\\\b''c\\nd'\nRETURN 1" << "a\\b'c\nd" << "RETURN 1"
        << "CREATE FUNCTION `f`() RETURNS int(11)\n    COMMENT 'a\\b''c\nd'\nRETURN 1";
    // In an event the COMMENT sits inside one line before DO, not on a line of its own.
    QTest::newRow("event")
        << "CREATE EVENT `e` ON SCHEDULE EVERY 1 DAY ENABLE COMMENT 'x\\\\' DO SELECT 1" << "x\\" << "SELECT 1"
        << "CREATE EVENT `e` ON SCHEDULE EVERY 1 DAY ENABLE COMMENT 'x\\' DO SELECT 1";
    // A comment with only a doubled quote comes back unchanged.
    QTest::newRow("nothing to change")
        << "CREATE PROCEDURE `p`()\n    COMMENT 'it''s'\nSELECT 1" << "it's" << "SELECT 1"
        << "CREATE PROCEDURE `p`()\n    COMMENT 'it''s'\nSELECT 1";
}

void TestProgramComment::commentWithoutEscapes()
{
    QFETCH(QString, create);
    QFETCH(QString, comment);
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(commentReadWithoutEscapes(create, comment, body), expected);
}

PELVOR_TEST_MAIN(TestProgramComment)
#include "tst_programcomment.moc"
