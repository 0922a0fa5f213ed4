#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "heldlock.h"
#include "serverglobal.h"
#include "importrequests.h"
#include "tableexport.h"
#include "taskrecorder.h"
#include "testmain.h"
#include "testserver.h"
#include "timezones.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "transfer/converterscript.h"
#include "transfer/exporttask.h"
#include "transfer/importtask.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <utility>

// The import task against the real server: round trips through the export,
// batches in one transaction, bad input that names its place and stores
// nothing, stopping, and Excel workbooks through the converter.
class TestImportTask : public QObject
{
    Q_OBJECT

private slots:
    void roundTripThroughTheExport_data();
    void roundTripThroughTheExport();
    void emptyTextOnAServerOfEmptyStringIsNull_data();
    void emptyTextOnAServerOfEmptyStringIsNull();
    void packetLimitShapesTheStatements_data();
    void packetLimitShapesTheStatements();
    void csvTellsEmptyTextFromNull_data();
    void csvTellsEmptyTextFromNull();
    void filesFromOtherTools_data();
    void filesFromOtherTools();
    void timestampsInTheServersZone_data();
    void timestampsInTheServersZone();
    void queryExportKeepsTheTabsInstants_data();
    void queryExportKeepsTheTabsInstants();
    void jsonMembersTheMappingDidNotOffer();
    void jsonNestedValuesAsWritten();
    void textEncodings_data();
    void textEncodings();
    void utf16PairCutByTheReadSize_data();
    void utf16PairCutByTheReadSize();
    void batchesInOneTransaction();
    void badInputStoresNothing_data();
    void badInputStoresNothing();
    void excelWorkbookLands();
    void legacyWorkbookLands_data();
    void legacyWorkbookLands();
    void workbookErrorValuesAreRefused_data();
    void workbookErrorValuesAreRefused();
    void importAfterSetNamesLatin1();
    void tabDuringTheImport_data();
    void tabDuringTheImport();
    void lostCommitIsNotKnown();
    void lostBatchWithoutTransactionsIsNotKnown();
    void summaryMatchesTheServer_data();
    void summaryMatchesTheServer();
};

namespace {

using PelvorTest::connectedBridge;

using PelvorTest::importRequestFor;

// The columns of a table exported into a file of that format.
ExportOutcome::Kind exportTable(DatabaseBridge& bridge, int format, const QString& path, const QString& database,
                                const QString& table, const QStringList& columns)
{
    return PelvorTest::exportTable(bridge, ExportRequest::Format(format), path, database, table, columns).kind;
}

ImportRequest::Format importFormatOf(int exportFormat)
{
    return exportFormat == ExportRequest::Csv    ? ImportRequest::Csv
           : exportFormat == ExportRequest::Json ? ImportRequest::Json
                                                 : ImportRequest::Excel;
}

// A workbook's first sheet, read by the Python that lists its sheets (none
// found: the import says that it could not start Python).
void pickFirstSheet(ImportRequest& request)
{
    if (request.format != ImportRequest::Excel)
        return;
    const ConverterScript::Answer sheets = ConverterScript::listSheets(request.path);
    request.interpreter = sheets.interpreter;
    request.sheet = sheets.names.value(0);
}

// `content` as a file, imported into the table t (id, v) of `database`.
ImportOutcome importIntoT(DatabaseBridge& bridge, const QString& database, int format, const QByteArray& content,
                          PelvorTest::TaskRecorder& recorded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return ImportOutcome();
    file.close();
    return ImportTask(bridge.acquireUse(),
                      importRequestFor(database, QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")},
                                 ImportRequest::Format(format), path),
                      recorded.reports())
        .run();
}

QByteArray checksum(PelvorTest::AdminConnection& admin, const QString& table)
{
    const QList<PelvorTest::Row> rows = admin.query(QStringLiteral("CHECKSUM TABLE ") + table);
    return rows.isEmpty() ? QByteArray() : rows.first().value(1);
}

const char* const roundTripSql = R"SQL(
CREATE TABLE `im``po'r\t` (
  id INT PRIMARY KEY,
  i BIGINT,
  u BIGINT UNSIGNED,
  f FLOAT,
  f2 FLOAT,
  d DOUBLE,
  `de``c` DECIMAL(30,10),
  dt DATETIME(6),
  dd DATE,
  tm TIME(3),
  t TEXT,
  e ENUM('a','b''c'),
  j JSON,
  b VARBINARY(40),
  bn BINARY(4),
  bl BLOB,
  bt BIT(10),
  pt POINT,
  y YEAR,
  d0 DATETIME,
  d3 DATETIME(3),
  ts TIMESTAMP(2) NULL,
  b64 BIT(64)
)
)SQL";

const char* const roundTripRows = R"SQL(
INSERT INTO `im``po'r\t` VALUES
  (1, -9223372036854775808, 18446744073709551615, 1.2345678, 123456792, 0.1, 12345678901234567890.0123456789,
   '2024-02-29 23:59:59.123456', '2024-03-05', '-838:59:58.999',
   CONVERT(X'F09F9880202227205C2022715C222000200D0A206C617374EFBFBEEFBFBF' USING utf8mb4), 'b''c', '{"k": [1, "x"]}', X'00275C',
   X'00FF0A27', X'00FF0A27', b'1011', ST_GeomFromText('POINT(1 2)'), 2024, '2024-02-29 23:59:59',
   '2024-02-29 23:59:59.123', '2024-02-29 23:59:59.12', b'1011'),
  (2, 0, 0, -3.4e38, 1.1754944e-38, 1e-300, -0.0000000001, '1970-01-01 00:00:01', '1000-01-01', '00:00:00', '', 'a',
   '"s"', X'', X'', X'', b'0', NULL, 1901, '1000-01-01 00:00:00', '1970-01-01 00:00:01.5', '1970-01-01 00:00:01', 0),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL),
  (4, 9007199254740993, 1, 16777216, 98765.43, 1e10, 0, '2000-01-01 00:00:00', '2024-12-31', '12:34:56.5', 'NULL', 'a',
   '[]', X'FF', X'FF', X'5C', b'1111111111', ST_GeomFromText('POINT(-0.5 1e10)'), 2155, '0000-00-00 00:00:00',
   '2000-01-01 04:00:00.000', '0000-00-00 00:00:00', 9007199254740993),
  (5, 1, 2, 3.4028234e38, -3.4028234e38, -1.7976931348623157e308, 1, '2000-01-01 01:00:00', '2000-01-02', '01:00:00',
   't', 'a', '{}', X'01', X'01', X'01', b'1', NULL, 2000, '2000-01-01 01:00:00', '2000-01-01 01:00:00.000',
   '2000-01-01 01:00:00', 18446744073709551615)
)SQL";

const QString roundTripTable = QStringLiteral("im`po'r\\t");

QStringList roundTripColumns()
{
    return {QStringLiteral("id"), QStringLiteral("i"),  QStringLiteral("u"),    QStringLiteral("f"),
            QStringLiteral("f2"), QStringLiteral("d"),  QStringLiteral("de`c"), QStringLiteral("dt"),
            QStringLiteral("dd"), QStringLiteral("tm"), QStringLiteral("t"),    QStringLiteral("e"),
            QStringLiteral("j"),  QStringLiteral("b"),  QStringLiteral("bn"),   QStringLiteral("bl"),
            QStringLiteral("bt"), QStringLiteral("pt"), QStringLiteral("y"),    QStringLiteral("d0"),
            QStringLiteral("d3"), QStringLiteral("ts"), QStringLiteral("b64")};
}

void appendLittleEndian16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// An Excel 4.0 worksheet (.xls, BIFF4) of `rows`, written record by record:
// numbers as NUMBER records, text as Windows-1252 LABEL records, an error
// value (a byte array "#N/A" or "#DIV/0!") as a BOOLERR record, invalid
// values as no record at all (an empty cell).
QByteArray legacyWorksheet(const QList<QVariantList>& rows)
{
    QByteArray out;
    const auto record = [&out](quint16 type, const QByteArray& data) {
        appendLittleEndian16(out, type);
        appendLittleEndian16(out, quint16(data.size()));
        out.append(data);
    };
    const auto words = [](std::initializer_list<quint16> values) {
        QByteArray data;
        for (const quint16 value : values)
            appendLittleEndian16(data, value);
        return data;
    };
    record(0x0409, words({0, 0x0010, 0}));   // BOF: a worksheet
    record(0x0042, words({1252}));           // CODEPAGE
    record(0x0200, words({0, quint16(rows.size()), 0, quint16(rows.value(0).size()), 0})); // DIMENSIONS
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QVariant& value = rows.at(r).at(c);
            QByteArray data = words({quint16(r), quint16(c), 0});
            if (value.typeId() == QMetaType::QByteArray) {
                data.append(char(value.toByteArray() == "#N/A" ? 0x2A : 0x07)); // the error's code
                data.append(char(1));                                            // an error, not a boolean
                record(0x0205, data);
            } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int) {
                char number[8];
                qToLittleEndian(value.toDouble(), number);
                data.append(number, 8);
                record(0x0203, data);
            } else if (value.isValid()) {
                const QByteArray text = value.toString().toLatin1();
                appendLittleEndian16(data, quint16(text.size()));
                record(0x0204, data + text);
            }
        }
    }
    record(0x000A, QByteArray()); // EOF
    return out;
}

