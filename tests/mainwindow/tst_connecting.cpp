/*
 * Drives the main window's connection tree through connecting, failing, cancelling, disconnecting,
 * relisting and closing. It runs against the shared test server, a SilentServer that accepts
 * sockets but never answers, and an ssh tunnel. Each test builds its own MainWindow with a
 * ModalResponder that answers queued boxes and counts every box shown. The test acts by double
 * clicks or direct handler calls, then waits on the status text, the item's icon and children, and
 * bridgesOf(window); a QPointer held on a bridge turns null once that bridge is deleted. Long
 * statements are held with SLEEP and ended from an AdminConnection by KILL QUERY.
 */
#include "testmain.h"

#include "modalresponder.h"
#include "runningstatement.h"
#include "silentserver.h"
#include "storedprofiles.h"
#include "testserver.h"
#include "testssh.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/worktabs.h"
#include "widgets/connectiondialog.h"
#include "widgets/thememanager.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QtConcurrent>


#include <memory>

namespace {

using PelvorTest::bridgesOf;
using PelvorTest::childTexts;
using PelvorTest::SilentServer;
using PelvorTest::statusOf;
using PelvorTest::treeOf;

// The databases of a listing that no other test creates or drops: the
// server's own schemas and this test's scratch database. Tests run in
// parallel against one server, so anything else may come and go.
QStringList stableDatabases(const QStringList& names, const QString& ownDatabase)
{
    // These are the server's system schemas. The kept names stay in input order, so a comparison
    // still checks the server's listing order.
    static const QStringList serverSchemas = {QStringLiteral("information_schema"), QStringLiteral("mysql"),
                                              QStringLiteral("performance_schema"), QStringLiteral("sys")};
    QStringList kept;
    for (const QString& name : names) {
        if (name == ownDatabase || serverSchemas.contains(name))
            kept.append(name);
    }
    return kept;
}

// Rasterises the icon at 16x16 in one fixed format, so two icons compare equal exactly when their
// pixels do, whatever their cache keys.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resourceIcon(const QString& name)
{
    // Renders an icon from the :/icons resources the same way as the tree's icons, so the two can
    // be compared.
    return iconImage(QIcon(QStringLiteral(":/icons/") + name));
}

// A double click on the item's row, as the user makes it.
void doubleClick(ConnectionTree* tree, QTreeWidgetItem* item)
{
    // Scrolls first so the item's rectangle lies inside the viewport. The events then go through
    // the tree's own double-click handling rather than a direct handler call.
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// True when the item's icon is replaced within the time: the spinner turns.
bool iconKeepsChanging(const QTreeWidgetItem* item, int withinMs = 1000)
{
    // Each icon set on the item carries its own cache key. Polling every 10 ms sees a spinner
    // frame change; a steady icon runs out the deadline and the function returns false.
    const qint64 before = item->icon(0).cacheKey();
    QDeadlineTimer deadline(withinMs);
    while (!deadline.hasExpired()) {
        QTest::qWait(10);
        if (item->icon(0).cacheKey() != before)
            return true;
    }
    return false;
}

} // namespace

class TestConnecting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void connectListsTheDatabases();
    void failedConnectShowsTheBridgeError_data();
    void failedConnectShowsTheBridgeError();
    void cancelledConnectShowsNoBox();
    void otherRowsStartNothing_data();
    void otherRowsStartNothing();
    void aSecondDoubleClickWhileConnectingStartsNothing();
    void disconnectDuringConnect();
    void reconnectAfterDisconnectDuringConnect();
    void twoConnectsShareTheSpinner();
    void disconnectDuringDatabaseListing();
    void relistKeepsListedDatabasesAndTabsForgetTheRest();
    void disconnectWhileALongQueryRuns_data();
    void disconnectWhileALongQueryRuns();
    void closingTheWindowDuringConnect();
    void closingTheWindowWhileAQueryRuns();
    void connectThroughSshTunnel_data();
    void connectThroughSshTunnel();
    void unsavedPasswordIsAskedForEachConnect();
};

// Sets the application names and the theme once for all tests, before any window is built.
void TestConnecting::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    ThemeManager::instance()->applyTheme(qApp);
}

