#include "testmain.h"

#include "modalresponder.h"
#include "storedprofiles.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "core/thememanager.h"
#include "mainwindow/dropdatabasedialog.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/treeitemcommands.h"
#include "sql/sqlquoting.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

using PelvorTest::runTreeMenu;
using PelvorTest::settle;
using PelvorTest::statusOf;

namespace {

QString quoted(const QString& name)
{
    return QLatin1Char('`') + escapeIdentifier(name) + QLatin1Char('`');
}

QString qualified(const QString& database, const QString& table)
{
    return quoted(database) + QLatin1Char('.') + quoted(table);
}

QStringList tablesOf(PelvorTest::AdminConnection& admin, const QString& database)
{
    QStringList names;
    const auto rows = admin.query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                 "TABLE_SCHEMA = %1 ORDER BY TABLE_NAME")
                                      .arg(sqlNameLiteral(database)));
    for (const PelvorTest::Row& row : rows)
        names.append(QString::fromUtf8(row.value(0)));
    return names;
}

bool databaseExists(PelvorTest::AdminConnection& admin, const QString& database)
{
    return !admin.scalar(QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1")
                             .arg(sqlNameLiteral(database)))
                .isNull();
}

QList<PelvorTest::Row> rowsOf(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    return admin.query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(qualified(database, table)));
}

// Answers the drop-database dialog with `typed`; it closes with Delete only
// when Delete is enabled for that text.
void queueDropConfirmation(PelvorTest::ModalResponder& responder, const QString& typed)
{
    responder.queueDialog([typed](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("confirmationEdit"))->setText(typed);
        auto* deleteButton = dialog->findChild<QPushButton*>(QStringLiteral("deleteButton"));
        return int(deleteButton->isEnabled() ? QDialog::Accepted : QDialog::Rejected);
    });
}

// A window with connections to the test server, each connected and listed.
struct ConnectedWindow
{
    explicit ConnectedWindow(const QStringList& names)
    {
        window.show();
        for (const QString& name : names) {
            ConnectionInfo info = PelvorTest::serverConnectionInfo();
            info.displayName = name;
            QTreeWidgetItem* item = window.addConnectionItem(info);
            connections.append(item);
            bridges.append(PelvorTest::connectAndList(window, item));
        }
    }

    bool ready() const
    {
        for (const auto& bridge : bridges) {
            if (!bridge)
                return false;
        }
        return true;
    }

    QTreeWidgetItem* database(int connection, const QString& name) const
    {
        QTreeWidgetItem* item = connections.value(connection);
        for (int i = 0; item && i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == name)
                return item->child(i);
        }
        return nullptr;
    }

    // The database's tables listed under its item, as a double click lists them.
    QTreeWidgetItem* table(int connection, const QString& db, const QString& name)
    {
        QTreeWidgetItem* databaseItem = database(connection, db);
        if (!databaseItem)
            return nullptr;
        if (databaseItem->childCount() == 0) {
            PelvorTest::StatusRecorder status(window);
            window.handleItemDoubleClicked(databaseItem, 0);
            if (!status.waitFor(QStringLiteral("Tables loaded.")))
                return nullptr;
        }
        for (int i = 0; i < databaseItem->childCount(); ++i) {
            if (databaseItem->child(i)->text(0) == name)
                return databaseItem->child(i);
        }
        return nullptr;
    }

    // A work tab as the window adds them; the page itself is a plain widget.
    QPointer<QWidget> addTab(const QString& type, int connection, const QString& db, const QString& table = QString(),
                             QTreeWidgetItem* item = nullptr)
    {
        // When the window already holds such a tab (a database's own page
        // opens with its listing) it keeps that one and deletes the new page:
        // the tab it focuses is the one to follow.
        const QPointer<QWidget> page = new QWidget;
        window.focusOrAddTab(page, db + QLatin1Char('/') + table, type, db, table, item, connections.value(connection));
        if (page)
            return page;
        return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->currentWidget();
    }

    int tabCount() const { return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->count(); }

    MainWindow window;
    QList<QTreeWidgetItem*> connections;
    QList<QPointer<DatabaseBridge>> bridges;
};

} // namespace

class TestDatabaseMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void menus_data();
    void menus();
    void dropConfirmationNeedsTheExactName_data();
    void dropConfirmationNeedsTheExactName();
    void namesAreQuoted_data();
    void namesAreQuoted();
    void duplicate_data();
    void duplicate();
    void truncateThroughTheMenu();
    void dropDatabaseClosesOnlyItsTabs();
    void closeDatabaseLeavesOtherConnections();
};

