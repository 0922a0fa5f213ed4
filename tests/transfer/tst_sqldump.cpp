#include "testmain.h"

#include "bridgefixture.h"
#include "dumpfixture.h"
#include "filesizelimit.h"
#include "limitedaccount.h"
#include "modalresponder.h"
#include "serverglobal.h"
#include "testserver.h"
#include "timezones.h"
#include "transferdialogtesting.h"

#include "core/appsettings.h"
#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/tabledumprunner.h"
#include "sqltext/sqlquoting.h"
#include "transfer/dumpsqldialog.h"
#include "transfer/executesqldialog.h"
#include "transfer/sqldumptask.h"
#include "transfer/sqlscripttask.h"

#include <QDir>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <memory>

using PelvorTest::AdminConnection;
using PelvorTest::ModalResponder;
using PelvorTest::ScratchDatabase;
using namespace PelvorTest::DumpFixture;

// SQL dumps of a database (the dump window) and of one table (the data
// tab's dump), run back with the server's own command-line client and
// compared with what they were made from.
class TestSqlDump : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void databaseDumpRestoresByteForByte();
    void tableDumpRestoresByteForByte();
    void fileShape_data();
    void fileShape();
    void hostileNameStaysQuoted();
    void failuresKeepTheOldFile_data();
    void failuresKeepTheOldFile();
    void killedSessionFailsTheDump();
    void stopHalfWayLeavesNoFileAndAFreeSession();
    void windowStopsAndWaitsForItsTask();
    void dataTabCancelKeepsNoFile();
    void dataTabAsksForTheFileAndReportsFailures();
    void dataTabButtonDumpsItsTable();
    void floatComesBackAsStored_data();
    void floatComesBackAsStored();
    void readsOneMoment();
    void refusedSessionIsSaid();
    void timestampDefaultsKeepTheirInstant_data();
    void timestampDefaultsKeepTheirInstant();
    void packetLimitIsNamed();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QStringList files() const { return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// The id of the session that reads the rows of `database`.big, if any.
QString readingBig(const QString& database)
{
    return QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE %1 AND ID <> CONNECTION_ID()")
        .arg(sqlNameLiteral(QStringLiteral("%FROM %1.`big`%").arg(quotedName(database))));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString logOf(DumpSqlDialog& dialog)
{
    return PelvorTest::logText(dialog);
}

QString valueOf(DumpSqlDialog& dialog, const QString& caption)
{
    return PelvorTest::valueBeside(dialog, caption);
}

QPushButton* buttonOf(DumpSqlDialog& dialog, const QStringList& texts)
{
    return PelvorTest::buttonWithText(dialog, texts);
}

// Runs the dump window to its end; true when it reported success.
bool runDumpWindow(DumpSqlDialog& dialog, const QString& file)
{
    QSignalSpy finished(&dialog, &DumpSqlDialog::dumpFinished);
    dialog.show();
    dialog.startDump(file);
    if (!finished.wait(120000))
        return false;
    return finished.first().first().toBool();
}

// What follows a one-table script's CREATE TABLE statement (and its empty
// line) up to the footer: each INSERT statement as its number of rows, "|"
// for an empty line.
QString insertShape(const QByteArray& script)
{
    const qsizetype create = script.indexOf("CREATE TABLE");
    const qsizetype body = script.indexOf(";\n\n", create);
    const qsizetype footer = script.indexOf("SET FOREIGN_KEY_CHECKS = 1;");
    if (create < 0 || body < 0 || footer < body)
        return QStringLiteral("no CREATE TABLE or footer");
    QStringList shape;
    for (const QByteArray& line : script.mid(body + 3, footer - body - 3).split('\n')) {
        if (line.startsWith("INSERT INTO "))
            shape << QString::number(line.count("),(") + 1);
        else if (line.isEmpty())
            shape << QStringLiteral("|");
        else
            shape << QStringLiteral("?");
    }
    // The split's last piece and the footer's own empty line.
    while (!shape.isEmpty() && shape.last() == QLatin1String("|"))
        shape.removeLast();
    return shape.join(QLatin1Char(' '));
}

// `table` of `database` (every table when empty) dumped into `file` by the
// task alone.
SqlDumpTask::Outcome dumpToFile(DatabaseBridge& bridge, const QString& database, const QString& table,
                                const QString& file)
{
    SqlDumpTask::Options options;
    options.database = database;
    options.table = table;
    options.filePath = file;
    return SqlDumpTask(bridge.acquireUse(), options, {}).run();
}

// A table of `rows` rows of 100 bytes: long enough to stop or break a
// dump in the middle.
bool createBigTable(AdminConnection& admin, int rows)
{
    return admin.exec(QStringLiteral("CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(100));"
                                     "INSERT INTO big SELECT seq, REPEAT('x', 100) FROM seq_1_to_%1")
                          .arg(rows));
}

} // namespace

// A scratch database `source` holding the dump fixture, an empty one
// `target` to restore into, and a connected `bridge`.
#define FIXTURE_SOURCE_AND_TARGET(source, target, bridge)                         \
    PELVOR_SCRATCH_DATABASE(source);                                              \
    ScratchDatabase target(QStringLiteral("restored"));                           \
    QVERIFY2(target.isValid(), qPrintable(target.error()));                       \
    QVERIFY2(create(source.admin()), qPrintable(source.admin().error()));        \
    auto bridge = PelvorTest::connectedBridge();                                  \
    QVERIFY(bridge)

void TestSqlDump::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The fixture with its programs (triggers, routines, an event, a view over
// a view named after it), dumped by the window and run back by the
// command-line client into a fresh database: every row, trigger, routine,
// event and view as it was.
void TestSqlDump::databaseDumpRestoresByteForByte()
{
    FIXTURE_SOURCE_AND_TARGET(source, target, bridge);
    QVERIFY2(createPrograms(source.admin()), qPrintable(source.admin().error()));

    DumpSqlDialog dialog(source.name(), QString(), bridge.get());
    QVERIFY(runDumpWindow(dialog, path(QStringLiteral("db.sql"))));
    const QString log = logOf(dialog);
    QVERIFY2(log.contains(QLatin1String("[DMP] Fetching table list...")), qPrintable(log));
    QVERIFY(log.contains(QLatin1String("[DMP] Calculating total rows...")));
    QVERIFY(log.indexOf(QLatin1String("[DMP] Dumping view: v'iew")) > log.indexOf(QLatin1String("[DMP] Dumping table: empty")));
    QVERIFY(log.contains(QLatin1String("[DMP] Finished successfully.")));
    // The main table's rows, the line-break table's three and the one of "log".
    QCOMPARE(valueOf(dialog, QStringLiteral("Processed:")), QString::number(mainTableRows() + 3 + 1));
    QCOMPARE(valueOf(dialog, QStringLiteral("Errors:")), QStringLiteral("0"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("100% - Dump SQL File"));

    const QByteArray script = readFile(path(QStringLiteral("db.sql")));
    QVERIFY(script.startsWith("/*\n Dump SQL File\n Host: "));
    // A line break of a name never reaches a comment line (it stays inside
    // backticks only).
    QVERIFY(script.contains("-- Table structure for line break\n"));
    QCOMPARE(script.count("line\nbreak"), script.count("`line\nbreak`"));

    const QString restored = PelvorTest::runWithCommandLineClient(path(QStringLiteral("db.sql")), target.name());
    QVERIFY2(restored.isEmpty(), qPrintable(restored));
    const QString difference = PelvorTest::compareFixture(source.admin(), source.name(), target.name());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const QString programs = PelvorTest::comparePrograms(source.admin(), source.name(), target.name());
    QVERIFY2(programs.isEmpty(), qPrintable(programs));
    // The restored view reads the restored table, not the source's.
    QVERIFY(target.admin().exec(QStringLiteral("DELETE FROM %1 WHERE id = 1").arg(quotedName(mainTable()))));
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quotedName(viewName()))),
             QByteArray::number(mainTableRows() - 1));
}

