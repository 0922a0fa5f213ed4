#include "testmain.h"
#include "testserver.h"

#include "bridgefixture.h"
#include "modalresponder.h"
#include "querytab.h"
#include "transferdialogtesting.h"

#include "core/databasebridge.h"
#include "grid/querywidget.h"
#include "transfer/exportdialog.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

// What a query tab runs again of a statement it ran (a later page, the
// count, the export) and what it explains: only what is proven to read,
// in the session state the statement ran in, with every row whatever the
// session limits; never what the user's session holds (variables, a
// handler's place, a named lock, the insert id, the warnings); and the
// statement whose result the tab shows, never a text that did not run.

namespace {

using PelvorTest::QueryTab;

QByteArray exportedCsv(QueryTab& tab, QString* note = nullptr, QString* log = nullptr)
{
    tab.button("exportButton")->click();
    if (tab.wizards().size() != 1)
        return QByteArray("<no wizard>");
    QPointer<ExportDialog> wizard = tab.wizards().first();
    if (!PelvorTest::waitForExportFields(*wizard))
        return QByteArray("<fields never listed>");
    if (note)
        *note = PelvorTest::exportFieldsNote(*wizard);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("again.csv"));
    const QString written = PelvorTest::runExport(*wizard, 1, path);
    if (log)
        *log = written;
    if (wizard)
        wizard->close();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The values of a CSV file's one column, after its head lines.
QList<QByteArray> csvValues(const QByteArray& bytes)
{
    QList<QByteArray> values;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        values.append(line.split(',').first().replace('"', ""));
    }
    return values;
}

QString userValue(QueryTab& tab, const QString& statement)
{
    const QueryResult result = tab.bridge->userSession()->executeNativeQuerySync(UserSql(statement));
    return result.error.isEmpty() ? result.rows.value(0).value(0).toString() : result.error;
}

} // namespace

class TestQueryReRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sessionStateStaysTheUsers_data();
    void sessionStateStaysTheUsers();
    void countLeavesTheStatementsWarnings();
    void laterReadsNeedTheSameSession_data();
    void laterReadsNeedTheSameSession();
    void exportTakesTheStatementShown();
    void explainRunsNothingAndExportsNothingUnrun();
    void exportReadsEveryRowWhateverTheSessionLimits();
    void newRunEndsTheLastRunsCount();
    void bigValuesKeepTheWindowLive();
    void heldRowsAreWrittenOnlyAsTheServerHoldsThem_data();
    void heldRowsAreWrittenOnlyAsTheServerHoldsThem();

private:
    std::unique_ptr<PelvorTest::ScratchDatabase> db;
};

void TestQueryReRun::init()
{
    PELVOR_REQUIRE_SERVER();
    db = std::make_unique<PelvorTest::ScratchDatabase>(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY2(db->isValid(), qPrintable(db->error()));
    QVERIFY(db->admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT PRIMARY KEY, v INT);"
        "INSERT INTO t SELECT seq, seq * 10 FROM seq_1_to_250;"
        "CREATE TABLE u (id INT PRIMARY KEY, w INT);"
        "INSERT INTO u VALUES (1, 100), (2, 200), (3, 300);"
        "CREATE TABLE r (id INT AUTO_INCREMENT PRIMARY KEY, v INT);"
        "INSERT INTO r (v) VALUES (10), (20), (30), (40), (50);"
        "CREATE TABLE calls (id INT AUTO_INCREMENT PRIMARY KEY);"
        "CREATE FUNCTION noted(x INT) RETURNS INT DETERMINISTIC MODIFIES SQL DATA "
        "BEGIN INSERT INTO calls VALUES (NULL); RETURN x; END")));
}

void TestQueryReRun::sessionStateStaysTheUsers_data()
{
    QTest::addColumn<QString>("setup");    // run in the tab first
    QTest::addColumn<QString>("text");     // run, then exported
    QTest::addColumn<QByteArray>("rows");  // the exported column, as the tab showed it
    QTest::addColumn<QString>("after");    // run on the tab's session after the export
    QTest::addColumn<QString>("expected"); // its value

    QTest::newRow("a variable the rows assign") << "SET @n = 0" << "SELECT @n := @n + 1 AS rn, w FROM u"
                                                << QByteArray("1,2,3") << "SELECT @n" << "3";
    QTest::newRow("a handler's place") << "HANDLER u OPEN" << "HANDLER u READ `PRIMARY` NEXT" << QByteArray("1")
                                       << "HANDLER u READ `PRIMARY` NEXT" << "2";
    QTest::newRow("the insert id moved") << "SELECT 1" << "SELECT LAST_INSERT_ID(LAST_INSERT_ID() + 1) AS moved"
                                         << QByteArray("1") << "SELECT LAST_INSERT_ID()" << "1";
    QTest::newRow("a named lock") << "SELECT 1" << "SELECT GET_LOCK('pelvor_rerun', 0) AS got" << QByteArray("1")
                                  << "SELECT RELEASE_LOCK('pelvor_rerun')" << "1";
}

