#include "bridgefixture.h"
#include "testmain.h"

#include "designerdriver.h"
#include "eventloopturns.h"
#include "livegrid.h"
#include "modalresponder.h"
#include "runningstatement.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/tabledropper.h"
#include "mainwindow/tablerenamer.h"
#include "schema/codepreviewpage.h"
#include "schema/newdatabasedialog.h"
#include "schema/tabledesigner.h"
#include "sql/dumpwriter.h"
#include "sqltext/sqlquoting.h"
#include "transfer/importtask.h"
#include "transfer/sqlscripttask.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidgetItem>

#include <functional>

using PelvorTest::ModalResponder;

// What a user leaves in a query tab stays on the user's session: the
// program's own work on the same connection (the grid, the designer, the
// commands that change a table or a database) runs on sessions of the
// program's, neither joins nor ends the tab's transaction, and never stops
// the window while it waits for its session.
class TestSharedSession : public QObject
{
    Q_OBJECT

private slots:
    void programWorkIgnoresTheTabsState_data();
    void programWorkIgnoresTheTabsState();
    void queryTabTransactionIsNeitherJoinedNorEnded_data();
    void queryTabTransactionIsNeitherJoinedNorEnded();
    void windowGoesOnWhileTheConnectionIsBusy_data();
    void windowGoesOnWhileTheConnectionIsBusy();
};

