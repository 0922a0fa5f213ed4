#include "testmain.h"

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "eventloopturns.h"
#include "limitedaccount.h"
#include "livegrid.h"
#include "modalresponder.h"
#include "runningstatement.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"
#include "grid/pagerecovery.h"
#include "grid/querywidget.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using PelvorTest::AdminConnection;
using PelvorTest::LiveGrid;
using PelvorTest::ModalResponder;
using PelvorTest::Row;

namespace {

QString overlayText(const LiveGrid& grid)
{
    auto* label = grid.overlay->findChild<QLabel*>(QStringLiteral("loaderLabel"));
    return grid.overlay->isVisible() && label ? label->text() : QString();
}

QString lastStatus(const LiveGrid& grid)
{
    return grid.status.isEmpty() ? QString() : grid.status.last().at(0).toString();
}

QByteArray idsOf(AdminConnection& admin, const QString& where)
{
    return admin.scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t WHERE ") + where);
}

// t (id, v) with ids 1 to 200, seen by a grid through a proxy at page 2 of
// 50 rows (ids 51 to 100); then another session deletes ids 1 to 10, so the
// next load of the page starts at id 61.
struct PagedGrid
{
    PelvorTest::CuttingProxy proxy;
    DatabaseBridge bridge;
    std::unique_ptr<LiveGrid> grid;

    // A test that failed may leave an answer held: nothing waits for it.
    ~PagedGrid()
    {
        proxy.cutAll();
        grid.reset();
    }

    bool open(PelvorTest::ScratchDatabase& db)
    {
        if (!proxy.isListening()
            || !db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)); INSERT INTO t "
                                               "SELECT seq, CONCAT('v', seq) FROM seq_1_to_200"))
            || !bridge.connectSync(proxy.profile()))
            return false;
        grid = std::make_unique<LiveGrid>(&bridge, db.name(), QStringLiteral("t"));
        if (!grid->open())
            return false;
        grid->viewer->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"))->setCurrentText(QStringLiteral("50"));
        return grid->settled() && grid->clickAndLoad(QStringLiteral("Next Page"))
               && grid->cell(1, 0) == QVariant(qint64(52))
               && db.admin().exec(QStringLiteral("DELETE FROM t WHERE id <= 10"));
    }
};

// A query tab on the grid's own connection.
std::unique_ptr<QueryWidget> queryTabOn(DatabaseBridge* bridge, const QString& database)
{
    auto tab = std::make_unique<QueryWidget>(bridge, QStringLiteral("Server"),
                                             QMap<QString, DatabaseBridge*>{{QStringLiteral("Server"), bridge}},
                                             database, QStringList{database});
    tab->resize(800, 500);
    tab->show();
    return tab;
}

QToolButton* tabButton(QueryWidget& tab, const char* name)
{
    return tab.findChild<QToolButton*>(QLatin1String(name));
}

bool runInTab(QueryWidget& tab, const QString& text)
{
    tab.setQueryText(text);
    tabButton(tab, "runButton")->click();
    return QTest::qWaitFor([&tab] { return !tabButton(tab, "stopButton")->isEnabled(); }, 20000);
}

// Starts a write as the user does: "save" (row 0's v edited to x),
// "delete" (row 0) or "truncate"; the delete's and the truncate's question
// is for the caller's responder.
bool startWrite(LiveGrid& grid, const QString& action)
{
    if (action == QLatin1String("save")) {
        if (!grid.model->setData(grid.model->index(0, 1), QStringLiteral("x")))
            return false;
        grid.button(QStringLiteral("Apply Changes"))->click();
        return true;
    }
    if (action == QLatin1String("delete")) {
        grid.selectRows({0});
        grid.button(QStringLiteral("Delete Selected Row"))->click();
        return true;
    }
    return QMetaObject::invokeMethod(grid.viewer, "truncateTable", Qt::QueuedConnection);
}

} // namespace

class TestGridWaiting : public QObject
{
    Q_OBJECT

private slots:
    void loadingPageTakesNoCommands();
    void deleteReachesTheRowSeen_data();
    void deleteReachesTheRowSeen();
    void queryTabStatementHoldsNoWrite_data();
    void queryTabStatementHoldsNoWrite();
    void writesWaitForATabsLock_data();
    void writesWaitForATabsLock();
    void pageIsReadAgainOnceTheConnectionIsBack_data();
    void pageIsReadAgainOnceTheConnectionIsBack();
};

