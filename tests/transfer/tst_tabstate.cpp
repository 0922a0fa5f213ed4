#include "testmain.h"

#include "bridgefixture.h"
#include "modalresponder.h"
#include "taskrecorder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "mainwindow/tableclipboarddocument.h"
#include "mainwindow/tablecopytask.h"
#include "mainwindow/tablepastetask.h"
#include "sqltext/sqlquoting.h"
#include "transfer/backupdialog.h"
#include "transfer/exporttask.h"
#include "transfer/importtask.h"
#include "transfer/sqldumptask.h"
#include "transfer/sqlscripttask.h"

#include <QFile>
#include <QFuture>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <functional>

using PelvorTest::ModalResponder;
using PelvorTest::ScratchDatabase;

// What a user leaves in a query tab (the user's session: a character set,
// a row limit, a temporary table in place of a table, an open transaction,
// frozen tables, a time zone, autocommit off) never reaches what the long
// tasks read or write on their own sessions: every file holds every row
// with its exact bytes, every write lands as it should and commits nothing
// of the tab's, and the tab's state is still there afterwards. Writes that
// meet the tab's locks wait until the tab lets go.
class TestTabState : public QObject
{
    Q_OBJECT

private slots:
    void filesHoldTheServersRows_data();
    void filesHoldTheServersRows();
    void writesLandAsTheyShould_data();
    void writesLandAsTheyShould();
};

namespace {

// The rows of t, as the fixture makes them: é and an emoji in a utf8mb4
// column, bytes in a VARBINARY column after two others, a TIMESTAMP.
const QByteArray fixture =
    "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20) CHARACTER SET utf8mb4, ts TIMESTAMP NULL, b VARBINARY(8));"
    "SET time_zone = '+00:00';"
    "INSERT INTO t VALUES (1, _utf8mb4 X'C3A9', '2024-01-01 12:00:00', X'00FF'),"
    " (2, _utf8mb4 X'F09F9880', '2024-01-01 12:00:00', NULL), (3, 'row3', '2024-01-01 12:00:00', X'41'),"
    " (4, 'row4', '2024-01-01 12:00:00', NULL), (5, 'row5', '2024-01-01 12:00:00', NULL);"
    "SET time_zone = DEFAULT";

// Every row of a table, compared by bytes and instants.
QString fingerprintOf(const QString& table, const QString& where = QStringLiteral("1"))
{
    return QStringLiteral("SELECT GROUP_CONCAT(id, ':', IFNULL(HEX(v), 'N'), ':', IFNULL(UNIX_TIMESTAMP(ts), 'N'), ':',"
                          " IFNULL(HEX(b), 'N') ORDER BY id) FROM %1 WHERE %2")
        .arg(table, where);
}

// A state a query tab leaves: the statements that make it, the statement
// that ends it (empty: nothing to end), and a probe whose answer on the
// user's session shows it is still there.
struct TabState
{
    QStringList statements;
    QString release;
    QString probe;
    bool freezesTable = false; // a write to t must wait for the release
};

QMap<QString, TabState> tabStates()
{
    return {
        {QStringLiteral("SET NAMES latin1"),
         {{QStringLiteral("SET NAMES latin1")}, QString(), QStringLiteral("SELECT @@character_set_results")}},
        {QStringLiteral("sql_select_limit = 2"),
         {{QStringLiteral("SET SESSION sql_select_limit = 2")}, QString(), QStringLiteral("SELECT @@sql_select_limit")}},
        {QStringLiteral("temporary table shadowing t"),
         {{QStringLiteral("CREATE TEMPORARY TABLE t AS SELECT * FROM t"), QStringLiteral("DELETE FROM t WHERE id > 1")},
          QString(),
          QStringLiteral("SELECT GROUP_CONCAT(id) FROM t WHERE id <= 6")}},
        {QStringLiteral("uncommitted DELETE"),
         {{QStringLiteral("START TRANSACTION"), QStringLiteral("DELETE FROM t WHERE id IN (3, 4)")},
          QStringLiteral("ROLLBACK"),
          QStringLiteral("SELECT GROUP_CONCAT(id) FROM t WHERE id <= 6")}},
        {QStringLiteral("FLUSH TABLES FOR EXPORT"),
         {{QStringLiteral("FLUSH TABLES t FOR EXPORT")}, QStringLiteral("UNLOCK TABLES"), QString(), true}},
        {QStringLiteral("SET time_zone"),
         {{QStringLiteral("SET time_zone = '+09:00'")}, QString(), QStringLiteral("SELECT CAST(ts AS CHAR) FROM t WHERE id = 1")}},
        {QStringLiteral("autocommit = 0"),
         {{QStringLiteral("SET autocommit = 0"), QStringLiteral("INSERT INTO t VALUES (6, 'row6', NULL, NULL)")},
          QStringLiteral("ROLLBACK"),
          QStringLiteral("SELECT GROUP_CONCAT(id) FROM t WHERE id <= 6")}},
    };
}

// One row per operation and tab state.
void addOperationRows(const QStringList& operations)
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("state");
    const QStringList states = tabStates().keys();
    for (const QString& operation : operations) {
        for (const QString& state : states)
            QTest::addRow("%s, %s", qPrintable(operation), qPrintable(state)) << operation << state;
    }
}

