#include "testmain.h"
#include "testserver.h"

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "modalresponder.h"
#include "querytab.h"
#include "transferdialogtesting.h"

#include "core/databasebridge.h"
#include "grid/querywidget.h"
#include "sqltext/sqlquoting.h"
#include "transfer/exportdialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <memory>
#include <thread>

// Where a query tab's statements run: on the user's session of the
// connection the run started on, in the database it started in; a later
// page or a count only as a read the server proves; a lost session told to
// the tab before anything of it runs on a new one; the export of a result
// read where the query ran.

namespace {

using PelvorTest::QueryTab;

const QString utf8Text = QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80"); // é and an emoji

// The sheet of an .xlsx file, as its bytes.
QByteArray sheetXml(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile; "
                                 "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml'))"),
                  path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QByteArray("<unreadable: ") + python.readAllStandardError() + '>';
    return python.readAllStandardOutput();
}

} // namespace

class TestQuerySession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void runKeepsItsConnectionAndDatabase_data();
    void runKeepsItsConnectionAndDatabase();
    void statementRunsOnceAsWritten_data();
    void statementRunsOnceAsWritten();
    void whatReadsItAgainNeverRunsItTwice_data();
    void whatReadsItAgainNeverRunsItTwice();
    void closingTheTabStopsItsStatements_data();
    void closingTheTabStopsItsStatements();
    void lostSessionIsTold_data();
    void lostSessionIsTold();
    void exportReadsWhereTheQueryRan_data();
    void exportReadsWhereTheQueryRan();
    void exportWizardOpensWhileTheSessionIsBusy();

private:
    std::unique_ptr<PelvorTest::ScratchDatabase> db;
};

void TestQuerySession::init()
{
    PELVOR_REQUIRE_SERVER();
    db = std::make_unique<PelvorTest::ScratchDatabase>(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY2(db->isValid(), qPrintable(db->error()));
    QVERIFY(db->admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT PRIMARY KEY, v INT);"
        "INSERT INTO t SELECT seq, seq * 10 FROM seq_1_to_250;"
        "CREATE TABLE u (id INT PRIMARY KEY, w INT);"
        "INSERT INTO u VALUES (1, 100), (2, 200), (3, 300);"
        "CREATE TABLE times (at TIMESTAMP NULL);"
        "CREATE TABLE texts (id INT PRIMARY KEY, v VARCHAR(10) CHARACTER SET utf8mb4);"
        "INSERT INTO texts VALUES (1, CONVERT(X'C3A9F09F9880' USING utf8mb4));"
        // A view over a function that writes a row each time it runs, and a
        // function of that kind named like a word the server knows.
        "CREATE TABLE calls (id INT AUTO_INCREMENT PRIMARY KEY);"
        "CREATE FUNCTION noted(x INT) RETURNS INT MODIFIES SQL DATA "
        "BEGIN INSERT INTO calls VALUES (NULL); RETURN x; END;"
        "CREATE FUNCTION columns(x INT) RETURNS INT MODIFIES SQL DATA "
        "BEGIN INSERT INTO calls VALUES (NULL); RETURN x; END;"
        "CREATE ALGORITHM = TEMPTABLE VIEW noted_t AS SELECT noted(id) AS id, v FROM t;"
        // Five rows, and a view over the writing function that shows them.
        "CREATE TABLE r (id INT AUTO_INCREMENT PRIMARY KEY, v INT);"
        "INSERT INTO r (v) VALUES (10), (20), (30), (40), (50);"
        "CREATE ALGORITHM = TEMPTABLE VIEW noted_r AS SELECT noted(id) AS id FROM r;"
        // What writes a temporary table of the tab's (read-only statements
        // may): a procedure, a function, a view over the function.
        "CREATE PROCEDURE pw() BEGIN INSERT INTO tq (v) VALUES (7); SELECT id, v FROM tq; END;"
        "CREATE FUNCTION ft() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO tq (v) VALUES (7); RETURN 7; END;"
        "CREATE ALGORITHM = TEMPTABLE VIEW ft_t AS SELECT ft() + id AS x, v FROM t")));
}

