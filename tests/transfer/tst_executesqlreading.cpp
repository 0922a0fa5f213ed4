#include "testmain.h"

#include "executesqlfixture.h"

// SQL script files read and run as the client would: dumps restored into
// another database with their programs, bytes sent as they are, comments and
// quoting as the server's mode reads them, and whatever the script sets kept
// on its own session.
class TestExecuteSqlReading : public QObject, private ScriptFiles
{
    Q_OBJECT

private slots:
    void init();

    void dumpRunsIntoAnotherDatabase();
    void dumpToolBytesArriveAsTheyAre();
    void useLineEndsWithItsLine();
    void textArrivesAsUtf8InTheServersMode_data();
    void textArrivesAsUtf8InTheServersMode();
    void commentsEndAtLineFeedsAsInTheClient_data();
    void commentsEndAtLineFeedsAsInTheClient();
    void programsOfEveryModeRestore_data();
    void programsOfEveryModeRestore();
    void serverOfAnsiQuotesReadsAlike_data();
    void serverOfAnsiQuotesReadsAlike();
    void scriptLeavesNothingBehind_data();
    void scriptLeavesNothingBehind();
    void quotingOfTheServerIsFollowed_data();
    void quotingOfTheServerIsFollowed();
};

void TestExecuteSqlReading::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The dump of the fixture with its programs, run into an empty database by
// the program's own reader, gives the same rows in every table and the same
// triggers, routines, events and views.
void TestExecuteSqlReading::dumpRunsIntoAnotherDatabase()
{
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("executed"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    QVERIFY2(PelvorTest::DumpFixture::create(source.admin()), qPrintable(source.admin().error()));
    QVERIFY2(PelvorTest::DumpFixture::createPrograms(source.admin()), qPrintable(source.admin().error()));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    SqlDumpTask::Options options;
    options.database = source.name();
    options.filePath = m_dir->filePath(QStringLiteral("dump.sql"));
    SqlDumpTask dump(bridge->acquireUse(), options, {});
    const SqlDumpTask::Outcome dumped = dump.run();
    QVERIFY2(dumped.status == SqlDumpTask::Outcome::Status::Finished, qPrintable(dumped.error));

    ExecuteSqlDialog dialog(target.name(), bridge.get());
    const Run run = runWindow(dialog, options.filePath);
    QVERIFY2(run.success, qPrintable(run.log));
    QVERIFY(run.log.contains(QLatin1String("[SQL] Execution completed successfully.")));
    QCOMPARE(PelvorTest::valueBeside(dialog, QStringLiteral("Errors:")), QStringLiteral("0"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("100% - Execute SQL File"));
    const QString difference = PelvorTest::compareFixture(source.admin(), source.name(), target.name());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const QString programs = PelvorTest::comparePrograms(source.admin(), source.name(), target.name());
    QVERIFY2(programs.isEmpty(), qPrintable(programs));
}

// The standard dump tool writes a BLOB's bytes raw inside a string literal
// by default: they arrive as they are, those that are not UTF-8 included.
void TestExecuteSqlReading::dumpToolBytesArriveAsTheyAre()
{
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("bytes"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    QVERIFY2(source.admin().exec(QStringLiteral(
                 "CREATE TABLE b (id INT PRIMARY KEY, v BLOB, t VARCHAR(10) CHARACTER SET utf8mb4);"
                 "INSERT INTO b VALUES (1, X'C3A9FF80', 'caf\u00e9'), (2, X'E282', NULL), (3, X'80275C0D0A1A00', ''),"
                 " (4, X'F09F9880', X'F09F9880')")),
             qPrintable(source.admin().error()));
    QString error;
    const QByteArray script = PelvorTest::dumpWithDumpTool(source.name(), {}, &error);
    QVERIFY2(!script.isEmpty(), qPrintable(error));
    QVERIFY(script.contains("'\xC3\xA9\xFF\x80'")); // raw, as the tool writes them
    const QString file = writeScript(QStringLiteral("tool.sql"), script);
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ExecuteSqlDialog dialog(target.name(), bridge.get());
    const Run run = runWindow(dialog, file);
    QVERIFY2(run.success, qPrintable(run.log));
    const QString rows = QStringLiteral("SELECT GROUP_CONCAT(id, ':', HEX(v), ':', IFNULL(HEX(t), 'null') ORDER BY id)"
                                        " FROM %1.b");
    QCOMPARE(target.admin().scalar(rows.arg(target.quotedName())), source.admin().scalar(rows.arg(source.quotedName())));
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT HEX(v) FROM %1.b WHERE id = 1").arg(target.quotedName())),
             QByteArray("C3A9FF80"));
}

// The client runs a USE without a semicolon as its own line: the statement
// on the next line runs in the window's database. CREATE SCHEMA is skipped
// as CREATE DATABASE is.
void TestExecuteSqlReading::useLineEndsWithItsLine()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase other(QStringLiteral("other"));
    ScratchDatabase schema(QStringLiteral("schema"), ScratchDatabase::NameOnly);
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    const QString file = writeScript(
        QStringLiteral("use.sql"),
        QStringLiteral("USE %1\nCREATE TABLE made (id INT);\nINSERT INTO made VALUES (1);\n"
                       "CREATE SCHEMA IF NOT EXISTS %2;\nINSERT INTO made VALUES (2);\n")
            .arg(other.quotedName(), schema.quotedName())
            .toUtf8());
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ExecuteSqlDialog dialog(db.name(), bridge.get());
    const Run run = runWindow(dialog, file);
    QVERIFY2(run.success, qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral("[SQL] Found 3 statements.")), qPrintable(run.log));
    QVERIFY(run.log.contains(QStringLiteral("[SQL] Skipped 2 USE/CREATE DATABASE statement(s)")));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM %1.made").arg(db.quotedName())),
             QByteArray("1,2"));
    QCOMPARE(PelvorTest::tableNames(db.admin(), other.name()), QStringList());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1")
                                   .arg(sqlNameLiteral(schema.name()))),
             QByteArray("0"));
}

