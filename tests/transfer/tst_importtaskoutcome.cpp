/*
 * Runs ImportTask against a scratch database on the server and checks what ends up in the table
 * against what the task reports. Each test creates a table, writes a CSV, JSON or workbook file,
 * and runs an ImportTask built from a bridge's acquired use and a TaskReports whose log a
 * TaskRecorder keeps. It then compares the ImportOutcome, the log lines, the importSummaryText and
 * the table's rows or checksum. Progress callbacks serve as hooks that stop the task, kill its
 * session or hold it on semaphores at a known point. CuttingProxy drops the connection after a
 * chosen server answer, and namedLines turns a summary's line runs into ranges for comparison with
 * the ids on the server.
 */
#include "testmain.h"

#include "importtaskfixture.h"

// What an import stores and what it tells on the real server: batches in one
// transaction, nothing stored from bad input, the user's session left alone,
// and a summary that names what stayed after a failure, a stop or a lost
// answer.
class TestImportTaskOutcome : public QObject
{
    Q_OBJECT

private slots:
    void batchesInOneTransaction();
    // Each *_data slot fills the rows that QtTest feeds, one run per row, to the slot of the same
    // name without the suffix; QFETCH reads the columns back by name and type.
    void badInputStoresNothing_data();
    void badInputStoresNothing();
    void importAfterSetNamesLatin1();
    void tabDuringTheImport_data();
    void tabDuringTheImport();
    void lostCommitIsNotKnown();
    void lostBatchWithoutTransactionsIsNotKnown();
    void summaryMatchesTheServer_data();
    void summaryMatchesTheServer();
};

namespace {

// Whether a process still runs with the workbook on its command line.
bool converterRunsOn(const QString& path)
{
    // /proc cmdline holds raw bytes, so the path is compared in the local file-name encoding
    // rather than as a QString.
    const QByteArray wanted = QFile::encodeName(path);
    // The listing also holds non-process entries such as "self" or "." whose names do not parse to
    // a positive number; the toInt() test below skips them.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Arguments in cmdline are separated by NUL bytes, so the path must be one whole argument,
        // not part of one; a process that ends between the listing and the open fails the open and
        // is skipped.
        if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(wanted))
            return true;
    }
    return false;
}

// The lines of the source a summary names, each as a run of lines: those it
// says stayed in the table, and those it says may have stayed.
struct NamedLines
{
    QList<QPair<qint64, qint64>> stayed;
    QList<QPair<qint64, qint64>> perhaps;

    // Joins runs as "first-last" separated by commas, e.g. {(2,10001),(10002,15001)} gives
    // "2-10001,10002-15001"; no runs give an empty string, which QString compares equal to the
    // QString() used in the data rows.
    static QString text(const QList<QPair<qint64, qint64>>& runs)
    {
        QStringList parts;
        for (const auto& run : runs)
            parts << QStringLiteral("%1-%2").arg(run.first).arg(run.second);
        return parts.join(QLatin1Char(','));
    }
    static bool holds(const QList<QPair<qint64, qint64>>& runs, qint64 line)
    {
        for (const auto& run : runs) {
            if (line >= run.first && line <= run.second)
                return true;
        }
        return false;
    }
};

NamedLines namedLines(const QString& summary)
{
    static const QRegularExpression lines(QStringLiteral("rows of lines? (\\d+)(?:-(\\d+))?"));
    NamedLines named;
    // Each summary line is one sentence and contributes at most one run, from its first match
    // only.
    for (const QString& sentence : summary.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = lines.match(sentence);
        if (!match.hasMatch())
            continue;
        const qint64 first = match.captured(1).toLongLong();
        const qint64 last = match.captured(2).isEmpty() ? first : match.captured(2).toLongLong();
        (sentence.contains(QLatin1String("may")) ? named.perhaps : named.stayed).append({first, last});
    }
    return named;
}

} // namespace

