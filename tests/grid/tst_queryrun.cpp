#include "testmain.h"
#include "testserver.h"

#include "cuttingproxy.h"
#include "eventloopturns.h"
#include "modalresponder.h"
#include "querytab.h"
#include "runningstatement.h"
#include "transferdialogtesting.h"

#include "core/databasebridge.h"
#include "grid/querywidget.h"
#include "grid/sqlcodeeditor.h"
#include "sqltext/sqlquoting.h"
#include "transfer/exportdialog.h"
#include "transfer/exportstatements.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

namespace {

using Tab = PelvorTest::QueryTab;

QString countOf(const QString& statement)
{
    return QStringLiteral("SELECT COUNT(*) FROM (\n") + statement + QStringLiteral("\n) AS _cnt_alias");
}

} // namespace

class TestQueryRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void statements_data();
    void statements();
    void pagesThroughARun();
    void resultsShowWhole();
    void failedPageKeepsItsPage();
    void otherStatementsRunOnce();
    void runsInItsOwnDatabase();
    void usersUseMovesTheTab_data();
    void usersUseMovesTheTab();
    void runReadAsTheSessionQuotes_data();
    void runReadAsTheSessionQuotes();
    void explainSendsOneStatement_data();
    void explainSendsOneStatement();
    void lostAnswers_data();
    void lostAnswers();
    void runWithoutConnection();
    void explain();
    void newerRunWins();
    void severalStatements_data();
    void severalStatements();
    void repeatingStatementsRunOnce_data();
    void repeatingStatementsRunOnce();
    void stop_data();
    void stop();
    void stopOnACommitIsTold();
    void exportWizardTakesTheStatement_data();
    void exportWizardTakesTheStatement();
    void exportCoversEveryRow();
    void exportRefused();
    void exportRunsInTheTabsDatabase();

private:
    std::unique_ptr<PelvorTest::ScratchDatabase> db;
};

void TestQueryRun::init()
{
    PELVOR_REQUIRE_SERVER();
    db = std::make_unique<PelvorTest::ScratchDatabase>(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY2(db->isValid(), qPrintable(db->error()));
    QVERIFY(db->admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT PRIMARY KEY, v INT, note VARCHAR(20));"
        "INSERT INTO t SELECT seq, seq * 10, CONCAT('n', seq) FROM seq_1_to_250;"
        "CREATE TABLE u (id INT PRIMARY KEY, w INT);"
        "INSERT INTO u VALUES (1, 100), (2, 200), (3, 300);"
        // A function that writes a row each time it runs, and a sequence.
        "CREATE TABLE stamps (id INT AUTO_INCREMENT PRIMARY KEY);"
        "CREATE FUNCTION stamp() RETURNS INT MODIFIES SQL DATA "
        "BEGIN INSERT INTO stamps VALUES (NULL); RETURN LAST_INSERT_ID(); END;"
        // The same, named like a keyword that gives way to a stored function.
        "CREATE FUNCTION columns(x INT) RETURNS INT MODIFIES SQL DATA "
        "BEGIN INSERT INTO stamps VALUES (NULL); RETURN 1; END;"
        "CREATE SEQUENCE s;"
        "CREATE TABLE files (dir VARCHAR(20));"
        "INSERT INTO files VALUES ('C:\\\\temp\\\\'), ('D:\\\\old\\\\')")));
}

void TestQueryRun::statements_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selectFrom"); // -1: no selection
    QTest::addColumn<int>("selectTo");
    QTest::addColumn<QStringList>("expectedSent");
    QTest::addColumn<int>("expectedRows");
    QTest::addColumn<QString>("firstCell");
    QTest::addColumn<QString>("expectedLabel");

    const QString order = QStringLiteral("SELECT id FROM t ORDER BY id DESC");
    QTest::newRow("order by") << order << -1 << -1 << QStringList{order + "\nLIMIT 100 OFFSET 0", countOf(order)}
                              << 100 << "250" << "Page 1 / 3 (Total: 250 rows)";
    const QString unionText = QStringLiteral("SELECT id FROM t WHERE id > 248 UNION SELECT w FROM u");
    QTest::newRow("union") << unionText << -1 << -1
                           << QStringList{unionText + "\nLIMIT 100 OFFSET 0", countOf(unionText)} << 5 << "249"
                           << "Page 1 / 1 (Total: 5 rows)";
    const QString plain = QStringLiteral("SELECT id FROM t WHERE id < 3");
    QTest::newRow("one semicolon") << plain + ";" << -1 << -1
                                   << QStringList{plain + "\nLIMIT 100 OFFSET 0", countOf(plain)} << 2 << "1"
                                   << "Page 1 / 1 (Total: 2 rows)";
    QTest::newRow("two semicolons") << plain + ";;" << -1 << -1
                                    << QStringList{plain + "\nLIMIT 100 OFFSET 0", countOf(plain)} << 2 << "1"
                                    << "Page 1 / 1 (Total: 2 rows)";
    QTest::newRow("trailing comment") << plain + " -- c" << -1 << -1
                                      << QStringList{plain + "\nLIMIT 100 OFFSET 0", countOf(plain)} << 2 << "1"
                                      << "Page 1 / 1 (Total: 2 rows)";
    const QString locking = QStringLiteral("SELECT id FROM t WHERE id < 4 FOR UPDATE");
    QTest::newRow("for update") << locking << -1 << -1 << QStringList{locking} << 3 << "1" << "Custom Limit";
    const QString join = QStringLiteral("SELECT * FROM t JOIN u ON t.id = u.id ORDER BY t.id");
    // The count fails (a derived table takes no two columns of one name).
    QTest::newRow("join with two id columns") << join << -1 << -1
                                              << QStringList{join + "\nLIMIT 100 OFFSET 0", countOf(join)} << 3 << "1"
                                              << "Page 1 (total not known)";
    const QString percent = QStringLiteral("SELECT '%1 %2' AS p, id FROM t WHERE id = 1");
    QTest::newRow("placeholder literal") << percent << -1 << -1
                                         << QStringList{percent + "\nLIMIT 100 OFFSET 0", countOf(percent)} << 1
                                         << "%1 %2" << "Page 1 / 1 (Total: 1 rows)";
    // The second and third lines selected.
    const QString lines = QStringLiteral("SELECT 99;\nSELECT id\nFROM t WHERE id = 7;\nSELECT 98;");
    const QString selected = QStringLiteral("SELECT id\nFROM t WHERE id = 7");
    QTest::newRow("selection over two lines") << lines << 11 << 40
                                              << QStringList{selected + "\nLIMIT 100 OFFSET 0", countOf(selected)} << 1
                                              << "7" << "Page 1 / 1 (Total: 1 rows)";
    // Each statement on its own; the grid shows the first one's rows.
    QTest::newRow("two statements") << "SELECT 1; SELECT 2" << -1 << -1 << QStringList{"SELECT 1", "SELECT 2"} << 1
                                    << "1" << "Page 1";
}

