#include "testmain.h"

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "dumpfixture.h"
#include "eventloopturns.h"
#include "heldlock.h"
#include "modalresponder.h"
#include "serverglobal.h"
#include "testserver.h"
#include "transferdialogtesting.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "transfer/backupdialog.h"
#include "transfer/backupstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using PelvorTest::ModalResponder;
using PelvorTest::ScratchDatabase;
using namespace PelvorTest::DumpFixture;

// Backups of a database: where they are written and how they are listed, a
// backup that missed something kept as no file, and restores that bring a
// database back, refuse a file that cannot finish, and say what failed.
class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void restoreReportMatchesTheServer_data();
    void restoreReportMatchesTheServer();
    void pathPart_data();
    void pathPart();
    void fileNameAndListing();
    void backupAndRestoreBringTheDatabaseBack();
    void brokenViewKeepsNoBackup();
    void strangeNameStaysInItsFolder();
    void restoreReportsEachFailure();
    void restoreTellsValuesTheServerChanged();
    void restoreNeverWritesThroughAView();
    void cutBackupIsRefused();
    void lostConnectionEndsTheRestoreAtOnce();
    void lostCommitIsNotKnown();
    void backupsAreKeptPerServer();
    void programBodiesComeBackByteForByte_data();
    void programBodiesComeBackByteForByte();
    void programsOfEveryModeComeBack();
    void programsComeBackAsMade_data();
    void programsComeBackAsMade();
    void accountThatCannotSeeProgramsIsTold();
    void packetLimitIsNamed();
    void closeDuringRunLeavesTheWindowLive_data();
    void closeDuringRunLeavesTheWindowLive();
};

namespace {

QListWidget* listOf(BackupDialog& dialog)
{
    return dialog.findChild<QListWidget*>();
}

QStringList listTexts(BackupDialog& dialog)
{
    QStringList texts;
    QListWidget* list = listOf(dialog);
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Runs one operation of the dialog to its closing box; that box.
ModalResponder::Seen finishOperation(BackupDialog& dialog, ModalResponder& responder, int boxesBefore)
{
    if (!responder.waitForCount(boxesBefore + 1, 120000))
        return {};
    if (dialog.isBusy())
        return {};
    return responder.last();
}

// How a backup names the test server reached as the connection `name`.
QString serverOf(const QString& name)
{
    const PelvorTest::ServerSettings server = PelvorTest::serverSettings();
    return QStringLiteral("%1 (%2:%3)").arg(name, server.host).arg(server.port);
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `script` as a backup of `database` on the connection "Server", made now.
bool storeBackup(const QString& database, const QByteArray& script)
{
    const QString folder = BackupStore::folder(QStringLiteral("Server"), database);
    return writeBytes(folder + QLatin1Char('/') + BackupStore::fileName(database, QDateTime::currentDateTime()), script);
}

// Shows the window and makes a backup; the closing box.
ModalResponder::Seen backUp(BackupDialog& dialog, ModalResponder& responder)
{
    dialog.show();
    const int before = responder.count();
    dialog.handleNewBackup();
    return finishOperation(dialog, responder, before);
}

// Restores the newest backup of the list, answering Yes; the closing box.
ModalResponder::Seen restoreNewest(BackupDialog& dialog, ModalResponder& responder)
{
    const int before = responder.count();
    listOf(dialog)->setCurrentRow(0);
    responder.queueButton(QMessageBox::Yes);
    dialog.handleRestore();
    return finishOperation(dialog, responder, before + 1);
}

} // namespace

void TestBackup::pathPart_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("part");

    QTest::newRow("plain") << "shop" << "shop";
    QTest::newRow("parent folder and a pattern") << "a/../b*" << "a%2F..%2Fb%2A";
    QTest::newRow("leading dots") << "..x" << "%2E.x";
    QTest::newRow("dot inside") << "v1.2" << "v1.2";
    QTest::newRow("percent, backslash, brackets, question mark") << "50%\\[a]?" << "50%25%5C%5Ba%5D%3F";
    QTest::newRow("control characters") << "tab\tline\n" << "tab%09line%0A";
    QTest::newRow("other characters unchanged") << "caf\u00e9 `x' y_z" << "caf\u00e9 `x' y_z";
}

void TestBackup::pathPart()
{
    QFETCH(QString, database);
    QFETCH(QString, part);
    QCOMPARE(BackupStore::pathPart(database), part);
    const QString backups = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/backups/");
    QCOMPARE(BackupStore::folder(database, QStringLiteral("shop"), false), backups + QStringLiteral("servers/") + part
                                                                               + QStringLiteral("/shop"));
    QCOMPARE(BackupStore::sharedFolder(database), backups + part);
}

// A backup of shop started on 2 January 2025 at 10:30:00 is
// shop_2025-01-02_103000.sql, listed with its time and size; the listing
// takes the database's own files and "backup_" files, newest first, and
// nothing a pattern would have let in.
void TestBackup::fileNameAndListing()
{
    const QDateTime started(QDate(2025, 1, 2), QTime(10, 30, 0));
    QCOMPARE(BackupStore::fileName(QStringLiteral("shop"), started), QStringLiteral("shop_2025-01-02_103000.sql"));
    QCOMPARE(BackupStore::fileName(QStringLiteral("a*"), started), QStringLiteral("a%2A_2025-01-02_103000.sql"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<QPair<QString, qint64>> files = {
        {QStringLiteral("shop_2025-01-02_103000.sql"), 10 * 1024},
        {QStringLiteral("backup_shop_2024-05-06_070809.sql"), 3 * 1048576 / 2},
        {QStringLiteral("shop_2025-03-04_050607.sql"), 0},
        {QStringLiteral("shop_old_2025-01-02_103000.sql"), 10}, // another database's
        {QStringLiteral("shopx_2025-01-02_103000.sql"), 10},
        {QStringLiteral("shop_2025-01-02_103000.txt"), 10},
        {QStringLiteral("notes.sql"), 10},
    };
    QDateTime modified(QDate(2025, 6, 1), QTime(12, 0));
    for (const auto& [name, size] : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(size, 'x')) == size);
        // Each file older than the one before.
        modified = modified.addSecs(-60);
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    const QList<BackupStore::Entry> entries = BackupStore::list(dir.path(), QStringLiteral("shop"));
    QStringList texts;
    for (const BackupStore::Entry& entry : entries)
        texts << entry.text;
    QCOMPARE(texts, (QStringList{QStringLiteral("shop 2025-01-02 10:30:00 (0.01 MB)"),
                                 QStringLiteral("backup 2024-05-06 07:08:09 (1.50 MB)"),
                                 QStringLiteral("shop 2025-03-04 05:06:07 (0.00 MB)")}));
    QCOMPARE(entries.first().path, QDir(dir.path()).absoluteFilePath(QStringLiteral("shop_2025-01-02_103000.sql")));
}

// The fixture backed up through the window, changed (rows updated and
// deleted, a table dropped) and restored: every table and the view as they
// were, compared with an untouched copy.
void TestBackup::backupAndRestoreBringTheDatabaseBack()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase original(QStringLiteral("original"));
    QVERIFY2(original.isValid(), qPrintable(original.error()));
    QVERIFY2(create(db.admin()) && createPrograms(db.admin()), qPrintable(db.admin().error()));
    QVERIFY2(create(original.admin()) && createPrograms(original.admin()), qPrintable(original.admin().error()));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Database Backup - ") + db.name());
    QCOMPARE(listOf(dialog)->count(), 0);
    dialog.handleNewBackup();
    ModalResponder::Seen box = finishOperation(dialog, responder, 0);
    QCOMPARE(box.title, QStringLiteral("Success"));
    QCOMPARE(box.text, QStringLiteral("Backup completed successfully."));
    QCOMPARE(dialog.findChild<QProgressBar*>()->value(), 100);
    QCOMPARE(listOf(dialog)->count(), 1);
    const QString file = listOf(dialog)->item(0)->data(Qt::UserRole).toString();
    QVERIFY(readBytes(file).startsWith("-- Pelvor Backup\n-- Database: " + db.name().toUtf8() + "\n-- Date: "));
    QCOMPARE(BackupStore::recordedServer(file), serverOf(QStringLiteral("Server")));

    const QString main = quotedName(mainTable());
    QVERIFY(db.admin().exec(QStringLiteral("UPDATE %1 SET txt = 'changed' WHERE id <= 10").arg(main)));
    QVERIFY(db.admin().exec(QStringLiteral("DELETE FROM %1 WHERE id > 300").arg(main)));
    QVERIFY(db.admin().exec(QStringLiteral("DROP TABLE %1").arg(quotedName(lineBreakTable()))));
    QVERIFY(db.admin().exec(QStringLiteral("DROP TRIGGER mark2; DROP FUNCTION plus; DROP EVENT sweep; DROP VIEW v_a;"
                                           "INSERT INTO log (note) VALUES ('later')")));
    // A table the backup does not hold.
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE made_later (id INT); INSERT INTO made_later VALUES (7)")));
    // (Asked on the changed database's own connection: the comparer's
    // connection keeps the last error it met.)
    QVERIFY(!PelvorTest::compareFixture(db.admin(), original.name(), db.name()).isEmpty());

    QSignalSpy changed(&dialog, &BackupDialog::restoreFinished);
    listOf(dialog)->setCurrentRow(0);
    responder.queueButton(QMessageBox::Yes);
    dialog.handleRestore();
    QCOMPARE(responder.seen().at(1).title, QStringLiteral("Restore Backup"));
    QCOMPARE(responder.seen().at(1).text,
             QStringLiteral("Warning: You are about to restore backup to database: %1 on server %2.\n\nThis backup was "
                            "made on this server, %2.\n\nThe tables, views, routines, triggers and events the "
                            "backup holds are put back in %1 as they were when it was made: changes made to them "
                            "since are lost. Whatever was created after the backup stays as it is. This action "
                            "cannot be undone.\n\nAre you sure you want to proceed?")
                 .arg(db.name(), serverOf(QStringLiteral("Server"))));
    box = finishOperation(dialog, responder, 2);
    QCOMPARE(box.title, QStringLiteral("Success"));
    QVERIFY2(box.text.startsWith(QStringLiteral("Restore finished (")), qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QStringLiteral(" statements OK) in database '%1'.").arg(db.name())), qPrintable(box.text));
    // As the question said: what was created after the backup stays.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM made_later")), QByteArray("7"));
    QVERIFY(db.admin().exec(QStringLiteral("DROP TABLE made_later")));
    const QString difference = PelvorTest::compareFixture(original.admin(), original.name(), db.name());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const QString programs = PelvorTest::comparePrograms(original.admin(), original.name(), db.name());
    QVERIFY2(programs.isEmpty(), qPrintable(programs));
    QCOMPARE(PelvorTest::logText(dialog).split(QLatin1Char('\n')).constLast(), QStringLiteral("[SUCCESS] ") + box.text);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toBool(), true);
}

