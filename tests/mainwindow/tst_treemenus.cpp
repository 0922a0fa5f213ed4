/*
 * Drives the connection tree's context menu in MainWindow through Qt Test. It checks which entries
 * each kind of row offers, and what Refresh, Rename Group, Delete Group, Disconnect and Delete
 * Connection do to the tree, the stored profiles, the groups setting, open tabs and live bridges.
 * Each test builds its own MainWindow after init() has cleared stored profiles. Answers to message
 * boxes are queued on a ModalResponder before the menu runs, and the test then checks how many
 * boxes it saw and their titles and texts. A SilentServer, which accepts a connect but never
 * answers, holds a connect in progress; other tests need a real server and a scratch database.
 * settle() runs before each check that a tab's or bridge's QPointer has gone null.
 */
#include "testmain.h"

#include "modalresponder.h"
#include "runningstatement.h"
#include "silentserver.h"
#include "storedprofiles.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/connectionmanager.h"
#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/querywidget.h"
#include "grid/sqlcodeeditor.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/mainwindow.h"
#include "schema/tabledesigner.h"
#include "sqltext/sqlquoting.h"
#include "widgets/thememanager.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QtConcurrent>

using PelvorTest::childTexts;
using PelvorTest::runTreeMenu;
using PelvorTest::statusOf;
using PelvorTest::treeOf;
using PelvorTest::treeText;

using PelvorTest::settle;

namespace {

// Starts from the shared server's connection info and overrides only the display name and group.
// An empty group puts the connection at the top level: stored, ("outside") reads back as
// "outside@", and ("member", "Team") reads back as "member@Team".
ConnectionInfo serverProfile(const QString& name, const QString& group = QString())
{
    ConnectionInfo info = PelvorTest::serverConnectionInfo();
    info.displayName = name;
    info.group = group;
    return info;
}

// A work tab of a connection (none for null), added as the window adds them.
QPointer<QWidget> addTab(MainWindow& window, QTreeWidgetItem* connection, const QString& title)
{
    // The page has no parent of its own; focusOrAddTab takes it. The returned QPointer lets a test
    // see the page deleted once a command closes its tab.
    auto* page = new QWidget;
    // The connection item ties the tab to that connection, so Disconnect and Delete Connection
    // close only their own tabs. A tab with a null connection is still closed by a Refresh, as
    // refreshReloadsTheTree shows.
    window.focusOrAddTab(page, title, QStringLiteral("query_editor"), QString(), QString(), nullptr, connection);
    return page;
}

int tabCount(MainWindow& window)
{
    // Counts the open work tabs in the tab widget, which is found by its object name.
    return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->count();
}

// Makes the connection file unwritable: a folder stands where it goes.
void blockConnectionFile()
{
    const QString path = ConnectionManager::connectionsFilePath();
    // The file is removed first because mkpath does not replace an existing file. The folder it
    // then creates makes every later write to this path fail, until failedWritesAreReported
    // removes it again with rmdir.
    QFile::remove(path);
    QDir().mkpath(path);
}

// Runs a command that closes tabs from the tree's menu (Refresh from the
// empty area below the items, the others on `item`): its own question (all
// but Disconnect have one) is answered Yes, the question about the tabs'
// work `answer`.
void runClosingCommand(MainWindow& window, PelvorTest::ModalResponder& responder, const QString& command,
                       QTreeWidgetItem* item, int answer)
{
    // Disconnect asks nothing of its own, so only the unsaved-work answer is queued for it.
    // Answers are queued in the order the boxes appear: the command's confirmation first, then the
    // work question.
    if (command != QLatin1String("Disconnect"))
        responder.queueButton(QMessageBox::Yes);
    // The data tables carry the button as an int, so it is cast back here.
    responder.queueButton(QMessageBox::StandardButton(answer));
    if (command == QLatin1String("Refresh")) {
        // The empty area: the connection's databases (the server holds
        // other tests' too) would fill the tree when expanded.
        treeOf(window)->collapseAll();
        // y is 5 pixels above the viewport's bottom edge. With every row collapsed that point lies
        // below the last item, so the menu is the empty area's.
        runTreeMenu(window, QPoint(20, treeOf(window)->viewport()->height() - 5), command);
    } else {
        runTreeMenu(window, item, command);
    }
}

} // namespace

// Each private slot is a test; a slot ending in _data supplies rows to the test of the same name,
// and init() runs before every row.
class TestTreeMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void entries_data();
    void entries();
    void refreshReloadsTheTree_data();
    void refreshReloadsTheTree();
    void refreshWhileAConnectHangs();
    void renameGroupOpensTheEditor();
    void deleteGroupWhileAQueryRuns();
    void deleteGroupAnsweredNoKeepsEverything();
    void disconnectClosesOnlyItsConnectionsTabs();
    void unsavedWorkIsAskedAbout_data();
    void unsavedWorkIsAskedAbout();
    void queryTabsAreAskedAbout_data();
    void queryTabsAreAskedAbout();
    void deleteConnectionWhileConnecting();
    void failedWritesAreReported_data();
    void failedWritesAreReported();
};

