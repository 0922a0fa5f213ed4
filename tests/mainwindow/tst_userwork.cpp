#include "testmain.h"

#include "modalresponder.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "core/quitsignalhandler.h"
#include "grid/querywidget.h"
#include "grid/sqlcodeeditor.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/mainwindow.h"
#include "sqltext/sqlquoting.h"
#include "widgets/thememanager.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <csignal>

using PelvorTest::ModalResponder;
using PelvorTest::runTreeMenu;
using PelvorTest::settle;

namespace {

QTabWidget* tabsOf(MainWindow& window)
{
    return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
}

// Runs `text` in a query tab as its Run button does and waits until the
// run has ended.
bool runInTab(QueryWidget* tab, const QString& text)
{
    tab->setQueryText(text);
    auto* stop = tab->findChild<QToolButton*>(QStringLiteral("stopButton"));
    tab->findChild<QToolButton*>(QStringLiteral("runButton"))->click();
    return QTest::qWaitFor([stop] { return !stop->isEnabled(); }, 20000);
}

// The message of the last row of a query tab's log.
QString lastLogMessage(QueryWidget* tab)
{
    auto* log = tab->findChild<QTreeWidget*>(QStringLiteral("messageTree"));
    const int count = log->topLevelItemCount();
    return count > 0 ? log->topLevelItem(count - 1)->text(1) : QString();
}

// Whether another session can write row 1 of table t of `db` now (it
// deletes it): with no wait, a table lock or a lock on the row held
// elsewhere refuses the delete at once.
bool otherSessionCanWrite(PelvorTest::ScratchDatabase& db)
{
    PelvorTest::AdminConnection other(db.name());
    return other.exec(QStringLiteral("SET SESSION lock_wait_timeout = 0, SESSION innodb_lock_wait_timeout = 0"))
        && other.exec(QStringLiteral("DELETE FROM t WHERE id = 1"));
}

// A shown window with connections to the test server, connected and their
// databases listed.
struct Window
{
    MainWindow window;
    QMap<QString, QTreeWidgetItem*> connections;
    QMap<QString, QPointer<DatabaseBridge>> bridges;

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    bool connect(const QString& name)
    {
        ConnectionInfo info = PelvorTest::serverConnectionInfo();
        info.displayName = name;
        QTreeWidgetItem* item = connections.value(name);
        if (!item)
            item = window.addConnectionItem(info);
        connections.insert(name, item);
        bridges.insert(name, PelvorTest::connectAndList(window, item));
        return bridges.value(name);
    }

    QTreeWidgetItem* databaseItem(const QString& connection, const QString& name) const
    {
        QTreeWidgetItem* item = connections.value(connection);
        for (int i = 0; item && i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == name)
                return item->child(i);
        }
        return nullptr;
    }

    // New Query on `item`, as the toolbar runs it, once its database is
    // chosen.
    QueryWidget* newQuery(QTreeWidgetItem* item)
    {
        PelvorTest::treeOf(window)->setCurrentItem(item);
        const int before = tabsOf(window)->count();
        window.handleNewQuery();
        auto* tab = qobject_cast<QueryWidget*>(tabsOf(window)->widget(before));
        if (!tab || !QTest::qWaitFor([tab] { return !tab->currentDatabaseName().isEmpty(); }, 10000))
            return nullptr;
        return tab;
    }

    // The connection "server", and a query tab in `database`.
    QueryWidget* openWithATabIn(const QString& database)
    {
        if (!show() || !connect(QStringLiteral("server")))
            return nullptr;
        return newQuery(databaseItem(QStringLiteral("server"), database));
    }

    // Connections "first" and "second", and a query tab on "first".
    QueryWidget* openTwoWithATab()
    {
        if (!show() || !connect(QStringLiteral("first")) || !connect(QStringLiteral("second")))
            return nullptr;
        return newQuery(connections.value(QStringLiteral("first")));
    }

    void disconnect(const QString& name, ModalResponder& responder, int answer = -1)
    {
        if (answer >= 0)
            responder.queueButton(QMessageBox::StandardButton(answer));
        runTreeMenu(window, connections.value(name), QStringLiteral("Disconnect"));
    }
};

