/*
 * Tests how the program's own commands behave when a query tab's session holds a lock on table t:
 * they wait on the server, show what they wait for, and can be stopped. Each test creates a
 * scratch database and takes a hold through the bridge's user session with synchronous queries. It
 * then starts a command (a tree command, a grid page, several drops, a rename through a cutting
 * proxy, or a table copy). It waits until a lock-wait box, overlay or progress label shows the
 * expected text, and then stops the command or releases the hold. Afterwards it checks the tables
 * that are left, the boxes the ModalResponder met, and the server's processlist. qScopeGuards
 * release every hold when the test ends, including an early failure, so later rows never meet a
 * stale lock.
 */
#include "testmain.h"

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "eventloopturns.h"
#include "limitedaccount.h"
#include "livegrid.h"
#include "lockwaitboxes.h"
#include "modalresponder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "core/serveroperation.h"
#include "core/usersession.h"
#include "grid/datatableviewer.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/tabledropper.h"
#include "mainwindow/tablerenamer.h"
#include "sqltext/sqlquoting.h"
#include "widgets/lockwaitbox.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

using PelvorTest::LiveGrid;
using PelvorTest::lockWaitBox;
using PelvorTest::lockWaitBoxText;
using PelvorTest::ModalResponder;
using PelvorTest::saveShot;

// Commands of the program's own that a query tab's lock holds up (a drop,
// rename, truncate, duplicate or new table from the tree, a drop of the
// database, a page of the table, a copy of tables) wait off the program's
// session, say what they wait for, and stop; the connection's other work
// goes on meanwhile, and a stopped or lost command tells how it ended.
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
    void dropsShowTheirProgressAtOnce();
    void lostAnswerClosesTheWaitFirst();
    void cancelledCopyEndsItsWait();
};

