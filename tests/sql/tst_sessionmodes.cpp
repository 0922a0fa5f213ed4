/*
 * Checks that the program's own statements give the same results whatever sql_mode the session
 * holds. The first test reads a fixture table through the initial-load, diagram and
 * CREATE-building loaders under a baseline mode, then again under each listed mode, and compares
 * the two text views line by line. The second writes the table as a script beside a query tab
 * holding the mode, runs it into a second database beside another such tab, and compares the SHOW
 * CREATE text and the hex-encoded rows. The third checks that executeShowCreateSync returns the
 * same text as the admin connection and leaves the session's mode as it was, even when the
 * statement fails.
 */
#include "bridgefixture.h"
#include "tablescript.h"
#include "testmain.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "sql/createtablebuilder.h"
#include "sqltext/sqlquoting.h"
#include "sql/tablediagramload.h"
#include "sql/tableinitialload.h"

// The program's own statements mean the same whatever sql_mode the session
// holds: the loaders find the same table, and a dump written and run back
// on such sessions rebuilds it as it was.
class TestSessionModes : public QObject
{
    Q_OBJECT

private slots:
    void loadersReadAlike_data();
    void loadersReadAlike();
    void dumpRoundTrip_data();
    void dumpRoundTrip();
    void showCreateKeepsTheSessionsMode();
};

namespace {

// The name holds a backslash, a backtick and a double quote, so its quoting changes under
// NO_BACKSLASH_ESCAPES and ANSI_QUOTES, and the backtick must be doubled inside a backtick-quoted
// name, as the fixture's CREATE writes it.
const QString tableName = QStringLiteral("back\\slash`\"q");
// The referenced table's name carries a single quote and a trailing backslash, which matter
// wherever the name is written inside a string literal.
const QString parentName = QStringLiteral("par'ent\\");

// Created on a session of the default mode. Latin1 and Aria stand apart from
// the database's defaults, so a CREATE text that lost its options shows.
const char* const fixtureSql = R"SQL(
CREATE TABLE `par'ent\` (
  `id` INT NOT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB;
CREATE TABLE `back\slash``"q` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `na\me` VARCHAR(20) NOT NULL DEFAULT 'C:\\x',
  `parent_id` INT NULL,
  `note` TEXT NULL COMMENT 'it''s a \\ note',
  PRIMARY KEY (`na\me`, `id`),
  KEY (`id`),
  CONSTRAINT `fk"1` FOREIGN KEY (`parent_id`) REFERENCES `par'ent\` (`id`)
) ENGINE=InnoDB AUTO_INCREMENT=40 DEFAULT CHARSET=latin1 COLLATE=latin1_general_ci ROW_FORMAT=DYNAMIC
  COMMENT='a \\ table';
INSERT INTO `par'ent\` VALUES (1), (2);
INSERT INTO `back\slash``"q` (`na\me`, `parent_id`, `note`) VALUES
  ('a\\b', 1, 'quote '' and backslash \\'), ('"x"', 2, NULL), ('', NULL, 'line\nfeed'), ('\\', 1, '\\');
)SQL";

// Each row is one sql_mode value for the session under test; both data slots call this, so each
// test runs once per mode, ANSI included, which stands for several flags at once.
void addModes()
{
    QTest::addColumn<QString>("sqlMode");
    QTest::newRow("ANSI_QUOTES") << QStringLiteral("ANSI_QUOTES");
    QTest::newRow("NO_BACKSLASH_ESCAPES") << QStringLiteral("NO_BACKSLASH_ESCAPES");
    QTest::newRow("NO_TABLE_OPTIONS") << QStringLiteral("NO_TABLE_OPTIONS");
    QTest::newRow("all three") << QStringLiteral("ANSI_QUOTES,NO_BACKSLASH_ESCAPES,NO_TABLE_OPTIONS");
    QTest::newRow("ANSI, a mode made of several") << QStringLiteral("ANSI");
}

// Runs the SET on the program's own session and reports only whether it succeeded; the mode text
// goes through sqlNameLiteral rather than being pasted in raw.
bool setMode(ServerSession* session, const QString& mode)
{
    return session->executeUpdateSync(QStringLiteral("SET SESSION sql_mode = %1").arg(sqlNameLiteral(mode))).ok;
}

// The same typed in a query tab.
bool setMode(UserSession* session, const QString& mode)
{
    return PelvorTest::userRuns(*session, QStringLiteral("SET SESSION sql_mode = %1").arg(sqlNameLiteral(mode)));
}