void TestConnecting::connectListsTheDatabases()
{
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::ModalResponder responder;

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ConnectionTree* tree = treeOf(window);
    ConnectionInfo info = PelvorTest::serverConnectionInfo();
    info.displayName = QStringLiteral("Local test server");
    QTreeWidgetItem* item = window.addConnectionItem(info);

    // Checked right after the click: the status and the single bridge exist before the server has
    // answered.
    doubleClick(tree, item);
    // The progress text names the host, not the profile.
    QCOMPARE(statusOf(window), QStringLiteral("Connecting to ") + info.host + QStringLiteral("..."));
    QCOMPARE(bridgesOf(window).size(), 1);

    // "Databases loaded." marks the end of the listing; no box may have appeared on the way.
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(window), QStringLiteral("Databases loaded."), 15000);
    QCOMPARE(responder.count(), 0);

    // The server's list in its order, less what tests running beside this
    // one create and drop meanwhile.
    auto withoutOtherScratch = [&db](const QStringList& names) { return stableDatabases(names, db.name()); };
    QStringList expected;
    const auto rows = db.admin().query(QStringLiteral("SHOW DATABASES"));
    for (const PelvorTest::Row& row : rows)
        expected.append(QString::fromUtf8(row.value(0)));
    expected = withoutOtherScratch(expected);
    QVERIFY(expected.contains(db.name()));
    QVERIFY(expected.contains(QStringLiteral("information_schema")));
    // Both sides are filtered alike, so a scratch database that another test makes or drops
    // between the two reads cannot fail the comparison.
    QCOMPARE(withoutOtherScratch(childTexts(item)), expected);
    const QImage databaseIcon = resourceIcon(QStringLiteral("database.svg"));
    // Each child is a database item with data in Qt::UserRole and the database icon.
    for (int i = 0; i < item->childCount(); ++i) {
        QCOMPARE(treeItemKind(item->child(i)), int(DatabaseItemKind));
        QVERIFY(item->child(i)->data(0, Qt::UserRole).isValid());
        QCOMPARE(iconImage(item->child(i)->icon(0)), databaseIcon);
    }
    QVERIFY(item->isExpanded());
    QCOMPARE(iconImage(item->icon(0)), resourceIcon(QStringLiteral("connection_active.svg")));
    // The active icon holds still, so no spinner was left turning after the listing.
    QVERIFY(!iconKeepsChanging(item, 200));

    // Statements of the user's session (a query tab's) show in the status
    // bar; the program's own do not.
    QPointer<DatabaseBridge> bridge = bridgesOf(window).value(0);
    QVERIFY(bridge);
    QVERIFY(bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 1 AS probe"))).error.isEmpty());
    QTRY_COMPARE(statusOf(window), QStringLiteral("[SQL]: SELECT 1 AS probe"));
    QVERIFY(bridge->programSession()->executeNativeQuerySync(QStringLiteral("SELECT 2 AS program_probe")).error.isEmpty());
    // A statement told would have been posted before the call returned.
    QCoreApplication::processEvents();
    QCOMPARE(statusOf(window), QStringLiteral("[SQL]: SELECT 1 AS probe"));

    // With its databases listed, a double click only folds and unfolds.
    doubleClick(tree, item);
    QVERIFY(!item->isExpanded());
    doubleClick(tree, item);
    QVERIFY(item->isExpanded());
    QTest::qWait(100);
    // The same single bridge remains; folding and unfolding started no connect and no relisting.
    QCOMPARE(bridgesOf(window), QList<DatabaseBridge*>{bridge.data()});
    QCOMPARE(statusOf(window), QStringLiteral("[SQL]: SELECT 1 AS probe"));
    QCOMPARE(withoutOtherScratch(childTexts(item)), expected);
}

void TestConnecting::failedConnectShowsTheBridgeError_data()
{
    QTest::addColumn<QString>("passwordSuffix");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("serverMessage");

    // A wrong password is the right one with a suffix, and the unknown schema is named in the
    // profile. Each row names text the server's error must contain.
    QTest::newRow("wrong password") << QStringLiteral("-wrong") << QString() << QStringLiteral("Access denied");
    QTest::newRow("unknown schema") << QString() << QStringLiteral("pelvor_no_such_schema")
                                    << QStringLiteral("Unknown database");
}