void TestTreeMenus::initTestCase()
{
    // QSettings and QStandardPaths build their storage locations from these names, so stored
    // profiles and the groups setting land under them.
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    // The theme is applied once, on the application object, for all tests.
    ThemeManager::instance()->applyTheme(qApp);
}

void TestTreeMenus::init()
{
    // Each row starts with no stored profiles, so trees, files and settings from earlier rows
    // never leak in.
    PelvorTest::clearStoredProfiles();
}

void TestTreeMenus::entries_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("entries");

    // "|" stands for a separator in the list of entries that runTreeMenu returns.
    QTest::newRow("empty area") << "" << QStringList{"New Connection", "New Group", "|", "Refresh"};
    QTest::newRow("group") << "Team"
                           << QStringList{"New Connection", "New Group", "|", "Rename Group", "Delete Group", "Refresh"};
    // A closed connection offers Connect and Edit Connection. A connection that is still
    // connecting gets the same list as a connected one, so an unanswered connect already counts as
    // a connection for this menu.
    QTest::newRow("connection, not connected")
        << "closed" << QStringList{"Connect", "Refresh", "Edit Connection...", "|", "Delete Connection"};
    QTest::newRow("connection, connecting")
        << "connecting" << QStringList{"Disconnect", "New Database", "Refresh", "|", "Delete Connection"};
    QTest::newRow("connection, connected")
        << "connected" << QStringList{"Disconnect", "New Database", "Refresh", "|", "Delete Connection"};
    // The placeholder child row offers no menu at all.
    QTest::newRow("placeholder row") << "Loading databases..." << QStringList{};
}

void TestTreeMenus::entries()
{
    QFETCH(QString, row);
    QFETCH(QStringList, entries);
    // Only this row talks to the real server; the others use the SilentServer alone.
    if (row == QLatin1String("connected"))
        PELVOR_REQUIRE_SERVER();

    PelvorTest::SilentServer server;
    QVERIFY(server.isListening());
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // "closed" sits in group Team, so that group row exists for the "group" case.
    ConnectionInfo closed = server.profile(QStringLiteral("closed"));
    closed.group = QStringLiteral("Team");
    QTreeWidgetItem* closedItem = window.addConnectionItem(closed);
    QTreeWidgetItem* connecting = window.addConnectionItem(server.profile(QStringLiteral("connecting")));
    // This item is added in every row but is connected only in the "connected" row; otherwise it
    // stays a plain closed item.
    QTreeWidgetItem* connected = window.addConnectionItem(serverProfile(QStringLiteral("connected")));
    // A placeholder child under "closed", expanded so that findItems and the menu can reach it.
    new QTreeWidgetItem(closedItem, QStringList{QStringLiteral("Loading databases...")});
    closedItem->setExpanded(true);
    // The SilentServer accepts but never answers, so "connecting" stays in progress. Waiting for
    // one accepted socket makes sure the connect reached the server before any menu is read.
    QVERIFY(PelvorTest::startConnect(window, connecting));
    QTRY_COMPARE(server.acceptedCount(), 1);
    if (row == QLatin1String("connected"))
        QVERIFY(PelvorTest::connectAndList(window, connected));

    QStringList shown;
    if (row.isEmpty()) {
        // Below the last row.
        ConnectionTree* tree = treeOf(window);
        shown = runTreeMenu(window, QPoint(20, tree->viewport()->height() - 5));
    } else {
        // The recursive exact match also finds child rows such as the placeholder. Exactly one
        // match is required, so every row name used here must be unique in the tree.
        const auto items = treeOf(window)->findItems(row, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(items.size(), 1);
        shown = runTreeMenu(window, items.first());
    }
    QCOMPARE(shown, entries);
    // Opening a menu without choosing an entry must raise no box.
    QCOMPARE(responder.count(), 0);
}

void TestTreeMenus::refreshReloadsTheTree_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("status");
    // Refresh from the empty area reloads the tree and reports it. The group's Refresh reloads the
    // same way but leaves the status bar as it was, so "untouched" survives.
    QTest::newRow("empty area") << "" << "Connections refreshed.";
    QTest::newRow("group") << "Team" << "untouched";
}

