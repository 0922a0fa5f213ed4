/*
 * Exports tables and query results to CSV, JSON and workbook files against a live server, then
 * checks each file against what the server holds. Each test fills a scratch database, builds an
 * ExportRequest and runs an ExportTask on the bridge's acquired use. It then checks the
 * ExportOutcome and either the file's exact bytes or what an outside Python reader makes of the
 * file. Stop and failure cases hook the status callback of the task's reports to request a stop or
 * kill the session mid-stream. A process-wide file size limit stands in for a full disk, and every
 * failure case checks that the old file and the directory are left as they were.
 */
#include "bridgefixture.h"
#include "filesizelimit.h"
#include "heldlock.h"
#include "taskrecorder.h"
#include "testmain.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "transfer/csvexportwriter.h"
#include "transfer/exportstatements.h"
#include "transfer/exporttask.h"
#include "transfer/taskcontrol.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstdlib>
#include <memory>

// The export task against the real server, its files read back by an
// independent reader (Python's csv, json and openpyxl).
class TestExportTask : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot adds rows to the test slot of the same name that follows it, and QTest runs
    // that slot once per row, each with its own scratch database.
    void everyCellAsTheServerHasIt_data();
    void everyCellAsTheServerHasIt();
    void nullAndEmptyTextOnTheBytes();
    void separatorFollowsTheLocale();
    void workbookCells_data();
    void workbookCells();
    void workbookKeepsEveryValue_data();
    void workbookKeepsEveryValue();
    void blankIfZero_data();
    void blankIfZero();
    void csvAppend_data();
    void csvAppend();
    void targetFileLikeASavedFile_data();
    void targetFileLikeASavedFile();
    void failuresKeepTheOldFile_data();
    void failuresKeepTheOldFile();
    void aFullSheetIsAnIncompleteExport();
    void floatReadsBackAsStored_data();
    void floatReadsBackAsStored();
    void fullDiskAtTheLastWriteIsNamed_data();
    void fullDiskAtTheLastWriteIsNamed();
    void queryKeepsItsOrderAndEveryColumn_data();
    void queryKeepsItsOrderAndEveryColumn();
    void stopWhileTheWorkbookCloses_data();
    void stopWhileTheWorkbookCloses();
    void stopEndsTheCount_data();
    void stopEndsTheCount();
    void stopAndWaitBesideATabsStatement();
};

namespace {

using PelvorTest::connectedBridge;

// Reads an export and prints {"titles": [...], "rows": [[cell, ...], ...]}:
// a cell is null, or [kind, text] with kind "s" (text), "n" (number, its
// repr), "d" (date-time, with its microseconds when it has any), and for
// workbook cells the number format after it. openpyxl rounds a date cell to
// the millisecond; the reader takes it to the microsecond from the cell's
// serial number instead.
const char readerScript[] = R"PY(
import csv, json, sys, datetime
path, kind, titles = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
out = {"titles": [], "rows": []}
def cell(value, fmt=None):
    if value is None:
        return None
    if isinstance(value, bool):
        return ["n", repr(int(value))]
    if isinstance(value, (int, float)):
        return ["n", repr(value)] + ([fmt] if fmt is not None else [])
    if isinstance(value, datetime.datetime):
        text = value.strftime("%Y-%m-%d %H:%M:%S") + (".%06d" % value.microsecond if value.microsecond else "")
        return ["d", text] + ([fmt] if fmt is not None else [])
    return ["s", str(value)] + ([fmt] if fmt is not None else [])
if kind == "csv":
    with open(path, encoding="utf-8-sig", newline="") as f:
        hint = f.readline()
        assert hint.startswith("sep=") and hint.endswith("\r\n"), hint
        reader = csv.reader(f, delimiter=hint[4])
        rows = list(reader)
    if titles:
        out["titles"], rows = rows[0], rows[1:]
    out["rows"] = [[cell(v) for v in row] for row in rows]
elif kind == "json":
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    names = sys.argv[4:]
    out["rows"] = [[cell(obj.get(n)) for n in names] for obj in data]
else:
    import math, openpyxl, openpyxl.worksheet._reader as sheet_reader
    def from_excel(serial, epoch=None, timedelta=False):
        days = math.floor(serial)
        base = datetime.datetime(1899, 12, 30)
        return base + datetime.timedelta(days=days, microseconds=round((serial - days) * 86400000000))
    sheet_reader.from_excel = from_excel
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    out["sheet"] = sheet.title
    # Inline strings carry control characters in the OOXML escape _xHHHH_,
    # which openpyxl leaves as it is.
    import re
    def text(value):
        if value == '=""':
            return ""  # the formula of an empty text
        if isinstance(value, str):
            return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)
        return value
    rows = [[cell(text(c.value), c.number_format) for c in row] for row in sheet.iter_rows()]
    if titles and rows:
        out["titles"], rows = [c[1] if c else None for c in rows[0]], rows[1:]
    out["rows"] = rows
print(json.dumps(out))
)PY";

// Runs the reader script through python3 -c with the path, the kind ("csv", "json" or anything
// else for a workbook), "1" or "0" for titles and, for JSON, the member names in the order the
// cells should come. It waits up to two minutes. A timeout or a nonzero exit prints the script's
// stderr and returns an empty object, so a caller's "rows" array comes out empty and its size
// check fails rather than reading garbage.
QJsonObject readBack(const QString& path, const QString& kind, bool titles, const QStringList& names = {})
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), QString::fromUtf8(readerScript), path, kind,
                             titles ? QStringLiteral("1") : QStringLiteral("0")}
                     + names);
    // exitCode() is only checked after the wait, so a Python exception, including the reader's own
    // assert on the "sep=" line, shows up here as a nonzero exit.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning().noquote() << python.readAllStandardError();
        return QJsonObject();
    }
    // The script prints exactly one JSON document on stdout, so the whole output is parsed as one
    // object.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The fixture: every kind of column the export tells apart, names that
// need quoting, NULL beside empty text.
const char* const fixtureSql = R"SQL(
CREATE TABLE `ex``p'o\rt` (
  id INT PRIMARY KEY,
  i BIGINT,
  u BIGINT UNSIGNED,
  f FLOAT,
  d DOUBLE,
  `de``c` DECIMAL(30,10),
  dt DATETIME,
  dd DATE,
  tm TIME(3),
  t TEXT,
  e ENUM('a','b''c'),
  j JSON,
  b VARBINARY(16),
  bt BIT(8),
  y YEAR
);
INSERT INTO `ex``p'o\rt` VALUES
  (1, -9223372036854775808, 18446744073709551615, 1.1, 0.1, 12345678901234567890.0123456789,
   '2024-02-29 23:59:59', '2024-03-05', '-838:59:58.999', CONVERT(X'F09F98802022712220E280A80D0A7461620909' USING utf8mb4),
   'b''c', '{"k": [1, "x"]}', X'00275C', b'101', 2024),
  (2, 0, 0, -3.4e38, 1e-300, -0.0000000001, '1970-01-01 00:00:01', '1000-01-01', '00:00:00', '', 'a', 'null',
   X'', b'0', 1901),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (4, 9007199254740993, 9223372036854775808, 0.5, 1e10, 0, '0000-00-00 00:00:00', '2024-00-00', '12:34:56.5',
   'line1\nline2', 'a', '[]', X'FF', b'11111111', 2155);
)SQL";

// The same name as the CREATE TABLE's, unquoted. The doubled backquote there is a single one here,
// and the backslash and "r" stay two plain characters because a backquoted identifier takes no
// backslash escapes.
const QString fixtureTable = QStringLiteral("ex`p'o\\rt");

// One fixture column as the comparison sees it: its unquoted name and the rule mismatch() applies
// to it.
struct Column
{
    // Unquoted, as the export request and the read-back titles carry it, e.g. "de`c" for the
    // column created as `de``c`.
    QString name;
    QString kind; // how the server's value is compared
};

// The fixture's columns in table order. The position in this list is also the cell's position in
// every row read back, because fixtureNames() is passed both as the request's columns and as the
// JSON member order. TIME, ENUM and JSON columns are kinded "text" and so compared byte for byte.
const QList<Column>& fixtureColumns()
{
    static const QList<Column> columns = {
        {QStringLiteral("id"), QStringLiteral("int")},       {QStringLiteral("i"), QStringLiteral("int")},
        {QStringLiteral("u"), QStringLiteral("int")},        {QStringLiteral("f"), QStringLiteral("float")},
        {QStringLiteral("d"), QStringLiteral("double")},     {QStringLiteral("de`c"), QStringLiteral("decimal")},
        {QStringLiteral("dt"), QStringLiteral("datetime")},  {QStringLiteral("dd"), QStringLiteral("date")},
        {QStringLiteral("tm"), QStringLiteral("text")},      {QStringLiteral("t"), QStringLiteral("text")},
        {QStringLiteral("e"), QStringLiteral("text")},       {QStringLiteral("j"), QStringLiteral("text")},
        {QStringLiteral("b"), QStringLiteral("binary")},     {QStringLiteral("bt"), QStringLiteral("bit")},
        {QStringLiteral("y"), QStringLiteral("int")},
    };
    // A function-local static, built once on first call and shared by every test that uses it.
    return columns;
}