// An Excel 97-2003 workbook (.xls, BIFF8 inside an OLE container) with one
// sheet "Data" of the rows below, written record by record by Python.
bool makeBiff8Workbook(const QString& path)
{
    const QString script = QStringLiteral(R"PY(
import struct, sys
def rec(kind, data=b""):
    return struct.pack("<HH", kind, len(data)) + data
def text16(s):
    units = s.encode("utf-16-le")
    return struct.pack("<HB", len(units) // 2, 1) + units
def text8(s):
    units = s.encode("utf-16-le")
    return struct.pack("<BB", len(units) // 2, 1) + units
rows = [["id", "name", "price"], [1, "caf\u00e9 \U0001F600", 2.5], [2, None, 10], [3, "x'y", -0.125]]
sheet = rec(0x0809, struct.pack("<HHHHII", 0x0600, 0x0010, 0, 0, 0, 6))
sheet += rec(0x0200, struct.pack("<IIHHH", 0, len(rows), 0, 3, 0))
for r, row in enumerate(rows):
    for c, value in enumerate(row):
        if value is None:
            continue
        if isinstance(value, str):
            sheet += rec(0x0204, struct.pack("<HHH", r, c, 15) + text16(value))
        else:
            sheet += rec(0x0203, struct.pack("<HHHd", r, c, 15, float(value)))
sheet += rec(0x000A)
font = rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + text8("Arial"))
xf = rec(0x00E0, struct.pack("<HHHBBBB", 0, 0, 1, 0x20, 0, 0, 0) + bytes(10) + struct.pack("<H", 0x20C0))
def workbook_globals(offset):
    part = rec(0x0809, struct.pack("<HHHHII", 0x0600, 0x0005, 0, 0, 0, 6))
    part += rec(0x0042, struct.pack("<H", 1200)) + font * 5 + xf * 16
    part += rec(0x0085, struct.pack("<IBB", offset, 0, 0) + text8("Data")) + rec(0x000A)
    return part
stream = workbook_globals(len(workbook_globals(0))) + sheet
stream += bytes(max(4096, (len(stream) + 511) // 512 * 512) - len(stream))
sectors = len(stream) // 512
END, FREE, NONE = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF
fat = [0xFFFFFFFD, END] + [3 + i for i in range(sectors - 1)] + [END]
fat += [FREE] * (128 - len(fat))
def entry(name, kind, child, start, size):
    encoded = name.encode("utf-16-le") + bytes(2)
    return (encoded.ljust(64, bytes(1)) + struct.pack("<HBB", len(encoded), kind, 1)
            + struct.pack("<III", NONE, NONE, child) + bytes(36) + struct.pack("<III", start, size, 0))
directory = entry("Root Entry", 5, 1, END, 0) + entry("Workbook", 2, NONE, 2, len(stream))
directory += (bytes(64) + struct.pack("<HBB", 0, 0, 0) + struct.pack("<III", NONE, NONE, NONE) + bytes(48)) * 2
header = bytes.fromhex("D0CF11E0A1B11AE1") + bytes(16) + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6)
header += struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, END, 0, END, 0) + struct.pack("<109I", 0, *([FREE] * 108))
with open(sys.argv[1], "wb") as out:
    out.write(header + struct.pack("<128I", *fat) + directory + stream)
)PY");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    return python.waitForFinished(60000) && python.exitCode() == 0;
}

// A workbook made by openpyxl: `rows` is Python source for the rows list.
bool makeWorkbook(const QString& path, const QString& rows, bool cutHalfWay = false)
{
    const QString script = QStringLiteral(R"PY(
import datetime, openpyxl, sys, zipfile
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Data"
for row in %1:
    sheet.append(row)
other = book.create_sheet("Other")
other.append(["x"])
other.append([1])
book.save(sys.argv[1])
if sys.argv[2] == "cut":
    source = zipfile.ZipFile(sys.argv[1])
    items = [(item, source.read(item.filename)) for item in source.infolist()]
    source.close()
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as target:
        for item, data in items:
            if item.filename == "xl/worksheets/sheet1.xml":
                data = data[: len(data) // 2]
            target.writestr(item, data)
)PY").arg(rows);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, path, cutHalfWay ? QStringLiteral("cut") : QStringLiteral("whole")});
    return python.waitForFinished(60000) && python.exitCode() == 0;
}

// Replaces bytes in the XML of the first sheet of a workbook.
bool replaceInSheet(const QString& path, const QByteArray& from, const QByteArray& to)
{
    const QString script = QStringLiteral(R"PY(
import sys, zipfile
source = zipfile.ZipFile(sys.argv[1])
items = [(item, source.read(item.filename)) for item in source.infolist()]
source.close()
old, new = sys.argv[2].encode(), sys.argv[3].encode()
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as target:
    for item, data in items:
        if item.filename == "xl/worksheets/sheet1.xml":
            assert old in data, data[:400]
            data = data.replace(old, new, 1)
        target.writestr(item, data)
)PY");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, path, QString::fromUtf8(from), QString::fromUtf8(to)});
    return python.waitForFinished(60000) && python.exitCode() == 0;
}

// A file written by a short Python script, which finds its path in `path`.
bool writeWithPython(const QString& path, const QString& script)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys\npath = sys.argv[1]\n") + script, path});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// Whether a process still runs with the workbook on its command line.
bool converterRunsOn(const QString& path)
{
    const QByteArray wanted = QFile::encodeName(path);
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(wanted))
            return true;
    }
    return false;
}

// The table ts (id, t of `type`) in `source`, holding the rows `values`
// (SQL tuples, times in UTC), and an empty one like it in `copy`.
bool makeTimestampTables(PelvorTest::ScratchDatabase& source, PelvorTest::ScratchDatabase& copy, const QString& type,
                         const QString& values)
{
    const QString create = QStringLiteral("CREATE TABLE ts (id INT PRIMARY KEY, t %1 NULL)").arg(type);
    return copy.admin().exec(create)
        && source.admin().exec(create + QStringLiteral(";SET time_zone = '+00:00'; INSERT INTO ts VALUES ") + values);
}

// The instants of ts, by id.
const char timestampInstants[] =
    "SELECT GROUP_CONCAT(id, ':', IFNULL(UNIX_TIMESTAMP(t), 'NULL') ORDER BY id) FROM ts";

// A file imported into `table` of `database`, each column from the source
// column of its name (a workbook's first sheet).
ImportOutcome importFile(DatabaseBridge& bridge, const QString& database, const QString& table,
                         const QStringList& columns, ImportRequest::Format format, const QString& path,
                         PelvorTest::TaskRecorder& recorded)
{
    ImportRequest request = importRequestFor(database, table, columns, format, path);
    pickFirstSheet(request);
    return ImportTask(bridge.acquireUse(), request, recorded.reports()).run();
}

} // namespace

// The fixture exported and imported again comes back byte for byte in
// every format: FLOAT to its last bit and at its limits, bytes of every
// binary type (BINARY, VARBINARY, BLOB, BIT, POINT), BIT(64) past 2^53,
// '' apart from NULL, the text NULL, date-times of every precision whose
// workbook serial falls a hair short of the whole hour, zero dates.
void TestImportTask::roundTripThroughTheExport_data()
{
    QTest::addColumn<int>("format");

    QTest::newRow("CSV") << int(ExportRequest::Csv);
    QTest::newRow("JSON") << int(ExportRequest::Json);
    QTest::newRow("workbook") << int(ExportRequest::Workbook);
}