// While a page loads, the rows under the overlay are about to move: no key
// selects, edits, pastes or deletes there.
void TestGridWaiting::loadingPageTakesNoCommands()
{
    PELVOR_SCRATCH_DATABASE(db);
    PagedGrid paged;
    QVERIFY(paged.open(db));
    LiveGrid& grid = *paged.grid;
    ModalResponder responder;

    grid.selectRows({1});
    grid.view->setFocus();
    paged.proxy.holdAnswerTo("LIMIT 50 OFFSET 50");
    QTest::keyClick(grid.view, Qt::Key_R, Qt::ControlModifier);
    QTRY_VERIFY(paged.proxy.holdingAnswer());
    QCOMPARE(overlayText(grid), QStringLiteral("Loading data..."));

    QTest::keyClick(grid.view, Qt::Key_Delete);
    QTest::keyClick(grid.view, Qt::Key_Down);
    QTest::keyClick(grid.view, Qt::Key_X);
    QTest::keySequence(grid.view, QKeySequence::Paste);
    QTest::qWait(200);
    QCOMPARE(responder.count(), 0);
    QCOMPARE(grid.view->currentIndex().row(), 1);
    QVERIFY(!grid.model->hasChanges());
    QCOMPARE(lastStatus(grid), QStringLiteral("The page is still loading; try again once it is shown."));

    paged.proxy.releaseHeld();
    QVERIFY(grid.settled());
    QCOMPARE(grid.cell(1, 0), QVariant(qint64(62)));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("190"));
    QVERIFY(!grid.model->hasChanges());
}

// The rows a delete removes are those the user saw when asked: a page that
// loads meanwhile moves other rows to their places.
void TestGridWaiting::deleteReachesTheRowSeen_data()
{
    QTest::addColumn<bool>("afterSave");
    QTest::newRow("the page reloads during the question") << false;
    QTest::newRow("right after a save") << true;
}

void TestGridWaiting::deleteReachesTheRowSeen()
{
    QFETCH(bool, afterSave);
    PELVOR_SCRATCH_DATABASE(db);
    PagedGrid paged;
    QVERIFY(paged.open(db));
    LiveGrid& grid = *paged.grid;
    ModalResponder responder;

    qint64 seen = 52;
    if (afterSave) {
        QVERIFY(grid.model->setData(grid.model->index(0, 1), QStringLiteral("edited")));
        grid.selectRows({1});
        grid.view->setFocus();
        paged.proxy.holdAnswerTo("LIMIT 50 OFFSET 50");
        QTest::keyClick(grid.view, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(grid.writeEnded());
        QTRY_VERIFY(paged.proxy.holdingAnswer());
        // The reload the save started has not come: Delete does nothing yet.
        QTest::keyClick(grid.view, Qt::Key_Delete);
        QTest::qWait(200);
        QCOMPARE(responder.count(), 0);
        paged.proxy.releaseHeld();
        QVERIFY(grid.settled());
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT v FROM t WHERE id = 51")), QByteArray("edited"));
        seen = 62;
    }
    QCOMPARE(grid.cell(1, 0), QVariant(seen));
    grid.selectRows({1});
    grid.view->setFocus();

    // While the question is open, the page is read again (as after another
    // tab changed the table) and comes back moved by ten rows.
    QVERIFY(db.admin().exec(QStringLiteral("DELETE FROM t WHERE id BETWEEN 11 AND 20")));
    responder.queueBoxAction([&grid](QMessageBox* box) {
        grid.viewer->loadData();
        if (grid.settled() && grid.cell(1, 0) == QVariant(qint64(72)))
            box->button(QMessageBox::Yes)->click();
        else
            box->button(QMessageBox::No)->click();
    });
    QTest::keyClick(grid.view, Qt::Key_Delete);
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().text, QStringLiteral("Are you sure you want to delete 1 record?"));
    QVERIFY(grid.writeEnded());
    QVERIFY(grid.settled());

    QCOMPARE(lastStatus(grid), QStringLiteral("1 record deleted."));
    QCOMPARE(responder.count(), 1);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("179"));
    QCOMPARE(idsOf(db.admin(), QStringLiteral("id BETWEEN 50 AND 75")),
             afterSave ? QByteArray("50,51,52,53,54,55,56,57,58,59,60,61,63,64,65,66,67,68,69,70,71,72,73,74,75")
                       : QByteArray("50,51,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75"));
}