// `SELECT 1; DELETE FROM t WHERE id = 1` started in one database: the
// user picks another database, or another connection, while the first
// statement's answer is held. The DELETE still runs where the run started;
// the choice holds for the next run.
void TestQuerySession::runKeepsItsConnectionAndDatabase_data()
{
    QTest::addColumn<QString>("combo");
    QTest::newRow("database") << "database";
    QTest::newRow("connection") << "connection";
}

void TestQuerySession::runKeepsItsConnectionAndDatabase()
{
    QFETCH(QString, combo);
    PelvorTest::ModalResponder responder;
    PelvorTest::ScratchDatabase other(QStringLiteral("keep_b"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(other.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2)")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge held;
    QVERIFY2(held.connectSync(proxy.profile()), qPrintable(held.lastError()));
    DatabaseBridge second;
    CONNECT_OR_FAIL(second, QString());
    QSignalSpy sentOnSecond(&second, &DatabaseBridge::queryExecuted);

    // The other database is the open one: a connection switch chooses it.
    QueryTab tab(db->name(), &held, {{QStringLiteral("Second"), &second}}, {other.name()});
    QVERIFY(tab.widget && tab.ready());
    proxy.holdAnswerTo("held_first");
    tab.widget->setQueryText(QStringLiteral("SELECT 1 AS held_first; DELETE FROM t WHERE id = 1"));
    tab.button("runButton")->click();
    QTRY_VERIFY(proxy.holdingAnswer());

    if (combo == QLatin1String("database")) {
        QVERIFY(tab.choose("databaseCombo", other.name()));
    } else {
        QVERIFY(tab.choose("connectionCombo", QStringLiteral("Second")));
        QTRY_COMPARE(tab.child<QComboBox>("databaseCombo")->currentText(), other.name());
    }
    QCOMPARE(tab.widget->currentDatabaseName(), other.name());
    proxy.releaseHeld();
    QTRY_COMPARE(tab.log()->topLevelItemCount(), 2);
    QTRY_VERIFY(!tab.button("stopButton")->isEnabled());
    QCOMPARE(tab.logMessage(1), QStringLiteral("Affected rows: 1"));
    QCOMPARE(responder.count(), 0);
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE id = 1")), QByteArray("0"));
    QCOMPARE(other.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("2"));
    QVERIFY(sentOnSecond.isEmpty());

    // The next run goes where the combos point now.
    QVERIFY(tab.run(QStringLiteral("SELECT DATABASE() AS d LIMIT 1")));
    QCOMPARE(tab.cell(0, 0), other.name());
    QCOMPARE(sentOnSecond.count(), combo == QLatin1String("connection") ? 1 : 0);
}

// The user's statement runs once per Run. A count or another page runs it
// again only as a read the server proves: never inside an open transaction,
// and refused by the server where it writes (a function behind a view,
// one named like a word the server knows). Then the pager knows no total,
// the page stays, and the log says why.
void TestQuerySession::statementRunsOnceAsWritten_data()
{
    QTest::addColumn<QString>("before"); // run first in the tab
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("writes");    // a function writes a row for each row read
    QTest::addColumn<QString>("why");    // in the log and the page box
    QTest::addColumn<QString>("tip");    // in the label's tip

    const QString inTransaction = QStringLiteral("inside the open transaction");
    // What the view and the function run is read from the catalog: nothing
    // is sent again.
    QTest::newRow("view over a writing function") << "" << "SELECT id, v FROM noted_t" << true << "`noted`"
                                                  << "`noted`";
    // The server warns of a function named like its own: the count is not
    // sent, so that the warning stays.
    QTest::newRow("writing function named like a keyword")
        << "" << "SELECT id, columns(v) AS c FROM t" << true << "`columns`" << "SHOW WARNINGS";
    QTest::newRow("table in a transaction") << "START TRANSACTION" << "SELECT id, v FROM t" << false << inTransaction
                                            << inTransaction;
    QTest::newRow("view in a transaction") << "START TRANSACTION" << "SELECT id, v FROM noted_t" << true
                                           << inTransaction << inTransaction;
}

void TestQuerySession::statementRunsOnceAsWritten()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(bool, writes);
    QFETCH(QString, why);
    QFETCH(QString, tip);

    PelvorTest::ModalResponder responder;
    QueryTab tab(db->name());
    QVERIFY(tab.readyAfter(before));
    QVERIFY(tab.run(text));
    QCOMPARE(tab.rows()->rowCount(), 100);
    QCOMPARE(tab.cell(0, 0), QStringLiteral("1"));
    QTRY_COMPARE(tab.label(), QStringLiteral("Page 1 (total not known)"));
    const QString shownTip = tab.child<QLabel>("pageLabel")->toolTip();
    QVERIFY2(shownTip.contains(tip), qPrintable(shownTip));
    // Counted on the tab's session: it sees the writes of its own open
    // transaction.
    const QString callsMade = QStringLiteral("SELECT COUNT(*) FROM calls");
    const auto callsNow = [&] {
        return tab.bridge->userSession()->executeNativeQuerySync(UserSql(callsMade)).rows.value(0).value(0).toInt();
    };
    const int calls = callsNow();

    // The next page, and a new page size, are not read.
    QVERIFY(tab.press("nextPageButton"));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Page Not Read"));
    QVERIFY2(responder.last().text.startsWith(QLatin1String("Page 2 was not read: ")), qPrintable(responder.last().text));
    QVERIFY2(responder.last().text.contains(why), qPrintable(responder.last().text));
    QVERIFY2(tab.logMessage().contains(why), qPrintable(tab.logMessage()));
    QCOMPARE(tab.label(), QStringLiteral("Page 1 (total not known)"));
    QCOMPARE(tab.cell(0, 0), QStringLiteral("1"));
    tab.sent->clear();
    tab.child<QComboBox>("pageSizeCombo")->setCurrentText(QStringLiteral("500"));
    QVERIFY(responder.waitForCount(2));
    QTRY_VERIFY(!tab.button("stopButton")->isEnabled());
    QCOMPARE(tab.texts().size(), 0);

    // The function ran for the first page only: its rows, and no more.
    QCOMPARE(callsNow(), calls);
    QCOMPARE(calls > 0, writes);
}

// The user's statements that write when they run (a RETURNING, a function
// that writes, a view that hides one), and a plain SELECT, each run once in
// a tab, then read again by what reads a result again: another page, the
// count, the export in each format, and the repeat after a lost answer. The
// server holds what one run left, whatever reads it again: a read runs
// again only as a read the server proves, an export of a statement that is
// not one writes the rows the tab holds, or nothing when it holds only a
// page of them.
void TestQuerySession::whatReadsItAgainNeverRunsItTwice_data()
{
    QTest::addColumn<QStringList>("setup");   // run first in the tab
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("check");       // after the run and after each reading again; "user: " on the tab's session
    QTest::addColumn<QByteArray>("afterRun");
    QTest::addColumn<QString>("again");       // page, count, csv, json, workbook, lost answer
    QTest::addColumn<QString>("column");      // an exported column and one of its values; empty:
    QTest::addColumn<QString>("value");       // not exported (the tab holds a page of its rows)

    struct Statement
    {
        const char* name;
        QStringList setup;
        QString text;
        QString check;
        QByteArray afterRun;
        QString column;
        QString value;
    };
    const QString rowsOfR = QStringLiteral("SELECT COUNT(*) FROM r");
    const QString calls = QStringLiteral("SELECT COUNT(*) FROM calls");
    const QString rowsOfTq = QStringLiteral("user: SELECT COUNT(*) FROM tq");
    const QString temporary = QStringLiteral("CREATE TEMPORARY TABLE tq (id INT AUTO_INCREMENT PRIMARY KEY, v INT)");
    const QList<Statement> statements{
        {"INSERT RETURNING", {}, "INSERT INTO r (v) VALUES (7) RETURNING id, v", rowsOfR, "6", "v", "7"},
        {"DELETE RETURNING one row", {}, "DELETE FROM r ORDER BY id LIMIT 1 RETURNING id, v", rowsOfR, "4", "v", "10"},
        {"DELETE RETURNING every match", {}, "DELETE FROM r WHERE v >= 30 RETURNING id, v", rowsOfR, "2", "v", "50"},
        {"a writing function", {}, "SELECT noted(5) AS x", calls, "1", "x", "5"},
        {"a view over a writing function", {}, "SELECT id FROM noted_r", calls, "5", "id", "4"},
        {"a view over a writing function, 250 rows", {}, "SELECT id, v FROM noted_t", calls, "250", "", ""},
        {"a plain SELECT", {}, "SELECT id FROM t", QStringLiteral("SELECT COUNT(*) FROM t"), "250", "id", "250"},
        // Writes that a read-only statement may make: into a temporary
        // table of the session's, and a write under the user's own setting.
        {"INSERT RETURNING into a temporary table", {temporary}, "INSERT INTO tq (v) VALUES (7) RETURNING id, v",
         rowsOfTq, "1", "v", "7"},
        {"DELETE RETURNING from a temporary table", {temporary, "INSERT INTO tq (v) VALUES (1), (2), (3)"},
         "DELETE FROM tq ORDER BY id LIMIT 1 RETURNING id, v", rowsOfTq, "2", "v", "1"},
        {"EXECUTE of such an INSERT", {temporary, "PREPARE st FROM 'INSERT INTO tq (v) VALUES (7) RETURNING id, v'"},
         "EXECUTE st", rowsOfTq, "1", "v", "7"},
        {"CALL of a procedure that writes a temporary table", {temporary}, "CALL pw()", rowsOfTq, "1", "v", "7"},
        {"a function that writes a temporary table", {temporary}, "SELECT ft() AS x", rowsOfTq, "1", "x", "7"},
        {"a view over that function, 250 rows", {temporary}, "SELECT x, v FROM ft_t", rowsOfTq, "250", "", ""},
        {"the user's own setting before a write", {},
         "SET STATEMENT tx_read_only = 0 FOR INSERT INTO r (v) VALUES (7) RETURNING id, v", rowsOfR, "6", "v", "7"},
    };
    for (const Statement& statement : statements) {
        // The rows the tab holds are written alike in every format: the
        // later statements are exported as CSV only.
        const bool everyFormat = &statement - statements.data() < 7;
        for (const char* again : {"page", "count", "csv", "json", "workbook", "lost answer"}) {
            if (!everyFormat && (qstrcmp(again, "json") == 0 || qstrcmp(again, "workbook") == 0))
                continue;
            QTest::addRow("%s, %s", statement.name, again) << statement.setup << statement.text << statement.check
                                                           << statement.afterRun << again << statement.column
                                                           << statement.value;
        }
    }
}

void TestQuerySession::whatReadsItAgainNeverRunsItTwice()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, text);
    QFETCH(QString, check);
    QFETCH(QByteArray, afterRun);
    QFETCH(QString, again);
    QFETCH(QString, column);
    QFETCH(QString, value);

    PelvorTest::ModalResponder responder;
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    QueryTab tab(db->name(), &bridge);
    QVERIFY(tab.widget && tab.ready());
    for (const QString& statement : std::as_const(setup))
        QVERIFY(tab.run(statement));
    // A temporary table is counted on the tab's session, where it is.
    const bool onTheTab = check.startsWith(QLatin1String("user: "));
    const auto checked = [&]() -> QByteArray {
        if (!onTheTab)
            return db->admin().scalar(check);
        const QueryResult counted = bridge.userSession()->executeNativeQuerySync(UserSql(check.mid(6)));
        return counted.error.isEmpty() ? counted.rows.value(0).value(0).toString().toUtf8() : counted.error.toUtf8();
    };
    const bool lost = again == QLatin1String("lost answer");
    if (lost) {
        // The session is open, so the cut meets the statement itself.
        QVERIFY(tab.run(QStringLiteral("SELECT 1")));
        proxy.cutAfterServerAnswers(text.toUtf8());
    }
    QVERIFY(tab.run(text));
    if (lost) {
        QVERIFY(proxy.triggered());
        // A read that proves one is answered on a new session; the rest is
        // told lost. (A temporary table went with the session.)
        if (!onTheTab)
            QCOMPARE(checked(), afterRun);
        QVERIFY2(tab.log()->topLevelItemCount() == 1, qPrintable(tab.logMessage()));
        return;
    }
    QCOMPARE(checked(), afterRun);

    if (again == QLatin1String("page") || again == QLatin1String("count")) {
        // A paged statement's count follows its first page.
        if (tab.button("nextPageButton")->isEnabled())
            QTRY_VERIFY(tab.label().contains(QLatin1String("Total")) || tab.label().contains(QLatin1String("not known")));
        if (again == QLatin1String("page") && tab.button("nextPageButton")->isEnabled())
            QVERIFY(tab.press("nextPageButton"));
        QCOMPARE(checked(), afterRun);
        return;
    }

    tab.button("exportButton")->click();
    QCOMPARE(tab.wizards().size(), 1);
    QPointer<ExportDialog> wizard = tab.wizards().first();
    QVERIFY(PelvorTest::waitForExportFields(*wizard));
    const int format = again == QLatin1String("workbook") ? 0 : again == QLatin1String("csv") ? 1 : 2;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("again.") + (format == 0 ? "xlsx" : format == 1 ? "csv" : "json"));
    const QString log = PelvorTest::runExport(*wizard, format, path);
    QCOMPARE(checked(), afterRun);
    if (column.isEmpty()) {
        // Nothing to export: the wizard says why and goes no further.
        QVERIFY2(PelvorTest::exportFieldsNote(*wizard).startsWith(QLatin1String("The query cannot be exported")),
                 qPrintable(PelvorTest::exportFieldsNote(*wizard)));
        QVERIFY(log.isEmpty());
        QVERIFY(!QFile::exists(path));
        return;
    }
    QVERIFY2(log.contains(QLatin1String("Export completed successfully.")), qPrintable(log));
    QByteArray bytes;
    if (format == 0) {
        bytes = sheetXml(path);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    const QByteArray expected = format == 1   ? "\"" + value.toUtf8() + "\"\r\n"
                                : format == 2 ? "\"" + column.toUtf8() + "\":" + value.toUtf8()
                                              : ">" + value.toUtf8() + "</";
    QVERIFY2(bytes.contains(expected), bytes.constData());
}