// A view whose table is gone cannot be written: the backup ends in an
// "Error" box and leaves no file and no entry.
void TestBackup::brokenViewKeepsNoBackup()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1);"
                                           "CREATE TABLE gone (id INT); CREATE VIEW v AS SELECT id FROM gone;"
                                           "DROP TABLE gone")));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    dialog.show();
    dialog.handleNewBackup();
    const ModalResponder::Seen box = finishOperation(dialog, responder, 0);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.startsWith(QStringLiteral("Backup failed: ")), qPrintable(box.text));
    QVERIFY(box.text.endsWith(QStringLiteral("No backup file was kept.")));
    QCOMPARE(listOf(dialog)->count(), 0);
    QCOMPARE(QDir(BackupStore::folder(QStringLiteral("Server"), db.name())).entryList(QDir::Files | QDir::Hidden),
             QStringList());
}

// A database named with a parent folder and a pattern keeps its backups in
// its own folder under "backups", and lists only them.
void TestBackup::strangeNameStaysInItsFolder()
{
    PELVOR_REQUIRE_SERVER();
    ScratchDatabase db(QStringLiteral("strange"), ScratchDatabase::Create, QStringLiteral("a/../b*"));
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1)")));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    const QString backups = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/backups/servers/Server");
    const QStringList foldersBefore = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    dialog.show();
    dialog.handleNewBackup();
    const ModalResponder::Seen made = finishOperation(dialog, responder, 0);
    QVERIFY2(made.title == QLatin1String("Success"), qPrintable(made.title + QLatin1String(": ") + made.text));

    const QString folder = backups + QLatin1Char('/') + BackupStore::pathPart(db.name());
    QVERIFY(!BackupStore::pathPart(db.name()).contains(QLatin1Char('/')));
    const QStringList written = QDir(folder).entryList(QDir::Files);
    QCOMPARE(written.size(), 1);
    QVERIFY(written.first().startsWith(BackupStore::pathPart(db.name()) + QLatin1Char('_')));
    QStringList foldersAfter = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    foldersAfter.removeOne(BackupStore::pathPart(db.name()));
    QCOMPARE(foldersAfter, foldersBefore);
    QCOMPARE(listTexts(dialog).size(), 1);
}

