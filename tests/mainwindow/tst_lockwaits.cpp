#include "testmain.h"

#include "bridgefixture.h"
#include "eventloopturns.h"
#include "limitedaccount.h"
#include "livegrid.h"
#include "modalresponder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "core/serveroperation.h"
#include "core/usersession.h"
#include "grid/datatableviewer.h"
#include "mainwindow/tabledropper.h"
#include "mainwindow/tablerenamer.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

#include <memory>

using PelvorTest::LiveGrid;
using PelvorTest::ModalResponder;

// Commands of the program's own that a query tab's lock holds up (a drop
// or rename from the tree, a page of the table) wait off the program's
// session, say what they wait for, and stop; the connection's other work
// goes on meanwhile.
class TestLockWaits : public QObject
{
    Q_OBJECT

private slots:
    void refusingWait_data();
    void refusingWait();
    void schemaCommandWaitsBeside_data();
    void schemaCommandWaitsBeside();
    void pageWaitsBeside_data();
    void pageWaitsBeside();
};

namespace {

// What the query tab holds, and what lets go of it.
struct Hold
{
    QStringList statements;
    QString release;
};

Hold holdNamed(const QString& name)
{
    if (name == QLatin1String("LOCK TABLES WRITE"))
        return {{QStringLiteral("LOCK TABLES t WRITE")}, QStringLiteral("UNLOCK TABLES")};
    return {{QStringLiteral("START TRANSACTION"), QStringLiteral("INSERT INTO t VALUES (3)")},
            QStringLiteral("COMMIT")};
}

// A bridge on the test server, or on a fresh account that may hold two
// connections (taken by the program's and the query tab's sessions).
std::unique_ptr<DatabaseBridge> bridgeWith(PelvorTest::ScratchDatabase& db, int connections,
                                           std::unique_ptr<PelvorTest::LimitedAccount>& account, QString* error)
{
    if (connections == 0)
        return PelvorTest::connectedGridBridge();
    account = std::make_unique<PelvorTest::LimitedAccount>(db, connections);
    if (!account->isCreated()) {
        *error = account->error();
        return nullptr;
    }
    auto bridge = std::make_unique<DatabaseBridge>();
    if (!account->connectWithUserSession(*bridge, QString(), error))
        return nullptr;
    return bridge;
}

QWidget* lockWaitBox()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (widget->objectName() == QLatin1String("lockWaitBox") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QString lockWaitBoxText()
{
    QWidget* box = lockWaitBox();
    auto* label = box ? box->findChild<QLabel*>(QStringLiteral("lockWaitText")) : nullptr;
    return label ? label->text() : QString();
}

QString overlayText(const LiveGrid& grid)
{
    auto* label = grid.overlay->findChild<QLabel*>(QStringLiteral("loaderLabel"));
    return grid.overlay->isVisible() && label ? label->text() : QString();
}

const QString kOwnLocks = QStringLiteral(" A query tab of this connection holds table locks (LOCK TABLES or FLUSH "
                                         "TABLES): what it ends there (COMMIT, ROLLBACK, UNLOCK TABLES) lets this go "
                                         "on.");
const QString kOwnTransaction = QStringLiteral(" A query tab of this connection holds an open transaction: what it "
                                               "ends there (COMMIT, ROLLBACK, UNLOCK TABLES) lets this go on.");
const QString kMetadataWait = QStringLiteral("Waiting for a lock held by another session (for example an open "
                                             "transaction, LOCK TABLES or FLUSH TABLES ... FOR EXPORT in a query "
                                             "tab): Waiting for table metadata lock...");

} // namespace

void TestLockWaits::refusingWait_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("sent");

    QTest::newRow("plain") << "DROP TABLE `d`.`t`" << "SET STATEMENT lock_wait_timeout = 0 FOR DROP TABLE `d`.`t`";
    QTest::newRow("its own SET STATEMENT")
        << "SET STATEMENT foreign_key_checks = 0 FOR DROP TABLE `d`.`t`"
        << "SET STATEMENT lock_wait_timeout = 0, foreign_key_checks = 0 FOR DROP TABLE `d`.`t`";
}

// One SET STATEMENT: the server takes no second one in front of it.
void TestLockWaits::refusingWait()
{
    QFETCH(QString, statement);
    QFETCH(QString, sent);
    QCOMPARE(ServerOperation::refusingWait(statement), sent);
}