// A connection as the window has it, with the tab's state on its user
// session.
struct TabConnection
{
    std::unique_ptr<DatabaseBridge> bridge;
    TabState state;
    QString probed;

    bool open(const QString& database, const QString& stateName)
    {
        bridge = PelvorTest::connectedBridge(database);
        state = tabStates().value(stateName);
        if (!bridge || !bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("USE ") + quotedName(database))).error.isEmpty())
            return false;
        for (const QString& statement : std::as_const(state.statements)) {
            if (!bridge->userSession()->executeNativeQuerySync(UserSql(statement)).error.isEmpty())
                return false;
        }
        probed = probe();
        return true;
    }

    QString probe()
    {
        if (state.probe.isEmpty())
            return QString();
        const QueryResult result = bridge->userSession()->executeNativeQuerySync(UserSql(state.probe));
        return result.error.isEmpty() ? result.rows.value(0).value(0).toString() : result.error;
    }

    bool release()
    {
        return state.release.isEmpty() || bridge->userSession()->executeNativeQuerySync(UserSql(state.release)).error.isEmpty();
    }
};

// Whether a statement on `database` (other than the tab's) waits for a
// lock the tab may hold: a metadata lock, or a row lock of InnoDB. Other
// waits are not the tab's: a database dump's read of information_schema's
// ROUTINES and EVENTS waits for the table-level lock of mysql.proc and
// mysql.event while another test writes them (a CREATE PROCEDURE, any
// DROP DATABASE).
bool somethingWaits(PelvorTest::AdminConnection& admin, const QString& database, qulonglong tabSession)
{
    const QString mine = QStringLiteral("(p.DB = %1 OR p.INFO LIKE %2) AND p.ID <> %3 AND p.ID <> CONNECTION_ID()")
                             .arg(sqlNameLiteral(database), sqlNameLiteral(QLatin1Char('%') + database + QLatin1Char('%')))
                             .arg(tabSession);
    return admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST p WHERE %1 AND"
                                       " (p.STATE LIKE 'Waiting for % metadata lock' OR p.ID IN (SELECT trx_mysql_thread_id FROM"
                                       " information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT'))")
                            .arg(mine))
        != "0";
}

// Runs `operation` on a worker; when it waits for a lock of the tab's, the
// tab lets go (as the user would), and the operation goes on. Returns its
// text (empty: it did what it should) and whether it waited.
struct Ran
{
    QString error;
    bool waited = false;
    bool finished = false;
};

