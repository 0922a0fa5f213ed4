#include "testmain.h"

#include "eventloopgap.h"
#include "modalresponder.h"
#include "runningstatement.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/tabledropper.h"
#include "mainwindow/tablerenamer.h"
#include "schema/codepreviewpage.h"
#include "schema/newdatabasedialog.h"
#include "sql/dumpwriter.h"
#include "sql/sqlquoting.h"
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
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidgetItem>

#include <functional>

using PelvorTest::ModalResponder;

// The commands that change a table or a database on a connection that the
// other tabs share: none of them ends another tab's transaction, and none
// of them stops the window while it waits for the connection.
class TestSharedSession : public QObject
{
    Q_OBJECT

private slots:
    void refusedInsideAnotherTabsTransaction_data();
    void refusedInsideAnotherTabsTransaction();
    void windowGoesOnWhileTheConnectionIsBusy_data();
    void windowGoesOnWhileTheConnectionIsBusy();
};

namespace {

const QString refusal = QStringLiteral("inside a transaction that was started elsewhere on it");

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
    // answers its questions.
    void run(const QString& name, const QString& database, ModalResponder& responder)
    {
        if (name == QLatin1String("paste")) {
            QJsonObject table{{"table_name", "pasted"},
                              {"create_sql", "CREATE TABLE `pasted` (a int)"},
                              {"data", QJsonArray{QJsonArray{1}}}};
            QJsonObject root{{"type", "pelvor_tables"}, {"version", 1}, {"tables", QJsonArray{table}}};
            QGuiApplication::clipboard()->setText(QString::fromUtf8(QJsonDocument(root).toJson()));
            responder.queueText(QStringLiteral("pasted"));
            TableClipboard(&window).pasteTables(database, bridge);
        } else if (name == QLatin1String("drop table")) {
            responder.queueDialogAction(confirmDrop);
            TableDropper(&window, bridge, database).dropTable(QStringLiteral("u"));
        } else if (name == QLatin1String("drop tables")) {
            responder.queueDialogAction(confirmDrop);
            TableDropper(&window, bridge, database).dropTables({QStringLiteral("t"), QStringLiteral("u")});
        } else if (name == QLatin1String("rename table")) {
            responder.queueText(QStringLiteral("renamed"));
            TableRenamer::askAndRename(&window, bridge, database, QStringLiteral("u"));
        } else if (name == QLatin1String("new database")) {
            answerNewDatabaseDialog(newDatabase);
            window.handleNewDatabase(item);
        } else if (name == QLatin1String("new table")) {
            responder.queueText(QStringLiteral("created"));
            TableCommands(&window, bridge, database).createTable();
        } else if (name == QLatin1String("duplicate table")) {
            responder.queueText(QStringLiteral("u_copy"));
            TableCommands(&window, bridge, database).duplicateTable(QStringLiteral("u"), true);
        } else if (name == QLatin1String("drop database")) {
            responder.queueDialogAction([database](QDialog* dialog) {
                dialog->findChild<QLineEdit*>(QStringLiteral("confirmationEdit"))->setText(database);
                dialog->findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
            });
            TableCommands(&window, bridge, database).dropDatabase();
        } else if (name == QLatin1String("routine")) {
            CodePreviewPage page(bridge, database);
            page.findChild<QTextEdit*>()->setPlainText(QStringLiteral("CREATE PROCEDURE made() SELECT 1"));
            page.validatePage();
        } else if (name == QLatin1String("import")) {
            ImportRequest request;
            request.path = writeFile(QStringLiteral("rows.csv"), "id,v\n2,20\n");
            request.database = database;
            request.table = QStringLiteral("t");
            request.columns = request.sourceNames = QStringList{QStringLiteral("id"), QStringLiteral("v")};
            request.sourceIndexes = {0, 1};
            const TaskReports quiet{[](const QString&) {}, [](int, int) {}, [](int) {}, [](const QString&) {}};
            reported = importSummaryText(ImportTask(bridge->acquireUse(), request, quiet).run());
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
        } else {
            QFAIL(qPrintable(QStringLiteral("no command ") + name));
        }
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

void TestSharedSession::refusedInsideAnotherTabsTransaction_data()
{
    QTest::addColumn<QString>("command");
    for (const QString& name : commandNames())
        QTest::newRow(qPrintable(name)) << name;
}

void TestSharedSession::refusedInsideAnotherTabsTransaction()
{
    QFETCH(QString, command);
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::AdminConnection& admin = db.admin();
    QVERIFY2(admin.exec(QLatin1String(fixture)), qPrintable(db.error()));
    ConnectedWindow connected(admin);
    QVERIFY(connected.open());
    DatabaseBridge* bridge = connected.bridge;

    // A query tab of the same connection holds a change in its transaction.
    QVERIFY(bridge->programSession()->executeNativeQuerySync(QStringLiteral("START TRANSACTION")).error.isEmpty());
    QVERIFY(bridge->programSession()->executeNativeQuerySync(QStringLiteral("UPDATE %1 SET v = 999 WHERE id = 1")
                                               .arg(qualifiedName(db.name(), QStringLiteral("t"))))
                .error.isEmpty());

    ModalResponder responder;
    connected.run(command, db.name(), responder);
    bool told = connected.reported.contains(refusal);
    for (const ModalResponder::Seen& seen : responder.seen())
        told = told || seen.text.contains(refusal);
    QStringList boxes;
    for (const ModalResponder::Seen& seen : responder.seen())
        boxes.append(seen.title + QStringLiteral(": ") + seen.text);
    boxes.append(connected.reported);
    QVERIFY2(told, qPrintable(boxes.join(QLatin1Char('\n'))));

    // The tab's ROLLBACK still has its transaction to roll back, and
    // nothing else changed.
    QVERIFY(bridge->programSession()->executeNativeQuerySync(QStringLiteral("ROLLBACK")).error.isEmpty());
    QCOMPARE(admin.scalar(QStringLiteral("SELECT v FROM t WHERE id = 1")), QByteArray("10"));
    QCOMPARE(PelvorTest::tableNames(admin, db.name()), (QStringList{"t", "u"}));
    QVERIFY(!databaseExists(admin, connected.newDatabase));
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = %1")
                              .arg(sqlNameLiteral(db.name()))),
             QByteArray("0"));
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

    // Another tab's statement holds the connection for two seconds.
    const QString sleep = QStringLiteral("SELECT SLEEP(2) AS shared_session_busy");
    const QFuture<QueryResult> other = bridge->executeNativeQuery(sleep);
    QVERIFY(!PelvorTest::waitForRunningStatement(admin, sleep).isEmpty());

    ModalResponder responder;
    PelvorTest::EventLoopGap gap;
    QElapsedTimer took;
    took.start();
    connected.run(command, db.name(), responder);
    const qint64 tookMs = took.elapsed();
    QVERIFY(other.isFinished());
    QVERIFY2(tookMs >= 1000, qPrintable(QString::number(tookMs)));
    // Building and answering a dialog takes the window up to about 120 ms
    // in the sanitized test build; a wait for the connection would take
    // the rest of the other statement's two seconds.
    QVERIFY2(gap.longestMs() < 250, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(gap.longestMs())));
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
