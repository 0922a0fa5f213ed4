/*
 * Checks the main window's query tabs with Qt Test: opening a new query from the connection tree,
 * numbering and marking tab titles, the prompts on closing a tab with unsaved text or an open
 * transaction, the tab bar's context menu and its shortcuts, saving and opening query files, and
 * the about box. Most tests build a ConnectedWindow, which shows a MainWindow, adds one connection
 * to the test server, connects, lists its databases and spies on the bridge's queryExecuted
 * signal. The tests then drive the window through its handlers and by emitting the tab widget's
 * signals. ModalResponder and MenuResponder answer message boxes, file dialogs and menus with the
 * buttons, paths and entries queued on them, and record what was shown. Each answer must therefore
 * be queued before the call that opens the dialog or menu.
 */
#include "testmain.h"

#include "menuresponder.h"
#include "modalresponder.h"
#include "testserver.h"

#include "sqltext/sqlquoting.h"
#include "transferdialogtesting.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "grid/querywidget.h"
#include "grid/sqlcodeeditor.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/treeitemkind.h"
#include "transfer/exportdialog.h"
#include "widgets/thememanager.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

using PelvorTest::MenuResponder;
using PelvorTest::ModalResponder;

// Finds the tab widget by its object name. Every helper and test below reaches the tabs through
// this lookup.
QTabWidget* tabsOf(MainWindow& window)
{
    return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
}

// Titles come back in tab order, including any "* " mark, so a comparison also checks the order
// and the marks.
QStringList titlesOf(MainWindow& window)
{
    QStringList titles;
    QTabWidget* tabs = tabsOf(window);
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    return titles;
}

// qobject_cast yields null for a page that is no QueryWidget, such as a page from addPage. Tests
// can therefore compare the result with a known tab to prove which widget sits at an index.
QueryWidget* queryTab(MainWindow& window, int index)
{
    return qobject_cast<QueryWidget*>(tabsOf(window)->widget(index));
}

// A failed read returns a fixed marker instead of an empty array. A missing file then fails a
// comparison visibly rather than matching empty expected content.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// True only when the file opened and every byte was written. WriteOnly truncates any existing file
// first.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A shown window with one connection to the test server, connected and
// its databases listed.
struct ConnectedWindow
{
    // Held by value, so the window lives and dies with the fixture.
    MainWindow window;
    QTreeWidgetItem* connection = nullptr;
    // A QPointer, so it reads null if the bridge is destroyed. open() relies on this to detect a
    // failed connect.
    QPointer<DatabaseBridge> bridge;
    // Created only in open(), once the bridge exists. Because it is declared after the window, it
    // is destroyed before the window is.
    std::unique_ptr<QSignalSpy> executed;

    // Returns false at the first failing step: window not exposed, or no bridge from connecting.
    // The spy is attached last, so it counts only queries sent after the databases were listed.
    bool open()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        ConnectionInfo info = PelvorTest::serverConnectionInfo();
        info.displayName = QStringLiteral("Query test server");
        connection = window.addConnectionItem(info);
        bridge = PelvorTest::connectAndList(window, connection);
        if (!bridge)
            return false;
        executed = std::make_unique<QSignalSpy>(bridge.data(), &DatabaseBridge::queryExecuted);
        return true;
    }

    // Scans only the connection's direct children by the text in column 0, and returns null when
    // the name is not listed. It needs open() to have set the connection first.
    QTreeWidgetItem* databaseItem(const QString& name) const
    {
        for (int i = 0; i < connection->childCount(); ++i) {
            if (connection->child(i)->text(0) == name)
                return connection->child(i);
        }
        return nullptr;
    }

    // New Query on `item`, as the toolbar action runs it.
    QueryWidget* newQuery(QTreeWidgetItem* item)
    {
        // handleNewQuery acts on the tree's current item, so selecting it here reproduces what the
        // toolbar action sees.
        PelvorTest::treeOf(window)->setCurrentItem(item);
        const int before = tabsOf(window)->count();
        window.handleNewQuery();
        // A refusal adds no tab. Success is judged by the count growing by exactly one, and the
        // new tab is taken at the old count: with no tabs, before is 0 and the tab sits at index
        // 0.
        if (tabsOf(window)->count() != before + 1)
            return nullptr;
        return queryTab(window, before);
    }

    // "Query 1", then the pages "a" and "b".
    bool openWithThreeTabs()
    {
        // Short-circuits, so no pages are added when the window fails to connect or the query tab
        // is refused.
        if (!open() || !newQuery(connection))
            return false;
        addPage(QStringLiteral("a"));
        addPage(QStringLiteral("b"));
        // On success the tabs are "Query 1", "a" and "b" at indexes 0, 1 and 2, the layout the tab
        // menu tests rely on.
        return tabsOf(window)->count() == 3;
    }

    // A page that is no query tab, added as the database page is.
    void addPage(const QString& title)
    {
        // A plain QLabel page, so queryTab returns null for it. Its title is passed both as the
        // title and as the last argument.
        window.focusOrAddTab(new QLabel(title), title, QStringLiteral("db_info"), title);
    }

    // The tab bar's right click on the tab at `index`.
    void rightClickTab(int index)
    {
        QTabBar* bar = tabsOf(window)->tabBar();
        // Emits the bar's context-menu signal with the centre of the tab's rectangle, in bar
        // coordinates. The window's handler then runs as for a right click, without any mouse
        // event.
        emit bar->customContextMenuRequested(bar->tabRect(index).center());
    }
};

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the test of the same
// name.
class TestQueryTabs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void newQueryOpensInTheItemsDatabase();
    void newQueryOnAConnectionTakesAnOpenDatabase();
    void newQueryNumbers_data();
    void newQueryNumbers();
    void newQueryRefusals_data();
    void newQueryRefusals();
    void exportWizardOfAQuery();
    void titleMarksUnsavedText();
    void closingAModifiedQuery_data();
    void closingAModifiedQuery();
    void closingATabWithAnOpenTransaction_data();
    void closingATabWithAnOpenTransaction();
    void tabMenuEntries_data();
    void tabMenuEntries();
    void tabMenuCloses_data();
    void tabMenuCloses();
    void closeAllKeepsARefusedQuery();
    void tabMenuKeysAct_data();
    void tabMenuKeysAct();
    void tabMenuSavesAndOpensFiles();
    void aboutBox();
};