// The fixture's column names in table order. They serve as the export's columns, the titles
// expected back and the JSON members the reader looks up.
QStringList fixtureNames()
{
    QStringList names;
    for (const Column& column : fixtureColumns())
        names << column.name;
    return names;
}

// Whether one cell read back from the file says what the server says.
QString mismatch(const Column& column, const QString& format, const QJsonValue& read, const QByteArray& server,
                 const QByteArray& serverHex)
{
    // Only "xlsx" counts as a workbook here. Both "csv" rows of the data table share the CSV rules
    // below through startsWith.
    const bool workbook = format == QLatin1String("xlsx");
    // A cell read back is null or an array [kind, text, format?]. Only the text at position 1 is
    // compared, and a null cell gives an empty text.
    const QString text = read.isArray() ? read.toArray().at(1).toString() : QString();
    // A null server value stands for SQL NULL, kept as NULL by the IF in the server query rather
    // than cast to text.
    if (server.isNull()) {
        // NULL: an empty field in CSV (text and NULL alike there), no member, no cell.
        const bool empty = read.isNull() || (format.startsWith(QLatin1String("csv")) && text.isEmpty());
        return empty ? QString() : QStringLiteral("NULL read as %1").arg(text);
    }
    // From here on the server has a value, so a null read means the value was dropped.
    if (read.isNull())
        return QStringLiteral("missing, server has %1").arg(QString::fromUtf8(server));
    const QByteArray readBytes = text.toUtf8();
    // BINARY columns, and BIT outside a workbook, are written as hex text. They are compared with
    // the server's padded hex, e.g. b'101' gives HEX "5", padded by LPAD to "05".
    if (column.kind == QLatin1String("binary") || (column.kind == QLatin1String("bit") && !workbook))
        return readBytes == serverHex ? QString() : QStringLiteral("%1 instead of hex %2").arg(text, QString::fromLatin1(serverHex));
    // In a workbook a BIT is a number. The server's first column is HEX(bt), parsed here base 16:
    // "FF" for b'11111111' gives 255, compared with the cell read as a double.
    if (column.kind == QLatin1String("bit"))
        return std::strtod(readBytes.constData(), nullptr) == double(std::strtoull(server.constData(), nullptr, 16))
            ? QString() : QStringLiteral("%1 instead of the bits %2").arg(text, QString::fromLatin1(server));
    // Both sides are narrowed to single precision before comparing, so any text that reads back as
    // the same FLOAT passes, whatever its digits.
    if (column.kind == QLatin1String("float")) // the server's value is the FLOAT's exact DOUBLE
        return std::strtof(readBytes.constData(), nullptr) == float(std::strtod(server.constData(), nullptr))
            ? QString() : QStringLiteral("%1 instead of %2").arg(text, QString::fromUtf8(server));
    // A workbook integer that came back as text ("s"), as a BIGINT past 2^53 does, must carry the
    // server's digits exactly.
    if (workbook && column.kind == QLatin1String("int") && read.toArray().at(0).toString() == QLatin1String("s"))
        return readBytes == server ? QString() : QStringLiteral("%1 instead of %2").arg(text, QString::fromUtf8(server));
    // Covers the workbook's DOUBLE and DECIMAL cells, numbers or text alike, parsed as doubles.
    if (workbook && (column.kind == QLatin1String("double") || column.kind == QLatin1String("decimal"))) {
        // A sheet keeps 16 significant digits of a number.
        const double value = std::strtod(readBytes.constData(), nullptr);
        const double expected = std::strtod(server.constData(), nullptr);
        // A relative tolerance of 1e-15 of the expected value. For a zero the tolerance is zero,
        // so only an exact zero passes.
        return std::fabs(value - expected) <= std::fabs(expected) * 1e-15
            ? QString() : QStringLiteral("%1 instead of %2").arg(text, QString::fromUtf8(server));
    }
    // CSV and JSON doubles, and workbook integers stored as numbers, must parse to the same
    // double, e.g. "1e-300" against the server's text of 1e-300.
    if (column.kind == QLatin1String("double") || (workbook && column.kind == QLatin1String("int")))
        return std::strtod(readBytes.constData(), nullptr) == std::strtod(server.constData(), nullptr)
            ? QString() : QStringLiteral("%1 instead of %2").arg(text, QString::fromUtf8(server));
    // A workbook date cell is read back as a date-time at midnight. A date that stayed text, such
    // as '2024-00-00', falls through to the byte comparison below.
    if (workbook && column.kind == QLatin1String("date") && read.toArray().at(0).toString() == QLatin1String("d"))
        return text == QString::fromUtf8(server) + QStringLiteral(" 00:00:00") ? QString() : QStringLiteral("%1 instead of %2").arg(text, QString::fromUtf8(server));
    // All that is left is compared byte for byte with the server's text: integers and decimals
    // outside a workbook, DATETIME, TIME, TEXT with its control characters, ENUM and JSON.
    return readBytes == server ? QString() : QStringLiteral("%1 instead of %2").arg(text, QString::fromUtf8(server));
}

} // namespace

// JSON only runs without titles, since its member names take their place. The workbook only runs
// with them.
void TestExportTask::everyCellAsTheServerHasIt_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("titles");
    QTest::newRow("CSV with titles") << "csv" << true;
    QTest::newRow("CSV without titles") << "csv" << false;
    QTest::newRow("JSON") << "json" << false;
    QTest::newRow("workbook with titles") << "xlsx" << true;
}

void TestExportTask::everyCellAsTheServerHasIt()
{
    QFETCH(QString, format);
    QFETCH(bool, titles);
    // Every run starts from a fresh database, so the fixture's CREATE TABLE never meets an earlier
    // one.
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromUtf8(fixtureSql)), qPrintable(db.error()));
    // The bridge is connected to this scratch database. The export takes its session through
    // acquireUse() below.
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;

    ExportRequest request;
    // The format text doubles as the file extension and the reader's kind, so it is mapped once
    // here to the request's enum.
    request.format = format == QLatin1String("csv") ? ExportRequest::Csv
                     : format == QLatin1String("json") ? ExportRequest::Json : ExportRequest::Workbook;
    request.path = dir.filePath(QStringLiteral("out.") + format);
    request.database = db.name();
    request.table = fixtureTable;
    request.columns = fixtureNames();
    request.includeTitles = titles;
    // Fixed to a comma so the result does not depend on the system locale, which
    // separatorFollowsTheLocale covers. The reader takes the separator from the file's "sep=" line
    // anyway.
    request.separator = QChar(u',');
    PelvorTest::TaskRecorder recorded;
    ExportTask task(bridge->acquireUse(), request, recorded.reports());
    // run() works on this thread and returns only when the file is written or the export has ended
    // otherwise.
    const ExportOutcome outcome = task.run();
    QVERIFY2(outcome.kind == ExportOutcome::Finished, qPrintable(outcome.error));
    // The fixture inserts four rows, one of them all NULL beside its id.
    QCOMPARE(outcome.rows, qint64(4));

    // The names are used only by the JSON reader, which looks each one up per object so that its
    // cells line up with fixtureColumns().
    const QJsonObject read = readBack(request.path, format, titles, fixtureNames());
    const QJsonArray rows = read.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 4);
    if (titles) {
        QStringList readTitles;
        for (const QJsonValue& title : read.value(QStringLiteral("titles")).toArray())
            readTitles << title.toString();
        QCOMPARE(readTitles, fixtureNames());
    }
    // The table name backquoted with its backquote escaped, ready for the FROM clause of the
    // per-column queries.
    const QString target = QStringLiteral("`%1`").arg(escapeIdentifier(fixtureTable));
    // One server query per column. File row r is compared with the r-th row by id, so the check
    // relies on the file's rows coming in id order.
    for (qsizetype c = 0; c < fixtureColumns().size(); ++c) {
        const Column& column = fixtureColumns().at(c);
        const QString name = escapeIdentifier(column.name);
        // The first value is the server's own text of the cell: HEX for BIT, the exact DOUBLE for
        // FLOAT, else the column itself, all cast to CHAR with NULL kept NULL. The second is the
        // hex form used for BINARY and BIT, LPADded to two digits for BIT so b'0' gives "00".
        const QList<PelvorTest::Row> server = db.admin().query(
            QStringLiteral("SELECT CAST(IF(`%1` IS NULL, NULL, %2) AS CHAR), %3 FROM %4 ORDER BY id")
                .arg(name,
                     column.kind == QLatin1String("bit")     ? QStringLiteral("HEX(`%1`)").arg(name)
                     : column.kind == QLatin1String("float") ? QStringLiteral("CAST(`%1` AS DOUBLE)").arg(name)
                                                              : QStringLiteral("`%1`").arg(name),
                     column.kind == QLatin1String("bit") ? QStringLiteral("LPAD(HEX(`%1`), 2, '0')").arg(name)
                                                          : QStringLiteral("HEX(`%1`)").arg(name),
                     target));
        QCOMPARE(server.size(), 4);
        for (int r = 0; r < 4; ++r) {
            const QString problem = mismatch(column, format, rows.at(r).toArray().at(c), server.at(r).at(0),
                                             server.at(r).at(1));
            // Rows are numbered from 1 in the message, as in the fixture's ids.
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("row %1, column %2: %3").arg(r + 1).arg(column.name, problem)));
        }
    }
}