// A latin1 database takes "é" and an emoji into a utf8mb4 column intact.
// The session's sql_mode holds, NO_AUTO_VALUE_ON_ZERO added: a strict
// session refuses what does not fit its column, as the command-line client
// (in the server's strict default mode) does; a script that sets its own
// mode gets it, as with the client; a 0 for an AUTO_INCREMENT column is a
// 0, as dumps mean it. After a run that succeeded and after one that
// failed, the connection's sql_mode and foreign-key checks are what they
// were.
void TestExecuteSqlReading::textArrivesAsUtf8InTheServersMode_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QByteArray>("rows"); // id:HEX(v):i of each row after the run

    QTest::newRow("succeeds") << QByteArray("INSERT INTO t (id, v) VALUES (1, '\xC3\xA9\xF0\x9F\x98\x80');\n") << true
                              << QByteArray("1:C3A9F09F9880");
    QTest::newRow("fails") << QByteArray("INSERT INTO t (id, v) VALUES (1, '\xC3\xA9\xF0\x9F\x98\x80');\nSELECT nope;\n")
                           << false << QByteArray();
    QTest::newRow("a word into an INT") << QByteArray("INSERT INTO t (i) VALUES ('abc');\n") << false << QByteArray();
    QTest::newRow("a text too long") << QByteArray("INSERT INTO t (v) VALUES ('toolongvalue');\n") << false
                                     << QByteArray();
    QTest::newRow("a day that does not exist") << QByteArray("INSERT INTO t (d) VALUES ('2024-02-30');\n") << false
                                               << QByteArray();
    QTest::newRow("the script's own mode")
        << QByteArray("SET SESSION sql_mode = 'PIPES_AS_CONCAT';\nINSERT INTO t (id, v) VALUES (1, 'a' || 'b');\n")
        << true << QByteArray("1:6162");
    QTest::newRow("a zero for AUTO_INCREMENT") << QByteArray("INSERT INTO t (id, i) VALUES (0, 5);\n") << true
                                               << QByteArray("0:5");
}