// Runs once before all tests, so every window built later has the application's identity and
// theme.
void TestQueryTabs::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    ThemeManager::instance()->applyTheme(qApp);
}

void TestQueryTabs::newQueryOpensInTheItemsDatabase()
{
    PELVOR_REQUIRE_SERVER();
    // The third argument puts a backtick in the database's name. The tab's run lands in that
    // database only if the name is quoted correctly.
    PelvorTest::ScratchDatabase db(QStringLiteral("newquery"), PelvorTest::ScratchDatabase::Create,
                                   QStringLiteral("a`b"));
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    // Records any message box. The final count of 0 shows the whole flow raised none.
    ModalResponder responder;
    ConnectedWindow w;
    QVERIFY(w.open());
    QTreeWidgetItem* item = w.databaseItem(db.name());
    QVERIFY(item);

    QueryWidget* tab = w.newQuery(item);
    QVERIFY(tab);
    // It is the window's first query tab, so it is numbered 1.
    QCOMPARE(titlesOf(w.window), QStringList{QStringLiteral("Query 1")});
    QCOMPARE(tab->property("type").toString(), QStringLiteral("query_editor"));
    QCOMPARE(tab->property("db").toString(), db.name());
    QCOMPARE(tabsOf(w.window)->currentWidget(), tab);
    QCOMPARE(tab->currentConnectionName(), QStringLiteral("Query test server"));

    auto* databaseCombo = tab->findChild<QComboBox*>(QStringLiteral("databaseCombo"));
    // QTRY polls until the combo shows the database, since the combo may fill after the tab is
    // created.
    QTRY_COMPARE(databaseCombo->currentText(), db.name());
    // Chosen, nothing sent: the tab's next run selects it (a backtick in
    // its name included). The user's session may be open already, in the
    // database it opened in.
    QVERIFY(w.executed->isEmpty());
    // The session is not already in the database, so the value read back at the end proves the run
    // switched to it.
    QVERIFY(w.bridge->userSession()->currentDatabase() != db.name());
    tab->setQueryText(QStringLiteral("SELECT DATABASE() AS db LIMIT 1"));
    tab->findChild<QToolButton*>(QStringLiteral("runButton"))->click();
    auto* view = tab->findChild<QTableView*>(QStringLiteral("resultsView"));
    // Waits for the run to produce its single result row.
    QTRY_VERIFY(view->model() && view->model()->rowCount() == 1);
    QCOMPARE(view->model()->index(0, 0).data().toString(), db.name());
    QCOMPARE(responder.count(), 0);
}