void TestTreeMenus::refreshReloadsTheTree()
{
    QFETCH(QString, row);
    QFETCH(QString, status);
    // Only "stored" is in the connection file, so it is all a reload can bring back.
    PelvorTest::storeProfiles({serverProfile(QStringLiteral("stored"), QStringLiteral("Team"))});
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Not in the file: a reload forgets it.
    window.addConnectionItem(serverProfile(QStringLiteral("unsaved")));
    // A tab tied to no connection is still closed by the reload.
    const QPointer<QWidget> tab = addTab(window, nullptr, QStringLiteral("query"));
    // Seeds the status bar so the test can tell whether Refresh wrote a message of its own.
    window.statusBar()->showMessage(QStringLiteral("untouched"));

    if (row.isEmpty())
        runTreeMenu(window, QPoint(20, treeOf(window)->viewport()->height() - 5), QStringLiteral("Refresh"));
    else
        runTreeMenu(window, PelvorTest::topLevelItemNamed(treeOf(window), row), QStringLiteral("Refresh"));

    // Nothing was open: no question.
    QCOMPARE(responder.count(), 0);
    // treeText shows a child indented by two spaces under its group. The unsaved "unsaved"
    // connection is gone.
    QCOMPARE(treeText(treeOf(window)), (QStringList{QStringLiteral("Team"), QStringLiteral("  stored")}));
    QCOMPARE(statusOf(window), status);
    QCOMPARE(tabCount(window), 0);
    // The tab is checked only after settle(), and must then be deleted.
    settle();
    QVERIFY(!tab);
}

void TestTreeMenus::refreshWhileAConnectHangs()
{
    PelvorTest::SilentServer server;
    QVERIFY(server.isListening());
    // "other" is never connected, so "Silent"'s hanging connect is the only active connection that
    // Refresh asks about.
    PelvorTest::storeProfiles({server.profile(QStringLiteral("Silent")), serverProfile(QStringLiteral("other"))});
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTreeWidgetItem* silent = PelvorTest::connectionItemNamed(treeOf(window), QStringLiteral("Silent"));
    // Kept as a QPointer so the test can watch the bridge's deletion long after the tree forgot
    // it.
    QPointer<DatabaseBridge> bridge = PelvorTest::startConnect(window, silent);
    QVERIFY(bridge);
    // Waiting for the accept means the connect is really hanging on the server before Refresh
    // runs.
    QTRY_COMPARE(server.acceptedCount(), 1);

    // Answered No: nothing changes.
    responder.queueButton(QMessageBox::No);
    // Any active connection, even one still connecting, makes Refresh ask first.
    runTreeMenu(window, QPoint(20, treeOf(window)->viewport()->height() - 5), QStringLiteral("Refresh"));
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Refresh"));
    QCOMPARE(responder.last().text, QStringLiteral("Refreshing will disconnect all active connections. Continue?"));
    // isConnected already counts the unanswered connect, and the No answer leaves it in place.
    QVERIFY(window.isConnected(silent));

    responder.queueButton(QMessageBox::Yes);
    runTreeMenu(window, QPoint(20, treeOf(window)->viewport()->height() - 5), QStringLiteral("Refresh"));
    QCOMPARE(responder.count(), 2);
    // The tree is rebuilt from the stored profiles; the old "Silent" item is not used again.
    QCOMPARE(treeText(treeOf(window)), (QStringList{QStringLiteral("Silent"), QStringLiteral("other")}));
    // The rebuilt item is looked up by name; it is a different item from `silent`.
    QTreeWidgetItem* reloaded = PelvorTest::connectionItemNamed(treeOf(window), QStringLiteral("Silent"));
    QVERIFY(!window.isConnected(reloaded));
    QCOMPARE(statusOf(window), QStringLiteral("Connections refreshed."));

    // The abandoned connect ends on its cancel; only then does its bridge go,
    // and its late result changes nothing.
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isNull(), 10000);
    settle();
    // Once the abandoned connect has ended, the tree and status are still what the reload left.
    QCOMPARE(treeText(treeOf(window)), (QStringList{QStringLiteral("Silent"), QStringLiteral("other")}));
    QCOMPARE(statusOf(window), QStringLiteral("Connections refreshed."));
    QCOMPARE(responder.count(), 2);
    // No bridge of the window is left once the abandoned one has gone.
    QVERIFY(PelvorTest::bridgesOf(window).isEmpty());
}

void TestTreeMenus::renameGroupOpensTheEditor()
{
    PelvorTest::storeProfiles({serverProfile(QStringLiteral("member"), QStringLiteral("Team"))});
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTreeWidgetItem* group = PelvorTest::topLevelItemNamed(treeOf(window), QStringLiteral("Team"));

    // Rename Group opens an inline editor on the row and reports so on the status bar.
    runTreeMenu(window, group, QStringLiteral("Rename Group"));
    QCOMPARE(statusOf(window), QStringLiteral("Editing group name. Press Enter to confirm or Esc to cancel."));
    // The inline editor is the QLineEdit child of the tree's viewport.
    auto* editor = treeOf(window)->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("Crew"));
    QTest::keyClick(editor, Qt::Key_Return);
    // QTRY because the new name may reach the row only after the editor commits.
    QTRY_COMPARE(group->text(0), QStringLiteral("Crew"));
    // The rename rewrites both the member's stored group and the groups setting: "member@Team"
    // becomes "member@Crew".
    QCOMPARE(PelvorTest::storedProfileNames(), QStringList{QStringLiteral("member@Crew")});
    QCOMPARE(PelvorTest::groupsSetting(), QStringList{QStringLiteral("Crew")});
    QCOMPARE(responder.count(), 0);
}

