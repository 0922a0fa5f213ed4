#include "testmain.h"
#include "testserver.h"

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "lockwaitboxes.h"
#include "querytab.h"

#include "core/databasebridge.h"
#include "core/serveroperation.h"
#include "grid/querywidgetstyle.h"
#include "widgets/thememanager.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

// What a query tab's statements look like to the user while they wait: the
// tab that holds a lock is named by what waits for it, a statement queued
// behind another on the connection's session does not look as if it runs,
// and a statement whose stalled answer its Stop gave up says what went with
// the session.
class TestQueryWaits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void waitNamesTheTabThatHoldsTheLock_data();
    void waitNamesTheTabThatHoldsTheLock();
    void queuedStatementWaitsForItsTurn_data();
    void queuedStatementWaitsForItsTurn();
    void stalledAnswerGivenUpTellsTheLostSession();

private:
    std::unique_ptr<PelvorTest::ScratchDatabase> db;
};

namespace {

using PelvorTest::QueryTab;

// The tab shown under `title` in a tab bar, as the window shows it, for as
// long as the object lives.
struct TitledTab
{
    TitledTab(QueryTab& tab, const QString& title)
        : widget(tab.widget.get())
    {
        tabs.addTab(widget, title);
        tabs.show();
    }
    ~TitledTab()
    {
        tabs.removeTab(0);
        widget->setParent(nullptr);
    }
    QTabWidget tabs;
    QWidget* widget;
};

} // namespace