namespace {

// What the query tab holds, and what lets go of it.
struct Hold
{
    // These run in order on the query tab's session, inside the scratch database.
    QStringList statements;
    // This is the single statement that ends the hold.
    QString release;
};

// Any name other than the two lock forms falls back to an open transaction. The data rows use
// "open transaction" for that case.
Hold holdNamed(const QString& name)
{
    if (name == QLatin1String("LOCK TABLES WRITE"))
        return {{QStringLiteral("LOCK TABLES t WRITE")}, QStringLiteral("UNLOCK TABLES")};
    if (name == QLatin1String("FLUSH TABLES WITH READ LOCK"))
        return {{QStringLiteral("FLUSH TABLES WITH READ LOCK")}, QStringLiteral("UNLOCK TABLES")};
    // The INSERT into the InnoDB table t keeps t's metadata lock until COMMIT, so any DDL on t
    // waits until then.
    return {{QStringLiteral("START TRANSACTION"), QStringLiteral("INSERT INTO t VALUES (3)")},
            QStringLiteral("COMMIT")};
}

// A bridge on the test server, or on a fresh account that may hold two
// connections (taken by the program's and the query tab's sessions).
std::unique_ptr<DatabaseBridge> bridgeWith(PelvorTest::ScratchDatabase& db, int connections,
                                           std::unique_ptr<PelvorTest::LimitedAccount>& account, QString* error)
{
    // A limit of 0 uses the shared grid bridge on the test server and leaves account untouched.
    if (connections == 0)
        return PelvorTest::connectedGridBridge();
    // The account is handed back through the caller's pointer so that it lives as long as the
    // bridge that logs in with it.
    account = std::make_unique<PelvorTest::LimitedAccount>(db, connections);
    // On failure the error is written to *error and the function returns null; the caller reports
    // it with QVERIFY2.
    if (!account->isCreated()) {
        *error = account->error();
        return nullptr;
    }
    auto bridge = std::make_unique<DatabaseBridge>();
    if (!account->connectWithUserSession(*bridge, QString(), error))
        return nullptr;
    return bridge;
}

// Returns an empty string whenever the overlay is hidden or has no loader label, so the tests
// treat an empty result as "no longer waiting".
QString overlayText(const LiveGrid& grid)
{
    auto* label = grid.overlay->findChild<QLabel*>(QStringLiteral("loaderLabel"));
    return grid.overlay->isVisible() && label ? label->text() : QString();
}

// The lock is taken by this connection's own user session: the server does
// not tell who holds a table's lock, so the text says the query tab may.
const QString kMetadataWaitLocks = QStringLiteral("Waiting for table metadata lock, perhaps held by a query tab of this "
                                                  "connection, which holds table locks (LOCK TABLES or FLUSH TABLES): "
                                                  "its UNLOCK TABLES lets this go on.");
// This is the same sentence as kMetadataWaitLocks, but it names the transaction's COMMIT or
// ROLLBACK as what lets the command go on.
const QString kMetadataWaitTransaction = QStringLiteral("Waiting for table metadata lock, perhaps held by a query tab of "
                                                        "this connection, which holds an open transaction: its COMMIT "
                                                        "or ROLLBACK lets this go on.");

// What a command of the tree says while it waits, and when it was stopped.
struct Command
{
    // This is the first line of the wait box's text; the wait reason follows it after a newline.
    QString doing;
    // The title of the box shown once the command is stopped.
    QString stoppedTitle;
    QString stoppedText;
};

// Starts `name` on table t of `database`, answering its question; `done`
// once the server made it.
Command startCommand(const QString& name, QWidget* window, DatabaseBridge* bridge, const QString& database,
                     ModalResponder& responder, bool* done)
{
    // made serves commands whose callback takes no argument, named serves those that pass a name;
    // both only set *done.
    const auto made = [done] { *done = true; };
    const auto named = [done](const QString&) { *done = true; };
    // truncate, duplicate, new table and drop database all run through this object, with an empty
    // callback as its last argument.
    TableCommands commands(window, bridge, database, [] {});
    if (name == QLatin1String("drop")) {
        // Each branch queues its answer before starting the command, so the answer is waiting when
        // the command's question appears.
        responder.queueDialogAction([](QDialog* dialog) {
            dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
            dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
        });
        TableDropper(window, bridge, database, [] {}).dropTable(QStringLiteral("t"), made);
        return {QStringLiteral("Dropping table 't'..."), QStringLiteral("Drop Stopped"),
                LockWaitBox::stoppedText(QStringLiteral("The drop of table 't'"))};
    }
    if (name == QLatin1String("rename")) {
        responder.queueText(QStringLiteral("t2"));
        TableRenamer::askAndRename(window, bridge, database, QStringLiteral("t"), named, [] {});
        return {QStringLiteral("Renaming table 't'..."), QStringLiteral("Rename Stopped"),
                LockWaitBox::stoppedText(QStringLiteral("The rename of table 't' to 't2'"))};
    }
    if (name == QLatin1String("truncate")) {
        responder.queueButton(QMessageBox::Yes);
        commands.truncateTable(QStringLiteral("t"), made);
        return {QStringLiteral("Truncating table 't'..."), QStringLiteral("Truncate Stopped"),
                LockWaitBox::stoppedText(QStringLiteral("The truncation of table 't'"))};
    }
    if (name == QLatin1String("duplicate")) {
        responder.queueText(QStringLiteral("t_copy"));
        commands.duplicateTable(QStringLiteral("t"), false, named);
        // Duplicate, new table and drop database pass "database" as a second argument to
        // stoppedText; drop, rename and truncate pass none.
        return {QStringLiteral("Duplicating table 't' as 't_copy'..."), QStringLiteral("Duplicate Stopped"),
                LockWaitBox::stoppedText(QStringLiteral("The creation of table 't_copy'"), QStringLiteral("database"))};
    }
    if (name == QLatin1String("new table")) {
        responder.queueText(QStringLiteral("n"));
        commands.createTable(named);
        return {QStringLiteral("Creating table 'n'..."), QStringLiteral("Create Stopped"),
                LockWaitBox::stoppedText(QStringLiteral("The creation of table 'n'"), QStringLiteral("database"))};
    }
    // Any name not matched above, which in the data means "drop database", lands here. The answer
    // types the database name into the confirmation field and clicks delete.
    responder.queueDialogAction([database](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("confirmationEdit"))->setText(database);
        dialog->findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
    });
    // The first argument receives the drop itself and calls it at once.
    commands.dropDatabase([](std::function<void()> drop) { drop(); }, made);
    return {QStringLiteral("Dropping database '%1'...").arg(database), QStringLiteral("Drop Stopped"),
            LockWaitBox::stoppedText(QStringLiteral("The drop of database '%1'").arg(database),
                                     QStringLiteral("database"))};
}

} // namespace