void TestSqlDump::tableDumpRestoresByteForByte()
{
    FIXTURE_SOURCE_AND_TARGET(source, target, bridge);

    QWidget viewer;
    auto* runner = new TableDumpRunner(source.name(), mainTable(), bridge.get(), &viewer);
    QSignalSpy status(runner, &TableDumpRunner::statusMessage);
    QSignalSpy finished(runner, &TableDumpRunner::finished);
    runner->startWithFile(path(QStringLiteral("t.sql")));
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().at(0).toString(),
             QStringLiteral("Table dumped successfully: %1 rows to t.sql").arg(mainTableRows()));

    const QByteArray script = readFile(path(QStringLiteral("t.sql")));
    QVERIFY(script.startsWith("SET NAMES utf8mb4;\n"));
    const QString restored = PelvorTest::runWithCommandLineClient(path(QStringLiteral("t.sql")), target.name());
    QVERIFY2(restored.isEmpty(), qPrintable(restored));
    const QString difference = PelvorTest::compareTables(source.admin(), source.name(), mainTable(), target.name());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSqlDump::fileShape_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("shape");

    // As many rows a statement as 1 MiB holds (88 303 of these).
    QTest::newRow("120 000 rows") << 120000 << "88303 | 31697";
    QTest::newRow("450 rows") << 450 << "| 450";
    QTest::newRow("no rows") << 0 << ""; // the CREATE TABLE text, then two empty lines
}

void TestSqlDump::fileShape()
{
    QFETCH(int, rows);
    QFETCH(QString, shape);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10))")));
    if (rows > 0)
        QVERIFY(db.admin().exec(QStringLiteral("INSERT INTO t SELECT seq, 'x' FROM seq_1_to_%1").arg(rows)));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    QWidget viewer;
    auto* runner = new TableDumpRunner(db.name(), QStringLiteral("t"), bridge.get(), &viewer);
    QSignalSpy status(runner, &TableDumpRunner::statusMessage);
    QSignalSpy finished(runner, &TableDumpRunner::finished);
    runner->startWithFile(path(QStringLiteral("t.sql")));
    QVERIFY(finished.wait(60000));
    QCOMPARE(status.value(0).value(0).toString(), QStringLiteral("Table dumped successfully: %1 rows to t.sql").arg(rows));
    QCOMPARE(status.value(0).value(1).toInt(), 0);

    const QByteArray script = readFile(path(QStringLiteral("t.sql")));
    QCOMPARE(insertShape(script), shape);
    QVERIFY(script.contains("-- Table structure for t\n-- ----------------------------\nDROP TABLE IF EXISTS `t`;\n"
                            "CREATE TABLE `t` ("));
    if (rows == 0)
        QVERIFY(script.contains(";\n\n\n\nSET FOREIGN_KEY_CHECKS = 1;")); // and the footer's own empty line
    QVERIFY(script.endsWith("SET SESSION sql_mode = @PELVOR_OLD_SQL_MODE;\n"));
}