// Closing a tab ends what it has out on the server: the running statement,
// and the count that follows a first page.
void TestQuerySession::closingTheTabStopsItsStatements_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("running"); // how the server shows its start

    QTest::newRow("statement") << "SELECT SLEEP(30) AS closing" << "SELECT SLEEP(30) AS closing";
    // The first 100 rows come at once; counting the rest takes long (it
    // calls nothing, so it is counted).
    QTest::newRow("count") << "SELECT t.id FROM t JOIN seq_1_to_100000000 s ON s.seq > 0"
                           << "SET STATEMENT tx_read_only = 1, sql_select_limit = 18446744073709551615 FOR SELECT "
                              "COUNT(*)";
}

void TestQuerySession::closingTheTabStopsItsStatements()
{
    QFETCH(QString, text);
    QFETCH(QString, running);
    QueryTab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    const qulonglong id = PelvorTest::sessionId(*tab.bridge->userSession());
    QVERIFY(id != 0);
    tab.widget->setQueryText(text);
    tab.button("runButton")->click();
    // Events go on meanwhile: the count is sent from them.
    const QString shown = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 AND "
                                         "LEFT(INFO, CHAR_LENGTH(%2)) = %2")
                              .arg(id)
                              .arg(sqlValueLiteral(running));
    QTRY_COMPARE_WITH_TIMEOUT(db->admin().scalar(shown), QByteArray("1"), 10000);

    tab.widget.reset();
    const QString busy = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 AND INFO "
                                        "IS NOT NULL")
                             .arg(id);
    QTRY_COMPARE(db->admin().scalar(busy), QByteArray("0"));
}

