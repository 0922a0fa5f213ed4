/*
 * Checks the test harness itself: that HOME points at an isolated test folder, so Qt's writable
 * standard locations fall under it, and that a row read straight through the MySQL C API becomes
 * the expected variant types via CellRule::rowToVariants. The second test builds and fills a table
 * on the admin connection, then opens its own client connection with the harness's server
 * settings, fetches a single row, and frees the result and closes the connection before any value
 * is compared.
 */
#include "testmain.h"

#include "core/cellrule.h"
#include "testserver.h"

#include <QStandardPaths>

#include <mysql.h>

// Proves the harness itself: isolated folders and the real server, with the
// cell rule applied to the server's own field descriptions. The modal
// responder has its own test with the widgets.
class TestHarness : public QObject
{
    Q_OBJECT

private slots:
    void foldersAreIsolated();
    void serverRowOfMixedTypes();
};

void TestHarness::foldersAreIsolated()
{
    const QString home = qEnvironmentVariable("HOME");
    QVERIFY(home.contains(QLatin1String("pelvor-test-home-")));
    // The names are set first because Qt builds the AppData and Cache paths from them.
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).startsWith(home));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation).startsWith(home));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(home));
}

void TestHarness::serverRowOfMixedTypes()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromUtf8(
                 "CREATE TABLE mixed (id INT UNSIGNED, big BIGINT UNSIGNED, small SMALLINT, amount DECIMAL(10,3),"
                 " ratio DOUBLE, label VARCHAR(20), body TEXT, raw VARBINARY(8), flag BIT(1), at DATETIME, nothing INT);"
                 "INSERT INTO mixed VALUES (4294967295, 18446744073709551615, -32768, 1.500, 0.25,"
                 " 'h\xC3\xA9', '', X'00275C', b'1', '2024-02-29 12:00:00', NULL)")),
             qPrintable(db.error()));

    const PelvorTest::ServerSettings s = PelvorTest::serverSettings();
    MYSQL* mysql = mysql_init(nullptr);
    // utf8mb4 is requested so text columns arrive as UTF-8 bytes, as the string comparisons below
    // expect.
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    QVERIFY2(mysql_real_connect(mysql, s.host.toUtf8().constData(), s.user.toUtf8().constData(),
                                s.password.toUtf8().constData(), db.name().toUtf8().constData(),
                                unsigned(s.port), nullptr, 0),
             mysql_error(mysql));
    QCOMPARE(mysql_query(mysql, "SELECT * FROM mixed"), 0);
    MYSQL_RES* res = mysql_store_result(mysql);
    QVERIFY(res);
    MYSQL_ROW row = mysql_fetch_row(res);
    QVERIFY(row);
    // The per-column lengths are passed because binary column values cannot be read as C strings.
    const QVariantList values = CellRule::rowToVariants(row, mysql_fetch_lengths(res), mysql_fetch_fields(res),
                                                              mysql_num_fields(res));
    mysql_free_result(res);
    mysql_close(mysql);

    QCOMPARE(values.size(), 11);
    // The unsigned INT maximum fits a qlonglong, while the BIGINT UNSIGNED maximum exceeds the
    // signed 64-bit range and needs qulonglong.
    QCOMPARE(values.at(0), QVariant(qlonglong(4294967295LL)));
    QCOMPARE(values.at(1), QVariant(qulonglong(18446744073709551615ULL)));
    QCOMPARE(values.at(2), QVariant(int(-32768)));
    // DECIMAL stays text, keeping the scale's trailing zeros that a double would drop.
    QCOMPARE(values.at(3), QVariant(QStringLiteral("1.500")));
    QCOMPARE(values.at(4), QVariant(0.25));
    QCOMPARE(values.at(5), QVariant(QString::fromUtf8("h\xC3\xA9")));
    // An empty TEXT must still be a QString, unlike the NULL column, which comes back as an
    // invalid QVariant.
    QCOMPARE(values.at(6).metaType(), QMetaType::fromType<QString>());
    QVERIFY(values.at(6).toString().isEmpty());
    QCOMPARE(values.at(7), QVariant(QByteArray("\x00\x27\x5C", 3)));
    // BIT(1) arrives as a one-byte QByteArray, not as a bool or integer.
    QCOMPARE(values.at(8), QVariant(QByteArray("\x01", 1)));
    QCOMPARE(values.at(9), QVariant(QStringLiteral("2024-02-29 12:00:00")));
    QVERIFY(!values.at(10).isValid());
}

PELVOR_TEST_MAIN(TestHarness)
#include "tst_testharness.moc"