void TestQueryRun::statements()
{
    QFETCH(QString, text);
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    QFETCH(QStringList, expectedSent);
    QFETCH(int, expectedRows);
    QFETCH(QString, firstCell);
    QFETCH(QString, expectedLabel);

    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    tab.widget->setQueryText(text);
    if (selectFrom >= 0) {
        auto* editor = tab.widget->findChild<SqlCodeEditor*>();
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(selectFrom);
        cursor.setPosition(selectTo, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }
    QVERIFY(tab.press("runButton"));
    QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    QTRY_COMPARE(tab.texts(), expectedSent);
    QTRY_COMPARE(tab.label(), expectedLabel);
    QCOMPARE(tab.rows()->rowCount(), expectedRows);
    QCOMPARE(tab.cell(0, 0), firstCell);

    const bool paged = expectedSent.size() == 2 && expectedSent.at(1).startsWith(QLatin1String("SELECT COUNT(*)"));
    if (expectedLabel.endsWith(QLatin1String("(total not known)"))) {
        // The count failed: the pager offers Next but knows no last page,
        // and its tip says why.
        QVERIFY(tab.button("nextPageButton")->isEnabled());
        QVERIFY(!tab.button("lastPageButton")->isEnabled());
        QVERIFY2(tab.child<QLabel>("pageLabel")->toolTip().contains(QLatin1String("Duplicate column")),
                 qPrintable(tab.child<QLabel>("pageLabel")->toolTip()));
    }
    // A page size is for this run's pages, or for the next run, unless the
    // statement keeps a limit of its own.
    QCOMPARE(tab.child<QComboBox>("pageSizeCombo")->isEnabled(), expectedLabel != QLatin1String("Custom Limit"));
    // One log row per statement sent, the count aside.
    const QStringList logged = paged ? expectedSent.mid(0, 1) : expectedSent;
    QCOMPARE(tab.log()->topLevelItemCount(), logged.size());
    for (int i = 0; i < logged.size(); ++i) {
        QCOMPARE(tab.log()->topLevelItem(i)->text(0), logged.at(i));
        QVERIFY(tab.log()->topLevelItem(i)->text(1).startsWith(QLatin1String("Fetched ")));
    }
    QCOMPARE(tab.log()->topLevelItem(0)->text(1), (expectedRows == 1 ? QStringLiteral("Fetched 1 row") : QStringLiteral("Fetched %1 rows").arg(expectedRows)));
}

void TestQueryRun::pagesThroughARun()
{
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    const QString sql = QStringLiteral("SELECT id, note FROM t ORDER BY id");
    QVERIFY(tab.run(sql + ";"));
    QTRY_COMPARE(tab.label(), QStringLiteral("Page 1 / 3 (Total: 250 rows)"));
    QVERIFY(!tab.button("firstPageButton")->isEnabled());
    QVERIFY(!tab.button("previousPageButton")->isEnabled());
    QVERIFY(tab.button("lastPageButton")->isEnabled());
    // A page takes the place of the one shown with its selection, current
    // cell and column sizes.
    auto* view = tab.child<QTableView>("resultsView");
    view->setCurrentIndex(view->model()->index(5, 1));
    view->horizontalHeader()->resizeSection(1, 333);
    QVERIFY(view->selectionModel()->hasSelection());

    QVERIFY(tab.press("nextPageButton"));
    QVERIFY(!view->selectionModel()->hasSelection());
    QVERIFY(!view->currentIndex().isValid());
    QVERIFY(view->horizontalHeader()->sectionSize(1) != 333);
    QVERIFY(tab.press("nextPageButton"));
    QCOMPARE(tab.texts(), QStringList{sql + "\nLIMIT 100 OFFSET 200"});
    QCOMPARE(tab.label(), QStringLiteral("Page 3 / 3 (Total: 250 rows)"));
    QCOMPARE(tab.rows()->rowCount(), 50);
    QCOMPARE(tab.cell(0, 0), QStringLiteral("201"));
    QCOMPARE(tab.cell(49, 0), QStringLiteral("250"));
    QCOMPARE(tab.cell(49, 1), QStringLiteral("n250"));
    QVERIFY(!tab.button("nextPageButton")->isEnabled());
    QVERIFY(!tab.button("lastPageButton")->isEnabled());
    QVERIFY(tab.button("previousPageButton")->isEnabled());

    // A new page size starts over at the first page.
    tab.sent->clear();
    tab.child<QComboBox>("pageSizeCombo")->setCurrentText(QStringLiteral("500"));
    QTRY_COMPARE(tab.texts(), QStringList{sql + "\nLIMIT 500 OFFSET 0"});
    QTRY_COMPARE(tab.label(), QStringLiteral("Page 1 / 1 (Total: 250 rows)"));
    QCOMPARE(tab.rows()->rowCount(), 250);

    // Each page counts as one more processed statement; the log keeps them.
    QCOMPARE(tab.log()->topLevelItemCount(), 4);
    QCOMPARE(tab.widget->findChildren<QLabel*>(QStringLiteral("summaryValue")).first()->text(), QStringLiteral("4"));
}

// Names, date-times and computed column names show whole, on one line.
void TestQueryRun::resultsShowWhole()
{
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    QVERIFY(tab.run(QStringLiteral("SELECT 'Annabelle Fitzgerald-Worthington' AS name, "
                                   "CAST('2024-01-01 00:00:00' AS DATETIME) AS ordered_at, "
                                   "MIN(CAST('2024-01-01 00:00:00.123456' AS DATETIME(6))) AS `min(ordered_at)`, 1 AS n")));
    auto* view = tab.child<QTableView>("resultsView");
    QCOMPARE(tab.rows()->columnCount(), 4);
    QHeaderView* header = view->horizontalHeader();
    for (int column = 0; column < 4; ++column) {
        // The widths the cells and the header ask for to draw their texts
        // without eliding them.
        const int cells = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column);
        const int name = header->sectionSizeHint(column);
        QVERIFY2(view->columnWidth(column) >= std::max(cells, name),
                 qPrintable(QStringLiteral("%1: %2 pixels for %3 and %4")
                                .arg(tab.rows()->headerData(column, Qt::Horizontal).toString())
                                .arg(view->columnWidth(column))
                                .arg(cells)
                                .arg(name)));
    }
    QVERIFY(!view->wordWrap());
}