// 12,000 rows go as three statements and one progress line; a duplicate key
// in the second batch rolls every batch back, and the log names its lines.
void TestImportTaskOutcome::batchesInOneTransaction()
{
    PELVOR_SCRATCH_DATABASE(db);
    // The two rows with negative ids hold no id the file uses, so only a rollback that keeps them
    // leaves the checksum unchanged.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20));"
                                            "INSERT INTO t VALUES (-1, 'kept'), (-2, 'kept too')")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QByteArray before = checksum(db.admin(), QStringLiteral("t"));

    // The clean run goes first and its rows are deleted again at the end, so the table is back to
    // its two rows before the duplicate run, whose checksum is then compared with the one taken
    // before.
    for (const bool duplicate : {false, true}) {
        QByteArray csv = "id,v\r\n";
        for (int i = 1; i <= 12000; ++i)
            csv += QByteArray::number(duplicate && i == 7000 ? 6999 : i) + ",\"v" + QByteArray::number(i) + "\"\r\n";
        const QString path = dir.filePath(QStringLiteral("rows.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(csv);
        file.close();

        // The import reports its progress once per statement sent.
        PelvorTest::TaskRecorder recorded;
        TaskReports reports = recorded.reports();
        int statements = 0;
        // Replaces the recorder's progress callback so every call counts one statement; 12,000
        // rows in statements of 5000, 5000 and 2000 give 3.
        reports.progress = [&statements](int) { ++statements; };
        ImportTask importer(bridge->acquireUse(),
                            importRequestFor(db.name(), QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")},
                                       ImportRequest::Csv, path),
                            reports);
        const ImportOutcome outcome = importer.run();
        QCOMPARE(statements, 3);
        QCOMPARE(recorded.log.filter(QStringLiteral("Progress: ")),
                 QStringList{QStringLiteral("Progress: 10000 rows processed...")});
        QCOMPARE(outcome.processed, qint64(12000));
        if (!duplicate) {
            QCOMPARE(outcome.kind, ImportOutcome::Committed);
            QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("12002"));
            QVERIFY(db.admin().exec(QStringLiteral("DELETE FROM t WHERE id > 0")));
            continue;
        }
        QCOMPARE(outcome.kind, ImportOutcome::RolledBack);
        // errors is the whole failed second statement (5000 rows); success is the first and third
        // statements, 5000 + 2000 = 7000, which the rollback then undoes.
        QCOMPARE(outcome.errors, qint64(5000));
        QCOMPARE(outcome.success, qint64(7000));
        const QStringList errors = recorded.log.filter(QStringLiteral("Batch Error: "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QLatin1String("Duplicate entry")) && errors.first().endsWith(QLatin1String("(lines 5002-10001)")),
                 qPrintable(errors.first()));
        QVERIFY(importSummaryText(outcome).startsWith(QStringLiteral("\nImport rolled back due to errors.")));
        QCOMPARE(checksum(db.admin(), QStringLiteral("t")), before);
    }
}

