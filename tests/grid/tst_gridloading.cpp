#include "testmain.h"

#include "livegrid.h"
#include "menupicker.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"
#include "grid/tablecolumnheader.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include <memory>

namespace {

using PelvorTest::LiveGrid;

// The statements of `bridge` seen so far, up to a marker sent now: the
// bridge runs its statements in order, so nothing sent before can follow it.
QStringList statementsUntilMarker(DatabaseBridge* bridge, QSignalSpy& spy)
{
    const QString marker = QStringLiteral("SELECT 'marker'");
    bridge->executeNativeQuery(marker).waitForFinished();
    QStringList seen;
    if (!QTest::qWaitFor([&] { return !spy.isEmpty() && spy.last().at(0).toString() == marker; }, 10000))
        return {QStringLiteral("(no marker)")};
    for (const QList<QVariant>& call : std::as_const(spy)) {
        const QString sql = call.at(0).toString();
        if (sql != marker)
            seen.append(sql);
    }
    spy.clear();
    return seen;
}

} // namespace

class TestGridLoading : public QObject
{
    Q_OBJECT

private slots:
    void lastPageOfSortedHostileNames();
    void constructingSendsNothingAndFirstShowLoadsOnce();
    void countRunsBesideThePage();
    void countFallsBackWithoutSecondConnection();
    void twoRefreshesApplyTheSecond();
    void failedLoadKeepsTheGrid();
    void failedFirstPageAddsNoRow();
    void overlayCoversTheGridWhileLoading();
};

void TestGridLoading::lastPageOfSortedHostileNames()
{
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::BacktickDatabase hostile(db.admin(), db.name());
    QVERIFY2(hostile.isValid(), qPrintable(db.error()));
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE `%1`.`t``y` (id INT PRIMARY KEY, `c``z` INT NOT NULL);"
                                            "INSERT INTO `%1`.`t``y` SELECT seq, seq FROM seq_1_to_2500")
                                 .arg(hostile.quoted())),
             qPrintable(db.error()));
    LiveGrid grid(hostile.name(), QStringLiteral("t`y"));
    QVERIFY(grid.open());
    QCOMPARE(grid.model->rowCount(), 1000);
    QCOMPARE(grid.model->headers(), (QStringList{QStringLiteral("id"), QStringLiteral("c`z")}));
    auto* header = qobject_cast<TableColumnHeader*>(grid.view->horizontalHeader());
    QVERIFY(header);
    QCOMPARE(header->columnInfo.value(1).type, QStringLiteral("int(11)"));
    QCOMPARE(header->columnInfo.value(1).badge, QStringLiteral("#"));
    // Three pages of 1000 once the total is in.
    QTRY_VERIFY(grid.button(QStringLiteral("Last Page"))->isEnabled());

    // Sort descending on c`z through the column's menu.
    {
        PelvorTest::MenuPicker picker(QStringLiteral("Sort Descending"));
        const QRect section(header->sectionViewportPosition(1), 0, header->sectionSize(1), header->height());
        const int before = int(grid.executed.count());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          TableColumnHeader::menuButtonRect(section).center());
        QVERIFY(picker.waitForAnswer());
        QCOMPARE(picker.texts(), (QStringList{"Sort Ascending", "Sort Descending", "Remove All Sorts", "",
                                              "Add Filter", "", "int(11)"}));
        QCOMPARE(picker.disabledTexts(), QStringList{"int(11)"});
        QTRY_VERIFY(grid.executed.count() > before && !grid.overlay->isVisible());
    }
    const QString target = QStringLiteral("SELECT * FROM `%1`.`t``y` ORDER BY `c``z` DESC").arg(hostile.quoted());
    QCOMPARE(grid.lastQuery(), target + QStringLiteral(" LIMIT 1000 OFFSET 0"));
    QCOMPARE(grid.cell(0, 1), QVariant(qint64(2500)));

    QVERIFY(grid.clickAndLoad(QStringLiteral("Last Page")));
    QCOMPARE(grid.lastQuery(), target + QStringLiteral(" LIMIT 1000 OFFSET 2000"));
    QCOMPARE(grid.cell(0, 1), QVariant(qint64(500)));
    QCOMPARE(grid.model->rowCount(), 500);
    QCOMPARE(grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"))->text(), QStringLiteral("3"));
    QVERIFY(!grid.button(QStringLiteral("Next Page"))->isEnabled());
    QVERIFY(!grid.button(QStringLiteral("Last Page"))->isEnabled());
    QVERIFY(grid.button(QStringLiteral("First Page"))->isEnabled());

    // Another page size starts again at page 1; the same size asks nothing.
    auto* sizes = grid.viewer->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    QVERIFY(sizes);
    const int before = int(grid.executed.count());
    sizes->setCurrentText(QStringLiteral("1000"));
    sizes->setCurrentText(QStringLiteral("500"));
    QTRY_VERIFY(grid.executed.count() > before && !grid.overlay->isVisible());
    QCOMPARE(grid.executed.count(), before + 1);
    QCOMPARE(grid.lastQuery(), target + QStringLiteral(" LIMIT 500 OFFSET 0"));
    QCOMPARE(grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"))->text(), QStringLiteral("1"));
}

void TestGridLoading::constructingSendsNothingAndFirstShowLoadsOnce()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b')")),
             qPrintable(db.error()));
    auto bridge = PelvorTest::connectedGridBridge();
    QVERIFY(bridge);
    QSignalSpy sent(bridge.get(), &DatabaseBridge::queryExecuted);

    LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    QCOMPARE(statementsUntilMarker(bridge.get(), sent), QStringList());

    QVERIFY(grid.open());
    const QString firstPage = QStringLiteral("SELECT * FROM `%1`.`t` LIMIT 1000 OFFSET 0").arg(db.name());
    QCOMPARE(statementsUntilMarker(bridge.get(), sent).count(firstPage), 1);
    QCOMPARE(grid.model->rowCount(), 2);
    QCOMPARE(grid.cell(1, 1), QVariant(QStringLiteral("b")));
    // The first load is not announced as a page query of the tab.
    QCOMPARE(grid.executed.count(), 0);

    grid.viewer->hide();
    grid.viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.viewer));
    QCOMPARE(statementsUntilMarker(bridge.get(), sent).count(firstPage), 0);
}

