/*
 * Tests the main window's schema actions by driving them as a user would. Each test builds a
 * MainWindow, adds a connection item that may be connected, sets the tree's current item and calls
 * a handler. A ModalResponder records each box the handler raises, and the test compares that
 * box's class, icon, title and text. The new-database test answers its dialog from a zero-delay
 * timer, then checks the server and the status messages the window showed.
 */
#include "testmain.h"

#include "modalresponder.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/mainwindow.h"
#include "schema/newdatabasedialog.h"
#include "sqltext/sqlquoting.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

// The window's actions that open the schema tools and backups: a new
// database through the widget dialog when there is no QML, and the routine
// wizard and the backup window from the toolbar.
class TestSchemaActions : public QObject
{
    Q_OBJECT

private slots:
    void newDatabaseWithoutQml_data();
    void newDatabaseWithoutQml();
    void functionWizardRefusals_data();
    void functionWizardRefusals();
    void functionWizardOpensForTheDatabase();
    void backupAction_data();
    void backupAction();
};

namespace {

QString randomSuffix()
{
    // generate() yields a 32-bit value printed in base 16, so the suffix has one to eight
    // lowercase hex digits (255 gives "ff").
    return QString::number(QRandomGenerator::global()->generate(), 16);
}

// A window with one connection item to the test server, connected and
// listed; null item on failure.
QTreeWidgetItem* connectedItem(MainWindow& window)
{
    ConnectionInfo info = PelvorTest::serverConnectionInfo();
    info.displayName = QStringLiteral("Server");
    QTreeWidgetItem* item = window.addConnectionItem(info);
    // A failed connect or listing returns null, and each caller stops on QVERIFY(item).
    return PelvorTest::connectAndList(window, item) ? item : nullptr;
}

bool databaseExists(PelvorTest::AdminConnection& admin, const QString& name)
{
    // SCHEMA_NAME is unique in information_schema, so the count is "1" only when a database of
    // exactly that name exists, and "0" otherwise.
    return admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1")
                            .arg(sqlNameLiteral(name)))
        == "1";
}

// Types `name` into the new-database dialog once it is up and presses OK;
// from then on `responder` answers the boxes that follow.
void answerNewDatabaseDialog(const QString& name, std::unique_ptr<PelvorTest::ModalResponder>& responder)
{
    // The zero-delay timer fires only once the event loop turns, that is inside the modal loop
    // handleNewDatabase starts. Until a NewDatabaseDialog is the active modal widget, the lambda
    // queues itself again and polls on each turn. `responder` is captured by reference, so the
    // caller's pointer must outlive the dialog.
    QTimer::singleShot(0, [name, &responder] {
        auto* dialog = qobject_cast<NewDatabaseDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerNewDatabaseDialog(name, responder);
            return;
        }
        dialog->findChild<QLineEdit*>()->setText(name);
        // The responder is made just before OK, so it records only the boxes raised after the
        // dialog is accepted, never the dialog itself.
        responder = std::make_unique<PelvorTest::ModalResponder>();
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

} // namespace

void TestSchemaActions::newDatabaseWithoutQml_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("a name that would end the statement") << "hostile";
    QTest::newRow("a name that exists") << "existing";
    QTest::newRow("an empty name") << "empty";
}