void TestQueryRun::failedPageKeepsItsPage()
{
    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    QVERIFY(tab.run(QStringLiteral("SELECT id FROM t ORDER BY id")));
    QTRY_COMPARE(tab.label(), QStringLiteral("Page 1 / 3 (Total: 250 rows)"));

    QVERIFY(db->admin().exec(QStringLiteral("DROP TABLE t")));
    QVERIFY(tab.press("nextPageButton"));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Query Error"));
    QVERIFY(responder.last().text.contains(QStringLiteral("doesn't exist")));
    // The grid still shows page 1, and so does the pager.
    QCOMPARE(tab.label(), QStringLiteral("Page 1 / 3 (Total: 250 rows)"));
    QCOMPARE(tab.cell(0, 0), QStringLiteral("1"));
    QCOMPARE(tab.log()->topLevelItemCount(), 2);
    QCOMPARE(tab.log()->topLevelItem(1)->foreground(1).color(), QColor(QStringLiteral("#e74c3c")));
}

void TestQueryRun::otherStatementsRunOnce()
{
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    const QString update = QStringLiteral("UPDATE t SET v = v + 1 WHERE id = 1");
    QVERIFY(tab.run(update + ";"));
    QCOMPARE(tab.log()->topLevelItem(0)->text(1), QStringLiteral("Affected rows: 1"));
    QCOMPARE(tab.child<QTabWidget>("resultTabs")->currentWidget(), tab.log());
    QVERIFY(!tab.button("nextPageButton")->isEnabled());
    QVERIFY(tab.child<QComboBox>("pageSizeCombo")->isEnabled());

    // Neither the pager nor a new page size sends the statement again.
    tab.button("nextPageButton")->click();
    tab.child<QComboBox>("pageSizeCombo")->setCurrentText(QStringLiteral("1000"));
    QTest::qWait(200);
    QCOMPARE(tab.texts(), QStringList{update});
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT v FROM t WHERE id = 1")), QByteArray("11"));

    // The stored size is used by the next paged run.
    QVERIFY(tab.run(QStringLiteral("SELECT id FROM t")));
    QCOMPARE(tab.texts().first(), QStringLiteral("SELECT id FROM t\nLIMIT 1000 OFFSET 0"));
}

void TestQueryRun::runsInItsOwnDatabase()
{
    PelvorTest::ScratchDatabase other(QStringLiteral("own_db1"));
    QVERIFY(other.isValid());
    QVERIFY(other.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1), (2)")));
    DatabaseBridge shared;
    QVERIFY2(shared.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(shared.lastError()));

    Tab mine(db->name(), &shared);
    QVERIFY(mine.widget && mine.ready());
    // The other tab of the same connection runs in its database afterwards:
    // the user's session is there now.
    Tab theirs(other.name(), &shared);
    QVERIFY(theirs.widget && theirs.ready());
    // Its own LIMIT: no count of it follows.
    QVERIFY(theirs.run(QStringLiteral("SELECT COUNT(*) FROM t LIMIT 1")));
    QCOMPARE(theirs.cell(0, 0), QStringLiteral("2"));
    QCOMPARE(shared.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT DATABASE()"))).rows.value(0).value(0).toString(),
             other.name());

    // The database is selected only when the session is elsewhere.
    const auto changes = [&shared] {
        return shared.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_change_db'")))
            .rows.value(0)
            .value(1)
            .toInt();
    };
    const int before = changes();
    QVERIFY(mine.run(QStringLiteral("SELECT DATABASE()")));
    QCOMPARE(mine.cell(0, 0), db->name());
    QVERIFY(mine.run(QStringLiteral("SELECT 1; SELECT 2; DO 3; SELECT DATABASE(); SELECT 5")));
    QCOMPARE(mine.log()->topLevelItemCount(), 5);
    QCOMPARE(mine.log()->topLevelItem(3)->text(1), QStringLiteral("Fetched 1 row"));
    QCOMPARE(changes(), before + 1);
    QVERIFY(mine.run(QStringLiteral("DELETE FROM t")));
    QCOMPARE(mine.log()->topLevelItem(0)->text(1), QStringLiteral("Affected rows: 250"));
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
    QCOMPARE(other.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("2"));
}

// The user's USE moves the tab, as it moves the command-line client: the
// statements after it, in the same run or a later one, run in the database
// it chose, and the combo shows it. Another tab of the connection stays in
// its own database.
void TestQueryRun::usersUseMovesTheTab_data()
{
    QTest::addColumn<QStringList>("runs"); // %1: the other database, quoted

    QTest::newRow("one run") << QStringList{"USE %1;\nDELETE FROM t WHERE id = 1;"};
    QTest::newRow("two runs") << QStringList{"USE %1", "DELETE FROM t WHERE id = 1"};
    QTest::newRow("read in between") << QStringList{"USE %1; SELECT 1", "SELECT * FROM t", "DELETE FROM t WHERE id = 1"};
}

void TestQueryRun::usersUseMovesTheTab()
{
    QFETCH(QStringList, runs);
    PelvorTest::ModalResponder responder;
    PelvorTest::ScratchDatabase other(QStringLiteral("use_b"), PelvorTest::ScratchDatabase::Create,
                                      QStringLiteral("a`b"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(other.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2), (3)")));
    DatabaseBridge shared;
    QVERIFY2(shared.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(shared.lastError()));
    Tab mine(db->name(), &shared);
    QVERIFY(mine.widget && mine.ready());
    Tab theirs(db->name(), &shared);
    QVERIFY(theirs.widget && theirs.ready());
    // The database list is in, so the combo can show the move.
    QTRY_VERIFY(mine.child<QComboBox>("databaseCombo")->findText(other.name()) >= 0);

    for (const QString& run : std::as_const(runs))
        QVERIFY(mine.run(QString(run).replace(QLatin1String("%1"), other.quotedName())));
    QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    QCOMPARE(other.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), QByteArray("2,3"));
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("250"));
    QCOMPARE(mine.widget->currentDatabaseName(), other.name());
    QCOMPARE(mine.child<QComboBox>("databaseCombo")->currentText(), other.name());

    // The other tab still runs in its own database, and this one, after it,
    // in the one its user chose.
    QVERIFY(theirs.run(QStringLiteral("SELECT DATABASE()")));
    QCOMPARE(theirs.cell(0, 0), db->name());
    QCOMPARE(theirs.widget->currentDatabaseName(), db->name());
    QVERIFY(mine.run(QStringLiteral("SELECT DATABASE()")));
    QCOMPARE(mine.cell(0, 0), other.name());
}