// Picks a connection in a query tab's combo as a user does, and waits
// until the tab has chosen a database of it.
bool chooseConnection(QueryWidget* tab, const QString& name)
{
    auto* combo = tab->findChild<QComboBox*>(QStringLiteral("connectionCombo"));
    const int index = combo->findText(name);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    return QTest::qWaitFor([tab] { return !tab->currentDatabaseName().isEmpty(); }, 10000);
}

// The table the work is done on.
const QString tableT = QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB");

const int commit = int(QMessageBox::Apply);
const int rollBack = int(QMessageBox::Discard);
const int unlock = int(QMessageBox::Reset);
const int discard = int(QMessageBox::Discard);
const int leave = int(QMessageBox::Close);
const int cancel = int(QMessageBox::Cancel);

} // namespace

// What the user's work asks before it goes: the window's close (by its
// title bar or a termination signal), Disconnect, a query tab's close and
// Drop Database; each answer is checked on the server.
class TestUserWork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void endingSessionsAsks_data();
    void endingSessionsAsks();
    void terminationSignalAsksAsTheWindowDoes();
    void closingATabWithLockedTables_data();
    void closingATabWithLockedTables();
    void dropDatabaseAsksAboutItsQueryTabs_data();
    void dropDatabaseAsksAboutItsQueryTabs();
    void aTabBelongsToTheConnectionItChose();
    void aTabTakesAReconnectedConnection();
};

void TestUserWork::initTestCase()
{
    ThemeManager::instance()->applyTheme(qApp);
}

void TestUserWork::endingSessionsAsks_data()
{
    QTest::addColumn<QString>("moment");    // "close window" or "disconnect"
    QTest::addColumn<QString>("work");      // run in the query tab first; "typed" types unsaved text
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("title");     // of the question
    QTest::addColumn<QString>("failure");   // in the box that follows the answer, when it failed
    QTest::addColumn<bool>("ends");         // the window closes, or the connection ends
    QTest::addColumn<QByteArray>("rows");   // in t afterwards (not read when null)
    QTest::addColumn<bool>("writable");     // by another session afterwards

    const QString transaction = QStringLiteral("START TRANSACTION; INSERT INTO t VALUES (1)");
    const QString autocommitOff = QStringLiteral("SET autocommit = 0; INSERT INTO t VALUES (1)");
    const QString locked = QStringLiteral("LOCK TABLES t WRITE");
    const QString lockedInTransaction = QStringLiteral("SET autocommit = 0; LOCK TABLES t WRITE; INSERT INTO t VALUES (1)");
    const QString xa = QStringLiteral("XA START 'w'; INSERT INTO t VALUES (1)");
    const QString temporary = QStringLiteral("CREATE TEMPORARY TABLE tt (a INT)");
    const QString open = QStringLiteral("Open Transaction");
    const QString locks = QStringLiteral("Locked Tables");
    const QString state = QStringLiteral("Session State");

    for (const QString& moment : {QStringLiteral("close window"), QStringLiteral("disconnect")}) {
        const auto row = [&moment](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(moment + QStringLiteral(", ") + QLatin1String(name)));
        };
        row("transaction, cancel") << moment << transaction << cancel << open << "" << false << QByteArray("0") << false;
        row("transaction, commit") << moment << transaction << commit << open << "" << true << QByteArray("1") << true;
        row("transaction, roll back") << moment << transaction << rollBack << open << "" << true << QByteArray("0") << true;
        row("autocommit off, commit") << moment << autocommitOff << commit << open << "" << true << QByteArray("1") << true;
        row("autocommit off, roll back") << moment << autocommitOff << rollBack << open << "" << true << QByteArray("0")
                                         << true;
        // Another session cannot even read the table then.
        row("locked tables, cancel") << moment << locked << cancel << locks << "" << false << QByteArray() << false;
        row("locked tables, unlock") << moment << locked << unlock << locks << "" << true << QByteArray("0") << true;
        row("locked in a transaction, commit") << moment << lockedInTransaction << commit << open << "" << true
                                               << QByteArray("1") << true;
        row("locked in a transaction, roll back") << moment << lockedInTransaction << rollBack << open << "" << true
                                                  << QByteArray("0") << true;
        row("xa, commit refused") << moment << xa << commit << open << "XA END and XA COMMIT" << false << QByteArray("0")
                                  << false;
        row("temporary table, cancel") << moment << temporary << cancel << state << "" << false << QByteArray("0") << true;
        row("temporary table, discard") << moment << temporary << discard << state << "" << true << QByteArray("0")
                                        << true;
    }
    QTest::newRow("close window, unsaved text, cancel")
        << "close window" << "typed" << cancel << "Unsaved Changes" << "" << false << QByteArray("0") << true;
    QTest::newRow("close window, unsaved text, discard")
        << "close window" << "typed" << discard << "Unsaved Changes" << "" << true << QByteArray("0") << true;
}