void TestImportTask::roundTripThroughTheExport()
{
    QFETCH(int, format);
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase copy(QStringLiteral("import_copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    QVERIFY2(source.admin().exec(QString::fromUtf8(roundTripSql)), qPrintable(source.error()));
    QVERIFY2(source.admin().exec(QString::fromUtf8(roundTripRows)), qPrintable(source.error()));
    QVERIFY2(copy.admin().exec(QString::fromUtf8(roundTripSql)), qPrintable(copy.error()));
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QString path = dir.filePath(format == ExportRequest::Workbook ? QStringLiteral("rows.xlsx") : QStringLiteral("rows"));
    QCOMPARE(exportTable(*bridge, format, path, source.name(), roundTripTable, roundTripColumns()),
             ExportOutcome::Finished);

    ImportRequest request = importRequestFor(copy.name(), roundTripTable, roundTripColumns(), importFormatOf(format), path);
    pickFirstSheet(request);
    PelvorTest::TaskRecorder recorded;
    ImportTask importer(bridge->acquireUse(), request, recorded.reports());
    const ImportOutcome outcome = importer.run();
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(outcome.processed, qint64(5));
    QCOMPARE(outcome.success, qint64(5));

    const QString left = QStringLiteral("`%1`.`%2`").arg(source.name(), escapeIdentifier(roundTripTable));
    const QString right = QStringLiteral("`%1`.`%2`").arg(copy.name(), escapeIdentifier(roundTripTable));
    for (const QString& column : roundTripColumns()) {
        // Byte for byte: the hex of each value, NULL apart from every text.
        const QString name = escapeIdentifier(column);
        const QString differing = QStringLiteral("SELECT GROUP_CONCAT(s.id ORDER BY s.id) FROM %1 s JOIN %2 c ON s.id = c.id"
                                                 " WHERE NOT (HEX(s.`%3`) <=> HEX(c.`%3`)) OR NOT (s.`%3` <=> c.`%3`)")
                                      .arg(left, right, name);
        const QByteArray rows = source.admin().scalar(differing);
        QVERIFY2(rows.isNull(), qPrintable(QStringLiteral("column %1 differs in rows %2").arg(column, QString::fromUtf8(rows))));
    }
}

// On a server whose default sql_mode holds EMPTY_STRING_IS_NULL (every new
// session starts with it), '' exported and imported again is '', apart from
// NULL, in every format: the import's session works in the program's own
// mode. The server's default changes while the test runs: it runs alone,
// as tst_importtask_empty_string_is_null.
void TestImportTask::emptyTextOnAServerOfEmptyStringIsNull_data()
{
    roundTripThroughTheExport_data();
}

void TestImportTask::emptyTextOnAServerOfEmptyStringIsNull()
{
    PELVOR_REQUIRE_ALONE("tst_importtask_empty_string_is_null");
    QFETCH(int, format);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE src (id INT PRIMARY KEY, v VARCHAR(5) NULL,"
                                            " w VARCHAR(5) NOT NULL); CREATE TABLE dst LIKE src;"
                                            "INSERT INTO src VALUES (1, '', ''), (2, NULL, 'x'), (3, 'y', '')")),
             qPrintable(db.error()));
    const PelvorTest::ServerGlobal mode(QStringLiteral("sql_mode"),
                                        QStringLiteral("CONCAT(@@GLOBAL.sql_mode, ',EMPTY_STRING_IS_NULL')"));
    QVERIFY2(mode.isSet(), qPrintable(mode.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    const QStringList columns = {QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("w")};
    QTemporaryDir dir;
    const QString path =
        dir.filePath(format == ExportRequest::Workbook ? QStringLiteral("rows.xlsx") : QStringLiteral("rows"));
    QCOMPARE(exportTable(*bridge, format, path, db.name(), QStringLiteral("src"), columns), ExportOutcome::Finished);

    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importFile(*bridge, db.name(), QStringLiteral("dst"), columns,
                                             importFormatOf(format), path, recorded);
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM src s JOIN dst d ON d.id = s.id"
                                              " WHERE s.v <=> d.v AND HEX(s.v) <=> HEX(d.v) AND s.w <=> d.w"
                                              " AND HEX(s.w) <=> HEX(d.w)")),
             QByteArray("3"));
}

// On a server that takes packets of 1 MiB (as hosting plans set it), the
// program's own export of 20,000 rows of 300 characters imports back whole,
// in statements the server takes; a row that alone makes a longer statement
// is refused before anything is sent, naming the limit. The server's
// default changes while the test runs: it runs alone, as
// tst_importtask_packet_limit.
void TestImportTask::packetLimitShapesTheStatements_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("oneRowTooLong"); // a file of a row longer than the limit, else the export

    QTest::newRow("CSV export") << int(ImportRequest::Csv) << false;
    QTest::newRow("JSON export") << int(ImportRequest::Json) << false;
    QTest::newRow("CSV of a row too long") << int(ImportRequest::Csv) << true;
    QTest::newRow("JSON of a row too long") << int(ImportRequest::Json) << true;
}

void TestImportTask::packetLimitShapesTheStatements()
{
    PELVOR_REQUIRE_ALONE("tst_importtask_packet_limit");
    QFETCH(int, format);
    QFETCH(bool, oneRowTooLong);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE src (id INT PRIMARY KEY, v MEDIUMTEXT);"
                                            "CREATE TABLE t LIKE src;"
                                            "INSERT INTO src SELECT seq, CONCAT(seq, REPEAT('x', 300 - LENGTH(seq)))"
                                            " FROM seq_1_to_20000")),
             qPrintable(db.error()));
    const PelvorTest::ServerGlobal packet(QStringLiteral("max_allowed_packet"), QStringLiteral("1048576"));
    QVERIFY2(packet.isSet(), qPrintable(packet.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    const QStringList columns = {QStringLiteral("id"), QStringLiteral("v")};
    PelvorTest::TaskRecorder recorded;
    if (oneRowTooLong) {
        const QByteArray value(1100000, 'y');
        const QByteArray file = format == ImportRequest::Csv
            ? "id,v\n1,a\n2," + value + "\n3,c\n"
            : "[{\"id\": 1, \"v\": \"a\"}, {\"id\": 2, \"v\": \"" + value + "\"}, {\"id\": 3, \"v\": \"c\"}]";
        const ImportOutcome outcome = importIntoT(*bridge, db.name(), format, file, recorded);
        const QString log = recorded.log.join(QLatin1Char('\n'));
        QVERIFY2(outcome.kind == ImportOutcome::RolledBack, qPrintable(log));
        const QRegularExpression refusal(
            QStringLiteral("Error: %1 makes an INSERT statement (\\d+) bytes long, more than the server's "
                           "max_allowed_packet of 1048576 bytes: the server refuses it unless its "
                           "max_allowed_packet is at least (\\d+) bytes\\.")
                .arg(format == ImportRequest::Csv ? QStringLiteral("Line 3") : QStringLiteral("Element 2")));
        const QRegularExpressionMatch said = refusal.match(log);
        QVERIFY2(said.hasMatch() && said.captured(1).toLongLong() > 1100000
                     && said.captured(2).toLongLong() == said.captured(1).toLongLong() + 1,
                 qPrintable(log));
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows"));
    QCOMPARE(exportTable(*bridge, format == ImportRequest::Csv ? ExportRequest::Csv : ExportRequest::Json, path,
                         db.name(), QStringLiteral("src"), columns),
             ExportOutcome::Finished);
    QVERIFY(QFileInfo(path).size() > 6000000);
    const ImportOutcome outcome =
        importFile(*bridge, db.name(), QStringLiteral("t"), columns, ImportRequest::Format(format), path, recorded);
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(outcome.success, qint64(20000));
    QCOMPARE(checksum(db.admin(), QStringLiteral("t")), checksum(db.admin(), QStringLiteral("src")));
}

// A UTF-16 file is read a megabyte at a time: a character of two units
// (a surrogate pair) whose halves fall into two reads arrives whole.
void TestImportTask::utf16PairCutByTheReadSize_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("CSV") << int(ImportRequest::Csv);
    QTest::newRow("JSON") << int(ImportRequest::Json);
}

void TestImportTask::utf16PairCutByTheReadSize()
{
    QFETCH(int, format);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT)")), qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    // The file's reads are of 1 MiB from the first unit after the mark: the
    // emoji's first unit is the last of the first read.
    constexpr qsizetype readSize = 1 << 20;
    const QString before = format == ImportRequest::Csv ? QStringLiteral("id,v\n1,") : QStringLiteral("[{\"id\": 1, \"v\": \"");
    const QString after = format == ImportRequest::Csv ? QStringLiteral("z\n") : QStringLiteral("z\"}]");
    const QString padding((readSize - 2) / 2 - before.size(), QLatin1Char('x'));
    const QString text = before + padding + QStringLiteral("\U0001F600") + after;
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    QCOMPARE(bytes.mid(2 + readSize - 2, 4), QByteArray("\x3D\xD8\x00\xDE", 4));

    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importIntoT(*bridge, db.name(), format, bytes, recorded);
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT HEX(RIGHT(v, 2)) FROM t")), QByteArray("F09F98807A"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CHAR_LENGTH(v) FROM t")), QByteArray::number(padding.size() + 2));
}

