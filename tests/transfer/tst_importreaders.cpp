/*
 * Tests the CSV record reader and the JSON array reader by giving them bytes from an in-memory
 * QBuffer and turning what they return into a list of strings to compare with the expected rows.
 * readCsv and readJson call next() until it returns End or Error. Each record is written with its
 * line span, and each element with its number and starting line. describe writes one JSON cell
 * with a prefix for its type. The JSON cases run at several chunk sizes, so the same list must
 * come out however the reads split the input.
 */
#include "testmain.h"

#include "transfer/csvrecordreader.h"
#include "transfer/jsonarrayreader.h"

#include <QBuffer>

// The import's readers: CSV records and JSON array elements, read from the
// file a piece at a time, with the lines that errors name.
class TestImportReaders : public QObject
{
    Q_OBJECT

private slots:
    void csvRecords_data();
    void csvRecords();
    void jsonElements_data();
    void jsonElements();
    void jsonBrokenFiles_data();
    void jsonBrokenFiles();
};

namespace {

// "line-line: field|field" per record (a field that held quotes as
// <field>), then "error: ..." or "end".
QStringList readCsv(const QByteArray& bytes, char separator)
{
    // The buffer is opened before the reader is built on its address. Both live in this frame, so
    // the reader never outlives the device it reads.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    CsvRecordReader reader(&buffer, separator);
    QStringList out;
    // Only End and Error leave the loop. Any other status is taken as a record that is ready to
    // read by field index.
    for (;;) {
        const CsvRecordReader::Status status = reader.next();
        if (status == CsvRecordReader::Status::End) {
            out << QStringLiteral("end");
            return out;
        }
        if (status == CsvRecordReader::Status::Error) {
            out << QStringLiteral("error: ") + reader.errorString();
            return out;
        }
        QStringList fields;
        // Quoted fields are wrapped in angle brackets, so an empty quoted field ("<>") stays apart
        // from an empty unquoted one. For example, `,"",NULL` gives "|<>|NULL".
        for (int i = 0; i < reader.fieldCount(); ++i) {
            // A mark that starts a field is shown (QString::fromUtf8 drops it).
            const QByteArray bytes = reader.field(i).toByteArray();
            // mid(3) skips exactly the three bytes tested by startsWith. The row "a mark that
            // starts a later line is data" expects "3-3: [U+FEFF]z" from this branch.
            const QString text = bytes.startsWith("\xEF\xBB\xBF")
                ? QStringLiteral("[U+FEFF]") + QString::fromUtf8(bytes.mid(3))
                : QString::fromUtf8(bytes);
            fields << (reader.isQuoted(i) ? QLatin1Char('<') + text + QLatin1Char('>') : text);
        }
        // The span differs when a quoted line break carries a record onto the next line, as in
        // "5-6: 1|<two\r\nlines>".
        out << QStringLiteral("%1-%2: %3").arg(reader.firstLine()).arg(reader.lastLine()).arg(fields.join(u'|'));
    }
}

// The prefixes keep types apart that would print the same text: the number 1 is "#1" and the
// string "1" is "s:1". Nested values are shown as the reader's text after "j:".
QString describe(const JsonCell& cell)
{
    switch (cell.type) {
    case JsonCell::Null: return QStringLiteral("null");
    case JsonCell::False: return QStringLiteral("false");
    case JsonCell::True: return QStringLiteral("true");
    case JsonCell::Number: return QStringLiteral("#") + QString::fromUtf8(cell.text);
    case JsonCell::String: return QStringLiteral("s:") + QString::fromUtf8(cell.text);
    case JsonCell::Nested: return QStringLiteral("j:") + QString::fromUtf8(cell.text);
    }
    // Reached only if type holds a value the switch does not list.
    return QString();
}

// "n@line {name=value, ...}" per element, then "error: ..." or "end".
QStringList readJson(const QByteArray& bytes, qint64 chunk)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The chunk size goes to the reader unchanged, so jsonElements and jsonBrokenFiles can make
    // the reads split elements, strings and escapes.
    JsonArrayReader reader(&buffer, chunk);
    QStringList out;
    for (;;) {
        const JsonArrayReader::Status status = reader.next();
        if (status == JsonArrayReader::Status::End) {
            out << QStringLiteral("end");
            return out;
        }
        if (status == JsonArrayReader::Status::Error) {
            out << QStringLiteral("error: ") + reader.errorString();
            return out;
        }
        QStringList values;
        for (int i = 0; i < reader.valueCount(); ++i) {
            const QString name = QString::fromUtf8(reader.name(i).toByteArray());
            // A name is shown only for object members. Array cells print their values alone, as in
            // "[#1, s:O'Brien, null]".
            values << (reader.kind() == JsonArrayReader::Kind::Object ? name + QLatin1Char('=') : QString())
                    + describe(reader.value(i));
        }
        // A scalar element has neither braces nor brackets, so it prints bare, for example "1@1
        // #1". An empty object prints "{}".
        const char* open = reader.kind() == JsonArrayReader::Kind::Object ? "{" : reader.kind() == JsonArrayReader::Kind::Array ? "[" : "";
        const char* close = reader.kind() == JsonArrayReader::Kind::Object ? "}" : reader.kind() == JsonArrayReader::Kind::Array ? "]" : "";
        out << QStringLiteral("%1@%2 %3%4%5")
                   .arg(reader.elementNumber())
                   .arg(reader.line())
                   .arg(QLatin1String(open), values.join(QStringLiteral(", ")), QLatin1String(close));
    }
}

} // namespace

