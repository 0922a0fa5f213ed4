/*
 * Integration tests that drive the table-data grid against a live server and check how it loads
 * pages. Each slot makes a scratch database and builds a LiveGrid over one table. It then opens
 * the grid and works it through buttons, the page field, the page-size box and the column menus,
 * before comparing the model's cells, the page queries recorded in executed, the status messages
 * and, where it matters, the server's process list. ProgramStatements hooks the program session of
 * a bridge to capture each statement it sends, and cuts the capture at a marker query; that is how
 * the first-show test counts loads. Cases cover the row count running beside the page or on the
 * tab's own connection, overlapping refreshes, failed loads that keep the grid's edits, the
 * overlay, recounts after writes, and header and column widths.
 */
#include "testmain.h"

#include "limitedaccount.h"
#include "livegrid.h"
#include "menupicker.h"
#include "modalresponder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"
#include "grid/tablecolumnheader.h"
#include "grid/tablerowcounter.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include <memory>

namespace {

using PelvorTest::LiveGrid;

// The statements the program's session of a bridge sends, as they go out
// (on its workers).
class ProgramStatements
{
public:
    // The callback runs on the session's worker threads while untilMarker reads the list on the
    // test's thread, so both sides take m_mutex. The lambda reaches the list through `this`, which
    // is why the destructor replaces it.
    explicit ProgramStatements(DatabaseBridge* bridge)
        : m_bridge(bridge)
    {
        bridge->programSession()->setStatementShown([this](const QString& sql) {
            QMutexLocker locker(&m_mutex);
            m_seen.append(sql);
        });
    }
    // Hands the session an empty callback in place of the one holding `this`, so statements sent
    // after this object is gone no longer reach its list; the bridge must still be alive here.
    ~ProgramStatements() { m_bridge->programSession()->setStatementShown({}); }

    // Those seen since the last call, up to a marker sent now: the session
    // runs its statements one at a time, so nothing sent before can follow it.
    QStringList untilMarker()
    {
        // Waiting on the marker's future means it has passed the callback, and std::exchange
        // empties the list so the next call starts after this marker. Example: seen [page query,
        // marker] gives [page query].
        const QString marker = QStringLiteral("SELECT 'marker'");
        m_bridge->executeNativeQuery(marker).waitForFinished();
        QMutexLocker locker(&m_mutex);
        QStringList seen = std::exchange(m_seen, {});
        // An empty list, or one not ending in the marker, gives the single entry "(no marker)",
        // which no expected list equals.
        if (seen.isEmpty() || seen.constLast() != marker)
            return {QStringLiteral("(no marker)")};
        seen.removeLast();
        return seen;
    }

private:
    // Not owned; it must outlive this object, whose destructor calls into it.
    DatabaseBridge* m_bridge;
    // Guards m_seen between the worker threads that append to it and untilMarker, which takes it.
    QMutex m_mutex;
    QStringList m_seen;
};

} // namespace

// Each slot sets up its own scratch database through PELVOR_SCRATCH_DATABASE and its own LiveGrid.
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
    void rowsAreCountedAgain_data();
    void rowsAreCountedAgain();
    void pageFieldLoadsTheTypedPage_data();
    void pageFieldLoadsTheTypedPage();
    void headersShowNamesTypesAndTheSort();
    void valuesShowWhole();
};