// Every path that writes a name escapes it: a table named like a statement
// puts no statement of its own into the file.
void TestSqlDump::hostileNameStaysQuoted()
{
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase canary(QStringLiteral("canary"));
    ScratchDatabase target(QStringLiteral("restored"));
    QVERIFY2(canary.isValid() && target.isValid(), qPrintable(canary.error() + target.error()));
    const QString hostile = QStringLiteral("x`; DROP DATABASE `%1`; -- \n*/").arg(canary.name());
    QVERIFY(source.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY); INSERT INTO %1 VALUES (7)")
                                    .arg(quotedName(hostile))));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    DumpSqlDialog dialog(source.name(), QString(), bridge.get());
    QVERIFY(runDumpWindow(dialog, path(QStringLiteral("hostile.sql"))));
    const QString restored = PelvorTest::runWithCommandLineClient(path(QStringLiteral("hostile.sql")), target.name());
    QVERIFY2(restored.isEmpty(), qPrintable(restored));
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT id FROM %1").arg(quotedName(hostile))),
             QByteArray("7"));
    QCOMPARE(canary.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA"
                                                  " WHERE SCHEMA_NAME = %1")
                                       .arg(sqlNameLiteral(canary.name()))),
             QByteArray("1"));
}

void TestSqlDump::failuresKeepTheOldFile_data()
{
    QTest::addColumn<QString>("failure");

    QTest::newRow("view of a dropped table") << "broken view";
    QTest::newRow("folder that cannot be written") << "unwritable";
    QTest::newRow("disk full while the rows are written") << "full disk";
}

void TestSqlDump::failuresKeepTheOldFile()
{
    QFETCH(QString, failure);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1);"
                                           "CREATE TABLE gone (id INT); CREATE VIEW v AS SELECT id FROM gone;"
                                           "DROP TABLE gone")));
    QString file = path(QStringLiteral("old.sql"));
    const QByteArray old("-- the old dump\n");
    std::unique_ptr<PelvorTest::FileSizeLimit> disk;
    if (failure == QLatin1String("full disk")) {
        // Some 600 KB of rows against 40 KB that a file may take: the first
        // statement's write is taken in part, then refused.
        QVERIFY(db.admin().exec(QStringLiteral("DROP VIEW v; INSERT INTO t SELECT seq FROM seq_2_to_100000")));
        QVERIFY(writeFile(file, old));
    } else if (failure == QLatin1String("unwritable")) {
        // A "folder" that is a file: no user, root included, writes below it.
        QVERIFY(writeFile(path(QStringLiteral("not-a-folder")), old));
        file = path(QStringLiteral("not-a-folder/db.sql"));
    } else {
        QVERIFY(writeFile(file, old));
    }
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    DumpSqlDialog dialog(db.name(), QString(), bridge.get());
    if (failure == QLatin1String("full disk")) {
        disk = std::make_unique<PelvorTest::FileSizeLimit>(40 * 1024);
        QVERIFY(disk->isSet());
    }
    QVERIFY(!runDumpWindow(dialog, file));
    disk.reset();
    const QString log = logOf(dialog);
    QVERIFY2(!log.contains(QLatin1String("Finished successfully")), qPrintable(log));
    QCOMPARE(valueOf(dialog, QStringLiteral("Errors:")), QStringLiteral("1"));
    if (failure == QLatin1String("unwritable")) {
        QVERIFY2(log.contains(QLatin1String("Error: Cannot open file for writing: Not a directory.")), qPrintable(log));
        QCOMPARE(readFile(path(QStringLiteral("not-a-folder"))), old);
    } else if (failure == QLatin1String("full disk")) {
        QVERIFY2(log.contains(QStringLiteral("[DMP] Error: Cannot write the dump file: ")
                              + PelvorTest::FileSizeLimit::refusedText()),
                 qPrintable(log));
        QCOMPARE(readFile(file), old);
    } else {
        QVERIFY2(log.contains(QLatin1String("[DMP] Error: Cannot read view v: ")), qPrintable(log));
        QCOMPARE(readFile(file), old);
    }
    QCOMPARE(files().size(), 1); // no temporary file left
    QVERIFY(buttonOf(dialog, {QStringLiteral("Close")})->isEnabled());
}