void TestConnecting::failedConnectShowsTheBridgeError()
{
    QFETCH(QString, passwordSuffix);
    QFETCH(QString, database);
    QFETCH(QString, serverMessage);
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ModalResponder responder;

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ConnectionInfo info = PelvorTest::serverConnectionInfo(database);
    info.password += passwordSuffix;
    QTreeWidgetItem* item = window.addConnectionItem(info);

    doubleClick(treeOf(window), item);
    // The box appears only once the attempt has failed; wait up to 15 s for it.
    QVERIFY(responder.waitForCount(1, 15000));
    const auto box = responder.last();
    QCOMPARE(box.title, QStringLiteral("Connection Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.startsWith(QStringLiteral("Connection error: ")), qPrintable(box.text));
    QVERIFY2(box.text.contains(serverMessage), qPrintable(box.text));

    // After the failure the item has its closed icon and no children, and its bridge is deleted.
    QTRY_COMPARE(statusOf(window), QStringLiteral("Connection failed."));
    QCOMPARE(iconImage(item->icon(0)), resourceIcon(QStringLiteral("connection.svg")));
    QCOMPARE(item->childCount(), 0);
    QTRY_VERIFY(bridgesOf(window).isEmpty());
    QVERIFY(!iconKeepsChanging(item, 200));
    QCOMPARE(responder.count(), 1);

    // Closed again: the next double click is a new attempt with a new bridge.
    doubleClick(treeOf(window), item);
    // Counted straight after the click: the new attempt already has its own bridge.
    QCOMPARE(bridgesOf(window).size(), 1);
    QVERIFY(responder.waitForCount(2, 15000));
    QTRY_VERIFY(bridgesOf(window).isEmpty());
}

void TestConnecting::cancelledConnectShowsNoBox()
{
    SilentServer server;
    QVERIFY(server.isListening());
    PelvorTest::ModalResponder responder;

    MainWindow window;
    QTreeWidgetItem* item = window.addConnectionItem(server.profile());
    // startConnect returns the item's new bridge while the SilentServer holds its handshake
    // unanswered.
    QPointer<DatabaseBridge> bridge = PelvorTest::startConnect(window, item);
    QTRY_COMPARE(server.acceptedCount(), 1);
    QVERIFY(bridge);

    // The cancel alone ends the attempt, while the listener still holds it.
    bridge->cancelConnection();
    // A cancel through the bridge ends with "Connection cancelled." and no box. A disconnect
    // through the window, as in disconnectDuringConnect, leaves the progress text instead.
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(window), QStringLiteral("Connection cancelled."), 5000);
    QTRY_VERIFY(bridge.isNull());
    QCOMPARE(iconImage(item->icon(0)), resourceIcon(QStringLiteral("connection.svg")));
    // The short wait gives a late box time to show before the count is checked.
    QTest::qWait(50);
    QCOMPARE(responder.count(), 0);
}

void TestConnecting::otherRowsStartNothing_data()
{
    QTest::addColumn<QString>("row");
    QTest::newRow("group") << QStringLiteral("group");
    QTest::newRow("placeholder") << QStringLiteral("placeholder");
}

void TestConnecting::otherRowsStartNothing()
{
    QFETCH(QString, row);
    SilentServer server;
    QVERIFY(server.isListening());
    PelvorTest::ModalResponder responder;

    MainWindow window;
    ConnectionInfo info = server.profile();
    // A group name puts the connection under a group row, which is connection->parent().
    info.group = QStringLiteral("Servers");
    QTreeWidgetItem* connection = window.addConnectionItem(info);
    QTreeWidgetItem* target = connection->parent();
    // The placeholder is a plain child that carries only the listing's loading text.
    if (row == QLatin1String("placeholder"))
        target = new QTreeWidgetItem(connection, QStringList{QStringLiteral("Loading databases...")});
    QVERIFY(target);

    const QString statusBefore = statusOf(window);
    // Neither kind of row starts a connect: after 200 ms there is no accepted socket, no bridge
    // and an unchanged status.
    window.handleItemDoubleClicked(target, 0);
    QTest::qWait(200);
    QCOMPARE(server.acceptedCount(), 0);
    QVERIFY(bridgesOf(window).isEmpty());
    QCOMPARE(statusOf(window), statusBefore);
}

void TestConnecting::aSecondDoubleClickWhileConnectingStartsNothing()
{
    SilentServer server;
    QVERIFY(server.isListening());
    PelvorTest::ModalResponder responder;

    MainWindow window;
    QTreeWidgetItem* item = window.addConnectionItem(server.profile());
    window.handleItemDoubleClicked(item, 0);
    QTRY_COMPARE(server.acceptedCount(), 1);
    // The second double click lands while the first handshake is still held by the server.
    window.handleItemDoubleClicked(item, 0);
    QTest::qWait(300);
    QCOMPARE(server.acceptedCount(), 1);
    QCOMPARE(bridgesOf(window).size(), 1);

    // The one attempt fails once, with one box.
    server.closeAll();
    QVERIFY(responder.waitForCount(1, 15000));
    QTRY_COMPARE(statusOf(window), QStringLiteral("Connection failed."));
    QTRY_VERIFY(bridgesOf(window).isEmpty());
    // The wait gives a second box time to show, had the second double click started one.
    QTest::qWait(100);
    QCOMPARE(responder.count(), 1);
}

void TestConnecting::disconnectDuringConnect()
{
    SilentServer server;
    QVERIFY(server.isListening());
    PelvorTest::ModalResponder responder;

    MainWindow window;
    QTreeWidgetItem* item = window.addConnectionItem(server.profile());
    QPointer<DatabaseBridge> bridge = PelvorTest::startConnect(window, item);
    QTRY_COMPARE(server.acceptedCount(), 1);
    // The turning spinner shows the attempt is in progress before it is dropped.
    QVERIFY(iconKeepsChanging(item));
    QVERIFY(bridge);

    // The cancel ends the handshake the listener never answers; the bridge
    // goes once its connect task has ended.
    window.disconnectItem(item);
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isNull(), 5000);
    QTest::qWait(100);
    // The abandoned result shows nothing and the spinner has stopped.
    QCOMPARE(responder.count(), 0);
    // The status keeps the progress text for the profile's host: a dropped attempt posts neither a
    // failure nor a cancel.
    QCOMPARE(statusOf(window), QStringLiteral("Connecting to 127.0.0.1..."));
    QVERIFY(!iconKeepsChanging(item, 200));
    QCOMPARE(item->childCount(), 0);
}