void TestGridLoading::lastPageOfSortedHostileNames()
{
    PELVOR_SCRATCH_DATABASE(db);
    // quoted() is placed between backticks in the SQL below, just as the table `t``y` and column
    // `c``z` are written there; the grid names them t`y and c`z unquoted.
    PelvorTest::BacktickDatabase hostile(db.admin(), db.name());
    QVERIFY2(hostile.isValid(), qPrintable(db.error()));
    // 2500 rows at the default page size of 1000 make three pages, rows 1-1000, 1001-2000 and
    // 2001-2500, so the last page starts at OFFSET 2000 and holds 500 rows.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE `%1`.`t``y` (id INT PRIMARY KEY, `c``z` INT NOT NULL);"
                                            "INSERT INTO `%1`.`t``y` SELECT seq, seq FROM seq_1_to_2500")
                                 .arg(hostile.quoted())),
             qPrintable(db.error()));
    LiveGrid grid(hostile.name(), QStringLiteral("t`y"));
    QVERIFY(grid.open());
    // The first page holds 1000 of the 2500 rows.
    QCOMPARE(grid.model->rowCount(), 1000);
    QCOMPARE(grid.model->headers(), (QStringList{QStringLiteral("id"), QStringLiteral("c`z")}));
    // The cast yields null for any header other than the program's TableColumnHeader, and the test
    // then stops at the check.
    auto* header = qobject_cast<TableColumnHeader*>(grid.view->horizontalHeader());
    QVERIFY(header);
    // The types follow the first page.
    QTRY_COMPARE(header->columnInfo.value(1).type, QStringLiteral("int(11)"));
    // The INT column's header carries the badge "#".
    QCOMPARE(header->columnInfo.value(1).badge, QStringLiteral("#"));
    // Three pages of 1000 once the total is in.
    QTRY_VERIFY(grid.button(QStringLiteral("Last Page"))->isEnabled());

    // Sort descending on c`z through the column's menu.
    {
        PelvorTest::MenuPicker picker(QStringLiteral("Sort Descending"));
        // The section's rectangle in viewport coordinates; menuButtonRect places the column's menu
        // button inside it, and clicking its centre opens the menu that the picker answers.
        const QRect section(header->sectionViewportPosition(1), 0, header->sectionSize(1), header->height());
        // The executed count before the click lets the wait below tell the sort's reload apart
        // from the first page.
        const int before = int(grid.executed.count());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          TableColumnHeader::menuButtonRect(section).center());
        QVERIFY(picker.waitForAnswer());
        // Empty strings stand for the menu's separators; the column's type closes the menu as an
        // entry that is shown but disabled.
        QCOMPARE(picker.texts(), (QStringList{"Sort Ascending", "Sort Descending", "Remove All Sorts", "",
                                              "Add Filter", "", "int(11)"}));
        QCOMPARE(picker.disabledTexts(), QStringList{"int(11)"});
        // Waiting for the overlay to hide as well means the sorted page has been applied before
        // its cells are read.
        QTRY_VERIFY(grid.executed.count() > before && !grid.overlay->isVisible());
    }
    // The sort keeps the quoted column name, so c`z appears as `c``z`.
    const QString target = QStringLiteral("SELECT * FROM `%1`.`t``y` ORDER BY `c``z` DESC").arg(hostile.quoted());
    QCOMPARE(grid.lastQuery(), target + QStringLiteral(" LIMIT 1000 OFFSET 0"));
    // c`z equals id, so sorting it descending puts 2500 first.
    QCOMPARE(grid.cell(0, 1), QVariant(qint64(2500)));
    QCOMPARE(header->sortMarkSection(), 1);
    QCOMPARE(header->sortMarkOrder(), Qt::DescendingOrder);

    QVERIFY(grid.clickAndLoad(QStringLiteral("Last Page")));
    // Page 3 starts at OFFSET (3 - 1) * 1000 = 2000; sorted descending, its first value is 2500 -
    // 2000 = 500, and its 500 rows run down to 1.
    QCOMPARE(grid.lastQuery(), target + QStringLiteral(" LIMIT 1000 OFFSET 2000"));
    QCOMPARE(grid.cell(0, 1), QVariant(qint64(500)));
    QCOMPARE(grid.model->rowCount(), 500);
    QCOMPARE(grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"))->text(), QStringLiteral("3"));
    // On the last page only the backward buttons stay enabled.
    QVERIFY(!grid.button(QStringLiteral("Next Page"))->isEnabled());
    QVERIFY(!grid.button(QStringLiteral("Last Page"))->isEnabled());
    QVERIFY(grid.button(QStringLiteral("First Page"))->isEnabled());

    // Another page size starts again at page 1; the same size asks nothing.
    auto* sizes = grid.viewer->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    QVERIFY(sizes);
    const int before = int(grid.executed.count());
    // 1000 is the size already in use and loads nothing; 500 then loads once, at OFFSET 0 and
    // still sorted, so exactly one query is added.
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
    // A bridge of the test's own, so the statements seen are this grid's alone.
    auto bridge = PelvorTest::connectedGridBridge();
    QVERIFY(bridge);
    ProgramStatements sent(bridge.get());

    LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    // Constructing the grid sent nothing: only the marker went out.
    QCOMPARE(sent.untilMarker(), QStringList());

    QVERIFY(grid.open());
    // Sent so that it waits for no other session's lock on the program's
    // session (it would go on beside it).
    const QString firstPage =
        QStringLiteral("SET STATEMENT lock_wait_timeout = 0, innodb_lock_wait_timeout = 0 FOR SELECT * FROM "
                       "`%1`.`t` LIMIT 1000 OFFSET 0")
            .arg(db.name());
    // Exactly one copy of the first page's statement went out while the grid opened, wrapped so
    // that it does not wait on locks.
    QCOMPARE(sent.untilMarker().count(firstPage), 1);
    QCOMPARE(grid.model->rowCount(), 2);
    QCOMPARE(grid.cell(1, 1), QVariant(QStringLiteral("b")));
    // The first load is not announced as a page query of the tab.
    QCOMPARE(grid.executed.count(), 0);

    // Hiding and showing the viewer must not load again: no further copy of the first page's
    // statement goes out.
    grid.viewer->hide();
    grid.viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.viewer));
    QCOMPARE(sent.untilMarker().count(firstPage), 0);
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
    // Counts the server threads whose current statement is the grid's COUNT(*) over big: "1" while
    // the count runs, "0" once it is gone.
    const QString countLookup = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                               "WHERE INFO LIKE 'SELECT COUNT(*) FROM `%1`.`big`%'")
                                    .arg(db.name());

    // Held in a unique_ptr so that the grid can be destroyed before the test ends, which the last
    // check needs.
    auto grid = std::make_unique<LiveGrid>(bridge.get(), db.name(), QStringLiteral("big"));
    QVERIFY(grid->open());
    QCOMPARE(grid->model->rowCount(), 1000);
    // The total is unknown: a full page may have a next one, the last is unknown.
    QVERIFY(grid->button(QStringLiteral("Next Page"))->isEnabled());
    QVERIFY(!grid->button(QStringLiteral("Last Page"))->isEnabled());
    // The count is running on the server beside the finished first page.
    QTRY_COMPARE(db.admin().scalar(countLookup), QByteArray("1"));

    QVERIFY(grid->clickAndLoad(QStringLiteral("Next Page")));
    // Page 2 starts at OFFSET 1000.
    QCOMPARE(grid->lastQuery(), QStringLiteral("SELECT * FROM `%1`.`big` LIMIT 1000 OFFSET 1000").arg(db.name()));
    QCOMPARE(grid->model->rowCount(), 1000);
    // Page 2 came while the count still ran.
    QCOMPARE(db.admin().scalar(countLookup), QByteArray("1"));
    QVERIFY(!grid->button(QStringLiteral("Last Page"))->isEnabled());

    // Destroying the grid takes its count with it: the server must list none within 3000 ms.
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
    const PelvorTest::LimitedAccount account(db, 1);
    QVERIFY2(account.isCreated(), qPrintable(account.error()));
    DatabaseBridge bridge;
    // connectAsync returns a future; result() waits for the connection and tells whether it came
    // up.
    QVERIFY2(bridge.connectAsync(account.profile(PelvorTest::serverConnectionInfo())).result(),
             qPrintable(bridge.lastError()));
    // A statement beside the sessions borrows the idle one: no second
    // connection is ever held.
    QVERIFY(bridge.executeSideQuerySync(QStringLiteral("SELECT 1")).error.isEmpty());
    // Even after the side statement, the account holds a single connection.
    QCOMPARE(account.connectionCount(), 1);

    LiveGrid grid(&bridge, db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    // 2500 rows, so the first page holds 1000.
    QCOMPARE(grid.model->rowCount(), 1000);
    // The count ran on the tab's own connection after the first page.
    QTRY_VERIFY(grid.button(QStringLiteral("Last Page"))->isEnabled());
    QVERIFY(grid.clickAndLoad(QStringLiteral("Last Page")));
    // The last of three pages starts at OFFSET 2000 and holds the remaining 500 rows.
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

    // The first refresh starts a load, and the overlay shows at once.
    grid.button(QStringLiteral("Refresh Data"))->click();
    QVERIFY(grid.overlay->isVisible());
    // The row changes between the two refreshes, so only a load started after this line can read
    // 'new'.
    QVERIFY(db.admin().exec(QStringLiteral("UPDATE t SET v = 'new'")));
    grid.button(QStringLiteral("Refresh"))->click();
    QVERIFY(grid.settled());
    // Both page queries have ended once a later statement has.
    grid.bridge()->executeNativeQuery(QStringLiteral("SELECT 1")).waitForFinished();
    // qWait(0) runs the event loop once, so any queued result of either load is delivered before
    // the checks.
    QTest::qWait(0);
    // A single page query is recorded, and the cell holds 'new': what the grid shows is the second
    // refresh's result.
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
    // Page size 50 over 60 rows gives two pages; page 1 shows rows 1 to 50.
    sizes->setCurrentText(QStringLiteral("50"));
    QTRY_VERIFY(grid.model->rowCount() == 50 && !grid.overlay->isVisible());
    // An unsaved edit, which the failed loads below must leave in place.
    QVERIFY(grid.model->setData(grid.model->index(0, 1), QStringLiteral("edited")));

    // With the table dropped, every later load fails.
    QVERIFY(db.admin().exec(QStringLiteral("DROP TABLE t")));
    const QString failure = QStringLiteral("Failed to load data: Table '%1.t' doesn't exist").arg(db.name());
    const int executedBefore = int(grid.executed.count());
    // The main window's reload after it changed the table asks nothing.
    grid.viewer->loadData();
    // The failure comes as a status message, not as a box.
    QTRY_VERIFY(!grid.status.isEmpty());
    QVERIFY(grid.settled());

    const QList<QVariant> message = grid.status.last();
    QCOMPARE(message.at(0).toString(), failure);
    // The failure's second status argument is 0, where a successful save's is 3000.
    QCOMPARE(message.at(1).toInt(), 0);
    // A failed load records no page query.
    QCOMPARE(grid.executed.count(), executedBefore);
    QCOMPARE(grid.model->rowCount(), 50);
    QVERIFY(grid.model->hasChanges());
    QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("edited")));
    QCOMPARE(grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"))->text(), QStringLiteral("1"));

    // Next Page asks first; the edits discarded, its failure leaves the grid on page 1.
    PelvorTest::ModalResponder responder;
    // Next Page first asks about the unsaved edit; Discard lets it go on.
    responder.queueButton(QMessageBox::Discard);
    grid.button(QStringLiteral("Next Page"))->click();
    QTRY_COMPARE(grid.status.count(), 2);
    QVERIFY(grid.settled());
    // The Unsaved Changes question is the only box; the failed load reports through the status
    // line.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(grid.status.last().at(0).toString(), failure);
    QCOMPARE(grid.executed.count(), executedBefore);
    QCOMPARE(grid.model->rowCount(), 50);
    // The discarded edit stays discarded, although the page it was dropped for never came.
    QVERIFY(!grid.model->hasChanges());
    QCOMPARE(grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"))->text(), QStringLiteral("1"));
}

void TestGridLoading::failedFirstPageAddsNoRow()
{
    PELVOR_SCRATCH_DATABASE(db);
    // The table does not exist, so the very first load fails.
    LiveGrid grid(db.name(), QStringLiteral("missing"));
    QVERIFY(grid.open());
    QTRY_VERIFY(!grid.status.isEmpty());
    QCOMPARE(grid.status.last().at(0).toString(),
             QStringLiteral("Failed to load data: Table '%1.missing' doesn't exist").arg(db.name()));
    // The model stays without rows: no empty row to type into is added, and nothing counts as a
    // change.
    QCOMPARE(grid.model->rowCount(), 0);
    QVERIFY(!grid.model->hasChanges());
}

void TestGridLoading::overlayCoversTheGridWhileLoading()
{
    PELVOR_SCRATCH_DATABASE(db);
    // Each page of it takes a second.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE VIEW slow AS SELECT SLEEP(1) AS s")), qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("slow"));
    // Showing the viewer starts the first load, and SLEEP(1) keeps that load running while the
    // overlay is checked.
    grid.viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.viewer));
    QVERIFY(grid.overlay->isVisible());
    QCOMPARE(grid.overlay->geometry(), grid.view->geometry());

    // A resize during the load; the overlay follows the view's new geometry once the layouts have
    // run.
    grid.viewer->resize(700, 450);
    QTRY_COMPARE(grid.overlay->geometry(), grid.view->geometry());
    QVERIFY(grid.overlay->isVisible());
    // Once the load ends, the view's single row is in the model.
    QVERIFY(grid.settled());
    QCOMPARE(grid.model->rowCount(), 1);
}