// A text is cut into statements as the session reads quotes: under
// NO_BACKSLASH_ESCAPES a backslash ends no string, also when a statement
// of the same run set that mode.
void TestQueryRun::runReadAsTheSessionQuotes_data()
{
    QTest::addColumn<QString>("before"); // run first in the tab
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expectedLog");

    const QString noEscapes = QStringLiteral("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
    const QString three = QStringLiteral("SELECT 'C:\\' AS a;\nSELECT 'D:\\' AS b;\nSELECT 3 AS c;");
    QTest::newRow("mode set before") << noEscapes << three
                                     << QStringList{"Fetched 1 row", "Fetched 1 row", "Fetched 1 row"};
    QTest::newRow("mode set in the run") << "" << noEscapes + ";\n" + three
                                         << QStringList{"Affected rows: 0", "Fetched 1 row", "Fetched 1 row",
                                                        "Fetched 1 row"};
    // Back to escapes in the same run: "\'" is a quote inside the string again.
    QTest::newRow("mode unset in the run")
        << noEscapes << "SET SESSION sql_mode = '';\nSELECT 'it\\'s; one' AS a;\nSELECT 2 AS b"
        << QStringList{"Affected rows: 0", "Fetched 1 row", "Fetched 1 row"};
}

void TestQueryRun::runReadAsTheSessionQuotes()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QStringList, expectedLog);

    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.readyAfter(before));
    QVERIFY(tab.run(text));
    QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    QCOMPARE(tab.log()->topLevelItemCount(), expectedLog.size());
    for (int i = 0; i < expectedLog.size(); ++i)
        QCOMPARE(tab.log()->topLevelItem(i)->text(1), expectedLog.at(i));
    QCOMPARE(tab.texts().size(), expectedLog.size());
}

// Explain sends one statement, whatever the text: read as the session
// quotes, and refused by the server when it holds a second one.
void TestQueryRun::explainSendsOneStatement_data()
{
    QTest::addColumn<QString>("before"); // run first in the tab
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("box"); // the title of the box shown, if any

    QTest::newRow("no backslash escapes")
        << "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"
        << "SELECT * FROM files WHERE dir = 'C:\\temp\\';\nDELETE FROM files WHERE dir = 'D:\\old\\';"
        << "EXPLAIN SELECT * FROM files WHERE dir = 'C:\\temp\\'" << "";
    const QString chunk = QStringLiteral("SELECT * FROM files WHERE dir = 'C:\\\\temp\\\\'; DELETE FROM files");
    QTest::newRow("delimiter chunk") << "" << "DELIMITER //\n" + chunk + " //" << "EXPLAIN " + chunk
                                     << "Explain Error";
}

void TestQueryRun::explainSendsOneStatement()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QString, sent);
    QFETCH(QString, box);

    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.readyAfter(before));
    tab.widget->setQueryText(text);
    QVERIFY(tab.press("explainButton"));
    QCOMPARE(tab.texts(), QStringList{sent});
    if (box.isEmpty()) {
        QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
        QCOMPARE(tab.label(), QStringLiteral("Explain Result (statement 1 of 2)"));
    } else {
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.last().title, box);
    }
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM files")), QByteArray("2"));
    // The tab's session takes texts of several statements again afterwards.
    const QueryResult two = tab.bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("DO 1; SELECT 2 AS b")));
    QVERIFY2(two.error.isEmpty(), qPrintable(two.error));
}

// The connection is lost after the server ran the statement, before its
// answer arrives: nothing is sent again, and the user is told that it is
// not known whether it ran (never that it failed: running it again would
// do it twice).
void TestQueryRun::lostAnswers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QByteArray>("expected");

    const QString unknown = QStringLiteral("Statement Outcome Unknown");
    const QString notKnown = QStringLiteral("so it is not known whether the server ran it. Nothing was sent again.");
    QTest::newRow("writing select") << "SELECT stamp() AS n" << QByteArray("stamp()") << unknown << notKnown
                                    << "SELECT COUNT(*) FROM stamps" << QByteArray("1");
    QTest::newRow("autocommitted insert") << "INSERT INTO u VALUES (4, 400)" << QByteArray("INSERT INTO u") << unknown
                                          << notKnown << "SELECT COUNT(*) FROM u" << QByteArray("4");
    QTest::newRow("autocommitted update") << "UPDATE u SET w = w + 1 WHERE id = 1" << QByteArray("UPDATE u")
                                          << unknown << notKnown << "SELECT w FROM u WHERE id = 1" << QByteArray("101");
    QTest::newRow("insert in a run of two")
        << "INSERT INTO u VALUES (4, 400);\nSELECT 1 AS after_insert" << QByteArray("INSERT INTO u") << unknown
        << "Statement 1 of 2: INSERT INTO u VALUES (4, 400)\n\nThe connection was lost after the statement was sent, "
           "so it is not known whether the server ran it."
        << "SELECT COUNT(*) FROM u" << QByteArray("4");
    QTest::newRow("commit") << "START TRANSACTION;\nINSERT INTO u VALUES (4, 400);\nCOMMIT;" << QByteArray("COMMIT")
                            << "Commit Outcome Unknown"
                            << "Statement 3 of 3: COMMIT\n\nThe connection was lost after COMMIT was sent, so it is "
                               "not known whether the server committed the transaction."
                            << "SELECT COUNT(*) FROM u" << QByteArray("4");
    QTest::newRow("commit alone") << "COMMIT" << QByteArray("COMMIT") << "Commit Outcome Unknown"
                                  << "The connection was lost after COMMIT was sent" << "SELECT COUNT(*) FROM u"
                                  << QByteArray("3");
}