// The tab's Export Wizard opens beside it, modeless, for the statement that
// ran where it ran, and goes with the tab.
void TestQueryTabs::exportWizardOfAQuery()
{
    PELVOR_SCRATCH_DATABASE(db);
    // The doubled backtick puts a backtick inside the table name, so both creating and later
    // querying it depend on quoting.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE `it``ems` (id INT); INSERT INTO `it``ems` VALUES (7)")),
             qPrintable(db.error()));
    ModalResponder responder;
    ConnectedWindow w;
    QVERIFY(w.open());
    // A QPointer, so the check after closing can see the tab's deletion.
    QPointer<QueryWidget> tab = w.newQuery(w.databaseItem(db.name()));
    QVERIFY(tab);
    auto* databaseCombo = tab->findChild<QComboBox*>(QStringLiteral("databaseCombo"));
    QTRY_COMPARE(databaseCombo->currentText(), db.name());
    tab->setQueryText(QStringLiteral("SELECT id FROM `it``ems`"));
    tab->findChild<QToolButton*>(QStringLiteral("runButton"))->click();
    auto* view = tab->findChild<QTableView*>(QStringLiteral("resultsView"));
    QTRY_VERIFY(view->model() && view->model()->rowCount() == 1);

    tab->findChild<QToolButton*>(QStringLiteral("exportButton"))->click();
    // The wizard is found among the tab's children. That parentage is why closing the tab takes
    // the wizard with it at the end.
    const QList<ExportDialog*> wizards = tab->findChildren<ExportDialog*>();
    QCOMPARE(wizards.size(), 1);
    const QPointer<ExportDialog> wizard = wizards.first();
    QCOMPARE(wizard->windowTitle(), QStringLiteral("Export Wizard - Query"));
    // Listed where the statement ran: its unqualified table is found.
    QVERIFY(PelvorTest::waitForExportFields(*wizard));
    QCOMPARE(PelvorTest::exportFieldNames(*wizard), QStringList{QStringLiteral("id")});
    QVERIFY(wizard->isVisible() && !wizard->isModal());
    QCOMPARE(responder.count(), 0);

    // Asks to close the tab at its current index, as the tab's close button would.
    emit tabsOf(w.window)->tabCloseRequested(tabsOf(w.window)->indexOf(tab));
    // Polled, because the tab may be deleted after the emit returns.
    QTRY_VERIFY(!tab);
    QVERIFY(!wizard);
}

void TestQueryTabs::newQueryOnAConnectionTakesAnOpenDatabase()
{
    PELVOR_SCRATCH_DATABASE(db);
    ConnectedWindow w;
    QVERIFY(w.open());
    QTreeWidgetItem* item = w.databaseItem(db.name());
    QVERIFY(item);
    // An open (expanded) database; the list sorts others before it.
    new QTreeWidgetItem(item, QStringList{QStringLiteral("t")});
    item->setExpanded(true);
    QVERIFY(item->isExpanded());

    QueryWidget* tab = w.newQuery(w.connection);
    QVERIFY(tab);
    // The tab was opened on the connection itself, so it carries no database of its own.
    QCOMPARE(tab->property("db").toString(), QString());
    auto* databaseCombo = tab->findChild<QComboBox*>(QStringLiteral("databaseCombo"));
    QTRY_COMPARE(databaseCombo->currentText(), db.name());
    // information_schema is listed before the scratch database. The choice is therefore the
    // expanded database, not simply the first one in the list.
    QVERIFY(databaseCombo->findText(QStringLiteral("information_schema")) < databaseCombo->currentIndex());
    QTRY_COMPARE(tab->currentDatabaseName(), db.name());
}

void TestQueryTabs::newQueryNumbers_data()
{
    QTest::addColumn<QStringList>("openTitles");
    QTest::addColumn<QString>("newTitle");

    QTest::newRow("none") << QStringList() << QStringLiteral("Query 1");
    // Numbers are not reused: with "Query 1" and "Query 3" open, the next is one past the highest,
    // 4, not the free 2.
    QTest::newRow("a gap is not filled") << QStringList{QStringLiteral("Query 1"), QStringLiteral("Query 3")}
                                         << QStringLiteral("Query 4");
    // A tab with unsaved text keeps its number: no two tabs share one.
    QTest::newRow("a marked title counts")
        << QStringList{QStringLiteral("Query 1"), QStringLiteral("* Query 3")} << QStringLiteral("Query 4");
    // The "* " mark is looked past when reading the number, so "* Query 1" yields 1 and the new
    // tab becomes "Query 2".
    QTest::newRow("the only tab is marked") << QStringList{QStringLiteral("* Query 1")} << QStringLiteral("Query 2");
    // The expected "Query 3" means "Query 2 copy" is read as number 2, while "orders" and "Query
    // x" add nothing.
    QTest::newRow("other tabs are not counted")
        << QStringList{QStringLiteral("orders"), QStringLiteral("Query x"), QStringLiteral("Query 2 copy")}
        << QStringLiteral("Query 3");
}