void TestTreeMenus::deleteGroupWhileAQueryRuns()
{
    PELVOR_REQUIRE_SERVER();
    // A second session on the server, used to find the long statement and kill it later.
    PelvorTest::AdminConnection admin;
    QVERIFY2(admin.isOpen(), qPrintable(admin.error()));
    PelvorTest::storeProfiles({serverProfile(QStringLiteral("busy"), QStringLiteral("Team")),
                               serverProfile(QStringLiteral("idle"), QStringLiteral("Team")),
                               serverProfile(QStringLiteral("outside"))});
    // "Spare" has no members; it shows the group list keeps an empty group after another group is
    // deleted.
    PelvorTest::setGroupsSetting({QStringLiteral("Team"), QStringLiteral("Spare")});
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ConnectionTree* tree = treeOf(window);
    QTreeWidgetItem* busy = PelvorTest::connectionItemNamed(tree, QStringLiteral("busy"));
    QTreeWidgetItem* outside = PelvorTest::connectionItemNamed(tree, QStringLiteral("outside"));
    // Connects "busy" and lists its databases, so it has a live bridge.
    QPointer<DatabaseBridge> bridge = PelvorTest::connectAndList(window, busy);
    QVERIFY(bridge);
    const QPointer<QWidget> busyTab = addTab(window, busy, QStringLiteral("busy tab"));
    const QPointer<QWidget> outsideTab = addTab(window, outside, QStringLiteral("outside tab"));

    // A long task of another class holds the bridge.
    const QString statement = QStringLiteral("SELECT SLEEP(30) AS held_through_delete_group");
    // The guard is moved into the worker's lambda, so the worker holds a use of the bridge for the
    // whole 30-second query.
    DatabaseBridge::UseGuard use = bridge->acquireUse();
    QVERIFY(use);
    QFuture<QueryResult> running =
        QtConcurrent::run([use = std::move(use), statement] { return use.bridge()->programSession()->executeNativeQuerySync(statement); });
    // The server's thread id of the running statement, needed for KILL QUERY.
    const QByteArray threadId = PelvorTest::waitForRunningStatement(admin, statement);
    QVERIFY(!threadId.isEmpty());

    // A single Yes, for the delete confirmation: no tab has unsaved work, so no second question
    // follows.
    responder.queueButton(QMessageBox::Yes);
    runTreeMenu(window, PelvorTest::topLevelItemNamed(tree, QStringLiteral("Team")), QStringLiteral("Delete Group"));
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Delete Group"));
    QCOMPARE(responder.last().text, QStringLiteral("Are you sure you want to delete group 'Team' and all its connections?"));
    QCOMPARE(statusOf(window), QStringLiteral("Group deleted."));
    // Team and both its members are gone. "outside" and the empty "Spare" group remain.
    QCOMPARE(treeText(tree), (QStringList{QStringLiteral("outside"), QStringLiteral("Spare")}));
    // Only the ungrouped profile is left, with nothing after the "@".
    QCOMPARE(PelvorTest::storedProfileNames(), QStringList{QStringLiteral("outside@")});
    QCOMPARE(PelvorTest::groupsSetting(), QStringList{QStringLiteral("Spare")});
    settle();
    // busy's tab is closed, and outside's tab, tied to another connection, stays.
    QVERIFY(!busyTab);
    QVERIFY(outsideTab);
    QCOMPARE(tabCount(window), 1);

    // The bridge outlives the query that uses it, and goes when it ends.
    QTest::qWait(200);
    QVERIFY(bridge);
    QVERIFY(!running.isFinished());
    // Killing the query ends the statement. The worker then returns and its guard is released, and
    // the bridge must go within 15 s.
    QVERIFY(admin.exec(QStringLiteral("KILL QUERY ") + QString::fromLatin1(threadId)));
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isNull(), 15000);
    // By the time the bridge is gone, the query's future has finished too.
    QVERIFY(running.isFinished());
    QCOMPARE(responder.count(), 1);
}

void TestTreeMenus::deleteGroupAnsweredNoKeepsEverything()
{
    PelvorTest::storeProfiles({serverProfile(QStringLiteral("member"), QStringLiteral("Team"))});
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Snapshot of the tree, compared after the No answer.
    const QStringList before = treeText(treeOf(window));

    // No on the delete confirmation: the tree, the stored profile and the groups setting all stay
    // as they were.
    responder.queueButton(QMessageBox::No);
    runTreeMenu(window, PelvorTest::topLevelItemNamed(treeOf(window), QStringLiteral("Team")),
                QStringLiteral("Delete Group"));
    QCOMPARE(responder.count(), 1);
    QCOMPARE(treeText(treeOf(window)), before);
    QCOMPARE(PelvorTest::storedProfileNames(), QStringList{QStringLiteral("member@Team")});
    QCOMPARE(PelvorTest::groupsSetting(), QStringList{QStringLiteral("Team")});
}