// A session that dies while its rows stream must fail the dump: the rows
// read so far are not a table.
void TestSqlDump::killedSessionFailsTheDump()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(createBigTable(db.admin(), 200000));
    const QByteArray old("-- the old dump\n");
    QVERIFY(writeFile(path(QStringLiteral("big.sql")), old));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    // The dump's own session, found by what it reads.
    AdminConnection killer;
    bool killed = false;
    SqlDumpTask::Callbacks callbacks;
    callbacks.rowsWritten = [&](qint64) {
        if (!killed)
            killed = killer.exec(QStringLiteral("KILL %1").arg(QString::fromLatin1(killer.scalar(readingBig(db.name())))));
    };
    SqlDumpTask::Options options;
    options.database = db.name();
    options.table = QStringLiteral("big");
    options.filePath = path(QStringLiteral("big.sql"));
    SqlDumpTask task(bridge->acquireUse(), options, {}, callbacks);
    const SqlDumpTask::Outcome outcome = task.run();
    QVERIFY2(killed, qPrintable(killer.error()));
    QCOMPARE(int(outcome.status), int(SqlDumpTask::Outcome::Status::Failed));
    QVERIFY2(outcome.error.startsWith(QLatin1String("Cannot read the rows of table big: ")), qPrintable(outcome.error));
    // The reason follows.
    QVERIFY2(QRegularExpression(QStringLiteral("^Cannot read the rows of table big: .*(Lost connection|gone away|"
                                               "Connection was killed)"))
                 .match(outcome.error)
                 .hasMatch(),
             qPrintable(outcome.error));
    QVERIFY(outcome.rows < 200000);
    QCOMPARE(readFile(path(QStringLiteral("big.sql"))), old);
}

void TestSqlDump::stopHalfWayLeavesNoFileAndAFreeSession()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(createBigTable(db.admin(), 200000));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    SqlDumpTask* running = nullptr;
    QElapsedTimer sinceStop;
    SqlDumpTask::Callbacks callbacks;
    callbacks.rowsWritten = [&](qint64 rows) {
        if (rows >= 1000 && !sinceStop.isValid()) {
            sinceStop.start();
            running->requestStop();
        }
    };
    SqlDumpTask::Options options;
    options.database = db.name();
    options.filePath = path(QStringLiteral("half.sql"));
    SqlDumpTask task(bridge->acquireUse(), options, {}, callbacks);
    running = &task;
    const SqlDumpTask::Outcome outcome = task.run();
    QCOMPARE(int(outcome.status), int(SqlDumpTask::Outcome::Status::Stopped));
    QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY(outcome.rows < 200000);
    QVERIFY(!QFile::exists(path(QStringLiteral("half.sql"))));
    QCOMPARE(files(), QStringList());

    // The dump's statement ended with it, and the connection answers at once.
    QVERIFY(db.admin().scalar(readingBig(db.name())).isNull());
    QCOMPARE(bridge->programSession()->executeScalar(QStringLiteral("SELECT 1")), QVariant(QStringLiteral("1")));
    QCOMPARE(PelvorTest::userValue(*bridge->userSession(), QStringLiteral("SELECT 1")), QVariant(QStringLiteral("1")));
}

// While the dump runs, Close reads "Stop" and stops it; closing the window
// otherwise (Escape here) stops it too and waits for the task before the
// window goes.
void TestSqlDump::windowStopsAndWaitsForItsTask()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(createBigTable(db.admin(), 300000));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    for (const bool escape : {false, true}) {
        const QString file = path(escape ? QStringLiteral("esc.sql") : QStringLiteral("stop.sql"));
        auto* dialog = new DumpSqlDialog(db.name(), QStringLiteral("big"), bridge.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<DumpSqlDialog> alive = dialog;
        QSignalSpy finished(dialog, &DumpSqlDialog::dumpFinished);
        dialog->show();
        dialog->startDump(file);
        QPushButton* stop = buttonOf(*dialog, {QStringLiteral("Stop")});
        QVERIFY(stop);
        // At the first progress shown, while most of the rows are still to come.
        bool wasRunning = false;
        QProgressBar* bar = dialog->findChild<QProgressBar*>();
        connect(bar, &QProgressBar::valueChanged, dialog, [&, dialog, stop] {
            if (wasRunning || bar->value() == 0)
                return;
            wasRunning = dialog->isRunning();
            if (escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                stop->click();
        });
        if (escape) {
            QTRY_VERIFY_WITH_TIMEOUT(!alive, 30000); // deleted once its task had ended
            QVERIFY(wasRunning);
            QVERIFY(finished.isEmpty() || !finished.first().first().toBool());
        } else {
            QVERIFY(finished.wait(30000));
            QVERIFY(wasRunning);
            QCOMPARE(finished.first().first().toBool(), false);
            QVERIFY(logOf(*dialog).contains(QLatin1String("[DMP] Stopped after ")));
            QCOMPARE(stop->text(), QStringLiteral("Close"));
            delete dialog;
        }
        QVERIFY(!QFile::exists(file));
    }
    QCOMPARE(bridge->programSession()->executeScalar(QStringLiteral("SELECT 2")), QVariant(QStringLiteral("2")));
}

void TestSqlDump::dataTabCancelKeepsNoFile()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(createBigTable(db.admin(), 300000));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    QWidget viewer;
    viewer.show();
    auto* runner = new TableDumpRunner(db.name(), QStringLiteral("big"), bridge.get(), &viewer);
    QSignalSpy status(runner, &TableDumpRunner::statusMessage);
    QSignalSpy finished(runner, &TableDumpRunner::finished);
    runner->startWithFile(path(QStringLiteral("big.sql")));
    auto* progress = viewer.findChild<QProgressDialog*>();
    QVERIFY(progress);
    QVERIFY(progress->isModal());
    QCOMPARE(progress->labelText(), QStringLiteral("Dumping data..."));
    // Cancel at the first progress shown, while most rows are still to come.
    QProgressBar* bar = progress->findChild<QProgressBar*>();
    QPushButton* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    connect(bar, &QProgressBar::valueChanged, progress, [cancel](int value) {
        if (value > 0 && cancel->isEnabled())
            cancel->click();
    });
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(status.value(0).value(0).toString(), QStringLiteral("Dump cancelled."));
    QVERIFY(!QFile::exists(path(QStringLiteral("big.sql"))));
}