void TestQueryRun::lostAnswers()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, marker);
    QFETCH(QString, title);
    QFETCH(QString, says);
    QFETCH(QString, check);
    QFETCH(QByteArray, expected);

    PelvorTest::ModalResponder responder;
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge shared;
    QVERIFY2(shared.connectSync(proxy.profile(db->name())), qPrintable(shared.lastError()));
    Tab tab(db->name(), &shared);
    QVERIFY(tab.widget && tab.ready());
    proxy.cutAfterServerAnswers(marker);
    QVERIFY(tab.run(text));
    QVERIFY(proxy.triggered());
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, title);
    QVERIFY2(responder.last().text.contains(says), qPrintable(responder.last().text));
    QVERIFY2(!responder.last().text.contains(QLatin1String("failed")), qPrintable(responder.last().text));
    QCOMPARE(db->admin().scalar(check), expected);
    // The log says the same of the statement whose answer was lost.
    bool told = false;
    for (int i = 0; i < tab.log()->topLevelItemCount(); ++i)
        told = told || tab.log()->topLevelItem(i)->text(1).startsWith(QLatin1String("Not known whether"));
    QVERIFY(told);
}

void TestQueryRun::runWithoutConnection()
{
    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());

    tab.bridge->disconnectAsync().waitForFinished();
    QVERIFY(tab.run(QStringLiteral("SELECT 1")));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Query Error"));
    QCOMPARE(responder.last().text, QStringLiteral("Not connected"));
    QCOMPARE(tab.log()->topLevelItem(0)->text(1), QStringLiteral("Not connected"));

    // The bridge itself gone, as after a disconnect in the window.
    delete tab.bridge;
    QVERIFY(tab.run(QStringLiteral("SELECT 2")));
    QVERIFY(responder.waitForCount(2));
    QCOMPARE(responder.last().title, QStringLiteral("Query Error"));
    QCOMPARE(responder.last().text, QStringLiteral("Not connected"));
    tab.button("explainButton")->click();
    QVERIFY(responder.waitForCount(3));
    QCOMPARE(responder.last().title, QStringLiteral("Explain Error"));
    tab.bridge = nullptr;
}

void TestQueryRun::explain()
{
    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    QVERIFY(tab.run(QStringLiteral("SELECT id FROM t")));
    QTRY_COMPARE(tab.label(), QStringLiteral("Page 1 / 3 (Total: 250 rows)"));

    tab.widget->setQueryText(QStringLiteral("SELECT * FROM t WHERE id = 5;"));
    QVERIFY(tab.press("explainButton"));
    QCOMPARE(tab.texts(), QStringList{QStringLiteral("EXPLAIN SELECT * FROM t WHERE id = 5")});
    QCOMPARE(tab.label(), QStringLiteral("Explain Result"));
    QStringList headers;
    for (int c = 0; c < tab.rows()->columnCount(); ++c)
        headers.append(tab.rows()->headerData(c, Qt::Horizontal).toString());
    QVERIFY2(headers.contains(QStringLiteral("select_type")), qPrintable(headers.join(',')));
    for (const char* name : {"firstPageButton", "previousPageButton", "nextPageButton", "lastPageButton"})
        QVERIFY(!tab.button(name)->isEnabled());
    QVERIFY(tab.child<QComboBox>("pageSizeCombo")->isEnabled());
    QCOMPARE(tab.log()->topLevelItemCount(), 1); // the run's page only
    QCOMPARE(responder.count(), 0);

    // Only the first statement is explained: nothing after it is sent.
    tab.widget->setQueryText(QStringLiteral("SELECT * FROM t;\nDELETE FROM t;"));
    QVERIFY(tab.press("explainButton"));
    QCOMPARE(tab.texts(), QStringList{QStringLiteral("EXPLAIN SELECT * FROM t")});
    QCOMPARE(tab.label(), QStringLiteral("Explain Result (statement 1 of 2)"));
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("250"));
    QCOMPARE(responder.count(), 0);

    tab.widget->setQueryText(QStringLiteral("SELECT FROM WHERE"));
    QVERIFY(tab.press("explainButton"));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Explain Error"));
    QVERIFY2(responder.last().text.contains(QStringLiteral("SQL syntax")), qPrintable(responder.last().text));
}

void TestQueryRun::newerRunWins()
{
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    tab.widget->setQueryText(QStringLiteral("SELECT SLEEP(0.5) AS slow"));
    tab.button("runButton")->click();
    QVERIFY(tab.run(QStringLiteral("SELECT 2 AS fast")));
    QTest::qWait(100);
    QCOMPARE(tab.rows()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("fast"));
    QCOMPARE(tab.log()->topLevelItemCount(), 1);
    QCOMPARE(tab.log()->topLevelItem(0)->text(0), QStringLiteral("SELECT 2 AS fast\nLIMIT 100 OFFSET 0"));
}

// A run of several statements sends them one at a time, logs each, and
// stops at the first failure, naming it; those after it are never sent.
void TestQueryRun::severalStatements_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expectedSent");
    QTest::addColumn<QStringList>("expectedLog"); // "~x": the message holds x
    QTest::addColumn<QString>("box");             // "": none; "a|b": starts with a, ends with b
    QTest::addColumn<QByteArray>("values");       // v of ids 1 to 3 on the server afterwards

    const QString first = QStringLiteral("UPDATE t SET v = -1 WHERE id = 1");
    const QString failing = QStringLiteral("INSERT INTO no_such_table\nVALUES (1)");
    const QString third = QStringLiteral("UPDATE t SET v = -3 WHERE id = 3");
    QTest::newRow("all succeed") << "SELECT id FROM t WHERE id < 3;\n" + first + ";\n" + third + ";"
                                 << QStringList{"SELECT id FROM t WHERE id < 3", first, third}
                                 << QStringList{"Fetched 2 rows", "Affected rows: 1", "Affected rows: 1"} << ""
                                 << QByteArray("-1,20,-3");
    QTest::newRow("second fails") << first + ";\n" + failing + ";\n" + third << QStringList{first, failing}
                                  << QStringList{"Affected rows: 1", "~doesn't exist", "Statement 3 was not run."}
                                  << "Statement 2 of 3 failed: INSERT INTO no_such_table ...\n\n|\n\nStatement 3 "
                                     "was not run."
                                  << QByteArray("-1,20,30");
    QTest::newRow("first fails") << failing + "; " + first + "; " + third << QStringList{failing}
                                 << QStringList{"~doesn't exist", "Statements 2 to 3 were not run."}
                                 << "Statement 1 of 3 failed: INSERT INTO no_such_table ...|Statements 2 to 3 "
                                    "were not run."
                                 << QByteArray("10,20,30");
    QTest::newRow("delimiter") << "DELIMITER //\n" + first + "//\nSELECT 'a;b' AS x //\nDELIMITER ;\n" + third
                               << QStringList{first, "SELECT 'a;b' AS x", third}
                               << QStringList{"Affected rows: 1", "Fetched 1 row", "Affected rows: 1"} << ""
                               << QByteArray("-1,20,-3");
}