// Bad input, a lost session and a stop: each names what happened and the
// table keeps exactly what it held.
void TestImportTaskOutcome::badInputStoresNothing_data()
{
    // For each row, format is an ImportRequest::Format and kind an ImportOutcome kind, both stored
    // as int. action is empty, "cut", "hostile", "stop" or "kill". message must open or close some
    // log line; an empty message checks nothing.
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("CSV ending inside quotes") << int(ImportRequest::Csv) << QByteArray("id,v\n1,a\n2,\"open\n3,c\n")
                                              << "" << int(ImportOutcome::RolledBack)
                                              << "Error: The file ends inside a quoted field that starts on line 3.";
    QTest::newRow("text into an INT column") << int(ImportRequest::Csv) << QByteArray("id,v\n1,a\nabc,b\n3,c\n") << ""
                                             << int(ImportOutcome::RolledBack) << "(line 3)";
    QTest::newRow("JSON cut half-way") << int(ImportRequest::Json)
                                       << QByteArray("[\n{\"id\": 1, \"v\": \"a\"},\n{\"id\": 2, \"v\": \"b") << ""
                                       << int(ImportOutcome::RolledBack)
                                       << "Error: The file breaks off inside element 2, which starts on line 3.";
    QTest::newRow("JSON element that is not an object") << int(ImportRequest::Json)
                                                        << QByteArray("[{\"id\": 1, \"v\": \"a\"}, [2, \"b\"]]") << ""
                                                        << int(ImportOutcome::RolledBack)
                                                        << "Error: Element 2, which starts on line 1, is not an object.";
    QTest::newRow("JSON number beyond a double")
        << int(ImportRequest::Json) << QByteArray("[{\"id\": 1, \"v\": \"a\"},\n{\"id\": 2, \"v\": {\"x\": 1.5e400}}]") << ""
        << int(ImportOutcome::RolledBack)
        << "Error: Element 2, which starts on line 2, is not valid JSON: line 2: Number too big to be stored in double.";
    // 100,000 nested brackets and nothing else: the first element never closes.
    QTest::newRow("JSON of 100,000 [") << int(ImportRequest::Json) << QByteArray(100000, '[') << ""
                                       << int(ImportOutcome::RolledBack)
                                       << "Error: The file breaks off inside element 1, which starts on line 1.";
    // An empty content for a workbook means the file comes from makeWorkbook; "cut" asks it for a
    // truncated file.
    QTest::newRow("workbook cut half-way") << int(ImportRequest::Excel) << QByteArray() << "cut"
                                           << int(ImportOutcome::RolledBack) << "Error: The Excel converter failed: Cannot read sheet row";
    // For a cell, only the "r=" prefix of the content matters: it selects the branch that rewrites
    // cell B1 to ZZZZZZZ1.
    QTest::newRow("workbook with a cell at column ZZZZZZZ")
        << int(ImportRequest::Excel) << QByteArray("r=\"B2\"") << "hostile" << int(ImportOutcome::RolledBack)
        << "Error: The Excel converter failed: Cannot read sheet row 1: Cell ZZZZZZZ1 is beyond the last cell a sheet can have";
    // For a row, the content is the exact text replaced, so the row tagged 3 is renamed to row
    // 1000000000000.
    QTest::newRow("workbook with row 10^12")
        << int(ImportRequest::Excel) << QByteArray("<row r=\"3\"") << "hostile" << int(ImportOutcome::RolledBack)
        << "Error: The Excel converter failed: Sheet row 1000000000000 is beyond the last row a sheet can have (1048576)";
    QTest::newRow("workbook stopped half-way") << int(ImportRequest::Excel) << QByteArray() << "stop"
                                               << int(ImportOutcome::Cancelled) << "";
    // An empty CSV content is replaced by 200,000 generated rows, so the kill and the stop come
    // with most of the file still unsent.
    QTest::newRow("session killed mid-import") << int(ImportRequest::Csv) << QByteArray() << "kill"
                                               << int(ImportOutcome::ConnectionLost) << "Batch Error: ";
    QTest::newRow("stopped half-way") << int(ImportRequest::Csv) << QByteArray() << "stop"
                                      << int(ImportOutcome::Cancelled) << "";
}