void TestGridLoading::rowsAreCountedAgain_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("rows");      // in the table at first
    QTest::addColumn<qint64>("counted"); // afterwards
    QTest::addColumn<int>("lastPage");
    QTest::addColumn<qint64>("lastPageFirstId");

    // Pages hold 1000 rows. Save: 2000 rows plus the new id 2048 make 2001, so page 3 holds only
    // id 2048. Delete: id 1 leaves 2000 of 2001 rows on two pages, the second starting at id 1002.
    // Truncate: nothing is left and there is one page, whose first id is not checked.
    QTest::newRow("a save that added a row") << "save" << 2000 << qint64(2001) << 3 << qint64(2048);
    QTest::newRow("Refresh after another session added one") << "refresh" << 2000 << qint64(2001) << 3 << qint64(2048);
    QTest::newRow("a delete") << "delete" << 2001 << qint64(2000) << 2 << qint64(1002);
    QTest::newRow("a truncate") << "truncate" << 2000 << qint64(0) << 1 << qint64(0);
}

void TestGridLoading::rowsAreCountedAgain()
{
    QFETCH(QString, action);
    QFETCH(int, rows);
    QFETCH(qint64, counted);
    QFETCH(int, lastPage);
    QFETCH(qint64, lastPageFirstId);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t SELECT seq, 'r' FROM seq_1_to_%1")
                                 .arg(rows)),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    // The first count must be in before the spy starts, so the spy sees only the count that
    // follows the action.
    QTRY_VERIFY(grid.button(QStringLiteral("Last Page"))->isEnabled());
    // countReady's first argument is the total, compared below with counted.
    QSignalSpy counts(grid.viewer->findChild<TableRowCounter*>(), &TableRowCounter::countReady);
    PelvorTest::ModalResponder responder;

    if (action == QLatin1String("save")) {
        // The save case adds its row while the grid shows the last page.
        QVERIFY(grid.clickAndLoad(QStringLiteral("Last Page")));
        grid.button(QStringLiteral("Add Row"))->click();
        // Add Row appends its row at the end of the model.
        const int added = grid.model->rowCount() - 1;
        QVERIFY(grid.model->setData(grid.model->index(added, 0), QStringLiteral("2048")));
        QVERIFY(grid.invoke("saveChanges"));
        QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Changes saved successfully."));
    } else if (action == QLatin1String("refresh")) {
        QVERIFY(db.admin().exec(QStringLiteral("INSERT INTO t VALUES (2048, 'other')")));
        QVERIFY(grid.clickAndLoad(QStringLiteral("Refresh")));
    } else if (action == QLatin1String("delete")) {
        responder.queueButton(QMessageBox::Yes);
        // Row 0 holds id 1, the smallest key.
        grid.selectRows({0});
        QVERIFY(grid.invoke("deleteSelectedRecords"));
        QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("1 record deleted."));
    } else if (action == QLatin1String("truncate")) {
        responder.queueButton(QMessageBox::Yes);
        QVERIFY(grid.invoke("truncateTable"));
    }
    QVERIFY(grid.settled());
    // The new count may take up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!counts.isEmpty(), 10000);
    QCOMPARE(counts.last().at(0).toLongLong(), counted);

    // With a single page Last Page stays disabled, so it is not clicked.
    if (lastPage > 1) {
        QVERIFY(grid.clickAndLoad(QStringLiteral("Last Page")));
        QCOMPARE(grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"))->text(), QString::number(lastPage));
        QCOMPARE(grid.cell(0, 0), QVariant(lastPageFirstId));
    }
    // After the action and the recount the grid is on its last page, so both forward buttons are
    // off.
    QVERIFY(!grid.button(QStringLiteral("Next Page"))->isEnabled());
    QVERIFY(!grid.button(QStringLiteral("Last Page"))->isEnabled());
}