void TestQueryRun::severalStatements()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expectedSent);
    QFETCH(QStringList, expectedLog);
    QFETCH(QString, box);
    QFETCH(QByteArray, values);

    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    QVERIFY(tab.run(text));
    if (box.isEmpty()) {
        QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    } else {
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.last().title, QStringLiteral("Query Error"));
        const QString shown = responder.last().text;
        QVERIFY2(shown.startsWith(box.section(QLatin1Char('|'), 0, 0)), qPrintable(shown));
        QVERIFY2(shown.endsWith(box.section(QLatin1Char('|'), 1)), qPrintable(shown));
    }
    QCOMPARE(tab.texts(), expectedSent);
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM t WHERE id <= 3")), values);

    QCOMPARE(tab.log()->topLevelItemCount(), expectedLog.size());
    for (int i = 0; i < expectedLog.size(); ++i) {
        const QString message = tab.log()->topLevelItem(i)->text(1);
        if (expectedLog.at(i).startsWith(QLatin1Char('~')))
            QVERIFY2(message.contains(expectedLog.at(i).mid(1)), qPrintable(message));
        else
            QCOMPARE(message, expectedLog.at(i));
        if (i < expectedSent.size())
            QCOMPARE(tab.log()->topLevelItem(i)->text(0), expectedSent.at(i));
    }
    // Processed, success and error counts of the summary.
    const QList<QLabel*> counters = tab.widget->findChildren<QLabel*>(QStringLiteral("summaryValue"));
    QCOMPARE(counters.at(0)->text().toInt(), expectedSent.size());
    QCOMPARE(counters.at(4)->text().toInt(), box.isEmpty() ? 0 : 1);
    // The grid shows the run's first result set: the first statement's
    // rows, or those of the first that gave rows after statements that
    // give none.
    int shownRows = 0;
    for (const QString& message : std::as_const(expectedLog)) {
        if (message.startsWith(QLatin1String("Fetched "))) {
            shownRows = message.section(QLatin1Char(' '), 1, 1).toInt();
            break;
        }
    }
    QCOMPARE(tab.rows() ? tab.rows()->rowCount() : 0, shownRows);
}

// A SELECT that writes or consumes values each time it runs is sent once
// per Run: no count, no pages, and a new page size sends nothing.
void TestQueryRun::repeatingStatementsRunOnce_data()
{
    QTest::addColumn<QString>("before"); // run first in the tab
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("check"); // on the tab's session afterwards
    QTest::addColumn<QString>("expected");

    const QString stamps = QStringLiteral("SELECT COUNT(*) FROM stamps");
    QTest::newRow("stored function") << "" << "SELECT stamp() AS n" << stamps << "1";
    QTest::newRow("stored function in a subquery") << "" << "SELECT (SELECT stamp ()) AS n" << stamps << "1";
    QTest::newRow("nextval") << "" << "SELECT NEXTVAL(s) AS n" << "SELECT NEXTVAL(s)" << "2";
    QTest::newRow("next value for") << "" << "SELECT NEXT VALUE FOR s AS n" << "SELECT NEXTVAL(s)" << "2";
    QTest::newRow("variable assignment") << "" << "SELECT @n := COALESCE(@n, 0) + 1 AS n" << "SELECT @n" << "1";
    QTest::newRow("name in double quotes under ANSI_QUOTES")
        << "SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')" << "SELECT \"stamp\"() AS n" << stamps << "1";
}

void TestQueryRun::repeatingStatementsRunOnce()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QString, check);
    QFETCH(QString, expected);

    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.readyAfter(before));
    QVERIFY(tab.run(text));
    QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    QCOMPARE(tab.rows()->rowCount(), 1);
    QCOMPARE(tab.cell(0, 0), QStringLiteral("1"));
    QCOMPARE(tab.label(), QStringLiteral("Page 1"));
    QVERIFY(tab.child<QComboBox>("pageSizeCombo")->isEnabled());
    QVERIFY(!tab.button("nextPageButton")->isEnabled());

    tab.child<QComboBox>("pageSizeCombo")->setCurrentText(QStringLiteral("500"));
    tab.button("nextPageButton")->click();
    QTest::qWait(200);
    QCOMPARE(tab.texts(), QStringList{text});
    const QueryResult after = tab.bridge->userSession()->executeNativeQuerySync(UserSql(check));
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    QCOMPARE(after.rows.value(0).value(0).toString(), expected);
}

// Stop ends the statement on the server at once; the tab is free again
// and says what the server kept.
void TestQueryRun::stop_data()
{
    QTest::addColumn<QString>("before"); // run first in the tab
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("running"); // as the server shows it
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<QString>("check"); // on the tab's session afterwards
    QTest::addColumn<QString>("expected");

    const QString sleep = QStringLiteral("SELECT SLEEP(5)");
    QTest::newRow("sleep") << "" << sleep << sleep + "\nLIMIT 100 OFFSET 0" << QStringList{"Stopped."}
                           << "SELECT @@in_transaction" << "0";
    // 250 rows at 20 ms each: five seconds unless stopped.
    const QString update = QStringLiteral("UPDATE t SET v = v + 1 + SLEEP(0.02)");
    QTest::newRow("update") << "" << update << update << QStringList{"Stopped."}
                            << "SELECT COUNT(*) FROM t WHERE v <> id * 10" << "0";
    QTest::newRow("update in a transaction")
        << "START TRANSACTION" << update << update
        << QStringList{"Stopped. The server rolled back the statement; the transaction is still open."}
        << "SELECT CONCAT(@@in_transaction, ' ', (SELECT COUNT(*) FROM t WHERE v <> id * 10))" << "1 0";
    QTest::newRow("second of three") << "" << "SELECT 1; " + sleep + "; UPDATE t SET v = 0" << sleep
                                     << QStringList{"Fetched 1 row", "Stopped.", "Statement 3 was not run."}
                                     << "SELECT COUNT(*) FROM t WHERE v = 0" << "0";
}