// NULL and '' stay apart where the format can say it: an unquoted empty
// field against "", a missing member against "".
void TestExportTask::nullAndEmptyTextOnTheBytes()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, a TEXT, b TEXT);"
                                            "INSERT INTO t VALUES (1, NULL, ''), (2, '', NULL)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    // Both formats write to the same path, so the JSON run replaces the CSV file. Each file is
    // read back before the next run starts.
    for (const ExportRequest::Format format : {ExportRequest::Csv, ExportRequest::Json}) {
        ExportRequest request;
        request.format = format;
        request.path = dir.filePath(QStringLiteral("t"));
        request.database = db.name();
        request.table = QStringLiteral("t");
        request.columns = QStringList{QStringLiteral("id"), QStringLiteral("a"), QStringLiteral("b")};
        // Without titles the file starts at the data, so the expected bytes below are the whole
        // file.
        request.includeTitles = false;
        PelvorTest::TaskRecorder recorded;
        ExportTask task(bridge->acquireUse(), request, recorded.reports());
        QCOMPARE(task.run().kind, ExportOutcome::Finished);
        QFile file(request.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Every value is quoted, NULL is an unquoted empty field and empty text is "". The file
        // starts with a "sep=," line, and every line, the last included, ends in CRLF.
        if (format == ExportRequest::Csv)
            QCOMPARE(bytes, QByteArray("\xEF\xBB\xBFsep=,\r\n\"1\",,\"\"\r\n\"2\",\"\",\r\n"));
        else
            QCOMPARE(bytes, QByteArray("[\n{\"b\":\"\",\"id\":1},\n{\"a\":\"\",\"id\":2}\n]"));
    }
}

// The CSV separator follows the system's decimal point; this test also runs
// under LC_ALL=de_DE.UTF-8, where it is ";".
void TestExportTask::separatorFollowsTheLocale()
{
    // Only an LC_ALL starting with "de" is taken as a decimal-comma locale here. Any other setting
    // expects a comma.
    const bool decimalComma = qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("de"));
    QCOMPARE(exportCsvSeparator(), decimalComma ? QChar(u';') : QChar(u','));
    PELVOR_SCRATCH_DATABASE(db);
    // DECIMAL(4,2) holds 2.5 as "2.50". The file keeps the server's text with its scale and its
    // point, whatever the separator.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (a INT, b DECIMAL(4,2)); INSERT INTO t VALUES (1, 2.5)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    ExportRequest request;
    request.format = ExportRequest::Csv;
    request.path = dir.filePath(QStringLiteral("t.csv"));
    request.database = db.name();
    request.table = QStringLiteral("t");
    request.columns = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // The separator is taken from the same function the check above compares, so the request uses
    // what a default export would.
    request.separator = exportCsvSeparator();
    PelvorTest::TaskRecorder recorded;
    ExportTask task(bridge->acquireUse(), request, recorded.reports());
    QCOMPARE(task.run().kind, ExportOutcome::Finished);
    QFile file(request.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // includeTitles is never set in this test and the title line appears, so the request's default
    // writes titles.
    QCOMPARE(file.readAll(), decimalComma ? QByteArray("\xEF\xBB\xBFsep=;\r\n\"a\";\"b\"\r\n\"1\";\"2.50\"\r\n")
                                          : QByteArray("\xEF\xBB\xBFsep=,\r\n\"a\",\"b\"\r\n\"1\",\"2.50\"\r\n"));
}

// Numbers, dates and date-times with their formats, text cleaned and cut,
// and a sheet name the workbook refuses replaced; a query's workbook the
// same, its kinds taken from its result's types.
void TestExportTask::workbookCells_data()
{
    QTest::addColumn<QString>("query"); // empty: the table's export
    QTest::addColumn<QString>("sheet");
    // The table `'x'` has a name the sheet cannot take, so the sheet is called "Sheet1".
    QTest::newRow("table") << QString() << "Sheet1";
    // For a query the sheet takes the request's table name, "Custom Query". The query's "twice" is
    // computed in the SELECT, while the table's is a generated column.
    QTest::newRow("query") << "SELECT n, p, d, dt, tm, v, z, bt, big, n * 2 AS twice FROM `'x'`" << "Custom Query";
}

void TestExportTask::workbookCells()
{
    QFETCH(QString, query);
    QFETCH(QString, sheet);
    PELVOR_SCRATCH_DATABASE(db);
    // The INSERT names every column but the generated "twice". Row 1 carries control characters, a
    // zero date, a BIT and 2^53 + 1. Row 2 is all NULL but a 40000-character text. Row 3 has two
    // control characters only.
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE `'x'` (n INT, p DECIMAL(10,2), d DATE, dt DATETIME, tm TIME, v LONGTEXT, z DATE,"
                 " bt BIT(8), big BIGINT, twice INT AS (n * 2));"
                 "INSERT INTO `'x'` (n, p, d, dt, tm, v, z, bt, big) VALUES (7, 2.5, '2024-03-05',"
                 " '2024-03-05 14:07:09', '10:30:00', CONCAT('a', CHAR(1), CHAR(9), 'b'), '2024-00-00', b'101',"
                 " 9007199254740993),"
                 " (NULL, NULL, NULL, NULL, NULL, REPEAT('y', 40000), NULL, NULL, NULL),"
                 " (-1, 0, NULL, NULL, NULL, CHAR(1, 2), NULL, NULL, NULL)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    ExportRequest request;
    request.format = ExportRequest::Workbook;
    request.path = dir.filePath(QStringLiteral("x.xlsx"));
    // A table export names its database; a query export leaves it empty and runs in queryDatabase
    // instead.
    request.database = query.isEmpty() ? db.name() : QString();
    request.table = query.isEmpty() ? QStringLiteral("'x'") : QStringLiteral("Custom Query");
    // For the table row the query is empty, which is what makes this a table export.
    request.query = UserSql(query);
    request.queryDatabase = query.isEmpty() ? QString() : db.name();
    request.columns = QStringList{QStringLiteral("n"),  QStringLiteral("p"),  QStringLiteral("d"),  QStringLiteral("dt"),
                                  QStringLiteral("tm"), QStringLiteral("v"),  QStringLiteral("z"),  QStringLiteral("bt"),
                                  QStringLiteral("big"), QStringLiteral("twice")};
    PelvorTest::TaskRecorder recorded;
    ExportTask task(bridge->acquireUse(), request, recorded.reports());
    const ExportOutcome outcome = task.run();
    // A text longer than a cell holds is cut: the export is not called
    // finished, and says which cell lost its end.
    QVERIFY2(outcome.kind == ExportOutcome::Incomplete, qPrintable(outcome.error));
    // A cut text still counts its row: all three rows are exported.
    QCOMPARE(outcome.rows, qint64(3));
    QCOMPARE(outcome.cutCells, 1);
    // F3 is worked out as column F, the sixth requested column "v", and sheet row 3: the title row
    // is row 1, so the second data row, the one with 40000 characters, is row 3.
    QCOMPARE(incompleteExportLines(outcome),
             QStringList{QStringLiteral("Export incomplete: 1 cell(s) hold texts longer than the 32767 characters a "
                                        "sheet's cell holds, and were cut: F3.")});
    QVERIFY(recorded.log.contains(QStringLiteral("[WARN] 1 cell(s) truncated to 32767 characters (Excel limit).")));
    // "Closing file..." is the log's last line, so nothing is logged once the workbook is
    // assembled.
    QCOMPARE(recorded.log.indexOf(QStringLiteral("Closing file...")), recorded.log.size() - 1);

    // Read with titles, so the first sheet row is taken off the rows and not compared here.
    const QJsonObject read = readBack(request.path, QStringLiteral("xlsx"), true);
    QCOMPARE(read.value(QStringLiteral("sheet")).toString(), sheet);
    const QJsonArray rows = read.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 3);
    const QJsonArray first = rows.at(0).toArray();
    QCOMPARE(first.at(0).toArray(), (QJsonArray{"n", "7", "General"}));
    QCOMPARE(first.at(1).toArray(), (QJsonArray{"n", "2.5", "General"}));
    // A DATE is a date cell at midnight with a day-first format, and a DATETIME gets a format with
    // seconds and AM/PM.
    QCOMPARE(first.at(2).toArray(), (QJsonArray{"d", "2024-03-05 00:00:00", "dd/mm/yyyy"}));
    QCOMPARE(first.at(3).toArray(), (QJsonArray{"d", "2024-03-05 14:07:09", "dd/mm/yyyy hh:mm:ss AM/PM"}));
    // TIME stays text, as do the zero date '2024-00-00' and the BIGINT below.
    QCOMPARE(first.at(4).toArray(), (QJsonArray{"s", "10:30:00", "General"}));
    QCOMPARE(first.at(5).toArray(), (QJsonArray{"s", "a\u0001\tb", "General"})); // every character kept
    QCOMPARE(first.at(6).toArray(), (QJsonArray{"s", "2024-00-00", "General"}));
    // BIT b'101' is the number 5.
    QCOMPARE(first.at(7).toArray(), (QJsonArray{"n", "5", "General"}));
    QCOMPARE(first.at(8).toArray(), (QJsonArray{"s", "9007199254740993", "General"})); // past what a number keeps
    // The table's generated column and the query's computed one both give 7 * 2.
    QCOMPARE(first.at(9).toArray(), (QJsonArray{"n", "14", "General"}));
    const QJsonArray second = rows.at(1).toArray();
    // A NULL writes no cell, and the reader turns an absent value into null.
    QVERIFY(second.at(0).isNull());
    // The 40000-character text is cut to 32767, the count the warning above names.
    QCOMPARE(second.at(5).toArray().at(1).toString(), QString(32767, QLatin1Char('y')));
    QCOMPARE(rows.at(2).toArray().at(5).toArray().at(1).toString(), QStringLiteral("\u0001\u0002"));
}