void TestGridLoading::pageFieldLoadsTheTypedPage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("page"); // loaded afterwards; 0 for no load

    // Numbers out of range are clamped: 99 loads the last page, 3, while 0 and -4 load page 1, and
    // blanks are trimmed. Typing the shown page 2, or text that is no number, loads nothing.
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("3") << "3" << 3;
    QTest::newRow("beyond the last page") << "99" << 3;
    QTest::newRow("0") << "0" << 1;
    QTest::newRow("negative") << "-4" << 1;
    QTest::newRow("blanks around it") << " 3 " << 3;
    QTest::newRow("the shown page") << "2" << 0;
    QTest::newRow("not a number") << "two" << 0;
}

void TestGridLoading::pageFieldLoadsTheTypedPage()
{
    QFETCH(QString, typed);
    QFETCH(int, page);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY);"
                                            "INSERT INTO t SELECT seq FROM seq_1_to_2500")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    // The total must be known for 99 to be clamped to page 3.
    QTRY_VERIFY(grid.button(QStringLiteral("Last Page"))->isEnabled());
    // Starting from page 2 means pages 1 and 3 both differ from the shown one.
    QVERIFY(grid.clickAndLoad(QStringLiteral("Next Page")));
    auto* field = grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"));

    const qsizetype loads = grid.executed.count();
    field->setFocus();
    // Selecting all makes the typed text replace the "2" instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(grid.settled());

    if (page == 0) {
        // Nothing loaded, and the field shows the current page again.
        QCOMPARE(grid.executed.count(), loads);
        QCOMPARE(field->text(), QStringLiteral("2"));
        return;
    }
    QCOMPARE(grid.executed.count(), loads + 1);
    // Page p starts at OFFSET (p - 1) * 1000 and its first id is (p - 1) * 1000 + 1; for page 3,
    // OFFSET 2000 and id 2001.
    QCOMPARE(grid.lastQuery(),
             QStringLiteral("SELECT * FROM `%1`.`t` LIMIT 1000 OFFSET %2").arg(db.name()).arg((page - 1) * 1000));
    QCOMPARE(field->text(), QString::number(page));
    QCOMPARE(grid.cell(0, 0), QVariant(qint64((page - 1) * 1000 + 1)));
}