void TestTreeMenus::disconnectClosesOnlyItsConnectionsTabs()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // These items are only added to the tree, not stored.
    QTreeWidgetItem* a = window.addConnectionItem(serverProfile(QStringLiteral("A")));
    QTreeWidgetItem* b = window.addConnectionItem(serverProfile(QStringLiteral("B")));
    QPointer<DatabaseBridge> bridgeA = PelvorTest::connectAndList(window, a);
    QPointer<DatabaseBridge> bridgeB = PelvorTest::connectAndList(window, b);
    QVERIFY(bridgeA && bridgeB);
    const QPointer<QWidget> tabOfA = addTab(window, a, QStringLiteral("t (a)"));
    // The central stack shows the tab widget while any tab is open.
    auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("centralStack"));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QCOMPARE(stack->currentWidget(), tabs);

    // B was connected last; its disconnect leaves A's tab alone.
    PelvorTest::StatusRecorder status(window);
    runTreeMenu(window, b, QStringLiteral("Disconnect"));
    QVERIFY(status.waitFor(QStringLiteral("Disconnected."), 5000));
    QTRY_VERIFY(bridgeB.isNull());
    QVERIFY(!window.isConnected(b));
    // Disconnect removes the connection's child rows and collapses it.
    QCOMPARE(b->childCount(), 0);
    QVERIFY(!b->isExpanded());
    settle();
    // B's disconnect closed no tab, because the only tab belongs to A.
    QVERIFY(tabOfA);
    QCOMPARE(tabCount(window), 1);
    QVERIFY(window.isConnected(a));
    QVERIFY(a->childCount() > 0);

    // A's disconnect closes its tab: the welcome page is back.
    window.statusBar()->clearMessage();
    PelvorTest::StatusRecorder statusOfA(window);
    runTreeMenu(window, a, QStringLiteral("Disconnect"));
    QVERIFY(statusOfA.waitFor(QStringLiteral("Disconnected."), 5000));
    settle();
    QVERIFY(!tabOfA);
    QTRY_VERIFY(bridgeA.isNull());
    // With no tab left, the stack shows another page.
    QVERIFY(stack->currentWidget() != tabs);
    // Both offer Connect again.
    QCOMPARE(runTreeMenu(window, a).value(0), QStringLiteral("Connect"));
    QCOMPARE(responder.count(), 0);
}

void TestTreeMenus::unsavedWorkIsAskedAbout_data()
{
    QTest::addColumn<QString>("command");   // "Disconnect", "Delete Connection", "Delete Group" or "Refresh" (the whole tree)
    QTest::addColumn<int>("answer");        // the button pressed on "Unsaved Changes"
    QTest::addColumn<QString>("designEdit"); // "comment" (savable) or "autoinc" (refused before sending)
    QTest::addColumn<bool>("tabsClose");
    QTest::addColumn<QString>("value");     // the edited cell on the server afterwards
    QTest::addColumn<QString>("comment");   // the design's column comment on the server afterwards

    // The data table's answer column is an int, so the buttons are stored as ints.
    const int cancel = int(QMessageBox::Cancel);
    const int discard = int(QMessageBox::Discard);
    const int save = int(QMessageBox::Save);
    // Cancel leaves the server as seeded: the cell stays "a" and the column comment stays empty.
    QTest::newRow("disconnect, cancel keeps the connection and the tabs")
        << "Disconnect" << cancel << "comment" << false << "a" << "";
    QTest::newRow("disconnect, discard") << "Disconnect" << discard << "comment" << true << "a" << "";
    // Save writes both tabs before the disconnect goes on: the cell becomes "edited" and the
    // comment becomes "kept".
    QTest::newRow("disconnect, save") << "Disconnect" << save << "comment" << true << "edited" << "kept";
    // The data tab's save still goes through ("edited"), but the design's "12a" auto-increment is
    // refused. The comment stays empty and the command stops with every tab open.
    QTest::newRow("disconnect, a failed save keeps the connection and the tabs")
        << "Disconnect" << save << "autoinc" << false << "edited" << "";
    QTest::newRow("delete connection, cancel") << "Delete Connection" << cancel << "comment" << false << "a" << "";
    QTest::newRow("delete group, cancel") << "Delete Group" << cancel << "comment" << false << "a" << "";
    QTest::newRow("delete group, discard") << "Delete Group" << discard << "comment" << true << "a" << "";
    QTest::newRow("refresh, cancel") << "Refresh" << cancel << "comment" << false << "a" << "";
    QTest::newRow("refresh, save") << "Refresh" << save << "comment" << true << "edited" << "kept";
}