void TestLockWaits::schemaCommandWaitsBeside_data()
{
    QTest::addColumn<QString>("command");    // "drop" or "rename"
    QTest::addColumn<QString>("hold");       // what the query tab holds
    QTest::addColumn<QString>("end");        // "stop" or "release"
    QTest::addColumn<int>("connections");    // the account's limit, 0 for none
    QTest::addColumn<QByteArray>("tables");  // the database's tables afterwards

    QTest::newRow("drop, LOCK TABLES WRITE, Stop") << "drop" << "LOCK TABLES WRITE" << "stop" << 0 << QByteArray("t,u");
    QTest::newRow("drop, open transaction, released")
        << "drop" << "open transaction" << "release" << 0 << QByteArray("u");
    QTest::newRow("rename, LOCK TABLES WRITE, released")
        << "rename" << "LOCK TABLES WRITE" << "release" << 0 << QByteArray("t2,u");
    QTest::newRow("rename, open transaction, Stop") << "rename" << "open transaction" << "stop" << 0
                                                    << QByteArray("t,u");
    QTest::newRow("drop, LOCK TABLES WRITE, Stop, two connections")
        << "drop" << "LOCK TABLES WRITE" << "stop" << 2 << QByteArray("t,u");
    QTest::newRow("rename, open transaction, released, two connections")
        << "rename" << "open transaction" << "release" << 2 << QByteArray("t2,u");
}

void TestLockWaits::schemaCommandWaitsBeside()
{
    QFETCH(QString, command);
    QFETCH(QString, hold);
    QFETCH(QString, end);
    QFETCH(int, connections);
    QFETCH(QByteArray, tables);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT) ENGINE=InnoDB; CREATE TABLE u (id INT); "
                                           "INSERT INTO t VALUES (1), (2)")));
    std::unique_ptr<PelvorTest::LimitedAccount> account;
    QString error;
    const std::unique_ptr<DatabaseBridge> bridge = bridgeWith(db, connections, account, &error);
    QVERIFY2(bridge, qPrintable(error));

    const Hold held = holdNamed(hold);
    UserSession* tab = bridge->userSession();
    const auto letGo = qScopeGuard([tab, held] { tab->executeNativeQuerySync(UserSql(held.release)); });
    for (const QString& statement : held.statements)
        QVERIFY2(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(statement)).error.isEmpty(),
                 qPrintable(tab->lastError()));

    QWidget window;
    window.show();
    ModalResponder responder;
    bool done = false;
    if (command == QLatin1String("drop")) {
        responder.queueDialogAction([](QDialog* dialog) {
            dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
            dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
        });
        TableDropper dropper(&window, bridge.get(), db.name(), [] {});
        dropper.dropTable(QStringLiteral("t"), [&done] { done = true; });
    } else {
        responder.queueText(QStringLiteral("t2"));
        TableRenamer::askAndRename(&window, bridge.get(), db.name(), QStringLiteral("t"),
                                   [&done](const QString&) { done = true; }, [] {});
    }

    // A box says what the command waits for, with a Stop.
    const QString doing = command == QLatin1String("drop") ? QStringLiteral("Dropping table 't'...")
                                                           : QStringLiteral("Renaming table 't'...");
    const QString own = hold == QLatin1String("LOCK TABLES WRITE") ? kOwnLocks : kOwnTransaction;
    QTRY_COMPARE_WITH_TIMEOUT(lockWaitBoxText(), doing + QLatin1Char('\n') + kMetadataWait + own, 10000);
    auto* stop = lockWaitBox()->findChild<QPushButton*>(QStringLiteral("lockWaitStopButton"));
    QVERIFY(stop && stop->isEnabled());
    // The box wears the theme from the moment it shows, follows a switch, and
    // its wrapped text keeps the room the new style needs.
    const bool wasDark = ThemeManager::instance()->isDark();
    const auto themeBack = qScopeGuard([wasDark] { ThemeManager::instance()->setIsDark(wasDark); });
    for (bool dark : {wasDark, !wasDark, wasDark}) {
        ThemeManager::instance()->setIsDark(dark);
        QWidget* box = lockWaitBox();
        const QImage shown = box->grab().toImage();
        QCOMPARE(shown.pixelColor(2, 2), QColor(themeColor(bgSurface)));
        auto* label = box->findChild<QLabel*>(QStringLiteral("lockWaitText"));
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
    }
    // The window goes on while the command waits.
    PelvorTest::EventLoopTurns turns([&done] { return !done; });
    QVERIFY(turns.waitForTurns(20));

    if (connections == 0) {
        // The program's session is free: the tree reads the tables meanwhile.
        const QFuture<QList<QString>> listed = bridge->getTables(db.name());
        QTRY_VERIFY_WITH_TIMEOUT(listed.isFinished(), 10000);
        QCOMPARE(listed.result(), (QList<QString>{QStringLiteral("t"), QStringLiteral("u")}));
        QVERIFY(lockWaitBox());
        QVERIFY(!done);
    }

    if (end == QLatin1String("stop")) {
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(responder.waitForCount(2)); // the question, then the box
        QCOMPARE(responder.last().title,
                 command == QLatin1String("drop") ? QStringLiteral("Drop Stopped") : QStringLiteral("Rename Stopped"));
        QCOMPARE(responder.last().text,
                 command == QLatin1String("drop")
                     ? QStringLiteral("The drop of table 't' was stopped before the server made it: the table is as "
                                      "it was.")
                     : QStringLiteral("The rename of table 't' to 't2' was stopped before the server made it: the "
                                      "table is as it was."));
        QVERIFY(!done);
    } else {
        QVERIFY(tab->executeNativeQuerySync(UserSql(held.release)).error.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QCOMPARE(responder.count(), 1); // the question only
    }
    QTRY_VERIFY(!lockWaitBox());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM "
                                              "information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()")),
             tables);
}