// What the statement did to the user's session happens once: the export
// writes the rows the tab holds, and the session is as the run left it.
void TestQueryReRun::sessionStateStaysTheUsers()
{
    QFETCH(QString, setup);
    QFETCH(QString, text);
    QFETCH(QByteArray, rows);
    QFETCH(QString, after);
    QFETCH(QString, expected);

    PelvorTest::ModalResponder responder;
    QueryTab tab(db->name());
    QVERIFY(tab.readyAfter(setup));
    QVERIFY(tab.run(text));
    QVERIFY2(tab.logMessage().startsWith(QLatin1String("Fetched")), qPrintable(tab.logMessage()));
    // Nothing counts it again.
    tab.sent->clear();
    QTest::qWait(100);
    QCOMPARE(tab.texts().size(), 0);

    QString note;
    const QByteArray csv = exportedCsv(tab, &note);
    QCOMPARE(csvValues(csv).join(','), rows);
    QVERIFY2(note.startsWith(QLatin1String("The query is not run again")), qPrintable(note));
    QCOMPARE(userValue(tab, after), expected);
    // A lock the user released is free for every other client.
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT IS_FREE_LOCK('pelvor_rerun')")), QByteArray("1"));
}

// The count would be the session's next statement: where the first page
// left warnings, it is not sent, so that SHOW WARNINGS lists the
// statement's own.
void TestQueryReRun::countLeavesTheStatementsWarnings()
{
    QueryTab tab(db->name());
    QVERIFY(tab.ready());
    QVERIFY(tab.run(QStringLiteral("SELECT id, CAST(CONCAT('x', id) AS INT) AS n FROM t")));
    tab.sent->clear();
    QCOMPARE(tab.rows()->rowCount(), 100);
    QTRY_COMPARE(tab.label(), QStringLiteral("Page 1 (total not known)"));
    const QString tip = tab.child<QLabel>("pageLabel")->toolTip();
    QVERIFY2(tip.contains(QLatin1String("SHOW WARNINGS")), qPrintable(tip));
    QCOMPARE(tab.texts().size(), 0);
    QCOMPARE(userValue(tab, QStringLiteral("SHOW COUNT(*) WARNINGS")), QStringLiteral("100"));

    // Without warnings, the total is counted.
    QVERIFY(tab.run(QStringLiteral("SELECT id FROM t")));
    QTRY_COMPARE(tab.label(), QStringLiteral("Page 1 / 3 (Total: 250 rows)"));
}

void TestQueryReRun::laterReadsNeedTheSameSession_data()
{
    QTest::addColumn<QString>("between"); // another tab of the connection runs it

    QTest::newRow("a temporary table of the same name") << "CREATE TEMPORARY TABLE t AS SELECT id + 1000 AS id FROM t";
    QTest::newRow("ANSI_QUOTES") << "SET sql_mode = 'ANSI_QUOTES'";
    QTest::newRow("SET NAMES") << "SET NAMES latin1";
}

// Another tab of the connection changes the shared session between two
// pages: the next page is not read there, nor is the result exported from
// it, since it could read something else now.
void TestQueryReRun::laterReadsNeedTheSameSession()
{
    QFETCH(QString, between);

    PelvorTest::ModalResponder responder;
    QueryTab mine(db->name());
    QVERIFY(mine.ready());
    QueryTab other(db->name(), mine.bridge);
    QVERIFY(other.ready());
    QVERIFY(mine.run(QStringLiteral("SELECT id FROM t")));
    QTRY_COMPARE(mine.label(), QStringLiteral("Page 1 / 3 (Total: 250 rows)"));
    QVERIFY(other.run(between));

    QVERIFY(mine.press("nextPageButton"));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Page Not Read"));
    QVERIFY2(responder.last().text.contains(QLatin1String("session's state changed")),
             qPrintable(responder.last().text));
    QCOMPARE(mine.cell(0, 0), QStringLiteral("1"));
    QCOMPARE(mine.texts().size(), 0);

    QString note;
    const QByteArray csv = exportedCsv(mine, &note);
    QVERIFY(csv.isEmpty());
    QVERIFY2(note.startsWith(QLatin1String("The query cannot be exported")) && note.contains(QLatin1String("changed")),
             qPrintable(note));
}