void TestGridLoading::countRunsBesideThePage()
{
    PELVOR_SCRATCH_DATABASE(db);
    // A page of it is instant; counting its 100,000,000 rows takes seconds.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE VIEW big AS SELECT a.seq AS n, b.seq AS m "
                                            "FROM seq_1_to_100000 a JOIN seq_1_to_1000 b")),
             qPrintable(db.error()));
    auto bridge = PelvorTest::connectedGridBridge();
    QVERIFY(bridge);
    const QString countLookup = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                               "WHERE INFO LIKE 'SELECT COUNT(*) FROM `%1`.`big`%'")
                                    .arg(db.name());

    auto grid = std::make_unique<LiveGrid>(bridge.get(), db.name(), QStringLiteral("big"));
    QVERIFY(grid->open());
    QCOMPARE(grid->model->rowCount(), 1000);
    // The total is unknown: a full page may have a next one, the last is unknown.
    QVERIFY(grid->button(QStringLiteral("Next Page"))->isEnabled());
    QVERIFY(!grid->button(QStringLiteral("Last Page"))->isEnabled());
    QTRY_COMPARE(db.admin().scalar(countLookup), QByteArray("1"));

    QVERIFY(grid->clickAndLoad(QStringLiteral("Next Page")));
    QCOMPARE(grid->lastQuery(), QStringLiteral("SELECT * FROM `%1`.`big` LIMIT 1000 OFFSET 1000").arg(db.name()));
    QCOMPARE(grid->model->rowCount(), 1000);
    // Page 2 came while the count still ran.
    QCOMPARE(db.admin().scalar(countLookup), QByteArray("1"));
    QVERIFY(!grid->button(QStringLiteral("Last Page"))->isEnabled());

    grid.reset();
    QTRY_COMPARE_WITH_TIMEOUT(db.admin().scalar(countLookup), QByteArray("0"), 3000);
}