// What the three loaders say of the fixture, as text that compares.
QStringList loaderView(DatabaseBridge& bridge, const QString& database)
{
    // Each fact becomes one labelled line, so a QCOMPARE of two views points at the first line
    // that differs.
    QStringList view;
    TableInitialLoadRequest request;
    request.database = database;
    request.table = tableName;
    // The load runs on the program session, the same session whose mode the test changes.
    const TableInitialLoadBundle bundle = loadTableInitial(bridge.programSession(), request);
    view << QStringLiteral("names: ") + bundle.columnNames.join(QLatin1Char('|'))
         << QStringLiteral("types: ") + bundle.columnTypes.join(QLatin1Char('|'))
         << QStringLiteral("key: ") + bundle.primaryKeyColumns.join(QLatin1Char('|'))
         << QStringLiteral("auto: ") + bundle.autoIncrementColumns.join(QLatin1Char('|'))
         << QStringLiteral("count: %1").arg(bundle.totalRowCount);
    for (const QVariantList& row : bundle.rows) {
        QStringList cells;
        // Null cells print as NULL, so they stay apart from the empty string stored in one row's
        // na\me value.
        for (const QVariant& cell : row)
            cells << (cell.isNull() ? QStringLiteral("NULL") : cell.toString());
        view << QStringLiteral("row: ") + cells.join(QLatin1Char('|'));
    }

    // Both tables are listed so that the foreign key from the fixture table to its parent can
    // appear as a relation.
    const QStringList tables = {parentName, tableName};
    const TableDiagramLoad::DiagramData diagram =
        TableDiagramLoad::parseDiagramData(TableDiagramLoad::loadDiagramData(bridge.programSession(), database, tables), tables);
    for (const QString& table : tables) {
        for (const DiagramColumnInfo& column : diagram.columns.value(table))
            view << QStringLiteral("diagram column: %1.%2 %3 %4 %5")
                        .arg(table, column.name, column.type)
                        .arg(int(column.isPrimaryKey))
                        .arg(int(column.isForeignKey));
    }
    for (const DiagramRelation& relation : diagram.relations)
        view << QStringLiteral("relation: %1.%2 -> %3.%4")
                    .arg(relation.fromTable, relation.fromColumn, relation.toTable, relation.toColumn);

    // The rebuild line is added last, and loadersReadAlike reads it back through expected.last().
    view << QStringLiteral("create: ") + buildCreateTableStatement(bridge.programSession(), database, tableName)
         << QStringLiteral("rebuild: ") + buildCreateTableFromSchema(bridge.programSession(), database, tableName);
    return view;
}

QString showCreate(PelvorTest::AdminConnection& admin, const QString& table)
{
    const QList<PelvorTest::Row> rows =
        admin.query(QStringLiteral("SHOW CREATE TABLE `%1`").arg(escapeIdentifier(table)));
    // Column 1 of the first row holds the CREATE text; an empty result or a row with fewer than
    // two cells gives an empty string.
    return rows.isEmpty() || rows.first().size() < 2 ? QString() : QString::fromUtf8(rows.first().at(1));
}

} // namespace

void TestSessionModes::loadersReadAlike_data()
{
    addModes();
}

void TestSessionModes::loadersReadAlike()
{
    QFETCH(QString, sqlMode);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromUtf8(fixtureSql)), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(),
             qPrintable(bridge.lastError()));
    // This view, taken before any test mode is set, is the baseline that each row's mode must
    // reproduce.
    QVERIFY2(setMode(bridge.programSession(), QString()), qPrintable(bridge.lastError()));

    const QStringList expected = loaderView(bridge, db.name());
    // The view under the default mode holds what is to be compared.
    QVERIFY(expected.contains(QStringLiteral("key: na\\me|id")));
    QVERIFY(expected.contains(QStringLiteral("count: 4")));
    QVERIFY(expected.contains(QStringLiteral("relation: %1.parent_id -> %2.id").arg(tableName, parentName)));
    QVERIFY(expected.contains(QStringLiteral("create: ") + showCreate(db.admin(), tableName)));
    // The rebuilt statement quotes the name with backticks and doubles the inner backtick, as the
    // fixture's own CREATE does.
    QVERIFY(expected.last().startsWith(QStringLiteral("rebuild: CREATE TABLE `back\\slash``\"q` (")));

    // Only the mode differs between the two reads, so any changed line is a statement whose
    // meaning depends on sql_mode.
    QVERIFY2(setMode(bridge.programSession(), sqlMode), qPrintable(bridge.lastError()));
    QCOMPARE(loaderView(bridge, db.name()), expected);
}

void TestSessionModes::dumpRoundTrip_data()
{
    addModes();
}