// A query tab's statement runs on the user's session: the grid's save,
// delete and truncate run on the program's and do not wait for it, and the
// tab's open transaction is neither joined nor ended.
void TestGridWaiting::queryTabStatementHoldsNoWrite_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("openTransaction"); // in the tab, before its statement
    QTest::addColumn<QByteArray>("stored");    // v of the rows, afterwards
    QTest::addColumn<int>("connections");      // the account's limit, 0 for none

    QTest::newRow("save") << "save" << false << QByteArray("x,b");
    QTest::newRow("delete") << "delete" << false << QByteArray("b");
    QTest::newRow("truncate") << "truncate" << false << QByteArray();
    QTest::newRow("save beside the tab's open transaction") << "save" << true << QByteArray("x,b");
}

void TestGridWaiting::queryTabStatementHoldsNoWrite()
{
    QFETCH(QString, action);
    QFETCH(bool, openTransaction);
    QFETCH(QByteArray, stored);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)); "
                                           "INSERT INTO t VALUES (1, 'a'), (2, 'b'); CREATE TABLE tab_rows (n INT)")));
    auto bridge = PelvorTest::connectedGridBridge();
    QVERIFY(bridge);
    LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    std::unique_ptr<QueryWidget> tab = queryTabOn(bridge.get(), db.name());
    ModalResponder responder;
    if (action != QLatin1String("save"))
        responder.queueButton(QMessageBox::Yes);
    if (openTransaction)
        QVERIFY(runInTab(*tab, QStringLiteral("START TRANSACTION; INSERT INTO tab_rows VALUES (1)")));

    tab->setQueryText(QStringLiteral("SELECT SLEEP(3) AS tab_holds_no_write"));
    tabButton(*tab, "runButton")->click();
    const QString running = QStringLiteral("SELECT SLEEP(3) AS tab_holds_no_write\nLIMIT 100 OFFSET 0");
    QTRY_VERIFY_WITH_TIMEOUT(!PelvorTest::waitForRunningStatement(db.admin(), running, 20).isNull(), 10000);

    QElapsedTimer took;
    took.start();
    QVERIFY(startWrite(grid, action));
    QTRY_VERIFY(grid.viewer->isBusyWithWrite());
    QVERIFY(grid.writeEnded());
    // Done while the tab's statement still runs.
    QVERIFY2(took.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(took.elapsed())));
    QVERIFY(tabButton(*tab, "stopButton")->isEnabled());
    QVERIFY(grid.settled());
    QCOMPARE(responder.count(), action == QLatin1String("save") ? 0 : 1);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM t")), stored);

    QTRY_VERIFY_WITH_TIMEOUT(!tabButton(*tab, "stopButton")->isEnabled(), 10000);
    if (openTransaction) {
        // The tab's transaction is still its own: its ROLLBACK takes back its
        // row and nothing of the grid's.
        QVERIFY(bridge->userSession()->isInTransaction());
        QVERIFY(runInTab(*tab, QStringLiteral("ROLLBACK")));
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM tab_rows")), QByteArray("0"));
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM t")), stored);
}