// The CSV the program writes of '', NULL and the text 'NULL' imports back to
// the same values, into a NOT NULL column and a nullable one, also as the
// only column (where a NULL row is an empty line); by hand, only an empty
// field without quotes is NULL: NULL and null are words like any other.
void TestImportTask::csvTellsEmptyTextFromNull_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("columns");      // exported and imported
    QTest::addColumn<QByteArray>("file");           // empty: the export of the table
    QTest::addColumn<QList<QByteArray>>("stored"); // by id; a null entry is NULL

    const QStringList both = {QStringLiteral("id"), QStringLiteral("v")};
    QTest::newRow("NOT NULL, exported") << "v VARCHAR(8) NOT NULL" << both << QByteArray()
                                        << QList<QByteArray>{"", "NULL", "x", "x"};
    QTest::newRow("nullable, exported") << "v VARCHAR(8) NULL" << both << QByteArray()
                                        << QList<QByteArray>{"", "NULL", QByteArray(), QByteArray()};
    QTest::newRow("the only column, exported") << "v VARCHAR(8) NULL" << QStringList{QStringLiteral("v")}
                                               << QByteArray()
                                               << QList<QByteArray>{"", "NULL", QByteArray(), QByteArray()};
    QTest::newRow("nullable, by hand")
        << "v VARCHAR(8) NULL" << both << QByteArray("id,v\n1,\n2,NULL\n3,null\n4,\"\"\n5,\"NULL\"\n6,\"\"\"\"\n")
        << QList<QByteArray>{QByteArray(), "NULL", "null", "", "NULL", "\""};
}

void TestImportTask::csvTellsEmptyTextFromNull()
{
    QFETCH(QString, column);
    QFETCH(QStringList, columns);
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, stored);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE src (id INT AUTO_INCREMENT PRIMARY KEY, %1);"
                                            " CREATE TABLE dst LIKE src;"
                                            "INSERT INTO src VALUES (1, ''), (2, 'NULL'), (3, %2), (4, %2)")
                                 .arg(column, column.contains(QLatin1String("NOT NULL")) ? QStringLiteral("'x'")
                                                                                         : QStringLiteral("NULL"))),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    if (file.isEmpty()) {
        QCOMPARE(exportTable(*bridge, ExportRequest::Csv, path, db.name(), QStringLiteral("src"), columns),
                 ExportOutcome::Finished);
    } else {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome =
        ImportTask(bridge->acquireUse(), importRequestFor(db.name(), QStringLiteral("dst"), columns, ImportRequest::Csv, path),
                   recorded.reports())
            .run();
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QList<QByteArray> found;
    for (const PelvorTest::Row& row : db.admin().query(QStringLiteral("SELECT v FROM dst ORDER BY id")))
        found << row.value(0);
    QCOMPARE(found.size(), stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        QCOMPARE(found.at(i).isNull(), stored.at(i).isNull());
        QCOMPARE(found.at(i), stored.at(i));
    }
}

// Files of other programs, made by Python's csv and json modules and by
// openpyxl: each value lands as the file means it, or the file is refused,
// naming the place, and nothing is stored.
void TestImportTask::filesFromOtherTools_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("columns"); // of the table, beside its id
    QTest::addColumn<QString>("script");  // writes the file at `path`
    QTest::addColumn<QString>("stored");  // the rows as SQL tuples, in the server's zone; empty: refused
    QTest::addColumn<QString>("message"); // the log line of a refusal starts so

    const int csv = ImportRequest::Csv;
    const int json = ImportRequest::Json;
    const int excel = ImportRequest::Excel;
    const QString workbook = QStringLiteral("import datetime, openpyxl\nbook = openpyxl.Workbook()\n"
                                            "for row in %1:\n    book.active.append(row)\nbook.save(path)\n");

    QTest::newRow("CSV of one column: blanks, a tab, the word NULL")
        << csv << "v VARCHAR(10) NULL"
        << "import csv\ncsv.writer(open(path, 'w', newline='')).writerows("
           "[['v'], [' '], ['\\t'], ['NULL'], ['null'], [''], ['x']])"
        << "(' '), (CHAR(9)), ('NULL'), ('null'), (''), ('x')" << QString();
    // Python's csv writes a value that starts with U+FEFF without quotes:
    // below the file's first line it is a character of the value.
    QTest::newRow("CSV value starting with U+FEFF on a later line")
        << csv << "v VARCHAR(10)"
        << "import csv\ncsv.writer(open(path, 'w', newline='', encoding='utf-8')).writerows("
           "[['v'], ['x'], ['\\ufeffz'], ['\\ufeff']])"
        << "('x'), (CONVERT(X'EFBBBF7A' USING utf8mb4)), (CONVERT(X'EFBBBF' USING utf8mb4))" << QString();
    QTest::newRow("CSV with a separator in a name, without quotes")
        << csv << "name VARCHAR(20), city VARCHAR(20)"
        << "open(path, 'w').write('\\n'.join(['name,city', 'Ann,Rome', 'Smith, John,Oslo', 'Bo,Riga']) + '\\n')"
        << QString()
        << "Error: Line 3 holds 3 fields where there are 2 column names";
    QTest::newRow("CSV of hex digits in a binary column")
        << csv << "b VARBINARY(8)" << "open(path, 'w').write('b\\ncafe\\n00FF\\n')"
        << "(X'CAFE'), (X'00FF')" << QString();
    QTest::newRow("CSV of a word in a binary column")
        << csv << "b VARBINARY(8)" << "open(path, 'w').write('b\\ncafe\\nhello\\n')" << QString()
        << "Error: Line 3, column b: \"hello\" is no hex digits";
    // A binary column takes only hex digits: a number, boolean or nested
    // value is not the bytes of its text (1234 is not 31323334); a BIT
    // column takes a number as its value.
    QTest::newRow("JSON number into a binary column")
        << json << "b VARBINARY(8)" << "import json\njson.dump([{'b': 'cafe'}, {'b': 1234}], open(path, 'w'))"
        << QString() << "Error: Element 2, column b: The number 1234 is no hex digits";
    QTest::newRow("JSON boolean into a binary column")
        << json << "b BLOB" << "import json\njson.dump([{'b': True}], open(path, 'w'))" << QString()
        << "Error: Element 1, column b: The boolean true is no hex digits";
    QTest::newRow("JSON nested value into a binary column")
        << json << "b BINARY(2)" << "import json\njson.dump([{'b': [1, 2]}], open(path, 'w'))" << QString()
        << "Error: Element 1, column b: The nested value \"[1,2]\" is no hex digits";
    QTest::newRow("JSON number into a BIT column")
        << json << "b BIT(8)" << "import json\njson.dump([{'b': 5}, {'b': 'FF'}, {'b': True}], open(path, 'w'))"
        << "(5), (255), (1)" << QString();
    QTest::newRow("workbook number into a binary column")
        << excel << "b VARBINARY(8)" << workbook.arg("[['b'], ['cafe'], [1234]]") << QString()
        << "Error: Sheet row 3, column b: The number 1234 is no hex digits";
    // A code column as Python, pandas or a REST dump write it: the number
    // is the member of that name, never an ENUM's index or a SET's bits, and
    // into a text column it is the text the file holds.
    QTest::newRow("JSON numbers into ENUM, SET and text")
        << json << "e ENUM('2','1'), st SET('4','2','1'), s VARCHAR(10)"
        << "import json\njson.dump([{'e': 1, 'st': 1, 's': 1.50}, {'e': 2, 'st': 4, 's': 1e3}], open(path, 'w'))"
        << "('1', '1', '1.5'), ('2', '4', '1000.0')" << QString();
    QTest::newRow("workbook numbers into ENUM and SET")
        << excel << "e ENUM('2','1'), st SET('4','2','1')" << workbook.arg("[['e', 'st'], [1, 1], [2, 4]]")
        << "('1', '1'), ('2', '4')" << QString();
    QTest::newRow("JSON booleans into text and numbers")
        << json << "s VARCHAR(10), n TINYINT, e ENUM('false', 'true')"
        << "import json\njson.dump([{'s': True, 'n': True, 'e': True}, {'s': False, 'n': False, 'e': False}],"
           " open(path, 'w'))"
        << "('true', 1, 'true'), ('false', 0, 'false')" << QString();
    QTest::newRow("JSON instants into TIMESTAMP and DATETIME")
        << json << "ts TIMESTAMP NULL, dt DATETIME(1)"
        << "import json\njson.dump([{'ts': '2024-10-27 02:30:00+02:00', 'dt': '2024-10-27T00:30:00.5Z'}],"
           " open(path, 'w'))"
        << "(CONVERT_TZ('2024-10-27 00:30:00', '+00:00', @@time_zone),"
           " CONVERT_TZ('2024-10-27 00:30:00.5', '+00:00', @@time_zone))"
        << QString();
    // A DATE keeps the instant's day and drops its time, with a note: a
    // value the server changed.
    QTest::newRow("JSON instant into DATE")
        << json << "d DATE" << "import json\njson.dump([{'d': '2024-10-27 23:30:00-01:00'}], open(path, 'w'))"
        << QString() << "Value Error: Note 1265: Data truncated for column 'd' at row 1 (element 1)";
    QTest::newRow("workbook booleans into text and numbers")
        << excel << "s VARCHAR(10), n TINYINT" << workbook.arg("[['s', 'n'], [True, True], [False, False]]")
        << "('true', 1), ('false', 0)" << QString();
    QTest::newRow("workbook durations into TIME")
        << excel << "t TIME(1)"
        << workbook.arg("[['t'], [datetime.timedelta(hours=30, minutes=5)], [datetime.timedelta(hours=-1.5)],"
                        " [datetime.timedelta(hours=838, minutes=59, seconds=58.5)], [datetime.time(6, 5)]]")
        << "('30:05:00'), ('-01:30:00'), ('838:59:58.5'), ('06:05:00')" << QString();
    QTest::newRow("workbook of a formula without its result")
        << excel << "n INT, v INT" << workbook.arg("[['n', 'v'], [1, 2], [2, '=1+1']]") << QString()
        << "Error: The Excel converter failed: Cell B3 holds a formula whose result the workbook does not hold";
}