namespace {

// Fills the drop confirmation as the user does: acknowledge, Delete.
void confirmDrop(QDialog* dialog)
{
    dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
    dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
}

// Types `name` into the new-database dialog once it is up and presses OK.
void answerNewDatabaseDialog(const QString& name)
{
    QTimer::singleShot(0, [name] {
        auto* dialog = qobject_cast<NewDatabaseDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerNewDatabaseDialog(name);
            return;
        }
        dialog->findChild<QLineEdit*>()->setText(name);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

bool databaseExists(PelvorTest::AdminConnection& admin, const QString& name)
{
    return admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1")
                            .arg(sqlNameLiteral(name)))
        == "1";
}

const char* const fixture = "CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB; INSERT INTO t VALUES (1, 10); "
                            "CREATE TABLE u (id INT)";

// A window connected to the test server, and the name of a database a
// command may make (dropped at the end).
struct ConnectedWindow
{
    PelvorTest::AdminConnection& admin;
    MainWindow window;
    QTreeWidgetItem* item = nullptr;
    DatabaseBridge* bridge = nullptr;
    // What a command that runs as a task (no box of its own here) reported.
    QString reported;
    QTemporaryDir files;
    const QString newDatabase =
        QStringLiteral("pt_made_") + QString::number(QRandomGenerator::global()->generate(), 16);

    explicit ConnectedWindow(PelvorTest::AdminConnection& admin)
        : admin(admin)
    {
    }
    ~ConnectedWindow() { admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(quotedName(newDatabase))); }

    bool open()
    {
        window.show();
        ConnectionInfo info = PelvorTest::serverConnectionInfo();
        info.displayName = QStringLiteral("Server");
        item = window.addConnectionItem(info);
        if (!PelvorTest::connectAndList(window, item))
            return false;
        bridge = window.bridgeForItem(item);
        return bridge != nullptr;
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return file.fileName();
    }

    // One command, run on `database` as the user runs it (an import, a
    // script or a restore as the task its dialog starts); `responder`
    // answers its questions. Returns once the command has ended.
    void run(const QString& name, const QString& database, ModalResponder& responder)
    {
        bool ended = false;
        const auto end = [&ended] { ended = true; };
        const auto named = [&ended](const QString&) { ended = true; };
        if (name == QLatin1String("paste")) {
            QJsonObject table{{"table_name", "pasted"},
                              {"create_sql", "CREATE TABLE `pasted` (a int)"},
                              {"data", QJsonArray{QJsonArray{1}}}};
            QJsonObject root{{"type", "pelvor_tables"}, {"version", 1}, {"tables", QJsonArray{table}}};
            QGuiApplication::clipboard()->setText(QString::fromUtf8(QJsonDocument(root).toJson()));
            responder.queueText(QStringLiteral("pasted"));
            TableClipboard clipboard(&window);
            clipboard.pasteTables(database, bridge, end);
            QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
            return;
        } else if (name == QLatin1String("drop table")) {
            responder.queueDialogAction(confirmDrop);
            TableDropper(&window, bridge, database, end).dropTable(QStringLiteral("u"), end);
        } else if (name == QLatin1String("drop tables")) {
            responder.queueDialogAction(confirmDrop);
            TableDropper(&window, bridge, database, end).dropTables({QStringLiteral("t"), QStringLiteral("u")}, end);
        } else if (name == QLatin1String("rename table")) {
            responder.queueText(QStringLiteral("renamed"));
            TableRenamer::askAndRename(&window, bridge, database, QStringLiteral("u"), named, end);
        } else if (name == QLatin1String("new database")) {
            PelvorTest::StatusRecorder status(window);
            answerNewDatabaseDialog(newDatabase);
            window.handleNewDatabase(item);
            QVERIFY(status.waitFor(QStringLiteral("Database created: ") + newDatabase));
            return;
        } else if (name == QLatin1String("new table")) {
            responder.queueText(QStringLiteral("created"));
            TableCommands(&window, bridge, database, end).createTable(named);
        } else if (name == QLatin1String("duplicate table")) {
            responder.queueText(QStringLiteral("u_copy"));
            TableCommands(&window, bridge, database, end).duplicateTable(QStringLiteral("u"), true, named);
        } else if (name == QLatin1String("drop database")) {
            responder.queueDialogAction([database](QDialog* dialog) {
                dialog->findChild<QLineEdit*>(QStringLiteral("confirmationEdit"))->setText(database);
                dialog->findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
            });
            TableCommands(&window, bridge, database, end).dropDatabase([](std::function<void()> drop) { drop(); }, end);
        } else if (name == QLatin1String("routine")) {
            CodePreviewPage page(bridge, database);
            page.findChild<QTextEdit*>()->setPlainText(QStringLiteral("CREATE PROCEDURE made() SELECT 1"));
            const int boxes = responder.count();
            QVERIFY(!page.validatePage());
            // The page tells the outcome in a box.
            QVERIFY(responder.waitForCount(boxes + 1, 20000));
            return;
        } else if (name == QLatin1String("import")) {
            ImportRequest request;
            request.path = writeFile(QStringLiteral("rows.csv"), "id,v\n2,20\n");
            request.database = database;
            request.table = QStringLiteral("t");
            request.columns = request.sourceNames = QStringList{QStringLiteral("id"), QStringLiteral("v")};
            request.sourceIndexes = {0, 1};
            const TaskReports quiet{[](const QString&) {}, [](int, int) {}, [](int) {}, [](const QString&) {}};
            reported = importSummaryText(ImportTask(bridge->acquireUse(), request, quiet).run());
            return;
        } else if (name == QLatin1String("sql file") || name == QLatin1String("restore")) {
            const bool restore = name == QLatin1String("restore");
            // A backup ends with the session footer every dump closes with.
            QString script = QStringLiteral("CREATE TABLE made (a INT);\n");
            if (restore) {
                QTextStream out(&script, QIODevice::Append);
                writeDumpSessionFooter(out);
            }
            const SqlScriptTask::Outcome outcome =
                SqlScriptTask(bridge->acquireUse(), restore ? SqlScriptTask::Mode::Restore : SqlScriptTask::Mode::Execute,
                              database, writeFile(QStringLiteral("script.sql"), script.toUtf8()), {})
                    .run();
            reported = outcome.error;
            return;
        } else {
            QFAIL(qPrintable(QStringLiteral("no command ") + name));
        }
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    }
};

QStringList commandNames()
{
    return {QStringLiteral("paste"),      QStringLiteral("drop table"),      QStringLiteral("drop tables"),
            QStringLiteral("rename table"), QStringLiteral("new database"),  QStringLiteral("new table"),
            QStringLiteral("duplicate table"), QStringLiteral("drop database"), QStringLiteral("routine"),
            QStringLiteral("import"), QStringLiteral("sql file"), QStringLiteral("restore")};
}

} // namespace

// Each state a user leaves in a query tab, against the program's own work on
// that connection: the page the grid reads, its save and delete, the
// designer's load and save. The keys 'a?' and 'a😀' tell a session that
// reads or writes the emoji as '?' (SET NAMES latin1); the table also
// shows whether the work reached a temporary table of the tab's, saw only
// two rows or columns, read the tab's uncommitted delete, stored an instant
// in the tab's time zone, or left its change uncommitted with the tab's
// autocommit off. The rows are compared on the server, after the tab's
// session is gone.
void TestSharedSession::programWorkIgnoresTheTabsState_data()
{
    QTest::addColumn<QStringList>("state");  // the tab's statements
    QTest::addColumn<QString>("release");    // the tab's ROLLBACK, when its transaction holds the table

    QTest::newRow("SET NAMES latin1") << QStringList{"SET NAMES latin1"} << QString();
    QTest::newRow("sql_select_limit = 2") << QStringList{"SET SESSION sql_select_limit = 2"} << QString();
    QTest::newRow("a temporary table that shadows the table")
        << QStringList{"CREATE TEMPORARY TABLE t AS SELECT * FROM t"} << QString();
    // The tab's transaction holds the table's metadata lock: the designer's
    // ALTER waits for it (and says so) until the tab rolls back.
    QTest::newRow("an uncommitted DELETE") << QStringList{"START TRANSACTION", "DELETE FROM t WHERE k = 'b'"}
                                           << "ROLLBACK";
    QTest::newRow("SET time_zone") << QStringList{"SET time_zone = '+09:00'"} << QString();
    QTest::newRow("autocommit = 0") << QStringList{"SET autocommit = 0"} << QString();
}