void TestGridLoading::countFallsBackWithoutSecondConnection()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY);"
                                            "INSERT INTO t SELECT seq FROM seq_1_to_2500")),
             qPrintable(db.error()));
    // An account allowed one connection at a time: no side connection opens.
    const QString user = db.name().left(24) + QStringLiteral("_one");
    const QString account = QStringLiteral("'%1'@'%'").arg(user);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE USER %1 IDENTIFIED BY 'one-Conn3ction' "
                                            "WITH MAX_USER_CONNECTIONS 1;"
                                            "GRANT SELECT ON *.* TO %1")
                                 .arg(account)),
             qPrintable(db.error()));
    const auto dropUser = qScopeGuard([&] { db.admin().exec(QStringLiteral("DROP USER IF EXISTS ") + account); });
    ConnectionInfo profile = PelvorTest::serverConnectionInfo();
    profile.username = user;
    profile.password = QStringLiteral("one-Conn3ction");
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(profile).result(), qPrintable(bridge.lastError()));
    QVERIFY(!bridge.executeSideQuerySync(QStringLiteral("SELECT 1")).error.isEmpty());

    LiveGrid grid(&bridge, db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    QCOMPARE(grid.model->rowCount(), 1000);
    // The count ran on the tab's own connection after the first page.
    QTRY_VERIFY(grid.button(QStringLiteral("Last Page"))->isEnabled());
    QVERIFY(grid.clickAndLoad(QStringLiteral("Last Page")));
    QCOMPARE(grid.lastQuery(), QStringLiteral("SELECT * FROM `%1`.`t` LIMIT 1000 OFFSET 2000").arg(db.name()));
    QCOMPARE(grid.model->rowCount(), 500);
}

void TestGridLoading::twoRefreshesApplyTheSecond()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'old')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());

    grid.button(QStringLiteral("Refresh Data"))->click();
    QVERIFY(grid.overlay->isVisible());
    QVERIFY(db.admin().exec(QStringLiteral("UPDATE t SET v = 'new'")));
    grid.button(QStringLiteral("Refresh"))->click();
    QVERIFY(grid.settled());
    // Both page queries have ended once a later statement has.
    grid.bridge()->executeNativeQuery(QStringLiteral("SELECT 1")).waitForFinished();
    QTest::qWait(0);
    QCOMPARE(grid.executed.count(), 1);
    QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("new")));
}

void TestGridLoading::failedLoadKeepsTheGrid()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t SELECT seq, 'r' FROM seq_1_to_60")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    auto* sizes = grid.viewer->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    sizes->setCurrentText(QStringLiteral("50"));
    QTRY_VERIFY(grid.model->rowCount() == 50 && !grid.overlay->isVisible());
    QVERIFY(grid.model->setData(grid.model->index(0, 1), QStringLiteral("edited")));

    QVERIFY(db.admin().exec(QStringLiteral("DROP TABLE t")));
    const int executedBefore = int(grid.executed.count());
    grid.button(QStringLiteral("Next Page"))->click();
    QTRY_VERIFY(!grid.status.isEmpty());
    QVERIFY(grid.settled());

    const QList<QVariant> message = grid.status.last();
    QCOMPARE(message.at(0).toString(),
             QStringLiteral("Failed to load data: Table '%1.t' doesn't exist").arg(db.name()));
    QCOMPARE(message.at(1).toInt(), 0);
    QCOMPARE(grid.executed.count(), executedBefore);
    QCOMPARE(grid.model->rowCount(), 50);
    QVERIFY(grid.model->hasChanges());
    QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("edited")));
    QCOMPARE(grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"))->text(), QStringLiteral("1"));
}

void TestGridLoading::failedFirstPageAddsNoRow()
{
    PELVOR_SCRATCH_DATABASE(db);
    LiveGrid grid(db.name(), QStringLiteral("missing"));
    QVERIFY(grid.open());
    QTRY_VERIFY(!grid.status.isEmpty());
    QCOMPARE(grid.status.last().at(0).toString(),
             QStringLiteral("Failed to load data: Table '%1.missing' doesn't exist").arg(db.name()));
    QCOMPARE(grid.model->rowCount(), 0);
    QVERIFY(!grid.model->hasChanges());
}

void TestGridLoading::overlayCoversTheGridWhileLoading()
{
    PELVOR_SCRATCH_DATABASE(db);
    // Each page of it takes a second.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE VIEW slow AS SELECT SLEEP(1) AS s")), qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("slow"));
    grid.viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.viewer));
    QVERIFY(grid.overlay->isVisible());
    QCOMPARE(grid.overlay->geometry(), grid.view->geometry());

    grid.viewer->resize(700, 450);
    QTRY_COMPARE(grid.overlay->geometry(), grid.view->geometry());
    QVERIFY(grid.overlay->isVisible());
    QVERIFY(grid.settled());
    QCOMPARE(grid.model->rowCount(), 1);
}

PELVOR_TEST_MAIN(TestGridLoading)
#include "tst_gridloading.moc"