void TestQueryWaits::init()
{
    PELVOR_REQUIRE_SERVER();
    db = std::make_unique<PelvorTest::ScratchDatabase>(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY2(db->isValid(), qPrintable(db->error()));
    QVERIFY(db->admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB;"
                                            "INSERT INTO t VALUES (1, 10), (2, 20);"
                                            "CREATE TABLE u (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                            "INSERT INTO u VALUES (1)")));
}

void TestQueryWaits::waitNamesTheTabThatHoldsTheLock_data()
{
    QTest::addColumn<QStringList>("held");   // run in the tab
    QTest::addColumn<bool>("otherHolds");    // another session holds the row, the tab something else
    QTest::addColumn<QString>("statement");  // the program's, which waits
    QTest::addColumn<QString>("expected");   // %1: the other session's id

    const QStringList transaction{QStringLiteral("START TRANSACTION"),
                                  QStringLiteral("UPDATE t SET v = 11 WHERE id = 1")};
    // The server tells whose transaction holds a row: the tab is named.
    QTest::newRow("row the tab changed") << transaction << false << "UPDATE `%1`.t SET v = 12 WHERE id = 1"
                                         << "Waiting for a row lock held by the query tab \"Sales\" in its open "
                                            "transaction: its COMMIT or ROLLBACK lets this go on.";
    // It does not tell who holds a table's lock: the tab may.
    QTest::newRow("table the tab locked") << QStringList{QStringLiteral("LOCK TABLES t WRITE")} << false
                                          << "TRUNCATE TABLE `%1`.t"
                                          << "Waiting for table metadata lock, perhaps held by the query tab "
                                             "\"Sales\", which holds table locks (LOCK TABLES or FLUSH TABLES): its "
                                             "UNLOCK TABLES lets this go on.";
    // The tab's own transaction is on another table: it is not named.
    QTest::newRow("row another session changed")
        << QStringList{QStringLiteral("START TRANSACTION"), QStringLiteral("UPDATE u SET id = 1 WHERE id = 1")} << true
        << "UPDATE `%1`.t SET v = 12 WHERE id = 1" << "Waiting for a row lock held by another session (ID %1)...";
}

void TestQueryWaits::waitNamesTheTabThatHoldsTheLock()
{
    QFETCH(QStringList, held);
    QFETCH(bool, otherHolds);
    QFETCH(QString, statement);
    QFETCH(QString, expected);

    QueryTab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    TitledTab shown(tab, QStringLiteral("* Sales"));
    const auto letGo = qScopeGuard([&tab] { tab.run(QStringLiteral("ROLLBACK")); tab.run(QStringLiteral("UNLOCK TABLES")); });
    for (const QString& text : std::as_const(held))
        QVERIFY2(tab.run(text) && !tab.logMessage().isEmpty(), qPrintable(tab.logMessage()));

    PelvorTest::AdminConnection other(db->name());
    if (otherHolds) {
        QVERIFY(other.exec(QStringLiteral("START TRANSACTION")));
        QVERIFY(other.exec(QStringLiteral("UPDATE t SET v = 13 WHERE id = 1")));
        expected = expected.arg(other.threadId());
    }

    ServerOperation operation;
    const QFuture<WriteUnitResult> ran = operation.runSchemaStatement(tab.bridge, statement.arg(db->name()));
    QTRY_COMPARE_WITH_TIMEOUT(operation.waitText(), expected, 10000);
    operation.stop();
    QTRY_VERIFY_WITH_TIMEOUT(ran.isFinished(), 10000);
    QTRY_COMPARE(operation.outcome(), ServerOperation::Outcome::Stopped);
    other.exec(QStringLiteral("ROLLBACK"));
}

void TestQueryWaits::queuedStatementWaitsForItsTurn_data()
{
    QTest::addColumn<bool>("stopped"); // Stop pressed while it waits

    QTest::newRow("runs when its turn comes") << false;
    QTest::newRow("stopped while it waits") << true;
}

void TestQueryWaits::queuedStatementWaitsForItsTurn()
{
    QFETCH(bool, stopped);

    QueryTab first(db->name());
    QVERIFY(first.widget && first.ready());
    QueryTab second(db->name(), first.bridge);
    QVERIFY(second.widget && second.ready());
    const qulonglong id = PelvorTest::sessionId(*first.bridge->userSession());

    first.widget->setQueryText(QStringLiteral("SELECT SLEEP(2) AS ahead"));
    first.button("runButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                                                "WHERE ID = %1 AND INFO LIKE '%ahead%'")
                                                     .arg(id)),
                              QByteArray("1"), 10000);

    second.widget->setQueryText(QStringLiteral("INSERT INTO u VALUES (2)"));
    second.button("runButton")->click();
    auto* time = second.child<QLabel>("timeLabel");
    QToolButton* stop = second.button("stopButton");
    // It waits: Stop is offered, but nothing looks as if it runs.
    QTRY_COMPARE(time->text(), QStringLiteral("Queued: another statement runs on this connection's session..."));
    QVERIFY(stop->isEnabled());
    QCOMPARE(stop->styleSheet(), queryStopButtonIdleStyleSheet());
    QTest::qWait(200);
    QCOMPARE(time->text(), QStringLiteral("Queued: another statement runs on this connection's session..."));
    if (!stopped) {
        const bool wasDark = ThemeManager::instance()->isDark();
        for (bool dark : {false, true}) {
            ThemeManager::instance()->setIsDark(dark);
            PelvorTest::saveShot(second.widget->grab().toImage(),
                                 QStringLiteral("query-queued-%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
        ThemeManager::instance()->setIsDark(wasDark);
    }

    if (stopped) {
        stop->click();
        // Dropped at once, before the statement ahead ends, and never sent.
        QTRY_COMPARE_WITH_TIMEOUT(second.logMessage(), QStringLiteral("Stopped."), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!first.button("stopButton")->isEnabled(), 10000);
        QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM u")), QByteArray("1"));
        return;
    }
    // Its turn: it runs, and its time counts from then, not from the click.
    QTRY_COMPARE_WITH_TIMEOUT(stop->styleSheet(), queryStopButtonRunningStyleSheet(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!stop->isEnabled(), 10000);
    QCOMPARE(second.logMessage(), QStringLiteral("Affected rows: 1"));
    const double seconds = second.log()->topLevelItem(0)->text(2).chopped(1).toDouble();
    QVERIFY2(seconds < 1.0, qPrintable(second.log()->topLevelItem(0)->text(2)));
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM u")), QByteArray("2"));
}

// Stop on a statement whose answer the network holds back gives the answer
// up with the session once the server has ended it: the tab says what went
// with the session (here a user variable), not only that it stopped.
void TestQueryWaits::stalledAnswerGivenUpTellsTheLostSession()
{
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db->name())), qPrintable(bridge.lastError()));
    const auto release = qScopeGuard([&proxy] { proxy.releaseHeld(); });
    QueryTab tab(db->name(), &bridge);
    QVERIFY(tab.widget && tab.ready());
    QVERIFY(tab.run(QStringLiteral("SET @kept = 1")));

    proxy.holdAnswerTo("held_answer");
    tab.widget->setQueryText(QStringLiteral("SELECT 2 AS held_answer"));
    tab.button("runButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(proxy.holdingAnswer(), 10000);
    tab.button("stopButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.logMessage().isEmpty(), 30000);
    QVERIFY(proxy.holdingAnswer());
    const QString told = tab.logMessage();
    QVERIFY2(told.startsWith(QLatin1String("Stopped. The server ended the statement, but its answer did not come: the "
                                           "session was given up. ")),
             qPrintable(told));
    QVERIFY2(told.contains(QLatin1String("user variables")), qPrintable(told));
}

PELVOR_TEST_MAIN(TestQueryWaits)
#include "tst_querywaits.moc"