void TestSharedSession::programWorkIgnoresTheTabsState()
{
    QFETCH(QStringList, state);
    QFETCH(QString, release);

    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::AdminConnection& admin = db.admin();
    const QString emoji = QString::fromUtf8("a\xF0\x9F\x98\x80");
    const QString newKey = QString::fromUtf8("c\xF0\x9F\x98\x80");
    const QString typed = QString::fromUtf8("caf\xC3\xA9\xF0\x9F\x98\x80");
    QVERIFY2(admin.exec(QStringLiteral("CREATE TABLE t (k VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT "
                                       "NULL PRIMARY KEY, v VARCHAR(20) CHARACTER SET utf8mb4, ts TIMESTAMP NULL, "
                                       "`\u00e9` INT, n INT) ENGINE=InnoDB; "
                                       "INSERT INTO t VALUES ('a?', 'q', '2020-01-01 00:00:00', 1, 1), "
                                       "('%1', 'e', '2020-01-01 00:00:00', 2, 2), "
                                       "('b', 'b', '2020-01-01 00:00:00', 3, 3)")
                           .arg(emoji)),
             qPrintable(db.error()));
    const QString rows = QStringLiteral("SELECT k, v, ts, n FROM t ORDER BY k");
    auto bridge = PelvorTest::connectedGridBridge();
    QVERIFY(bridge);
    UserSession* tab = bridge->userSession();
    for (const QString& statement : std::as_const(state))
        QVERIFY2(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(statement)).error.isEmpty(), qPrintable(tab->lastError()));
    ModalResponder responder;
    const auto told = [&responder](const PelvorTest::LiveGrid& grid) {
        return responder.last().title + responder.last().text
               + (grid.status.isEmpty() ? QString() : grid.status.last().at(0).toString());
    };

    // The page: every row, with its true key and its instant as the
    // server's own time zone shows it.
    PelvorTest::LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    QCOMPARE(grid.model->rowCount(), 3);
    QCOMPARE((QStringList{grid.cell(0, 0).toString(), grid.cell(1, 0).toString(), grid.cell(2, 0).toString()}),
             (QStringList{QStringLiteral("a?"), emoji, QStringLiteral("b")}));
    QCOMPARE(grid.cell(1, 1).toString(), QStringLiteral("e"));
    QCOMPARE(grid.cell(2, 2).toString().toUtf8(), admin.scalar(QStringLiteral("SELECT ts FROM t WHERE k = 'b'")));

    // The save reaches the emoji row, and the new row goes in whole.
    QVERIFY(grid.model->setData(grid.model->index(1, 1), typed));
    QVERIFY(grid.model->setData(grid.model->index(1, 2), QStringLiteral("2021-06-01 12:00:00")));
    grid.model->addNewRow();
    QVERIFY(grid.model->setData(grid.model->index(3, 0), newKey));
    QVERIFY(grid.model->setData(grid.model->index(3, 1), QStringLiteral("new")));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(told(grid), QStringLiteral("Changes saved successfully."));
    const QList<PelvorTest::Row> saved{
        {"a?", "q", "2020-01-01 00:00:00", "1"},
        {emoji.toUtf8(), typed.toUtf8(), "2021-06-01 12:00:00", "2"},
        {"b", "b", "2020-01-01 00:00:00", "3"},
        {newKey.toUtf8(), "new", QByteArray(), QByteArray()}};
    QCOMPARE(admin.query(rows), saved);

    // The delete removes the emoji row, never the 'a?' one.
    QVERIFY(grid.settled());
    QCOMPARE(grid.cell(1, 0).toString(), emoji);
    grid.selectRows({1});
    responder.queueButton(QMessageBox::Yes);
    QVERIFY(grid.invoke("deleteSelectedRecords"));
    QCOMPARE(told(grid), QStringLiteral("Confirm DeleteAre you sure you want to delete 1 record?1 record deleted."));
    const QList<PelvorTest::Row> kept{saved.at(0), saved.at(2), saved.at(3)};
    QCOMPARE(admin.query(rows), kept);

    // The designer shows all five columns and adds one after the last.
    QTabWidget tabs;
    auto* designer = new TableDesigner(db.name(), QStringLiteral("t"), bridge.get());
    tabs.addTab(designer, QStringLiteral("t"));
    tabs.show();
    DesignerDriver driver(designer);
    QVERIFY(driver.waitForLoads());
    QStringList names;
    for (const ColumnDefinition& column : driver.rows())
        names.append(column.name);
    QCOMPARE(names, (QStringList{"k", "v", "ts", QStringLiteral("\u00e9"), "n"}));
    QVERIFY(driver.apply(QStringLiteral("append|added|int|")));
    designer->saveChanges();
    if (!release.isEmpty()) {
        auto* notice = designer->findChild<QLabel*>(QStringLiteral("designerNotice"));
        QTRY_VERIFY_WITH_TIMEOUT(notice->text().contains(QLatin1String("perhaps held by a query tab of this connection")),
                                 10000);
        QVERIFY(designer->isSaving());
        QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!designer->isSaving(), 20000);
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    QCOMPARE(admin.scalar(QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM "
                                         "information_schema.COLUMNS WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 't'")
                              .arg(sqlNameLiteral(db.name()))),
             QStringLiteral("k,v,ts,\u00e9,n,added").toUtf8());

    // All of it stays once the tab's session is gone.
    tab->close();
    QCOMPARE(admin.query(QStringLiteral("SELECT k, v, ts, n, added FROM t ORDER BY k")),
             (QList<PelvorTest::Row>{kept.at(0) + PelvorTest::Row{QByteArray()}, kept.at(1) + PelvorTest::Row{QByteArray()},
                                     kept.at(2) + PelvorTest::Row{QByteArray()}}));
}