// The export of a run reads the statement whose result the tab shows: the
// SELECT after an UNLOCK TABLES, every one of its rows.
void TestQueryReRun::exportTakesTheStatementShown()
{
    PelvorTest::ModalResponder responder;
    QueryTab tab(db->name());
    QVERIFY(tab.ready());
    QVERIFY(tab.run(QStringLiteral("UNLOCK TABLES; SELECT id FROM t")));
    QCOMPARE(tab.rows()->rowCount(), 250);
    QCOMPARE(tab.rows()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
    QString note;
    const QByteArray csv = exportedCsv(tab, &note);
    QVERIFY2(note.isEmpty(), qPrintable(note));
    const QList<QByteArray> ids = csvValues(csv);
    QCOMPARE(ids.size(), 250);
    QCOMPARE(ids.last(), QByteArray("250"));
}

// An explain runs under the proof of a read what it cannot prove pure (a
// function that writes, called where the optimizer runs it), and an
// export after it reads the editor's text only where that is proven a
// read: never a DELETE that was only explained.
void TestQueryReRun::explainRunsNothingAndExportsNothingUnrun()
{
    PelvorTest::ModalResponder responder;
    QueryTab tab(db->name());
    QVERIFY(tab.ready());

    tab.widget->setQueryText(QStringLiteral("DELETE FROM r ORDER BY id LIMIT 1 RETURNING id, v"));
    QVERIFY(tab.press("explainButton"));
    QCOMPARE(responder.count(), 0);
    QVERIFY(tab.rows()->rowCount() > 0);
    QString note;
    const QByteArray csv = exportedCsv(tab, &note);
    QVERIFY(csv.isEmpty());
    QVERIFY2(note.startsWith(QLatin1String("The query cannot be exported")) && note.contains(QLatin1String("DELETE")),
             qPrintable(note));
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM r")), QByteArray("5"));

    // The optimizer would run the function once for its constant: the
    // server refuses the write under the proof of a read.
    tab.widget->setQueryText(QStringLiteral("SELECT * FROM t WHERE id = noted(3)"));
    QVERIFY(tab.press("explainButton"));
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM calls")), QByteArray("0"));
    if (responder.count() > 0) {
        QCOMPARE(responder.last().title, QStringLiteral("Explain Error"));
        QVERIFY2(responder.last().text.contains(QLatin1String("`noted`")), qPrintable(responder.last().text));
    }

    // A read that is proven pure is explained as it is, and exported.
    tab.widget->setQueryText(QStringLiteral("SELECT id FROM u"));
    QVERIFY(tab.press("explainButton"));
    QCOMPARE(csvValues(exportedCsv(tab)).join(','), QByteArray("1,2,3"));
}

// The export reads every row of the statement whatever row limit the
// session was given, and where it does not run it again, says the true
// reason.
void TestQueryReRun::exportReadsEveryRowWhateverTheSessionLimits()
{
    PelvorTest::ModalResponder responder;
    QueryTab tab(db->name());
    QVERIFY(tab.readyAfter(QStringLiteral("SET SESSION sql_select_limit = 10")));
    QVERIFY(tab.run(QStringLiteral("SELECT id FROM t")));
    QTRY_COMPARE(tab.label(), QStringLiteral("Page 1 / 3 (Total: 250 rows)"));
    QString log;
    const QList<QByteArray> ids = csvValues(exportedCsv(tab, nullptr, &log));
    QVERIFY2(log.contains(QLatin1String("Total rows exported: 250")), qPrintable(log));
    QCOMPARE(ids.size(), 250);

    QVERIFY(tab.run(QStringLiteral("SELECT id FROM u FOR UPDATE")));
    QString note;
    QCOMPARE(csvValues(exportedCsv(tab, &note)).join(','), QByteArray("1,2,3"));
    QVERIFY2(note.contains(QLatin1String("locks the rows it reads (FOR UPDATE)")), qPrintable(note));
    QVERIFY2(!note.contains(QLatin1String("writes when it runs")), qPrintable(note));
}

// A new run does not wait for the last run's count: the count is ended on
// the server.
void TestQueryReRun::newRunEndsTheLastRunsCount()
{
    QueryTab tab(db->name());
    QVERIFY(tab.ready());
    // A first page at once, and a count that takes long.
    QVERIFY(tab.run(QStringLiteral("SELECT a.seq FROM seq_1_to_1000000 a JOIN seq_1_to_100000 b ON b.seq > 0")));
    QCOMPARE(tab.rows()->rowCount(), 100);
    const qulonglong id = tab.bridge->userSession()->serverSessionId();
    QVERIFY(PelvorTest::waitForRunningStatement(db->admin(), id, QStringLiteral("SET STATEMENT tx_read_only = 1")));

    QElapsedTimer timer;
    timer.start();
    QVERIFY(tab.run(QStringLiteral("SELECT 42 AS answer")));
    // (Behind the count, it would wait for minutes.)
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(tab.cell(0, 0), QStringLiteral("42"));
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 "
                                               "AND INFO LIKE 'SET STATEMENT%'")
                                    .arg(id)),
             QByteArray("0"));
}