void TestImportTask::filesFromOtherTools()
{
    QFETCH(int, format);
    QFETCH(QString, columns);
    QFETCH(QString, script);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, %1);"
                                            "CREATE TABLE want LIKE t")
                                 .arg(columns)),
             qPrintable(db.error()));
    QStringList names;
    for (const PelvorTest::Row& row : db.admin().query(QStringLiteral(
             "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 't'"
             " AND COLUMN_NAME <> 'id' ORDER BY ORDINAL_POSITION")))
        names << QString::fromUtf8(row.value(0));
    if (!stored.isEmpty()) {
        QVERIFY2(db.admin().exec(QStringLiteral("INSERT INTO want (%1) VALUES %2").arg(names.join(u','), stored)),
                 qPrintable(db.error()));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(format == ImportRequest::Excel ? QStringLiteral("file.xlsx") : QStringLiteral("file"));
    QVERIFY(writeWithPython(path, script));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);

    ImportRequest request = importRequestFor(db.name(), QStringLiteral("t"), names, ImportRequest::Format(format), path);
    pickFirstSheet(request);
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = ImportTask(bridge->acquireUse(), request, recorded.reports()).run();
    const QString log = recorded.log.join(QLatin1Char('\n'));
    if (stored.isEmpty()) {
        QVERIFY2(outcome.kind == ImportOutcome::RolledBack, qPrintable(log));
        bool named = false;
        for (const QString& line : std::as_const(recorded.log))
            named = named || line.startsWith(message);
        QVERIFY2(named, qPrintable(log));
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
        return;
    }
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(log));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")),
             db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM want")));
    for (const QString& name : std::as_const(names)) {
        const QByteArray differing = db.admin().scalar(
            QStringLiteral("SELECT GROUP_CONCAT(t.id) FROM t JOIN want w ON w.id = t.id"
                           " WHERE NOT (HEX(t.`%1`) <=> HEX(w.`%1`)) OR NOT (t.`%1` <=> w.`%1`)")
                .arg(name));
        QVERIFY2(differing.isNull(), qPrintable(QStringLiteral("column %1 differs in rows %2: %3")
                                                    .arg(name, QString::fromUtf8(differing),
                                                         QString::fromUtf8(db.admin().scalar(
                                                             QStringLiteral("SELECT GROUP_CONCAT(`%1`) FROM t").arg(name))))));
    }
}

// With the server's default zone on daylight saving (the zone the sessions
// of the export and the import start in), two instants an hour apart read
// alike when the clocks go back. The files carry them as instants and the
// import stores those, in every format; a file of another program with
// offsets means its instants, and one without them means the default
// zone's times, as it always did. A workbook's TIMESTAMP(6) values whose
// microseconds a cell's serial number cannot hold come back too (written as
// text, which then says its offset). The server's default changes while the
// test runs: it runs alone, as tst_importtask_server_zone.
void TestImportTask::timestampsInTheServersZone_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("values");   // the rows of ts, in UTC
    QTest::addColumn<int>("format");       // of the export; -1: the script's CSV file
    QTest::addColumn<QString>("script");   // writes that file at `path`
    QTest::addColumn<QByteArray>("stored"); // the instants; empty: the source's

    const QString berlin = QStringLiteral("Europe/Berlin");
    const QString foldRows = QStringLiteral("(1, '2024-10-27 00:30:00.5'), (2, '2024-10-27 01:30:00.5'),"
                                            " (3, '2024-07-01 12:00:00'), (4, NULL)");
    QTest::newRow("CSV") << berlin << "TIMESTAMP(1)" << foldRows << int(ExportRequest::Csv) << QString() << QByteArray();
    QTest::newRow("JSON") << berlin << "TIMESTAMP(1)" << foldRows << int(ExportRequest::Json) << QString() << QByteArray();
    QTest::newRow("workbook") << berlin << "TIMESTAMP(1)" << foldRows << int(ExportRequest::Workbook) << QString()
                              << QByteArray();
    QTest::newRow("CSV of pandas, with offsets")
        << berlin << "TIMESTAMP(1)" << foldRows << -1
        << "import pandas\nt = pandas.to_datetime(['2024-10-27 00:30:00.5', '2024-10-27 01:30:00.5', '2024-07-01 12:00:00',"
           " None]).tz_localize('UTC').tz_convert('Europe/Berlin')\n"
           "pandas.DataFrame({'id': [1, 2, 3, 4], 't': t}).to_csv(path, index=False)"
        << QByteArray("1:1729989000.5,2:1729992600.5,3:1719835200.0,4:NULL");
    QTest::newRow("CSV without offsets: the server's zone")
        << berlin << "TIMESTAMP(1)" << foldRows << -1
        << "open(path, 'w').write('id,t\\n1,2024-10-27 01:30:00\\n2,2024-10-27 03:30:00\\n3,2024-07-01 14:00:00\\n4,\\n')"
        << QByteArray("1:1729985400.0,2:1729996200.0,3:1719835200.0,4:NULL");
    // Twenty instants with microseconds, some of which a serial number
    // cannot hold (2021-11-13 18:32:59.068556 among them).
    QString micros;
    for (int i = 1; i < 20; ++i) {
        micros += QStringLiteral("(%1, TIMESTAMP'2021-11-07 14:30:00' + INTERVAL %2 SECOND + INTERVAL %3 MICROSECOND), ")
                      .arg(i)
                      .arg(i * 1000003)
                      .arg(qint64(i) * 987654321 % 1000000);
    }
    micros += QStringLiteral("(20, '2021-11-13 18:32:59.068556')");
    QTest::newRow("workbook, microseconds, New York")
        << "America/New_York" << "TIMESTAMP(6)" << micros << int(ExportRequest::Workbook) << QString() << QByteArray();
}