// One of ten statements fails: the nine others are committed and the box
// names the failure and its line.
void TestBackup::restoreReportsEachFailure()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")));
    QByteArray script = "-- Pelvor Backup\nSET NAMES utf8mb4;\n";
    for (int i = 1; i <= 10; ++i)
        script += i == 6 ? QByteArray("INSERT INTO t VALUES (1);\n") : "INSERT INTO t VALUES (" + QByteArray::number(i) + ");\n";
    script += "USE elsewhere;\nSET FOREIGN_KEY_CHECKS = 1;\nSET SESSION time_zone = @PELVOR_OLD_TIME_ZONE;\n"
              "SET SESSION sql_mode = @PELVOR_OLD_SQL_MODE;\n";
    // The header's variables, as a backup sets them.
    script.replace("SET NAMES utf8mb4;\n", "SET NAMES utf8mb4;\nSET @PELVOR_OLD_TIME_ZONE = @@SESSION.time_zone, "
                                           "@PELVOR_OLD_SQL_MODE = @@SESSION.sql_mode;\n");
    QVERIFY(storeBackup(db.name(), script));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    dialog.show();
    const ModalResponder::Seen box = restoreNewest(dialog, responder);
    QCOMPARE(box.title, QStringLiteral("Error"));
    // Statements: SET NAMES, the SET of the variables, ten INSERTs (the
    // sixth on line 9), three SETs; the USE is skipped.
    QCOMPARE(box.text, QStringLiteral("Restore finished (14 statements OK, 1 error(s), skipped 1 USE/CREATE DATABASE) "
                                      "in database '%1'.\nLast error (line 9): Duplicate entry '1' for key 'PRIMARY'\n"
                                      "Failed statements: 8 (line 9).\nThe statements that succeeded stay committed: "
                                      "tables the file dropped and created stay as the file left them.")
                          .arg(db.name()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")),
             QByteArray("1,2,3,4,5,7,8,9,10"));
    QVERIFY(PelvorTest::logText(dialog).contains(
        QLatin1String("[ERROR] Statement 8 (line 9): Duplicate entry '1' for key 'PRIMARY'")));
    QCOMPARE(PelvorTest::buttonWithText(dialog, {QStringLiteral("Restore")})->isEnabled(), true);
}

// A statement whose value the server cut ran, and its rows stay as the
// server stored them: the restore counts it as failed and says so.
void TestBackup::restoreTellsValuesTheServerChanged()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE m3 (id INT, v VARCHAR(3)) ENGINE=MyISAM")));
    QVERIFY(storeBackup(db.name(), "-- Pelvor Backup\nSET NAMES utf8mb4;\nSET @PELVOR_OLD_TIME_ZONE = "
                                   "@@SESSION.time_zone, @PELVOR_OLD_SQL_MODE = @@SESSION.sql_mode;\n"
                                   "INSERT INTO m3 VALUES (1, 'abc'), (2, 'abcdef');\nSET FOREIGN_KEY_CHECKS = 1;\n"
                                   "SET SESSION time_zone = @PELVOR_OLD_TIME_ZONE;\n"
                                   "SET SESSION sql_mode = @PELVOR_OLD_SQL_MODE;\n"));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    dialog.show();
    const ModalResponder::Seen box = restoreNewest(dialog, responder);
    QCOMPARE(box.title, QStringLiteral("Error"));
    // Other statements of its text ran after it: the server lists its
    // warnings no more.
    QVERIFY2(box.text.contains(QLatin1String("\nLast error (line 4): The server changed values: The server reported 1 "
                                             "warning(s) for it, which it no longer lists once later statements ran: it "
                                             "may have changed values.\nFailed statements: 3 (line 4).\n")),
             qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QLatin1String(" So do the rows of the failed statements whose values the server changed: "
                                             "they ran, and their rows stay as the server changed them.")),
             qPrintable(box.text));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM m3")),
             QByteArray("1:abc,2:abc"));
}

// The backup's table became an updatable view: the restore's CREATE of it
// fails, and its rows are not sent, so they never reach the view's base
// table; the box names them. A later table of the file restores as usual.
void TestBackup::restoreNeverWritesThroughAView()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE base (id INT PRIMARY KEY); INSERT INTO base VALUES (100);"
                                           "CREATE VIEW `v``w` AS SELECT id FROM base")));
    const QByteArray script = "-- Pelvor Backup\nSET NAMES utf8mb4;\nSET @PELVOR_OLD_SQL_MODE = @@SESSION.sql_mode, "
                              "@PELVOR_OLD_TIME_ZONE = @@SESSION.time_zone;\n"
                              "DROP TABLE IF EXISTS `v``w`;\nCREATE TABLE `v``w` (id INT PRIMARY KEY);\n"
                              "INSERT INTO `v``w` VALUES (1),(2);\nINSERT INTO `v``w` VALUES (3);\n"
                              "DROP TABLE IF EXISTS `other`;\nCREATE TABLE `other` (id INT PRIMARY KEY);\n"
                              "INSERT INTO `other` VALUES (4);\nSET FOREIGN_KEY_CHECKS = 1;\n"
                              "SET SESSION time_zone = @PELVOR_OLD_TIME_ZONE;\nSET SESSION sql_mode = @PELVOR_OLD_SQL_MODE;\n";
    QVERIFY(storeBackup(db.name(), script));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    dialog.show();
    const ModalResponder::Seen box = restoreNewest(dialog, responder);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QVERIFY2(box.text.contains(QLatin1String("\nThe rows of table `v``w` were not sent: its CREATE TABLE failed on line "
                                             "5 (2 statement(s), lines 6 to 7).")),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(QLatin1String("Table 'v`w' already exists")), qPrintable(box.text));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM base")), QByteArray("100"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM other")), QByteArray("4"));
}

// A backup cut short (its last 100 bytes gone) is refused before anything
// runs: every table and row stays.
void TestBackup::cutBackupIsRefused()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(create(db.admin()), qPrintable(db.admin().error()));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    dialog.show();
    dialog.handleNewBackup();
    const ModalResponder::Seen made = finishOperation(dialog, responder, 0);
    QVERIFY2(made.title == QLatin1String("Success"), qPrintable(made.title + QLatin1String(": ") + made.text));
    const QString file = listOf(dialog)->item(0)->data(Qt::UserRole).toString();
    const QByteArray whole = readBytes(file);
    QVERIFY(writeBytes(file, whole.left(whole.size() - 100)));
    const QByteArray checksums = db.admin().scalar(
        QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM information_schema.TABLES"
                       " WHERE TABLE_SCHEMA = %1")
            .arg(sqlNameLiteral(db.name())));
    QVERIFY(db.admin().exec(QStringLiteral("UPDATE %1 SET txt = 'after' WHERE id = 200").arg(quotedName(mainTable()))));

    listOf(dialog)->setCurrentRow(0);
    responder.queueButton(QMessageBox::Yes);
    dialog.handleRestore();
    const ModalResponder::Seen box = finishOperation(dialog, responder, 2);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QVERIFY2(box.text.startsWith(QLatin1String("The backup file is incomplete: it ends at line ")), qPrintable(box.text));
    QVERIFY(box.text.endsWith(QLatin1String(" without the statements every backup closes with. Nothing was restored.")));
    QCOMPARE(db.admin().scalar(
                 QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM information_schema.TABLES"
                                " WHERE TABLE_SCHEMA = %1")
                     .arg(sqlNameLiteral(db.name()))),
             checksums);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quotedName(mainTable()))),
             QByteArray::number(mainTableRows()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT txt FROM %1 WHERE id = 200").arg(quotedName(mainTable()))),
             QByteArray("after"));
}