// A plain statement gets a SET STATEMENT prefix that sets both wait timeouts to 0. A statement
// that already has its own SET STATEMENT gets the two timeouts added to the front of its list
// instead.
void TestLockWaits::refusingWait_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("sent");

    QTest::newRow("plain") << "DROP TABLE `d`.`t`"
                           << "SET STATEMENT lock_wait_timeout = 0, innodb_lock_wait_timeout = 0 FOR DROP TABLE "
                              "`d`.`t`";
    QTest::newRow("its own SET STATEMENT")
        << "SET STATEMENT foreign_key_checks = 0 FOR DROP TABLE `d`.`t`"
        << "SET STATEMENT lock_wait_timeout = 0, innodb_lock_wait_timeout = 0, foreign_key_checks = 0 FOR DROP "
           "TABLE `d`.`t`";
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
    QTest::addColumn<QString>("command");    // a command of the tree (startCommand)
    QTest::addColumn<QString>("hold");       // what the query tab holds
    QTest::addColumn<QString>("end");        // "stop", "close" (its title bar's button) or "release"
    QTest::addColumn<int>("connections");    // the account's limit, 0 for none
    QTest::addColumn<QByteArray>("tables");  // the database's tables afterwards

    // The expected tables follow from each ending. A stop leaves "t,u". A released drop leaves
    // "u", a released rename "t2,u" and a released duplicate "t,t_copy,u". A released truncate
    // keeps t but empties it.
    QTest::newRow("drop, LOCK TABLES WRITE, Stop") << "drop" << "LOCK TABLES WRITE" << "stop" << 0 << QByteArray("t,u");
    QTest::newRow("drop, open transaction, released")
        << "drop" << "open transaction" << "release" << 0 << QByteArray("u");
    QTest::newRow("rename, LOCK TABLES WRITE, released")
        << "rename" << "LOCK TABLES WRITE" << "release" << 0 << QByteArray("t2,u");
    QTest::newRow("rename, open transaction, Stop") << "rename" << "open transaction" << "stop" << 0
                                                    << QByteArray("t,u");
    // With a limit of 2, the program's and the query tab's sessions use up the account's
    // connections, so these rows skip the check that reads the tables while the command waits.
    QTest::newRow("drop, LOCK TABLES WRITE, Stop, two connections")
        << "drop" << "LOCK TABLES WRITE" << "stop" << 2 << QByteArray("t,u");
    QTest::newRow("rename, open transaction, released, two connections")
        << "rename" << "open transaction" << "release" << 2 << QByteArray("t2,u");
    QTest::newRow("drop, LOCK TABLES WRITE, box closed") << "drop" << "LOCK TABLES WRITE" << "close" << 0
                                                         << QByteArray("t,u");
    QTest::newRow("truncate, open transaction, Stop") << "truncate" << "open transaction" << "stop" << 0
                                                      << QByteArray("t,u");
    QTest::newRow("truncate, LOCK TABLES WRITE, released")
        << "truncate" << "LOCK TABLES WRITE" << "release" << 0 << QByteArray("t,u");
    QTest::newRow("duplicate, LOCK TABLES WRITE, released")
        << "duplicate" << "LOCK TABLES WRITE" << "release" << 0 << QByteArray("t,t_copy,u");
    QTest::newRow("new table, FLUSH TABLES WITH READ LOCK, Stop")
        << "new table" << "FLUSH TABLES WITH READ LOCK" << "stop" << 0 << QByteArray("t,u");
    QTest::newRow("drop database, open transaction, Stop")
        << "drop database" << "open transaction" << "stop" << 0 << QByteArray("t,u");
}