// Commands that close a connection's tabs ask once about the unsaved work
// in them, as a tab's own close does: Save, Discard or Cancel.
void TestTreeMenus::unsavedWorkIsAskedAbout()
{
    QFETCH(QString, command);
    QFETCH(int, answer);
    QFETCH(QString, designEdit);
    QFETCH(bool, tabsClose);
    QFETCH(QString, value);
    QFETCH(QString, comment);

    PELVOR_SCRATCH_DATABASE(db);
    // Seeds two rows, so the data view's row count shows when loading has ended; column 1 is v.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB; "
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b')")),
             qPrintable(db.error()));
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Only Delete Group needs the connection inside a group, so it has a group row to act on; the
    // other commands use a top-level connection.
    const bool group = command == QLatin1String("Delete Group");
    QTreeWidgetItem* connection =
        window.addConnectionItem(serverProfile(QStringLiteral("server"), group ? QStringLiteral("Team") : QString()));
    const QPointer<DatabaseBridge> bridge = PelvorTest::connectAndList(window, connection);
    QVERIFY(bridge);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));

    // A data tab with an edited cell.
    auto* viewer = new DataTableViewer(db.name(), QStringLiteral("t"), bridge);
    const QPointer<DataTableViewer> dataTab(viewer);
    window.focusOrAddTab(viewer, QStringLiteral("t"), QStringLiteral("table_data"), db.name(), QStringLiteral("t"),
                         nullptr, connection);
    auto* view = viewer->findChild<QTableView*>(QStringLiteral("dataTableView"));
    // Waits up to 20 s for both rows to load before editing.
    QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), 2, 20000);
    // Edits v of row id 1 in the model only; nothing is sent to the server until a save.
    QVERIFY(view->model()->setData(view->model()->index(0, 1), QStringLiteral("edited")));
    QVERIFY(viewer->hasUnsavedEdits());

    // A design tab with a change.
    auto* designer = new TableDesigner(db.name(), QStringLiteral("t"), bridge);
    const QPointer<TableDesigner> designTab(designer);
    window.focusOrAddTab(designer, QStringLiteral("Design: t"), QStringLiteral("table_design"), db.name(),
                         QStringLiteral("t"), nullptr, connection);
    // The edit is made only after the designer has finished loading.
    QTRY_VERIFY_WITH_TIMEOUT(!designer->hasPendingLoads(), 20000);
    if (designEdit == QLatin1String("comment"))
        designer->findChild<QTableWidget*>(QStringLiteral("columnGrid"))->item(1, 7)->setText(QStringLiteral("kept"));
    else
        designer->findChild<QLineEdit*>(QStringLiteral("autoIncrementEdit"))->setText(QStringLiteral("12a"));
    QVERIFY(designer->isModified());
    QCOMPARE(tabs->count(), 2);

    // The command's own question first, where it has one.
    PelvorTest::StatusRecorder status(window);
    // For Delete Group the menu runs on the group row, which is the connection's parent.
    runClosingCommand(window, responder, command, group ? connection->parent() : connection, answer);

    // Disconnect has no confirmation, so the unsaved-work question is the first box; for the other
    // commands it is the second.
    const PelvorTest::ModalResponder::Seen question = responder.seen().value(command == QLatin1String("Disconnect") ? 0 : 1);
    QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
    const QString when = command == QLatin1String("Disconnect") ? QStringLiteral("before disconnecting")
        : command == QLatin1String("Refresh")                   ? QStringLiteral("before the connections are reloaded")
        : group                                                 ? QStringLiteral("before deleting the group")
                                                                : QStringLiteral("before deleting the connection");
    const QString intro = command == QLatin1String("Refresh") ? QStringLiteral("These tabs have unsaved changes:")
        : group ? QStringLiteral("Group 'Team' has unsaved changes in these tabs:")
                : QStringLiteral("Connection 'server' has unsaved changes in these tabs:");
    // The text is the intro, a blank line, one tab title per line in tab order, a blank line, then
    // the question. For Refresh it reads "These tabs have unsaved changes:\n\nt\nDesign: t\n\nDo
    // you want to save them before the connections are reloaded?".
    QCOMPARE(question.text, intro + QStringLiteral("\n\nt\nDesign: t\n\nDo you want to save them ") + when
                                + QLatin1Char('?'));
    QCOMPARE(question.icon, QMessageBox::Question);
    // A save runs off this thread; the command goes on once it has ended.
    if (command == QLatin1String("Disconnect") && tabsClose)
        QVERIFY(status.waitFor(QStringLiteral("Disconnected."), 20000));
    if (command == QLatin1String("Refresh") && tabsClose)
        QVERIFY(status.waitFor(QStringLiteral("Connections refreshed."), 20000));
    // The failure box comes after the save has run, so it is awaited.
    if (designEdit == QLatin1String("autoinc"))
        QTRY_COMPARE(responder.last().title, QStringLiteral("Save Failed"));
    settle();

    QCOMPARE(tabs->count(), tabsClose ? 0 : 2);
    QCOMPARE(dataTab.isNull(), tabsClose);
    QCOMPARE(designTab.isNull(), tabsClose);
    if (!tabsClose) {
        // Everything stays as it was; a failed save shows its tab.
        QVERIFY(window.isConnected(connection));
        QVERIFY(bridge);
        QVERIFY(connection->childCount() > 0);
        QVERIFY(designer->isModified());
        // The cell is still unsaved only when nothing was saved ("a"). In the failed-autoinc row
        // the data save did go through, so its edits are no longer pending.
        QCOMPARE(viewer->hasUnsavedEdits(), value == QLatin1String("a"));
        if (designEdit == QLatin1String("autoinc")) {
            QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
            // The failed save brings the design tab to the front.
            QCOMPARE(tabs->currentWidget(), designer);
        }
    }
    QCOMPARE(QString::fromUtf8(db.admin().scalar(QStringLiteral("SELECT v FROM t WHERE id = 1"))), value);
    // sqlNameLiteral turns the database name into a string literal for the information_schema
    // filter.
    QCOMPARE(QString::fromUtf8(db.admin().scalar(
                 QStringLiteral("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = %1 "
                                "AND TABLE_NAME = 't' AND COLUMN_NAME = 'v'")
                     .arg(sqlNameLiteral(db.name())))),
             comment);
}