void TestConnecting::reconnectAfterDisconnectDuringConnect()
{
    SilentServer server;
    QVERIFY(server.isListening());
    PelvorTest::ModalResponder responder;

    MainWindow window;
    QTreeWidgetItem* item = window.addConnectionItem(server.profile());
    QPointer<DatabaseBridge> first = PelvorTest::startConnect(window, item);
    QTRY_COMPARE(server.acceptedCount(), 1);

    // Disconnected and connected again at once: the first attempt ends on
    // its cancel, its result is dropped and the second goes on.
    window.disconnectItem(item);
    window.handleItemDoubleClicked(item, 0);
    // For a moment both bridges exist, because the first is still ending its cancelled handshake
    // when the second starts.
    QCOMPARE(bridgesOf(window).size(), 2);
    QTRY_COMPARE(server.acceptedCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 5000);
    // Once the first bridge is gone, only the second attempt remains, still spinning and silent.
    QCOMPARE(bridgesOf(window).size(), 1);
    QVERIFY(iconKeepsChanging(item));
    QCOMPARE(responder.count(), 0);
    QCOMPARE(statusOf(window), QStringLiteral("Connecting to 127.0.0.1..."));

    // The second is still in flight: another double click starts nothing.
    window.handleItemDoubleClicked(item, 0);
    QTest::qWait(300);
    QCOMPARE(server.acceptedCount(), 2);
    QCOMPARE(bridgesOf(window).size(), 1);

    // Closing the held socket fails the second attempt, which brings up the only box.
    server.closeAll();
    QVERIFY(responder.waitForCount(1, 15000));
    QCOMPARE(responder.last().title, QStringLiteral("Connection Error"));
    QTRY_COMPARE(statusOf(window), QStringLiteral("Connection failed."));
    QTRY_VERIFY(bridgesOf(window).isEmpty());
    QCOMPARE(iconImage(item->icon(0)), resourceIcon(QStringLiteral("connection.svg")));
}

void TestConnecting::twoConnectsShareTheSpinner()
{
    SilentServer server;
    QVERIFY(server.isListening());
    PelvorTest::ModalResponder responder;

    MainWindow window;
    QTreeWidgetItem* one = window.addConnectionItem(server.profile(QStringLiteral("one")));
    QTreeWidgetItem* two = window.addConnectionItem(server.profile(QStringLiteral("two")));
    const QImage closedIcon = resourceIcon(QStringLiteral("connection.svg"));

    window.handleItemDoubleClicked(one, 0);
    window.handleItemDoubleClicked(two, 0);
    QTRY_COMPARE(server.acceptedCount(), 2);
    QVERIFY(iconKeepsChanging(one));
    QVERIFY(iconKeepsChanging(two));
    QVERIFY(iconImage(one->icon(0)) != closedIcon);

    // One attempt ends; the other item keeps turning.
    server.closeClient(0);
    QVERIFY(responder.waitForCount(1, 15000));
    // Which accepted socket belongs to which item is not known, so the failed item is told apart
    // by its icon: exactly one icon is back to closed.
    QTRY_VERIFY((iconImage(one->icon(0)) == closedIcon) != (iconImage(two->icon(0)) == closedIcon));
    QTreeWidgetItem* stillConnecting = iconImage(one->icon(0)) == closedIcon ? two : one;
    QTreeWidgetItem* failed = stillConnecting == one ? two : one;
    QVERIFY(iconKeepsChanging(stillConnecting));
    QVERIFY(!iconKeepsChanging(failed, 200));

    // Ending the other socket returns both items to still, closed icons, with one box each.
    server.closeClient(1);
    QVERIFY(responder.waitForCount(2, 15000));
    QTRY_COMPARE(iconImage(stillConnecting->icon(0)), closedIcon);
    QVERIFY(!iconKeepsChanging(one, 200));
    QVERIFY(!iconKeepsChanging(two, 200));
}