// A page of large values is turned into cells off the window's thread:
// the window's events go on while it is read.
void TestQueryReRun::bigValuesKeepTheWindowLive()
{
    QueryTab tab(db->name());
    QVERIFY(tab.ready());
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
    });
    ticks.start(5);
    tab.widget->setQueryText(QStringLiteral("SELECT seq, REPEAT('x', 400000) AS big FROM seq_1_to_100"));
    tab.button("runButton")->click();
    sinceTick.restart();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.button("stopButton")->isEnabled(), 60000);
    ticks.stop();
    QCOMPARE(tab.rows()->rowCount(), 100);
    // (Read and drawn on the window's thread, the page held it for many
    // seconds.)
    QVERIFY2(longestGap < 5000, qPrintable(QString::number(longestGap)));
}

void TestQueryReRun::heldRowsAreWrittenOnlyAsTheServerHoldsThem_data()
{
    QTest::addColumn<QString>("setup");    // run in the tab first
    QTest::addColumn<QString>("value");    // the row's value, as SQL
    QTest::addColumn<QString>("type");     // the column's type
    QTest::addColumn<QByteArray>("shown"); // the tab's cell, as UTF-8
    QTest::addColumn<QByteArray>("csv");   // the exported value; empty: the export refuses
    QTest::addColumn<QString>("why");      // a word of the refusal

    QTest::newRow("a YEAR of zeros") << "SELECT 1" << "0" << "YEAR" << QByteArray("0") << QByteArray("0000") << "";
    QTest::newRow("a YEAR") << "SELECT 1" << "1999" << "YEAR" << QByteArray("1999") << QByteArray("1999") << "";
    QTest::newRow("a FLOAT of eight digits") << "SELECT 1" << "16777216" << "FLOAT" << QByteArray("16777200")
                                             << QByteArray() << "FLOAT";
    QTest::newRow("latin1 text it holds") << "SET NAMES latin1" << "_utf8mb4 X'C3A9E282AC'"
                                          << "VARCHAR(10) CHARACTER SET utf8mb4" << QByteArray("\xC3\xA9\xE2\x82\xAC")
                                          << QByteArray("\xC3\xA9\xE2\x82\xAC") << "";
    QTest::newRow("latin1 text it cannot hold") << "SET NAMES latin1" << "_utf8mb4 X'C3A9F09F9880'"
                                                << "VARCHAR(10) CHARACTER SET utf8mb4" << QByteArray("\xC3\xA9?")
                                                << QByteArray() << "latin1";
}

// Where the export may not run the statement again (a DELETE ...
// RETURNING), it writes the rows the tab holds only where they are the
// server's exact values: a YEAR's four digits, text read in the character
// set it came in; a FLOAT the answer rounded, or text the session's
// character set could not carry, is not written, and the export says why.
void TestQueryReRun::heldRowsAreWrittenOnlyAsTheServerHoldsThem()
{
    QFETCH(QString, setup);
    QFETCH(QString, value);
    QFETCH(QString, type);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, csv);
    QFETCH(QString, why);

    QVERIFY(db->admin().exec(QStringLiteral("CREATE TABLE held (id INT PRIMARY KEY, x %1); INSERT INTO held VALUES (1, %2)")
                                 .arg(type, value)));
    PelvorTest::ModalResponder responder;
    QueryTab tab(db->name());
    QVERIFY(tab.readyAfter(setup));
    QVERIFY(tab.run(QStringLiteral("DELETE FROM held RETURNING x")));
    QCOMPARE(tab.cell(0, 0).toUtf8(), shown);
    QString note;
    const QByteArray exported = exportedCsv(tab, &note);
    if (csv.isEmpty()) {
        QVERIFY(exported.isEmpty());
        QVERIFY2(note.startsWith(QLatin1String("The query cannot be exported")) && note.contains(why),
                 qPrintable(note));
    } else {
        QCOMPARE(csvValues(exported), QList<QByteArray>{csv});
    }
    QCOMPARE(db->admin().scalar(QStringLiteral("SELECT COUNT(*) FROM held")), QByteArray("0"));
}

PELVOR_TEST_MAIN(TestQueryReRun)
#include "tst_queryrerun.moc"