// The user's session is lost (killed, or cut while a count or the export
// of a result reads on it): the tab's next statement does not run on a new
// session without being told that the settings, temporary tables or
// transaction went with the old one; a COMMIT of a lost transaction is
// never told as a success.
void TestQuerySession::lostSessionIsTold_data()
{
    QTest::addColumn<QStringList>("setup"); // runs in the tab before the loss
    QTest::addColumn<QString>("loss");      // kill, count (cut), export (cut)
    QTest::addColumn<QStringList>("after"); // runs in the tab after it
    QTest::addColumn<QStringList>("says");  // in each one's last log row
    QTest::addColumn<QString>("check");
    QTest::addColumn<QByteArray>("expected");

    const QString shadow = QStringLiteral("CREATE TEMPORARY TABLE t AS SELECT * FROM t WHERE id <= 3");
    const QString count = QStringLiteral("SELECT COUNT(*) FROM t");
    QTest::newRow("temporary table") << QStringList{shadow} << "kill" << QStringList{"DELETE FROM t", count}
                                     << QStringList{"temporary tables", "Fetched 1 row"} << count
                                     << QByteArray("250");
    QTest::newRow("time zone") << QStringList{"SET time_zone = '+09:00'"} << "kill"
                               << QStringList{"INSERT INTO times VALUES ('2024-01-01 09:00:00')"}
                               << QStringList{"time zone"} << "SELECT COUNT(*) FROM times" << QByteArray("0");
    QTest::newRow("user variable") << QStringList{"SET @w = 7"} << "kill"
                                   << QStringList{"INSERT INTO u VALUES (4, @w)"} << QStringList{"user variables"}
                                   << "SELECT COUNT(*) FROM u" << QByteArray("3");
    // The first COMMIT meets the loss: the client cannot tell whether the
    // server ended the session before or after it.
    const QStringList transaction{"START TRANSACTION", "INSERT INTO u VALUES (4, 400)"};
    QTest::newRow("commit twice after a lost transaction")
        << transaction << "kill" << QStringList{"COMMIT", "COMMIT", "ROLLBACK", "INSERT INTO u VALUES (5, 500)"}
        << QStringList{"Not known whether the transaction was committed", "The statement was not run",
                       "Affected rows: 0", "Affected rows: 1"}
        << "SELECT GROUP_CONCAT(id ORDER BY id) FROM u" << QByteArray("1,2,3,5");
    QTest::newRow("commit after a statement met the lost transaction")
        << transaction << "kill" << QStringList{"SELECT 1 AS after_loss", "COMMIT", "ROLLBACK"}
        << QStringList{"lost inside a transaction", "Nothing was committed", "Affected rows: 0"}
        << "SELECT GROUP_CONCAT(id ORDER BY id) FROM u" << QByteArray("1,2,3");
    QTest::newRow("a count meets the loss") << QStringList{shadow} << "count" << QStringList{"DELETE FROM t"}
                                            << QStringList{"temporary tables"} << count << QByteArray("250");
    QTest::newRow("an export meets the loss") << QStringList{shadow} << "export" << QStringList{"DELETE FROM t"}
                                              << QStringList{"temporary tables"} << count << QByteArray("250");
}