void TestLockWaits::schemaCommandWaitsBeside()
{
    QFETCH(QString, command);
    QFETCH(QString, hold);
    QFETCH(QString, end);
    QFETCH(int, connections);
    QFETCH(QByteArray, tables);

    PELVOR_SCRATCH_DATABASE(db);
    // t is InnoDB and holds two rows, so the INSERT of the transaction hold and the TRUNCATE rows
    // both act on a transactional table.
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT) ENGINE=InnoDB; CREATE TABLE u (id INT); "
                                           "INSERT INTO t VALUES (1), (2)")));
    std::unique_ptr<PelvorTest::LimitedAccount> account;
    QString error;
    const std::unique_ptr<DatabaseBridge> bridge = bridgeWith(db, connections, account, &error);
    QVERIFY2(bridge, qPrintable(error));

    const Hold held = holdNamed(hold);
    UserSession* tab = bridge->userSession();
    // The guard sends the release again at the end of the test. COMMIT or UNLOCK TABLES with
    // nothing held does nothing, so this is harmless after an explicit release.
    const auto letGo = qScopeGuard([tab, held] { tab->executeNativeQuerySync(UserSql(held.release)); });
    // Each hold statement runs inside the scratch database; on failure the message shows the tab's
    // last error.
    for (const QString& statement : held.statements)
        QVERIFY2(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(statement)).error.isEmpty(),
                 qPrintable(tab->lastError()));

    QWidget window;
    window.show();
    ModalResponder responder;
    bool done = false;
    // Started.doing, stoppedTitle and stoppedText are the texts the checks below expect for this
    // command.
    const Command started = startCommand(command, &window, bridge.get(), db.name(), responder, &done);

    // A box says what the command waits for, with a Stop.
    const QString doing = started.doing;
    // Under a global read lock, the server's name for the wait is not one of the two metadata
    // texts, so only the beginning and end of the box's text are compared.
    if (hold == QLatin1String("FLUSH TABLES WITH READ LOCK")) {
        // The global read lock's wait, as the server names it.
        QTRY_VERIFY_WITH_TIMEOUT(lockWaitBoxText().startsWith(doing + QStringLiteral("\nWaiting for "))
                                     && lockWaitBoxText().endsWith(QStringLiteral(
                                         ", perhaps held by a query tab of this connection, which holds table locks "
                                         "(LOCK TABLES or FLUSH TABLES): its UNLOCK TABLES lets this go on.")),
                                 10000);
    } else {
        const QString wait = hold == QLatin1String("LOCK TABLES WRITE") ? kMetadataWaitLocks : kMetadataWaitTransaction;
        // The exact text is the command's line, a newline, and the wait reason that matches the
        // hold.
        QTRY_COMPARE_WITH_TIMEOUT(lockWaitBoxText(), doing + QLatin1Char('\n') + wait, 10000);
    }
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
        // Pixel (2, 2) of the grabbed box must be the current theme's surface color, which shows
        // the box repaints with each switch.
        QCOMPARE(shown.pixelColor(2, 2), QColor(themeColor(bgSurface)));
        saveShot(shown, QStringLiteral("wait-%1-%2").arg(command, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        auto* label = box->findChild<QLabel*>(QStringLiteral("lockWaitText"));
        // A label shorter than heightForWidth at its width would clip its wrapped text after the
        // style changed.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
    }
    // The window goes on while the command waits.
    PelvorTest::EventLoopTurns turns([&done] { return !done; });
    QVERIFY(turns.waitForTurns(20));

    // This check runs only on the unlimited bridge. There, a table list requested during the wait
    // must come back while the box stays open and the command is still not done.
    if (connections == 0) {
        // The program's session is free: the tree reads the tables meanwhile.
        const QFuture<QList<QString>> listed = bridge->getTables(db.name());
        QTRY_VERIFY_WITH_TIMEOUT(listed.isFinished(), 10000);
        QCOMPARE(listed.result(), (QList<QString>{QStringLiteral("t"), QStringLiteral("u")}));
        QVERIFY(lockWaitBox());
        QVERIFY(!done);
    }

    if (end == QLatin1String("stop") || end == QLatin1String("close")) {
        // Its Stop, or the title bar's button: the box never goes while the
        // command still waits.
        responder.queueBoxAction([command](QMessageBox* box) {
            for (bool dark : {false, true}) {
                ThemeManager::instance()->setIsDark(dark);
                QCoreApplication::processEvents();
                saveShot(box->grab().toImage(), QStringLiteral("stopped-%1-%2").arg(
                                                    command, dark ? QStringLiteral("dark") : QStringLiteral("light")));
            }
            box->accept();
        });
        if (end == QLatin1String("stop"))
            QTest::mouseClick(stop, Qt::LeftButton);
        else
            lockWaitBox()->close();
        // The expected dialogs are the command's question, then the box that says it was stopped.
        QVERIFY(responder.waitForCount(2)); // the question, then the box
        QCOMPARE(responder.last().title, started.stoppedTitle);
        QCOMPARE(responder.last().text, started.stoppedText);
        QVERIFY(!done);
        // Nothing of it waits on the server any longer.
        QTRY_COMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                                                      "ID <> CONNECTION_ID() AND STATE LIKE 'Waiting for%lock%' AND INFO LIKE "
                                                      "CONCAT('%', DATABASE(), '%')")),
                     QByteArray("0"));
    } else {
        // Releasing the hold lets the command finish within ten seconds, with no box besides its
        // question.
        QVERIFY(tab->executeNativeQuerySync(UserSql(held.release)).error.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QCOMPARE(responder.count(), 1); // the question only
    }
    // The wait box closes in every ending, stopped or released.
    QTRY_VERIFY(!lockWaitBox());
    // The sorted, comma-joined table names must equal the row's expected list, for example "t2,u"
    // after a released rename.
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
    // The limited account is paired only with a refresh that is released, so the second table's
    // page is not opened in this row.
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

    // For a later page, the grid opens before the lock is taken so its first read succeeds; only
    // the Refresh then waits.
    LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    if (!firstPage)
        QVERIFY(grid.open());
    UserSession* tab = bridge->userSession();
    const auto letGo = qScopeGuard([tab] { tab->executeNativeQuerySync(UserSql(QStringLiteral("UNLOCK TABLES"))); });
    QVERIFY(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(QStringLiteral("LOCK TABLES t WRITE"))).error.isEmpty());
    QVERIFY(db.admin().exec(QStringLiteral("SELECT 1"))); // the admin's own session is not the tab's
    // The first-page rows show the grid only after the lock is taken, so its very first read
    // waits.
    if (firstPage)
        QVERIFY(grid.showActive());
    else
        grid.button(QStringLiteral("Refresh Data"))->click();

    // The overlay shows the loading line, a newline, and the LOCK TABLES wait text.
    QTRY_COMPARE_WITH_TIMEOUT(overlayText(grid), QStringLiteral("Loading data...\n") + kMetadataWaitLocks, 10000);
    auto* stop = grid.overlay->findChild<QPushButton*>(QStringLiteral("writeStopButton"));
    QVERIFY(stop && !stop->isHidden() && stop->isEnabled());
    // The predicate holds while the overlay still shows text, so the loop must keep turning while
    // the page waits.
    PelvorTest::EventLoopTurns turns([&grid] { return !overlayText(grid).isEmpty(); });
    QVERIFY(turns.waitForTurns(20));

    // On the unlimited bridge, a page of table u from the same connection must load its row with
    // id 7 while t's page still waits.
    if (connections == 0) {
        // Another table's page of the same connection loads meanwhile.
        LiveGrid other(bridge.get(), db.name(), QStringLiteral("u"));
        QVERIFY(other.open());
        QCOMPARE(other.cell(0, 0), QVariant(qint64(7)));
        QVERIFY(!overlayText(grid).isEmpty());
    }

    if (end == QLatin1String("stop")) {
        // The stopped page reports in the status bar that it was not read. After the unlock,
        // reload must read the page normally.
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
    // The Stop button is hidden again in both endings, and row 1 of the page holds 'b' from the
    // second inserted row.
    QVERIFY(stop->isHidden());
    QCOMPARE(grid.cell(1, 1), QVariant(QStringLiteral("b")));
    // A page wait never shows a modal box, whether stopped or released.
    QCOMPARE(responder.count(), 0);
}