void TestImportReaders::csvRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("records");

    QTest::newRow("mark, hint, blank lines, quoted line break")
        << QByteArray("\xEF\xBB\xBFsep=,\r\n\r\n  \r\nid,\"na,me\"\r\n1,\"two\r\nlines\"\r\n\r\n2,x\r\n")
        << ","
        << QStringList{"4-4: id|<na,me>", "5-6: 1|<two\r\nlines>", "8-8: 2|x", "end"};
    // The CR inside quotes stays in the field, and the CR before a line feed does not. The line
    // `"";` gives a quoted empty field, then an unquoted one.
    QTest::newRow("LF lines, a CR inside quotes kept, one ending a line dropped")
        << QByteArray("a;b\n\"x\ry\";z\r\n\"\";\n") << ";"
        << QStringList{"1-1: a|b", "2-2: <x\ry>|z", "3-3: <>|", "end"};
    // Quotes inside an unquoted field are removed and mark it as quoted: a"b"c gives <abc>. Four
    // quotes give one quote character.
    QTest::newRow("doubled quotes and a quote inside a field")
        << QByteArray("\"say \"\"hi\"\"\",a\"b\"c,\"\"\"\"\n") << ","
        << QStringList{"1-1: <say \"hi\">|<abc>|<\">", "end"};
    QTest::newRow("separator at the end, spaces kept")
        << QByteArray("a, b ,\n\tc, ,\n") << "," << QStringList{"1-1: a| b |", "2-2: \tc| |", "end"};
    QTest::newRow("one column: an empty line is an empty field, blanks are data")
        << QByteArray("\r\nv\r\n\"\"\r\n\r\n \r\n\t\r\nNULL\r\n\n") << ","
        << QStringList{"2-2: v", "3-3: <>", "4-4: ", "5-5:  ", "6-6: \t", "7-7: NULL", "8-8: ", "end"};
    QTest::newRow("a record of another width names its lines")
        << QByteArray("a,b\n1,2\n3,\"x\ny\",4\n") << ","
        << QStringList{"1-1: a|b", "2-2: 1|2",
                       "error: Lines 3-4 hold 3 fields where there are 2 column names: a value that holds the "
                       "separator must stand between double quotes."};
    // A line of one space is a one-field record here, and the message then uses the singular
    // "Line" and "field".
    QTest::newRow("a record of one field among two")
        << QByteArray("a,b\n1,2\n \n") << ","
        << QStringList{"1-1: a|b", "2-2: 1|2",
                       "error: Line 3 holds 1 field where there are 2 column names: a value that holds the "
                       "separator must stand between double quotes."};
    QTest::newRow("a mark that starts a later line is data")
        << QByteArray("\xEF\xBB\xBFv\nx\n\xEF\xBB\xBFz\n\xEF\xBB\xBF\n") << ","
        << QStringList{"1-1: v", "2-2: x", "3-3: [U+FEFF]z", "4-4: [U+FEFF]", "end"};
    // The sep= hint is only taken from the first line. Below the header it is an ordinary value.
    QTest::newRow("sep= below the first record is data")
        << QByteArray("h\nsep=x\n") << "," << QStringList{"1-1: h", "2-2: sep=x", "end"};
    QTest::newRow("tab separator, last line without line end")
        << QByteArray("a\tb\n1\t2") << "\t" << QStringList{"1-1: a|b", "2-2: 1|2", "end"};
    QTest::newRow("ends inside quotes")
        << QByteArray("h\n1,\"open\n2,3\n") << ","
        << QStringList{"1-1: h", "error: The file ends inside a quoted field that starts on line 2."};
    QTest::newRow("empty file") << QByteArray() << "," << QStringList{"end"};
    QTest::newRow("empty and NULL, with and without quotes")
        << QByteArray(",\"\",NULL,\"NULL\",null\n") << ","
        << QStringList{"1-1: |<>|NULL|<NULL>|null", "end"};
    // A 200,000-byte field must come back whole, however many reads it takes.
    QTest::newRow("a line longer than the read buffer")
        << (QByteArray("a,") + QByteArray(200000, 'x') + "\nb,c\n") << ","
        << QStringList{QStringLiteral("1-1: a|") + QString(200000, QLatin1Char('x')), "2-2: b|c", "end"};
}