void TestConnecting::disconnectDuringDatabaseListing()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ModalResponder responder;
    PelvorTest::AdminConnection admin;
    QVERIFY2(admin.isOpen(), qPrintable(admin.error()));

    MainWindow window;
    QTreeWidgetItem* item = window.addConnectionItem(PelvorTest::serverConnectionInfo());

    // Once connected, and before the listing starts, a statement takes the
    // bridge and holds it: the listing waits behind it.
    const QString hold = QStringLiteral("SELECT SLEEP(30) AS held_by_test");
    QPointer<DatabaseBridge> bridge;
    QByteArray holderId;
    QFuture<QueryResult> held;
    // Runs on the status text of a finished connect, before the listing query is sent. The bridge
    // check makes the hook run only once.
    connect(window.statusBar(), &QStatusBar::messageChanged, &window, [&](const QString& text) {
        if (text != QLatin1String("Connected. Loading databases...") || bridge)
            return;
        bridge = bridgesOf(window).value(0);
        held = bridge->executeNativeQuery(hold);
        // Blocks until the server shows the statement running and returns its id, which KILL QUERY
        // needs below.
        holderId = PelvorTest::waitForRunningStatement(admin, hold);
    });

    window.handleItemDoubleClicked(item, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!holderId.isEmpty(), 15000);
    // While the listing waits behind the held statement, the item shows only its placeholder.
    QCOMPARE(childTexts(item), QStringList{QStringLiteral("Loading databases...")});

    // The disconnect comes before the kill, so the listing's answer arrives only after the item
    // has let go of its bridge.
    window.disconnectItem(item);
    QVERIFY(admin.exec(QStringLiteral("KILL QUERY ") + QString::fromLatin1(holderId)));
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isNull(), 15000);
    QTest::qWait(100);

    // The list arrived for a bridge no longer the item's: nothing is filled.
    QCOMPARE(childTexts(item), QStringList{QStringLiteral("Loading databases...")});
    QVERIFY(statusOf(window) != QLatin1String("Databases loaded."));
    QCOMPARE(responder.count(), 0);
}