void TestQuerySession::lostSessionIsTold()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, loss);
    QFETCH(QStringList, after);
    QFETCH(QStringList, says);
    QFETCH(QString, check);
    QFETCH(QByteArray, expected);

    PelvorTest::ModalResponder responder;
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    QueryTab tab(db->name(), &bridge);
    QVERIFY(tab.widget && tab.ready());
    for (const QString& text : std::as_const(setup)) {
        QVERIFY(tab.run(text));
        QVERIFY2(tab.log()->topLevelItem(0)->foreground(1).color() == QColor(QStringLiteral("#28a745")),
                 qPrintable(tab.logMessage()));
    }

    if (loss == QLatin1String("kill")) {
        QVERIFY(PelvorTest::killSessionAndWait(db->admin(), PelvorTest::sessionId(*bridge.userSession())));
    } else if (loss == QLatin1String("count")) {
        proxy.cutBeforeSending("_cnt_alias");
        QVERIFY(tab.run(QStringLiteral("SELECT id FROM t")));
        QCOMPARE(tab.rows()->rowCount(), 3);
        QTRY_VERIFY(proxy.triggered());
        QTRY_COMPARE(tab.label(), QStringLiteral("Page 1 (total not known)"));
    } else {
        QVERIFY(tab.run(QStringLiteral("SELECT id FROM t")));
        tab.button("exportButton")->click();
        QCOMPARE(tab.wizards().size(), 1);
        QPointer<ExportDialog> wizard = tab.wizards().first();
        QVERIFY(PelvorTest::waitForExportFields(*wizard));
        // The export reads the query itself, as the tab ran it.
        proxy.cutBeforeSending("SELECT id FROM t");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lost.csv"));
        const QString log = PelvorTest::runExport(*wizard, 1, path);
        QVERIFY(proxy.triggered());
        // Not the rows of the table the temporary one hid, read on a new
        // session under success.
        QVERIFY2(log.contains(QLatin1String("Error during export")) && !log.contains(QLatin1String("completed")),
                 qPrintable(log));
        QVERIFY(!QFile::exists(path));
        wizard->close();
    }

    for (int i = 0; i < after.size(); ++i) {
        QVERIFY(tab.run(after.at(i)));
        QVERIFY2(tab.logMessage().contains(says.at(i)), qPrintable(QStringLiteral("%1: %2").arg(after.at(i), tab.logMessage())));
        QVERIFY(!tab.logMessage().startsWith(QLatin1String("Affected rows")) || says.at(i).startsWith(QLatin1String("Affected rows")));
    }
    QCOMPARE(db->admin().scalar(check), expected);
}

