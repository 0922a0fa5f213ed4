/*
 * Checks the CREATE TABLE text that dumps and backups use, against a live server, with scratch
 * databases. A fixture script builds tables with awkward names, generated columns, prefix and
 * fulltext indexes and a foreign key. Each table-level test reads through a connected bridge's
 * program session, either the server's own text or a rebuild from information_schema, runs the
 * result in a second scratch database and compares what information_schema reports there with the
 * source. Data-driven tests call buildDefaultClause and buildIndexClause directly, and one test
 * checks that TIMESTAMP defaults come out as UTC while the reading session is in another zone.
 */
#include "testmain.h"

#include "core/databasebridge.h"
#include "sql/createtablebuilder.h"
#include "sqltext/sqlquoting.h"
#include "bridgefixture.h"
#include "testserver.h"

#include <QTest>

#include <memory>

// The CREATE TABLE text of dumps and backups: the server's own text and the
// rebuild from information_schema, each run again in a second database.
class TestCreateTableBuilder : public QObject
{
    Q_OBJECT

private slots:
    void serverTextRecreatesEveryTable();
    void rebuildRecreatesColumnsAndIndexes_data();
    void rebuildRecreatesColumnsAndIndexes();
    void missingTableGivesEmptyText();
    void defaultClause_data();
    void defaultClause();
    void defaultsSurviveTheRebuild_data();
    void defaultsSurviveTheRebuild();
    void timestampDefaultsAreUtc_data();
    void timestampDefaultsAreUtc();
    void indexClause_data();
    void indexClause();
};

namespace {

// Created in this order; `parent` first for the foreign key.
const char* const fixtureSql = R"SQL(
CREATE TABLE parent (
  id INT NOT NULL,
  code VARCHAR(10) NOT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY u_code (code)
) ENGINE=InnoDB;
CREATE TABLE `a``b'c\d` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `parent_id` INT NULL,
  `na'me\x` VARCHAR(40) NOT NULL DEFAULT 'it''s',
  `body` TEXT NULL,
  `price` DECIMAL(10,2) NOT NULL DEFAULT 0.00,
  `qty` INT NOT NULL DEFAULT 1,
  `created` TIMESTAMP NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),
  `total` DECIMAL(12,2) AS (`price` * `qty`) PERSISTENT,
  `tag` VARCHAR(12) AS (concat('#', `qty`)) VIRTUAL,
  `note` VARCHAR(20) NULL DEFAULT NULL COMMENT 'say ''hi'' at C:\\temp',
  `ratio` DOUBLE DEFAULT NULL,
  `flags` SET('a','b') NOT NULL DEFAULT 'a,b',
  PRIMARY KEY (`id`),
  UNIQUE KEY `u``name` (`na'me\x`, `qty`),
  KEY `p_body` (`body`(10)),
  FULLTEXT KEY `ft_body` (`body`),
  CONSTRAINT `fk_parent` FOREIGN KEY (`parent_id`) REFERENCES `parent` (`id`) ON DELETE CASCADE
) ENGINE=InnoDB AUTO_INCREMENT=7 ROW_FORMAT=DYNAMIC COMMENT='say ''hi''';
CREATE TABLE canary (x INT);
CREATE TABLE `x\'; DROP TABLE canary; -- x` (
  `k` INT NOT NULL,
  `v` VARCHAR(5) NOT NULL DEFAULT 'v',
  PRIMARY KEY (`v`, `k`)
) ENGINE=InnoDB;
)SQL";

// The fixture's second table, named with a backtick, a single quote and a backslash, so identifier
// quoting and string-literal quoting are both exercised by one name.
const QString complexTable = QStringLiteral("a`b'c\\d");
// The fixture's last table: a backslash comes before its quote, so escaping only the quote would
// still end a surrounding string literal and leave the DROP of canary as live SQL. That is why the
// tests check that canary still exists.
const QString hostileTable = QStringLiteral("x\\'; DROP TABLE canary; -- x");