// A query tab's open transaction or lock holds what the grid writes: the
// save, delete or truncate waits on the server off the GUI thread, the
// overlay says what it waits for, and its end is told as it is: stopped
// (nothing made), the server's lock wait timeout (nothing made), or made
// once the tab let go. Under an account that may hold only the connection's
// two sessions, the overlay still names the lock and Stop still ends the
// write, through the tab's idle session, without knocking at the server
// again and again.
void TestGridWaiting::writesWaitForATabsLock_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("hold");     // the tab's statements
    QTest::addColumn<QString>("release");      // the tab's, to let go
    QTest::addColumn<QString>("end");          // "stop", "release" or "timeout"
    QTest::addColumn<QString>("waiting");      // the overlay's second line
    QTest::addColumn<QString>("box");          // title of the box at the end, if any
    QTest::addColumn<QByteArray>("stored");    // v of the rows, afterwards
    QTest::addColumn<int>("connections");      // the account's limit, 0 for none

    const QStringList rowLock{QStringLiteral("START TRANSACTION"), QStringLiteral("SELECT * FROM t WHERE id = 1 FOR UPDATE")};
    const QStringList readInTransaction{QStringLiteral("START TRANSACTION"), QStringLiteral("SELECT * FROM t")};
    const QStringList frozen{QStringLiteral("FLUSH TABLES t FOR EXPORT")};
    const QStringList readLock{QStringLiteral("LOCK TABLES t READ")};
    // The tab that holds the lock is this connection's own: the server
    // tells whose transaction holds a row, and the text names the tab; it
    // does not tell who holds a table's lock, and the text says the tab may.
    const QString rowWaitOwn = QStringLiteral("Waiting for a row lock held by a query tab of this connection in its "
                                              "open transaction: its COMMIT or ROLLBACK lets this go on.");
    const QString tableWaitLocks = QStringLiteral("Waiting for table metadata lock, perhaps held by a query tab of this "
                                                  "connection, which holds table locks (LOCK TABLES or FLUSH "
                                                  "TABLES): its UNLOCK TABLES lets this go on.");
    const QString tableWaitTransaction = QStringLiteral("Waiting for table metadata lock, perhaps held by a query tab "
                                                        "of this connection, which holds an open transaction: its "
                                                        "COMMIT or ROLLBACK lets this go on.");
    // An account without the PROCESS privilege cannot read the InnoDB
    // transaction: the process list shows only the statement's step.
    const QString rowMaybeOwn = QStringLiteral("Still running on the server (Updating); it may be waiting for a lock "
                                               "held by a query tab of this connection, which holds an open "
                                               "transaction: its COMMIT or ROLLBACK lets this go on.");
    const QByteArray untouched("a,b");

    QTest::newRow("save, row lock, Stop") << "save" << rowLock << "ROLLBACK" << "stop" << rowWaitOwn << "Save Stopped"
                                          << untouched << 0;
    QTest::newRow("save, row lock, released") << "save" << rowLock << "ROLLBACK" << "release" << rowWaitOwn << ""
                                              << QByteArray("x,b") << 0;
    QTest::newRow("save, row lock, the server's timeout")
        << "save" << rowLock << "ROLLBACK" << "timeout" << rowWaitOwn << "Save Error" << untouched << 0;
    QTest::newRow("delete, row lock, Stop") << "delete" << rowLock << "ROLLBACK" << "stop" << rowWaitOwn
                                            << "Delete Stopped" << untouched << 0;
    QTest::newRow("save, FLUSH TABLES FOR EXPORT, Stop") << "save" << frozen << "UNLOCK TABLES" << "stop" << tableWaitLocks
                                                         << "Save Stopped" << untouched << 0;
    QTest::newRow("save, FLUSH TABLES FOR EXPORT, released")
        << "save" << frozen << "UNLOCK TABLES" << "release" << tableWaitLocks << "" << QByteArray("x,b") << 0;
    QTest::newRow("save, FLUSH TABLES FOR EXPORT, the server's timeout")
        << "save" << frozen << "UNLOCK TABLES" << "timeout" << tableWaitLocks << "Save Error" << untouched << 0;
    QTest::newRow("delete, LOCK TABLES READ, released") << "delete" << readLock << "UNLOCK TABLES" << "release"
                                                        << tableWaitLocks << "" << QByteArray("b") << 0;
    QTest::newRow("truncate, a transaction that read the table, Stop")
        << "truncate" << readInTransaction << "ROLLBACK" << "stop" << tableWaitTransaction << "Truncate Stopped" << untouched
        << 0;
    QTest::newRow("save, row lock, Stop, two connections")
        << "save" << rowLock << "ROLLBACK" << "stop" << rowMaybeOwn << "Save Stopped" << untouched << 2;
    QTest::newRow("truncate, LOCK TABLES READ, Stop, two connections")
        << "truncate" << readLock << "UNLOCK TABLES" << "stop" << tableWaitLocks << "Truncate Stopped" << untouched << 2;
}