void TestConnecting::relistKeepsListedDatabasesAndTabsForgetTheRest()
{
    PELVOR_SCRATCH_DATABASE(db);
    // This second scratch database is listed now and dropped later, so relisting must remove its
    // item.
    PelvorTest::ScratchDatabase gone(QStringLiteral("gone"));
    QVERIFY2(gone.isValid(), qPrintable(gone.error()));
    PelvorTest::ModalResponder responder;
    MainWindow window;
    QTreeWidgetItem* item = window.addConnectionItem(PelvorTest::serverConnectionInfo());
    QPointer<DatabaseBridge> bridge = PelvorTest::connectAndList(window, item);
    QVERIFY(bridge);
    const auto childNamed = [item](const QString& name) -> QTreeWidgetItem* {
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == name)
                return item->child(i);
        }
        return nullptr;
    };
    QTreeWidgetItem* kept = childNamed(db.name());
    QVERIFY(kept);
    QVERIFY(childNamed(gone.name()));
    // A table listed under the kept database, unfolded.
    auto* table = new QTreeWidgetItem(kept, QStringList{QStringLiteral("t")});
    // A hand-made table child under the kept database shows whether relisting keeps an item
    // together with its children and its unfolded state.
    setTreeItemKind(table, TableItemKind);
    kept->setExpanded(true);

    // Tabs know the items they were opened from by their identity.
    const quint64 keptId = WorkTabs::identity(kept);
    const quint64 goneId = WorkTabs::identity(childNamed(gone.name()));
    const quint64 connectionId = WorkTabs::identity(item);

    // Through a bridge that is not the item's: nothing happens.
    DatabaseBridge stranger;
    const QStringList before = PelvorTest::childTexts(item);
    // The stranger bridge is not the item's, so the call must leave the children untouched.
    window.relistDatabases(item, &stranger, QStringLiteral("Refreshed %1 databases"));
    QCOMPARE(PelvorTest::childTexts(item), before);
    QCOMPARE(childNamed(db.name()), kept);

    // One database goes and another comes behind the window's back.
    QVERIFY(db.admin().exec(QStringLiteral("DROP DATABASE ") + gone.quotedName()));
    PelvorTest::ScratchDatabase made(QStringLiteral("made"));
    QVERIFY2(made.isValid(), qPrintable(made.error()));

    PelvorTest::StatusRecorder status(window);
    // The message template receives the new number of children as %1.
    window.relistDatabases(item, bridge, QStringLiteral("Refreshed %1 databases"));
    // The listed databases stay while the list is read.
    QCOMPARE(PelvorTest::childTexts(item), before);
    QCOMPARE(WorkTabs::identity(item), connectionId);

    QTRY_VERIFY_WITH_TIMEOUT(!status.messages().isEmpty(), 15000);
    // Exactly one status message appears, with %1 filled with the child count after the relist.
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Refreshed %1 databases").arg(item->childCount())});
    QVERIFY(PelvorTest::childTexts(item).contains(made.name()));
    QVERIFY(!PelvorTest::childTexts(item).contains(gone.name()));
    // The database listed again is the same item, as it was.
    QCOMPARE(childNamed(db.name()), kept);
    // The kept item keeps its identity, so tabs opened from it still find it.
    QCOMPARE(WorkTabs::identity(kept), keptId);
    QVERIFY(kept->isExpanded());
    QCOMPARE(PelvorTest::childTexts(kept), QStringList{QStringLiteral("t")});
    // No new item passes for the deleted one, whatever its address.
    for (int i = 0; i < item->childCount(); ++i) {
        QCOMPARE(treeItemKind(item->child(i)), int(DatabaseItemKind));
        QVERIFY(WorkTabs::identity(item->child(i)) != goneId);
    }
    QVERIFY(item->isExpanded());
    QCOMPARE(responder.count(), 0);
}

// The first row uses the bridge's own executeNativeQuery. The second uses a QtConcurrent task on
// programSession that holds a UseGuard taken from the bridge.
void TestConnecting::disconnectWhileALongQueryRuns_data()
{
    QTest::addColumn<bool>("throughUseGuard");
    QTest::newRow("the bridge's own query") << false;
    QTest::newRow("a task holding a use") << true;
}

void TestConnecting::disconnectWhileALongQueryRuns()
{
    QFETCH(bool, throughUseGuard);
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ModalResponder responder;
    PelvorTest::AdminConnection admin;
    QVERIFY2(admin.isOpen(), qPrintable(admin.error()));

    MainWindow window;
    QTreeWidgetItem* item = window.addConnectionItem(PelvorTest::serverConnectionInfo());
    QPointer<DatabaseBridge> bridge = PelvorTest::connectAndList(window, item);
    QVERIFY(bridge);

    const QString statement = QStringLiteral("SELECT SLEEP(30) AS long_query_%1").arg(int(throughUseGuard));
    QFuture<QueryResult> running;
    if (throughUseGuard) {
        // The guard is copied into the task; this copy leaves scope at the end of the branch, so
        // afterwards only the task's copy holds the use.
        DatabaseBridge::UseGuard use = bridge->acquireUse();
        QVERIFY(use);
        running = QtConcurrent::run([use, statement] { return use.bridge()->programSession()->executeNativeQuerySync(statement); });
    } else {
        running = bridge->executeNativeQuery(statement);
    }
    const QByteArray id = PelvorTest::waitForRunningStatement(admin, statement);
    QVERIFY(!id.isEmpty());

    // After the disconnect the bridge stays alive while its statement runs, and the future is
    // still open 200 ms later.
    window.disconnectItem(item);
    QTest::qWait(200);
    QVERIFY(bridge);
    QVERIFY(!running.isFinished());

    // Killing the query lets the statement end; only then is the bridge deleted and the future
    // finished, with no box shown. The session id then leaves the server's process list.
    QVERIFY(admin.exec(QStringLiteral("KILL QUERY ") + QString::fromLatin1(id)));
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isNull(), 15000);
    QVERIFY(running.isFinished());
    QCOMPARE(responder.count(), 0);
    // The connection itself went with the bridge.
    QTRY_VERIFY(admin.scalar(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = ")
                             + QString::fromLatin1(id))
                    .isNull());
}