void TestQueryRun::stop()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QString, running);
    QFETCH(QStringList, expectedLog);
    QFETCH(QString, check);
    QFETCH(QString, expected);

    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.readyAfter(before));
    tab.widget->setQueryText(text);
    tab.button("runButton")->click();
    // Events go on meanwhile: a run of several sends each statement from them.
    QTRY_VERIFY_WITH_TIMEOUT(!PelvorTest::waitForRunningStatement(db->admin(), running, 20).isNull(), 10000);
    QVERIFY(tab.button("stopButton")->isEnabled());

    QElapsedTimer sinceStop;
    sinceStop.start();
    tab.button("stopButton")->click();
    while (tab.log()->topLevelItemCount() < expectedLog.size() && sinceStop.elapsed() < 10000)
        QTest::qWait(1);
    // Each statement would run five seconds: ending well before that is the Stop's doing, on a loaded
    // machine too.
    const qint64 stoppedAfter = sinceStop.elapsed();
    QVERIFY2(stoppedAfter < 2500, qPrintable(QStringLiteral("%1 ms").arg(stoppedAfter)));
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = ")
                                + sqlNameLiteral(running)),
             QByteArray("0"));

    QCOMPARE(tab.log()->topLevelItemCount(), expectedLog.size());
    for (int i = 0; i < expectedLog.size(); ++i)
        QCOMPARE(tab.log()->topLevelItem(i)->text(1), expectedLog.at(i));
    QVERIFY(!tab.button("stopButton")->isEnabled());
    QCOMPARE(responder.count(), 0);
    const QueryResult kept = tab.bridge->userSession()->executeNativeQuerySync(UserSql(check));
    QVERIFY2(kept.error.isEmpty(), qPrintable(kept.error));
    QCOMPARE(kept.rows.value(0).value(0).toString(), expected);

    // Free again: the next run goes through.
    QVERIFY(tab.run(QStringLiteral("ROLLBACK")));
    QVERIFY(tab.run(QStringLiteral("SELECT 7 AS again")));
    QCOMPARE(tab.cell(0, 0), QStringLiteral("7"));
    QCOMPARE(responder.count(), 0);
}

// Stop on a COMMIT that waits is not applied, and the tab says so at once;
// the COMMIT is made when it can be, and told as made.
void TestQueryRun::stopOnACommitIsTold()
{
    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.readyAfter(QStringLiteral("START TRANSACTION")));
    QVERIFY(tab.run(QStringLiteral("UPDATE t SET v = 0 WHERE id = 1")));
    PelvorTest::AdminConnection blocker;
    QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE START")));
    QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE BLOCK_COMMIT")));
    auto unblock = qScopeGuard([&] { blocker.exec(QStringLiteral("BACKUP STAGE END")); });

    tab.widget->setQueryText(QStringLiteral("COMMIT"));
    tab.button("runButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!PelvorTest::waitForRunningStatement(db->admin(), QStringLiteral("COMMIT"), 20).isNull(),
                             10000);
    // The run's log starts empty.
    const int logged = tab.log()->topLevelItemCount();
    tab.button("stopButton")->click();
    PelvorTest::EventLoopTurns turns([&] { return tab.log()->topLevelItemCount() == logged; });
    QVERIFY2(!turns.waitForTurns(400, 60000), "nothing told");
    QVERIFY2(tab.logMessage().startsWith(QLatin1String("Stop is not applied to a COMMIT")),
             qPrintable(tab.logMessage()));

    unblock.dismiss();
    QVERIFY(blocker.exec(QStringLiteral("BACKUP STAGE END")));
    QTRY_COMPARE_WITH_TIMEOUT(tab.log()->topLevelItemCount(), logged + 2, 10000);
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT v FROM t WHERE id = 1")), QByteArray("0"));
    QCOMPARE(responder.count(), 0);
}

// The export button hands the wizard what the run read, without the page
// on screen: the statement without its paging clause, or after an explain
// the editor's whole text.
void TestQueryRun::exportWizardTakesTheStatement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("explain");
    QTest::addColumn<int>("nextPages");
    QTest::addColumn<QString>("handedOver");
    QTest::addColumn<QStringList>("fields");
    // The wizard lists the fields by running the statement again as a read;
    // a text of several statements is not run again.
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("paged");

    QTest::newRow("paged select on page 3")
        << "SELECT id, note FROM t ORDER BY id;" << false << 2 << "SELECT id, note FROM t ORDER BY id"
        << QStringList{"id", "note"} << true << true;
    QTest::newRow("trailing comment") << "SELECT id FROM t WHERE id < 3; -- the first two" << false << 0
                                      << "SELECT id FROM t WHERE id < 3" << QStringList{"id"} << true << true;
    QTest::newRow("own limit") << "SELECT id, v FROM t LIMIT 5;" << false << 0 << "SELECT id, v FROM t LIMIT 5"
                               << QStringList{"id", "v"} << true << false;
    // The statement whose rows the tab shows, its first: read again as any
    // statement proven a read.
    QTest::newRow("two statements") << "SELECT id FROM t; SELECT w FROM u" << false << 0 << "SELECT id FROM t"
                                    << QStringList{"id"} << true << false;
    QTest::newRow("after explain") << "  SELECT w FROM u\nWHERE id = 2;\n" << true << 0
                                   << "SELECT w FROM u\nWHERE id = 2;" << QStringList{"w"} << true << false;
}

void TestQueryRun::exportWizardTakesTheStatement()
{
    QFETCH(QString, text);
    QFETCH(bool, explain);
    QFETCH(int, nextPages);
    QFETCH(QString, handedOver);
    QFETCH(QStringList, fields);
    QFETCH(bool, listed);
    QFETCH(bool, paged);

    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    if (explain) {
        // An explain after a run: its plan is not the run's rows.
        QVERIFY(tab.run(QStringLiteral("SELECT id FROM t")));
        tab.widget->setQueryText(text);
        QVERIFY(tab.press("explainButton"));
        QCOMPARE(tab.label(), QStringLiteral("Explain Result"));
    } else {
        QVERIFY(tab.run(text));
    }
    for (int i = 0; i < nextPages; ++i)
        QVERIFY(tab.press("nextPageButton"));
    if (nextPages > 0)
        QCOMPARE(tab.label(), QStringLiteral("Page 3 / 3 (Total: 250 rows)"));
    // A paged run's count follows its first page: it comes back before what
    // the export sends is watched.
    if (paged)
        QTRY_VERIFY(tab.label().contains(QLatin1String("Total:")));

    tab.sent->clear();
    tab.button("exportButton")->click();
    QCOMPARE(responder.count(), 0);
    const QList<ExportDialog*> wizards = tab.wizards();
    QCOMPARE(wizards.size(), 1);
    ExportDialog* wizard = wizards.first();
    QVERIFY(PelvorTest::waitForExportFields(*wizard));
    QCOMPARE(tab.texts(), listed ? QStringList{exportQueryStatement(UserSql(handedOver)).text().toString()}
                                 : QStringList{});
    QCOMPARE(wizard->windowTitle(), QStringLiteral("Export Wizard - Query"));
    QCOMPARE(PelvorTest::exportFieldNames(*wizard), fields);
    // Modeless: the tab stays usable beside it.
    QVERIFY(wizard->isVisible());
    QVERIFY(!wizard->isModal());
    QVERIFY(!QApplication::activeModalWidget());
}