void TestQueryTabs::newQueryNumbers()
{
    QFETCH(QStringList, openTitles);
    QFETCH(QString, newTitle);
    PELVOR_REQUIRE_SERVER();
    ConnectedWindow w;
    QVERIFY(w.open());
    // The pages go in before the new query, so it is appended after them and its title is the
    // list's last.
    for (const QString& title : openTitles)
        w.addPage(title);

    QVERIFY(w.newQuery(w.connection));
    QCOMPARE(titlesOf(w.window).last(), newTitle);
}

void TestQueryTabs::newQueryRefusals_data()
{
    QTest::addColumn<bool>("selectItem");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing selected") << false << QStringLiteral("Please select a connection or database first.");
    QTest::newRow("not connected") << true << QStringLiteral("Please test/connect to the database first.");
}

// Needs no server: the connection is added but never connected.
void TestQueryTabs::newQueryRefusals()
{
    QFETCH(bool, selectItem);
    QFETCH(QString, text);
    ModalResponder responder;
    MainWindow window;
    window.show();
    QTreeWidgetItem* item = window.addConnectionItem(PelvorTest::serverConnectionInfo());
    // A null current item clears the selection for the "nothing selected" row.
    PelvorTest::treeOf(window)->setCurrentItem(selectItem ? item : nullptr);

    window.handleNewQuery();
    // Exactly one warning is shown and no tab is opened for either refusal.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("New Query"));
    QCOMPARE(responder.last().text, text);
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QCOMPARE(tabsOf(window)->count(), 0);
}

void TestQueryTabs::titleMarksUnsavedText()
{
    PELVOR_REQUIRE_SERVER();
    QTemporaryDir dir;
    ModalResponder responder;
    ConnectedWindow w;
    QVERIFY(w.open());
    // The page "Query 7 page" makes the new query's number 8, one past 7.
    w.addPage(QStringLiteral("Query 7 page"));
    QueryWidget* tab = w.newQuery(w.connection);
    QVERIFY(tab);
    const int index = tabsOf(w.window)->indexOf(tab);

    // Typing into the editor marks the title with "* ".
    QTest::keyClicks(tab->findChild<SqlCodeEditor*>(), QStringLiteral("SELECT 1"));
    QCOMPARE(tabsOf(w.window)->tabText(index), QStringLiteral("* Query 8"));
    // Further typing keeps a single mark.
    QTest::keyClicks(tab->findChild<SqlCodeEditor*>(), QStringLiteral("0"));
    QCOMPARE(tabsOf(w.window)->tabText(index), QStringLiteral("* Query 8"));

    const QString path = dir.filePath(QStringLiteral("marked.sql"));
    responder.queueFilePath(path);
    // Saves to the queued path. The file holds "SELECT 10" because the typed "0" followed "SELECT
    // 1", and saving clears the mark.
    tab->saveToFile();
    QCOMPARE(fileBytes(path), QByteArray("SELECT 10"));
    QCOMPARE(tabsOf(w.window)->tabText(index), QStringLiteral("Query 8"));
    // The other tab's title is left alone.
    QCOMPARE(tabsOf(w.window)->tabText(0), QStringLiteral("Query 7 page"));

    // Any edit after the save marks the title again.
    QTest::keyClicks(tab->findChild<SqlCodeEditor*>(), QStringLiteral(";"));
    QCOMPARE(tabsOf(w.window)->tabText(index), QStringLiteral("* Query 8"));
    // Replacing the text from code leaves the tab unmarked, unlike typing.
    tab->setQueryText(QStringLiteral("SELECT 2"));
    QCOMPARE(tabsOf(w.window)->tabText(index), QStringLiteral("Query 8"));
}

void TestQueryTabs::closingAModifiedQuery_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("choosePath");
    QTest::addColumn<bool>("closes");

    // Cancel keeps the tab. Save with no path queued also keeps it, unsaved. Save with a path
    // writes the file and closes the tab. Discard closes it without writing.
    QTest::newRow("cancel") << QMessageBox::Cancel << false << false;
    QTest::newRow("save, file dialog cancelled") << QMessageBox::Save << false << false;
    QTest::newRow("save to a file") << QMessageBox::Save << true << true;
    QTest::newRow("discard") << QMessageBox::Discard << false << true;
}