// A restore whose session is killed half-way ends at once: nothing after
// the text of the lost statement is sent, and the box says what had
// committed (the DROP and CREATE of the first two tables, with the first
// one's rows), that it is not known which statements of that text ran,
// that the rest did not run, and that the backup run again puts the
// database back.
void TestBackup::lostConnectionEndsTheRestoreAtOnce()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY); INSERT INTO a VALUES (9)")));
    QByteArray script = "-- Pelvor Backup\nSET NAMES utf8mb4;\nSET @PELVOR_OLD_SQL_MODE = @@SESSION.sql_mode, "
                        "@PELVOR_OLD_TIME_ZONE = @@SESSION.time_zone;\n"
                        "DROP TABLE IF EXISTS `a`;\nCREATE TABLE `a` (id INT PRIMARY KEY);\nINSERT INTO `a` VALUES (1),(2);\n"
                        "DROP TABLE IF EXISTS `b`;\nCREATE TABLE `b` (id INT PRIMARY KEY);\nINSERT INTO `b` VALUES (1);\n"
                        "DO SLEEP(60);\n";
    for (int i = 2; i <= 2000; ++i)
        script += "INSERT INTO `b` VALUES (" + QByteArray::number(i) + ");\n";
    script += "DROP TABLE IF EXISTS `c`;\nCREATE TABLE `c` (id INT);\nSET FOREIGN_KEY_CHECKS = 1;\n"
              "SET SESSION time_zone = @PELVOR_OLD_TIME_ZONE;\nSET SESSION sql_mode = @PELVOR_OLD_SQL_MODE;\n";
    QVERIFY(storeBackup(db.name(), script));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    QSignalSpy changed(&dialog, &BackupDialog::restoreFinished);
    dialog.show();
    listOf(dialog)->setCurrentRow(0);
    responder.queueButton(QMessageBox::Yes);
    dialog.handleRestore();
    // The restore's own session, in the database it restores.
    const QString sleeping = QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST"
                                            " WHERE DB = %1 AND INFO LIKE '%%SLEEP(60)%%' AND ID <> CONNECTION_ID()")
                                 .arg(sqlNameLiteral(db.name()));
    QTRY_VERIFY_WITH_TIMEOUT(!db.admin().scalar(sleeping).isNull(), 30000);
    const QByteArray session = db.admin().scalar(sleeping);
    PelvorTest::AdminConnection killer;
    QVERIFY2(killer.exec(QStringLiteral("KILL %1").arg(QString::fromLatin1(session))), qPrintable(killer.error()));
    QElapsedTimer sinceKill;
    sinceKill.start();
    const ModalResponder::Seen box = finishOperation(dialog, responder, 1);
    QVERIFY2(sinceKill.elapsed() < 10000, qPrintable(QString::number(sinceKill.elapsed())));
    QCOMPARE(box.title, QStringLiteral("Error"));
    // Statements: SET NAMES and the SET of the variables, then the file's.
    QVERIFY2(box.text.startsWith(QLatin1String("Restore stopped. The connection to the server was lost at statement 9 "
                                               "(line 10): ")),
             qPrintable(box.text));
    // The text of statements 8 to 157 (a text ends after each DROP and
    // CREATE) went out whole; its answers were lost with the session from
    // the ninth on.
    QVERIFY2(box.text.contains(QLatin1String(". Statements 9 to 157 (lines 10 to 158) went out in one text whose answer "
                                             "was lost: it is not known which of them ran. The statements after them "
                                             "did not run. Statements 1 to 7 (up to line 8) "
                                             "had run and stay committed, because CREATE commits at once on the "
                                             "server: "
                                             "among them the DROP and CREATE of tables `a`, `b`. What ran after line "
                                             "8 was rolled back with the lost session. Restoring the backup again puts "
                                             "the database back as the backup holds it.")),
             qPrintable(box.text));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM a")), QByteArray("1,2"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM b")), QByteArray("0"));
    QCOMPARE(PelvorTest::tableNames(db.admin(), db.name()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(changed.size(), 1);
}

// The answer to the restore's COMMIT is lost: the server may have made it,
// so the closing box says it is not known, never that the restore failed
// or was rolled back; the server holds the restored rows.
void TestBackup::lostCommitIsNotKnown()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY); INSERT INTO a VALUES (1), (2)")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), &bridge);
    dialog.show();
    dialog.handleNewBackup();
    QCOMPARE(finishOperation(dialog, responder, 0).text, QStringLiteral("Backup completed successfully."));
    QVERIFY(db.admin().exec(QStringLiteral("DELETE FROM a")));

    proxy.cutAfterServerAnswers("COMMIT");
    listOf(dialog)->setCurrentRow(0);
    responder.queueButton(QMessageBox::Yes);
    dialog.handleRestore();
    const ModalResponder::Seen box = finishOperation(dialog, responder, 2);
    QVERIFY(proxy.triggered());
    QCOMPARE(box.title, QStringLiteral("Error"));
    QVERIFY2(box.text.startsWith(QLatin1String("The connection was lost after COMMIT was sent (")), qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QStringLiteral("): it is not known whether the restore was committed. Look at database "
                                              "'%1' before restoring again.")
                                   .arg(db.name())),
             qPrintable(box.text));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM a")), QByteArray("1,2"));
}