// A cell that a workbook number or date would change goes in as its text;
// the others are numbers and dates that read back as the server has them.
void TestExportTask::workbookKeepsEveryValue_data()
{
    // The column's SQL type, pasted into CREATE TABLE.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value"); // SQL
    QTest::addColumn<QString>("kind");  // of the cell read back: n, d, s
    QTest::addColumn<QString>("text");

    // 65 significant digits, far past the 16 a sheet keeps, so the cell is text with every digit.
    QTest::newRow("DECIMAL(65,30)") << "DECIMAL(65,30)" << "-99999999999999999999999999999999999.999999999999999999999999999999"
                                    << "s" << "-99999999999999999999999999999999999.999999999999999999999999999999";
    // 2.50 fits a number, which reads back as 2.5.
    QTest::newRow("DECIMAL(10,2)") << "DECIMAL(10,2)" << "2.50" << "n" << "2.5";
    // Sixty-four set bits exceed what a double holds exactly, so the cell is hex text; a small
    // BIT(64) value is a number.
    QTest::newRow("BIT(64), every bit") << "BIT(64)" << "b'1111111111111111111111111111111111111111111111111111111111111111'"
                                        << "s" << "FFFFFFFFFFFFFFFF";
    QTest::newRow("BIT(64), small") << "BIT(64)" << "b'101'" << "n" << "5";
    // This and the next value need 17 significant digits to read back as the same double, more
    // than a sheet keeps, so they go in as text.
    QTest::newRow("DOUBLE max") << "DOUBLE" << "1.7976931348623157e308" << "s" << "1.7976931348623157e308";
    QTest::newRow("DOUBLE of 17 digits") << "DOUBLE" << "0.1e0 + 0.2e0" << "s" << "0.30000000000000004";
    // 0.1 survives 16 digits and stays a number.
    QTest::newRow("DOUBLE a tenth") << "DOUBLE" << "0.1" << "n" << "0.1";
    QTest::newRow("BIGINT past 2^53") << "BIGINT" << "9007199254740993" << "s" << "9007199254740993";
    // Microseconds are kept in a date cell; the reader takes them from the serial number.
    QTest::newRow("DATETIME(6)") << "DATETIME(6)" << "'2024-02-29 23:59:59.123456'" << "d" << "2024-02-29 23:59:59.123456";
    // The same last day with six fraction digits does not survive a date cell and stays text,
    // while its whole-second form on the next row is a date.
    QTest::newRow("DATETIME(6), far") << "DATETIME(6)" << "'9999-12-31 23:59:59.999999'" << "s" << "9999-12-31 23:59:59.999999";
    QTest::newRow("DATETIME, far") << "DATETIME" << "'9999-12-31 23:59:59'" << "d" << "9999-12-31 23:59:59";
    // A NUL character must come back as it was, inside a text cell.
    QTest::newRow("a NUL in text") << "VARCHAR(10)" << "CONCAT('a', CHAR(0), 'b')" << "s" << QStringLiteral("a%1b").arg(QChar(0));
    // The reader undoes _xHHHH_ escapes, so this text reads back unchanged only if the file also
    // escapes the text's own underscores.
    QTest::newRow("text that reads as an escape") << "VARCHAR(20)" << "'_x0041_ and _x005F_'" << "s" << "_x0041_ and _x005F_";
    // U+FFFE and U+FFFF are characters XML does not allow, yet they must read back in the text.
    QTest::newRow("U+FFFE and U+FFFF in text")
        << "VARCHAR(10)" << "CONCAT('a', _utf8mb4 X'EFBFBE', 'b', _utf8mb4 X'EFBFBF')" << "s"
        << QStringLiteral("a%1b%2").arg(QChar(0xFFFE), QChar(0xFFFF));
    QTest::newRow("DATETIME(4), past the last millisecond a sheet shows")
        << "DATETIME(4)" << "'9999-12-31 23:59:59.9996'" << "s" << "9999-12-31 23:59:59.9996";
    // A TIMESTAMP is a UTC moment, or, where a cell cannot hold its
    // microseconds, its UTC text with the offset that says so.
    QTest::newRow("TIMESTAMP(6) a cell holds")
        << "TIMESTAMP(6) NULL" << "CONVERT_TZ('2021-11-07 14:30:00.654321', '+00:00', @@time_zone)" << "d"
        << "2021-11-07 14:30:00.654321";
    // Written as its UTC text with "+00:00" so the offset stays with the moment.
    QTest::newRow("TIMESTAMP(6) a cell cannot hold")
        << "TIMESTAMP(6) NULL" << "CONVERT_TZ('2021-11-13 18:32:59.068556', '+00:00', @@time_zone)" << "s"
        << "2021-11-13 18:32:59.068556+00:00";
}

void TestExportTask::workbookKeepsEveryValue()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    PELVOR_SCRATCH_DATABASE(db);
    // The type and value are pasted into the SQL as they are, so the data rows hold SQL
    // expressions rather than literals.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (v %1); INSERT INTO t VALUES (%2)").arg(type, value)),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    ExportRequest request;
    request.format = ExportRequest::Workbook;
    request.path = dir.filePath(QStringLiteral("t.xlsx"));
    request.database = db.name();
    request.table = QStringLiteral("t");
    request.columns = QStringList{QStringLiteral("v")};
    request.includeTitles = false;
    PelvorTest::TaskRecorder recorded;
    // A temporary task: run() completes before the statement ends, so it need not outlive it.
    const ExportOutcome outcome = ExportTask(bridge->acquireUse(), request, recorded.reports()).run();
    QVERIFY2(outcome.kind == ExportOutcome::Finished, qPrintable(outcome.error));
    // Row 0, cell 0, the only cell in the file, as [kind, text, format].
    const QJsonArray cell = readBack(request.path, QStringLiteral("xlsx"), false)
                                .value(QStringLiteral("rows")).toArray().at(0).toArray().at(0).toArray();
    QCOMPARE(cell.at(0).toString(), kind);
    const QString read = cell.at(1).toString();
    // Numbers are compared as doubles, so "2.5" matches the text "2.5" whatever digits the reader
    // prints.
    if (kind == QLatin1String("n")) {
        QCOMPARE(read.toDouble(), text.toDouble());
    } else if (kind == QLatin1String("d") && !text.contains(QLatin1Char('.'))) {
        // Whole seconds: the reader takes the serial to the microsecond,
        // which far dates do not hold; the second is what counts.
        QCOMPARE(read.left(19), text);
        // Any fraction left by the serial number must stay under a millisecond, e.g. "9999-12-31
        // 23:59:59.000412" gives 412 and passes.
        QVERIFY2(read.size() == 19 || read.mid(20).toInt() < 1000, qPrintable(read));
    } else {
        QCOMPARE(read, text);
    }
}