Ran runBesideTheTab(TabConnection& tab, PelvorTest::AdminConnection& admin, const QString& database,
                    const std::function<QString()>& operation)
{
    Ran ran;
    const qulonglong tabSession = tab.bridge->userSession()->serverSessionId();
    QFuture<QString> future = QtConcurrent::run(operation);
    ran.finished = QTest::qWaitFor(
        [&] {
            if (future.isFinished())
                return true;
            if (!ran.waited && somethingWaits(admin, database, tabSession)) {
                ran.waited = true;
                tab.release();
            }
            return false;
        },
        120000);
    if (ran.finished)
        ran.error = future.result();
    return ran;
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The sheet's XML of a workbook (its text cells are written inline).
QByteArray sheetOf(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile; sys.stdout.buffer.write("
                                 "zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml'))"),
                  path});
    python.waitForFinished(30000);
    return python.readAllStandardOutput();
}

QString exportInto(DatabaseBridge& bridge, const QString& database, ExportRequest::Format format, const QString& path)
{
    ExportRequest request;
    request.format = format;
    request.path = path;
    request.database = database;
    request.table = QStringLiteral("t");
    request.columns = QStringList{QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("ts"), QStringLiteral("b")};
    PelvorTest::TaskRecorder recorded;
    const ExportOutcome outcome = ExportTask(bridge.acquireUse(), request, recorded.reports()).run();
    return outcome.kind == ExportOutcome::Finished ? QString() : outcome.error;
}

QString dumpInto(DatabaseBridge& bridge, const QString& database, const QString& table, const QString& path)
{
    SqlDumpTask::Options options;
    options.database = database;
    options.table = table;
    options.filePath = path;
    const SqlDumpTask::Outcome outcome = SqlDumpTask(bridge.acquireUse(), options, {}).run();
    return outcome.status == SqlDumpTask::Outcome::Status::Finished ? QString() : outcome.error;
}

QByteArray copyOf(DatabaseBridge& bridge, const QString& database, QString* error)
{
    const TableCopyTask::Result copied = TableCopyTask(bridge.acquireUse(), database, {QStringLiteral("t")}).run();
    *error = copied.error;
    return copied.document;
}

} // namespace

// Each file the program writes of t while a tab holds its state: the dumps
// and the backup, the three exports and the table clipboard document.
void TestTabState::filesHoldTheServersRows_data()
{
    addOperationRows({QStringLiteral("database dump"), QStringLiteral("table dump"), QStringLiteral("backup"),
                      QStringLiteral("CSV export"), QStringLiteral("JSON export"), QStringLiteral("workbook export"),
                      QStringLiteral("Copy Table")});
}