// The data tab's dump asks for its file in the folder of the last dump and
// remembers the new one; a cancelled question writes nothing, and failures
// are told in a box, never as a status message of success.
void TestSqlDump::dataTabAsksForTheFileAndReportsFailures()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1), (2);"
                                           "CREATE TABLE gone (id INT); CREATE VIEW v AS SELECT id FROM gone;"
                                           "DROP TABLE gone")));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("last")));
    AppSettings::windowScope().setValue(AppSettings::lastDumpFolderKey, path(QStringLiteral("last")));
    QVERIFY(writeFile(path(QStringLiteral("not-a-folder")), "x"));

    struct Case
    {
        QString table;
        QString answer; // empty: the question is cancelled
        bool success;
        QString status;
        QString box;
    };
    const QList<Case> cases = {
        {QStringLiteral("t"), QString(), false, QString(), QString()},
        {QStringLiteral("v"), path(QStringLiteral("v.sql")), false, QString(),
         QStringLiteral("Failed to query table.\nCannot read view v: ")},
        {QStringLiteral("t"), path(QStringLiteral("t.sql")), true,
         QStringLiteral("Table dumped successfully: 2 rows to t.sql"), QString()},
        {QStringLiteral("t"), path(QStringLiteral("not-a-folder/t.sql")), false, QString(),
         QStringLiteral("Cannot create dump file.")},
    };
    for (const Case& c : cases) {
        QWidget viewer;
        viewer.show();
        ModalResponder responder;
        if (!c.answer.isEmpty())
            responder.queueFilePath(c.answer);
        const QString folderBefore = AppSettings::windowScope().value(AppSettings::lastDumpFolderKey).toString();
        auto* runner = new TableDumpRunner(db.name(), c.table, bridge.get(), &viewer);
        QSignalSpy status(runner, &TableDumpRunner::statusMessage);
        QSignalSpy finished(runner, &TableDumpRunner::finished);
        runner->start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished.first().first().toBool(), c.success);

        const ModalResponder::Seen question = responder.seen().value(0);
        QCOMPARE(question.title, QStringLiteral("Dump SQL File"));
        QCOMPARE(question.value, QDir(folderBefore).filePath(c.table + QStringLiteral(".sql")));
        QCOMPARE(question.filters, QStringList{QStringLiteral("SQL Files (*.sql)")});
        const QString remembered = AppSettings::windowScope().value(AppSettings::lastDumpFolderKey).toString();
        QCOMPARE(remembered, c.answer.isEmpty() ? folderBefore : QFileInfo(c.answer).absolutePath());

        QCOMPARE(status.value(0).value(0).toString(), c.status);
        if (c.box.isEmpty()) {
            QCOMPARE(responder.count(), 1);
        } else {
            QCOMPARE(responder.count(), 2);
            QCOMPARE(responder.last().title, QStringLiteral("Error"));
            QCOMPARE(responder.last().icon, QMessageBox::Critical);
            QVERIFY2(responder.last().text.startsWith(c.box), qPrintable(responder.last().text));
        }
        if (!c.answer.isEmpty() && !c.success)
            QVERIFY(!QFile::exists(c.answer));
    }
    QVERIFY(readFile(path(QStringLiteral("t.sql"))).contains("INSERT INTO `t` (`id`) VALUES (1),(2);"));
}

// The data tab's own button runs the table dump and passes its message on
// to the window's status bar.
void TestSqlDump::dataTabButtonDumpsItsTable()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                           "INSERT INTO t VALUES (1, 'a'), (2, NULL), (3, 'c')")));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    DataTableViewer viewer(db.name(), QStringLiteral("t"), bridge.get());
    viewer.show();
    QSignalSpy status(&viewer, &DataTableViewer::statusMessage);
    QToolButton* dump = nullptr;
    for (QToolButton* button : viewer.findChildren<QToolButton*>()) {
        if (button->text() == QLatin1String("Dump SQL File"))
            dump = button;
    }
    QVERIFY(dump);
    QVERIFY(dump->isEnabled());

    ModalResponder responder;
    responder.queueFilePath(path(QStringLiteral("t.sql")));
    dump->click();
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty()
                                 && status.last().first().toString().startsWith(QLatin1String("Table dumped")),
                             30000);
    QCOMPARE(status.last().first().toString(), QStringLiteral("Table dumped successfully: 3 rows to t.sql"));
    QCOMPARE(responder.last().className, QStringLiteral("QFileDialog"));
    QVERIFY(readFile(path(QStringLiteral("t.sql"))).contains("INSERT INTO `t` (`id`, `v`) VALUES (1,'a'),(2,NULL),(3,'c');"));
}