// A query tab's open transaction is the user's: a command of the program's
// on the same connection runs apart from it, and the tab's ROLLBACK still
// has its whole transaction to roll back.
void TestSharedSession::queryTabTransactionIsNeitherJoinedNorEnded_data()
{
    QTest::addColumn<QString>("command");
    for (const QString& name : commandNames())
        QTest::newRow(qPrintable(name)) << name;
}

void TestSharedSession::queryTabTransactionIsNeitherJoinedNorEnded()
{
    QFETCH(QString, command);
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::AdminConnection& admin = db.admin();
    QVERIFY2(admin.exec(QLatin1String(fixture)), qPrintable(db.error()));
    // The tab's transaction changes a table of another database, whose
    // locks no command here waits for.
    PelvorTest::ScratchDatabase other(QStringLiteral("tabtx"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(other.admin().exec(QStringLiteral("CREATE TABLE w (id INT PRIMARY KEY, v INT) ENGINE=InnoDB; "
                                              "INSERT INTO w VALUES (1, 10)")));
    ConnectedWindow connected(admin);
    QVERIFY(connected.open());
    UserSession* tab = connected.bridge->userSession();
    QVERIFY(tab->executeNativeQuerySync(UserSql(QStringLiteral("START TRANSACTION"))).error.isEmpty());
    QVERIFY(tab->executeNativeQuerySync(UserSql(QStringLiteral("UPDATE %1 SET v = 999 WHERE id = 1")
                                            .arg(qualifiedName(other.name(), QStringLiteral("w")))))
                .error.isEmpty());

    ModalResponder responder;
    connected.run(command, db.name(), responder);
    QStringList boxes;
    for (const ModalResponder::Seen& seen : responder.seen()) {
        if (seen.icon == QMessageBox::Critical || seen.icon == QMessageBox::Warning)
            boxes.append(seen.title + QStringLiteral(": ") + seen.text);
    }
    // An import reports its summary; the other tasks report only a failure.
    const bool reportedFine = command == QLatin1String("import")
                                  ? connected.reported.contains(QLatin1String("Import complete."))
                                  : connected.reported.isEmpty();
    QVERIFY2(boxes.isEmpty() && reportedFine, qPrintable(boxes.join(QLatin1Char('\n')) + connected.reported));

    // The command did its work and committed it; the tab's change is still
    // its own, neither committed nor gone.
    const QStringList tables = PelvorTest::tableNames(admin, db.name());
    if (command == QLatin1String("paste"))
        QVERIFY(tables.contains(QStringLiteral("pasted")));
    else if (command == QLatin1String("drop table"))
        QVERIFY(!tables.contains(QStringLiteral("u")));
    else if (command == QLatin1String("drop tables"))
        QVERIFY(tables.isEmpty());
    else if (command == QLatin1String("rename table"))
        QVERIFY(tables.contains(QStringLiteral("renamed")));
    else if (command == QLatin1String("new database"))
        QVERIFY(databaseExists(admin, connected.newDatabase));
    else if (command == QLatin1String("new table"))
        QVERIFY(tables.contains(QStringLiteral("created")));
    else if (command == QLatin1String("duplicate table"))
        QVERIFY(tables.contains(QStringLiteral("u_copy")));
    else if (command == QLatin1String("drop database"))
        QVERIFY(!databaseExists(admin, db.name()));
    else if (command == QLatin1String("routine"))
        QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA "
                                             "= %1").arg(sqlNameLiteral(db.name()))),
                 QByteArray("1"));
    else if (command == QLatin1String("import"))
        QCOMPARE(admin.scalar(QStringLiteral("SELECT v FROM %1 WHERE id = 2").arg(qualifiedName(db.name(), "t"))),
                 QByteArray("20"));
    else
        QVERIFY(tables.contains(QStringLiteral("made")));
    QCOMPARE(admin.scalar(QStringLiteral("SELECT v FROM %1 WHERE id = 1").arg(qualifiedName(other.name(), "w"))),
             QByteArray("10"));
    QVERIFY(tab->isInTransaction());
    QCOMPARE(PelvorTest::userValue(*tab, QStringLiteral("SELECT v FROM %1 WHERE id = 1")
                                    .arg(qualifiedName(other.name(), QStringLiteral("w")))).toInt(),
             999);
    QVERIFY(tab->executeNativeQuerySync(UserSql(QStringLiteral("ROLLBACK"))).error.isEmpty());
    QCOMPARE(admin.scalar(QStringLiteral("SELECT v FROM %1 WHERE id = 1").arg(qualifiedName(other.name(), "w"))),
             QByteArray("10"));
}

