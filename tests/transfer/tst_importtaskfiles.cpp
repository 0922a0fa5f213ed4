#include "testmain.h"

#include "importtaskfixture.h"

// Files from other tools imported on the real server: CSV and JSON as they
// write them, text in every encoding the import reads, and workbooks of both
// Excel formats with the values they may hold.
class TestImportTaskFiles : public QObject
{
    Q_OBJECT

private slots:
    void filesFromOtherTools_data();
    void filesFromOtherTools();
    void jsonMembersTheMappingDidNotOffer();
    void jsonNestedValuesAsWritten();
    void textEncodings_data();
    void textEncodings();
    void utf16PairCutByTheReadSize_data();
    void utf16PairCutByTheReadSize();
    void excelWorkbookLands();
    void legacyWorkbookLands_data();
    void legacyWorkbookLands();
    void workbookErrorValuesAreRefused_data();
    void workbookErrorValuesAreRefused();
};

namespace {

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

} // namespace

// A UTF-16 file is read a megabyte at a time: a character of two units
// (a surrogate pair) whose halves fall into two reads arrives whole.
void TestImportTaskFiles::utf16PairCutByTheReadSize_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("CSV") << int(ImportRequest::Csv);
    QTest::newRow("JSON") << int(ImportRequest::Json);
}

void TestImportTaskFiles::utf16PairCutByTheReadSize()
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

// Files of other programs, made by Python's csv and json modules and by
// openpyxl: each value lands as the file means it, or the file is refused,
// naming the place, and nothing is stored.
void TestImportTaskFiles::filesFromOtherTools_data()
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

void TestImportTaskFiles::filesFromOtherTools()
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

// A member of a JSON file that the column mapping did not offer (it was
// read from the first objects only, or the file changed since) is not
// dropped without a word.
void TestImportTaskFiles::jsonMembersTheMappingDidNotOffer()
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
void TestImportTaskFiles::jsonNestedValuesAsWritten()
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
void TestImportTaskFiles::textEncodings_data()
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

void TestImportTaskFiles::textEncodings()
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

// A workbook from openpyxl lands with its values: whole numbers, fractions,
// a whole number past 2^53 (its digits as they are, also when the file holds
// it as a floating-point number), dates and date-times to the microsecond,
// a quote, an emoji, empty cells; the second sheet is read when asked for.
void TestImportTaskFiles::excelWorkbookLands()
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
void TestImportTaskFiles::legacyWorkbookLands_data()
{
    QTest::addColumn<bool>("excel97");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("Excel 4.0 worksheet") << false << "Sheet 1" << QByteArray("caf\xC3\xA9");
    QTest::newRow("Excel 97-2003 workbook") << true << "Data" << QByteArray("caf\xC3\xA9 \xF0\x9F\x98\x80");
}

void TestImportTaskFiles::legacyWorkbookLands()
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
void TestImportTaskFiles::workbookErrorValuesAreRefused_data()
{
    QTest::addColumn<bool>("legacy");     // an .xls worksheet, else an .xlsx workbook by openpyxl
    QTest::addColumn<QByteArray>("error"); // what the cell holds

    QTest::newRow("xlsx #N/A") << false << QByteArray("#N/A");
    QTest::newRow("xlsx formula of result #DIV/0!") << false << QByteArray("#DIV/0!");
    QTest::newRow("xls #N/A") << true << QByteArray("#N/A");
    QTest::newRow("xls #DIV/0!") << true << QByteArray("#DIV/0!");
}

void TestImportTaskFiles::workbookErrorValuesAreRefused()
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

PELVOR_TEST_MAIN(TestImportTaskFiles)
#include "tst_importtaskfiles.moc"