// The export of a query's result reads where the query ran, as it ran:
// every value exact in UTF-8 after the tab's SET NAMES latin1, the tab's
// temporary table, the tab's uncommitted change (its fields then taken
// from the run, since the query is not run again to list them).
void TestQuerySession::exportReadsWhereTheQueryRan_data()
{
    QTest::addColumn<QStringList>("setup"); // runs in the tab first
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("format"); // 0 workbook, 1 CSV, 2 JSON
    QTest::addColumn<QByteArray>("contains");
    QTest::addColumn<QString>("note"); // under the field list

    const QStringList latin1{QStringLiteral("SET NAMES latin1")};
    const QString texts = QStringLiteral("SELECT v FROM texts");
    const QByteArray value = utf8Text.toUtf8();
    QTest::newRow("latin1, CSV") << latin1 << texts << 1
                                 << QByteArray("\xEF\xBB\xBFsep=,\r\n\"v\"\r\n\"") + value + "\"\r\n" << "";
    QTest::newRow("latin1, JSON") << latin1 << texts << 2 << QByteArray("\"v\":\"") + value + '"' << "";
    QTest::newRow("latin1, workbook") << latin1 << texts << 0 << QByteArray(">") + value + "</t>" << "";
    // The server no longer tells of the change: the export asks for UTF-8
    // all the same.
    const QStringList untracked{QStringLiteral("SET SESSION session_track_system_variables = ''"),
                                QStringLiteral("SET NAMES latin1")};
    QTest::newRow("latin1 untold, CSV") << untracked << texts << 1
                                        << QByteArray("\xEF\xBB\xBFsep=,\r\n\"v\"\r\n\"") + value + "\"\r\n" << "";
    QTest::newRow("latin1 untold, workbook") << untracked << texts << 0 << QByteArray(">") + value + "</t>" << "";
    const QString ids = QStringLiteral("SELECT id FROM t ORDER BY id");
    // A table of the tab's session only: nowhere else can its fields be
    // listed or its rows read.
    QTest::newRow("temporary table") << QStringList{"CREATE TEMPORARY TABLE scratch AS SELECT id FROM t WHERE id IN (2, 3)"}
                                     << "SELECT id FROM scratch ORDER BY id" << 1
                                     << QByteArray("\"id\"\r\n\"2\"\r\n\"3\"\r\n") << "";
    QTest::newRow("uncommitted delete") << QStringList{"START TRANSACTION", "DELETE FROM t WHERE id > 2"} << ids << 1
                                        << QByteArray("\"id\"\r\n\"1\"\r\n\"2\"\r\n")
                                        << "The query is not run again (inside the open transaction the server cannot "
                                           "prove that it only reads): the export writes the 2 rows its run in the "
                                           "query tab gave.";
}