void TestQueryTabs::closingAModifiedQuery()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, choosePath);
    QFETCH(bool, closes);
    PELVOR_REQUIRE_SERVER();
    QTemporaryDir dir;
    ModalResponder responder;
    ConnectedWindow w;
    QVERIFY(w.open());
    QPointer<QueryWidget> tab = w.newQuery(w.connection);
    QVERIFY(tab);
    QTest::keyClicks(tab->findChild<SqlCodeEditor*>(), QStringLiteral("DELETE FROM t"));

    const QString path = dir.filePath(QStringLiteral("closing.sql"));
    // Queued before the emit, because the prompt is shown and answered while the close request is
    // handled.
    responder.queueButton(answer);
    if (choosePath)
        responder.queueFilePath(path);
    emit tabsOf(w.window)->tabCloseRequested(0);

    // value(0) gives a default entry when nothing was shown, so a missing prompt fails the compare
    // instead of indexing past the end.
    QCOMPARE(responder.seen().value(0).title, QStringLiteral("Unsaved Query"));
    QCOMPARE(responder.seen().value(0).text,
             QStringLiteral("You have unsaved changes in your query.\nDo you want to save them?"));
    if (closes) {
        QCOMPARE(tabsOf(w.window)->count(), 0);
        QTRY_VERIFY(!tab);
    } else {
        QCOMPARE(titlesOf(w.window), QStringList{QStringLiteral("* Query 1")});
        QVERIFY(tab->isModified());
    }
    // A file exists only in the row that queued a path, so a Cancel or Discard that wrote anything
    // would fail here.
    QCOMPARE(QFile::exists(path), choosePath);
    if (choosePath)
        QCOMPARE(fileBytes(path), QByteArray("DELETE FROM t"));
}

void TestQueryTabs::closingATabWithAnOpenTransaction_data()
{
    QTest::addColumn<bool>("otherTab"); // another query tab of the connection stays open
    QTest::addColumn<QMessageBox::StandardButton>("answer");

    // Cancel keeps the tab. Close removes it, whether or not another query tab of the connection
    // remains.
    QTest::newRow("another tab left, cancel") << true << QMessageBox::Cancel;
    QTest::newRow("another tab left, close") << true << QMessageBox::Close;
    QTest::newRow("last tab, close") << false << QMessageBox::Close;
}

// The query tabs share the user's session: closing one while that session
// holds an open transaction asks, says where the transaction goes, and
// Cancel keeps the tab. Closed, the transaction stays open for the next
// COMMIT.
void TestQueryTabs::closingATabWithAnOpenTransaction()
{
    QFETCH(bool, otherTab);
    QFETCH(QMessageBox::StandardButton, answer);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB")), qPrintable(db.error()));
    ModalResponder responder;
    ConnectedWindow w;
    QVERIFY(w.open());
    QPointer<QueryWidget> tab = w.newQuery(w.connection);
    QVERIFY(tab);
    if (otherTab)
        QVERIFY(w.newQuery(w.connection));
    // The transaction is opened directly on the user session that the query tabs share, not
    // through a tab. qualifiedName qualifies the table with the scratch database's name.
    const QueryResult open = w.bridge->userSession()->executeNativeQuerySync(
        UserSql(QStringLiteral("START TRANSACTION; INSERT INTO %1 VALUES (1)").arg(qualifiedName(db.name(), "t"))));
    QVERIFY2(open.error.isEmpty(), qPrintable(open.error));
    const int before = tabsOf(w.window)->count();

    responder.queueButton(answer);
    emit tabsOf(w.window)->tabCloseRequested(0);

    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Open Transaction"));
    QVERIFY2(responder.last().text.startsWith(
                 QStringLiteral("The query tabs of Query test server have an open transaction")),
             qPrintable(responder.last().text));
    // The warning speaks of the last query tab only when no other query tab of the connection
    // stays open.
    QCOMPARE(responder.last().text.contains(QLatin1String("last query tab")), !otherTab);
    if (answer == QMessageBox::Cancel) {
        QVERIFY(tab);
        QCOMPARE(tabsOf(w.window)->count(), before);
    } else {
        QCOMPARE(tabsOf(w.window)->count(), before - 1);
        QTRY_VERIFY(!tab);
    }
    // Nothing was ended on the way: the next COMMIT commits the row.
    QVERIFY(w.bridge->userSession()->isInTransaction());
    // The admin connection sees 0 rows while the insert is uncommitted, and 1 after the session's
    // COMMIT. This shows the transaction survived the close.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
    QVERIFY(w.bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("COMMIT"))).error.isEmpty());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
}