// Two connections with a database of one name each keep their own backups;
// a backup from the folder earlier versions shared between all servers is
// listed by both, marked, and its question says its server is unknown; a
// backup of another server says whose it is. No question shows markdown.
void TestBackup::backupsAreKeptPerServer()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1)")));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dev(db.name(), QStringLiteral("dev"), bridge.get());
    dev.show();
    dev.handleNewBackup();
    QCOMPARE(finishOperation(dev, responder, 0).title, QStringLiteral("Success"));
    QCOMPARE(listTexts(dev).size(), 1);
    BackupDialog prod(db.name(), QStringLiteral("prod"), bridge.get());
    QCOMPARE(listTexts(prod), QStringList());

    const QString shared = BackupStore::sharedFolder(db.name());
    QVERIFY(QDir().mkpath(shared));
    const QString old = shared + QLatin1Char('/') + BackupStore::fileName(db.name(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    QVERIFY(writeBytes(old, "-- Pelvor Backup\nSET NAMES utf8mb4;\n"));
    dev.updateBackupList();
    prod.updateBackupList();
    QCOMPARE(listTexts(dev).size(), 2);
    QCOMPARE(listTexts(prod), QStringList{db.name() + QStringLiteral(" 2024-01-02 03:04:05 (0.00 MB) - server unknown")});
    QCOMPARE(listTexts(dev).at(1), listTexts(prod).at(0));

    auto question = [&](BackupDialog& dialog, int row) {
        listOf(dialog)->setCurrentRow(row);
        responder.queueButton(QMessageBox::No);
        const int before = int(responder.seen().size());
        dialog.handleRestore();
        return responder.seen().size() > before ? responder.last().text : QString();
    };
    const QString unknown = question(prod, 0);
    QVERIFY2(unknown.contains(QStringLiteral("to database: %1 on server %2.\n\nThe server this backup was made on is "
                                             "unknown: it was kept in the folder that earlier versions shared between "
                                             "all servers, so it may come from another server."
                                             ).arg(db.name(), serverOf(QStringLiteral("prod")))),
             qPrintable(unknown));
    QVERIFY(question(dev, 0).contains(QStringLiteral("This backup was made on this server, %1.").arg(serverOf(QStringLiteral("dev")))));

    // A file of dev's put into prod's folder says so.
    const QString devFile = listOf(dev)->item(0)->data(Qt::UserRole).toString();
    QVERIFY(QFile::copy(devFile, BackupStore::folder(QStringLiteral("prod"), db.name()) + QStringLiteral("/")
                                     + QFileInfo(devFile).fileName()));
    prod.updateBackupList();
    QVERIFY(question(prod, 0).contains(QStringLiteral("This backup was made on server %1, not on this one.")
                                           .arg(serverOf(QStringLiteral("dev")))));
    for (const ModalResponder::Seen& seen : responder.seen())
        QVERIFY2(!seen.text.contains(QLatin1String("**")), qPrintable(seen.text));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
}

// A stored program's body comes back as it was written: its comments of
// every kind and the line break after a "--" or "#" comment.
void TestBackup::programBodiesComeBackByteForByte_data()
{
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("body"); // the statement that reads the body

    QTest::newRow("procedure") << "CREATE PROCEDURE p()\nBEGIN\n  -- one; two\n  SELECT 1; # three\n"
                                  "  /* four; */ SELECT 2;\nEND"
                               << "SELECT HEX(ROUTINE_DEFINITION) FROM information_schema.ROUTINES"
                                  " WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_NAME = 'p'";
    QTest::newRow("function") << "CREATE FUNCTION f() RETURNS INT DETERMINISTIC\nBEGIN\n  # hash\n"
                                 "  RETURN 1 /* c */ + 1; -- dash\nEND"
                              << "SELECT HEX(ROUTINE_DEFINITION) FROM information_schema.ROUTINES"
                                 " WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_NAME = 'f'";
    QTest::newRow("trigger") << "CREATE TRIGGER tr BEFORE INSERT ON x FOR EACH ROW BEGIN\n  -- dash\n"
                                "  SET NEW.a = 1; # hash\n  /* block */\nEND"
                             << "SELECT HEX(ACTION_STATEMENT) FROM information_schema.TRIGGERS"
                                " WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME = 'tr'";
    QTest::newRow("event") << "CREATE EVENT ev ON SCHEDULE EVERY 1 DAY DISABLE DO BEGIN\n  -- dash\n  DO 1; # hash\n"
                              "  DO /* block */ 2;\nEND"
                           << "SELECT HEX(EVENT_DEFINITION) FROM information_schema.EVENTS"
                              " WHERE EVENT_SCHEMA = DATABASE() AND EVENT_NAME = 'ev'";
}

void TestBackup::programBodiesComeBackByteForByte()
{
    QFETCH(QString, create);
    QFETCH(QString, body);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE x (a INT)")), qPrintable(db.admin().error()));
    QVERIFY2(db.admin().exec(create), qPrintable(db.admin().error()));
    const QByteArray written = db.admin().scalar(body);
    QVERIFY(QByteArray::fromHex(written).contains("-- dash\n") || QByteArray::fromHex(written).contains("-- one"));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    QCOMPARE(backUp(dialog, responder).title, QStringLiteral("Success"));
    QVERIFY(db.admin().exec(QStringLiteral("DROP PROCEDURE IF EXISTS p; DROP FUNCTION IF EXISTS f;"
                                           "DROP TRIGGER IF EXISTS tr; DROP EVENT IF EXISTS ev")));
    QVERIFY(db.admin().scalar(body).isNull());
    const ModalResponder::Seen box = restoreNewest(dialog, responder);
    QVERIFY2(box.title == QStringLiteral("Success"), qPrintable(box.text));
    QCOMPARE(QByteArray::fromHex(db.admin().scalar(body)), QByteArray::fromHex(written));
}

// Programs made under ANSI_QUOTES, NO_BACKSLASH_ESCAPES and PIPES_AS_CONCAT
// come back through a backup and its restore, each made under its own mode
// again and giving what it gave.
void TestBackup::programsOfEveryModeComeBack()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase original(QStringLiteral("original"));
    QVERIFY2(original.isValid(), qPrintable(original.error()));
    for (ScratchDatabase* database : {&db, &original})
        QVERIFY2(createModePrograms(database->admin()), qPrintable(database->admin().error()));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    QCOMPARE(backUp(dialog, responder).title, QStringLiteral("Success"));
    QVERIFY(db.admin().exec(QStringLiteral("DROP PROCEDURE `odd \"name\"`; DROP FUNCTION path; DROP TRIGGER `m mark`;"
                                           "DROP EVENT `m sweep`; DROP VIEW `m view`; DELETE FROM m")));
    const ModalResponder::Seen box = restoreNewest(dialog, responder);
    QVERIFY2(box.title == QStringLiteral("Success"), qPrintable(box.text));
    const QString programs = PelvorTest::compareProgramDefinitions(original.admin(), original.name(), db.name());
    QVERIFY2(programs.isEmpty(), qPrintable(programs));
    const QString rows = PelvorTest::compareTables(original.admin(), original.name(), QStringLiteral("m"), db.name());
    QVERIFY2(rows.isEmpty(), qPrintable(rows));
    QCOMPARE(runModePrograms(db.admin(), db.name()), runModePrograms(original.admin(), original.name()));
}

namespace {

// The routines (packages among them) and events of a database as
// information_schema holds them, their comments as bytes; one line each.
QStringList programRows(PelvorTest::AdminConnection& admin, const QString& database)
{
    QStringList rows;
    for (const QString& query :
         {QStringLiteral("SELECT ROUTINE_NAME, ROUTINE_TYPE, ROUTINE_DEFINITION, SQL_MODE, HEX(ROUTINE_COMMENT)"
                         " FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = %1 ORDER BY ROUTINE_NAME, ROUTINE_TYPE"),
          QStringLiteral("SELECT EVENT_NAME, EVENT_DEFINITION, SQL_MODE, HEX(EVENT_COMMENT)"
                         " FROM information_schema.EVENTS WHERE EVENT_SCHEMA = %1 ORDER BY EVENT_NAME")}) {
        for (const PelvorTest::Row& row : admin.query(query.arg(sqlNameLiteral(database)))) {
            QStringList cells;
            for (const QByteArray& cell : row)
                cells << QString::fromUtf8(cell);
            rows << cells.join(QLatin1Char('|'));
        }
    }
    return rows;
}

} // namespace