void TestDatabaseMenus::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    ThemeManager::instance()->applyTheme(qApp);
}

void TestDatabaseMenus::init()
{
    PelvorTest::clearStoredProfiles();
}

void TestDatabaseMenus::menus_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("openTab");
    QTest::addColumn<QStringList>("entries");

    const QStringList database{"Refresh",     "Execute SQL File... (disabled)", "Dump SQL File... (disabled)",
                               "New Table...", "Paste Tables (disabled)",        "|",
                               "Drop Database..."};
    QTest::newRow("database, page closed") << "database" << "" << (QStringList{"Open Database"} + database);
    QTest::newRow("database, page open") << "database" << "db_info" << (QStringList{"Close Database"} + database);
    QTest::newRow("database, only another connection's page open")
        << "database" << "other db_info" << (QStringList{"Open Database"} + database);

    const QStringList table{"Design Table",
                            "New Table",
                            "Copy Table (disabled)",
                            "Paste Tables (disabled)",
                            "|",
                            "Drop Table (disabled)",
                            "Truncate Table",
                            "Duplicate Table",
                            "|",
                            "Export Wizard (disabled)",
                            "Import Wizard (disabled)",
                            "Dump SQL File (disabled)",
                            "|",
                            "Rename Table (disabled)",
                            "Refresh"};
    QTest::newRow("table, no tab") << "table" << "" << (QStringList{"Open Table"} + table);
    QTest::newRow("table, data tab") << "table" << "table_data" << (QStringList{"Close Table"} + table);
    QTest::newRow("table, design tab only") << "table" << "table_design" << (QStringList{"Close Table"} + table);
}

void TestDatabaseMenus::menus()
{
    QFETCH(QString, item);
    QFETCH(QString, openTab);
    QFETCH(QStringList, entries);
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualified(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one"), QStringLiteral("other")});
    QVERIFY(f.ready());
    QTreeWidgetItem* clicked = item == QLatin1String("database") ? f.database(0, scratch.name())
                                                                 : f.table(0, scratch.name(), QStringLiteral("t"));
    QVERIFY(clicked);
    if (openTab == QLatin1String("db_info"))
        f.addTab(openTab, 0, scratch.name());
    else if (openTab == QLatin1String("other db_info"))
        f.addTab(QStringLiteral("db_info"), 1, scratch.name());
    else if (!openTab.isEmpty())
        f.addTab(openTab, 0, scratch.name(), QStringLiteral("t"), clicked);

    QCOMPARE(runTreeMenu(f.window, clicked), entries);
    QCOMPARE(responder.count(), 0);
}

void TestDatabaseMenus::dropConfirmationNeedsTheExactName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("the name") << "shop" << true;
    QTest::newRow("another case") << "Shop" << false;
    QTest::newRow("a trailing blank") << "shop " << false;
    QTest::newRow("a leading blank") << " shop" << false;
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("a prefix") << "sho" << false;
}

void TestDatabaseMenus::dropConfirmationNeedsTheExactName()
{
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    DropDatabaseDialog dialog(QStringLiteral("shop"));
    auto* deleteButton = dialog.findChild<QPushButton*>(QStringLiteral("deleteButton"));
    QVERIFY(!deleteButton->isEnabled());
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("confirmationEdit"));
    QCOMPARE(field->placeholderText(), QStringLiteral("Enter database name here"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(field, typed);
    QCOMPARE(deleteButton->isEnabled(), enabled);
    // Delete accepts only while enabled.
    QTest::mouseClick(deleteButton, Qt::LeftButton);
    QCOMPARE(dialog.result() == QDialog::Accepted, enabled);
}

void TestDatabaseMenus::namesAreQuoted_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("new table") << "new table";
    QTest::newRow("duplicate") << "duplicate";
    QTest::newRow("truncate") << "truncate";
    QTest::newRow("drop database") << "drop database";
}