void TestQuerySession::exportReadsWhereTheQueryRan()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, query);
    QFETCH(int, format);
    QFETCH(QByteArray, contains);
    QFETCH(QString, note);

    PelvorTest::ModalResponder responder;
    QueryTab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    for (const QString& text : std::as_const(setup))
        QVERIFY(tab.run(text));
    QVERIFY(tab.run(query));
    tab.button("exportButton")->click();
    QCOMPARE(tab.wizards().size(), 1);
    QPointer<ExportDialog> wizard = tab.wizards().first();
    QVERIFY(PelvorTest::waitForExportFields(*wizard));
    QCOMPARE(PelvorTest::exportFieldsNote(*wizard), note);

    QTemporaryDir dir;
    const QString path = dir.filePath(format == 0 ? QStringLiteral("q.xlsx")
                                                  : format == 1 ? QStringLiteral("q.csv") : QStringLiteral("q.json"));
    const QString log = PelvorTest::runExport(*wizard, format, path);
    QVERIFY2(log.contains(QLatin1String("Export completed successfully.")), qPrintable(log));
    QByteArray bytes;
    if (format == 0) {
        bytes = sheetXml(path);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    QVERIFY2(bytes.contains(contains), bytes.constData());
    if (format == 1)
        QVERIFY(bytes.endsWith(contains));
    if (format != 0)
        QVERIFY(!bytes.contains('?'));
    QCOMPARE(responder.count(), 0);
    // The tab's transaction is still its own, open and uncommitted.
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("250"));
}