void TestExecuteSqlReading::textArrivesAsUtf8InTheServersMode()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, success);
    QFETCH(QByteArray, rows);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("ALTER DATABASE `%1` CHARACTER SET latin1").arg(db.name())));
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY,"
                                           " v VARCHAR(10) CHARACTER SET utf8mb4, i INT, d DATE)")));
    const QString file = writeScript(QStringLiteral("s.sql"), script);
    auto bridge = PelvorTest::connectedBridge(db.name());
    QVERIFY(bridge);
    // A query tab's own mode, which the script neither reads nor changes.
    QVERIFY(PelvorTest::userRuns(*bridge->userSession(), QStringLiteral("SET SESSION sql_mode = 'ANSI_QUOTES'")));
    const QVariant programMode = bridge->programSession()->executeScalar(QStringLiteral("SELECT @@SESSION.sql_mode"));

    ExecuteSqlDialog dialog(db.name(), bridge.get());
    const Run run = runWindow(dialog, file);
    QVERIFY(run.finished);
    QVERIFY2(run.success == success, qPrintable(run.log));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS(':', id, HEX(v), i) ORDER BY id) FROM t")),
             rows);
    QCOMPARE(PelvorTest::userValue(*bridge->userSession(), QStringLiteral("SELECT @@SESSION.foreign_key_checks")),
             QVariant(QStringLiteral("1")));
    QCOMPARE(bridge->programSession()->executeScalar(QStringLiteral("SELECT @@SESSION.foreign_key_checks")),
             QVariant(QStringLiteral("1")));
    QCOMPARE(PelvorTest::userValue(*bridge->userSession(), QStringLiteral("SELECT @@SESSION.sql_mode")), QVariant(QStringLiteral("ANSI_QUOTES")));
    QCOMPARE(bridge->programSession()->executeScalar(QStringLiteral("SELECT @@SESSION.sql_mode")), programMode);

    // The client, told the file is UTF-8 as the program reads it.
    QVERIFY(db.admin().exec(QStringLiteral("DELETE FROM t")));
    const QString utf8 = writeScript(QStringLiteral("client.sql"), "SET NAMES utf8mb4;\n" + script);
    const QString client = PelvorTest::runWithCommandLineClient(utf8, db.name());
    QVERIFY2(client.isEmpty() == success, qPrintable(client));
}

// A carriage return ends no "--" or "#" comment: the server and the client
// read a comment to its line feed, so a file of CR line ends (or a CR
// inside a comment) runs the statements the client runs, no more.
void TestExecuteSqlReading::commentsEndAtLineFeedsAsInTheClient_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("rows");

    QTest::newRow("CR inside a dash comment") << QByteArray("-- note\rINSERT INTO t VALUES (9);\nINSERT INTO t VALUES (1);\n")
                                              << QByteArray("1");
    QTest::newRow("CR inside a hash comment") << QByteArray("# note\rINSERT INTO t VALUES (9);\nINSERT INTO t VALUES (1);\n")
                                              << QByteArray("1");
    QTest::newRow("CR line ends") << QByteArray("INSERT INTO t VALUES (1);\r-- two\rINSERT INTO t VALUES (2);\r")
                                  << QByteArray("1");
    QTest::newRow("CR LF line ends") << QByteArray("-- one\r\nINSERT INTO t VALUES (1);\r\n# two\r\nINSERT INTO t VALUES (2);\r\n")
                                     << QByteArray("1,2");
}