// Programs come back through a backup and its restore as they were made:
// an Oracle-mode package and its body (which a procedure calls), and the
// comments of a procedure, a function and an event made under
// NO_BACKSLASH_ESCAPES, whose backslashes the server shows escaped
// whatever the mode.
void TestBackup::programsComeBackAsMade_data()
{
    QTest::addColumn<QStringList>("make"); // run in order, in the original and in the backed-up database
    QTest::addColumn<QString>("drop");
    QTest::addColumn<QString>("run"); // what the programs give, %1 the database; empty: nothing to run

    QTest::newRow("a package and a procedure that calls it")
        << QStringList{QStringLiteral("SET SESSION sql_mode = 'ORACLE'"),
                       QStringLiteral("CREATE PACKAGE pk COMMENT 'P:\\x' AS FUNCTION f1 RETURN INT; END"),
                       QStringLiteral("CREATE PACKAGE BODY pk AS FUNCTION f1 RETURN INT AS BEGIN RETURN 7; END; END"),
                       QStringLiteral("CREATE PROCEDURE q AS BEGIN SELECT pk.f1() AS v; END"),
                       QStringLiteral("SET SESSION sql_mode = DEFAULT")}
        << "DROP PROCEDURE q; SET SESSION sql_mode = 'ORACLE'; DROP PACKAGE pk; SET SESSION sql_mode = DEFAULT"
        << "CALL %1.q()";
    QTest::newRow("comments under NO_BACKSLASH_ESCAPES")
        << QStringList{QStringLiteral("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"),
                       QStringLiteral("CREATE PROCEDURE p() COMMENT 'C:\\dir\\n''q' SELECT 'a\\b' AS v"),
                       QStringLiteral("CREATE FUNCTION f() RETURNS VARCHAR(10) COMMENT 'D:\\x\n' RETURN 'd\\'"),
                       QStringLiteral("CREATE EVENT e ON SCHEDULE EVERY 1 DAY DISABLE COMMENT 'E:\\y' DO SELECT 1"),
                       QStringLiteral("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES,ORACLE'"),
                       QStringLiteral("CREATE PACKAGE pk COMMENT 'F:\\z' AS FUNCTION f1 RETURN INT; END"),
                       QStringLiteral("SET SESSION sql_mode = DEFAULT")}
        << "DROP PROCEDURE p; DROP FUNCTION f; DROP EVENT e; SET SESSION sql_mode = 'ORACLE'; DROP PACKAGE pk;"
           " SET SESSION sql_mode = DEFAULT"
        << "CALL %1.p()";
}

void TestBackup::programsComeBackAsMade()
{
    QFETCH(QStringList, make);
    QFETCH(QString, drop);
    QFETCH(QString, run);
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase original(QStringLiteral("original"));
    QVERIFY2(original.isValid(), qPrintable(original.error()));
    for (ScratchDatabase* database : {&db, &original}) {
        for (const QString& statement : make)
            QVERIFY2(database->admin().exec(statement), qPrintable(database->admin().error()));
    }
    const QStringList made = programRows(original.admin(), original.name());
    QVERIFY(!made.isEmpty());
    QCOMPARE(programRows(db.admin(), db.name()), made);
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    const ModalResponder::Seen backedUp = backUp(dialog, responder);
    QVERIFY2(backedUp.title == QStringLiteral("Success"), qPrintable(backedUp.text));
    QVERIFY2(db.admin().exec(drop), qPrintable(db.admin().error()));
    QVERIFY(programRows(db.admin(), db.name()).isEmpty());
    const ModalResponder::Seen box = restoreNewest(dialog, responder);
    QVERIFY2(box.title == QStringLiteral("Success"), qPrintable(box.text));
    QCOMPARE(programRows(db.admin(), db.name()), made);
    const QList<PelvorTest::Row> given = db.admin().query(run.arg(db.quotedName()));
    QVERIFY2(!given.isEmpty(), qPrintable(db.admin().error()));
    QVERIFY2(!original.admin().query(run.arg(original.quotedName())).isEmpty(), qPrintable(original.admin().error()));
    QCOMPARE(given, original.admin().query(run.arg(original.quotedName())));
}

// An account that may read the tables but not their triggers, nor the
// routines and events (SELECT only): its backup says that the file may lack
// them, and the restore of that file says which triggers it removed (the
// tables were made anew without them).
void TestBackup::accountThatCannotSeeProgramsIsTold()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT PRIMARY KEY, v INT); INSERT INTO t VALUES (1, 1);"
                 "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.v = NEW.v + 1;"
                 "CREATE PROCEDURE p() SELECT 1; CREATE EVENT ev ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1")),
             qPrintable(db.admin().error()));
    const QString user = db.name().left(24) + QStringLiteral("_ro");
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY 'Read-0nly';"
                                            "GRANT SELECT ON %2.* TO '%1'@'%'")
                                 .arg(user, db.quotedName())),
             qPrintable(db.admin().error()));
    const auto dropUser = qScopeGuard([&] { db.admin().exec(QStringLiteral("DROP USER '%1'@'%'").arg(user)); });
    ConnectionInfo readOnly = PelvorTest::serverConnectionInfo();
    readOnly.username = user;
    readOnly.password = QStringLiteral("Read-0nly");
    DatabaseBridge reader;
    QVERIFY2(reader.connectSync(readOnly), qPrintable(reader.lastError()));

    ModalResponder responder;
    const QString warning =
        QStringLiteral("The account may not see all the triggers, stored procedures, functions and packages and events "
                       "of database %1 (the server lists only those its rights show, and its rights hold no TRIGGER, "
                       "no SELECT on mysql.proc or a routine privilege, no EVENT): this file may lack some of them, and "
                       "its restore re-creates the tables without the triggers it lacks.")
            .arg(db.quotedName());
    {
        BackupDialog dialog(db.name(), QStringLiteral("Server"), &reader);
        const ModalResponder::Seen box = backUp(dialog, responder);
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.text, QStringLiteral("Backup completed with a warning: ") + warning);
        const QByteArray file = readBytes(listOf(dialog)->item(0)->data(Qt::UserRole).toString());
        QVERIFY(file.contains("CREATE TABLE `t`"));
        QVERIFY(!file.contains("TRIGGER") && !file.contains("PROCEDURE") && !file.contains("EVENT"));
    }

    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    dialog.show();
    const ModalResponder::Seen box = restoreNewest(dialog, responder);
    QCOMPARE(box.title, QStringLiteral("Warning"));
    QVERIFY2(box.text.startsWith(QStringLiteral("Restore finished ("))
                 && box.text.endsWith(QStringLiteral("\nThese triggers were there before the restore and are not now: "
                                                     "the backup does not hold them, and the restore re-created their "
                                                     "tables without them: `tr` on table `t`.")),
             qPrintable(box.text));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS"
                                              " WHERE TRIGGER_SCHEMA = %1").arg(sqlNameLiteral(db.name()))),
             QByteArray("0"));
    // The programs the file does not name stay.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.ROUTINES"
                                              " WHERE ROUTINE_SCHEMA = %1").arg(sqlNameLiteral(db.name()))),
             QByteArray("1"));
}