void TestImportTask::timestampsInTheServersZone()
{
    if (qEnvironmentVariableIsEmpty("PELVOR_TEST_ALONE"))
        QSKIP("changes the server's default time zone: runs alone, as tst_importtask_server_zone");
    QFETCH(QString, zone);
    QFETCH(QString, type);
    QFETCH(QString, values);
    QFETCH(int, format);
    QFETCH(QString, script);
    QFETCH(QByteArray, stored);
    QString error;
    QVERIFY2(PelvorTest::loadTimeZone(zone, &error), qPrintable(error));
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase copy(QStringLiteral("tz_copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    QVERIFY2(makeTimestampTables(source, copy, type, values), qPrintable(source.error() + copy.error()));
    const QString instants = QString::fromLatin1(timestampInstants);
    if (stored.isEmpty())
        stored = source.admin().scalar(instants);

    // New sessions, the export's and the import's among them, start in the zone.
    const QByteArray global = source.admin().scalar(QStringLiteral("SELECT @@GLOBAL.time_zone"));
    QVERIFY2(source.admin().exec(QStringLiteral("SET GLOBAL time_zone = '%1'").arg(zone)), qPrintable(source.error()));
    const auto restore = qScopeGuard([&] {
        source.admin().exec(QStringLiteral("SET GLOBAL time_zone = '%1'").arg(QString::fromUtf8(global)));
    });
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);
    if (values.contains(QLatin1String("2024-10-27 01:30:00.5"))) {
        // The fixture's two instants of the repeated hour read alike.
        QCOMPARE(bridge->programSession()->executeScalar(QStringLiteral("SELECT COUNT(DISTINCT CAST(t AS CHAR)) FROM ts"
                                                                        " WHERE id < 3")),
                 QVariant(QStringLiteral("1")));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(format == ExportRequest::Workbook ? QStringLiteral("ts.xlsx") : QStringLiteral("ts"));
    const QStringList columns = {QStringLiteral("id"), QStringLiteral("t")};
    if (format < 0)
        QVERIFY(writeWithPython(path, script));
    else
        QCOMPARE(exportTable(*bridge, format, path, source.name(), QStringLiteral("ts"), columns), ExportOutcome::Finished);
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importFile(*bridge, copy.name(), QStringLiteral("ts"), columns,
                                             importFormatOf(format < 0 ? ExportRequest::Csv : format), path, recorded);
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(copy.admin().scalar(instants), stored);
}

// A query's TIMESTAMPs are written as its tab's session shows them (after
// the tab's SET time_zone) with the offset of that zone, one of a fixed
// offset or a named one whose offset changes with the date: imported
// again on a session of another zone, each is the instant it was.
void TestImportTask::queryExportKeepsTheTabsInstants_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QByteArray>("shown"); // in a CSV file; empty: not looked at

    for (const auto& [format, name] : {std::pair{ExportRequest::Csv, "CSV"}, std::pair{ExportRequest::Json, "JSON"},
                                       std::pair{ExportRequest::Workbook, "workbook"}}) {
        QTest::addRow("%s, +09:00", name) << int(format) << "+09:00"
                                          << QByteArray(format == ExportRequest::Csv ? "\"2021-11-07 14:30:00.654321+09:00\""
                                                                                     : "");
        QTest::addRow("%s, America/New_York", name)
            << int(format) << "America/New_York"
            << QByteArray(format == ExportRequest::Csv ? "\"2024-03-10 03:00:00.000000-04:00\"" : "");
    }
}

void TestImportTask::queryExportKeepsTheTabsInstants()
{
    QFETCH(int, format);
    QFETCH(QString, zone);
    QFETCH(QByteArray, shown);
    QString error;
    if (zone.contains(QLatin1Char('/')))
        QVERIFY2(PelvorTest::loadTimeZone(zone, &error), qPrintable(error));
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase copy(QStringLiteral("query_zone_copy"));
    QVERIFY2(copy.isValid(), qPrintable(copy.error()));
    // Both sides of New York's change to daylight saving time, a summer
    // day, and microseconds a workbook's serial number cannot hold.
    QVERIFY2(makeTimestampTables(source, copy, QStringLiteral("TIMESTAMP(6)"),
                                 QStringLiteral("(1, '2021-11-07 05:30:00.654321'), (2, '2024-03-10 06:59:59.999999'),"
                                                " (3, '2024-03-10 07:00:00'), (4, NULL), (5, '2024-07-01 12:00:00.5'),"
                                                " (6, '2021-11-13 18:32:59.068556')")),
             qPrintable(source.error() + copy.error()));
    const QString instants = QString::fromLatin1(timestampInstants);
    auto bridge = connectedBridge(source.name());
    QVERIFY(bridge);
    const QueryResult set = bridge->userSession()->executeNativeQuerySync(
        UserSql(QStringLiteral("SET time_zone = %1").arg(sqlNameLiteral(zone))));
    QVERIFY2(set.error.isEmpty(), qPrintable(set.error));

    QTemporaryDir dir;
    const QString path =
        dir.filePath(format == ExportRequest::Workbook ? QStringLiteral("ts.xlsx") : QStringLiteral("ts"));
    ExportRequest exported;
    exported.format = ExportRequest::Format(format);
    exported.path = path;
    exported.table = QStringLiteral("Custom Query");
    exported.query = UserSql(QStringLiteral("SELECT id, t FROM ts ORDER BY id"));
    exported.queryDatabase = source.name();
    exported.columns = QStringList{QStringLiteral("id"), QStringLiteral("t")};
    PelvorTest::TaskRecorder exportLog;
    const ExportOutcome written = ExportTask(bridge->acquireUse(), exported, exportLog.reports()).run();
    QVERIFY2(written.kind == ExportOutcome::Finished, qPrintable(written.error));
    if (!shown.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.contains(shown), bytes.constData());
    }

    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importFile(*bridge, copy.name(), QStringLiteral("ts"), exported.columns,
                                             importFormatOf(format), path, recorded);
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(copy.admin().scalar(instants), source.admin().scalar(instants));
}

// A member of a JSON file that the column mapping did not offer (it was
// read from the first objects only, or the file changed since) is not
// dropped without a word.
void TestImportTask::jsonMembersTheMappingDidNotOffer()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v TEXT)")), qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importIntoT(
        *bridge, db.name(), ImportRequest::Json,
        R"([{"id": 1, "v": "a"}, {"id": 2, "note": "x", "v": "b"}, {"id": 3, "note": "y", "w\"": 0}])", recorded);
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, '=', IFNULL(v, 'NULL') ORDER BY id) FROM t")),
             QByteArray("1=a,2=b,3=NULL"));
    QVERIFY2(recorded.log.contains(QStringLiteral("Warning: members the column mapping did not offer were not "
                                                  "imported: note, w\" (first in element 2).")),
             qPrintable(recorded.log.join(QLatin1Char('\n'))));
}

// Nested JSON values are stored as the file writes them, without the
// blanks between their tokens: every digit of a number, every escape, and
// any depth of nesting.
void TestImportTask::jsonNestedValuesAsWritten()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT)")), qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.json"));
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QList<QByteArray> nested = {
        "[ 12345678901234567891, -0.10, 1E+2,\n  {\"a\" : \"x \\u00e9\\/\" } ]",
        "{ \"authors\": [ {\"name\": \"O Brien\"}, {\"name\": \"\\\"q\\\"\"} ], \"n\": null }",
        deep,
    };
    QByteArray json = "[\n";
    for (qsizetype i = 0; i < nested.size(); ++i)
        json += (i ? ",\n" : "") + QByteArray("{\"id\": ") + QByteArray::number(i + 1) + ", \"v\": " + nested.at(i) + '}';
    json += "\n]";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();

    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = ImportTask(bridge->acquireUse(),
                                             importRequestFor(db.name(), QStringLiteral("t"),
                                                        {QStringLiteral("id"), QStringLiteral("v")}, ImportRequest::Json, path),
                                             recorded.reports())
                                      .run();
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    const QList<QByteArray> expected = {
        "[12345678901234567891,-0.10,1E+2,{\"a\":\"x \\u00e9\\/\"}]",
        "{\"authors\":[{\"name\":\"O Brien\"},{\"name\":\"\\\"q\\\"\"}],\"n\":null}",
        deep,
    };
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY(db.admin().scalar(QStringLiteral("SELECT v FROM t WHERE id = %1").arg(i + 1)) == expected.at(i));
}

// A file is read in its encoding: UTF-8 (with or without its mark) and
// UTF-16 marked by its byte-order mark land; a file that is not valid in
// its encoding is refused before anything is stored, naming the line.
void TestImportTask::textEncodings_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // empty: imported

    const QString csv = QString::fromUtf8("id,v\n1,Fran\xC3\xA7ois\n2,\xF0\x9F\x98\x80\n");
    const QString json = QString::fromUtf8("[{\"id\": 1, \"v\": \"Fran\xC3\xA7ois\"},\n{\"id\": 2, \"v\": \"\xF0\x9F\x98\x80\"}]");
    const auto utf16 = [](const QString& text, bool little) {
        QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            bytes.append(char(little ? u & 0xFF : u >> 8));
            bytes.append(char(little ? u >> 8 : u & 0xFF));
        }
        return bytes;
    };
    QTest::newRow("CSV, UTF-8") << int(ImportRequest::Csv) << csv.toUtf8() << "";
    QTest::newRow("JSON, UTF-8 with its mark") << int(ImportRequest::Json) << "\xEF\xBB\xBF" + json.toUtf8() << "";
    QTest::newRow("CSV, UTF-16 little-endian") << int(ImportRequest::Csv) << utf16(csv, true) << "";
    QTest::newRow("JSON, UTF-16 big-endian") << int(ImportRequest::Json) << utf16(json, false) << "";
    QTest::newRow("CSV, Latin-1") << int(ImportRequest::Csv) << QByteArray("id,v\n0,plain\n1,Fran\xE7ois\n")
                                  << "Error: The file is not UTF-8 text: line 3 holds the byte 0xE7";
    QTest::newRow("JSON, Latin-1") << int(ImportRequest::Json) << QByteArray("[{\"id\": 1,\n\"v\": \"Fran\xE7ois\"}]")
                                   << "Error: The file is not UTF-8 text: line 2 holds the byte 0xE7";
    QTest::newRow("CSV, UTF-8 cut inside a character") << int(ImportRequest::Csv) << QByteArray("id,v\n1,\xC3")
                                                       << "Error: The file is not UTF-8 text: line 2 holds the byte 0xC3";
    QTest::newRow("CSV, UTF-16 with a lone surrogate")
        << int(ImportRequest::Csv) << utf16(QStringLiteral("id,v\n1,a") + QChar(0xD800) + QStringLiteral("\n"), true)
        << "Error: The file is not valid UTF-16 text: line 2 holds the unit 0xD800";
}

