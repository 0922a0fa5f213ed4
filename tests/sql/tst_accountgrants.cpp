/*
 * Feeds AccountGrants::fromLines lists of SHOW GRANTS lines and checks holds(privilege, database,
 * table) for each row. The rows cover global ALL, database-wide grants, roles granted to the
 * account, escaped wildcard patterns, table and column grants, routine grants and privileges of
 * two words.
 */
#include "testmain.h"

#include "sql/accountgrants.h"

// What SHOW GRANTS says an account may do, read as the server writes it.
class TestAccountGrants : public QObject
{
    Q_OBJECT

private slots:
    void holds_data();
    void holds();
};

void TestAccountGrants::holds_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("privilege");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("held");

    // The USAGE line grants nothing; SELECT applies to shop only, so "shops" does not match.
    const QStringList selectOnly = {
        "GRANT USAGE ON *.* TO `ro`@`%` IDENTIFIED BY PASSWORD '*6208BD670AC7D6E4DFD587BF872EE27F5208517A'",
        "GRANT SELECT ON `shop`.* TO `ro`@`%`"};
    QTest::newRow("SELECT only: no TRIGGER") << selectOnly << "TRIGGER" << "shop" << "t" << false;
    QTest::newRow("SELECT only: SELECT") << selectOnly << "SELECT" << "shop" << "t" << true;
    QTest::newRow("SELECT only: not another database") << selectOnly << "SELECT" << "shops" << "t" << false;
    const QStringList everything = {"GRANT ALL PRIVILEGES ON *.* TO `pelvor`@`127.0.0.1` WITH GRANT OPTION"};
    // An empty table asks about the database level.
    QTest::newRow("all on all") << everything << "EVENT" << "shop" << "" << true;
    QTest::newRow("all on all: mysql.proc") << everything << "SELECT" << "mysql" << "proc" << true;
    // r1 is granted to rr, and r1's own grant line is in the list, so TRIGGER is held through the
    // role.
    const QStringList role = {"GRANT `r1` TO `rr`@`localhost`", "GRANT USAGE ON *.* TO `rr`@`localhost`",
                              "GRANT EVENT, TRIGGER ON `shop`.* TO `r1`"};
    QTest::newRow("a current role's grants") << role << "TRIGGER" << "shop" << "t" << true;
    QTest::newRow("a role's name is no privilege") << role << "R1" << "shop" << "" << false;
    // The backslash makes _ a literal underscore while % matches any run, so "sh_pping" matches
    // and "shop" does not.
    const QStringList pattern = {"GRANT TRIGGER ON `sh\\_p%`.* TO PUBLIC"};
    QTest::newRow("a pattern that matches") << pattern << "TRIGGER" << "sh_pping" << "t" << true;
    QTest::newRow("an escaped _ is itself") << pattern << "TRIGGER" << "shop" << "t" << false;
    // Table and column grants count only for that table, not for another table or the database as
    // a whole; EXECUTE on a procedure gives no database-wide EXECUTE.
    const QStringList table = {"GRANT SELECT (`a`, `b`), TRIGGER ON `shop`.`t` TO `u`@`%`",
                               "GRANT EXECUTE ON PROCEDURE `shop`.`p` TO `u`@`%`"};
    QTest::newRow("on the table") << table << "TRIGGER" << "shop" << "t" << true;
    QTest::newRow("not on another table") << table << "TRIGGER" << "shop" << "u" << false;
    QTest::newRow("not on the database") << table << "TRIGGER" << "shop" << "" << false;
    QTest::newRow("a routine's grant is not the database's") << table << "EXECUTE" << "shop" << "" << false;
    // A privilege of two words must be read as one name.
    QTest::newRow("two words") << QStringList{"GRANT ALTER ROUTINE, EXECUTE ON `shop`.* TO `u`@`%`"}
                               << "ALTER ROUTINE" << "shop" << "" << true;
}

void TestAccountGrants::holds()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, privilege);
    QFETCH(QString, database);
    QFETCH(QString, table);
    QFETCH(bool, held);
    QCOMPARE(AccountGrants::fromLines(lines).holds(privilege, database, table), held);
}

PELVOR_TEST_MAIN(TestAccountGrants)
#include "tst_accountgrants.moc"