// On a server that takes packets of 128 KiB, a backup whose row makes an
// INSERT statement longer than that ends in a warning naming the table and
// the limit; its restore stops at that statement, names the limit, and
// does not say that restoring again puts the database back. (Runs alone:
// the limit is the server's default, which every new session starts with.)
void TestBackup::packetLimitIsNamed()
{
    PELVOR_REQUIRE_ALONE("tst_backup_packet_limit");
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE big (id INT PRIMARY KEY, b MEDIUMBLOB);"
                                            "INSERT INTO big VALUES (1, X'00'), (2, REPEAT(X'FF', 100000))")),
             qPrintable(db.admin().error()));
    const PelvorTest::ServerGlobal packet(QStringLiteral("max_allowed_packet"), QStringLiteral("131072"));
    QVERIFY2(packet.isSet(), qPrintable(packet.error()));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), bridge.get());
    ModalResponder::Seen box = backUp(dialog, responder);
    QCOMPARE(box.title, QStringLiteral("Warning"));
    const QString file = listOf(dialog)->item(0)->data(Qt::UserRole).toString();
    const qsizetype longest = PelvorTest::longestInsert(readBytes(file), QStringLiteral("big"));
    QVERIFY(longest > 200000);
    QCOMPARE(box.text, QStringLiteral("Backup completed with a warning: Table `big` has a row whose INSERT statement "
                                      "is %1 bytes long, more than the server's max_allowed_packet of 131072 bytes: "
                                      "a server refuses that statement, and running this file stops there, unless "
                                      "its max_allowed_packet is at least %2 bytes.")
                           .arg(longest)
                           .arg(longest + 1));
    QCOMPARE(PelvorTest::logText(dialog).split(QLatin1Char('\n')).constLast(), QStringLiteral("[WARNING] ") + box.text);

    box = restoreNewest(dialog, responder);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QVERIFY2(box.text.startsWith(QStringLiteral("Restore stopped. Statement "))
                 && box.text.contains(QStringLiteral(" is %1 bytes long, more than the server's max_allowed_packet of "
                                                     "131072 bytes: the server refused it and closed the connection")
                                          .arg(longest))
                 && box.text.contains(QStringLiteral("Running the file again stops at the same statement until the "
                                                     "server's max_allowed_packet is at least %1 bytes")
                                          .arg(longest + 1))
                 && !box.text.contains(QLatin1String("again puts the database back")),
             qPrintable(box.text));
    // The table's DROP and CREATE committed at once; its first row went
    // with the lost session, and the box says so.
    QVERIFY2(box.text.contains(QLatin1String("among them the DROP and CREATE of table `big`")), qPrintable(box.text));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM big")), QByteArray("0"));
}

// A restore stopped while a statement waits inside the server for a lock
// the test holds, or whose answer to a text of several statements is lost,
// says what the server holds: the implicit commit of a stopped CREATE TABLE
// ... SELECT, the rows a stopped INSERT ... SELECT wrote into a MyISAM
// table, the COMMIT of a text whose answer was lost, and a table whose
// engine could not be read as one that may have kept its rows.
void TestBackup::restoreReportMatchesTheServer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QString>("rows"); // a = ..., m = its count, made = 0 or 1

    // Statements 1 and 2 (lines 2 and 3) are the backup's header.
    QTest::newRow("stopped in a CREATE TABLE ... SELECT")
        << QByteArray("DROP TABLE IF EXISTS `a`;\nCREATE TABLE `a` (id INT PRIMARY KEY);\nINSERT INTO `a` VALUES (1),(2);\n"
                      "CREATE TABLE made SELECT seq AS id FROM seq_1_to_1000 WHERE IF(seq = 515, %WAIT%, 1);\n"
                      "INSERT INTO `a` VALUES (3);\n")
        << "stop"
        << QStringList{QStringLiteral("Restore stopped after 5 statements. Changes after line 5 were rolled back; those up "
                                      "to line 5 stay, because CREATE commits at once on the server: among them the DROP "
                                      "and CREATE of table `a`. Statement 6 (line 7) is a CREATE that was stopped: it may "
                                      "have committed what ran before it.")}
        << "1,2 0 0";
    QTest::newRow("stopped in an INSERT ... SELECT into MyISAM")
        << QByteArray("DROP TABLE IF EXISTS `m`;\nCREATE TABLE `m` (id INT) ENGINE=MyISAM;\n"
                      "INSERT INTO `m` SELECT seq FROM seq_1_to_1000 WHERE IF(seq = 515, %WAIT%, 1);\n")
        << "stop"
        << QStringList{QStringLiteral("Restore stopped after 4 statements. Changes after line 5 were rolled back; those up "
                                      "to line 5 stay, because CREATE commits at once on the server: among them the DROP "
                                      "and CREATE of table `m`. Part of the rows of statement 5 (line 6), which was "
                                      "stopped, may have stayed in `m` (MyISAM).")}
        << " 514 0";
    QTest::newRow("answer lost, a COMMIT in the text")
        << QByteArray("INSERT INTO `m` VALUES (5);\nINSERT INTO `a` VALUES (1);\nCOMMIT;\nINSERT INTO `a` VALUES (2);\n")
        << "lose INSERT INTO `m` VALUES (5)"
        << QStringList{QStringLiteral("Statements 3 to 5 (lines 4 to 6) went out in one text whose answer was lost: it "
                                      "is not known which of them ran."),
                       QStringLiteral("The rows of statement 3 (line 4), whose answer was lost, may have stayed in `m` "
                                      "(MyISAM). Statement 5 (line 6) is a COMMIT whose answer was lost: it may have "
                                      "committed what ran before it. Restoring the backup again puts the database back "
                                      "as the backup holds it.")}
        << "1 1 0";
    QTest::newRow("answer lost, the engines not read")
        << QByteArray("INSERT INTO `a` VALUES (1);\nINSERT INTO `m` VALUES (5);\nCALL cut_here();\n")
        << "lose cut_here, refuse"
        << QStringList{QStringLiteral("It is not known whether statement 5 (line 6) ran: its answer was lost. The "
                                      "statements after it did not run. Nothing had committed for certain: what the "
                                      "transaction still held was rolled back with the lost session. The engines of these "
                                      "tables could not be read, so the rows written into them may have stayed: `a` by "
                                      "statement 3 (line 4); `m` by statement 4 (line 5). Statement 5 (line 6), a CALL "
                                      "statement, may have written rows its words do not show. The tables without "
                                      "transactions of "),
                       QStringLiteral(", which may have kept such rows, could not be read. Statement 5 (line 6) is a "
                                      "CALL statement, which may commit inside: it may have committed what ran before it "
                                      "and what it wrote.")}
        << " 1 0";
}