void TestImportTaskOutcome::badInputStoresNothing()
{
    QFETCH(int, format);
    QFETCH(QByteArray, content);
    QFETCH(QString, action);
    QFETCH(int, kind);
    QFETCH(QString, message);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20));"
                                            "INSERT INTO t VALUES (-1, 'kept'), (-2, 'kept too')")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    const QByteArray before = checksum(db.admin(), QStringLiteral("t"));
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("input"));
    if (format == ImportRequest::Excel) {
        path += QStringLiteral(".xlsx");
        // Long enough for a stop to meet the converter still reading.
        const int rows = action == QLatin1String("stop") ? 60000 : 6000;
        QVERIFY(makeWorkbook(path,
                             QStringLiteral("[[\"id\", \"v\"]] + [[i, \"v%d\" % i] for i in range(1, %1)]").arg(rows + 1),
                             action == QLatin1String("cut")));
        if (action == QLatin1String("hostile")) {
            // A cell or a row no spreadsheet program writes, put into the sheet.
            const QByteArray hostile = content.startsWith("r=") ? QByteArray("r=\"ZZZZZZZ1\"") : QByteArray("<row r=\"1000000000000\"");
            QVERIFY(replaceInSheet(path, content.startsWith("r=") ? QByteArray("r=\"B1\"") : content, hostile));
        }
    } else {
        // Only the kill and stop rows reach here with no content.
        if (content.isEmpty()) {
            content = "id,v\n";
            for (int i = 1; i <= 200000; ++i)
                content += QByteArray::number(i) + ",v" + QByteArray::number(i) + '\n';
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The QFile closes when it leaves this block, so the whole file is flushed before the
        // import opens it.
        file.write(content);
    }

    ImportRequest request = importRequestFor(db.name(), QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")},
                                       ImportRequest::Format(format), path);
    if (format == ImportRequest::Excel) {
        // The sheet listing must succeed, and its interpreter goes into the request so the import
        // runs the converter with the same one.
        const ConverterScript::Answer sheets = ConverterScript::listSheets(path);
        QVERIFY2(sheets.errorTitle.isEmpty(), qPrintable(sheets.errorText));
        request.interpreter = sheets.interpreter;
        request.sheet = QStringLiteral("Data");
    }
    PelvorTest::TaskRecorder recorded;
    TaskReports reports = recorded.reports();
    // Set only after the task exists; the progress callback dereferences it only from inside
    // run(), when it already points at the task.
    ImportTask* running = nullptr;
    PelvorTest::AdminConnection killer;
    bool acted = false;
    reports.progress = [&](int) {
        // After the first batch has gone.
        if (acted || (action != QLatin1String("kill") && action != QLatin1String("stop")))
            return;
        acted = true;
        if (action == QLatin1String("kill"))
            killer.exec(QStringLiteral("KILL CONNECTION %1").arg(running->session()->serverSessionId()));
        else
            running->requestStop();
    };
    ImportTask importer(bridge->acquireUse(), request, reports);
    running = &importer;
    const ImportOutcome outcome = importer.run();
    // On a wrong kind the whole log is printed.
    QVERIFY2(outcome.kind == kind, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    if (action == QLatin1String("hostile"))
        QVERIFY2(outcome.seconds < 10, qPrintable(QString::number(outcome.seconds)));
    if (format == ImportRequest::Excel)
        QVERIFY2(!converterRunsOn(path), "the converter still runs"); // a stop ends it too
    if (!message.isEmpty()) {
        bool named = false;
        for (const QString& line : std::as_const(recorded.log))
            named = named || line.startsWith(message) || line.endsWith(message);
        QVERIFY2(named, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    }
    if (kind == ImportOutcome::Cancelled)
        QVERIFY(importSummaryText(outcome).startsWith(QStringLiteral("\nImport cancelled; nothing was stored.")));
    PelvorTest::AdminConnection after(db.name());
    // The table is read through a new admin connection, and its checksum must equal the one taken
    // before the import.
    QCOMPARE(checksum(after, QStringLiteral("t")), before);
}

// A query tab's SET NAMES latin1 on the user's session: the file's UTF-8
// rows are stored as they are, and the tab keeps its setting.
void TestImportTaskOutcome::importAfterSetNamesLatin1()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20) CHARACTER SET utf8mb4)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    // The user's own session now reads and sends text as latin1; the import runs on a use acquired
    // from the same bridge.
    QVERIFY(bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SET NAMES latin1"))).error.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("id,v\n1,caf\xC3\xA9\n");
    file.close();
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome =
        ImportTask(bridge->acquireUse(),
                   importRequestFor(db.name(), QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")},
                              ImportRequest::Csv, path),
                   recorded.reports())
            .run();
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    // The stored bytes are the file's bytes unchanged: "caf" as 636166 followed by C3A9, not a
    // latin1 reading of them.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT HEX(v) FROM t")), QByteArray("636166C3A9"));
    // After the import the tab's session still reports latin1 as its client character set.
    QCOMPARE(bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT @@character_set_client"))).rows.value(0).value(0),
             QVariant(QStringLiteral("latin1")));
}

// A tab's statements while an import's transaction is open are the tab's:
// its inserts do not join the import (which rolls back, the tab's rows
// stay), and its ROLLBACK does not undo the import (which commits whole).
void TestImportTaskOutcome::tabDuringTheImport_data()
{
    QTest::addColumn<bool>("importFails");
    QTest::newRow("the tab inserts, the import rolls back") << true;
    QTest::newRow("the tab rolls back, the import commits") << false;
}