// Several drops show their progress from the first moment (the first may
// wait for a lock at once), and its Abort ends the one that waits.
void TestLockWaits::dropsShowTheirProgressAtOnce()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT) ENGINE=InnoDB; CREATE TABLE u (id INT)")));
    const std::unique_ptr<DatabaseBridge> bridge = PelvorTest::connectedGridBridge();
    QVERIFY(bridge);
    UserSession* tab = bridge->userSession();
    const auto letGo = qScopeGuard([tab] { tab->executeNativeQuerySync(UserSql(QStringLiteral("UNLOCK TABLES"))); });
    QVERIFY(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(QStringLiteral("LOCK TABLES t WRITE"))).error.isEmpty());

    QWidget window;
    window.show();
    ModalResponder responder;
    responder.queueDialogAction([](QDialog* dialog) {
        dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
    });
    bool ended = false;
    // t is locked and u is not. Because t comes first, the first drop waits at once.
    TableDropper(&window, bridge.get(), db.name(), [] {}).dropTables({QStringLiteral("t"), QStringLiteral("u")},
                                                                      [&ended] { ended = true; });
    // The progress dialog is a child of the window and exists as soon as dropTables returns. It
    // must become visible within one second, before the lock wait is known.
    QProgressDialog* progress = window.findChild<QProgressDialog*>();
    QVERIFY(progress);
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(progress->labelText().contains(QLatin1String("Waiting for table metadata lock")), 10000);
    // This is the progress dialog's only button. Clicking it must end the waiting drop and the
    // whole run.
    progress->findChild<QPushButton*>()->click();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    // Both tables remain: aborting during t's wait also means u is never dropped.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM "
                                              "information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()")),
             QByteArray("t,u"));
}