void TestImportReaders::csvRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, separator);
    QFETCH(QStringList, records);
    // The separator column holds one character, and toLatin1 turns it into the char the reader
    // takes.
    QCOMPARE(readCsv(bytes, separator.at(0).toLatin1()), records);
}

void TestImportReaders::jsonElements_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("elements");

    QTest::newRow("objects, every kind of value")
        << QByteArray("[\n  {\"id\": 1, \"big\": 18446744073709551615, \"d\": -0.5e-3, \"s\": \"a\\\"b\\\\c\\n\\u00e9\\ud83d\\ude00\",\n"
                      "   \"t\": true, \"f\": false, \"n\": null, \"arr\": [1, {\"x\": \"y\"}], \"o\": {\"k\" : [ ]}},\n"
                      "  {\"id\":2}\n]\n")
        << QStringList{QString::fromUtf8("1@2 {id=#1, big=#18446744073709551615, d=#-0.5e-3, s=s:a\"b\\c\n\xC3\xA9\xF0\x9F\x98\x80, "
                                         "t=true, f=false, n=null, arr=j:[1,{\"x\":\"y\"}], o=j:{\"k\":[]}}"),
                       "2@4 {id=#2}", "end"};
    // Brackets and braces inside strings do not end an element or a cell.
    QTest::newRow("rows of cells, as the converter writes them")
        << QByteArray("[[1, \"O'Brien\", null], [2.5, \"x]\", \"{\"]]")
        << QStringList{"1@1 [#1, s:O'Brien, null]", "2@1 [#2.5, s:x], s:{]", "end"};
    QTest::newRow("scalars and an empty object") << QByteArray("[1, \"two\", {}]")
                                                 << QStringList{"1@1 #1", "2@1 s:two", "3@1 {}", "end"};
    QTest::newRow("empty array") << QByteArray(" [ ] ") << QStringList{"end"};
    // 100,000 levels of nesting must be read without failing, and the nested text comes back as
    // written.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    QTest::newRow("nesting 100,000 deep") << "[{\"d\": " + deep + "}]"
                                          << QStringList{QStringLiteral("1@1 {d=j:") + QString::fromLatin1(deep) + u'}', "end"};
    // A lone low surrogate is replaced instead of refused, unlike the lone high surrogate in
    // jsonBrokenFiles_data.
    QTest::newRow("a lone low surrogate escape") << QByteArray("[\"a\\udc00b\"]")
                                                 << QStringList{QString::fromUtf8("1@1 s:a\xEF\xBF\xBD" "b"), "end"};
    QTest::newRow("nested values as written, blanks outside strings dropped")
        << QByteArray("[{\"a\": [ 1.50, 12345678901234567891, \"x \\u00e9\\/ y\" ],\n \"o\": { \"k\" :\t{\"\" : [] } },"
                      " \"e\": [], \"n\": -0.0e-0}]")
        << QStringList{"1@1 {a=j:[1.50,12345678901234567891,\"x \\u00e9\\/ y\"], o=j:{\"k\":{\"\":[]}}, e=j:[], n=#-0.0e-0}",
                       "end"};
}