void TestExecuteSqlReading::commentsEndAtLineFeedsAsInTheClient()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, rows);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")));
    const QString file = writeScript(QStringLiteral("cr.sql"), script);
    const QString ids = QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM %1.t").arg(db.quotedName());

    const QString client = PelvorTest::runWithCommandLineClient(file, db.name());
    QVERIFY2(client.isEmpty(), qPrintable(client));
    QCOMPARE(db.admin().scalar(ids), rows);
    QVERIFY(db.admin().exec(QStringLiteral("DELETE FROM %1.t").arg(db.quotedName())));

    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    ExecuteSqlDialog dialog(db.name(), bridge.get());
    const Run run = runWindow(dialog, file);
    QVERIFY2(run.success, qPrintable(run.log));
    QCOMPARE(db.admin().scalar(ids), rows);
}

// Programs made under ANSI_QUOTES, NO_BACKSLASH_ESCAPES and PIPES_AS_CONCAT
// (a procedure holding 'C:\' as a whole text, names in double quotes, a
// trigger and an event adding '"' with ||): every dump sets each one's mode
// before it, and the program reads on under that mode, as the command-line
// client does. The program's own dump and the standard dump tool's files
// in four option sets run into another database, and the programs come
// back made under the same modes and giving the same results, as they do
// when the client runs the same file.
void TestExecuteSqlReading::programsOfEveryModeRestore_data()
{
    QTest::addColumn<QStringList>("toolOptions"); // empty: the program's own dump
    const QString routines = QStringLiteral("--routines");
    const QString events = QStringLiteral("--events");
    QTest::newRow("the program's dump") << QStringList();
    QTest::newRow("mariadb-dump with routines and triggers")
        << QStringList{routines, events, QStringLiteral("--triggers")};
    QTest::newRow("mariadb-dump --hex-blob --skip-extended-insert --complete-insert")
        << QStringList{routines, events, QStringLiteral("--hex-blob"), QStringLiteral("--skip-extended-insert"),
                       QStringLiteral("--complete-insert")};
    QTest::newRow("mariadb-dump --compact") << QStringList{routines, events, QStringLiteral("--compact")};
    QTest::newRow("mariadb-dump --skip-opt --insert-ignore")
        << QStringList{routines, events, QStringLiteral("--skip-opt"), QStringLiteral("--insert-ignore")};
}

void TestExecuteSqlReading::programsOfEveryModeRestore()
{
    QFETCH(QStringList, toolOptions);
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("modes"));
    ScratchDatabase byClient(QStringLiteral("modes_client"));
    QVERIFY2(target.isValid() && byClient.isValid(), qPrintable(target.error() + byClient.error()));
    QVERIFY2(PelvorTest::DumpFixture::createModePrograms(source.admin()), qPrintable(source.admin().error()));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    QString file = m_dir->filePath(QStringLiteral("modes.sql"));
    if (toolOptions.isEmpty()) {
        SqlDumpTask::Options options;
        options.database = source.name();
        options.filePath = file;
        const SqlDumpTask::Outcome dumped = SqlDumpTask(bridge->acquireUse(), options, {}).run();
        QVERIFY2(dumped.status == SqlDumpTask::Outcome::Status::Finished, qPrintable(dumped.error));
    } else {
        QString error;
        const QByteArray script = PelvorTest::dumpWithDumpTool(source.name(), toolOptions, &error);
        QVERIFY2(!script.isEmpty(), qPrintable(error));
        file = writeScript(QStringLiteral("tool.sql"), script);
    }
    // The file sets the modes before the programs, as a dump must.
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().contains("'PIPES_AS_CONCAT,ANSI_QUOTES'"));

    ExecuteSqlDialog dialog(target.name(), bridge.get());
    const Run run = runWindow(dialog, file);
    QVERIFY2(run.success, qPrintable(run.log));
    const QString client = PelvorTest::runWithCommandLineClient(file, byClient.name());
    QVERIFY2(client.isEmpty(), qPrintable(client));

    // The programs as they were made, comments of their bodies included
    // (which the client, by default, leaves out), and the rows.
    const QString programs = PelvorTest::compareProgramDefinitions(source.admin(), source.name(), target.name());
    QVERIFY2(programs.isEmpty(), qPrintable(programs));
    for (const QString& restored : {target.name(), byClient.name()}) {
        const QString rows = PelvorTest::compareTables(source.admin(), source.name(), QStringLiteral("m"), restored);
        QVERIFY2(rows.isEmpty(), qPrintable(rows));
    }
    const QString expected = QStringLiteral("1-x\\y\";2-x\\y\"\n"
                                            "1|D:\\|\";2|D:\\|\"\n"
                                            "C:\\\n"
                                            "1!|a\"b\\c;2!|NULL\n"
                                            "\n"
                                            "n\"q\\");
    QCOMPARE(PelvorTest::DumpFixture::runModePrograms(source.admin(), source.name()), expected);
    QCOMPARE(PelvorTest::DumpFixture::runModePrograms(target.admin(), target.name()), expected);
    QCOMPARE(PelvorTest::DumpFixture::runModePrograms(byClient.admin(), byClient.name()), expected);
    // The file's modes stayed with the script's session.
    const QString sql = QStringLiteral("SELECT @@SESSION.sql_mode");
    for (const QString& mode : {PelvorTest::userValue(*bridge->userSession(), sql).toString(),
                                bridge->programSession()->executeScalar(sql).toString()}) {
        QVERIFY2(!mode.contains(QLatin1String("NO_BACKSLASH_ESCAPES")) && !mode.contains(QLatin1String("ANSI_QUOTES")),
                 qPrintable(mode));
    }
}