void TestQueryTabs::tabMenuEntries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("rightEnabled");

    // Every tab's menu ends with these four entries.
    const QStringList closeEntries = {QStringLiteral("Close"), QStringLiteral("Close Other Tabs"),
                                      QStringLiteral("Close Tabs to the Right"), QStringLiteral("Close All")};
    // Only a query tab adds Save Query... and Open Query..., listed before the close entries.
    QTest::newRow("query tab") << 0
                               << QStringList{QStringLiteral("Save Query..."), QStringLiteral("Open Query...")}
                                      + closeEntries
                               << true;
    QTest::newRow("other tab") << 1 << closeEntries << true;
    // The last tab has nothing to its right, so "Close Tabs to the Right" is disabled there.
    QTest::newRow("last tab") << 2 << closeEntries << false;
}

void TestQueryTabs::tabMenuEntries()
{
    QFETCH(int, index);
    QFETCH(QStringList, entries);
    QFETCH(bool, rightEnabled);
    PELVOR_REQUIRE_SERVER();
    ConnectedWindow w;
    QVERIFY(w.openWithThreeTabs());

    // No entry is queued, so the menu is recorded and nothing is chosen.
    MenuResponder menus;
    w.rightClickTab(index);
    QCOMPARE(menus.count(), 1);
    QCOMPARE(menus.lastTexts(), entries);
    for (const MenuResponder::Entry& entry : menus.lastEntries()) {
        if (entry.text == QLatin1String("Close Tabs to the Right"))
            QCOMPARE(entry.enabled, rightEnabled);
        if (entry.text == QLatin1String("Close All"))
            QCOMPARE(entry.shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+W")).toString());
        if (entry.text == QLatin1String("Save Query..."))
            QCOMPARE(entry.shortcut, QKeySequence(QStringLiteral("Ctrl+S")).toString());
    }
    // Nothing chosen: every tab stays.
    QCOMPARE(tabsOf(w.window)->count(), 3);

    // The empty part of the bar opens no menu.
    QTabBar* bar = tabsOf(w.window)->tabBar();
    // A point 10 pixels past the last tab's right edge, at half the bar's height. tabAt returning
    // -1 confirms it is bare bar.
    const QPoint pastTheTabs(bar->tabRect(bar->count() - 1).right() + 10, bar->height() / 2);
    QCOMPARE(bar->tabAt(pastTheTabs), -1);
    emit bar->customContextMenuRequested(pastTheTabs);
    // Gives a menu time to appear before checking that none did.
    QTest::qWait(100);
    QCOMPARE(menus.count(), 1);
}

void TestQueryTabs::tabMenuCloses_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("remaining");

    // Worked rows against "Query 1", "a", "b": closing index 1 removes "a", closing the others of
    // index 1 keeps only "a", and closing to the right of index 0 or 1 keeps the tabs up to it.
    QTest::newRow("close") << 1 << QStringLiteral("Close") << QStringList{"Query 1", "b"};
    QTest::newRow("close others") << 1 << QStringLiteral("Close Other Tabs") << QStringList{"a"};
    QTest::newRow("close to the right of the first") << 0 << QStringLiteral("Close Tabs to the Right")
                                                     << QStringList{"Query 1"};
    QTest::newRow("close to the right of the second") << 1 << QStringLiteral("Close Tabs to the Right")
                                                      << QStringList{"Query 1", "a"};
    QTest::newRow("close all") << 2 << QStringLiteral("Close All") << QStringList();
}

void TestQueryTabs::tabMenuCloses()
{
    QFETCH(int, index);
    QFETCH(QString, entry);
    QFETCH(QStringList, remaining);
    PELVOR_REQUIRE_SERVER();
    ConnectedWindow w;
    QVERIFY(w.openWithThreeTabs());

    MenuResponder menus;
    // Queued before the right click, because the entry is chosen while the menu is shown.
    menus.queueEntry(entry);
    w.rightClickTab(index);
    QCOMPARE(menus.count(), 1);
    QCOMPARE(titlesOf(w.window), remaining);
}

void TestQueryTabs::closeAllKeepsARefusedQuery()
{
    PELVOR_REQUIRE_SERVER();
    ModalResponder responder;
    ConnectedWindow w;
    QVERIFY(w.open());
    // The order built is "a", "Query 1", "b", and the query has unsaved text.
    w.addPage(QStringLiteral("a"));
    QueryWidget* tab = w.newQuery(w.connection);
    QVERIFY(tab);
    w.addPage(QStringLiteral("b"));
    QTest::keyClicks(tab->findChild<SqlCodeEditor*>(), QStringLiteral("SELECT 1"));

    MenuResponder menus;
    menus.queueEntry(QStringLiteral("Close All"));
    responder.queueButton(QMessageBox::Cancel);
    // Close All from the menu of "a". Cancel on the unsaved-query prompt keeps only the query,
    // which moves to index 0.
    w.rightClickTab(0);
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Unsaved Query"));
    QCOMPARE(titlesOf(w.window), QStringList{QStringLiteral("* Query 1")});
    QCOMPARE(queryTab(w.window, 0), tab);
}

