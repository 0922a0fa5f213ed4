#include "testmain.h"

#include "modalresponder.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/worktabs.h"

#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>

using PelvorTest::StatusRecorder;

namespace {

QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

QStringList tabTitles(const QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    return titles;
}

// Double-clicks a database item and waits for its table items.
QTreeWidgetItem* listTables(MainWindow& window, QTreeWidgetItem* connection, const QString& database)
{
    QTreeWidgetItem* item = childNamed(connection, database);
    if (!item)
        return nullptr;
    StatusRecorder status(window);
    window.handleItemDoubleClicked(item, 0);
    if (!status.waitFor(QStringLiteral("Tables loaded.")) || !status.waitFor(QStringLiteral("Tables refreshed.")))
        return nullptr;
    // The double click also opened the database's page. These tests are
    // about data tabs: the page is taken out as it is, without the closing
    // that would reset the database item.
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = tabs->count() - 1; i >= 0; --i) {
        QWidget* page = tabs->widget(i);
        if (page->property("type").toString() == QLatin1String("db_info")) {
            tabs->removeTab(i);
            delete page;
        }
    }
    return status.hasShown(QStringLiteral("Loading tables for ") + database + QStringLiteral("...")) ? item : nullptr;
}

int viewerCount(MainWindow& window)
{
    return int(window.findChildren<DataTableViewer*>().size());
}

} // namespace

class TestDataTabs : public QObject
{
    Q_OBJECT

private slots:
    void tabsOfTwoConnections();
    void statusBarKeepsTheSaveResult();
};

void TestDataTabs::tabsOfTwoConnections()
{
    PELVOR_SCRATCH_DATABASE(a);
    PELVOR_SCRATCH_DATABASE(b);
    for (PelvorTest::ScratchDatabase* db : {&a, &b}) {
        QVERIFY2(db->admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                                 "INSERT INTO t VALUES (1, '%1')")
                                      .arg(db == &a ? "in a" : "in b")),
                 qPrintable(db->error()));
    }
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    auto* centre = window.findChild<QStackedWidget*>(QStringLiteral("centralStack"));
    QVERIFY(tabs && centre);

    ConnectionInfo first = PelvorTest::serverConnectionInfo();
    first.displayName = QStringLiteral("first");
    ConnectionInfo second = first;
    second.displayName = QStringLiteral("second");
    QTreeWidgetItem* one = window.addConnectionItem(first);
    QTreeWidgetItem* two = window.addConnectionItem(second);
    QVERIFY(PelvorTest::connectAndList(window, one));
    QVERIFY(PelvorTest::connectAndList(window, two));

    QTreeWidgetItem* oneA = listTables(window, one, a.name());
    QVERIFY(oneA);
    QCOMPARE(PelvorTest::childTexts(oneA), QStringList{QStringLiteral("t")});
    QCOMPARE(treeItemKind(oneA->child(0)), int(TableItemKind));
    QVERIFY(oneA->isExpanded());

    // t of a, then t of b: both titles name their database.
    window.handleItemDoubleClicked(oneA->child(0), 0);
    QCOMPARE(tabTitles(tabs), QStringList{QStringLiteral("t")});
    QCOMPARE(centre->currentWidget(), tabs);
    auto* firstViewer = qobject_cast<DataTableViewer*>(tabs->widget(0));
    QVERIFY(firstViewer);
    QCOMPARE(firstViewer->databaseName(), a.name());
    QCOMPARE(firstViewer->tableName(), QStringLiteral("t"));

    QTreeWidgetItem* oneB = listTables(window, one, b.name());
    QVERIFY(oneB);
    window.handleItemDoubleClicked(oneB->child(0), 0);
    QCOMPARE(tabTitles(tabs), (QStringList{QStringLiteral("t (%1)").arg(a.name()), QStringLiteral("t (%1)").arg(b.name())}));
    QCOMPARE(viewerCount(window), 2);

    // a.t again: the first tab comes forward and the new viewer is gone.
    window.handleItemDoubleClicked(oneA->child(0), 0);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(viewerCount(window), 2);

    // a.t of the second connection is a tab of its own.
    QTreeWidgetItem* twoA = listTables(window, two, a.name());
    QVERIFY(twoA);
    window.handleItemDoubleClicked(twoA->child(0), 0);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 2);
    QCOMPARE(tabs->widget(2)->property("connectionPtr").toULongLong(), WorkTabs::identity(two));
    QCOMPARE(tabs->widget(0)->property("connectionPtr").toULongLong(), WorkTabs::identity(one));

    // A click on each connection's table item brings that connection's tab.
    ConnectionTree* tree = PelvorTest::treeOf(window);
    emit tree->itemClicked(oneA->child(0), 0);
    QCOMPARE(tabs->currentIndex(), 0);
    emit tree->itemClicked(twoA->child(0), 0);
    QCOMPARE(tabs->currentIndex(), 2);

    // Closing the first connection's only tab of a resets its a, not the second's.
    emit tabs->tabCloseRequested(0);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(oneA->childCount(), 0);
    QVERIFY(!oneA->isExpanded());
    QCOMPARE(twoA->childCount(), 1);
    QVERIFY(twoA->isExpanded());

    // The second connection connects anew: its database and table items
    // are deleted; its tab stays and closes without touching them.
    window.disconnectItem(two);
    QVERIFY(PelvorTest::connectAndList(window, two));
    QVERIFY(!childNamed(two, a.name())->childCount());
    emit tabs->tabCloseRequested(1);
    QCOMPARE(tabs->count(), 1);

    emit tabs->tabCloseRequested(0);
    QCOMPARE(tabs->count(), 0);
    QVERIFY(centre->currentWidget() != tabs);
    QCOMPARE(responder.count(), 0);
}