void TestImportTaskOutcome::tabDuringTheImport()
{
    QFETCH(bool, importFails);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))")), qPrintable(db.error()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    QByteArray csv = "id,v\n";
    for (int i = 1; i <= 12000; ++i)
        csv += QByteArray::number(importFails && i == 11000 ? 1 : i) + ",import\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(csv);
    file.close();
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    UserSession* tab = bridge->userSession();
    QVERIFY(tab->executeNativeQuerySync(UserSql(QStringLiteral("USE ") + db.quotedName())).error.isEmpty());

    // The import is held after its first statement, its transaction open.
    QSemaphore held;
    QSemaphore goOn;
    PelvorTest::TaskRecorder recorded;
    TaskReports reports = recorded.reports();
    bool first = true;
    reports.progress = [&](int) {
        // std::exchange returns the old value and clears the flag, so only the first report
        // blocks; this lambda runs on the QtConcurrent thread.
        if (!std::exchange(first, false))
            return;
        held.release();
        goOn.acquire();
    };
    ImportTask importer(bridge->acquireUse(),
                        importRequestFor(db.name(), QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")},
                                   ImportRequest::Csv, path),
                        reports);
    QFuture<ImportOutcome> running = QtConcurrent::run([&importer] { return importer.run(); });
    // Waits up to 60 seconds for the import to reach its first report.
    QVERIFY(held.tryAcquire(1, 60000));
    bool tabOk = true;
    if (importFails) {
        // The tab's ids 100001 to 100024 lie outside the file's 1 to 12000, so only the import's
        // own duplicate makes it fail.
        for (int i = 1; i <= 24; ++i)
            tabOk = tabOk && PelvorTest::userRuns(*tab, QStringLiteral("INSERT INTO t VALUES (%1, 'tab')").arg(100000 + i));
    } else {
        tabOk = tab->executeNativeQuerySync(UserSql(QStringLiteral("ROLLBACK"))).error.isEmpty();
    }
    // The import must be let go before result() is awaited; otherwise this thread and the held
    // import would wait on each other.
    goOn.release();
    const ImportOutcome outcome = running.result();
    QVERIFY2(tabOk, qPrintable(tab->lastError()));

    if (importFails) {
        QCOMPARE(outcome.kind, ImportOutcome::RolledBack);
        // Only the tab's 24 rows remain, every one with v = 'tab'.
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(COUNT(*), ':', MIN(v), ':', MAX(v)) FROM t")),
                 QByteArray("24:tab:tab"));
    } else {
        QCOMPARE(outcome.kind, ImportOutcome::Committed);
        // Every id from 1 to 12000 is present, so the tab's ROLLBACK left the import's rows in
        // place.
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(COUNT(*), ':', MIN(id), ':', MAX(id)) FROM t")),
                 QByteArray("12000:1:12000"));
    }
}

// The answer to the import's COMMIT is lost: the server may have made it,
// so the import says it is not known, never that it rolled back; the
// server holds the rows.
void TestImportTaskOutcome::lostCommitIsNotKnown()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))")), qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    // The proxy lets COMMIT reach the server and drops the connection after the server answers it,
    // so the client never sees that answer.
    proxy.cutAfterServerAnswers("COMMIT");
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importIntoT(bridge, db.name(), ImportRequest::Csv, "id,v\n1,a\n2,b\n", recorded);
    QVERIFY(proxy.triggered());
    // The outcome is a failure flagged commitUnknown, not RolledBack.
    QCOMPARE(outcome.kind, ImportOutcome::Failed);
    QVERIFY(outcome.commitUnknown);
    const QString summary = importSummaryText(outcome);
    QVERIFY2(summary.startsWith(QLatin1String("\nImport outcome not known: the connection was lost after COMMIT was "
                                              "sent: it is not known whether the rows were stored.")),
             qPrintable(summary));
    QVERIFY2(!summary.contains(QLatin1String("rolled back")) && !summary.contains(QLatin1String("not stored")),
             qPrintable(summary));
    // GROUP_CONCAT(id, v) joins each row's id and value, so "1a,2b" means both rows were
    // committed.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, v ORDER BY id) FROM t")), QByteArray("1a,2b"));
}