void TestImportTask::textEncodings()
{
    QFETCH(int, format);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importIntoT(*bridge, db.name(), format, content, recorded);
    const QByteArray stored = db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id SEPARATOR '|') FROM t"));
    if (message.isEmpty()) {
        QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
        QCOMPARE(stored, QByteArray("Fran\xC3\xA7ois|\xF0\x9F\x98\x80"));
        return;
    }
    // A table without transactions would keep what was sent: nothing was.
    QVERIFY(stored.isNull());
    QVERIFY(outcome.kind != ImportOutcome::Committed);
    QVERIFY2(recorded.log.size() == 1 && recorded.log.first().startsWith(message)
                 && recorded.log.first().endsWith(QLatin1String("Save the file as UTF-8 text and import it again.")),
             qPrintable(recorded.log.join(QLatin1Char('\n'))));
}

// 12,000 rows go as three statements and one progress line; a duplicate key
// in the second batch rolls every batch back, and the log names its lines.
void TestImportTask::batchesInOneTransaction()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20));"
                                            "INSERT INTO t VALUES (-1, 'kept'), (-2, 'kept too')")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QByteArray before = checksum(db.admin(), QStringLiteral("t"));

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
void TestImportTask::badInputStoresNothing_data()
{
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
    QTest::newRow("JSON of 100,000 [") << int(ImportRequest::Json) << QByteArray(100000, '[') << ""
                                       << int(ImportOutcome::RolledBack)
                                       << "Error: The file breaks off inside element 1, which starts on line 1.";
    QTest::newRow("workbook cut half-way") << int(ImportRequest::Excel) << QByteArray() << "cut"
                                           << int(ImportOutcome::RolledBack) << "Error: The Excel converter failed: Cannot read sheet row";
    QTest::newRow("workbook with a cell at column ZZZZZZZ")
        << int(ImportRequest::Excel) << QByteArray("r=\"B2\"") << "hostile" << int(ImportOutcome::RolledBack)
        << "Error: The Excel converter failed: Cannot read sheet row 1: Cell ZZZZZZZ1 is beyond the last cell a sheet can have";
    QTest::newRow("workbook with row 10^12")
        << int(ImportRequest::Excel) << QByteArray("<row r=\"3\"") << "hostile" << int(ImportOutcome::RolledBack)
        << "Error: The Excel converter failed: Sheet row 1000000000000 is beyond the last row a sheet can have (1048576)";
    QTest::newRow("workbook stopped half-way") << int(ImportRequest::Excel) << QByteArray() << "stop"
                                               << int(ImportOutcome::Cancelled) << "";
    QTest::newRow("session killed mid-import") << int(ImportRequest::Csv) << QByteArray() << "kill"
                                               << int(ImportOutcome::ConnectionLost) << "Batch Error: ";
    QTest::newRow("stopped half-way") << int(ImportRequest::Csv) << QByteArray() << "stop"
                                      << int(ImportOutcome::Cancelled) << "";
}

void TestImportTask::badInputStoresNothing()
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
        if (content.isEmpty()) {
            content = "id,v\n";
            for (int i = 1; i <= 200000; ++i)
                content += QByteArray::number(i) + ",v" + QByteArray::number(i) + '\n';
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    ImportRequest request = importRequestFor(db.name(), QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")},
                                       ImportRequest::Format(format), path);
    if (format == ImportRequest::Excel) {
        const ConverterScript::Answer sheets = ConverterScript::listSheets(path);
        QVERIFY2(sheets.errorTitle.isEmpty(), qPrintable(sheets.errorText));
        request.interpreter = sheets.interpreter;
        request.sheet = QStringLiteral("Data");
    }
    PelvorTest::TaskRecorder recorded;
    TaskReports reports = recorded.reports();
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
    QCOMPARE(checksum(after, QStringLiteral("t")), before);
}

// A workbook from openpyxl lands with its values: whole numbers, fractions,
// a whole number past 2^53 (its digits as they are, also when the file holds
// it as a floating-point number), dates and date-times to the microsecond,
// a quote, an emoji, empty cells; the second sheet is read when asked for.
void TestImportTask::excelWorkbookLands()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (n INT, f DOUBLE, big BIGINT, d DATE, dt DATETIME(6),"
                                            " s VARCHAR(40), e VARCHAR(10), huge DECIMAL(30,0)); CREATE TABLE o (x INT)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    QVERIFY(makeWorkbook(path, QStringLiteral(
        "[[\"n\", \"f\", \"big\", \"d\", \"dt\", \"s\", \"e\", \"huge\"],"
        " [7, 2.5, 9007199254740994, datetime.date(2024, 3, 5), datetime.datetime(2024, 3, 5, 14, 7, 9, 123456),"
        " \"O'Brien \\U0001F600\", None, 2 ** 60],"
        " [None, -0.125, -5, None, datetime.datetime(2024, 3, 5, 14, 7, 9), \"back\\\\slash\", \"x\", None]]")));

    const ConverterScript::Answer sheets = ConverterScript::listSheets(path);
    QVERIFY2(sheets.errorTitle.isEmpty(), qPrintable(sheets.errorText));
    QCOMPARE(sheets.names, (QStringList{QStringLiteral("Data"), QStringLiteral("Other")}));
    const ConverterScript::Answer headers = ConverterScript::readHeaders(sheets.interpreter, path, QStringLiteral("Data"));
    QCOMPARE(headers.names, (QStringList{"n", "f", "big", "d", "dt", "s", "e", "huge"}));

    ImportRequest request = importRequestFor(db.name(), QStringLiteral("t"), headers.names, ImportRequest::Excel, path);
    request.interpreter = sheets.interpreter;
    request.sheet = QStringLiteral("Data");
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = ImportTask(bridge->acquireUse(), request, recorded.reports()).run();
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    QCOMPARE(outcome.processed, qint64(2));
    const QList<PelvorTest::Row> rows =
        db.admin().query(QStringLiteral("SELECT n, f, big, d, dt, s, e, huge FROM t ORDER BY f DESC"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), (PelvorTest::Row{"7", "2.5", "9007199254740994", "2024-03-05", "2024-03-05 14:07:09.123456",
                                          "O'Brien \xF0\x9F\x98\x80", QByteArray(), "1152921504606846976"}));
    QCOMPARE(rows.at(1), (PelvorTest::Row{QByteArray(), "-0.125", "-5", QByteArray(), "2024-03-05 14:07:09.000000",
                                          "back\\slash", "x", QByteArray()}));

    ImportRequest other = importRequestFor(db.name(), QStringLiteral("o"), {QStringLiteral("x")}, ImportRequest::Excel, path);
    other.interpreter = sheets.interpreter;
    other.sheet = QStringLiteral("Other");
    QCOMPARE(ImportTask(bridge->acquireUse(), other, recorded.reports()).run().kind, ImportOutcome::Committed);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT x FROM o")), QByteArray("1"));
}

// Old .xls workbooks go through the same steps; the reader's warnings about
// such files (it always warns about an Excel 4.0 one) never reach the
// answers read from the converter.
void TestImportTask::legacyWorkbookLands_data()
{
    QTest::addColumn<bool>("excel97");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("Excel 4.0 worksheet") << false << "Sheet 1" << QByteArray("caf\xC3\xA9");
    QTest::newRow("Excel 97-2003 workbook") << true << "Data" << QByteArray("caf\xC3\xA9 \xF0\x9F\x98\x80");
}