// "Blank if zero": a numeric zero is an empty cell, a text "0" is not.
void TestExportTask::blankIfZero_data()
{
    // The enum is carried as an int in the data table and cast back below.
    QTest::addColumn<int>("format");
    QTest::newRow("CSV") << int(ExportRequest::Csv);
    QTest::newRow("workbook") << int(ExportRequest::Workbook);
}

void TestExportTask::blankIfZero()
{
    QFETCH(int, format);
    PELVOR_SCRATCH_DATABASE(db);
    // Row 1 has the numeric zeros 0, 0.00 and -0e0, the text '0' and a 5. Row 2 has nonzero
    // numbers beside empty text and NULL.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (i INT, d DECIMAL(6,2), f DOUBLE, s VARCHAR(4), n INT);"
                                            "INSERT INTO t VALUES (0, 0.00, -0e0, '0', 5), (1, 0.50, 0.25, '', NULL)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    ExportRequest request;
    request.format = ExportRequest::Format(format);
    request.path = dir.filePath(format == ExportRequest::Csv ? QStringLiteral("t.csv") : QStringLiteral("t.xlsx"));
    request.database = db.name();
    request.table = QStringLiteral("t");
    request.columns = QStringList{QStringLiteral("i"), QStringLiteral("d"), QStringLiteral("f"), QStringLiteral("s"),
                                  QStringLiteral("n")};
    request.includeTitles = false;
    // With blankZero each numeric zero, negative zero included, is written as if it were NULL.
    request.blankZero = true;
    PelvorTest::TaskRecorder recorded;
    QCOMPARE(ExportTask(bridge->acquireUse(), request, recorded.reports()).run().kind, ExportOutcome::Finished);
    if (format == ExportRequest::Csv) {
        QFile file(request.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The three zeros become unquoted empty fields, while the text "0" stays quoted. In row 2,
        // "0.50" and "" are kept and the NULL is an empty field.
        QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBFsep=,\r\n,,,\"0\",\"5\"\r\n\"1\",\"0.50\",\"0.25\",\"\",\r\n"));
        return;
    }
    const QJsonArray rows = readBack(request.path, QStringLiteral("xlsx"), false).value(QStringLiteral("rows")).toArray();
    const QJsonArray first = rows.at(0).toArray();
    // In the workbook the zeros leave no cell at all.
    QVERIFY(first.at(0).isNull() && first.at(1).isNull() && first.at(2).isNull());
    QCOMPARE(first.at(3).toArray().at(1).toString(), QStringLiteral("0"));
    QCOMPARE(first.at(4).toArray().at(1).toString(), QStringLiteral("5"));
    // Row 2's DECIMAL 0.50 is a number cell that reads back as 0.5.
    QCOMPARE(rows.at(1).toArray().at(1).toArray().at(1).toString(), QStringLiteral("0.5"));
}

// "Append" adds the rows to the end of an existing CSV file, in its own
// separator, without a second start; a file that is not there is written
// whole; a stopped append leaves the file as it was.
void TestExportTask::csvAppend_data()
{
    QTest::addColumn<QByteArray>("existing"); // null: no file
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QByteArray>("expected");

    // The two table rows as a CSV export writes them, and the start of a file with the separator
    // line and titles.
    const QByteArray rows = "\"1\",\"a\"\r\n\"2\",\"b\"\r\n";
    const QByteArray head = "\xEF\xBB\xBFsep=,\r\n\"id\",\"v\"\r\n";
    // Rows are added after the earlier export, with no second "sep=" line or title row.
    QTest::newRow("to a file of an earlier export") << (head + rows) << false << (head + rows + rows);
    // A last line without its CRLF gets one before the new rows.
    QTest::newRow("to a file without a last line end")
        << QByteArray("\xEF\xBB\xBFsep=,\r\n\"0\",\"z\"") << false << QByteArray("\xEF\xBB\xBFsep=,\r\n\"0\",\"z\"\r\n") + rows;
    // The file's own "sep=;" line sets the separator of the new rows. No mark or title line is
    // added to a file that is already there.
    QTest::newRow("in the file's own separator")
        << QByteArray("sep=;\r\n\"0\";\"z\"\r\n") << false << QByteArray("sep=;\r\n\"0\";\"z\"\r\n\"1\";\"a\"\r\n\"2\";\"b\"\r\n");
    // Without a file the append writes a whole new one, its start and titles included.
    QTest::newRow("no file yet") << QByteArray() << false << (head + rows);
    // A stop during the stream leaves the file with exactly its bytes from before.
    QTest::newRow("stopped") << (head + rows) << true << (head + rows);
}