// On a server whose sql_mode holds ANSI_QUOTES (every new session starts
// with it), a file is read as that session reads it from its first byte:
// "..." names a column, and the standard dump tool's file without a header
// (which sets no mode of its own before its rows) restores with the
// programs, as its client restores it there.
void TestExecuteSqlReading::serverOfAnsiQuotesReadsAlike_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: the dump tool's --compact file of the mode fixture
    QTest::newRow("a file that sets no mode")
        << QByteArray("CREATE TABLE \"q\" (\"v\" VARCHAR(20));\nINSERT INTO \"q\" (\"v\") VALUES ('a\"b\\\\c');\n");
    QTest::newRow("mariadb-dump --compact") << QByteArray();
}

void TestExecuteSqlReading::serverOfAnsiQuotesReadsAlike()
{
    PELVOR_REQUIRE_ALONE("tst_executesql_ansi_quotes");
    QFETCH(QByteArray, script);
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("ansi"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    QVERIFY2(PelvorTest::DumpFixture::createModePrograms(source.admin()), qPrintable(source.admin().error()));
    if (script.isEmpty()) {
        QString error;
        script = PelvorTest::dumpWithDumpTool(
            source.name(), {QStringLiteral("--compact"), QStringLiteral("--routines"), QStringLiteral("--events")},
            &error);
        QVERIFY2(!script.isEmpty(), qPrintable(error));
    }
    const QString file = writeScript(QStringLiteral("ansi.sql"), script);
    const PelvorTest::ServerGlobal mode(QStringLiteral("sql_mode"),
                                        QStringLiteral("CONCAT(@@GLOBAL.sql_mode, ',ANSI_QUOTES')"));
    QVERIFY2(mode.isSet(), qPrintable(mode.error()));

    const Run run = runScript(target.name(), file);
    QVERIFY2(run.success, qPrintable(run.log));
    if (script.startsWith("CREATE TABLE \"q\"")) {
        QCOMPARE(target.admin().scalar(QStringLiteral("SELECT v FROM %1.q").arg(target.quotedName())),
                 QByteArray("a\"b\\c"));
        return;
    }
    const QString programs = PelvorTest::compareProgramDefinitions(source.admin(), source.name(), target.name());
    QVERIFY2(programs.isEmpty(), qPrintable(programs));
    const QString rows = PelvorTest::compareTables(source.admin(), source.name(), QStringLiteral("m"), target.name());
    QVERIFY2(rows.isEmpty(), qPrintable(rows));
}

// Whatever a script sets stays with the script's own session, after a run
// that committed and after one that was rolled back: a frozen clock
// (SET timestamp, as binary-log output has), the next insert id, a
// character set, a time zone, checks, a mode, a temporary table, a user
// variable and a USE. The tab's own settings stay as the tab set them, its
// next insert gets its normal id, and NOW() is now on every session of the
// connection.
void TestExecuteSqlReading::scriptLeavesNothingBehind_data()
{
    QTest::addColumn<QByteArray>("end"); // the script's last statement
    QTest::addColumn<bool>("success");
    QTest::newRow("committed") << QByteArray("INSERT INTO t (v) VALUES ('x');") << true;
    QTest::newRow("rolled back") << QByteArray("INSERT INTO nowhere VALUES (1);") << false;
}

void TestExecuteSqlReading::scriptLeavesNothingBehind()
{
    QFETCH(QByteArray, end);
    QFETCH(bool, success);
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase elsewhere(QStringLiteral("elsewhere"));
    QVERIFY2(elsewhere.isValid(), qPrintable(elsewhere.error()));
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY,"
                                           " v VARCHAR(10) CHARACTER SET utf8mb4)")));
    const QString file = writeScript(QStringLiteral("session.sql"),
                                     "SET timestamp = 1000000000;\nSET insert_id = 500;\n"
                                     "SET NAMES latin1 COLLATE latin1_german2_ci;\nSET time_zone = '+05:00';\n"
                                     "SET unique_checks = 0, sql_safe_updates = 1, div_precision_increment = 9;\n"
                                     "SET sql_mode = 'ANSI_QUOTES';\nCREATE TEMPORARY TABLE scratch (x INT);\n"
                                     "SET @left = 'behind';\nUSE "
                                     + elsewhere.name().toUtf8() + ";\n" + end + '\n');
    auto bridge = PelvorTest::connectedBridge(db.name());
    QVERIFY(bridge);
    UserSession* tab = bridge->userSession();
    // The tab's own settings, which the script must neither read nor change.
    QVERIFY(PelvorTest::userRuns(*tab, QStringLiteral("SET time_zone = '-03:00', sql_mode = ") + sqlValueLiteral(strictMode)));
    QVERIFY(tab->executeNativeQuerySync(UserSql(QStringLiteral("USE ") + db.quotedName())).error.isEmpty());
    const QString settings = QStringLiteral(
        "SELECT CONCAT_WS('|', @@character_set_client, @@character_set_connection, @@character_set_results,"
        " @@collation_connection, @@time_zone, @@sql_mode, @@unique_checks, @@foreign_key_checks,"
        " @@sql_safe_updates, @@div_precision_increment, DATABASE())");
    const QVariant tabBefore = PelvorTest::userValue(*tab, settings);
    const QVariant programBefore = bridge->programSession()->executeScalar(settings);
    QVERIFY(tabBefore.toString().contains(QLatin1String("-03:00")));

    // Statements in the window's database, then a USE of another: asked.
    PelvorTest::ModalResponder responder;
    responder.queueButton(QMessageBox::Yes);
    ExecuteSqlDialog dialog(db.name(), bridge.get());
    const Run run = runWindow(dialog, file);
    QVERIFY(run.finished);
    QCOMPARE(responder.count(), 1);
    QVERIFY2(run.success == success, qPrintable(run.log));

    QCOMPARE(PelvorTest::userValue(*tab, settings), tabBefore);
    QCOMPARE(bridge->programSession()->executeScalar(settings), programBefore);
    // A statement on the tab's session and on the program's: their first
    // value, or the error.
    const auto onBoth = [&](const QString& statement) {
        const QueryResult tabs = PelvorTest::userRun(*tab, statement);
        const QueryResult programs = bridge->programSession()->executeNativeQuerySync(statement);
        return QList<QueryResult>{tabs, programs};
    };
    for (const QueryResult& r : onBoth(QStringLiteral("SELECT YEAR(NOW())")))
        QVERIFY(r.rows.value(0).value(0).toInt() > 2001);
    for (const QueryResult& r : onBoth(QStringLiteral("SELECT @left IS NULL")))
        QCOMPARE(r.rows.value(0).value(0).toInt(), 1);
    for (const QueryResult& r : onBoth(QStringLiteral("SELECT * FROM scratch")))
        QVERIFY(!r.error.isEmpty());
    // The tab's next insert gets the table's next id, not the script's.
    QVERIFY(PelvorTest::userRuns(*tab, QStringLiteral("INSERT INTO t (v) VALUES ('\u00e9')")));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(id, ':', HEX(v)) FROM %1.t ORDER BY id DESC LIMIT 1")
                                   .arg(db.quotedName())),
             QByteArray(success ? "501:C3A9" : "1:C3A9"));
    QCOMPARE(PelvorTest::userValue(*tab, QStringLiteral("SELECT TIMEDIFF(NOW(), UTC_TIMESTAMP())")).toString(),
             QStringLiteral("-03:00:00"));
}