void TestBackup::restoreReportMatchesTheServer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, action);
    QFETCH(QStringList, said);
    QFETCH(QString, rows);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY); CREATE TABLE m (id INT) ENGINE=MyISAM;"
                                           "CREATE PROCEDURE cut_here() BEGIN END")));
    PelvorTest::HeldLock lock;
    QVERIFY(lock.isHeld());
    body.replace("%WAIT%", lock.call().toUtf8());
    QVERIFY(storeBackup(db.name(), "-- Pelvor Backup\nSET NAMES utf8mb4;\nSET @PELVOR_OLD_TIME_ZONE = @@SESSION.time_zone, "
                                   "@PELVOR_OLD_SQL_MODE = @@SESSION.sql_mode;\n"
                                       + body
                                       + "SET FOREIGN_KEY_CHECKS = 1;\nSET SESSION time_zone = @PELVOR_OLD_TIME_ZONE;\n"
                                         "SET SESSION sql_mode = @PELVOR_OLD_SQL_MODE;\n"));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    if (action.startsWith(QLatin1String("lose ")))
        proxy.cutAfterServerAnswers(action.mid(5).section(QLatin1Char(','), 0, 0).toUtf8());
    if (action.endsWith(QLatin1String(", refuse")))
        proxy.refuseAfterCut();

    ModalResponder responder;
    BackupDialog dialog(db.name(), QStringLiteral("Server"), &bridge);
    dialog.show();
    listOf(dialog)->setCurrentRow(0);
    responder.queueButton(QMessageBox::Yes);
    dialog.handleRestore();
    if (action == QLatin1String("stop")) {
        QVERIFY(!lock.waitForWaiter().isNull());
        PelvorTest::buttonWithText(dialog, {QStringLiteral("Stop")})->click();
    }
    const ModalResponder::Seen box = finishOperation(dialog, responder, 1);
    lock.release();
    QCOMPARE(box.title, QStringLiteral("Error"));
    for (const QString& text : std::as_const(said))
        QVERIFY2(box.text.contains(text), qPrintable(box.text + QLatin1String("\n\nexpected: ") + text));
    const QString held = QStringLiteral("%1 %2 %3").arg(
        QString::fromUtf8(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM a"))),
        QString::fromUtf8(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM m"))),
        QString::fromUtf8(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES"
                                                           " WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 'made'")
                                                .arg(sqlNameLiteral(db.name())))));
    QCOMPARE(held, rows);
}

void TestBackup::closeDuringRunLeavesTheWindowLive_data()
{
    QTest::addColumn<bool>("restore"); // else a backup
    QTest::addColumn<QString>("said");  // the box at the end
    QTest::newRow("restore") << true << "Restore stopped after 8 statements. Changes were rolled back.";
    QTest::newRow("backup") << false << "Backup stopped; no backup file was kept.";
}

// Closing the window while a restore or a backup runs stops the task and
// closes once the task has ended and told its end; the window goes on
// meanwhile, saying "Stopping...". The stop is held up on purpose: the
// proxy refuses the connection its KILL needs, so the statement goes on
// until the lock it waits for is let go, as a large rollback or a stalled
// connection holds a task after its stop.
void TestBackup::closeDuringRunLeavesTheWindowLive()
{
    QFETCH(bool, restore);
    QFETCH(QString, said);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY); INSERT INTO a VALUES (7)")));
    PelvorTest::HeldLock lock;
    QVERIFY(lock.isHeld());
    // A backup reads `a`, which another session holds locked.
    PelvorTest::AdminConnection holder(db.name());
    QVERIFY(holder.isOpen());
    if (restore) {
        QVERIFY(storeBackup(db.name(), "-- Pelvor Backup\nSET NAMES utf8mb4;\nSET @PELVOR_OLD_TIME_ZONE = "
                                       "@@SESSION.time_zone, @PELVOR_OLD_SQL_MODE = @@SESSION.sql_mode;\n"
                                       "DELETE FROM `a`;\nINSERT INTO `a` VALUES (1);\n"
                                       "INSERT INTO `a` SELECT seq + 1 FROM seq_1_to_1000 WHERE IF(seq = 515, "
                                           + lock.call().toUtf8()
                                           + ", 1);\nSET FOREIGN_KEY_CHECKS = 1;\nSET SESSION time_zone = "
                                             "@PELVOR_OLD_TIME_ZONE;\nSET SESSION sql_mode = @PELVOR_OLD_SQL_MODE;\n"));
    } else {
        // The server ends the holder's session, and its lock, once it has
        // been idle a minute: a window that waited for the task's end would
        // not stand still for ever.
        QVERIFY(holder.exec(QStringLiteral("SET SESSION wait_timeout = 60; LOCK TABLES a WRITE")));
    }
    const auto letGo = qScopeGuard([&] {
        lock.release();
        holder.exec(QStringLiteral("UNLOCK TABLES"));
    });
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    const QString folder = BackupStore::folder(QStringLiteral("Server"), db.name());
    const QStringList backupsBefore = QDir(folder).entryList(QDir::Files);

    ModalResponder responder;
    auto* dialog = new BackupDialog(db.name(), QStringLiteral("Server"), &bridge);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<BackupDialog> alive = dialog;
    dialog->show();
    if (restore) {
        listOf(*dialog)->setCurrentRow(0);
        responder.queueButton(QMessageBox::Yes);
        dialog->handleRestore();
        QVERIFY(!lock.waitForWaiter().isNull());
    } else {
        dialog->handleNewBackup();
        QTRY_COMPARE_WITH_TIMEOUT(
            db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = "
                                             "'Waiting for table metadata lock' AND (DB = %1 OR INSTR(INFO, %1))")
                                  .arg(sqlNameLiteral(db.name()))),
            QByteArray("1"), 30000);
    }
    proxy.setRefusing(true);

    QTest::keyClick(dialog, Qt::Key_Escape);
    // The close did not wait for the task's end: the window goes on.
    QVERIFY(alive);
    QVERIFY(dialog->isBusy());
    QVERIFY(PelvorTest::buttonWithText(*dialog, {QStringLiteral("Stopping...")}));
    PelvorTest::EventLoopTurns turns([&alive] { return alive && alive->isBusy(); });
    QVERIFY(turns.waitForTurns(20));
    QVERIFY(alive && alive->isBusy());

    proxy.setRefusing(false);
    lock.release();
    holder.exec(QStringLiteral("UNLOCK TABLES"));
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 60000);
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QCOMPARE(responder.last().text, said);
    // What the report says: the restore's changes rolled back, no backup kept.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM a")), QByteArray("7"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), backupsBefore);
}

PELVOR_TEST_MAIN(TestBackup)
#include "tst_backup.moc"