void TestLockWaits::pageWaitsBeside_data()
{
    QTest::addColumn<bool>("firstPage");  // the tab opens on the locked table; else Refresh
    QTest::addColumn<QString>("end");     // "stop" or "release"
    QTest::addColumn<int>("connections"); // the account's limit, 0 for none

    QTest::newRow("first page, Stop") << true << "stop" << 0;
    QTest::newRow("first page, released") << true << "release" << 0;
    QTest::newRow("later page, Stop") << false << "stop" << 0;
    QTest::newRow("later page, released, two connections") << false << "release" << 2;
}

void TestLockWaits::pageWaitsBeside()
{
    QFETCH(bool, firstPage);
    QFETCH(QString, end);
    QFETCH(int, connections);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10)); CREATE TABLE u (id "
                                           "INT PRIMARY KEY); INSERT INTO t VALUES (1, 'a'), (2, 'b'); INSERT INTO "
                                           "u VALUES (7)")));
    std::unique_ptr<PelvorTest::LimitedAccount> account;
    QString error;
    const std::unique_ptr<DatabaseBridge> bridge = bridgeWith(db, connections, account, &error);
    QVERIFY2(bridge, qPrintable(error));
    ModalResponder responder;

    LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    if (!firstPage)
        QVERIFY(grid.open());
    UserSession* tab = bridge->userSession();
    const auto letGo = qScopeGuard([tab] { tab->executeNativeQuerySync(UserSql(QStringLiteral("UNLOCK TABLES"))); });
    QVERIFY(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(QStringLiteral("LOCK TABLES t WRITE"))).error.isEmpty());
    QVERIFY(db.admin().exec(QStringLiteral("SELECT 1"))); // the admin's own session is not the tab's
    if (firstPage)
        QVERIFY(grid.showActive());
    else
        grid.button(QStringLiteral("Refresh Data"))->click();

    QTRY_COMPARE_WITH_TIMEOUT(overlayText(grid), QStringLiteral("Loading data...\n") + kMetadataWait + kOwnLocks, 10000);
    auto* stop = grid.overlay->findChild<QPushButton*>(QStringLiteral("writeStopButton"));
    QVERIFY(stop && !stop->isHidden() && stop->isEnabled());
    PelvorTest::EventLoopTurns turns([&grid] { return !overlayText(grid).isEmpty(); });
    QVERIFY(turns.waitForTurns(20));

    if (connections == 0) {
        // Another table's page of the same connection loads meanwhile.
        LiveGrid other(bridge.get(), db.name(), QStringLiteral("u"));
        QVERIFY(other.open());
        QCOMPARE(other.cell(0, 0), QVariant(qint64(7)));
        QVERIFY(!overlayText(grid).isEmpty());
    }

    if (end == QLatin1String("stop")) {
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(grid.settled());
        QCOMPARE(grid.status.last().at(0).toString(),
                 QStringLiteral("The page was not read: it was stopped while it waited for a lock."));
        QVERIFY(tab->executeNativeQuerySync(UserSql(QStringLiteral("UNLOCK TABLES"))).error.isEmpty());
        QVERIFY(grid.reload());
    } else {
        QVERIFY(tab->executeNativeQuerySync(UserSql(QStringLiteral("UNLOCK TABLES"))).error.isEmpty());
        QVERIFY(grid.settled());
    }
    QVERIFY(stop->isHidden());
    QCOMPARE(grid.cell(1, 1), QVariant(QStringLiteral("b")));
    QCOMPARE(responder.count(), 0);
}

PELVOR_TEST_MAIN(TestLockWaits)
#include "tst_lockwaits.moc"