// The answer to the second batch is lost after the server ran it, and the
// table has no transactions: the summary names the first batch as kept and
// the second as not known, never as not kept; the server holds both.
void TestImportTaskOutcome::lostBatchWithoutTransactionsIsNotKnown()
{
    PELVOR_SCRATCH_DATABASE(db);
    // MyISAM keeps each statement's rows as soon as it runs; there is no rollback.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM")),
             qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    // The connection is dropped after the server answers the second INSERT, which ran rows 5001 to
    // 10000.
    proxy.cutAfterServerAnswers("INSERT INTO", 2);
    QByteArray csv = "id,v\n";
    for (int i = 1; i <= 12000; ++i)
        csv += QByteArray::number(i) + ",v\n";
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importIntoT(bridge, db.name(), ImportRequest::Csv, csv, recorded);
    QVERIFY(proxy.triggered());
    QVERIFY(outcome.kind != ImportOutcome::Committed);
    const QString summary = importSummaryText(outcome);
    QVERIFY2(summary.contains(QLatin1String("\nThe table does not support transactions: the rows of lines 2-5001 "
                                            "stayed in it.")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QLatin1String("\nThe connection was lost with the answer for the rows of lines "
                                            "5002-10001: the table does not support transactions, so it may hold "
                                            "them.")),
             qPrintable(summary));
    // Both statements' rows are on the server: 10,000 rows, ids 1 to 10000.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(COUNT(*), ':', MIN(id), ':', MAX(id)) FROM t")),
             QByteArray("10000:1:10000"));
}

// 20,000 rows (four statements) go wrong in the third statement, lines
// 10002-15001, on a table of each engine: a stop while the statement waits
// inside the server at line 12601, a duplicate key at that line, a KILL
// QUERY from another session there, the statement's answer lost after the
// server ran it, a value the server cuts to its column. The summary is
// compared line by line with the rows the server holds: every line it says
// stayed is there, and no line is there that it names neither as stayed
// nor as perhaps stayed. On a table without transactions the import ends
// with the statement that went wrong (nothing of the fourth is sent); a lost
// session ends every import, and the rows after it are no errors.
void TestImportTaskOutcome::summaryMatchesTheServer_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("stayed");
    QTest::addColumn<QString>("perhaps");
    QTest::addColumn<qint64>("errors"); // -1: not looked at

    // MyISAM and Aria keep each statement's rows; on InnoDB a failed or stopped import leaves
    // none.
    for (const QString& engine : {QStringLiteral("MyISAM"), QStringLiteral("Aria"), QStringLiteral("InnoDB")}) {
        const bool kept = engine != QLatin1String("InnoDB");
        const QString firstTwo = kept ? QStringLiteral("2-10001") : QString();
        const QString third = kept ? QStringLiteral("10002-15001") : QString();
        // The row name is "engine, action", and the first two columns are filled here.
        const auto row = [&](const char* action) -> QTestData& {
            return QTest::addRow("%s, %s", qPrintable(engine), action) << engine << QString::fromLatin1(action);
        };
        row("stopped") << int(ImportOutcome::Cancelled) << QString() << firstTwo << third << qint64(-1);
        row("duplicate key") << int(ImportOutcome::RolledBack)
                             << QStringLiteral("Batch Error: Query failed: Duplicate entry '12599'") << firstTwo
                             << third << qint64(5000);
        row("killed") << int(ImportOutcome::RolledBack)
                      << QStringLiteral("Batch Error: Query failed: Query execution was interrupted (lines 10002-15001)")
                      << firstTwo << third << qint64(5000);
        row("answer lost") << int(ImportOutcome::ConnectionLost) << QString() << firstTwo << third << qint64(5000);
        row("value cut") << int(ImportOutcome::RolledBack)
                         << (kept ? QStringLiteral("Value Error: Warning 1406: Data too long for column 'v' at row "
                                                   "2600 (line 12601)")
                                  : QStringLiteral("Batch Error: Query failed: Data too long for column 'v' at row 2600 "
                                                   "(line 12601)"))
                         << (kept ? QStringLiteral("2-15001") : QString()) << QString()
                         << (kept ? qint64(1) : qint64(5000));
    }
}