// Closing the window or disconnecting ends the user's session: what it
// holds is asked about first, and each answer is done on the server before
// the end, or everything stays.
void TestUserWork::endingSessionsAsks()
{
    QFETCH(QString, moment);
    QFETCH(QString, work);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(QString, failure);
    QFETCH(bool, ends);
    QFETCH(QByteArray, rows);
    QFETCH(bool, writable);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(tableT), qPrintable(db.error()));
    ModalResponder responder;
    Window w;
    QueryWidget* tab = w.openWithATabIn(db.name());
    QVERIFY(tab);
    if (work == QLatin1String("typed")) {
        QTest::keyClicks(tab->findChild<SqlCodeEditor*>(), QStringLiteral("DELETE FROM t"));
    } else {
        QVERIFY(runInTab(tab, work));
        QVERIFY2(!lastLogMessage(tab).contains(QLatin1String("rror")), qPrintable(lastLogMessage(tab)));
    }
    const QPointer<DatabaseBridge> bridge = w.bridges.value(QStringLiteral("server"));
    const auto cleanUp = qScopeGuard([&] {
        if (work.startsWith(QLatin1String("XA START")) && bridge) {
            bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("XA END 'w'")));
            bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("XA ROLLBACK 'w'")));
        }
    });

    PelvorTest::StatusRecorder status(w.window);
    responder.queueButton(QMessageBox::StandardButton(answer));
    if (moment == QLatin1String("close window"))
        QVERIFY(!w.window.close());
    else
        runTreeMenu(w.window, w.connections.value(QStringLiteral("server")), QStringLiteral("Disconnect"));

    QVERIFY(responder.count() >= 1);
    QCOMPARE(responder.seen().first().title, title);
    if (!failure.isEmpty()) {
        QVERIFY(responder.waitForCount(2, 20000));
        QCOMPARE(responder.last().icon, QMessageBox::Critical);
        QVERIFY2(responder.last().text.contains(failure), qPrintable(responder.last().text));
    }
    if (ends) {
        if (moment == QLatin1String("close window"))
            QTRY_VERIFY_WITH_TIMEOUT(!w.window.isVisible(), 20000);
        else
            QVERIFY(status.waitFor(QStringLiteral("Disconnected."), 20000));
    } else {
        settle();
        QVERIFY(w.window.isVisible());
        QVERIFY(w.window.isConnected(w.connections.value(QStringLiteral("server"))));
        QCOMPARE(tabsOf(w.window)->count(), 1);
    }
    QCOMPARE(responder.count(), failure.isEmpty() ? 1 : 2);
    // What the answer did is on the server: the row committed or gone, the
    // table and the row free or still locked.
    if (!rows.isNull())
        QTRY_COMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), rows);
    QCOMPARE(otherSessionCanWrite(db), writable);
}

void TestUserWork::terminationSignalAsksAsTheWindowDoes()
{
    PELVOR_REQUIRE_SERVER();
    ModalResponder responder;
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.connect(QStringLiteral("server")));
    QueryWidget* tab = w.newQuery(w.connections.value(QStringLiteral("server")));
    QVERIFY(tab);
    QTest::keyClicks(tab->findChild<SqlCodeEditor*>(), QStringLiteral("SELECT 1"));

    QuitSignalHandler* handler = QuitSignalHandler::install(QCoreApplication::instance());
    QVERIFY(handler);
    const auto removeHandler = qScopeGuard([handler] { delete handler; });
    handler->setCloseRequest([&w] { w.window.close(); });
    responder.queueButton(QMessageBox::Cancel);
    ::raise(SIGTERM);

    QVERIFY(responder.waitForCount(1, 20000));
    QCOMPARE(responder.last().title, QStringLiteral("Unsaved Changes"));
    QVERIFY2(responder.last().text.contains(QStringLiteral("\n\nQuery 1\n\n")), qPrintable(responder.last().text));
    settle();
    QVERIFY(w.window.isVisible());
    QVERIFY(tab->isModified());
}