void TestQueryTabs::tabMenuKeysAct_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("file"); // what the key does with a file: "open", "save" or nothing

    // Rows that only open or save leave all three tabs in place.
    const QStringList all{"Query 1", "a", "b"};
    QTest::newRow("close a page") << 1 << "Close" << QStringList{"Query 1", "b"} << "";
    QTest::newRow("close the query tab") << 0 << "Close" << QStringList{"a", "b"} << "";
    QTest::newRow("close all") << 2 << "Close All" << QStringList{} << "";
    QTest::newRow("open a query file") << 0 << "Open Query..." << all << "open";
    QTest::newRow("save the query") << 0 << "Save Query..." << all << "save";
}

// Every key the tab menu shows acts on the current tab when pressed, with
// the focus wherever the user left it.
void TestQueryTabs::tabMenuKeysAct()
{
    QFETCH(int, current);
    QFETCH(QString, entry);
    QFETCH(QStringList, remaining);
    QFETCH(QString, file);
    PELVOR_REQUIRE_SERVER();
    QTemporaryDir dir;
    ModalResponder responder;
    ConnectedWindow w;
    QVERIFY(w.openWithThreeTabs());
    QueryWidget* query = queryTab(w.window, 0);
    auto* editor = query->findChild<SqlCodeEditor*>();
    // Text set from code leaves the tab unmarked, so closing it raises no unsaved-query prompt, as
    // the final count of 0 requires.
    query->setQueryText(QStringLiteral("SELECT 1"));

    // The key the entry shows on the current tab.
    MenuResponder menus;
    // The shortcut is read from the menu the current tab shows, so the test presses whatever key
    // the menu advertises.
    w.rightClickTab(current);
    QKeySequence key;
    for (const MenuResponder::Entry& shown : menus.lastEntries()) {
        if (shown.text == entry)
            key = QKeySequence(shown.shortcut);
    }
    // Fails with the entry's text when the menu shows no key for it.
    QVERIFY2(!key.isEmpty(), qPrintable(entry));

    // The window must be active for its shortcuts to receive key presses.
    w.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    tabsOf(w.window)->setCurrentIndex(current);
    // Focus goes to the editor for the query tab and to the tab bar otherwise. The keys must act
    // with focus in either place.
    QWidget* focus = current == 0 ? static_cast<QWidget*>(editor) : tabsOf(w.window)->tabBar();
    focus->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focus);
    const QString path = dir.filePath(QStringLiteral("query.sql"));
    // The file and its path are prepared before the key, because the file dialog opens during the
    // key press.
    if (file == QLatin1String("open")) {
        QVERIFY(writeFile(path, "SELECT 'opened'"));
        responder.queueFilePath(path);
    } else if (file == QLatin1String("save")) {
        responder.queueFilePath(path);
    }
    QTest::keySequence(focus, key);

    // Polled, since closing may finish after the key press returns.
    QTRY_COMPARE(titlesOf(w.window), remaining);
    if (file == QLatin1String("open")) {
        QCOMPARE(responder.last().title, QStringLiteral("Open Query"));
        QCOMPARE(query->queryText(), QStringLiteral("SELECT 'opened'"));
    } else if (file == QLatin1String("save")) {
        QCOMPARE(responder.last().title, QStringLiteral("Save Query"));
        QCOMPARE(fileBytes(path), QByteArray("SELECT 1"));
    } else {
        QCOMPARE(responder.count(), 0);
    }
}