void TestSharedSession::windowGoesOnWhileTheConnectionIsBusy_data()
{
    QTest::addColumn<QString>("command");
    for (const QString& name : {QStringLiteral("paste"), QStringLiteral("drop table"), QStringLiteral("rename table"),
                                QStringLiteral("new database")})
        QTest::newRow(qPrintable(name)) << name;
}

void TestSharedSession::windowGoesOnWhileTheConnectionIsBusy()
{
    QFETCH(QString, command);
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::AdminConnection& admin = db.admin();
    QVERIFY2(admin.exec(QLatin1String(fixture)), qPrintable(db.error()));
    ConnectedWindow connected(admin);
    QVERIFY(connected.open());
    DatabaseBridge* bridge = connected.bridge;

    // A long statement of the program's own (a page of another tab, say)
    // holds its session for two seconds.
    const QString sleep = QStringLiteral("SELECT SLEEP(2) AS shared_session_busy");
    const QFuture<QueryResult> other = bridge->executeNativeQuery(sleep);
    QVERIFY(!PelvorTest::waitForRunningStatement(admin, sleep).isEmpty());

    ModalResponder responder;
    const PelvorTest::EventLoopTurns turns([&other] { return !other.isFinished(); });
    QElapsedTimer took;
    took.start();
    connected.run(command, db.name(), responder);
    const qint64 tookMs = took.elapsed();
    QVERIFY(other.isFinished());
    QVERIFY2(tookMs >= 1000, qPrintable(QString::number(tookMs)));
    // A wait for the session on the GUI thread would hold the window until
    // the other statement ended, and count no turn while it ran.
    QVERIFY2(turns.count() >= 3, qPrintable(QStringLiteral("the window turned %1 times").arg(turns.count())));
    for (const ModalResponder::Seen& seen : responder.seen())
        QVERIFY2(seen.title != QStringLiteral("Error") && seen.title != QStringLiteral("Paste Error"),
                 qPrintable(seen.text));

    // The command did what it was asked.
    const QStringList tables = PelvorTest::tableNames(admin, db.name());
    if (command == QLatin1String("paste"))
        QCOMPARE(tables, (QStringList{"pasted", "t", "u"}));
    else if (command == QLatin1String("drop table"))
        QCOMPARE(tables, QStringList{"t"});
    else if (command == QLatin1String("rename table"))
        QCOMPARE(tables, (QStringList{"renamed", "t"}));
    else
        QVERIFY(databaseExists(admin, connected.newDatabase));
}

PELVOR_TEST_MAIN(TestSharedSession)
#include "tst_sharedsession.moc"