// A string literal that no name can break out of.
QString literal(const QString& text)
{
    // The UTF-8 bytes go in as hex and the server turns them back into utf8mb4 text, so no
    // character of the input appears in the SQL as itself. For example, "ab" becomes
    // CONVERT(X'6162' USING utf8mb4).
    return QStringLiteral("CONVERT(X'%1' USING utf8mb4)").arg(QString::fromLatin1(text.toUtf8().toHex()));
}

// Returns the second cell of the first row, which holds the CREATE statement. It returns an empty
// string when no row or fewer than two cells come back.
QString showCreate(PelvorTest::AdminConnection& admin, const QString& table)
{
    const QList<PelvorTest::Row> rows = admin.query(QStringLiteral("SHOW CREATE TABLE ") + quotedName(table));
    return rows.isEmpty() || rows.first().size() < 2 ? QString() : QString::fromUtf8(rows.first().at(1));
}

QList<PelvorTest::Row> columnsOf(PelvorTest::AdminConnection& admin, const QString& db, const QString& table)
{
    // Each nullable text field goes through QUOTE, so a NULL default reads as the bare word NULL
    // and the text 'NULL' keeps its quotes. Two columns that differ only there then compare
    // unequal. The rows carry no schema name, so the same table in two databases can compare
    // equal.
    return admin.query(
        QStringLiteral("SELECT COLUMN_NAME, ORDINAL_POSITION, QUOTE(COLUMN_DEFAULT), IS_NULLABLE, COLUMN_TYPE,"
                       " QUOTE(CHARACTER_SET_NAME), QUOTE(COLLATION_NAME), EXTRA, QUOTE(GENERATION_EXPRESSION),"
                       " COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2"
                       " ORDER BY ORDINAL_POSITION")
            .arg(literal(db), literal(table)));
}

QList<PelvorTest::Row> indexesOf(PelvorTest::AdminConnection& admin, const QString& db, const QString& table)
{
    // Ordering by index name, then by position within the index, lets two tables compare row by
    // row whatever order their indexes were created in. QUOTE on SUB_PART keeps a missing prefix
    // length apart from a real one.
    return admin.query(QStringLiteral("SELECT INDEX_NAME, NON_UNIQUE, SEQ_IN_INDEX, COLUMN_NAME, QUOTE(SUB_PART),"
                                      " INDEX_TYPE FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = %1"
                                      " AND TABLE_NAME = %2 ORDER BY INDEX_NAME, SEQ_IN_INDEX")
                           .arg(literal(db), literal(table)));
}

QList<PelvorTest::Row> optionsOf(PelvorTest::AdminConnection& admin, const QString& db, const QString& table)
{
    // Engine, collation, row format and the AUTO_INCREMENT counter must all carry over. QUOTE
    // keeps a NULL counter distinct from a number.
    return admin.query(QStringLiteral("SELECT ENGINE, TABLE_COLLATION, ROW_FORMAT, QUOTE(AUTO_INCREMENT)"
                                      " FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
                           .arg(literal(db), literal(table)));
}

bool tableExists(PelvorTest::AdminConnection& admin, const QString& db, const QString& table)
{
    // The count comes back as text and only "1" means present.
    return admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES"
                                       " WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
                            .arg(literal(db), literal(table)))
        == "1";
}

using PelvorTest::connectedBridge;

} // namespace