// Read beside a query tab with the mode, written as a script, run back beside
// another such tab into a second database: the same table, the same rows,
// and each tab keeps its mode (the script ran on a session of its own).
void TestSessionModes::dumpRoundTrip()
{
    QFETCH(QString, sqlMode);
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase copy(QStringLiteral("modes_copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    QVERIFY2(source.admin().exec(QString::fromUtf8(fixtureSql)), qPrintable(source.error()));

    DatabaseBridge reader;
    QVERIFY2(reader.connectAsync(PelvorTest::serverConnectionInfo(source.name())).result(),
             qPrintable(reader.lastError()));
    // The mode sits on the reader's query-tab session, so the script written beside it must not
    // take on that mode's quoting.
    QVERIFY2(setMode(reader.userSession(), sqlMode), qPrintable(reader.lastError()));
    QString error;
    const QString script = PelvorTest::writeTableScript(reader, source.name(), tableName, true, &error);
    QVERIFY2(!script.isEmpty(), qPrintable(error));

    DatabaseBridge restorer;
    QVERIFY2(restorer.connectAsync(PelvorTest::serverConnectionInfo(copy.name())).result(),
             qPrintable(restorer.lastError()));
    QVERIFY2(setMode(restorer.userSession(), sqlMode), qPrintable(restorer.lastError()));
    // The restorer's tab mode is recorded before the run so the comparison after it shows whether
    // running the script disturbed that session.
    const QVariant modeBefore = PelvorTest::userValue(*restorer.userSession(), QStringLiteral("SELECT @@SESSION.sql_mode"));
    const QString failure = PelvorTest::runScript(restorer, script);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(PelvorTest::userValue(*restorer.userSession(), QStringLiteral("SELECT @@SESSION.sql_mode")), modeBefore);

    const QString expected = showCreate(source.admin(), tableName);
    // Checking for latin1 in the source text makes sure the reference kept its table options, so a
    // copy that lost them cannot match.
    QVERIFY(expected.contains(QLatin1String("CHARSET=latin1")));
    QCOMPARE(showCreate(copy.admin(), tableName), expected);
    // Hex encoding compares backslashes, quotes and line feeds byte for byte, N marks NULL apart
    // from any hex text, and ordering by id lines the two results up, ids included.
    const QString rows = QStringLiteral("SELECT GROUP_CONCAT(HEX(`na\\me`), ':', id, ':', IFNULL(parent_id, 'N'), ':',"
                                        " IFNULL(HEX(note), 'N') ORDER BY id) FROM `back\\slash``\"q`");
    QCOMPARE(copy.admin().scalar(rows), source.admin().scalar(rows));
    // Two empty results would compare equal, so the source must actually return rows.
    QVERIFY(!source.admin().scalar(rows).isEmpty());
}

// The mode is emptied for the SHOW CREATE statement alone: the session's
// own statements before and after it run under the mode it set.
void TestSessionModes::showCreateKeepsTheSessionsMode()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromUtf8(fixtureSql)), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(),
             qPrintable(bridge.lastError()));
    // ANSI_QUOTES changes how SHOW CREATE quotes names and NO_TABLE_OPTIONS drops the table
    // options, so both would show in the returned text.
    QVERIFY2(setMode(bridge.programSession(), QStringLiteral("ANSI_QUOTES,NO_TABLE_OPTIONS")), qPrintable(bridge.lastError()));

    const QString sql = QStringLiteral("SHOW CREATE TABLE `%1`").arg(escapeIdentifier(tableName));
    const QueryResult plain = bridge.programSession()->executeNativeQuerySync(sql);
    QVERIFY2(plain.error.isEmpty() && !plain.rows.isEmpty(), qPrintable(plain.error));
    // Run plainly, the statement obeys the mode: the name comes back in double quotes, its inner
    // double quote doubled and its backtick left bare.
    QVERIFY(plain.rows.first().value(1).toString().startsWith(QStringLiteral("CREATE TABLE \"back\\slash`\"\"q\"")));

    // The same statement through executeShowCreateSync must match the admin connection's text, and
    // the session must still report the mode it set.
    const QueryResult shown = bridge.programSession()->executeShowCreateSync(sql);
    QVERIFY2(shown.error.isEmpty() && !shown.rows.isEmpty(), qPrintable(shown.error));
    QCOMPARE(shown.rows.first().value(1).toString(), showCreate(db.admin(), tableName));
    QCOMPARE(bridge.programSession()->executeScalar(QStringLiteral("SELECT @@SESSION.sql_mode")),
             QVariant(QStringLiteral("ANSI_QUOTES,NO_TABLE_OPTIONS")));

    // A statement that fails leaves the mode as it was too.
    const QueryResult missing = bridge.programSession()->executeShowCreateSync(QStringLiteral("SHOW CREATE TABLE `nowhere`"));
    // The failure comes back as an error string in the result, and the session's mode must still
    // be the one it set.
    QVERIFY(!missing.error.isEmpty());
    QCOMPARE(bridge.programSession()->executeScalar(QStringLiteral("SELECT @@SESSION.sql_mode")),
             QVariant(QStringLiteral("ANSI_QUOTES,NO_TABLE_OPTIONS")));
}

PELVOR_TEST_MAIN(TestSessionModes)
#include "tst_sessionmodes.moc"