void TestDatabaseMenus::namesAreQuoted()
{
    QFETCH(QString, command);
    PELVOR_REQUIRE_SERVER();
    // A bystander, and a database whose name would, unquoted, end the
    // statement and drop the bystander.
    PelvorTest::ScratchDatabase bystander(QStringLiteral("by"));
    QVERIFY2(bystander.isValid(), qPrintable(bystander.error()));
    PelvorTest::ScratchDatabase target(QStringLiteral("t"), PelvorTest::ScratchDatabase::Create,
                                       QStringLiteral("'\\`;DROP DATABASE `") + bystander.name());
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    PelvorTest::AdminConnection& admin = target.admin();
    const QString table = QStringLiteral("t`a'b\\c");
    for (const QString& db : {target.name(), bystander.name()}) {
        QVERIFY2(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualified(db, table))), qPrintable(admin.error()));
        QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1), (2)").arg(qualified(db, table))));
    }

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    TableCommands commands(&f.window, f.bridges.first(), target.name());
    const QString typed = QStringLiteral(" n`e'w\\");
    if (command == QLatin1String("new table")) {
        responder.queueText(typed);
        QCOMPARE(commands.createTable(), typed);
        QCOMPARE(tablesOf(admin, target.name()), (QStringList{typed, table}));
    } else if (command == QLatin1String("duplicate")) {
        responder.queueText(typed);
        QCOMPARE(commands.duplicateTable(table, true), typed);
        QCOMPARE(responder.last().title, QStringLiteral("Duplicate Table"));
        QCOMPARE(tablesOf(admin, target.name()), (QStringList{typed, table}));
        QCOMPARE(rowsOf(admin, target.name(), typed).size(), 2);
    } else if (command == QLatin1String("truncate")) {
        responder.queueButton(QMessageBox::Yes);
        QVERIFY(commands.truncateTable(table));
        QCOMPARE(rowsOf(admin, target.name(), table).size(), 0);
    } else {
        queueDropConfirmation(responder, target.name());
        QVERIFY(commands.dropDatabase());
        QVERIFY(!databaseExists(admin, target.name()));
    }
    // The other database is as it was.
    QVERIFY(databaseExists(admin, bystander.name()));
    QCOMPARE(tablesOf(admin, bystander.name()), QStringList{table});
    QCOMPARE(rowsOf(admin, bystander.name(), table).size(), 2);
    QVERIFY(responder.last().title != QStringLiteral("Error"));
}

void TestDatabaseMenus::duplicate_data()
{
    QTest::addColumn<bool>("withData");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<int>("copiedRows");
    QTest::addColumn<QString>("error");
    QTest::newRow("structure and data") << true << "src_copy" << 3 << "";
    QTest::newRow("structure only") << false << "src_copy" << 0 << "";
    QTest::newRow("existing name") << true << "other" << -1 << "Failed to create table structure: ";
}

void TestDatabaseMenus::duplicate()
{
    QFETCH(bool, withData);
    QFETCH(QString, copy);
    QFETCH(int, copiedRows);
    QFETCH(QString, error);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, name VARCHAR(20))")
                           .arg(qualified(scratch.name(), "src"))));
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'a'), (2, NULL), (3, 'c')")
                           .arg(qualified(scratch.name(), "src"))));
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (x INT)").arg(qualified(scratch.name(), "other"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QTreeWidgetItem* source = f.table(0, scratch.name(), QStringLiteral("src"));
    QVERIFY(source);
    responder.queueText(copy);
    PelvorTest::StatusRecorder status(f.window);
    TreeItemCommands(&f.window).duplicateTable(source, withData);
    QCOMPARE(responder.seen().first().text, QStringLiteral("Enter name for the copy:"));
    QCOMPARE(responder.seen().first().value, QStringLiteral("src_copy"));

    if (!error.isEmpty()) {
        QCOMPARE(responder.count(), 2);
        QCOMPARE(responder.last().title, QStringLiteral("Error"));
        QVERIFY2(responder.last().text.startsWith(error) && responder.last().text.size() > error.size(),
                 qPrintable(responder.last().text));
        QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("other")).size(), 0);
        return;
    }
    QCOMPARE(responder.count(), 1);
    QVERIFY(status.waitFor(QStringLiteral("Table 'src' duplicated to '%1'").arg(copy)));
    QCOMPARE(rowsOf(admin, scratch.name(), copy).size(), copiedRows);
    if (withData)
        QCOMPARE(rowsOf(admin, scratch.name(), copy), rowsOf(admin, scratch.name(), QStringLiteral("src")));
    // The database's tables are listed again, the copy among them.
    QVERIFY(status.waitFor(QStringLiteral("Tables loaded.")));
    QVERIFY(f.table(0, scratch.name(), copy));
}