void TestConnecting::closingTheWindowDuringConnect()
{
    SilentServer server;
    QVERIFY(server.isListening());
    PelvorTest::ModalResponder responder;

    // Held in a unique_ptr so that reset() deletes the window at a chosen moment, timed by the
    // clock.
    auto window = std::make_unique<MainWindow>();
    QTreeWidgetItem* item = window->addConnectionItem(server.profile());
    QPointer<DatabaseBridge> bridge = PelvorTest::startConnect(*window, item);
    QTRY_COMPARE(server.acceptedCount(), 1);
    QVERIFY(bridge);

    // The handshake the listener never answers is cancelled: the window
    // goes at once, not after the connect time-out.
    QElapsedTimer clock;
    clock.start();
    // reset deletes the window synchronously; the bridge must be gone when it returns, and the 5 s
    // bound separates a cancelled handshake from one left to time out.
    window.reset();
    QVERIFY(bridge.isNull());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(50);
    QCOMPARE(responder.count(), 0);
}

void TestConnecting::closingTheWindowWhileAQueryRuns()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ModalResponder responder;
    PelvorTest::AdminConnection admin;
    QVERIFY2(admin.isOpen(), qPrintable(admin.error()));

    auto window = std::make_unique<MainWindow>();
    QTreeWidgetItem* item = window->addConnectionItem(PelvorTest::serverConnectionInfo());
    QPointer<DatabaseBridge> bridge = PelvorTest::connectAndList(*window, item);
    QVERIFY(bridge);

    // One second is short enough for the window's deletion to wait out the statement.
    const QString statement = QStringLiteral("SELECT SLEEP(1) AS closing_window");
    DatabaseBridge::UseGuard use = bridge->acquireUse();
    QVERIFY(use);
    // The guard is moved into the task, so the task alone keeps the bridge in use.
    QFuture<QueryResult> running =
        QtConcurrent::run([use = std::move(use), statement] { return use.bridge()->programSession()->executeNativeQuerySync(statement); });
    QVERIFY(!PelvorTest::waitForRunningStatement(admin, statement).isEmpty());

    // The window waits for the query, which ends normally on its bridge.
    window.reset();
    // When reset returns, the bridge is gone and the task has already finished.
    QVERIFY(bridge.isNull());
    QVERIFY(running.isFinished());
    const QueryResult result = running.result();
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.rows.size(), 1);
    // SLEEP returns 0 when it runs to its end, so a single row holding 0 shows the statement was
    // not cut short.
    QCOMPARE(result.rows.at(0).value(0).toLongLong(), 0);
}

void TestConnecting::connectThroughSshTunnel_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("password") << QStringLiteral("Password");
    QTest::newRow("public key") << QStringLiteral("Public Key");
}

void TestConnecting::connectThroughSshTunnel()
{
    QFETCH(QString, method);
    PELVOR_REQUIRE_SSH();
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::ModalResponder responder;

    MainWindow window;
    ConnectionInfo directInfo = PelvorTest::serverConnectionInfo();
    directInfo.displayName = QStringLiteral("direct");
    ConnectionInfo tunnelInfo = PelvorTest::sshConnectionInfo(method);
    tunnelInfo.displayName = QStringLiteral("through ssh");
    QTreeWidgetItem* direct = window.addConnectionItem(directInfo);
    QTreeWidgetItem* tunnelled = window.addConnectionItem(tunnelInfo);

    // The direct connection is listed first, so the tunnelled listing can be compared with it.
    window.handleItemDoubleClicked(direct, 0);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(window), QStringLiteral("Databases loaded."), 15000);
    window.handleItemDoubleClicked(tunnelled, 0);
    QCOMPARE(statusOf(window), QStringLiteral("Connecting to ") + tunnelInfo.host + QStringLiteral("..."));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(window), QStringLiteral("Databases loaded."), 20000);
    QCOMPARE(responder.count(), 0);

    // The same server seen both ways lists the same databases.
    auto withoutOtherScratch = [&db](const QStringList& names) { return stableDatabases(names, db.name()); };
    QVERIFY(childTexts(tunnelled).contains(db.name()));
    QCOMPARE(withoutOtherScratch(childTexts(tunnelled)), withoutOtherScratch(childTexts(direct)));
    QCOMPARE(iconImage(tunnelled->icon(0)), resourceIcon(QStringLiteral("connection_active.svg")));

    // Exactly one ssh child process runs, the one the tunnelled connection started.
    const QList<qint64> ssh = PelvorTest::childProcesses("ssh");
    QCOMPARE(ssh.size(), 1);

    // A disconnect takes the tunnel down with the bridge.
    QPointer<DatabaseBridge> tunnelBridge;
    // The tunnelled bridge is the one whose connection info has useSsh set.
    for (DatabaseBridge* bridge : bridgesOf(window)) {
        if (bridge->connectionInfo().useSsh)
            tunnelBridge = bridge;
    }
    QVERIFY(tunnelBridge);
    window.disconnectItem(tunnelled);
    QTRY_VERIFY_WITH_TIMEOUT(tunnelBridge.isNull(), 10000);
    QTRY_VERIFY(PelvorTest::processGone(ssh.first()));
    // The direct connection is untouched and keeps its bridge.
    QCOMPARE(bridgesOf(window).size(), 1);
}