void TestQueryTabs::tabMenuSavesAndOpensFiles()
{
    PELVOR_REQUIRE_SERVER();
    QTemporaryDir dir;
    ModalResponder responder;
    ConnectedWindow w;
    QVERIFY(w.open());
    QueryWidget* tab = w.newQuery(w.connection);
    QVERIFY(tab);
    // Non-ASCII characters, including one outside the Basic Multilingual Plane, doubled quotes and
    // a literal backslash-n. Saving and reading back must keep every byte as UTF-8.
    const QString text = QStringLiteral("SELECT 'ü€😀'\n-- `a``b` 'c''d' \\n");
    // Typing first marks the tab as modified; the select-all insert then replaces the typed "x"
    // with the text.
    QTest::keyClicks(tab->findChild<SqlCodeEditor*>(), QStringLiteral("x"));
    tab->findChild<SqlCodeEditor*>()->selectAll();
    tab->findChild<SqlCodeEditor*>()->insertPlainText(text);
    QCOMPARE(tab->queryText(), text);
    MenuResponder menus;

    // Saving a copy keeps the tab's unsaved mark.
    const QString savedPath = dir.filePath(QStringLiteral("copy.sql"));
    responder.queueFilePath(savedPath);
    menus.queueEntry(QStringLiteral("Save Query..."));
    w.rightClickTab(0);
    QCOMPARE(fileBytes(savedPath), text.toUtf8());
    QCOMPARE(responder.seen().value(0).title, QStringLiteral("Save Query"));
    QCOMPARE(responder.seen().value(0).filters,
             (QStringList{QStringLiteral("SQL Files (*.sql)"), QStringLiteral("All Files (*)")}));
    QCOMPARE(PelvorTest::statusOf(w.window), QStringLiteral("Query saved to ") + savedPath);
    // A save chosen from the tab menu writes a copy and leaves the "* " mark on the title.
    QCOMPARE(titlesOf(w.window), QStringList{QStringLiteral("* Query 1")});

    // A run's results on screen.
    auto* results = tab->findChild<QTableView*>(QStringLiteral("resultsView"));
    auto* log = tab->findChild<QTreeWidget*>(QStringLiteral("messageTree"));
    // Produces one result row and one message-log entry, so the later open can be seen clearing
    // both.
    tab->findChild<QToolButton*>(QStringLiteral("runButton"))->click();
    QTRY_VERIFY(results->model() && results->model()->rowCount() == 1);
    QCOMPARE(log->topLevelItemCount(), 1);

    // Opening replaces the text, clears the mark and the results of the
    // text it replaced.
    const QString openedPath = dir.filePath(QStringLiteral("opened.sql"));
    // Written and compared byte for byte, so the %1 and the trailing newline must come back
    // unchanged.
    const QByteArray opened = QStringLiteral("SELECT 'ö' AS \"%1\";\n").toUtf8();
    QVERIFY(writeFile(openedPath, opened));
    responder.queueFilePath(openedPath);
    menus.queueEntry(QStringLiteral("Open Query..."));
    w.rightClickTab(0);
    QCOMPARE(tab->queryText().toUtf8(), opened);
    QVERIFY(!tab->isModified());
    QCOMPARE(titlesOf(w.window), QStringList{QStringLiteral("Query 1")});
    QCOMPARE(PelvorTest::statusOf(w.window), QStringLiteral("Query loaded from ") + openedPath);
    QCOMPARE(results->model()->rowCount(), 0);
    QCOMPARE(results->model()->columnCount(), 0);
    QCOMPARE(log->topLevelItemCount(), 0);
    // With the results cleared, the result tabs are hidden as well.
    QVERIFY(!tab->findChild<QTabWidget*>(QStringLiteral("resultTabs"))->isVisible());

    // A file that cannot be read leaves the text as it was.
    responder.queueFilePath(dir.filePath(QStringLiteral("missing.sql")));
    menus.queueEntry(QStringLiteral("Open Query..."));
    w.rightClickTab(0);
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QVERIFY2(responder.last().text.startsWith(QLatin1String("Could not open file: ")),
             qPrintable(responder.last().text));
    QCOMPARE(tab->queryText().toUtf8(), opened);

    // A file in a folder that does not exist: the save is refused and told.
    responder.queueFilePath(dir.filePath(QStringLiteral("missing/copy.sql")));
    menus.queueEntry(QStringLiteral("Save Query..."));
    w.rightClickTab(0);
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QVERIFY2(responder.last().text.startsWith(QLatin1String("Could not save file: ")),
             qPrintable(responder.last().text));
}

// Needs no server. It checks the box's title, its description and that it names the Qt version the
// program runs with, taken from qVersion().
void TestQueryTabs::aboutBox()
{
    ModalResponder responder;
    MainWindow window;
    window.show();
    window.showAboutDialog();
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("About Pelvor"));
    QVERIFY2(responder.last().text.startsWith(QLatin1String("<h2>Pelvor v1.0.9</h2>")),
             qPrintable(responder.last().text));
    QVERIFY(responder.last().text.contains(
        QLatin1String("A modern, lightweight database management tool for MySQL and MariaDB.")));
    QVERIFY(responder.last().text.contains(QLatin1String(qVersion())));
}

// The macro supplies the test program's entry point. The .moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
PELVOR_TEST_MAIN(TestQueryTabs)
#include "tst_querytabs.moc"