// Every chunk size, so that elements, strings and escapes fall across the
// ends of the reads.
void TestImportReaders::jsonElements()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, elements);
    // At chunk size 1 every byte is its own read. The largest size, 1 << 20, takes each case here
    // in a single read.
    for (qint64 chunk : {qint64(1), qint64(2), qint64(3), qint64(7), qint64(1 << 20)})
        QCOMPARE(readJson(bytes, chunk), elements);
}

void TestImportReaders::jsonBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("elements");

    // A file that stops inside an element is reported with that element's number and the line it
    // starts on.
    QTest::newRow("cut inside an element")
        << QByteArray("[\n{\"a\": 1},\n{\"a\": \"tw")
        << QStringList{"1@2 {a=#1}", "error: The file breaks off inside element 2, which starts on line 3."};
    QTest::newRow("cut after an element")
        << QByteArray("[\n{\"a\": 1},\n")
        << QStringList{"1@2 {a=#1}", "error: The file breaks off after element 1 (line 3): the array is not closed."};
    QTest::newRow("malformed element")
        << QByteArray("[{\"a\": 1},\n\n{\"a\": tru}]")
        << QStringList{"1@1 {a=#1}", "error: Element 2, which starts on line 3, is not valid JSON: line 3: Invalid value."};
    // The text after the trailing comma is parsed as an element of its own, so it fails as an
    // empty document.
    QTest::newRow("trailing comma") << QByteArray("[1,]")
                                    << QStringList{"1@1 #1", "error: Element 2, which starts on line 1, is not valid JSON: line 1: The document is empty."};
    // With the leading zero, the parser reads 0 and then finds the 1 after it, hence the message
    // about the root.
    QTest::newRow("bad number") << QByteArray("[01]")
                                << QStringList{"error: Element 1, which starts on line 1, is not valid JSON: line 1: The document root must not be followed by other values."};
    // The raw tab inside the string is refused, and the message comes from the parser.
    QTest::newRow("raw control character in a string") << QByteArray("[\"a\tb\"]")
                                                       << QStringList{"error: Element 1, which starts on line 1, is not valid JSON: line 1: Invalid escape character in string."};
    QTest::newRow("not an array") << QByteArray("{\"a\": 1}")
                                  << QStringList{"error: The file does not hold a JSON array (line 1)."};
    QTest::newRow("text after the array") << QByteArray("[1]\nx")
                                          << QStringList{"1@1 #1", "error: Unexpected text after the array on line 2."};
    QTest::newRow("missing comma") << QByteArray("[1 2]")
                                   << QStringList{"1@1 #1", "error: Expected \",\" or \"]\" after element 1 on line 1."};
    QTest::newRow("empty file") << QByteArray() << QStringList{"error: The file does not hold a JSON array (line 1)."};
    QTest::newRow("100,000 [") << QByteArray(100000, '[')
                               << QStringList{"error: The file breaks off inside element 1, which starts on line 1."};
    QTest::newRow("a number beyond a double's range")
        << QByteArray("[{\"a\": 1},\n{\"a\": {\"b\":\n 1.5e400}}]")
        << QStringList{"1@1 {a=#1}",
                       "error: Element 2, which starts on line 2, is not valid JSON: line 3: Number too big to be stored in double."};
    QTest::newRow("a lone high surrogate escape")
        << QByteArray("[\"a\\ud800b\"]")
        << QStringList{"error: Element 1, which starts on line 1, is not valid JSON: line 1: The surrogate pair in string is invalid."};
}

void TestImportReaders::jsonBrokenFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, elements);
    // Chunk size 5 splits these short inputs in the middle of their tokens.
    for (qint64 chunk : {qint64(1), qint64(5), qint64(1 << 20)})
        QCOMPARE(readJson(bytes, chunk), elements);
}

PELVOR_TEST_MAIN(TestImportReaders)
#include "tst_importreaders.moc"