// Each column is wide enough for the longest value its type can show: a
// DATETIME whole, not "2024-01-01 00:0...".
void TestGridLoading::valuesShowWhole()
{
    PELVOR_SCRATCH_DATABASE(db);
    // One row whose values are among the widest each type displays: full fractional seconds, the
    // TIME minimum, the extremes of the integer types, a BIT(64) of all ones, the longest ENUM
    // member and a full SET.
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (a DATETIME, b DATETIME(6), c TIMESTAMP(3) NULL, d TIME(2), e DATE, f YEAR,"
                 " g BIGINT, h BIGINT UNSIGNED, i DECIMAL(20,6), j DOUBLE, k FLOAT, l BIT(64),"
                 " m ENUM('new','cancelled by customer'), n SET('red','green','blue'));"
                 "INSERT INTO t VALUES ('2024-01-01 00:00:00', '2024-12-31 23:59:59.999999',"
                 " '2024-12-31 23:58:58.888', '-838:59:59.99', '2024-12-31', 2024, -9223372036854775808,"
                 " 18446744073709551615, -99999999999999.999999, -2.2250738585072014e-308, -1.17549e-38,"
                 " b'1111111111111111111111111111111111111111111111111111111111111111', 'cancelled by customer',"
                 " 'red,green,blue')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    auto* header = qobject_cast<TableColumnHeader*>(grid.view->horizontalHeader());
    QVERIFY(header);
    // Once the first column's type is in, the column information has arrived, and the widths are
    // checked after that.
    QTRY_COMPARE(header->columnInfo.value(0).type, QStringLiteral("datetime"));
    for (int column = 0; column < grid.model->columnCount(); ++column) {
        // What the cells ask for to be drawn without eliding.
        const int needed = static_cast<QAbstractItemView*>(grid.view)->sizeHintForColumn(column);
        // A failure names the column's type, its value, its width and the width its cells need.
        QVERIFY2(grid.view->columnWidth(column) >= needed,
                 qPrintable(QStringLiteral("%1 (%2): %3 pixels for %4")
                                .arg(header->columnInfo.value(column).type, grid.cell(0, column).toString())
                                .arg(grid.view->columnWidth(column))
                                .arg(needed)));
    }
}

void TestGridLoading::headersShowNamesTypesAndTheSort()
{
    PELVOR_SCRATCH_DATABASE(db);
    const QString longName(64, QLatin1Char('n')); // the longest name a column can have
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, order_number INT, flag TINYINT(1),"
                                            " price DECIMAL(12,2), note VARCHAR(255), %1 INT)")
                                 .arg(longName)),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    auto* header = qobject_cast<TableColumnHeader*>(grid.view->horizontalHeader());
    QVERIFY(header);
    // The types follow the first page.
    QTRY_COMPARE(header->columnInfo.value(3).type, QStringLiteral("decimal(12,2)"));

    // The header draws the name in bold 9 points and the type line in 8
    // points, 8 pixels from the left and clear of the 30-pixel strip of
    // the menu button on the right.
    QFont nameFont = header->font();
    nameFont.setBold(true);
    nameFont.setPointSize(9);
    QFont typeFont = header->font();
    typeFont.setPointSize(8);
    for (int i = 0; i < grid.model->columnCount(); ++i) {
        const TableColumnHeader::ColumnHeaderInfo info = header->columnInfo.value(i);
        // The wider of the two lines: the name, or the badge, two spaces and the type.
        const int text = std::max(QFontMetrics(nameFont).horizontalAdvance(info.name),
                                  QFontMetrics(typeFont).horizontalAdvance(info.badge + QStringLiteral("  ") + info.type));
        const int width = header->sectionSize(i);
        // The 64-character name's section is held at maxPreferredWidth.
        if (info.name == longName) {
            QCOMPARE(width, TableColumnHeader::maxPreferredWidth);
        } else {
            // 38 pixels are the 8 on the left plus the 30 of the menu strip, and the text must fit
            // in the rest; no other section reaches 200 pixels.
            QVERIFY2(width - 38 >= text, qPrintable(QStringLiteral("%1: %2 pixels for %3").arg(info.name).arg(width).arg(text)));
            QVERIFY2(width < 200, qPrintable(info.name));
        }
    }

    // No sort, then the column sorted on, then no sort again.
    QCOMPARE(header->sortMarkSection(), -1);
    // Each pass opens column 1's menu, picks one entry and waits for the reload it causes.
    for (const char* choice : {"Sort Ascending", "Remove All Sorts"}) {
        PelvorTest::MenuPicker picker(QString::fromLatin1(choice));
        const qsizetype loads = grid.executed.count();
        grid.clickColumnMenuButton(1);
        QVERIFY(picker.waitForAnswer());
        QTRY_VERIFY(grid.executed.count() > loads && !grid.overlay->isVisible());
        if (qstrcmp(choice, "Sort Ascending") == 0) {
            QCOMPARE(header->sortMarkSection(), 1);
            QCOMPARE(header->sortMarkOrder(), Qt::AscendingOrder);
        } else {
            QCOMPARE(header->sortMarkSection(), -1);
        }
    }
}

PELVOR_TEST_MAIN(TestGridLoading)
#include "tst_gridloading.moc"