// The save's result stays in the status bar for its time: the page read
// that follows the save does not wipe it. The grid's own page reads are
// the program's statements ("[System SQL]"), not the user's.
void TestDataTabs::statusBarKeepsTheSaveResult()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'a')")),
             qPrintable(db.error()));
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    ConnectionInfo profile = PelvorTest::serverConnectionInfo();
    profile.displayName = QStringLiteral("status");
    QTreeWidgetItem* connection = window.addConnectionItem(profile);
    QVERIFY(PelvorTest::connectAndList(window, connection));
    QTreeWidgetItem* database = listTables(window, connection, db.name());
    QVERIFY(database);
    window.handleItemDoubleClicked(database->child(0), 0);
    auto* viewer = qobject_cast<DataTableViewer*>(tabs->currentWidget());
    QVERIFY(viewer);
    auto* model = qobject_cast<EditableSqlModel*>(viewer->findChild<QTableView*>()->model());
    QTRY_VERIFY_WITH_TIMEOUT(model->loadedRowCount() == 1 && !viewer->readsStoredValues(), 20000);

    StatusRecorder status(window);
    QSignalSpy pageRead(viewer, &DataTableViewer::queryExecuted);
    QVERIFY(model->setData(model->index(0, 1), QStringLiteral("b")));
    QVERIFY(QMetaObject::invokeMethod(viewer, "saveChanges", Qt::DirectConnection));
    QVERIFY(status.waitFor(QStringLiteral("Changes saved successfully.")));
    QTRY_VERIFY_WITH_TIMEOUT(!pageRead.isEmpty(), 20000); // the page read again after the save
    QCoreApplication::processEvents();
    const QStringList shown = status.messages();
    const qsizetype saved = shown.indexOf(QStringLiteral("Changes saved successfully."));
    // Only the end of the result's time may take it away.
    for (qsizetype i = saved + 1; i < shown.size() && !shown.at(i).isEmpty(); ++i)
        QFAIL(qPrintable(QStringLiteral("the save's result was replaced by: ") + shown.at(i)));

    // Once it is gone, a page read shows as the program's.
    window.statusBar()->clearMessage();
    const qsizetype reads = pageRead.size();
    viewer->loadData();
    QTRY_VERIFY_WITH_TIMEOUT(pageRead.size() > reads, 20000);
    QVERIFY2(PelvorTest::statusOf(window).startsWith(QLatin1String("[System SQL]: SELECT ")),
             qPrintable(PelvorTest::statusOf(window)));
    QCOMPARE(responder.count(), 0);
}

PELVOR_TEST_MAIN(TestDataTabs)
#include "tst_datatabs.moc"