void TestUserWork::closingATabWithLockedTables_data()
{
    QTest::addColumn<bool>("otherTab"); // another query tab of the connection stays open
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("writable");

    QTest::newRow("last tab, cancel") << false << cancel << false << false;
    QTest::newRow("last tab, unlock") << false << unlock << true << true;
    QTest::newRow("last tab, leave locked") << false << leave << true << false;
    QTest::newRow("another tab left, unlock") << true << unlock << true << true;
}

// Closing a query tab leaves the session's table locks behind for every
// other client to wait on: the tab asks, and Unlock releases them.
void TestUserWork::closingATabWithLockedTables()
{
    QFETCH(bool, otherTab);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, writable);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(tableT), qPrintable(db.error()));
    ModalResponder responder;
    Window w;
    const QPointer<QueryWidget> tab = w.openWithATabIn(db.name());
    QVERIFY(tab);
    if (otherTab)
        QVERIFY(w.newQuery(w.connections.value(QStringLiteral("server"))));
    QVERIFY(runInTab(tab, QStringLiteral("LOCK TABLES t WRITE")));
    QVERIFY(!otherSessionCanWrite(db));
    const int before = tabsOf(w.window)->count();

    responder.queueButton(QMessageBox::StandardButton(answer));
    emit tabsOf(w.window)->tabCloseRequested(0);

    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Locked Tables"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral(
                 "The query tabs of server hold tables locked with LOCK TABLES, which other sessions wait for.")),
             qPrintable(responder.last().text));
    QCOMPARE(responder.last().text.contains(QLatin1String("last query tab")), !otherTab);
    if (closes)
        QTRY_COMPARE(tabsOf(w.window)->count(), before - 1);
    else
        QCOMPARE(tabsOf(w.window)->count(), before);
    QTRY_COMPARE(otherSessionCanWrite(db), writable);
    QCOMPARE(w.bridges.value(QStringLiteral("server"))->userSession()->holdsTableLocks(), !writable);
}

void TestUserWork::dropDatabaseAsksAboutItsQueryTabs_data()
{
    QTest::addColumn<QString>("work"); // "typed" or a statement run in the tab
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("dropped");

    const QString transaction = QStringLiteral("START TRANSACTION; INSERT INTO t VALUES (1)");
    QTest::newRow("unsaved text, cancel") << "typed" << QList<int>{cancel} << QStringList{"Unsaved Changes"} << false;
    QTest::newRow("unsaved text, discard") << "typed" << QList<int>{discard} << QStringList{"Unsaved Changes"} << true;
    QTest::newRow("transaction, cancel") << transaction << QList<int>{cancel} << QStringList{"Open Transaction"}
                                         << false;
    QTest::newRow("transaction, roll back") << transaction << QList<int>{rollBack} << QStringList{"Open Transaction"}
                                            << true;
}