void TestTabState::filesHoldTheServersRows()
{
    QFETCH(QString, operation);
    QFETCH(QString, state);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromUtf8(fixture)), qPrintable(db.error()));
    // The instant as the program's own sessions read it (the server's zone).
    const QByteArray instant = db.admin().scalar(QStringLiteral("SELECT CAST(ts AS CHAR) FROM %1.t WHERE id = 3").arg(db.quotedName()));
    TabConnection tab;
    QVERIFY2(tab.open(db.name(), state), qPrintable(tab.bridge ? tab.bridge->userSession()->lastError() : QString()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out"));

    QByteArray bytes;
    QString error;
    if (operation == QLatin1String("backup")) {
        // Through the window, as the user makes one.
        ModalResponder responder;
        BackupDialog dialog(db.name(), QStringLiteral("Server"), tab.bridge.get());
        dialog.show();
        dialog.handleNewBackup();
        QVERIFY(responder.waitForCount(1, 120000));
        QCOMPARE(responder.last().text, QStringLiteral("Backup completed successfully."));
        bytes = readBytes(dialog.findChild<QListWidget*>()->item(0)->data(Qt::UserRole).toString());
    } else {
        const Ran ran = runBesideTheTab(tab, db.admin(), db.name(), [&]() -> QString {
            if (operation == QLatin1String("database dump"))
                return dumpInto(*tab.bridge, db.name(), QString(), path);
            if (operation == QLatin1String("table dump"))
                return dumpInto(*tab.bridge, db.name(), QStringLiteral("t"), path);
            if (operation == QLatin1String("CSV export"))
                return exportInto(*tab.bridge, db.name(), ExportRequest::Csv, path);
            if (operation == QLatin1String("JSON export"))
                return exportInto(*tab.bridge, db.name(), ExportRequest::Json, path);
            if (operation == QLatin1String("workbook export"))
                return exportInto(*tab.bridge, db.name(), ExportRequest::Workbook, path);
            QString copyError;
            bytes = copyOf(*tab.bridge, db.name(), &copyError);
            return copyError;
        });
        QVERIFY(ran.finished);
        QVERIFY2(!ran.waited, "a read waited for the tab");
        QVERIFY2(ran.error.isEmpty(), qPrintable(ran.error));
        if (operation == QLatin1String("workbook export"))
            bytes = sheetOf(path);
        else if (operation != QLatin1String("Copy Table"))
            bytes = readBytes(path);
    }

    // Every row with its exact bytes, as the server holds them.
    QVERIFY2(bytes.contains("\xC3\xA9") && bytes.contains("\xF0\x9F\x98\x80"), bytes.constData());
    for (const char* row : {"row3", "row4", "row5"})
        QVERIFY2(bytes.contains(row), bytes.constData());
    QVERIFY2(!bytes.contains("row6"), bytes.constData());
    QVERIFY2(!bytes.contains("TEMPORARY"), bytes.constData());
    if (operation.contains(QLatin1String("dump")) || operation == QLatin1String("backup")
        || operation == QLatin1String("Copy Table")) {
        QVERIFY2(bytes.contains("2024-01-01 12:00:00"), bytes.constData()); // written in UTC
    } else if (operation != QLatin1String("workbook export")) {
        QVERIFY2(bytes.contains(instant), bytes.constData());
    }

    // The tab's state is still the tab's.
    QCOMPARE(tab.probe(), tab.probed);
    QVERIFY(tab.release());
}

// Each write the program makes beside a tab's state: the import (CSV,
// binary columns found by the look-up), the paste, an SQL file and a
// restore. Each lands whole with its exact bytes, commits nothing of the
// tab's, waits for the tab's frozen table, and leaves the tab's state.
void TestTabState::writesLandAsTheyShould_data()
{
    addOperationRows({QStringLiteral("import"), QStringLiteral("paste"), QStringLiteral("SQL file"),
                      QStringLiteral("restore")});
}

void TestTabState::writesLandAsTheyShould()
{
    QFETCH(QString, operation);
    QFETCH(QString, state);
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase other(QStringLiteral("pasted"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY2(db.admin().exec(QString::fromUtf8(fixture)), qPrintable(db.error()));
    const QString table = db.quotedName() + QStringLiteral(".t");
    const QByteArray original = db.admin().scalar(fingerprintOf(table));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in"));

    // What the operation needs, made before the tab's state.
    auto bridge = PelvorTest::connectedBridge(db.name());
    QVERIFY(bridge);
    QByteArray document;
    if (operation == QLatin1String("paste")) {
        QString error;
        document = copyOf(*bridge, db.name(), &error);
        QVERIFY2(!document.isEmpty(), qPrintable(error));
    } else if (operation == QLatin1String("restore")) {
        const QString error = dumpInto(*bridge, db.name(), QString(), path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(db.admin().exec(QStringLiteral("UPDATE t SET v = 'changed', b = NULL WHERE id IN (1, 5)")));
    } else if (operation == QLatin1String("import")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("id,v,ts,b\n101,\xC3\xA9,2024-01-01 12:00:00,00FF\n102,\xF0\x9F\x98\x80,,\n103,plain,,41\n");
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("INSERT INTO t (id, v, ts, b) VALUES (101, '\xC3\xA9', '2024-01-01 12:00:00', X'00FF'),"
                   " (102, '\xF0\x9F\x98\x80', NULL, NULL), (103, 'plain', NULL, X'41');\n");
    }
    bridge.reset();

    TabConnection tab;
    QVERIFY2(tab.open(db.name(), state), qPrintable(tab.bridge ? tab.bridge->userSession()->lastError() : QString()));
    const Ran ran = runBesideTheTab(tab, db.admin(), db.name(), [&]() -> QString {
        if (operation == QLatin1String("import")) {
            ImportRequest request;
            request.format = ImportRequest::Csv;
            request.path = path;
            request.database = db.name();
            request.table = QStringLiteral("t");
            request.columns = QStringList{QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("ts"), QStringLiteral("b")};
            request.sourceNames = request.columns;
            request.sourceIndexes = {0, 1, 2, 3};
            PelvorTest::TaskRecorder recorded;
            const ImportOutcome outcome = ImportTask(tab.bridge->acquireUse(), request, recorded.reports()).run();
            return outcome.kind == ImportOutcome::Committed ? QString()
                                                            : recorded.log.join(QLatin1Char('\n')) + importSummaryText(outcome);
        }
        if (operation == QLatin1String("paste")) {
            QList<ClipboardTable> tables;
            if (TableClipboardDocument::parse(document, &tables) != TableClipboardDocument::Status::Ok)
                return QStringLiteral("no document");
            const TablePasteTask::Table planned{tables.first(), TableClipboardDocument::tableDefinition(tables.first().createSql),
                                                QStringLiteral("t")};
            const TablePasteTask::Result pasted = TablePasteTask(tab.bridge->acquireUse(), other.name(), {planned}).run();
            return pasted.ok ? QString() : pasted.error;
        }
        const SqlScriptTask::Mode mode =
            operation == QLatin1String("restore") ? SqlScriptTask::Mode::Restore : SqlScriptTask::Mode::Execute;
        PelvorTest::TaskRecorder recorded;
        const SqlScriptTask::Outcome outcome =
            SqlScriptTask(tab.bridge->acquireUse(), mode, db.name(), path, recorded.reports()).run();
        if (outcome.status != SqlScriptTask::Outcome::Status::Finished || !outcome.committed || outcome.counts.failed > 0)
            return outcome.error + outcome.commitError + (outcome.failures.isEmpty() ? QString() : outcome.failures.first().error);
        return QString();
    });
    QVERIFY(ran.finished);
    QVERIFY2(ran.error.isEmpty(), qPrintable(ran.error));
    const bool writesT = operation != QLatin1String("paste");
    if (tab.state.freezesTable && writesT)
        QVERIFY2(ran.waited, "the write did not wait for the tab's frozen table");
    if (tab.state.release.isEmpty())
        QVERIFY2(!ran.waited, "a write waited although the tab holds no lock");
    if (!ran.waited)
        QCOMPARE(tab.probe(), tab.probed); // the tab's state is still the tab's
    QVERIFY(tab.release());

    // What the operation wrote, by bytes and instants.
    const QByteArray instant = db.admin().scalar(QStringLiteral("SELECT UNIX_TIMESTAMP('2024-01-01 12:00:00')"));
    if (operation == QLatin1String("paste")) {
        QCOMPARE(other.admin().scalar(fingerprintOf(other.quotedName() + QStringLiteral(".t"))), original);
    } else if (operation == QLatin1String("restore")) {
        QCOMPARE(db.admin().scalar(fingerprintOf(table)), original);
    } else {
        QCOMPARE(db.admin().scalar(fingerprintOf(table, QStringLiteral("id > 100"))),
                 "101:C3A9:" + instant + ":00FF,102:F09F9880:N:N,103:706C61696E:N:41");
    }
    // Nothing of the tab's was committed with it: the rows it deleted or
    // inserted in its transaction are as they were.
    QCOMPARE(db.admin().scalar(fingerprintOf(table, QStringLiteral("id <= 6"))), original);
}

PELVOR_TEST_MAIN(TestTabState)
#include "tst_tabstate.moc"