void TestTreeMenus::queryTabsAreAskedAbout_data()
{
    QTest::addColumn<QString>("command");    // "Disconnect" or "Refresh" (the whole tree)
    QTest::addColumn<QString>("work");       // "text" (unsaved) or "transaction" (open on the user's session)
    QTest::addColumn<int>("answer");         // to the question about it
    QTest::addColumn<bool>("tabsClose");

    const int cancel = int(QMessageBox::Cancel);
    const int discard = int(QMessageBox::Discard);
    // Only Cancel and Discard are tried here; Cancel must keep every tab open.
    QTest::newRow("disconnect, unsaved text, cancel") << "Disconnect" << "text" << cancel << false;
    QTest::newRow("disconnect, unsaved text, discard") << "Disconnect" << "text" << discard << true;
    QTest::newRow("disconnect, transaction, cancel") << "Disconnect" << "transaction" << cancel << false;
    QTest::newRow("disconnect, transaction, discard") << "Disconnect" << "transaction" << discard << true;
    QTest::newRow("refresh, unsaved text, cancel") << "Refresh" << "text" << cancel << false;
    QTest::newRow("refresh, transaction, cancel") << "Refresh" << "transaction" << cancel << false;
    QTest::newRow("refresh, transaction, discard") << "Refresh" << "transaction" << discard << true;
}

// Disconnect and Refresh close the query tabs too: unsaved text and a
// transaction open on their session (which the connection's end rolls
// back) are asked about first, and Cancel keeps everything as it was.
void TestTreeMenus::queryTabsAreAskedAbout()
{
    QFETCH(QString, command);
    QFETCH(QString, work);
    QFETCH(int, answer);
    QFETCH(bool, tabsClose);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB")), qPrintable(db.error()));
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTreeWidgetItem* connection = window.addConnectionItem(serverProfile(QStringLiteral("server")));
    const QPointer<DatabaseBridge> bridge = PelvorTest::connectAndList(window, connection);
    QVERIFY(bridge);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // handleNewQuery opens its query for the tree's current item, so the connection is made
    // current first.
    treeOf(window)->setCurrentItem(connection);
    window.handleNewQuery();
    const QPointer<QueryWidget> query = qobject_cast<QueryWidget*>(tabs->currentWidget());
    QVERIFY(query);
    if (work == QLatin1String("text")) {
        // Typing into the editor makes the query tab modified, which is the "text" work.
        QTest::keyClicks(query->findChild<SqlCodeEditor*>(), QStringLiteral("SELECT 1"));
        QVERIFY(query->isModified());
    } else {
        // Runs on the user session, which the query tabs share. The insert of id 1 stays
        // uncommitted inside the open transaction, and the tab reports that transaction's bridge.
        const QueryResult open = bridge->userSession()->executeNativeQuerySync(
            UserSql(QStringLiteral("START TRANSACTION; INSERT INTO %1 VALUES (1)").arg(qualifiedName(db.name(), "t"))));
        QVERIFY2(open.error.isEmpty(), qPrintable(open.error));
        QVERIFY(query->openTransactionBridge());
    }

    PelvorTest::StatusRecorder status(window);
    runClosingCommand(window, responder, command, connection, answer);

    // Refresh's own confirmation comes first, so the work question is the second box; for
    // Disconnect it is the first.
    const PelvorTest::ModalResponder::Seen question = responder.seen().value(command == QLatin1String("Refresh") ? 1 : 0);
    if (work == QLatin1String("text")) {
        QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
        // The query tab's title "Query 1" is listed on its own line between blank lines.
        QVERIFY2(question.text.contains(QStringLiteral("\n\nQuery 1\n\n")), qPrintable(question.text));
    } else {
        QCOMPARE(question.title, QStringLiteral("Open Transaction"));
        QVERIFY2(question.text.startsWith(QStringLiteral("The query tabs of server have an open transaction:")),
                 qPrintable(question.text));
    }
    if (tabsClose) {
        QVERIFY(status.waitFor(command == QLatin1String("Refresh") ? QStringLiteral("Connections refreshed.")
                                                                   : QStringLiteral("Disconnected."),
                               20000));
        // QTRY because the tab goes only after the command has ended.
        QTRY_VERIFY(!query);
        QCOMPARE(tabs->count(), 0);
    } else {
        settle();
        QVERIFY(query);
        QCOMPARE(tabs->count(), 1);
        QVERIFY(window.isConnected(connection));
        QCOMPARE(query->isModified(), work == QLatin1String("text"));
        if (work == QLatin1String("transaction")) {
            // Still open, and still the user's to end.
            QVERIFY(bridge->userSession()->isInTransaction());
            QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
            QVERIFY(bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("COMMIT"))).error.isEmpty());
            QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
        }
    }
    // Refresh shows two boxes, its confirmation and the work question; Disconnect shows only the
    // work question.
    QCOMPARE(responder.count(), command == QLatin1String("Refresh") ? 2 : 1);
}