// A FLOAT is written as the shortest text of its stored value, not the
// server's six digits of it (16777216 was "16777200", 1.2345678 "1.23457"),
// so that the program's script reader and the command-line client both put
// back every value to its last bit.
void TestSqlDump::floatComesBackAsStored_data()
{
    QTest::addColumn<bool>("client");
    QTest::newRow("run back by the client") << true;
    QTest::newRow("run back by the program") << false;
}

void TestSqlDump::floatComesBackAsStored()
{
    QFETCH(bool, client);
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("floats"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    QVERIFY2(source.admin().exec(QStringLiteral(
                 "CREATE TABLE f (id INT PRIMARY KEY, v FLOAT, u FLOAT UNSIGNED, p FLOAT(7,4));"
                 "INSERT INTO f VALUES (1, 16777216, 1.2345678, 1.2346), (2, 1.2345678, 123456792, -0.0001),"
                 " (3, 123456792, 3.4028234e38, 999.9999), (4, -7.654321e-12, 1.1754944e-38, NULL),"
                 " (5, 0.1, 98765.43, 0), (6, NULL, 0, 1)")),
             qPrintable(source.admin().error()));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    const QString file = path(QStringLiteral("f.sql"));
    const SqlDumpTask::Outcome dumped = dumpToFile(*bridge, source.name(), QStringLiteral("f"), file);
    QVERIFY2(dumped.status == SqlDumpTask::Outcome::Status::Finished, qPrintable(dumped.error));
    const QByteArray script = readFile(file);
    QVERIFY2(script.contains("(1,16777216,1.2345678,1.2346),(2,1.2345678,123456792,"), script.constData());

    if (client) {
        const QString restored = PelvorTest::runWithCommandLineClient(file, target.name());
        QVERIFY2(restored.isEmpty(), qPrintable(restored));
    } else {
        const SqlScriptTask::Outcome restored =
            SqlScriptTask(bridge->acquireUse(), SqlScriptTask::Mode::Restore, target.name(), file, {}).run();
        QVERIFY2(restored.status == SqlScriptTask::Outcome::Status::Finished && restored.committed, qPrintable(restored.error));
    }
    // Every bit: the stored FLOATs as DOUBLEs show them whole.
    const QString values = QStringLiteral("SELECT GROUP_CONCAT(id, ':', IFNULL(CAST(v AS DOUBLE), 'n'), ':',"
                                          " CAST(u AS DOUBLE), ':', IFNULL(CAST(p AS DOUBLE), 'n') ORDER BY id) FROM %1.f");
    QCOMPARE(target.admin().scalar(values.arg(target.quotedName())), source.admin().scalar(values.arg(source.quotedName())));
}

// Every table as it was when the dump began: a row another session adds to
// a table the dump has yet to read, and a row it deletes there, are as they
// were at the start.
void TestSqlDump::readsOneMoment()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY, v VARCHAR(10));"
                                           "CREATE TABLE b (id INT PRIMARY KEY, v VARCHAR(10));"
                                           "INSERT INTO a VALUES (1, 'a1'), (2, 'a2');"
                                           "INSERT INTO b VALUES (1, 'b1'), (2, 'b2')")));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    AdminConnection other(db.name());
    bool changed = false;
    SqlDumpTask::Callbacks callbacks;
    callbacks.relationStarted = [&](int index, int, const QString& name) {
        // Between the tables: a has been written, b not yet.
        if (index == 1 && name == QLatin1String("b"))
            changed = other.exec(QStringLiteral("INSERT INTO b VALUES (3, 'later'); DELETE FROM b WHERE id = 2;"
                                                "INSERT INTO a VALUES (3, 'later')"));
    };
    SqlDumpTask::Options options;
    options.database = db.name();
    options.filePath = path(QStringLiteral("moment.sql"));
    const SqlDumpTask::Outcome outcome = SqlDumpTask(bridge->acquireUse(), options, {}, callbacks).run();
    QVERIFY2(outcome.status == SqlDumpTask::Outcome::Status::Finished, qPrintable(outcome.error));
    QVERIFY2(changed, qPrintable(other.error()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM b")), QByteArray("b1,later"));
    const QByteArray dump = readFile(options.filePath);
    QVERIFY2(dump.contains("INSERT INTO `a` (`id`, `v`) VALUES (1,'a1'),(2,'a2');"), dump.constData());
    QVERIFY2(dump.contains("INSERT INTO `b` (`id`, `v`) VALUES (1,'b1'),(2,'b2');"), dump.constData());
    QVERIFY2(!dump.contains("later"), dump.constData());
}

// When the server takes no further session for the account (its limit is
// reached by the connection's own), the dump says so and writes nothing:
// it never runs on the user's session instead.
void TestSqlDump::refusedSessionIsSaid()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1)")));
    const PelvorTest::LimitedAccount account(db, 2);
    QVERIFY2(account.isCreated(), qPrintable(account.error()));
    DatabaseBridge bridge;
    // The program's session and the user's: the account's two.
    QString error;
    QVERIFY2(account.connectWithUserSession(bridge, db.name(), &error), qPrintable(error));
    QVERIFY(bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT 1")).error.isEmpty());
    QCOMPARE(account.connectionCount(), 2);

    DumpSqlDialog dialog(db.name(), QStringLiteral("t"), &bridge);
    QSignalSpy finished(&dialog, &DumpSqlDialog::dumpFinished);
    dialog.show();
    const QString file = path(QStringLiteral("refused.sql"));
    dialog.startDump(file);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), false);
    const QString log = logOf(dialog);
    QVERIFY2(log.contains(QLatin1String("Could not open a connection of its own for the task: "))
                 && log.contains(QLatin1String("max_user_connections")),
             qPrintable(log));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(files(), QStringList());
}