void TestImportTaskOutcome::summaryMatchesTheServer()
{
    QFETCH(QString, engine);
    QFETCH(QString, action);
    QFETCH(int, kind);
    QFETCH(QString, logLine);
    QFETCH(QString, stayed);
    QFETCH(QString, perhaps);
    QFETCH(qint64, errors);

    PELVOR_SCRATCH_DATABASE(db);
    // v holds at most 40 characters, which the 60-character value below exceeds.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=%1").arg(engine)),
             qPrintable(db.error()));
    // Line 12601 (id 12600) is where the third statement goes wrong.
    const bool waits = action == QLatin1String("stopped") || action == QLatin1String("killed");
    PelvorTest::HeldLock lock;
    QVERIFY(lock.isHeld());
    if (waits) {
        // The trigger evaluates the lock's call only for id 12600, so the third statement blocks
        // there with its earlier rows already written.
        QVERIFY2(db.admin().exec(QStringLiteral("CREATE TRIGGER hold BEFORE INSERT ON t FOR EACH ROW"
                                                " SET @held = IF(NEW.id = 12600, %1, 0)")
                                     .arg(lock.call())),
                 qPrintable(db.error()));
    }
    QByteArray csv = "id,v\n";
    for (int i = 1; i <= 20000; ++i) {
        // Row 12600 repeats id 12599, the id of the row just before it.
        const QByteArray id = QByteArray::number(action == QLatin1String("duplicate key") && i == 12600 ? 12599 : i);
        csv += id + ',' + (action == QLatin1String("value cut") && i == 12600 ? QByteArray(60, 'x') : "v" + id) + '\n';
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size());
    file.close();

    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    if (action == QLatin1String("answer lost"))
        proxy.cutAfterServerAnswers("INSERT INTO", 3);

    PelvorTest::TaskRecorder recorded;
    ImportTask importer(bridge.acquireUse(),
                        importRequestFor(db.name(), QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")},
                                   ImportRequest::Csv, path),
                        recorded.reports());
    // run() goes to another thread so this one can stop the import or kill its query while the
    // statement waits.
    QFuture<ImportOutcome> running = QtConcurrent::run([&importer] { return importer.run(); });
    if (waits) {
        // The third statement waits inside the server, its first 2599 rows
        // written.
        const QByteArray waiting = lock.waitForWaiter();
        // waitForWaiter returns a null array when no session waits on the lock; otherwise the
        // value passed to KILL QUERY below.
        QVERIFY(!waiting.isNull());
        if (action == QLatin1String("stopped"))
            importer.requestStop();
        else
            QVERIFY(db.admin().exec(QStringLiteral("KILL QUERY %1").arg(QString::fromLatin1(waiting))));
    }
    const ImportOutcome outcome = running.result();
    lock.release();
    const QString summary = importSummaryText(outcome);
    const QString log = recorded.log.join(QLatin1Char('\n'));
    // On a wrong kind the log and the summary are printed together.
    QVERIFY2(outcome.kind == kind, qPrintable(log + summary));
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine), qPrintable(log));
    if (errors >= 0)
        QCOMPARE(outcome.errors, errors);
    if (action == QLatin1String("answer lost")) {
        QVERIFY(proxy.triggered());
        QVERIFY2(summary.startsWith(QLatin1String("\nImport failed: the connection to the server was lost (")),
                 qPrintable(summary));
    }

    const NamedLines named = namedLines(summary);
    QCOMPARE(NamedLines::text(named.stayed), stayed);
    QCOMPARE(NamedLines::text(named.perhaps), perhaps);
    // Every line said to have stayed is on the server, and every row on the
    // server is of a line said to have stayed, or perhaps so.
    PelvorTest::AdminConnection after(db.name());
    qint64 present = 0;
    for (const PelvorTest::Row& row : after.query(QStringLiteral("SELECT id FROM t"))) {
        const qint64 line = row.value(0).toLongLong() + 1;
        QVERIFY2(NamedLines::holds(named.stayed, line) || NamedLines::holds(named.perhaps, line),
                 qPrintable(QStringLiteral("line %1 is on the server: %2").arg(line).arg(summary)));
        // Counts only server rows on lines said to have stayed; rows that may have stayed pass the
        // check above but are not counted.
        present += NamedLines::holds(named.stayed, line) ? 1 : 0;
    }
    qint64 said = 0;
    for (const auto& run : named.stayed)
        said += run.second - run.first + 1;
    // Ids are a primary key, so each line appears at most once; equal counts mean every line said
    // to have stayed is on the server.
    QCOMPARE(present, said);
}

PELVOR_TEST_MAIN(TestImportTaskOutcome)
#include "tst_importtaskoutcome.moc"