void TestExportTask::csvAppend()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, stop);
    QFETCH(QByteArray, expected);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT, v VARCHAR(4)); INSERT INTO t VALUES (1, 'a'), (2, 'b')")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    ExportRequest request;
    request.format = ExportRequest::Csv;
    request.path = dir.filePath(QStringLiteral("t.csv"));
    request.database = db.name();
    request.table = QStringLiteral("t");
    request.columns = QStringList{QStringLiteral("id"), QStringLiteral("v")};
    // Titles stay at their default, so only a new file gets a title row.
    request.append = true;
    // A null array means no file. An empty but non-null one is not used by the data table.
    if (!existing.isNull()) {
        QFile file(request.path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    PelvorTest::TaskRecorder recorded;
    // A copy of the recorder's reports whose status callback is replaced below.
    TaskReports reports = recorded.reports();
    // Set after the task is built; the callback runs only inside run(), by which time it points at
    // the task.
    ExportTask* running = nullptr;
    // Stopping on "Exporting..." ends the append at the start of its stream.
    reports.status = [&](const QString& text) {
        if (stop && text == QLatin1String("Exporting..."))
            running->requestStop();
    };
    ExportTask task(bridge->acquireUse(), request, reports);
    running = &task;
    QCOMPARE(task.run().kind, stop ? ExportOutcome::Stopped : ExportOutcome::Finished);
    QFile file(request.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

// A Stop while the workbook is assembled ("Closing file...") writes no file:
// a new one is not made, an old one is left as it was.
void TestExportTask::stopWhileTheWorkbookCloses_data()
{
    QTest::addColumn<QByteArray>("existing"); // the target's bytes before, null for none
    QTest::newRow("new file") << QByteArray();
    QTest::newRow("existing file") << QByteArray("old");
}

void TestExportTask::stopWhileTheWorkbookCloses()
{
    QFETCH(QByteArray, existing);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1), (2)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    ExportRequest request;
    request.format = ExportRequest::Workbook;
    request.path = dir.filePath(QStringLiteral("t.xlsx"));
    request.database = db.name();
    request.table = QStringLiteral("t");
    request.columns = QStringList{QStringLiteral("id")};
    if (!existing.isNull()) {
        QFile file(request.path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    PelvorTest::TaskRecorder recorded;
    TaskReports reports = recorded.reports();
    ExportTask* running = nullptr;
    // The stop lands while the workbook is being assembled, after every row is in.
    reports.status = [&](const QString& text) {
        if (text == QLatin1String("Closing file..."))
            running->requestStop();
    };
    ExportTask task(bridge->acquireUse(), request, reports);
    running = &task;
    QCOMPARE(task.run().kind, ExportOutcome::Stopped);
    QFile file(request.path);
    // An existing file is still there with its old bytes; a new target never appears.
    QCOMPARE(file.exists(), !existing.isNull());
    if (!existing.isNull()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), existing);
    }
    // Nothing else is left in the directory, no partly written or temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), existing.isNull() ? QStringList() : QStringList{"t.xlsx"});
}

// Every export treats its target as a saved file: a new file gets the mode
// any new file gets, a replaced file keeps its mode, and a symbolic link is
// followed (the file it points to is replaced; the link stays a link).
void TestExportTask::targetFileLikeASavedFile_data()
{
    // Each of the three formats against each of the three targets, nine rows.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("target");
    for (const auto& [format, name] : {std::pair{ExportRequest::Csv, "CSV"}, std::pair{ExportRequest::Json, "JSON"},
                                       std::pair{ExportRequest::Workbook, "workbook"}}) {
        QTest::addRow("%s, new file", name) << int(format) << "new";
        QTest::addRow("%s, existing file", name) << int(format) << "existing";
        QTest::addRow("%s, symbolic link", name) << int(format) << "link";
    }
}

void TestExportTask::targetFileLikeASavedFile()
{
    QFETCH(int, format);
    QFETCH(QString, target);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1)")), qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    // No extension: the request's format alone decides what is written.
    const QString path = dir.filePath(QStringLiteral("out"));
    const QString pointed = dir.filePath(QStringLiteral("pointed"));
    // What a new file gets here: the umask's say.
    QFile probe(dir.filePath(QStringLiteral("probe")));
    // NewOnly makes the probe a newly created file, so its mode is the one any new file gets here.
    QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    const QFile::Permissions fresh = probe.permissions();
    // An uncommon mode, owner read and write and group read, so that keeping it is not mistaken
    // for the umask's default.
    const QFile::Permissions kept = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    // The old file with the uncommon mode. For a link the mode goes on the file pointed to, and
    // "out" is made a symbolic link to it.
    if (target == QLatin1String("existing") || target == QLatin1String("link")) {
        QFile old(target == QLatin1String("link") ? pointed : path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(old.setPermissions(kept));
        if (target == QLatin1String("link"))
            QVERIFY(QFile::link(pointed, path));
    }
    ExportRequest request;
    request.format = ExportRequest::Format(format);
    request.path = path;
    request.database = db.name();
    request.table = QStringLiteral("t");
    request.columns = QStringList{QStringLiteral("id")};
    PelvorTest::TaskRecorder recorded;
    const ExportOutcome outcome = ExportTask(bridge->acquireUse(), request, recorded.reports()).run();
    QVERIFY2(outcome.kind == ExportOutcome::Finished, qPrintable(outcome.error));

    // For a link, the mode and contents are read from the file it points to.
    const QFileInfo written(target == QLatin1String("link") ? pointed : path);
    // The ...User flags are masked out on both sides, so only the owner, group and other bits are
    // compared.
    QCOMPARE(written.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             (target == QLatin1String("new") ? fresh : kept) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
    // More than the three bytes "old": the export's contents are in place.
    QVERIFY(written.size() > 3);
    QCOMPARE(QFileInfo(path).isSymLink(), target == QLatin1String("link"));
    // The whole directory, hidden and system entries included, must hold only these names, so no
    // temporary file may remain. The list is sorted to match QDir::Name.
    QStringList expected{QStringLiteral("out"), QStringLiteral("probe")};
    if (target == QLatin1String("link"))
        expected << QStringLiteral("pointed");
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
}

void TestExportTask::failuresKeepTheOldFile_data()
{
    // Five failures for each format, plus one for the workbook alone: sixteen rows.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("failure");
    for (const auto& [format, name] : {std::pair{ExportRequest::Csv, "CSV"}, std::pair{ExportRequest::Json, "JSON"},
                                       std::pair{ExportRequest::Workbook, "workbook"}}) {
        QTest::addRow("%s, missing folder", name) << int(format) << "folder";
        QTest::addRow("%s, session killed mid-stream", name) << int(format) << "killed";
        QTest::addRow("%s, a query's session killed mid-stream", name) << int(format) << "killed query";
        QTest::addRow("%s, stopped half-way", name) << int(format) << "stopped";
        QTest::addRow("%s, disk full", name) << int(format) << "full";
    }
    QTest::addRow("workbook, disk full when it is closed") << int(ExportRequest::Workbook) << "full at close";
}

namespace {

// What the server or the client library says of a session killed while its
// rows stream.
QRegularExpression killedReason()
{
    // Any one of these phrases in the error counts as a killed session.
    return QRegularExpression(QStringLiteral("(Lost connection|gone away|Connection was killed|interrupted)"));
}

} // namespace

void TestExportTask::failuresKeepTheOldFile()
{
    QFETCH(int, format);
    QFETCH(QString, failure);
    PELVOR_SCRATCH_DATABASE(db);
    // 200000 rows from the server's sequence table, enough for "Exported" progress steps to be
    // reported while the stream still runs.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(40));"
                                            "INSERT INTO big SELECT seq, CONCAT('value ', seq) FROM seq_1_to_200000")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    // The folder case aims at a path whose parent does not exist, so the file cannot be opened.
    const QString path = failure == QLatin1String("folder") ? dir.filePath(QStringLiteral("missing/out"))
                                                            : dir.filePath(QStringLiteral("out"));
    const QByteArray old("the user's old file\n");
    // Every case but the missing folder starts from a file the export must not damage.
    if (failure != QLatin1String("folder")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }

    ExportRequest request;
    request.format = ExportRequest::Format(format);
    request.path = path;
    request.database = db.name();
    request.table = QStringLiteral("big");
    request.columns = QStringList{QStringLiteral("id"), QStringLiteral("v")};
    PelvorTest::TaskRecorder recorded;
    TaskReports reports = recorded.reports();
    ExportTask* running = nullptr;
    // Makes the hook act once, on the first "Exported" step only.
    bool acted = false;
    // A separate admin connection, so the KILL does not run on the session it kills.
    PelvorTest::AdminConnection killer;
    reports.status = [&](const QString& text) {
        // Called on every progress step, from inside the stream.
        if (acted || !text.startsWith(QLatin1String("Exported"))
            || (!failure.startsWith(QLatin1String("killed")) && failure != QLatin1String("stopped")))
            return;
        acted = true;
        if (failure.startsWith(QLatin1String("killed"))) {
            // A query's rows are read on the user's session, a table's on the task's own.
            const qulonglong id = running->userSession() ? running->userSession()->serverSessionId()
                                                         : running->session()->serverSessionId();
            // KILL CONNECTION drops the whole session, not just its statement, so the export's
            // stream ends with a connection error.
            killer.exec(QStringLiteral("KILL CONNECTION %1").arg(id));
        }
        else
            running->requestStop();
    };
    // Three rows stay under the 4096-byte limit until the workbook is packaged at close.
    if (failure == QLatin1String("full at close"))
        request.query = UserSql(QStringLiteral("SELECT * FROM big LIMIT 3")); // rows that fit, a package that does not
    if (failure == QLatin1String("killed query")) {
        // A query tab's result, read where the tab ran it.
        request.query = UserSql(QStringLiteral("SELECT * FROM big"));
        request.queryDatabase = db.name();
    }
    // Built after the request is complete, since the task takes the request when it is
    // constructed.
    ExportTask task(bridge->acquireUse(), request, reports);
    running = &task;
    // A full disk: every file of the process may grow to a few KiB only, and
    // a write past that fails as on a full disk (EFBIG instead of ENOSPC).
    const bool full = failure.startsWith(QLatin1String("full"));
    // Held in a pointer so the limit can be lifted right after run().
    std::unique_ptr<PelvorTest::FileSizeLimit> disk;
    if (full) {
        // 65536 bytes for a disk that fills during the stream, 4096 for one that fills only when
        // the workbook is closed.
        disk = std::make_unique<PelvorTest::FileSizeLimit>(failure == QLatin1String("full") ? 65536 : 4096);
        QVERIFY(disk->isSet());
    }
    const ExportOutcome outcome = task.run();
    // Lifted before the checks, so reading the file back and the tests that follow are not held to
    // the limit.
    disk.reset();

    if (full) {
        // The error carries the text the limit makes a refused write give, so the user is told the
        // cause.
        QCOMPARE(outcome.kind, ExportOutcome::Failed);
        QVERIFY2(outcome.error.contains(PelvorTest::FileSizeLimit::refusedText()), qPrintable(outcome.error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        // Hidden entries are included, so a leftover temporary file would fail the check.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out")});
    } else if (failure == QLatin1String("folder")) {
        QCOMPARE(outcome.kind, ExportOutcome::NotOpened);
        // The message names the operating system's reason for the failed open.
        QCOMPARE(outcome.error, QStringLiteral("Cannot open file for writing: No such file or directory."));
        QVERIFY(!QFile::exists(path));
    } else {
        // Proves the hook fired, so a stopped or killed outcome comes from it and not from an
        // export that never streamed.
        QVERIFY(acted);
        QCOMPARE(outcome.kind, failure.startsWith(QLatin1String("killed")) ? ExportOutcome::Failed : ExportOutcome::Stopped);
        // A killed session is told with the server's or the library's reason.
        if (failure.startsWith(QLatin1String("killed")))
            QVERIFY2(killedReason().match(outcome.error).hasMatch(), qPrintable(outcome.error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out")});
    }
}

// A sheet holds 1,048,576 rows, the title row included: the rest is counted
// and the export is not called complete.
void TestExportTask::aFullSheetIsAnIncompleteExport()
{
    PELVOR_SCRATCH_DATABASE(db);
    // 1,048,577 rows: one more than a sheet's row count, the title row not counted.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE many (n INT);"
                                            "INSERT INTO many SELECT seq FROM seq_1_to_1048577")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    ExportRequest request;
    request.format = ExportRequest::Workbook;
    request.path = dir.filePath(QStringLiteral("many.xlsx"));
    request.database = db.name();
    request.table = QStringLiteral("many");
    request.columns = QStringList{QStringLiteral("n")};
    PelvorTest::TaskRecorder recorded;
    ExportTask task(bridge->acquireUse(), request, recorded.reports());
    const ExportOutcome outcome = task.run();
    QVERIFY2(outcome.kind == ExportOutcome::Incomplete, qPrintable(outcome.error));
    // 1,048,576 sheet rows less the title row leave 1,048,575 for data, so the last 2 of the
    // 1,048,577 are left out.
    QCOMPARE(outcome.rows, qint64(1048575));
    QCOMPARE(outcome.leftOut, qint64(2));
    // An incomplete export still leaves its file.
    QVERIFY(QFile::exists(request.path));
}

// A FLOAT's file text reads back as the FLOAT the table holds, in every
// format and through a query too: the server's own text of it has six
// digits (16777216 is "16777200"). The text is the float's shortest.
void TestExportTask::floatReadsBackAsStored_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("query");
    for (const auto& [format, name] : {std::pair{ExportRequest::Csv, "CSV"}, std::pair{ExportRequest::Json, "JSON"},
                                       std::pair{ExportRequest::Workbook, "workbook"}}) {
        QTest::addRow("%s, table", name) << int(format) << false;
        QTest::addRow("%s, query", name) << int(format) << true;
    }
}

void TestExportTask::floatReadsBackAsStored()
{
    QFETCH(int, format);
    QFETCH(bool, query);
    PELVOR_SCRATCH_DATABASE(db);
    const QStringList values = {QStringLiteral("16777216"), QStringLiteral("1.2345678"), QStringLiteral("123456792"),
                                QStringLiteral("0.1"),      QStringLiteral("-7.654321e-12"), QStringLiteral("3.4028234e38"),
                                QStringLiteral("1.1754944e-38"), QStringLiteral("98765.43")};
    QString rows;
    // Builds "(1, 16777216), (2, 1.2345678), ..." with the ids counted from 1.
    for (qsizetype i = 0; i < values.size(); ++i)
        rows += QStringLiteral("%1(%2, %3)").arg(i ? QStringLiteral(", ") : QString()).arg(i + 1).arg(values.at(i));
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE f (id INT PRIMARY KEY, v FLOAT); INSERT INTO f VALUES ") + rows),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QString kind = format == ExportRequest::Csv ? QStringLiteral("csv")
                         : format == ExportRequest::Json ? QStringLiteral("json") : QStringLiteral("xlsx");
    ExportRequest request;
    request.format = ExportRequest::Format(format);
    request.path = dir.filePath(QStringLiteral("f.") + kind);
    request.database = db.name();
    request.table = QStringLiteral("f");
    // The query variant still sets database and table, and reads in the same id order as the
    // stored values below.
    if (query)
        request.query = UserSql(QStringLiteral("SELECT id, v FROM f ORDER BY id"));
    request.columns = QStringList{QStringLiteral("id"), QStringLiteral("v")};
    request.includeTitles = false;
    PelvorTest::TaskRecorder recorded;
    const ExportOutcome outcome = ExportTask(bridge->acquireUse(), request, recorded.reports()).run();
    QVERIFY2(outcome.kind == ExportOutcome::Finished, qPrintable(outcome.error));

    // The column names are the JSON members to look up and are ignored by the other readers.
    const QJsonArray read = readBack(request.path, kind, false, request.columns).value(QStringLiteral("rows")).toArray();
    // The FLOAT each row really holds, as its exact DOUBLE text, in id order like the file.
    const QList<PelvorTest::Row> stored = db.admin().query(QStringLiteral("SELECT CAST(v AS DOUBLE) FROM f ORDER BY id"));
    QCOMPARE(read.size(), values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Row i, cell 1 ("v"), then its text at position 1 of [kind, text].
        const QString text = read.at(i).toArray().at(1).toArray().at(1).toString();
        const float wanted = float(std::strtod(stored.at(i).at(0).constData(), nullptr));
        // Python's reading of the cell, made single precision, is the FLOAT.
        QVERIFY2(std::strtof(text.toUtf8().constData(), nullptr) == wanted,
                 qPrintable(QStringLiteral("row %1: %2 for the FLOAT %3").arg(i + 1).arg(text, values.at(i))));
    }
    if (kind == QLatin1String("csv")) {
        QFile file(request.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The CSV text is the float's shortest: 16777216 and 123456792 keep their digits rather
        // than the server's six.
        QVERIFY2(bytes.contains("\"1\",\"16777216\"\r\n\"2\",\"1.2345678\"\r\n\"3\",\"123456792\"\r\n"), bytes.constData());
    }
}

// A disk that fills up at the last write of a file (everything else fitted
// in memory until then) names its cause.
void TestExportTask::fullDiskAtTheLastWriteIsNamed_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("CSV") << int(ExportRequest::Csv);
    QTest::newRow("JSON") << int(ExportRequest::Json);
    QTest::newRow("workbook") << int(ExportRequest::Workbook);
}

void TestExportTask::fullDiskAtTheLastWriteIsNamed()
{
    QFETCH(int, format);
    // The directory exists before the limit is set, so creating it is not held to the limit.
    QTemporaryDir dir;
    PELVOR_SCRATCH_DATABASE(db);
    // About 100 KB of rows: far less than the 1 MiB a file collects before
    // its first write, far more than the 16 KB a file may take.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40));"
                                            "INSERT INTO t SELECT seq, CONCAT('value number ', seq) FROM seq_1_to_4000")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    ExportRequest request;
    request.format = ExportRequest::Format(format);
    request.path = dir.filePath(QStringLiteral("out"));
    request.database = db.name();
    request.table = QStringLiteral("t");
    request.columns = QStringList{QStringLiteral("id"), QStringLiteral("v")};
    PelvorTest::TaskRecorder recorded;
    // The task is built before the limit is set, so only what run() writes is held to it.
    ExportTask task(bridge->acquireUse(), request, recorded.reports());
    // 16 KiB, far below the file's full size, so the final write fails.
    std::unique_ptr<PelvorTest::FileSizeLimit> disk = std::make_unique<PelvorTest::FileSizeLimit>(16 * 1024);
    QVERIFY(disk->isSet());
    const ExportOutcome outcome = task.run();
    disk.reset();
    QCOMPARE(outcome.kind, ExportOutcome::Failed);
    QVERIFY2(outcome.error.contains(PelvorTest::FileSizeLimit::refusedText()), qPrintable(outcome.error));
    // The target did not exist before, and neither it nor a temporary file is left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList()); // no file, no temporary one
}

// A query's rows come in the query's own order (inside a derived table the
// server drops an ORDER BY), every column of it, a name it repeats
// included, the selected ones by their place.
void TestExportTask::queryKeepsItsOrderAndEveryColumn_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("columns");
    // Cells are joined by "|" and rows by ";", e.g. "3|c;2|b;1|a".
    QTest::addColumn<QString>("expected"); // the rows read back, "|" between cells, ";" between rows

    // Two columns named id from the join, ordered by a.v descending so the file's order differs
    // from the ids'.
    const QString joined = QStringLiteral("SELECT a.id, b.id, a.v FROM a JOIN b ON b.a = a.id ORDER BY a.v DESC;");
    const QStringList every{QStringLiteral("id"), QStringLiteral("id"), QStringLiteral("v")};
    // The export keeps the query's ORDER BY: ids 3, 2, 1 for v c, b, a.
    QTest::newRow("CSV, its own order")
        << int(ExportRequest::Csv) << QStringLiteral("SELECT id, v FROM a ORDER BY v DESC")
        << QStringList{QStringLiteral("id"), QStringLiteral("v")} << QStringLiteral("3|c;2|b;1|a");
    // Every format keeps both id columns, a.id and b.id, side by side.
    for (const auto& [format, name] : {std::pair{ExportRequest::Csv, "CSV"}, std::pair{ExportRequest::Json, "JSON"},
                                       std::pair{ExportRequest::Workbook, "workbook"}})
        QTest::addRow("%s, a repeated name", name) << int(format) << joined << every << "3|30|c;2|20|b;1|10|a";
    // Asking for "id" and "v" picks a.id and a.v by their place; b.id is left out.
    QTest::newRow("CSV, a repeated name unselected")
        << int(ExportRequest::Csv) << joined << QStringList{QStringLiteral("id"), QStringLiteral("v")}
        << QStringLiteral("3|c;2|b;1|a");
}

void TestExportTask::queryKeepsItsOrderAndEveryColumn()
{
    QFETCH(int, format);
    QFETCH(QString, query);
    QFETCH(QStringList, columns);
    QFETCH(QString, expected);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY, v VARCHAR(5));"
                                            "CREATE TABLE b (id INT PRIMARY KEY, a INT);"
                                            "INSERT INTO a VALUES (1, 'a'), (2, 'b'), (3, 'c');"
                                            "INSERT INTO b VALUES (10, 1), (20, 2), (30, 3)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    const QString kind = format == ExportRequest::Csv ? QStringLiteral("csv")
                         : format == ExportRequest::Json ? QStringLiteral("json") : QStringLiteral("xlsx");
    QTemporaryDir dir;
    ExportRequest request;
    request.format = ExportRequest::Format(format);
    request.path = dir.filePath(QStringLiteral("out.") + kind);
    // A query export: no database is named and the statement runs in queryDatabase.
    request.table = QStringLiteral("Custom Query");
    request.query = UserSql(query);
    request.queryDatabase = db.name();
    request.columns = columns;
    request.includeTitles = false;
    PelvorTest::TaskRecorder recorded;
    const ExportOutcome outcome = ExportTask(bridge->acquireUse(), request, recorded.reports()).run();
    QVERIFY2(outcome.kind == ExportOutcome::Finished, qPrintable(outcome.error));
    QCOMPARE(outcome.rows, qint64(3));

    // JSON names each value: a repeated name is told apart as a sheet's
    // repeated title is read, so that no value is lost.
    QStringList members = columns;
    // Only the repeated-name rows ask for three columns, and the second "id" is read back as "id
    // (2)".
    if (format == ExportRequest::Json && columns.size() == 3)
        members[1] = QStringLiteral("id (2)");
    const QJsonArray rows = readBack(request.path, kind, false, members).value(QStringLiteral("rows")).toArray();
    QStringList read;
    for (const QJsonValue& row : rows) {
        QStringList cells;
        // Takes the text of each cell and drops its kind; the workbook's format comes after it and
        // is not part of the text.
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toArray().at(1).toString();
        read << cells.join(QLatin1Char('|'));
    }
    QCOMPARE(read.join(QLatin1Char(';')), expected);

    // The wizard's field list names every column of the query, without rows.
    const QueryResult fields =
        bridge->userSession()->executeProvenReadSync(db.name(), exportQueryStatement(UserSql(query)), 0, true);
    QVERIFY2(fields.error.isEmpty(), qPrintable(fields.error));
    // One column more than the query has commas: the join has two commas and three columns, the
    // plain query one and two. This holds because neither query has any other comma.
    QCOMPARE(fields.columns.size(), query.count(QLatin1Char(',')) + 1);
    QVERIFY(fields.rows.isEmpty());
}

void TestExportTask::stopEndsTheCount_data()
{
    // Only CSV and JSON are run here.
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("json") << "json";
}

// A table's rows are counted beside their stream, for the progress bar. A
// stop ends the count as it ends the stream: once the export has returned,
// the server runs neither.
void TestExportTask::stopEndsTheCount()
{
    QFETCH(QString, format);
    PELVOR_SCRATCH_DATABASE(db);
    // The lock is taken first, so every statement that reaches the view below waits on it.
    PelvorTest::HeldLock lock;
    QVERIFY(lock.isHeld());
    // Every row of the view waits for the lock, in the stream and in the
    // count alike.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2); "
                                            "CREATE VIEW v AS SELECT id FROM t WHERE %1 IS NOT NULL")
                                 .arg(lock.call())),
             qPrintable(db.error()));
    // Counts the server sessions running exactly the export's count statement, matched on the
    // PROCESSLIST text.
    const QString count = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = %1")
                              .arg(sqlValueLiteral(exportCountStatement(db.name(), QStringLiteral("v"))));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;

    ExportRequest request;
    request.format = format == QLatin1String("csv") ? ExportRequest::Csv : ExportRequest::Json;
    request.path = dir.filePath(QStringLiteral("out.") + format);
    request.database = db.name();
    request.table = QStringLiteral("v");
    request.columns = QStringList{QStringLiteral("id")};
    request.separator = QChar(u',');
    PelvorTest::TaskRecorder recorded;
    // Shared with the background thread so the task lives as long as its run() does.
    auto task = std::make_shared<ExportTask>(bridge->acquireUse(), request, recorded.reports());
    // run() goes on a pool thread, leaving this thread free to watch the server and request the
    // stop.
    QFuture<ExportOutcome> running = QtConcurrent::run([task] { return task->run(); });
    // On every way out, a failed QTRY included, the lock is released and the run awaited, so the
    // thread never outlives the task's bridge.
    const auto waitForTheEnd = qScopeGuard([&] {
        lock.release();
        running.waitForFinished();
    });
    // Waits until the count statement is running and held by the lock, so the stop meets it
    // mid-run.
    QTRY_COMPARE_WITH_TIMEOUT(db.admin().scalar(count), QByteArray("1"), 30000);

    // The stop comes while both the stream and the count wait on the lock, which is still held.
    task->requestStop();
    // The run must end while the lock is still held, so the stop itself has to end both
    // statements.
    QTRY_VERIFY_WITH_TIMEOUT(running.isFinished(), 30000);
    QCOMPARE(running.result().kind, ExportOutcome::Stopped);
    // Once run() has returned, the count statement no longer runs on the server.
    QCOMPARE(db.admin().scalar(count), QByteArray("0"));
    // A stopped export writes no file.
    QVERIFY(!QFile::exists(request.path));
}