void TestTreeMenus::deleteConnectionWhileConnecting()
{
    PelvorTest::SilentServer server;
    QVERIFY(server.isListening());
    // "kept" is never connected; only "Silent" has a hanging connect.
    PelvorTest::storeProfiles({server.profile(QStringLiteral("Silent")), serverProfile(QStringLiteral("kept"))});
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTreeWidgetItem* silent = PelvorTest::connectionItemNamed(treeOf(window), QStringLiteral("Silent"));
    QPointer<DatabaseBridge> bridge = PelvorTest::startConnect(window, silent);
    QTRY_COMPARE(server.acceptedCount(), 1);
    // A tab tied to the connecting item; deleting the connection must close it.
    const QPointer<QWidget> tab = addTab(window, silent, QStringLiteral("silent tab"));

    responder.queueButton(QMessageBox::Yes);
    // One Yes for the delete confirmation; there is no unsaved work to ask about.
    runTreeMenu(window, silent, QStringLiteral("Delete Connection"));
    QCOMPARE(responder.last().title, QStringLiteral("Delete Connection"));
    QCOMPARE(responder.last().text, QStringLiteral("Are you sure you want to delete connection 'Silent'?"));
    QCOMPARE(statusOf(window), QStringLiteral("Connection deleted."));
    QCOMPARE(treeText(treeOf(window)), QStringList{QStringLiteral("kept")});
    // Only the untouched profile is left in the file, with an empty group.
    QCOMPARE(PelvorTest::storedProfileNames(), QStringList{QStringLiteral("kept@")});
    settle();
    QVERIFY(!tab);
    // The connect ends on its cancel, then its bridge goes; no box follows.
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isNull(), 10000);
    settle();
    // Still only the confirmation: the cancelled connect's late end raises no box.
    QCOMPARE(responder.count(), 1);
}

void TestTreeMenus::failedWritesAreReported_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("success");
    // The group row "Team" and its member "member" are both found by the recursive search.
    QTest::newRow("delete group") << "Delete Group" << "Team" << "Group deleted.";
    QTest::newRow("delete connection") << "Delete Connection" << "member" << "Connection deleted.";
}

void TestTreeMenus::failedWritesAreReported()
{
    QFETCH(QString, entry);
    QFETCH(QString, row);
    QFETCH(QString, success);
    PelvorTest::storeProfiles({serverProfile(QStringLiteral("member"), QStringLiteral("Team"))});
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window has already loaded the profiles, so the tree is full while every later write to
    // the file fails.
    blockConnectionFile();

    // Yes answers the delete confirmation; the second box is the write error.
    responder.queueButton(QMessageBox::Yes);
    const auto items = treeOf(window)->findItems(row, Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(items.size(), 1);
    runTreeMenu(window, items.first(), entry);
    QCOMPARE(responder.count(), 2);
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    QVERIFY(responder.last().text.startsWith(QLatin1String("Failed to save the connection profiles")));
    // A failed write never shows the command's success message.
    QVERIFY(statusOf(window) != success);
    // rmdir removes the empty folder that mkpath made, so later tests can write the file again.
    QDir().rmdir(ConnectionManager::connectionsFilePath());
}

// Supplies main() for this test class.
PELVOR_TEST_MAIN(TestTreeMenus)
#include "tst_treemenus.moc"