// A rename that waited and whose answer was lost: the wait's box is gone
// before the box that says its outcome is not known.
void TestLockWaits::lostAnswerClosesTheWaitFirst()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT) ENGINE=InnoDB")));
    // The proxy sits between the bridge and the server so that the test can drop the server's
    // answer to chosen statements.
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    UserSession* tab = bridge.userSession();
    const auto letGo = qScopeGuard([tab] { tab->executeNativeQuerySync(UserSql(QStringLiteral("UNLOCK TABLES"))); });
    QVERIFY(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(QStringLiteral("LOCK TABLES t WRITE"))).error.isEmpty());
    // The first RENAME is refused on the program's session; the second, on
    // a session of its own, loses its answer.
    proxy.cutAfterServerAnswers("RENAME TABLE", 2);

    QWidget window;
    window.show();
    ModalResponder responder;
    responder.queueText(QStringLiteral("t2"));
    // The flag starts true, so the final check also fails if the box action never runs.
    bool waitShownWithOutcome = true;
    responder.queueBoxAction([&waitShownWithOutcome](QMessageBox* box) {
        waitShownWithOutcome = lockWaitBox() != nullptr;
        box->accept();
    });
    TableRenamer::askAndRename(&window, &bridge, db.name(), QStringLiteral("t"), [](const QString&) {}, [] {});
    // The rename waits on the tab's lock until its wait box appears. Unlocking then lets the
    // retried RENAME run, and its answer is cut.
    QTRY_VERIFY_WITH_TIMEOUT(lockWaitBox(), 10000);
    QVERIFY(tab->executeNativeQuerySync(UserSql(QStringLiteral("UNLOCK TABLES"))).error.isEmpty());
    QVERIFY(responder.waitForCount(2));
    // Inside the box action, the outcome box was seen while no wait box was open any longer.
    QCOMPARE(responder.last().title, QStringLiteral("Statement Outcome Unknown"));
    QVERIFY(!waitShownWithOutcome);
}

// A copy that waits for a query tab's lock: a second copy is refused with a
// word, and Cancel ends the waiting SELECT on the server while the tab
// still holds the lock.
void TestLockWaits::cancelledCopyEndsItsWait()
{
    PELVOR_SCRATCH_DATABASE(source);
    QVERIFY(source.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1)")));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    UserSession* tab = bridge.userSession();
    const auto letGo = qScopeGuard([tab] { tab->executeNativeQuerySync(UserSql(QStringLiteral("UNLOCK TABLES"))); });
    QVERIFY(tab->executeNativeQueryInDatabaseSync(source.name(), UserSql(QStringLiteral("LOCK TABLES t WRITE")))
                .error.isEmpty());
    QWidget window;
    TableClipboard clipboard(&window);
    QSignalSpy finished(&clipboard, &TableClipboard::copyFinished);
    QSignalSpy status(&clipboard, &TableClipboard::statusMessage);
    // This counts sessions other than the admin's that wait for a lock with a statement mentioning
    // the source database. The LIKE pattern is quoted with sqlValueLiteral.
    const QString waiting = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> "
                                           "CONNECTION_ID() AND STATE LIKE 'Waiting for%lock%' AND INFO LIKE %1")
                                .arg(sqlValueLiteral(QLatin1Char('%') + source.name() + QLatin1Char('%')));
    // The first copy starts, and its SELECT on t is seen waiting on the server within ten seconds.
    QVERIFY(clipboard.copyTables(source.name(), {QStringLiteral("t")}, &bridge));
    QTRY_COMPARE_WITH_TIMEOUT(source.admin().scalar(waiting), QByteArray("1"), 10000);

    // A second copy while the first still waits returns false and sends exactly one status message
    // instead of starting.
    QVERIFY(!clipboard.copyTables(source.name(), {QStringLiteral("t")}, &bridge));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.last().first().toString(),
             QStringLiteral("Tables are still being copied: the new copy was not started."));

    auto* progress = window.findChild<QProgressDialog*>();
    QVERIFY(progress);
    // Cancel must end the waiting SELECT within five seconds, even though the tab keeps its lock
    // until letGo runs.
    progress->findChild<QPushButton*>()->click();
    QTRY_COMPARE_WITH_TIMEOUT(source.admin().scalar(waiting), QByteArray("0"), 5000);
    QTRY_COMPARE(finished.count(), 1);
    // copyFinished reports false for a cancelled copy, and the last status message says so.
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(status.last().first().toString(), QStringLiteral("Copy cancelled."));
}

PELVOR_TEST_MAIN(TestLockWaits)
#include "tst_lockwaits.moc"
