/*
 * Creates a scratch database whose name and table names need backtick, quote and backslash
 * escapes, and gives it and its tables their own character sets. It then reads them back through
 * databaseCharset, tableCharsets and tableCharset on a connected bridge's program session.
 * failures checks that an unconnected bridge yields an invalid result, an empty hash and a null
 * string.
 */
#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "sql/charsetlookup.h"
#include "testserver.h"

// The character sets of a database and of its tables as the server reports
// them, for names that need every kind of escape.
class TestCharsetLookup : public QObject
{
    Q_OBJECT

private slots:
    void namesNeedingEscapes();
    void failures();
};

void TestCharsetLookup::namesNeedingEscapes()
{
    PELVOR_REQUIRE_SERVER();
    // The third argument is the database name, which ends in a backslash.
    PelvorTest::ScratchDatabase db(QStringLiteral("charsets"), PelvorTest::ScratchDatabase::Create,
                                   QStringLiteral("a`b'c\\d\\"));
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    // quotedName supplies the escaped database name, and the table name doubles its backtick
    // inside the quotes.
    QVERIFY2(db.admin().exec(QStringLiteral("ALTER DATABASE %1 CHARACTER SET latin1 COLLATE latin1_swedish_ci;"
                                            "CREATE TABLE %1.`t``x'\\` (`c'o\\l` INT) CHARACTER SET utf8mb4;"
                                            "CREATE TABLE %1.`other` (v INT) CHARACTER SET latin1;"
                                            "CREATE VIEW %1.`view` AS SELECT 1 AS one")
                                 .arg(db.quotedName())),
             qPrintable(db.error()));

    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    ServerSession& session = *bridge.programSession();
    // The stored form of the table created above as `t``x'\`.
    const QString table = QStringLiteral("t`x'\\");

    const DatabaseCharsetInfo charset = databaseCharset(session, db.name());
    QVERIFY(charset.valid);
    QCOMPARE(charset.charset, QStringLiteral("latin1"));
    QCOMPARE(charset.collation, QStringLiteral("latin1_swedish_ci"));

    const QHash<QString, QString> charsets = tableCharsets(session, db.name());
    // The view is left out.
    QCOMPARE(charsets.size(), 2); // base tables only
    QCOMPARE(charsets.value(table), QStringLiteral("utf8mb4"));
    QCOMPARE(charsets.value(QStringLiteral("other")), QStringLiteral("latin1"));
    QCOMPARE(tableCharset(session, db.name(), table), QStringLiteral("utf8mb4"));
    // An unknown table gives a null string.
    QCOMPARE(tableCharset(session, db.name(), QStringLiteral("missing")), QString());

    // The name with an extra "x" does not exist, so the result is invalid and both fields are
    // empty.
    const DatabaseCharsetInfo missing = databaseCharset(session, db.name() + QStringLiteral("x"));
    QVERIFY(!missing.valid);
    QVERIFY(missing.charset.isEmpty() && missing.collation.isEmpty());
}

void TestCharsetLookup::failures()
{
    PELVOR_REQUIRE_SERVER();
    // Without a connection, each lookup returns its empty form.
    DatabaseBridge unconnected;
    QVERIFY(!databaseCharset(*unconnected.programSession(), QStringLiteral("mysql")).valid);
    QVERIFY(tableCharsets(*unconnected.programSession(), QStringLiteral("mysql")).isEmpty());
    QCOMPARE(tableCharset(*unconnected.programSession(), QStringLiteral("mysql"), QStringLiteral("user")), QString());
}

PELVOR_TEST_MAIN(TestCharsetLookup)
#include "tst_charsetlookup.moc"