// A window that stops its task and waits for it (closing an export of a
// query's result) while a query tab's statement is out: the task waits for
// the user's session, whose answer the window's own thread was to read. The
// answer is read first; nothing waits for itself.
void TestExportTask::stopAndWaitBesideATabsStatement()
{
    PELVOR_SCRATCH_DATABASE(db);
    // A bridge of its own, connected to this scratch database.
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    UserSession* user = bridge.userSession();
    // The user session has answered one statement before the tab's is sent.
    QVERIFY(PelvorTest::userRuns(*user, QStringLiteral("SELECT 1")));
    // Sent without waiting: the tab's result is still pending when the task starts, and it takes
    // at least 0.3 seconds.
    const auto tabs = user->sendNativeQueryInDatabase(db.name(), UserSql(QStringLiteral("SELECT SLEEP(0.3), 7")),
                                                      StatementStop(), {});
    QVERIFY(tabs);

    // A minimal task for TaskControl: run() reads a value on the user session, and requestStop()
    // does nothing, so stopAndWait can return only once run() has.
    struct ReadsOnTheSession
    {
        UserSession* user;
        QVariant run() { return PelvorTest::userValue(*user, QStringLiteral("SELECT 9")); }
        void requestStop() {}
    };
    QVariant read;
    // No parent object is given to the control.
    TaskControl control(nullptr);
    // The callback stores the task's result for the check at the end.
    control.start(std::make_shared<ReadsOnTheSession>(ReadsOnTheSession{user}),
                  [&](const QVariant& value) { read = value; });
    // Must return, not hang, although the task is still waiting on the session the tab's statement
    // holds.
    control.stopAndWait();
    // By the time stopAndWait has returned, the tab's statement has been answered and read.
    QVERIFY(tabs->isFinished());
    // Row 0, column 1 is the 7 the tab's statement selected beside its sleep.
    QCOMPARE(tabs->result().rows.value(0).value(1).toString(), QStringLiteral("7"));
    // QTRY_COMPARE keeps processing events while it waits, so the task's result need not be there
    // yet when stopAndWait returns.
    QTRY_COMPARE(read.toString(), QStringLiteral("9"));
}

PELVOR_TEST_MAIN(TestExportTask)
#include "tst_exporttask.moc"