void TestCreateTableBuilder::serverTextRecreatesEveryTable()
{
    PELVOR_SCRATCH_DATABASE(source);
    // The whole fixture runs as one multi-statement text, and parent is created before the table
    // whose foreign key refers to it.
    QVERIFY2(source.admin().exec(QString::fromUtf8(fixtureSql)), qPrintable(source.error()));
    // The second database, where each returned statement must run.
    PelvorTest::ScratchDatabase copy(QStringLiteral("copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);

    // canary is left out; it exists only as a marker for the hostile name.
    for (const QString& table : {QStringLiteral("parent"), complexTable, hostileTable}) {
        const QString expected = showCreate(source.admin(), table);
        QVERIFY(!expected.isEmpty());
        // The server's text is taken as it stands, quotes in the table
        // comment included.
        const QString ddl = buildCreateTableStatement(bridge.get()->programSession(), source.name(), table);
        // The builder returns the server's text unchanged, adding nothing, not even a terminating
        // semicolon.
        QCOMPARE(ddl, expected);
        QVERIFY2(copy.admin().exec(ddl), qPrintable(copy.error()));
        // Running it in the copy must give back the same SHOW CREATE TABLE text, so the statement
        // is one the server both accepts and reproduces.
        QCOMPARE(showCreate(copy.admin(), table), expected);
    }
}

void TestCreateTableBuilder::rebuildRecreatesColumnsAndIndexes_data()
{
    QTest::addColumn<QString>("table");
    // One row for each fixture table except canary.
    QTest::newRow("keys and a unique index") << QStringLiteral("parent");
    QTest::newRow("generated columns, prefix and fulltext indexes, quoted names") << complexTable;
    QTest::newRow("name that would end a string literal, key against column order") << hostileTable;
}

void TestCreateTableBuilder::rebuildRecreatesColumnsAndIndexes()
{
    QFETCH(QString, table);
    PELVOR_SCRATCH_DATABASE(source);
    QVERIFY2(source.admin().exec(QString::fromUtf8(fixtureSql)), qPrintable(source.error()));
    PelvorTest::ScratchDatabase copy(QStringLiteral("copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);

    const QString ddl = buildCreateTableFromSchema(bridge.get()->programSession(), source.name(), table);
    // The rebuild opens with the quoted name and a parenthesis ending its first line. It leaves
    // the terminating semicolon to whoever writes it out.
    QVERIFY(ddl.startsWith(QStringLiteral("CREATE TABLE ") + quotedName(table) + QStringLiteral(" (\n")));
    QVERIFY(!ddl.endsWith(QLatin1Char(';')));
    // The rebuild reads information_schema by this table name, so it is checked here that canary
    // was not dropped on the source.
    QVERIFY2(tableExists(source.admin(), source.name(), QStringLiteral("canary")), "a name escaped its literal");

    // On failure, the message carries the rebuilt text after the server's error.
    QVERIFY2(copy.admin().exec(ddl), qPrintable(copy.error() + QLatin1Char('\n') + ddl));
    const QList<PelvorTest::Row> columns = columnsOf(source.admin(), source.name(), table);
    // Without this, two empty column lists would pass the comparison below.
    QVERIFY(!columns.isEmpty());
    QCOMPARE(columnsOf(copy.admin(), copy.name(), table), columns);
    // Index names, uniqueness, column order, prefix lengths and types must match; the hostile
    // table's key lists v before k, against column order.
    QCOMPARE(indexesOf(copy.admin(), copy.name(), table), indexesOf(source.admin(), source.name(), table));
    QCOMPARE(optionsOf(copy.admin(), copy.name(), table), optionsOf(source.admin(), source.name(), table));
}

void TestCreateTableBuilder::missingTableGivesEmptyText()
{
    PELVOR_SCRATCH_DATABASE(source);
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);
    // Both builders return an empty string for a table that does not exist.
    QCOMPARE(buildCreateTableStatement(bridge.get()->programSession(), source.name(), QStringLiteral("nowhere")), QString());
    QCOMPARE(buildCreateTableFromSchema(bridge.get()->programSession(), source.name(), QStringLiteral("nowhere")), QString());
    // A null session gives an empty string too, rather than a failure.
    QCOMPARE(buildCreateTableFromSchema(nullptr, source.name(), QStringLiteral("nowhere")), QString());
}

// information_schema gives COLUMN_DEFAULT as SQL: it goes in as it is.
void TestCreateTableBuilder::defaultClause_data()
{
    QTest::addColumn<QVariant>("columnDefault");
    QTest::addColumn<bool>("nullable");
    QTest::addColumn<QString>("expected");

    // A null QVariant stands for no default at all and gives no clause.
    QTest::newRow("no default") << QVariant() << true << QString();
    QTest::newRow("NULL on a nullable column") << QVariant(QStringLiteral("NULL")) << true
                                               << QStringLiteral(" DEFAULT NULL");
    // The bare word NULL is written only for a nullable column; on a NOT NULL column the clause is
    // left out.
    QTest::newRow("NULL on a NOT NULL column") << QVariant(QStringLiteral("NULL")) << false << QString();
    QTest::newRow("number") << QVariant(QStringLiteral("0")) << false << QStringLiteral(" DEFAULT 0");
    QTest::newRow("bit literal") << QVariant(QStringLiteral("b'1'")) << true << QStringLiteral(" DEFAULT b'1'");
    // A quoted default keeps its quotes, so the text '0' stays different from the number 0.
    QTest::newRow("text zero") << QVariant(QStringLiteral("'0'")) << true << QStringLiteral(" DEFAULT '0'");
    QTest::newRow("doubled quote") << QVariant(QStringLiteral("'it''s'")) << true
                                   << QStringLiteral(" DEFAULT 'it''s'");
    // The C++ literal holds two backslashes, which is the SQL text of one escaped backslash. The
    // clause repeats them as they are rather than escaping them again.
    QTest::newRow("backslash stays escaped once") << QVariant(QStringLiteral("'C:\\\\temp'")) << true
                                                  << QStringLiteral(" DEFAULT 'C:\\\\temp'");
    // Quoted, NULL is an ordinary text value and is written even where the bare word would be.
    QTest::newRow("the text NULL") << QVariant(QStringLiteral("'NULL'")) << true << QStringLiteral(" DEFAULT 'NULL'");
    QTest::newRow("the text current_timestamp") << QVariant(QStringLiteral("'current_timestamp'")) << false
                                                << QStringLiteral(" DEFAULT 'current_timestamp'");
    QTest::newRow("empty text") << QVariant(QStringLiteral("''")) << false << QStringLiteral(" DEFAULT ''");
    // Function calls and parenthesised expressions pass through without quotes.
    QTest::newRow("current_timestamp()") << QVariant(QStringLiteral("current_timestamp()")) << false
                                         << QStringLiteral(" DEFAULT current_timestamp()");
    QTest::newRow("curdate()") << QVariant(QStringLiteral("curdate()")) << true << QStringLiteral(" DEFAULT curdate()");
    QTest::newRow("expression") << QVariant(QStringLiteral("(1 + 1)")) << true << QStringLiteral(" DEFAULT (1 + 1)");
}

void TestCreateTableBuilder::defaultClause()
{
    QFETCH(QVariant, columnDefault);
    QFETCH(bool, nullable);
    QFETCH(QString, expected);
    QCOMPARE(buildDefaultClause(columnDefault, nullable), expected);
}

// A table whose column has the given definition, rebuilt and created in a
// second database, has the same default there.
void TestCreateTableBuilder::defaultsSurviveTheRebuild_data()
{
    QTest::addColumn<QString>("definition");

    // Each definition follows the column name c in CREATE TABLE. The C++ doubles every backslash,
    // so here SQL sees 'C:\\temp', one stored backslash.
    QTest::newRow("backslash") << "VARCHAR(20) DEFAULT 'C:\\\\temp'";
    QTest::newRow("line feed") << "VARCHAR(5) DEFAULT 'a\\nb'";
    QTest::newRow("the text NULL") << "VARCHAR(5) DEFAULT 'NULL'";
    QTest::newRow("the text current_timestamp") << "VARCHAR(30) DEFAULT 'current_timestamp'";
    QTest::newRow("quotes") << "VARCHAR(9) DEFAULT '''x'' \"y\"'";
    QTest::newRow("empty text") << "VARCHAR(5) NOT NULL DEFAULT ''";
    // A stored value that ends in a backslash, whose escaping must not swallow the closing quote.
    QTest::newRow("blob ending in a backslash") << "BLOB DEFAULT 'x\\\\'";
    QTest::newRow("curdate()") << "DATE DEFAULT curdate()";
    QTest::newRow("current_timestamp()") << "TIMESTAMP NOT NULL DEFAULT current_timestamp()";
    QTest::newRow("expression") << "DATETIME DEFAULT (now() + INTERVAL 1 DAY)";
    QTest::newRow("negative number") << "INT DEFAULT -5";
    QTest::newRow("double") << "DOUBLE DEFAULT -1.5e-5";
    QTest::newRow("bit") << "BIT(1) DEFAULT b'1'";
    QTest::newRow("decimal") << "DECIMAL(6,2) NOT NULL DEFAULT 0.50";
    QTest::newRow("enum") << "ENUM('a','b''c') DEFAULT 'b''c'";
    QTest::newRow("explicit NULL") << "INT NULL DEFAULT NULL";
    // A NOT NULL column with no default must not gain one in the copy.
    QTest::newRow("no default") << "VARCHAR(5) NOT NULL";
}

void TestCreateTableBuilder::defaultsSurviveTheRebuild()
{
    QFETCH(QString, definition);
    PELVOR_SCRATCH_DATABASE(source);
    // The table holds a key column and the column under test, named c.
    QVERIFY2(source.admin().exec(QStringLiteral("CREATE TABLE d (id INT PRIMARY KEY, c %1)").arg(definition)),
             qPrintable(source.error()));
    PelvorTest::ScratchDatabase copy(QStringLiteral("copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);

    const QString ddl = buildCreateTableFromSchema(bridge.get()->programSession(), source.name(), QStringLiteral("d"));
    QVERIFY2(copy.admin().exec(ddl), qPrintable(copy.error() + QLatin1Char('\n') + ddl));
    const QList<PelvorTest::Row> columns = columnsOf(source.admin(), source.name(), QStringLiteral("d"));
    // Two columns, id and c, guard against a comparison of empty lists.
    QCOMPARE(columns.size(), 2);
    // The comparison includes QUOTE(COLUMN_DEFAULT), so the default's text and its quoting must
    // both survive.
    QCOMPARE(columnsOf(copy.admin(), copy.name(), QStringLiteral("d")), columns);
}

// Dumps run the text under time_zone '+00:00': a TIMESTAMP's DEFAULT is
// the UTC text of its instant, whatever zone the session that reads it is
// in (which keeps its zone), here four hours behind, across a day.
void TestCreateTableBuilder::timestampDefaultsAreUtc_data()
{
    QTest::addColumn<bool>("rebuild");
    QTest::newRow("the server's text") << false;
    QTest::newRow("the rebuild") << true;
}

void TestCreateTableBuilder::timestampDefaultsAreUtc()
{
    QFETCH(bool, rebuild);
    PELVOR_SCRATCH_DATABASE(source);
    // Created under +00:00, so both defaults are stored as the instants of those UTC texts.
    QVERIFY2(source.admin().exec(QStringLiteral(
                 "SET time_zone = '+00:00';"
                 "CREATE TABLE d (id INT PRIMARY KEY, a TIMESTAMP NOT NULL DEFAULT '2020-06-01 12:00:00',"
                 " b TIMESTAMP(6) NULL DEFAULT '2020-01-16 02:30:00.123456')")),
             qPrintable(source.error()));
    PelvorTest::ScratchDatabase copy(QStringLiteral("copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);
    ServerSession* session = bridge.get()->programSession();
    // Four hours behind UTC, 2020-01-16 02:30 reads as 2020-01-15 22:30, so a default rendered in
    // the session's zone would show the previous day.
    QVERIFY(session->executeUpdateSync(QStringLiteral("SET time_zone = '-04:00'")));

    const QString ddl = rebuild ? buildCreateTableFromSchema(session, source.name(), QStringLiteral("d"))
                                : buildCreateTableStatement(session, source.name(), QStringLiteral("d"));
    // Both builders must print the UTC texts, not the session's local ones.
    QVERIFY2(ddl.contains(QLatin1String("DEFAULT '2020-06-01 12:00:00'"))
                 && ddl.contains(QLatin1String("DEFAULT '2020-01-16 02:30:00.123456'")),
             qPrintable(ddl));
    // After building the text, the session's zone must still be -04:00.
    QCOMPARE(session->executeScalar(QStringLiteral("SELECT @@SESSION.time_zone")), QVariant(QStringLiteral("-04:00")));
    // The copy runs the text under +00:00, as dumps do.
    QVERIFY2(copy.admin().exec(QStringLiteral("SET time_zone = '+00:00';") + ddl), qPrintable(copy.error()));
    // A row that takes the defaults gets the same instants in both.
    const QString insert = QStringLiteral("INSERT INTO %1.d (id) VALUES (1)");
    // UNIX_TIMESTAMP gives each column's instant apart from any session zone; the two are joined
    // with a slash into one scalar.
    const QString instants = QStringLiteral("SELECT CONCAT(UNIX_TIMESTAMP(a), '/', UNIX_TIMESTAMP(b)) FROM %1.d");
    QVERIFY(source.admin().exec(insert.arg(source.quotedName())) && copy.admin().exec(insert.arg(copy.quotedName())));
    // The expected text is the Unix seconds of the two UTC defaults, the second keeping its six
    // fractional digits; the copy must give the same.
    QCOMPARE(source.admin().scalar(instants.arg(source.quotedName())), QByteArray("1591012800/1579141800.123456"));
    QCOMPARE(copy.admin().scalar(instants.arg(copy.quotedName())), QByteArray("1591012800/1579141800.123456"));
}

void TestCreateTableBuilder::indexClause_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("nonUnique");
    QTest::addColumn<QString>("indexType");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("expected");

    // Column texts arrive already quoted, and the builder joins them with a comma and no space.
    const QStringList ab{QStringLiteral("`a`"), QStringLiteral("`b`")};
    // The primary key is written with no name and no USING.
    QTest::newRow("primary") << QStringLiteral("PRIMARY") << false << QStringLiteral("BTREE") << ab
                             << QStringLiteral("  PRIMARY KEY (`a`,`b`)");
    QTest::newRow("unique btree") << QStringLiteral("u") << false << QStringLiteral("BTREE") << ab
                                  << QStringLiteral("  UNIQUE INDEX `u`(`a`,`b`) USING BTREE");
    // A lower-case type comes out upper-case after USING.
    QTest::newRow("hash") << QStringLiteral("h") << true << QStringLiteral("hash") << ab
                          << QStringLiteral("  INDEX `h`(`a`,`b`) USING HASH");
    QTest::newRow("prefix") << QStringLiteral("p") << true << QStringLiteral("BTREE")
                            << QStringList{QStringLiteral("`a`(10)")}
                            << QStringLiteral("  INDEX `p`(`a`(10)) USING BTREE");
    // FULLTEXT becomes the clause's first word and takes no USING.
    QTest::newRow("fulltext") << QStringLiteral("ft") << true << QStringLiteral("FULLTEXT") << ab
                              << QStringLiteral("  FULLTEXT INDEX `ft`(`a`,`b`)");
    // SPATIAL is not written as a prefix here; the clause is a plain INDEX with no USING.
    QTest::newRow("spatial has no USING") << QStringLiteral("sp") << true << QStringLiteral("SPATIAL")
                                          << QStringList{QStringLiteral("`g`")}
                                          << QStringLiteral("  INDEX `sp`(`g`)");
    // A backtick inside the name is doubled, as in any quoted identifier.
    QTest::newRow("backtick in a unique name") << QStringLiteral("u`x") << false << QStringLiteral("BTREE") << ab
                                               << QStringLiteral("  UNIQUE INDEX `u``x`(`a`,`b`) USING BTREE");
    // A closing parenthesis, a semicolon and a comment marker stay inside the one quoted
    // identifier once its backtick is doubled.
    QTest::newRow("backtick in a fulltext name")
        << QStringLiteral("f`) ; DROP TABLE t; --") << true << QStringLiteral("FULLTEXT") << ab
        << QStringLiteral("  FULLTEXT INDEX `f``) ; DROP TABLE t; --`(`a`,`b`)");
}

void TestCreateTableBuilder::indexClause()
{
    QFETCH(QString, name);
    QFETCH(bool, nonUnique);
    QFETCH(QString, indexType);
    QFETCH(QStringList, columns);
    QFETCH(QString, expected);

    DdlIndexInfo index;
    index.name = name;
    index.nonUnique = nonUnique;
    // The primary flag is derived from the name, as information_schema names the primary key
    // PRIMARY.
    index.primary = name == QLatin1String("PRIMARY");
    index.indexType = indexType;
    index.columns = columns;
    QCOMPARE(buildIndexClause(index), expected);
}

PELVOR_TEST_MAIN(TestCreateTableBuilder)
#include "tst_createtablebuilder.moc"