void TestDatabaseMenus::truncateThroughTheMenu()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualified(scratch.name(), "t"))));
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1), (2)").arg(qualified(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QTreeWidgetItem* table = f.table(0, scratch.name(), QStringLiteral("t"));
    QVERIFY(table);

    // No keeps the rows.
    responder.queueButton(QMessageBox::No);
    runTreeMenu(f.window, table, QStringLiteral("Truncate Table"));
    QCOMPARE(responder.last().title, QStringLiteral("Truncate Table"));
    QCOMPARE(responder.last().text,
             QStringLiteral("Are you sure you want to TRUNCATE table 't'?\n\nAll data will be permanently deleted!"));
    QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("t")).size(), 2);

    responder.queueButton(QMessageBox::Yes);
    runTreeMenu(f.window, table, QStringLiteral("Truncate Table"));
    QCOMPARE(responder.count(), 2);
    QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("t")).size(), 0);
    QCOMPARE(statusOf(f.window), QStringLiteral("Table truncated."));
}

void TestDatabaseMenus::dropDatabaseClosesOnlyItsTabs()
{
    PELVOR_SCRATCH_DATABASE(doomed);
    PelvorTest::ScratchDatabase kept(QStringLiteral("kept"));
    QVERIFY2(kept.isValid(), qPrintable(kept.error()));
    QVERIFY(doomed.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualified(doomed.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one"), QStringLiteral("other")});
    QVERIFY(f.ready());
    QTreeWidgetItem* table = f.table(0, doomed.name(), QStringLiteral("t"));
    QVERIFY(table);
    const QPointer<QWidget> page = f.addTab(QStringLiteral("db_info"), 0, doomed.name());
    const QPointer<QWidget> data = f.addTab(QStringLiteral("table_data"), 0, doomed.name(), QStringLiteral("t"), table);
    const QPointer<QWidget> keptPage = f.addTab(QStringLiteral("db_info"), 0, kept.name());
    const QPointer<QWidget> otherConnection = f.addTab(QStringLiteral("db_info"), 1, doomed.name());
    QCOMPARE(f.tabCount(), 4);

    // A wrong name drops nothing.
    queueDropConfirmation(responder, doomed.name().toUpper());
    runTreeMenu(f.window, f.database(0, doomed.name()), QStringLiteral("Drop Database..."));
    QCOMPARE(responder.last().title, QStringLiteral("Drop Database"));
    QVERIFY(databaseExists(doomed.admin(), doomed.name()));
    QCOMPARE(f.tabCount(), 4);

    PelvorTest::StatusRecorder status(f.window);
    queueDropConfirmation(responder, doomed.name());
    runTreeMenu(f.window, f.database(0, doomed.name()), QStringLiteral("Drop Database..."));
    QVERIFY(!databaseExists(doomed.admin(), doomed.name()));
    QCOMPARE(status.messages().value(0), QStringLiteral("Database dropped: ") + doomed.name());
    settle();
    QVERIFY(!page);
    QVERIFY(!data);
    QVERIFY(keptPage);
    QVERIFY(otherConnection);
    QCOMPARE(f.tabCount(), 2);
    // The connection is listed again, without the database.
    QTRY_VERIFY(!PelvorTest::childTexts(f.connections[0]).contains(QStringLiteral("Loading databases...")));
    QVERIFY(!f.database(0, doomed.name()));
    QVERIFY(f.database(0, kept.name()));
    QVERIFY(f.database(1, doomed.name()));
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Database dropped: ") + doomed.name()});
    QCOMPARE(responder.count(), 2);
}

void TestDatabaseMenus::closeDatabaseLeavesOtherConnections()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one"), QStringLiteral("other")});
    QVERIFY(f.ready());
    const QPointer<QWidget> page = f.addTab(QStringLiteral("db_info"), 0, scratch.name());
    const QPointer<QWidget> query = f.addTab(QStringLiteral("query_editor"), 0, scratch.name());
    const QPointer<QWidget> otherPage = f.addTab(QStringLiteral("db_info"), 1, scratch.name());

    const QStringList entries = runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Close Database"));
    QCOMPARE(entries.value(0), QStringLiteral("Close Database"));
    QCOMPARE(statusOf(f.window), QStringLiteral("Database %1 closed.").arg(scratch.name()));
    settle();
    QVERIFY(!page);
    QVERIFY(!query);
    QVERIFY(otherPage);
    QCOMPARE(f.tabCount(), 1);
    QCOMPARE(runTreeMenu(f.window, f.database(1, scratch.name())).value(0), QStringLiteral("Close Database"));
    QCOMPARE(runTreeMenu(f.window, f.database(0, scratch.name())).value(0), QStringLiteral("Open Database"));
    QCOMPARE(responder.count(), 0);
}

PELVOR_TEST_MAIN(TestDatabaseMenus)
#include "tst_databasemenus.moc"