void TestSchemaActions::newDatabaseWithoutQml()
{
    QFETCH(QString, kind);
    // `existing` supplies a database name the server already has, for the "exists" row.
    PELVOR_SCRATCH_DATABASE(existing);
    PelvorTest::AdminConnection& admin = existing.admin();
    // A database the hostile name would drop if it reached the server as SQL.
    const QString canary = QStringLiteral("pt_canary_") + randomSuffix();
    // The canary name holds only letters, digits and underscores, so it goes between backticks
    // unescaped.
    QVERIFY(admin.exec(QStringLiteral("CREATE DATABASE `%1`").arg(canary)));
    // The name holds a backslash-quote, a backtick, a semicolon, a DROP of the canary and a
    // comment marker. The row passes only if the whole string becomes one database name and the
    // canary survives.
    const QString hostile = QStringLiteral("x\\'`; DROP DATABASE `%1`; --").arg(canary);
    // The guard runs on every exit, a failed QVERIFY included, and drops both databases. The
    // hostile name is passed through escapeIdentifier because it contains a backtick.
    auto cleanup = qScopeGuard([&] {
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(canary));
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(escapeIdentifier(hostile)));
    });

    MainWindow window; // no QML engine
    window.show();
    QTreeWidgetItem* item = connectedItem(window);
    QVERIFY(item);
    // Recording starts before the action, so the status messages it raises are caught.
    PelvorTest::StatusRecorder status(window);

    // The hostile row types two trailing spaces, yet expects the database and message without
    // them. The empty row types only spaces and expects nothing to happen, so surrounding
    // whitespace is stripped before the name is used.
    QString typed = kind == QLatin1String("hostile") ? hostile + QStringLiteral("  ")
                    : kind == QLatin1String("existing") ? existing.name()
                                                        : QStringLiteral("   ");
    std::unique_ptr<PelvorTest::ModalResponder> responder;
    // The timer is queued before the handler blocks, so it fires inside the dialog's loop.
    answerNewDatabaseDialog(typed, responder);
    window.handleNewDatabase(item);
    // The pointer is set only when the lambda found the dialog and pressed OK.
    QVERIFY(responder); // the dialog was answered

    if (kind == QLatin1String("hostile")) {
        QVERIFY(status.waitFor(QStringLiteral("Database created: ") + hostile));
        QVERIFY(databaseExists(admin, hostile));
        QVERIFY(databaseExists(admin, canary));
        QVERIFY(status.waitFor(QStringLiteral("Databases refreshed.")));
        QVERIFY(PelvorTest::childTexts(item).contains(hostile));
        // No box follows the dialog when the create succeeds.
        QCOMPARE(responder->count(), 0);
    } else if (kind == QLatin1String("existing")) {
        // The one box carries the server's "database exists" error behind the window's own prefix.
        QVERIFY(responder->waitForCount(1));
        QCOMPARE(responder->last().title, QStringLiteral("Error"));
        QCOMPARE(responder->last().text, QStringLiteral("Failed to create database: Query failed: Can't create database '%1'; database exists")
                                              .arg(existing.name()));
        QVERIFY(!status.hasShown(QStringLiteral("Database created: ") + existing.name()));
    } else {
        // Nothing reached the server: there are no boxes and no status messages at all.
        QCOMPARE(responder->count(), 0);
        QVERIFY(status.messages().isEmpty());
    }
}

void TestSchemaActions::functionWizardRefusals_data()
{
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("selectConnection");
    QTest::addColumn<QString>("text");

    // With a connection open and nothing selected, the same database message appears as for a
    // selected connection item. The "not connected" message appears only when a closed connection
    // is selected.
    QTest::newRow("nothing selected") << false << false << "Please select a connection or database first.";
    QTest::newRow("not connected") << false << true << "Please connect to the selected connection first.";
    QTest::newRow("connection item without a database")
        << true << true << "Please select a database or a table within a database.";
    QTest::newRow("nothing selected, a connection open")
        << true << false << "Please select a database or a table within a database.";
}

void TestSchemaActions::functionWizardRefusals()
{
    QFETCH(bool, connect);
    QFETCH(bool, selectConnection);
    QFETCH(QString, text);
    // Only the rows that connect need a test server; the other rows run without one.
    if (connect)
        PELVOR_REQUIRE_SERVER();

    MainWindow window;
    window.show();
    QTreeWidgetItem* item = nullptr;
    if (connect) {
        item = connectedItem(window);
        QVERIFY(item);
    } else {
        // The item is added but never connected.
        item = window.addConnectionItem(PelvorTest::serverConnectionInfo());
    }
    ConnectionTree* tree = PelvorTest::treeOf(window);
    tree->setCurrentItem(selectConnection ? item : nullptr);
    // Passing nullptr clears the current item, and the comparison confirms the tree took the
    // selection.
    QCOMPARE(tree->currentItem(), selectConnection ? item : nullptr);

    PelvorTest::ModalResponder responder;
    window.handleFunctionClicked();
    // Exactly one box, the refusal, is expected for every row.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().className, QStringLiteral("QMessageBox"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QCOMPARE(responder.last().title, QStringLiteral("Function"));
    QCOMPARE(responder.last().text, text);
}