// On a server whose zone is New York (the zone every session of the dump
// starts in), a TIMESTAMP column's DEFAULT is written as the UTC text of
// its instant, as the file's time_zone '+00:00' reads it: run back by the
// program and by the command-line client, each default is the same instant
// (one of them in the hour New York repeats in autumn), and a row inserted
// after the restore takes it.
void TestSqlDump::timestampDefaultsKeepTheirInstant_data()
{
    QTest::addColumn<QString>("table"); // empty: the whole database
    QTest::addColumn<int>("mode");      // SqlScriptTask::Mode that runs it back
    QTest::newRow("a database's dump, executed") << QString() << int(SqlScriptTask::Mode::Execute);
    QTest::newRow("a table's dump, restored") << QStringLiteral("ts") << int(SqlScriptTask::Mode::Restore);
}

void TestSqlDump::timestampDefaultsKeepTheirInstant()
{
    PELVOR_REQUIRE_ALONE("tst_sqldump_server_zone");
    QFETCH(QString, table);
    QFETCH(int, mode);
    const QString zone = QStringLiteral("America/New_York");
    QString error;
    QVERIFY2(PelvorTest::loadTimeZone(zone, &error), qPrintable(error));
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("zone_target"));
    ScratchDatabase byClient(QStringLiteral("zone_client"));
    QVERIFY2(target.isValid() && byClient.isValid(), qPrintable(target.error() + byClient.error()));
    QVERIFY2(source.admin().exec(QStringLiteral(
                 "SET time_zone = '+00:00';"
                 "CREATE TABLE ts (id INT PRIMARY KEY, a TIMESTAMP NOT NULL DEFAULT '2020-06-01 12:00:00',"
                 " b TIMESTAMP(6) NULL DEFAULT '2020-11-01 05:30:00.5');"
                 "INSERT INTO ts (id) VALUES (1)")),
             qPrintable(source.error()));

    const PelvorTest::ServerGlobal newSessionsZone(QStringLiteral("time_zone"), sqlNameLiteral(zone));
    QVERIFY2(newSessionsZone.isSet(), qPrintable(newSessionsZone.error()));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);
    QCOMPARE(bridge->programSession()->executeScalar(QStringLiteral("SELECT @@SESSION.time_zone")).toString(), zone);

    const QString file = path(QStringLiteral("zone.sql"));
    const SqlDumpTask::Outcome dumped = dumpToFile(*bridge, source.name(), table, file);
    QVERIFY2(dumped.status == SqlDumpTask::Outcome::Status::Finished, qPrintable(dumped.error));
    const SqlScriptTask::Outcome ran =
        SqlScriptTask(bridge->acquireUse(), SqlScriptTask::Mode(mode), target.name(), file, {}).run();
    QVERIFY2(ran.status == SqlScriptTask::Outcome::Status::Finished && ran.committed && ran.counts.failed == 0,
             qPrintable(ran.error + ran.failures.value(0).error));
    const QString client = PelvorTest::runWithCommandLineClient(file, byClient.name());
    QVERIFY2(client.isEmpty(), qPrintable(client));

    // The defaults as UTC texts, and the instants of the dumped row and of
    // one inserted now.
    const QString defaults = QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME, '=', IFNULL(COLUMN_DEFAULT, 'none')"
                                            " ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS"
                                            " WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 'ts'");
    const QString insert = QStringLiteral("INSERT INTO %1.ts (id) VALUES (2)");
    const QString instants = QStringLiteral("SELECT GROUP_CONCAT(id, '=', UNIX_TIMESTAMP(a), '/', UNIX_TIMESTAMP(b)"
                                            " ORDER BY id) FROM %1.ts");
    QVERIFY(source.admin().exec(QStringLiteral("SET time_zone = '+00:00'") + QLatin1Char(';')
                                + insert.arg(source.quotedName())));
    const QByteArray expected = "1=1591012800/1604208600.500000,2=1591012800/1604208600.500000";
    QCOMPARE(source.admin().scalar(instants.arg(source.quotedName())), expected);
    for (ScratchDatabase* restored : {&target, &byClient}) {
        AdminConnection& admin = restored->admin();
        QVERIFY(admin.exec(QStringLiteral("SET time_zone = '+00:00'")));
        QCOMPARE(admin.scalar(defaults.arg(sqlNameLiteral(restored->name()))),
                 source.admin().scalar(defaults.arg(sqlNameLiteral(source.name()))));
        QVERIFY2(admin.exec(insert.arg(restored->quotedName())), qPrintable(admin.error()));
        QCOMPARE(admin.scalar(instants.arg(restored->quotedName())), expected);
    }
}