// The wizard of a query opens while another tab's statement holds the
// user's session: its fields come once the session answers, and the
// window goes on meanwhile.
void TestQuerySession::exportWizardOpensWhileTheSessionIsBusy()
{
    PelvorTest::ModalResponder responder;
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    QueryTab mine(db->name(), &bridge);
    QueryTab theirs(db->name(), &bridge);
    QVERIFY(mine.widget && mine.ready() && theirs.widget && theirs.ready());
    QVERIFY(mine.run(QStringLiteral("SELECT id, v FROM t")));

    proxy.holdAnswerTo("held_by_another_tab");
    theirs.widget->setQueryText(QStringLiteral("SELECT 1 AS held_by_another_tab"));
    theirs.button("runButton")->click();
    QTRY_VERIFY(proxy.holdingAnswer());
    // Should the wizard wait for the session, this lets it go on in the end.
    std::atomic<bool> released{false};
    std::thread release([&proxy, &released] {
        for (int i = 0; i < 500 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        proxy.releaseHeld();
    });

    mine.button("exportButton")->click();
    const bool heldMeanwhile = proxy.holdingAnswer();
    QCOMPARE(mine.wizards().size(), 1);
    QPointer<ExportDialog> wizard = mine.wizards().first();
    QTest::qWait(50);
    const QString listing = PelvorTest::exportFieldsNote(*wizard);
    released = true;
    release.join();
    QVERIFY(heldMeanwhile);
    QVERIFY(wizard->isVisible());
    QCOMPARE(listing, QStringLiteral("Listing the fields..."));
    QVERIFY(PelvorTest::waitForExportFields(*wizard));
    QCOMPARE(PelvorTest::exportFieldNames(*wizard), (QStringList{"id", "v"}));
    QCOMPARE(responder.count(), 0);
}

PELVOR_TEST_MAIN(TestQuerySession)
#include "tst_querysession.moc"