// From page 3 of a paged run, the export holds every row of the query.
// The wizard closes on its own and with its tab.
void TestQueryRun::exportCoversEveryRow()
{
    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    QVERIFY(tab.run(QStringLiteral("SELECT id, note FROM t ORDER BY id")));
    QVERIFY(tab.press("nextPageButton"));
    QVERIFY(tab.press("nextPageButton"));
    QCOMPARE(tab.rows()->rowCount(), 50);

    tab.button("exportButton")->click();
    QCOMPARE(tab.wizards().size(), 1);
    QPointer<ExportDialog> wizard = tab.wizards().first();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    const QString log = PelvorTest::runExport(*wizard, 1, path);
    QVERIFY2(log.contains(QStringLiteral("Total rows exported: 250")), qPrintable(log));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 1 + 1 + 250 + 1); // "sep=", titles, rows, nothing after the last line end
    QCOMPARE(lines.at(1), QByteArray("\"id\",\"note\"\r"));
    QCOMPARE(lines.at(2), QByteArray("\"1\",\"n1\"\r"));
    QCOMPARE(lines.at(251), QByteArray("\"250\",\"n250\"\r"));

    PelvorTest::buttonTrimmed(*wizard, QStringLiteral("Close"))->click();
    QTRY_VERIFY(wizard.isNull());

    // Several wizards at once, each gone with the tab.
    tab.button("exportButton")->click();
    tab.button("exportButton")->click();
    QCOMPARE(tab.wizards().size(), 2);
    const QPointer<ExportDialog> first = tab.wizards().first();
    const QPointer<ExportDialog> second = tab.wizards().last();
    tab.widget.reset();
    QVERIFY(first.isNull() && second.isNull());
    QCOMPARE(responder.count(), 0);
}

// Nothing run and nothing shown: a box, whatever the editor holds. Rows of
// an explain with an empty editor: nothing at all. A tab whose connection
// is gone: a box, no wizard.
void TestQueryRun::exportRefused()
{
    PelvorTest::ModalResponder responder;
    Tab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    tab.widget->setQueryText(QStringLiteral("SELECT id FROM t"));
    tab.button("exportButton")->click();
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Export Wizard"));
    QCOMPARE(responder.last().text, QStringLiteral("No query to export."));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QVERIFY(tab.wizards().isEmpty());

    QVERIFY(tab.press("explainButton"));
    QCOMPARE(tab.label(), QStringLiteral("Explain Result"));
    tab.widget->setQueryText(QStringLiteral("  \n "));
    tab.sent->clear();
    tab.button("exportButton")->click();
    QTest::qWait(100);
    QCOMPARE(responder.count(), 1);
    QVERIFY(tab.wizards().isEmpty());
    QVERIFY(tab.texts().isEmpty());

    QVERIFY(tab.run(QStringLiteral("SELECT id FROM t")));
    delete tab.bridge;
    tab.bridge = nullptr;
    tab.button("exportButton")->click();
    QVERIFY(responder.waitForCount(2));
    QCOMPARE(responder.last().title, QStringLiteral("Export Wizard"));
    QCOMPARE(responder.last().text, QStringLiteral("Not connected"));
    QVERIFY(tab.wizards().isEmpty());
}

// Two tabs of one connection, each in a database with a table `t` of its
// own: a tab's export reads its own database, whichever one the other tab
// chose since, in the text formats and the workbook alike.
void TestQueryRun::exportRunsInTheTabsDatabase()
{
    PelvorTest::ModalResponder responder;
    PelvorTest::ScratchDatabase mineDb(QStringLiteral("export_mine"), PelvorTest::ScratchDatabase::Create,
                                       QStringLiteral("a`b'c\\d"));
    QVERIFY2(mineDb.isValid(), qPrintable(mineDb.error()));
    QVERIFY(mineDb.admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT, note VARCHAR(10)); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")));
    PelvorTest::ScratchDatabase theirDb(QStringLiteral("export_theirs"));
    QVERIFY(theirDb.isValid());
    QVERIFY(theirDb.admin().exec(QStringLiteral("CREATE TABLE t (x INT); INSERT INTO t VALUES (7), (8)")));
    DatabaseBridge shared;
    QVERIFY2(shared.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(shared.lastError()));

    Tab mine(mineDb.name(), &shared);
    QVERIFY(mine.widget && mine.ready());
    QVERIFY(mine.run(QStringLiteral("SELECT * FROM t ORDER BY id")));
    Tab theirs(theirDb.name(), &shared);
    QVERIFY(theirs.widget && theirs.ready());

    QTemporaryDir dir;
    for (const int format : {1, 0}) { // CSV, workbook
        mine.button("exportButton")->click();
        QTRY_COMPARE(mine.wizards().size(), 1);
        QPointer<ExportDialog> wizard = mine.wizards().first();
        QVERIFY(PelvorTest::waitForExportFields(*wizard));
        QCOMPARE(PelvorTest::exportFieldNames(*wizard), (QStringList{"id", "note"}));
        // The other tab runs between the wizard's field list and its rows.
        QVERIFY(theirs.run(QStringLiteral("SELECT x FROM t")));
        QCOMPARE(theirs.rows()->rowCount(), 2);

        const QString path = dir.filePath(format == 1 ? QStringLiteral("mine.csv") : QStringLiteral("mine.xlsx"));
        const QString log = PelvorTest::runExport(*wizard, format, path);
        QVERIFY2(log.contains(QStringLiteral("Total rows exported: 3")), qPrintable(log));
        if (format == 1) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBFsep=,\r\n\"id\",\"note\"\r\n\"1\",\"a\"\r\n"
                                                "\"2\",\"b\"\r\n\"3\",\"c\"\r\n"));
        }
        wizard->close();
        QTRY_VERIFY(wizard.isNull());
    }
    QCOMPARE(responder.count(), 0);
}

PELVOR_TEST_MAIN(TestQueryRun)
#include "tst_queryrun.moc"