// On a server that takes packets of 128 KiB, a row whose INSERT statement
// is longer (a BLOB's hex digits; the row itself fits as the server sends
// it) is named with the limit in the dump window's log and in the data
// tab's box; running the file stops at that statement, says why, and does
// not invite a second run that fails the same way. A dump whose statements
// fit runs back whole, sent in texts the server takes. (Runs alone: the
// limit is the server's default, which every new session starts with.)
void TestSqlDump::packetLimitIsNamed()
{
    PELVOR_REQUIRE_ALONE("tst_sqldump_packet_limit");
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("packet_target"));
    ScratchDatabase fits(QStringLiteral("packet_fits"));
    QVERIFY2(target.isValid() && fits.isValid(), qPrintable(target.error() + fits.error()));
    QVERIFY2(source.admin().exec(QStringLiteral("CREATE TABLE big (id INT PRIMARY KEY, b MEDIUMBLOB);"
                                                "INSERT INTO big VALUES (1, REPEAT(X'FF', 100000)), (2, X'00');"
                                                "CREATE TABLE r (id INT PRIMARY KEY, v VARCHAR(100));"
                                                "INSERT INTO r SELECT seq, REPEAT('r', 100) FROM seq_1_to_3000")),
             qPrintable(source.error()));
    const PelvorTest::ServerGlobal packet(QStringLiteral("max_allowed_packet"), QStringLiteral("131072"));
    QVERIFY2(packet.isSet(), qPrintable(packet.error()));
    auto bridge = PelvorTest::connectedBridge();
    QVERIFY(bridge);

    // A dump whose statements fit, each close to the limit: it runs back.
    const QString fitsFile = path(QStringLiteral("fits.sql"));
    const SqlDumpTask::Outcome dumped = dumpToFile(*bridge, source.name(), QStringLiteral("r"), fitsFile);
    QVERIFY2(dumped.status == SqlDumpTask::Outcome::Status::Finished && dumped.warnings.isEmpty(),
             qPrintable(dumped.error + dumped.warnings.join(QLatin1Char('\n'))));
    ExecuteSqlDialog fitsRun(fits.name(), bridge.get());
    QSignalSpy fitsEnd(&fitsRun, &ExecuteSqlDialog::executionFinished);
    fitsRun.show();
    fitsRun.startExecution(fitsFile);
    QVERIFY(fitsEnd.wait(120000));
    QVERIFY2(fitsEnd.first().first().toBool(), qPrintable(PelvorTest::logText(fitsRun)));
    const QString rows = PelvorTest::compareTables(source.admin(), source.name(), QStringLiteral("r"), fits.name());
    QVERIFY2(rows.isEmpty(), qPrintable(rows));

    DumpSqlDialog dialog(source.name(), QString(), bridge.get());
    const QString file = path(QStringLiteral("packet.sql"));
    QVERIFY(runDumpWindow(dialog, file));
    const qsizetype longest = PelvorTest::longestInsert(readFile(file), QStringLiteral("big"));
    QVERIFY(longest > 200000);
    const QString warning = QStringLiteral("Table `big` has a row whose INSERT statement is %1 bytes long, more than "
                                           "the server's max_allowed_packet of 131072 bytes: a server refuses that "
                                           "statement, and running this file stops there, unless its "
                                           "max_allowed_packet is at least %2 bytes.")
                                .arg(longest)
                                .arg(longest + 1);
    const QString log = logOf(dialog);
    QVERIFY2(log.contains(QStringLiteral("[DMP] Warning: ") + warning), qPrintable(log));
    QCOMPARE(log.count(QLatin1String("[DMP] Warning: ")), 1);
    QVERIFY(log.contains(QLatin1String("[DMP] Finished with 1 warning(s): see above.")));

    ExecuteSqlDialog execution(target.name(), bridge.get());
    QSignalSpy executed(&execution, &ExecuteSqlDialog::executionFinished);
    execution.show();
    execution.startExecution(file);
    QVERIFY(executed.wait(120000));
    QCOMPARE(executed.first().first().toBool(), false);
    const QString ran = PelvorTest::logText(execution);
    QVERIFY2(ran.contains(QStringLiteral("bytes long, more than the server's max_allowed_packet of 131072 bytes: the "
                                         "server refused it and closed the connection"))
                 && ran.contains(QStringLiteral("Running the file again stops at the same statement until the "
                                                "server's max_allowed_packet is at least %1 bytes")
                                     .arg(longest + 1))
                 && ran.contains(QStringLiteral("is %1 bytes long").arg(longest)),
             qPrintable(ran));

    // The data tab's dump of the table says so in a box.
    QWidget viewer;
    viewer.show();
    ModalResponder responder;
    auto* runner = new TableDumpRunner(source.name(), QStringLiteral("big"), bridge.get(), &viewer);
    QSignalSpy finished(runner, &TableDumpRunner::finished);
    runner->startWithFile(path(QStringLiteral("big.sql")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Dump Warning"));
    QCOMPARE(responder.last().text, QStringLiteral("Table dumped: 2 rows to big.sql.\n\n") + warning);
}

PELVOR_TEST_MAIN(TestSqlDump)
#include "tst_sqldump.moc"