void TestGridWaiting::writesWaitForATabsLock()
{
    QFETCH(QString, action);
    QFETCH(QStringList, hold);
    QFETCH(QString, release);
    QFETCH(QString, end);
    QFETCH(QString, waiting);
    QFETCH(QString, box);
    QFETCH(QByteArray, stored);
    QFETCH(int, connections);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB; "
                                           "INSERT INTO t VALUES (1, 'a'), (2, 'b'); CREATE TABLE u (id INT PRIMARY KEY); "
                                           "INSERT INTO u VALUES (7)")));
    std::unique_ptr<PelvorTest::LimitedAccount> account;
    std::unique_ptr<DatabaseBridge> bridge;
    if (connections > 0) {
        account = std::make_unique<PelvorTest::LimitedAccount>(db, connections);
        QVERIFY2(account->isCreated(), qPrintable(account->error()));
        bridge = std::make_unique<DatabaseBridge>();
        // The query tab's session takes the account's second connection.
        QString error;
        QVERIFY2(account->connectWithUserSession(*bridge, QString(), &error), qPrintable(error));
    } else {
        bridge = PelvorTest::connectedGridBridge();
    }
    QVERIFY(bridge);
    if (end == QLatin1String("timeout")) {
        // A server that waits a second for a lock.
        QVERIFY(bridge->programSession()->executeUpdateSync(
            QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1, SESSION lock_wait_timeout = 1")));
    }
    LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    if (action != QLatin1String("save"))
        responder.queueButton(QMessageBox::Yes);

    // What the query tab holds.
    UserSession* tab = bridge->userSession();
    // A check that fails lets go before the write's objects go, so that
    // nothing waits for the tab's lock.
    const auto letGo = qScopeGuard([tab, release] { tab->executeNativeQuerySync(UserSql(release)); });
    for (const QString& statement : std::as_const(hold))
        QVERIFY2(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(statement)).error.isEmpty(), qPrintable(tab->lastError()));
    // Knocks at a full server: at most the first, which the connection then
    // remembers.
    const int connectsBefore = account ? account->connectsMade() : 0;

    const QString label = action == QLatin1String("save")     ? QStringLiteral("Saving changes...")
                          : action == QLatin1String("delete") ? QStringLiteral("Deleting records...")
                                                              : QStringLiteral("Truncating table...");
    QVERIFY(startWrite(grid, action));

    auto* stop = grid.overlay->findChild<QPushButton*>(QStringLiteral("writeStopButton"));
    QVERIFY(stop);
    if (end != QLatin1String("timeout")) {
        // The overlay says what the write waits for, with a Stop, while the
        // window goes on.
        QTRY_COMPARE_WITH_TIMEOUT(overlayText(grid), label + QLatin1Char('\n') + waiting, 10000);
        QVERIFY(!stop->isHidden() && stop->isEnabled());
        PelvorTest::EventLoopTurns turns([&grid] { return grid.viewer->isBusyWithWrite(); });
        QVERIFY(turns.waitForTurns(20));
        QVERIFY(grid.viewer->isBusyWithWrite());
        if (connections == 0) {
            // The write waits on a session of its own: another table's page
            // of the connection loads meanwhile.
            LiveGrid other(bridge.get(), db.name(), QStringLiteral("u"));
            QVERIFY(other.open());
            QCOMPARE(other.cell(0, 0), QVariant(qint64(7)));
            QVERIFY(grid.viewer->isBusyWithWrite());
        }
    }
    if (end == QLatin1String("stop")) {
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(overlayText(grid), QStringLiteral("Stopping..."));
        QVERIFY(!stop->isEnabled());
    } else if (end == QLatin1String("release")) {
        QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());
    }
    QVERIFY(grid.writeEnded());
    QVERIFY(grid.settled());
    QVERIFY(stop->isHidden());

    const int boxes = action == QLatin1String("save") ? 0 : 1; // the delete's and truncate's question
    QCOMPARE(responder.count(), boxes + (box.isEmpty() ? 0 : 1));
    if (end == QLatin1String("stop")) {
        QCOMPARE(responder.last().title, box);
        QVERIFY2(responder.last().text.contains(QLatin1String("was stopped before the server made it")),
                 qPrintable(responder.last().text));
    } else if (end == QLatin1String("timeout")) {
        QCOMPARE(responder.last().title, box);
        QVERIFY2(responder.last().text.contains(QLatin1String("Lock wait timeout exceeded"))
                     && responder.last().text.endsWith(QLatin1String("Nothing was saved.")),
                 qPrintable(responder.last().text));
    } else {
        QCOMPARE(lastStatus(grid), action == QLatin1String("save") ? QStringLiteral("Changes saved successfully.")
                                                                   : QStringLiteral("1 record deleted."));
    }
    // A stopped or timed-out save keeps the edit to save again.
    QCOMPARE(grid.model->hasChanges(), action == QLatin1String("save") && end != QLatin1String("release"));
    if (end != QLatin1String("release"))
        QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM t")), stored);
    if (account) {
        const int knocks = account->connectsMade() - connectsBefore;
        QVERIFY2(knocks <= 1, qPrintable(QStringLiteral("%1 refused connects").arg(knocks)));
        QCOMPARE(account->connectionCount(), connections);
    }
}