void TestSchemaActions::functionWizardOpensForTheDatabase()
{
    PELVOR_SCRATCH_DATABASE(db);
    MainWindow window;
    window.show();
    QTreeWidgetItem* item = connectedItem(window);
    QVERIFY(item);
    QTreeWidgetItem* database = nullptr;
    // The scratch database is looked up by name among the listed children; if the name appears
    // twice, the last match wins.
    for (int i = 0; i < item->childCount(); ++i) {
        if (item->child(i)->text(0) == db.name())
            database = item->child(i);
    }
    QVERIFY(database);
    PelvorTest::treeOf(window)->setCurrentItem(database);

    PelvorTest::ModalResponder responder;
    window.handleFunctionClicked();
    QCOMPARE(responder.count(), 1);
    // Here the one modal the responder sees is the wizard itself, not a warning.
    QCOMPARE(responder.last().className, QStringLiteral("FunctionWizard"));
    QCOMPARE(responder.last().title, QStringLiteral("Function Wizard"));
}

// Backup warns without a current item, without an open connection and
// without a database; on a database, or a table within one, it opens the
// backup window of that database.
void TestSchemaActions::backupAction_data()
{
    QTest::addColumn<QString>("select"); // "", "connection", "database", "table"
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");

    QTest::newRow("no item") << "" << true << "QMessageBox" << "Please select a connection or database first.";
    // Unlike the function action, the backup action's message for a closed connection asks to test
    // or connect.
    QTest::newRow("closed connection") << "connection" << false << "QMessageBox"
                                       << "Please test/connect to the database first.";
    QTest::newRow("connection item") << "connection" << true << "QMessageBox"
                                     << "Please select a database or a table within a database to backup.";
    QTest::newRow("database item") << "database" << true << "BackupDialog" << "";
    QTest::newRow("table item") << "table" << true << "BackupDialog" << "";
}

void TestSchemaActions::backupAction()
{
    QFETCH(QString, select);
    QFETCH(bool, connect);
    QFETCH(QString, className);
    QFETCH(QString, text);
    PELVOR_SCRATCH_DATABASE(db);

    MainWindow window;
    window.show();
    QTreeWidgetItem* item = nullptr;
    if (connect) {
        item = connectedItem(window);
        QVERIFY(item);
    } else {
        item = window.addConnectionItem(PelvorTest::serverConnectionInfo());
    }
    // An empty `select` leaves no current item; every other row starts from the connection item.
    QTreeWidgetItem* current = select.isEmpty() ? nullptr : item;
    if (select == QLatin1String("database") || select == QLatin1String("table")) {
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == db.name())
                current = item->child(i);
        }
        // This fails when the scratch database is not listed under the connection.
        QVERIFY(current != item);
        if (select == QLatin1String("table")) {
            // The table child exists only in the tree, not on the server; the dialog title
            // expected below still names the parent database.
            auto* table = new QTreeWidgetItem(current, {QStringLiteral("t")});
            table->setData(0, Qt::UserRole, 2);
            current = table;
        }
    }
    PelvorTest::treeOf(window)->setCurrentItem(current);

    PelvorTest::ModalResponder responder;
    window.handleBackupClicked();
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().className, className);
    if (className == QLatin1String("QMessageBox")) {
        QCOMPARE(responder.last().icon, QMessageBox::Warning);
        QCOMPARE(responder.last().title, QStringLiteral("Backup"));
        QCOMPARE(responder.last().text, text);
    } else {
        // Both the database row and the table row expect the title of the scratch database.
        QCOMPARE(responder.last().title, QStringLiteral("Database Backup - ") + db.name());
    }
}

PELVOR_TEST_MAIN(TestSchemaActions)
#include "tst_schemaactions.moc"