void TestImportTask::legacyWorkbookLands()
{
    QFETCH(bool, excel97);
    QFETCH(QString, sheet);
    QFETCH(QByteArray, name);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT, name VARCHAR(20), price DOUBLE)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.xls"));
    if (excel97) {
        QVERIFY(makeBiff8Workbook(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(legacyWorksheet({{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price")},
                                    {1, QStringLiteral("caf\u00e9"), 2.5},
                                    {2, QVariant(), 10},
                                    {3, QStringLiteral("x'y"), -0.125}}));
    }

    const ConverterScript::Answer sheets = ConverterScript::listSheets(path);
    QVERIFY2(sheets.errorTitle.isEmpty(), qPrintable(sheets.errorTitle + QLatin1Char(' ') + sheets.errorText));
    QCOMPARE(sheets.names, QStringList{sheet});
    const ConverterScript::Answer headers = ConverterScript::readHeaders(sheets.interpreter, path, sheet);
    QVERIFY2(headers.errorTitle.isEmpty(), qPrintable(headers.errorTitle + QLatin1Char(' ') + headers.errorText));
    QCOMPARE(headers.names, (QStringList{"id", "name", "price"}));

    ImportRequest request = importRequestFor(db.name(), QStringLiteral("t"), headers.names, ImportRequest::Excel, path);
    request.interpreter = sheets.interpreter;
    request.sheet = sheet;
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = ImportTask(bridge->acquireUse(), request, recorded.reports()).run();
    QVERIFY2(outcome.kind == ImportOutcome::Committed, qPrintable(recorded.log.join(QLatin1Char('\n'))));
    const QList<PelvorTest::Row> rows = db.admin().query(QStringLiteral("SELECT id, name, price FROM t ORDER BY id"));
    QCOMPARE(rows, (QList<PelvorTest::Row>{{"1", name, "2.5"}, {"2", QByteArray(), "10"}, {"3", "x'y", "-0.125"}}));
}

// A cell that holds an error value (#N/A, or a formula whose stored result
// is #DIV/0!) is no value: the import names the cell and stores nothing,
// in a workbook of either kind. Only an empty cell is NULL.
void TestImportTask::workbookErrorValuesAreRefused_data()
{
    QTest::addColumn<bool>("legacy");     // an .xls worksheet, else an .xlsx workbook by openpyxl
    QTest::addColumn<QByteArray>("error"); // what the cell holds

    QTest::newRow("xlsx #N/A") << false << QByteArray("#N/A");
    QTest::newRow("xlsx formula of result #DIV/0!") << false << QByteArray("#DIV/0!");
    QTest::newRow("xls #N/A") << true << QByteArray("#N/A");
    QTest::newRow("xls #DIV/0!") << true << QByteArray("#DIV/0!");
}

void TestImportTask::workbookErrorValuesAreRefused()
{
    QFETCH(bool, legacy);
    QFETCH(QByteArray, error);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (n INT, v VARCHAR(10))")), qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    QTemporaryDir dir;
    const QString path = dir.filePath(legacy ? QStringLiteral("book.xls") : QStringLiteral("book.xlsx"));
    if (legacy) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(legacyWorksheet({{QStringLiteral("n"), QStringLiteral("v")},
                                    {1, QStringLiteral("x")},
                                    {2, error},
                                    {3, QVariant()}}));
    } else if (error == "#N/A") {
        // openpyxl writes this text as the error value it names.
        QVERIFY(makeWorkbook(path, QStringLiteral("[['n', 'v'], [1, 'x'], [2, '#N/A'], [3, None]]")));
    } else {
        // A formula with its stored result, as a spreadsheet program saves
        // it (openpyxl stores none).
        QVERIFY(makeWorkbook(path, QStringLiteral("[['n', 'v'], [1, 'x'], [2, '=1/0'], [3, None]]")));
        QVERIFY(replaceInSheet(path, "<c r=\"B3\"><f>1/0</f><v></v></c>",
                               "<c r=\"B3\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"));
    }

    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importFile(*bridge, db.name(), QStringLiteral("t"),
                                             {QStringLiteral("n"), QStringLiteral("v")}, ImportRequest::Excel, path,
                                             recorded);
    const QString log = recorded.log.join(QLatin1Char('\n'));
    QVERIFY2(outcome.kind == ImportOutcome::RolledBack, qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Error: The Excel converter failed: Cell B3 holds the error value %1")
                              .arg(QString::fromLatin1(error))),
             qPrintable(log));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

// A query tab's SET NAMES latin1 on the user's session: the file's UTF-8
// rows are stored as they are, and the tab keeps its setting.
void TestImportTask::importAfterSetNamesLatin1()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20) CHARACTER SET utf8mb4)")),
             qPrintable(db.error()));
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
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
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT HEX(v) FROM t")), QByteArray("636166C3A9"));
    QCOMPARE(bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT @@character_set_client"))).rows.value(0).value(0),
             QVariant(QStringLiteral("latin1")));
}

// A tab's statements while an import's transaction is open are the tab's:
// its inserts do not join the import (which rolls back, the tab's rows
// stay), and its ROLLBACK does not undo the import (which commits whole).
void TestImportTask::tabDuringTheImport_data()
{
    QTest::addColumn<bool>("importFails");
    QTest::newRow("the tab inserts, the import rolls back") << true;
    QTest::newRow("the tab rolls back, the import commits") << false;
}

void TestImportTask::tabDuringTheImport()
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
    QVERIFY(held.tryAcquire(1, 60000));
    bool tabOk = true;
    if (importFails) {
        for (int i = 1; i <= 24; ++i)
            tabOk = tabOk && PelvorTest::userRuns(*tab, QStringLiteral("INSERT INTO t VALUES (%1, 'tab')").arg(100000 + i));
    } else {
        tabOk = tab->executeNativeQuerySync(UserSql(QStringLiteral("ROLLBACK"))).error.isEmpty();
    }
    goOn.release();
    const ImportOutcome outcome = running.result();
    QVERIFY2(tabOk, qPrintable(tab->lastError()));

    if (importFails) {
        QCOMPARE(outcome.kind, ImportOutcome::RolledBack);
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(COUNT(*), ':', MIN(v), ':', MAX(v)) FROM t")),
                 QByteArray("24:tab:tab"));
    } else {
        QCOMPARE(outcome.kind, ImportOutcome::Committed);
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(COUNT(*), ':', MIN(id), ':', MAX(id)) FROM t")),
                 QByteArray("12000:1:12000"));
    }
}

// The answer to the import's COMMIT is lost: the server may have made it,
// so the import says it is not known, never that it rolled back; the
// server holds the rows.
void TestImportTask::lostCommitIsNotKnown()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))")), qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    proxy.cutAfterServerAnswers("COMMIT");
    PelvorTest::TaskRecorder recorded;
    const ImportOutcome outcome = importIntoT(bridge, db.name(), ImportRequest::Csv, "id,v\n1,a\n2,b\n", recorded);
    QVERIFY(proxy.triggered());
    QCOMPARE(outcome.kind, ImportOutcome::Failed);
    QVERIFY(outcome.commitUnknown);
    const QString summary = importSummaryText(outcome);
    QVERIFY2(summary.startsWith(QLatin1String("\nImport outcome not known: the connection was lost after COMMIT was "
                                              "sent: it is not known whether the rows were stored.")),
             qPrintable(summary));
    QVERIFY2(!summary.contains(QLatin1String("rolled back")) && !summary.contains(QLatin1String("not stored")),
             qPrintable(summary));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, v ORDER BY id) FROM t")), QByteArray("1a,2b"));
}

// The answer to the second batch is lost after the server ran it, and the
// table has no transactions: the summary names the first batch as kept and
// the second as not known, never as not kept; the server holds both.
void TestImportTask::lostBatchWithoutTransactionsIsNotKnown()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM")),
             qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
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
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(COUNT(*), ':', MIN(id), ':', MAX(id)) FROM t")),
             QByteArray("10000:1:10000"));
}

namespace {

// The lines of the source a summary names, each as a run of lines: those it
// says stayed in the table, and those it says may have stayed.
struct NamedLines
{
    QList<QPair<qint64, qint64>> stayed;
    QList<QPair<qint64, qint64>> perhaps;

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
void TestImportTask::summaryMatchesTheServer_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("stayed");
    QTest::addColumn<QString>("perhaps");
    QTest::addColumn<qint64>("errors"); // -1: not looked at

    for (const QString& engine : {QStringLiteral("MyISAM"), QStringLiteral("Aria"), QStringLiteral("InnoDB")}) {
        const bool kept = engine != QLatin1String("InnoDB");
        const QString firstTwo = kept ? QStringLiteral("2-10001") : QString();
        const QString third = kept ? QStringLiteral("10002-15001") : QString();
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

void TestImportTask::summaryMatchesTheServer()
{
    QFETCH(QString, engine);
    QFETCH(QString, action);
    QFETCH(int, kind);
    QFETCH(QString, logLine);
    QFETCH(QString, stayed);
    QFETCH(QString, perhaps);
    QFETCH(qint64, errors);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=%1").arg(engine)),
             qPrintable(db.error()));
    // Line 12601 (id 12600) is where the third statement goes wrong.
    const bool waits = action == QLatin1String("stopped") || action == QLatin1String("killed");
    PelvorTest::HeldLock lock;
    QVERIFY(lock.isHeld());
    if (waits) {
        QVERIFY2(db.admin().exec(QStringLiteral("CREATE TRIGGER hold BEFORE INSERT ON t FOR EACH ROW"
                                                " SET @held = IF(NEW.id = 12600, %1, 0)")
                                     .arg(lock.call())),
                 qPrintable(db.error()));
    }
    QByteArray csv = "id,v\n";
    for (int i = 1; i <= 20000; ++i) {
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
    QFuture<ImportOutcome> running = QtConcurrent::run([&importer] { return importer.run(); });
    if (waits) {
        // The third statement waits inside the server, its first 2599 rows
        // written.
        const QByteArray waiting = lock.waitForWaiter();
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
        present += NamedLines::holds(named.stayed, line) ? 1 : 0;
    }
    qint64 said = 0;
    for (const auto& run : named.stayed)
        said += run.second - run.first + 1;
    QCOMPARE(present, said);
}

PELVOR_TEST_MAIN(TestImportTask)
#include "tst_importtask.moc"
