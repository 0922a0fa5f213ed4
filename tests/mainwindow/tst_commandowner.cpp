#include "testmain.h"

#include "cuttingproxy.h"
#include "eventloopturns.h"
#include "modalresponder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "mainwindow/tabclosequestion.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/tabledropper.h"
#include "mainwindow/tablerenamer.h"
#include "sqltext/sqlquoting.h"

#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

using PelvorTest::ModalResponder;

// A command of a window or tab goes on in a continuation once the server
// has answered. When the window or the tab goes while the answer is out,
// nothing of what followed runs: no box, no tab closed, no status, and
// nothing touches what went (the sanitizers watch). The statement itself
// still ends on the server as sent.
class TestCommandOwner : public QObject
{
    Q_OBJECT

private slots:
    void goneOwnerDropsWhatFollows_data();
    void goneOwnerDropsWhatFollows();
};

void TestCommandOwner::goneOwnerDropsWhatFollows_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("marker");   // the statement whose answer is held
    QTest::addColumn<QString>("afterwards");  // what the server holds once it ran
    QTest::addColumn<QByteArray>("expected");

    // %1: the database.
    const QString tables = QStringLiteral("SELECT COALESCE(GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME), '') FROM "
                                          "information_schema.TABLES WHERE TABLE_SCHEMA = %1");
    QTest::newRow("truncate") << "truncate" << QByteArray("TRUNCATE TABLE") << "SELECT COUNT(*) FROM %1.t"
                              << QByteArray("0");
    QTest::newRow("rename") << "rename" << QByteArray("RENAME TABLE") << tables << QByteArray("r`x");
    QTest::newRow("drop table") << "drop table" << QByteArray("DROP TABLE") << tables << QByteArray();
    QTest::newRow("duplicate, window gone before its rows are copied")
        << "duplicate" << QByteArray("CREATE TABLE") << tables << QByteArray("t,t_copy");
    QTest::newRow("save asked for at the tab's close")
        << "save at close" << QByteArray("UPDATE") << "SELECT v FROM %1.t WHERE id = 1" << QByteArray("edited");
}

void TestCommandOwner::goneOwnerDropsWhatFollows()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, marker);
    QFETCH(QString, afterwards);
    QFETCH(QByteArray, expected);

    PELVOR_SCRATCH_DATABASE(db);
    afterwards = afterwards.arg(afterwards.startsWith(QLatin1String("SELECT COALESCE")) ? sqlNameLiteral(db.name())
                                                                                        : quotedName(db.name()));
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB; "
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b')")),
             qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));

    ModalResponder responder;
    // The window (a tab bar with the data tab, for the grid) the command belongs to.
    auto* tabs = new QTabWidget;
    const QPointer<QTabWidget> owner(tabs);
    tabs->resize(800, 500);
    bool followed = false;
    const auto follow = [&followed] { followed = true; };
    const auto followName = [&followed](const QString&) { followed = true; };

    if (command == QLatin1String("save at close")) {
        auto* viewer = new DataTableViewer(db.name(), QStringLiteral("t"), &bridge);
        tabs->addTab(viewer, QStringLiteral("t"));
        tabs->show();
        auto* view = viewer->findChild<QTableView*>(QStringLiteral("dataTableView"));
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), 2, 20000);
        QTRY_VERIFY(!viewer->isBusyWithWrite() && !viewer->awaitsTableKey());
        QVERIFY(view->model()->setData(view->model()->index(0, 1), QStringLiteral("edited")));
        responder.queueButton(QMessageBox::Save);
        proxy.holdAnswerTo(marker);
        askToCloseWorkTab(tabs, tabs, 0, follow);
    } else {
        proxy.holdAnswerTo(marker);
        TableCommands commands(tabs, &bridge, db.name(), follow);
        if (command == QLatin1String("truncate")) {
            responder.queueButton(QMessageBox::Yes);
            commands.truncateTable(QStringLiteral("t"), follow);
        } else if (command == QLatin1String("rename")) {
            responder.queueText(QStringLiteral("r`x"));
            TableRenamer::askAndRename(tabs, &bridge, db.name(), QStringLiteral("t"), followName, follow);
        } else if (command == QLatin1String("drop table")) {
            responder.queueDialogAction([](QDialog* dialog) {
                dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
                dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
            });
            TableDropper(tabs, &bridge, db.name(), follow).dropTable(QStringLiteral("t"), follow);
        } else {
            responder.queueText(QStringLiteral("t_copy"));
            commands.duplicateTable(QStringLiteral("t"), true, followName);
        }
    }
    const int asked = responder.count();
    QVERIFY(asked > 0);

    // The command returned with its statement out; the window goes on.
    QTRY_VERIFY_WITH_TIMEOUT(proxy.holdingAnswer(), 20000);
    PelvorTest::EventLoopTurns turns([&proxy] { return proxy.holdingAnswer(); });
    QVERIFY(turns.waitForTurns(3));
    delete tabs;
    QVERIFY(!owner);

    proxy.releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(db.admin().scalar(afterwards), expected, 20000);
    // The connection's queue has handed on the command's result by the
    // time it answers a later statement.
    QVERIFY(bridge.executeNativeQuery(QStringLiteral("SELECT 1")).result().error.isEmpty());
    PelvorTest::EventLoopTurns settling([] { return true; });
    QVERIFY(settling.waitForTurns(3));

    QVERIFY(!followed);
    QCOMPARE(responder.count(), asked);
    // A duplicate whose window went copied no rows after it.
    if (command == QLatin1String("duplicate"))
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1.t_copy").arg(quotedName(db.name()))),
                 QByteArray("0"));
}

PELVOR_TEST_MAIN(TestCommandOwner)
#include "tst_commandowner.moc"