// "Save password" unticked: the file never holds the password; each connect
// asks for it, and only that connection keeps it.
void TestConnecting::unsavedPasswordIsAskedForEachConnect()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::clearStoredProfiles();
    ConnectionInfo server = PelvorTest::serverConnectionInfo();
    server.displayName = QStringLiteral("Asks");
    QVERIFY(!server.password.isEmpty());
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Made in the connection dialog, password typed, the box unticked.
    responder.queueDialog([server](QDialog* dialog) {
        static_cast<ConnectionDialog*>(dialog)->setConnectionInfo(server);
        dialog->findChild<QCheckBox*>(QStringLiteral("savePasswordCheck"))->setChecked(false);
        return int(QDialog::Accepted);
    });
    // Runs the connection dialog through the responder, then stores the new profile.
    window.handleNewConnection();
    QCOMPARE(responder.last().className, QStringLiteral("ConnectionDialog"));
    // The stored profile has an empty password and savePassword set to false.
    const QJsonArray stored = PelvorTest::decodedConnectionFile();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).toObject().value(QLatin1String("password")).toString(), QString());
    QCOMPARE(stored.at(0).toObject().value(QLatin1String("savePassword")), QJsonValue(false));
    QTreeWidgetItem* item = PelvorTest::connectionItemNamed(treeOf(window), server.displayName);
    QVERIFY(item);
    // The profile held for the tree item has no password either.
    QVERIFY(window.profileOf(item).password.isEmpty());

    // Queues a prompt answer that types the given password and accepts.
    auto answerPrompt = [&responder](const QString& password) {
        responder.queueDialog([password](QDialog* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(password);
            return int(QDialog::Accepted);
        });
    };

    // Cancelled: no connect starts.
    responder.queueDialogResult(QDialog::Rejected);
    window.handleItemDoubleClicked(item, 0);
    QCOMPARE(responder.last().className, QStringLiteral("PasswordPromptDialog"));
    QCOMPARE(responder.last().title, QStringLiteral("Connect to Asks"));
    // Cancelling the prompt ends with "Connection cancelled." and no bridge.
    QCOMPARE(statusOf(window), QStringLiteral("Connection cancelled."));
    QVERIFY(bridgesOf(window).isEmpty());

    // Answered: it connects, and the password lives in that bridge only.
    answerPrompt(server.password);
    QPointer<DatabaseBridge> bridge = PelvorTest::connectAndList(window, item);
    QVERIFY2(bridge, qPrintable(statusOf(window) + QLatin1Char(' ') + responder.last().text));
    QCOMPARE(bridge->connectionInfo().password, server.password);
    QVERIFY(window.profileOf(item).password.isEmpty());
    // Connecting left the stored file unchanged.
    QCOMPARE(PelvorTest::decodedConnectionFile(), stored);

    // The next connection asks again; a wrong answer is the server's to refuse.
    const int asked = responder.count();
    window.disconnectItem(item);
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isNull(), 10000);
    answerPrompt(server.password + QStringLiteral("-wrong"));
    window.handleItemDoubleClicked(item, 0);
    // asked + 2 covers the prompt and then the server's error box.
    QVERIFY(responder.waitForCount(asked + 2, 15000));
    QCOMPARE(responder.seen().at(asked).className, QStringLiteral("PasswordPromptDialog"));
    QCOMPARE(responder.last().title, QStringLiteral("Connection Error"));
    QVERIFY2(responder.last().text.contains(QLatin1String("Access denied")), qPrintable(responder.last().text));
}

PELVOR_TEST_MAIN(TestConnecting)
#include "tst_connecting.moc"