// Drop Database takes the query tabs of its database along: their unsaved
// text and what their session holds are asked about before the drop.
void TestUserWork::dropDatabaseAsksAboutItsQueryTabs()
{
    QFETCH(QString, work);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, titles);
    QFETCH(bool, dropped);
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase db(QStringLiteral("dropasks"));
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY) ENGINE=InnoDB")
                                 .arg(qualifiedName(db.name(), QStringLiteral("t")))),
             qPrintable(db.error()));
    ModalResponder responder;
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.connect(QStringLiteral("server")));
    QTreeWidgetItem* database = w.databaseItem(QStringLiteral("server"), db.name());
    QVERIFY(database);
    const QPointer<QueryWidget> tab = w.newQuery(database);
    QVERIFY(tab);
    if (work == QLatin1String("typed"))
        QTest::keyClicks(tab->findChild<SqlCodeEditor*>(), QStringLiteral("SELECT * FROM t"));
    else
        QVERIFY(runInTab(tab, work));

    responder.queueDialog([name = db.name()](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("confirmationEdit"))->setText(name);
        return int(QDialog::Accepted);
    });
    for (int answer : std::as_const(answers))
        responder.queueButton(QMessageBox::StandardButton(answer));
    PelvorTest::StatusRecorder status(w.window);
    runTreeMenu(w.window, database, QStringLiteral("Drop Database..."));

    QCOMPARE(responder.count(), 1 + titles.size());
    for (int i = 0; i < titles.size(); ++i)
        QCOMPARE(responder.seen().at(1 + i).title, titles.at(i));
    if (dropped) {
        QVERIFY(status.waitFor(QStringLiteral("Database dropped: ") + db.name(), 20000));
        QTRY_VERIFY(!tab);
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE "
                                                  "SCHEMA_NAME = '%1'")
                                       .arg(db.name())),
                 QByteArray("0"));
    } else {
        settle();
        QVERIFY(tab);
        QCOMPARE(tab->isModified(), work == QLatin1String("typed"));
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1")
                                       .arg(qualifiedName(db.name(), QStringLiteral("t")))),
                 QByteArray("0"));
        if (work != QLatin1String("typed")) {
            // Still the user's to end.
            DatabaseBridge* bridge = w.bridges.value(QStringLiteral("server"));
            QVERIFY(bridge->userSession()->isInTransaction());
            QVERIFY(bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("ROLLBACK"))).error.isEmpty());
        }
    }
}

// A query tab switched to another connection in its combo belongs to that
// one: its Disconnect asks about the tab's transaction and closes the tab,
// the first connection's leaves it alone.
void TestUserWork::aTabBelongsToTheConnectionItChose()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(tableT), qPrintable(db.error()));
    ModalResponder responder;
    Window w;
    const QPointer<QueryWidget> tab = w.openTwoWithATab();
    QVERIFY(tab);
    QVERIFY(chooseConnection(tab, QStringLiteral("second")));
    QVERIFY(runInTab(tab, QStringLiteral("START TRANSACTION; INSERT INTO %1 VALUES (1)")
                              .arg(qualifiedName(db.name(), QStringLiteral("t")))));
    QVERIFY(w.bridges.value(QStringLiteral("second"))->userSession()->isInTransaction());

    PelvorTest::StatusRecorder status(w.window);
    w.disconnect(QStringLiteral("first"), responder);
    QVERIFY(status.waitFor(QStringLiteral("Disconnected."), 20000));
    settle();
    QCOMPARE(responder.count(), 0);
    QVERIFY(tab);
    QCOMPARE(tabsOf(w.window)->count(), 1);

    w.disconnect(QStringLiteral("second"), responder, rollBack);
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Open Transaction"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("The query tabs of second have an open transaction")),
             qPrintable(responder.last().text));
    QTRY_VERIFY(!tab);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

// A connection that ends and connects again is offered again by the query
// tabs of other connections, with its new bridge.
void TestUserWork::aTabTakesAReconnectedConnection()
{
    PELVOR_REQUIRE_SERVER();
    ModalResponder responder;
    Window w;
    const QPointer<QueryWidget> tab = w.openTwoWithATab();
    QVERIFY(tab);
    auto* combo = tab->findChild<QComboBox*>(QStringLiteral("connectionCombo"));

    PelvorTest::StatusRecorder status(w.window);
    w.disconnect(QStringLiteral("second"), responder);
    QVERIFY(status.waitFor(QStringLiteral("Disconnected."), 20000));
    QCOMPARE(combo->findText(QStringLiteral("second")), -1);
    QVERIFY(w.connect(QStringLiteral("second")));

    QVERIFY(chooseConnection(tab, QStringLiteral("second")));
    QVERIFY(runInTab(tab, QStringLiteral("SELECT CONNECTION_ID()")));
    QVERIFY2(!lastLogMessage(tab).contains(QLatin1String("Not connected")), qPrintable(lastLogMessage(tab)));
    QCOMPARE(responder.count(), 0);
}

PELVOR_TEST_MAIN(TestUserWork)
#include "tst_userwork.moc"