// The file sets a sql_mode its reader cannot follow: where the server then
// reads quotes otherwise than the file was read, the run stops before the
// next statement they would change, says why, and rolls back; no statement
// goes out read the wrong way. (A mode the reader follows runs on: see
// programsOfEveryModeRestore.)
void TestExecuteSqlReading::quotingOfTheServerIsFollowed_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("stopped");

    QTest::newRow("backslashes stop escaping")
        << QByteArray("SET @m = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES');\nSET sql_mode = @m;\n"
                      "INSERT INTO q VALUES ('a\\\\');\nINSERT INTO q VALUES ('b');\n")
        << "[SQL] Error: Stopped before statement 3 (line 3): after the file's SET statements the server's sql_mode is "
           "not the one they were read as, so a backslash does not escape inside quoted text on the server, but the "
           "rest of the file was read as if it did.";
    QTest::newRow("backslashes escape again")
        << QByteArray("SET sql_mode = 'NO_BACKSLASH_ESCAPES';\nINSERT INTO q VALUES ('c');\n"
                      "SET sql_mode = CONCAT('', '');\nINSERT INTO q VALUES ('d:\\\\');\n")
        << "[SQL] Error: Stopped before statement 4 (line 4): after the file's SET statements the server's sql_mode is "
           "not the one they were read as, so a backslash escapes inside quoted text on the server, but the rest of "
           "the file was read as if it did not.";
    QTest::newRow("double quotes name columns")
        << QByteArray("SET sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES');\nINSERT INTO q VALUES (\"e\\\\\");\n")
        << "[SQL] Error: Stopped before statement 2 (line 2): after the file's SET statements the server's sql_mode "
           "has ANSI_QUOTES, so double quotes name columns and tables on the server, but the file was read with "
           "double quotes around text.";
    QTest::newRow("double quotes stand around text again")
        << QByteArray("SET sql_mode = 'ANSI_QUOTES';\nINSERT INTO \"q\" VALUES ('g');\n"
                      "SET sql_mode = CONCAT('', '');\nINSERT INTO q VALUES (\"f\");\n")
        << "[SQL] Error: Stopped before statement 4 (line 4): after the file's SET statements the server's sql_mode "
           "has no ANSI_QUOTES, so double quotes stand around text on the server, but the file was read with double "
           "quotes around names.";
}

void TestExecuteSqlReading::quotingOfTheServerIsFollowed()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, stopped);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE q (v VARCHAR(20))")));
    const Run run = runScript(db.name(), writeScript(QStringLiteral("s.sql"), script));
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY2(run.log.contains(stopped), qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String("were not run. Changes were rolled back.")), qPrintable(run.log));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM q")), QByteArray("0"));
}

PELVOR_TEST_MAIN(TestExecuteSqlReading)
#include "tst_executesqlreading.moc"