// A write whose answer the lost connection took: the grid says it reads
// the page again once the connection is back, keeps trying while the
// server is unreachable, and shows what the server holds when it is back.
void TestGridWaiting::pageIsReadAgainOnceTheConnectionIsBack_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<bool>("serverAway");  // unreachable for a while
    QTest::addColumn<bool>("tabSetting");  // a query tab's SET on the user's session
    QTest::addColumn<QString>("shown");    // row 0, column 1, once back
    QTest::newRow("save") << false << true << false << "x";
    QTest::newRow("delete") << true << true << false << "b";
    // The user's settings are not the program's: its session reopens by itself.
    QTest::newRow("save after a query tab's SET") << false << false << true << "x";
}

void TestGridWaiting::pageIsReadAgainOnceTheConnectionIsBack()
{
    QFETCH(bool, deleting);
    QFETCH(bool, serverAway);
    QFETCH(bool, tabSetting);
    QFETCH(QString, shown);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)); "
                                           "INSERT INTO t VALUES (1, 'a'), (2, 'b')")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    LiveGrid grid(&bridge, db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    // The server runs COMMIT, the answer is lost, and the server may not be
    // reached for a while.
    if (tabSetting)
        QVERIFY(PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("SET @tab_setting = 1")));
    proxy.cutAfterServerAnswers("COMMIT");
    proxy.setRefusing(serverAway);
    if (deleting) {
        grid.selectRows({0});
        responder.queueButton(QMessageBox::Yes);
        QVERIFY(grid.invoke("deleteSelectedRecords"));
    } else {
        QVERIFY(grid.model->setData(grid.model->index(0, 1), QStringLiteral("x")));
        QVERIFY(grid.invoke("saveChanges"));
    }
    QVERIFY(proxy.triggered());
    QVERIFY2(responder.last().text.contains(QLatin1String("reloaded once the connection is back")),
             qPrintable(responder.last().text));
    QVERIFY(!grid.model->hasChanges());
    if (serverAway) {
        QCOMPARE(lastStatus(grid),
                 QStringLiteral("The connection was lost: the page is read again once the connection is back."));
        // Several tries go by while the server is away; the grid says so.
        const int triedBefore = proxy.acceptedCount();
        QTest::qWait(2 * PageRecovery::retryIntervalMs + 500);
        QVERIFY2(proxy.acceptedCount() >= triedBefore + 2, qPrintable(QString::number(proxy.acceptedCount())));
        QCOMPARE(overlayText(grid),
                 QStringLiteral("The connection was lost.\nThe page is read again once it is back..."));
        proxy.setRefusing(false);
    }
    QVERIFY(QTest::qWaitFor([&grid] { return !grid.overlay->isVisible(); }, 10000));
    QCOMPARE(grid.cell(0, 1).toString(), shown);
    QCOMPARE(lastStatus(grid), QStringLiteral("The connection is back: the page shows what the server holds."));
    QCOMPARE(responder.count(), deleting ? 2 : 1);
    // Nothing was sent twice.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(id, '=', v) ORDER BY id) FROM t")),
             deleting ? QByteArray("2=b") : QByteArray("1=x,2=b"));
}

PELVOR_TEST_MAIN(TestGridWaiting)
#include "tst_gridwaiting.moc"
