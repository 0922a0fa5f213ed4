/*
 * Exercises the table clipboard from end to end. It checks the streaming JSON writer against Qt's
 * own JSON output, the parser, and the way a CREATE TABLE text is cut down to its definition. It
 * checks the clipboard probe, then copies and pastes between scratch databases on a live server.
 * Copies go through copyTables and wait for copyFinished; pastes go through pasteTables, with
 * ModalResponder answering the name prompt, the Yes/No question and the closing boxes, and rows
 * are compared as hex so every byte counts. Some tests drive TablePasteTask directly to stop it at
 * a chosen point, others route the connection through CuttingProxy to count statements or cut the
 * link at a marker, and tests that change a server global run alone.
 */
#include "bridgefixture.h"
#include "testmain.h"

#include "cuttingproxy.h"
#include "eventloopturns.h"
#include "modalresponder.h"
#include "serverglobal.h"
#include "testserver.h"
#include "timezones.h"

#include "core/databasebridge.h"
#include "core/usersession.h"
#include "core/usersql.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tableclipboarddocument.h"
#include "mainwindow/tableclipboardfile.h"
#include "mainwindow/tableclipboardwriter.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/tablecopytask.h"
#include "mainwindow/tablepastetask.h"
#include "sqltext/sqlquoting.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

#include <cstring>

using PelvorTest::AdminConnection;
using PelvorTest::ModalResponder;
using PelvorTest::ScratchDatabase;

namespace {

// Every row of a table as the hex of each column's bytes or text, in order.
QStringList hexRows(AdminConnection& admin, const QString& table, const QStringList& columns)
{
    // Each column becomes IFNULL(HEX(CAST(col AS BINARY)), 'NULL'), so a cell is compared by its
    // bytes whatever its type or character set. HEX yields only the digits 0-9 and A-F, so the
    // word NULL cannot be mistaken for a value, and an empty string gives an empty field distinct
    // from it. Column and table names are inserted exactly as given, so callers double a backtick
    // inside a name themselves and pass a qualified name already quoted.
    QStringList parts;
    for (const QString& column : columns)
        parts.append(QStringLiteral("IFNULL(HEX(CAST(`%1` AS BINARY)), 'NULL')").arg(column));
    QStringList rows;
    // ORDER BY 1 sorts by the joined text, not by a key, so two tables holding the same rows in
    // any storage order give the same list. No hex field can hold '|', so the separator keeps one
    // row from reading as another.
    const auto result = admin.query(QStringLiteral("SELECT CONCAT_WS('|', %1) FROM %2 ORDER BY 1")
                                        .arg(parts.join(QStringLiteral(", ")), table));
    for (const auto& row : result)
        rows.append(QString::fromUtf8(row.value(0)));
    return rows;
}

// Pastes as the user does and waits for the paste to end, its boxes
// answered; true when every table was pasted.
bool pasted(TableClipboard& clipboard, const QString& database, DatabaseBridge* bridge)
{
    // The flag is held in a shared_ptr owned by the callback, so a callback that runs after the
    // wait has given up still writes to live memory.
    auto ok = std::make_shared<bool>(false);
    clipboard.pasteTables(database, bridge, [ok] { *ok = true; });
    // isPasting() turns false on failure and on cancel as well as on success, so the flag set by
    // the completion callback is checked too; the result is true only when the paste ended within
    // 60 seconds and called it.
    return QTest::qWaitFor([&clipboard] { return !clipboard.isPasting(); }, 60000) && *ok;
}

// Starts a copy and waits for copyFinished; false when copyTables refuses to start, when no signal
// comes within 60 seconds, or when the signal's first argument reports failure.
bool copied(TableClipboard& clipboard, const QString& database, const QStringList& tables, DatabaseBridge* bridge)
{
    // The spy exists before the copy starts, so a signal sent at once is not missed.
    QSignalSpy finished(&clipboard, &TableClipboard::copyFinished);
    if (!clipboard.copyTables(database, tables, bridge))
        return false;
    return finished.wait(60000) && finished.first().first().toBool();
}

// A one-table document of the pasted kind, written by hand.
QByteArray handMadeDocument(const QString& name, const QString& createSql, const QJsonArray& rows)
{
    // Only table_name, create_sql and data are set: no column names, binary columns, source
    // database or time zone, so the parser and the paste must accept a table that leaves them out.
    QJsonObject table;
    table.insert(QStringLiteral("table_name"), name);
    table.insert(QStringLiteral("create_sql"), createSql);
    table.insert(QStringLiteral("data"), rows);
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    // pelvor_tables is one of the two type values that clipboardHasTables takes as tables.
    root.insert(QStringLiteral("type"), QStringLiteral("pelvor_tables"));
    root.insert(QStringLiteral("tables"), QJsonArray{table});
    return QJsonDocument(root).toJson();
}

} // namespace

// Each slot that has a _data twin runs once per row of that table and reads the row through
// QFETCH.
class TestTableClipboard : public QObject
{
    Q_OBJECT

private slots:
    void writerMatchesQtsIndentedForm();
    void tableDefinition_data();
    void tableDefinition();
    void probe_data();
    void probe();

    // The slots from here on work against a server through scratch databases; the three tests
    // above run without one.
    void rowsArriveAsTheyLeft();
    void everyColumnArrives_data();
    void everyColumnArrives();
    void copyThatCannotReadATableFails();
    void hostileDocumentIsRefused();
    void oddNameIsPastedAsItIs();
    void failedPasteLeavesNothing();
    void cancelledPasteLeavesNothing();
    void cancelledCopyLeavesTheClipboard();
    void largeDocumentGoesToAPrivateFile();
    void oldDocumentsStillPaste();
    void pasteAfterSetNamesLatin1();
    void timestampsKeepTheirInstant_data();
    void timestampsKeepTheirInstant();
    void lostCreateAnswerNamesEveryTable_data();
    void lostCreateAnswerNamesEveryTable();
    void lostSessionNamesWhatFailed();
    void pasteWaitsForATabsLock_data();
    void pasteWaitsForATabsLock();
    void foreignKeysOfAPaste_data();
    void foreignKeysOfAPaste();
    void copiesOnAServerOfEmptyStringIsNull();
    void pasteKeepsToThePacketLimit();
};

// Writes two kept tables and one discarded table with TableClipboardWriter, builds the same
// content with QJsonObject, and compares the bytes exactly. QJsonObject keeps its keys sorted, so
// the writer must emit every key in that order, with Qt's indentation, for the texts to match.
void TestTableClipboard::writerMatchesQtsIndentedForm()
{
    // The same document written by the streaming writer and by Qt.
    const char* first[] = {"1", nullptr, "-9223372036854775808", "18446744073709551615", "12.50",
                           "a\"b\\c\n\t\x01\x1f\x7f \xc3\xa9 \xf0\x9f\x98\x80", "\x00\x80\xff"};
    // The first row covers the edges: the smallest qint64, the largest unsigned 64-bit value, a
    // decimal, a text holding a quote, a backslash, control bytes, DEL and multi-byte UTF-8, and
    // three raw bytes. A nullptr with length 0 is SQL NULL. Lengths are passed apart from the
    // pointers because the binary cell starts with a zero byte that strlen would stop at.
    const unsigned long firstLengths[] = {1, 0, 20, 20, 5, (unsigned long)strlen(first[5]), 3};
    // The second row gives each kind its empty or zero form. An empty text has a non-null pointer,
    // so it becomes an empty string, not null, and so does the empty binary cell.
    const char* second[] = {"0", "", "7", "0", "0.00", "", ""};
    const unsigned long secondLengths[] = {1, 0, 1, 1, 4, 0, 0};
    using Kind = DatabaseBridge::RawFieldKind;
    const QList<Kind> kinds = {DatabaseBridge::Integer, DatabaseBridge::Text, DatabaseBridge::Integer,
                               DatabaseBridge::Integer, DatabaseBridge::Decimal, DatabaseBridge::Text,
                               DatabaseBridge::Binary};

    TableClipboardWriter writer;
    writer.setTimeZone(QStringLiteral("+00:00"));
    // A column name holding a quote, a backtick and a backslash must come through the JSON
    // escaping unchanged.
    const QStringList names = {"id", "n", "small", "big", "price", "w\"e`i\\rd", "bytes"};
    // The table name t`1 is stored as it is, while create_sql doubles the backtick, as the server
    // writes it.
    writer.beginTable(QStringLiteral("shop"), QStringLiteral("t`1"), QStringLiteral("CREATE TABLE `t``1` (\n  id int\n)"),
                      names, kinds);
    writer.addRow(7, first, firstLengths, kinds.constData());
    writer.addRow(7, second, secondLengths, kinds.constData());
    writer.endTable();
    // A table begun and then dropped with discardTable leaves no trace: tableCount gives two, and
    // the expected document lists only t`1 and empty.
    writer.beginTable(QStringLiteral("shop"), QStringLiteral("dropped"), QString(), {"x"}, {DatabaseBridge::Text});
    writer.addRow(1, second, secondLengths, kinds.constData());
    writer.discardTable();
    // A table with an empty column list and no rows gets an empty data array and, as the expected
    // object shows, neither a columns key nor a binary_columns key.
    writer.beginTable(QStringLiteral("shop"), QStringLiteral("empty"), QStringLiteral("CREATE TABLE `empty` (a int)"),
                      {}, {DatabaseBridge::Integer});
    writer.endTable();
    QCOMPARE(writer.tableCount(), 2);
    const QByteArray written = writer.finish();

    QJsonObject withRows;
    // binary_columns lists the index of each Binary column, here 6, the last of seven.
    withRows.insert(QStringLiteral("binary_columns"), QJsonArray{6});
    withRows.insert(QStringLiteral("columns"), QJsonArray::fromStringList(names));
    withRows.insert(QStringLiteral("create_sql"), QStringLiteral("CREATE TABLE `t``1` (\n  id int\n)"));
    // Integers that fit a qint64 become JSON numbers, the smallest one included, while
    // 18446744073709551615 is above that range and stays a string. Decimal cells stay strings so
    // that no digit is lost to a double, and the binary cell is written as encoded text.
    withRows.insert(QStringLiteral("data"),
                    QJsonArray{QJsonArray{1, QJsonValue::Null, qint64(std::numeric_limits<qint64>::min()),
                                          QStringLiteral("18446744073709551615"), QStringLiteral("12.50"),
                                          QString::fromUtf8("a\"b\\c\n\t\x01\x1f\x7f \xc3\xa9 \xf0\x9f\x98\x80"),
                                          QStringLiteral("AID/")},
                               QJsonArray{0, QString(), 7, 0, QStringLiteral("0.00"), QString(), QString()}});
    withRows.insert(QStringLiteral("source_db"), QStringLiteral("shop"));
    withRows.insert(QStringLiteral("table_name"), QStringLiteral("t`1"));
    withRows.insert(QStringLiteral("time_zone"), QStringLiteral("+00:00"));
    withRows.insert(QStringLiteral("total_rows"), 2);
    QJsonObject empty;
    empty.insert(QStringLiteral("create_sql"), QStringLiteral("CREATE TABLE `empty` (a int)"));
    empty.insert(QStringLiteral("data"), QJsonArray());
    empty.insert(QStringLiteral("source_db"), QStringLiteral("shop"));
    empty.insert(QStringLiteral("table_name"), QStringLiteral("empty"));
    empty.insert(QStringLiteral("time_zone"), QStringLiteral("+00:00"));
    empty.insert(QStringLiteral("total_rows"), 0);
    QJsonObject root;
    root.insert(QStringLiteral("tables"), QJsonArray{withRows, empty});
    root.insert(QStringLiteral("type"), QStringLiteral("pelvor_tables"));
    root.insert(QStringLiteral("version"), 1);
    // The writer must reproduce toJson(Indented) byte for byte.
    QCOMPARE(written, QJsonDocument(root).toJson(QJsonDocument::Indented));

    // And it reads back: the bytes of the binary column included.
    QList<ClipboardTable> tables;
    // Parsing the written bytes back checks that binary_columns marks column 6 only, and that the
    // empty table keeps its time zone although it has no columns.
    QCOMPARE(TableClipboardDocument::parse(written, &tables), TableClipboardDocument::Status::Ok);
    QCOMPARE(tables.size(), 2);
    QVERIFY(tables.at(0).isBinaryColumn(6));
    QCOMPARE(tables.at(0).columns, names);
    QVERIFY(tables.at(1).columns.isEmpty());
    QCOMPARE(tables.at(1).timeZone, QStringLiteral("+00:00"));
    QVERIFY(!tables.at(0).isBinaryColumn(5));
    QString tuple;
    // appendRowTuple quotes every value, numbers included, as in '1', and writes NULL bare. It
    // doubles the backslash and turns newline and tab into \n and \t, leaves the other control
    // bytes, DEL and the double quote as they are, and writes the decoded binary cell as the
    // literal X'0080ff'.
    QVERIFY(TablePasteTask::appendRowTuple(tuple, tables.at(0).rows.at(0).toArray(), tables.at(0)));
    QCOMPARE(tuple, QStringLiteral("('1',NULL,'-9223372036854775808','18446744073709551615','12.50',")
                        + QString::fromUtf8("'a\"b\\\\c\\n\\t\x01\x1f\x7f \xc3\xa9 \xf0\x9f\x98\x80',X'0080ff')"));

    // A writer finished with no table still makes a whole document: an empty tables array, the
    // type and the version.
    TableClipboardWriter none;
    QCOMPARE(none.finish(), QJsonDocument(QJsonObject{{"tables", QJsonArray()},
                                                      {"type", "pelvor_tables"},
                                                      {"version", 1}})
                                .toJson());
}

// Each row gives a CREATE TABLE text and what tableDefinition must return: the text from the
// parenthesis after the table name to the end, without a final semicolon and plain comments. An
// empty expected result means the text is refused.
void TestTableClipboard::tableDefinition_data()
{
    QTest::addColumn<QString>("createSql");
    QTest::addColumn<QString>("definition");

    // The server's own form keeps its line breaks and its table options after the closing
    // parenthesis.
    QTest::newRow("server's form") << "CREATE TABLE `t` (\n  `id` int(11) NOT NULL\n) ENGINE=InnoDB"
                                   << "(\n  `id` int(11) NOT NULL\n) ENGINE=InnoDB";
    QTest::newRow("backtick in the name") << "CREATE TABLE `a``b` (id int)" << "(id int)";
    QTest::newRow("qualified name") << "create table `db`.`t`(id int)" << "(id int)";
    QTest::newRow("double-quoted name") << "CREATE TABLE \"t\" (id int)" << "(id int)";
    // A bare name and one semicolon at the very end are accepted, and the semicolon is dropped.
    QTest::newRow("bare name, trailing ;") << "CREATE TABLE t (id int);" << "(id int)";
    QTest::newRow("semicolon in a comment text") << "CREATE TABLE t (id int) COMMENT 'a;b'"
                                                 << "(id int) COMMENT 'a;b'";
    QTest::newRow("two statements") << "(a int); DROP TABLE victim" << "";
    // A semicolon outside quotes anywhere before the end refuses the whole text, rather than
    // cutting off the statement behind it.
    QTest::newRow("second statement behind a valid one") << "CREATE TABLE t (a int); DROP TABLE victim" << "";
    QTest::newRow("statement in a versioned comment")
        << "CREATE TABLE t (a int) /*!00000 ; DROP TABLE victim */" << "";
    QTest::newRow("statement in a MariaDB executable comment")
        << "CREATE TABLE t (a int) /*M!100000 ; DROP TABLE victim */" << "";
    // A semicolon inside a quoted text within an executable comment is kept, comment and all.
    QTest::newRow("quoted semicolon in an executable comment")
        << "CREATE TABLE t (a int) /*!50100 COMMENT 'x;y' */" << "(a int) /*!50100 COMMENT 'x;y' */";
    QTest::newRow("semicolon in a double-quoted text") << "CREATE TABLE t (id int) COMMENT \"a;b\""
                                                       << "(id int) COMMENT \"a;b\"";
    // In 'x\'; ...' the backslash escapes the quote, so the text runs on to the last quote and the
    // DROP is only text inside it; the whole tail is kept.
    QTest::newRow("semicolon behind an escaped quote")
        << "CREATE TABLE t (id int) COMMENT 'x\\'; DROP TABLE victim; -- '"
        << "(id int) COMMENT 'x\\'; DROP TABLE victim; -- '";
    QTest::newRow("semicolon in a comment") << "CREATE TABLE t (id int) /* ; DROP TABLE victim */" << "(id int)";
    QTest::newRow("semicolon in a line comment") << "CREATE TABLE t (id int -- ;\n)" << "(id int )";
    QTest::newRow("dots in quoted names") << "CREATE TABLE `d.b`.`t.x` (id int)" << "(id int)";
    // A doubled backtick inside a quoted name is part of the name, so the parenthesis after it
    // does not start the definition.
    QTest::newRow("doubled backtick before a parenthesis") << "CREATE TABLE `a``(b` (id int)" << "(id int)";
    // Names beyond ASCII, quoted or bare, are skipped like any other name.
    QTest::newRow("names beyond ASCII") << "CREATE TABLE `数据`.tür (名 int)" << "(名 int)";
    // SHOW CREATE TABLE writes names bare where sql_quote_show_create is off.
    QTest::newRow("bare name of a symbol beyond ASCII") << "CREATE TABLE t€ (\n  `id` int(11) DEFAULT NULL\n)"
                                                        << "(\n  `id` int(11) DEFAULT NULL\n)";
    QTest::newRow("statement end in a versioned comment")
        << "CREATE TABLE t (a int) /*!40101 ENGINE=InnoDB; DROP TABLE victim */" << "";
    QTest::newRow("comment end quoted in a versioned comment")
        << "CREATE TABLE t (a int) /*!40101 COMMENT 'x*/' ; DROP TABLE victim */" << "";
    // The table name itself may not sit in a versioned comment.
    QTest::newRow("name in a versioned comment") << "CREATE TABLE /*!40101 t */ (a int)" << "";
    QTest::newRow("DELIMITER line before it") << "DELIMITER //\nCREATE TABLE t (a int); DROP TABLE victim //" << "";
    // Anything still open at the end, whether a text, a versioned comment or a quoted name,
    // refuses the text.
    QTest::newRow("unclosed text") << "CREATE TABLE t (a int) COMMENT 'x" << "";
    QTest::newRow("unclosed versioned comment") << "CREATE TABLE t (a int) /*!40101 COMMENT 'x' " << "";
    // Only CREATE TABLE followed by a parenthesised definition counts: a view, a LIKE and a
    // missing name all give nothing.
    QTest::newRow("a view") << "CREATE VIEW v AS SELECT 1" << "";
    QTest::newRow("no definition") << "CREATE TABLE t LIKE other" << "";
    QTest::newRow("no name") << "CREATE TABLE (a int)" << "";
    QTest::newRow("unclosed name") << "CREATE TABLE `t (a int)" << "";
    QTest::newRow("empty") << "" << "";
}

// The comparison is exact, so spaces and line breaks inside the definition must be kept.
void TestTableClipboard::tableDefinition()
{
    QFETCH(QString, createSql);
    QFETCH(QString, definition);
    QCOMPARE(TableClipboardDocument::tableDefinition(createSql), definition);
}

// Rows give a clipboard text and whether clipboardHasTables must find tables in it. JSON of type
// pelvor_table or pelvor_tables counts; any other text, and any other JSON, does not.
void TestTableClipboard::probe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tables");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("plain text") << "hello" << false;
    QTest::newRow("other JSON") << "{\"type\": \"something\"}" << false;
    QTest::newRow("JSON array") << "[1, 2]" << false;
    QTest::newRow("one table") << "{\"type\": \"pelvor_table\", \"table_name\": \"t\"}" << true;
    QTest::newRow("tables") << "{\"type\": \"pelvor_tables\", \"tables\": []}" << true;
    // This file marker names an existing file, the test's own source, that is not the private
    // clipboard file, and the probe gives false.
    QTest::newRow("marker of a file elsewhere") << "PELVOR_FILE:" + QFINDTESTDATA("tst_tableclipboard.cpp") << false;
}

void TestTableClipboard::probe()
{
    QFETCH(QString, text);
    QFETCH(bool, tables);
    QWidget window;
    TableClipboard clipboard(&window);
    // The clipboard first holds other text that reads as false, which shows the probe answers for
    // the clipboard as it stands at each call.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else first"));
    QVERIFY(!clipboard.clipboardHasTables());
    QGuiApplication::clipboard()->setText(text);
    QCOMPARE(clipboard.clipboardHasTables(), tables);
}

// Copies a 250-row table holding hard values of every kind and pastes it into another database
// through a counting proxy. It checks the bytes, the number of INSERT statements, and that the
// tab's sql_mode is left as it was.
void TestTableClipboard::rowsArriveAsTheyLeft()
{
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    // NO_AUTO_VALUE_ON_ZERO on the admin session stores id 0 as 0 instead of taking the next auto
    // value. Three rows by hand plus ids 3 to 249 from the seq_3_to_249 sequence table make 250.
    // Row 0 holds the bytes 00 80 FF, an emoji, quotes, a backslash, a double, a datetime and a
    // BIT; row 1 holds an empty blob and the largest BIGINT UNSIGNED.
    QVERIFY2(source.admin().exec(QString::fromUtf8(
        "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO'); "
        "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, data BLOB NULL, big BIGINT UNSIGNED NULL, "
        "amount DECIMAL(12,2) NULL, label VARCHAR(40) CHARACTER SET utf8mb4 NULL, ratio DOUBLE NULL, "
        "stamp DATETIME NULL, bits BIT(4) NULL) ENGINE=InnoDB; "
        "INSERT INTO t VALUES (0, X'0080FF', 18446744073709551610, -12.50, 'emoji \xF0\x9F\x98\x80 ''q'' \\\\', "
        "0.1, '2024-03-05 07:08:09', b'1010'), "
        "(1, X'', 18446744073709551615, NULL, '', NULL, NULL, NULL), (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL); "
        "INSERT INTO t (id, label, big) SELECT seq, CONCAT('row ', seq), seq FROM seq_3_to_249")),
             qPrintable(source.error()));
    const QStringList columns = {"id", "data", "big", "amount", "label", "ratio", "stamp", "bits"};
    const QStringList before = hexRows(source.admin(), QStringLiteral("t"), columns);
    QCOMPARE(before.size(), 250);

    // Through a proxy that counts the paste's statements.
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    // A query tab's mode, which reads quotes and backslashes otherwise: the
    // copy and the paste neither read it nor change it.
    const QString tabMode = QStringLiteral("ANSI_QUOTES,NO_BACKSLASH_ESCAPES");
    // Under NO_BACKSLASH_ESCAPES a backslash is a plain character. If the paste's escaped rows ran
    // in this mode, row 0's backslash would be stored doubled, and hexRows would catch it.
    QVERIFY(PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("SET SESSION sql_mode = ") + sqlValueLiteral(tabMode)));
    QWidget window;
    TableClipboard clipboard(&window);
    QSignalSpy status(&clipboard, &TableClipboard::statusMessage);
    QVERIFY(copied(clipboard, source.name(), {QStringLiteral("t")}, &bridge));
    QCOMPARE(status.last().first().toString(), QStringLiteral("Copied 1 table to clipboard."));
    QVERIFY(clipboard.clipboardHasTables());

    // Counting starts after the copy, so only the paste's INSERT statements are counted.
    proxy.countSent("INSERT INTO ");

    ModalResponder responder;
    // The queued text answers the Paste Table prompt and becomes the table's name.
    responder.queueText(QStringLiteral("t"));
    QVERIFY(pasted(clipboard, target.name(), &bridge));
    QCOMPARE(status.last().first().toString(), QStringLiteral("Pasted 1 table."));
    QCOMPARE(responder.seen().first().title, QStringLiteral("Paste Table"));
    // The prompt takes the row count from the document: 250.
    QCOMPARE(responder.seen().first().text, QStringLiteral("Paste table 't' (250 rows) as:"));
    QCOMPARE(responder.seen().first().value, QStringLiteral("t"));
    for (const auto& seen : responder.seen())
        QVERIFY2(seen.title != QStringLiteral("Paste Error"), qPrintable(seen.text));

    QCOMPARE(hexRows(target.admin(), QStringLiteral("t"), columns), before);
    // 250 rows in statements of 100, 100 and 50; the tab's mode as it was.
    QCOMPARE(proxy.sentCount(), 3);
    QCOMPARE(PelvorTest::userValue(*bridge.userSession(), QStringLiteral("SELECT @@SESSION.sql_mode")).toString(), tabMode);

    // Pasting again into the same database proposes the next free name.
    responder.clear();
    // The seen list was cleared, so first() is this paste's prompt. With t taken in the target,
    // the prompt proposes t_copy, and the answer accepts it.
    responder.queueText(QStringLiteral("t_copy"));
    QVERIFY(pasted(clipboard, target.name(), &bridge));
    QCOMPARE(responder.seen().first().value, QStringLiteral("t_copy"));
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()), (QStringList{"t", "t_copy"}));
}

// Each row is a fixture making `t` with columns that a plain SELECT * would not show, or that an
// INSERT cannot write: invisible, generated and system-versioned ones. It also has values whose
// text differs from their JSON number.
void TestTableClipboard::everyColumnArrives_data()
{
    QTest::addColumn<QString>("fixture");   // creates and fills `t`
    QTest::addColumn<QStringList>("columns"); // compared before and after
    QTest::addColumn<QString>("current");   // GROUP_CONCAT of the current rows, ordered by id

    QTest::newRow("invisible column")
        << "CREATE TABLE t (id INT PRIMARY KEY, token VARCHAR(20) INVISIBLE NOT NULL DEFAULT 'none', "
           "label VARCHAR(20) NULL); INSERT INTO t (id, token, label) VALUES (1, 'token-1', 'a'), (2, 'token-2', NULL)"
        << QStringList{"id", "token", "label"} << "1:token-1,2:token-2";
    // The backtick in the name is doubled in the list because hexRows and the pair query put names
    // between backticks as given. The generated columns are compared too, so the values computed
    // in the target must match the source's.
    QTest::newRow("generated columns, a name with a backtick")
        << "CREATE TABLE t (id INT PRIMARY KEY, `we``ird` INT INVISIBLE NULL, twice INT AS (id * 2) VIRTUAL, "
           "kept INT AS (id + 1) STORED INVISIBLE); INSERT INTO t (id, `we``ird`) VALUES (1, 7), (2, NULL)"
        << QStringList{"id", "we``ird", "twice", "kept"} << "1:7,2:NULL";
    // The history holds an older token for row 1 and the deleted row 2; only the current rows 1
    // and 3 may arrive.
    QTest::newRow("system-versioned table with history")
        << "CREATE TABLE t (id INT PRIMARY KEY, token VARCHAR(20) INVISIBLE NULL) WITH SYSTEM VERSIONING; "
           "INSERT INTO t (id, token) VALUES (1, 'old'), (2, 'two'); UPDATE t SET token = 'token-1' WHERE id = 1; "
           "DELETE FROM t WHERE id = 2; INSERT INTO t (id, token) VALUES (3, 'three')"
        << QStringList{"id", "token"} << "1:token-1,3:three";
    // The generated DOUBLE shows the FLOAT's every bit; YEAR 0000 and a
    // ZEROFILL value have digits that no JSON number has.
    QTest::newRow("FLOAT to its last bit, YEAR 0000, ZEROFILL")
        << "CREATE TABLE t (id INT PRIMARY KEY, fd DOUBLE AS (f) VIRTUAL, f FLOAT NULL, y YEAR NULL, "
           "z INT(5) ZEROFILL NULL); INSERT INTO t (id, f, y, z) VALUES (1, 16777216, 0, 42), "
           "(2, 3.4028234e38, 2024, 0), (3, -1.2345678, NULL, NULL)"
        << QStringList{"id", "fd", "f", "y", "z"} << "1:16777216,2:3.4028234663852886e38,3:-1.2345677614212036";
    // The server sets rs and re for every row, so they are left out of the compared columns; only
    // the current 1:token-1 may arrive.
    QTest::newRow("explicit period columns, invisible")
        << "CREATE TABLE t (id INT PRIMARY KEY, token VARCHAR(20) INVISIBLE NULL, "
           "rs TIMESTAMP(6) GENERATED ALWAYS AS ROW START INVISIBLE, "
           "re TIMESTAMP(6) GENERATED ALWAYS AS ROW END INVISIBLE, PERIOD FOR SYSTEM_TIME(rs, re)) "
           "WITH SYSTEM VERSIONING; INSERT INTO t (id, token) VALUES (1, 'old'); "
           "UPDATE t SET token = 'token-1' WHERE id = 1"
        << QStringList{"id", "token"} << "1:token-1";
}

void TestTableClipboard::everyColumnArrives()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, columns);
    QFETCH(QString, current);

    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    QVERIFY2(source.admin().exec(fixture), qPrintable(source.error()));
    const QStringList before = hexRows(source.admin(), QStringLiteral("t"), columns);

    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);
    QVERIFY(copied(clipboard, source.name(), {QStringLiteral("t")}, &bridge));
    ModalResponder responder;
    responder.queueText(QStringLiteral("t"));
    QVERIFY(pasted(clipboard, target.name(), &bridge));
    for (const auto& seen : responder.seen())
        QVERIFY2(seen.title != QStringLiteral("Paste Error"), qPrintable(seen.text));

    QCOMPARE(hexRows(target.admin(), QStringLiteral("t"), columns), before);
    // The second listed column is paired with id, so invisible and generated values are checked in
    // their text form as well as by the byte comparison above.
    const QString pairs = QStringLiteral("SELECT GROUP_CONCAT(id, ':', IFNULL(`%1`, 'NULL') ORDER BY id) FROM t")
                              .arg(columns.at(1));
    QCOMPARE(QString::fromUtf8(target.admin().scalar(pairs)), current);
    // The copy of a versioned table is versioned too, with its current rows only.
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT TABLE_TYPE FROM information_schema.TABLES "
                                                  "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 't'")
                                       .arg(sqlNameLiteral(target.name()))),
             source.admin().scalar(QStringLiteral("SELECT TABLE_TYPE FROM information_schema.TABLES "
                                                  "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 't'")
                                       .arg(sqlNameLiteral(source.name()))));
}

// The copy lists a, b and c, but b was never made. One unreadable table fails the whole copy: the
// clipboard keeps its text and no Copied status is sent, although a and c could be read.
void TestTableClipboard::copyThatCannotReadATableFails()
{
    PELVOR_SCRATCH_DATABASE(source);
    QVERIFY(source.admin().exec(QStringLiteral("CREATE TABLE a (id INT); CREATE TABLE c (id INT); "
                                               "INSERT INTO a VALUES (1); INSERT INTO c VALUES (3)")));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);
    QSignalSpy status(&clipboard, &TableClipboard::statusMessage);
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));

    // b was listed but is gone by the time the copy reads it.
    ModalResponder responder;
    QSignalSpy finished(&clipboard, &TableClipboard::copyFinished);
    QVERIFY(clipboard.copyTables(source.name(), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                 &bridge));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), false);
    // The Critical box names the table first and then quotes the server's own error text.
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Copy Error"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Failed to copy table b: ")),
             qPrintable(responder.last().text));
    QVERIFY2(responder.last().text.contains(QStringLiteral("doesn't exist")), qPrintable(responder.last().text));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    for (const QList<QVariant>& message : std::as_const(status))
        QVERIFY2(!message.first().toString().startsWith(QStringLiteral("Copied")), qPrintable(message.first().toString()));
}

void TestTableClipboard::hostileDocumentIsRefused()
{
    PELVOR_SCRATCH_DATABASE(target);
    QVERIFY(target.admin().exec(QStringLiteral("CREATE TABLE victim (id INT)")));
    DatabaseBridge bridge;
    // The connection's current database is the target, so an unqualified DROP in the document
    // would reach victim.
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo(target.name())), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);

    QGuiApplication::clipboard()->setText(QString::fromUtf8(
        handMadeDocument(QStringLiteral("x`; DROP TABLE victim; --"), QStringLiteral("(a int); DROP TABLE victim"),
                         QJsonArray{QJsonArray{1}})));
    ModalResponder responder;
    QVERIFY(!pasted(clipboard, target.name(), &bridge));
    // The create_sql is refused as in the two-statements row of tableDefinition_data, so the paste
    // ends before any name prompt. The error is the only box seen, and it names the table exactly
    // as the document spells it.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Paste Error"));
    QCOMPARE(responder.last().text, QStringLiteral("Invalid CREATE TABLE statement for x`; DROP TABLE victim; --"));
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()), QStringList{"victim"});
}

void TestTableClipboard::oddNameIsPastedAsItIs()
{
    PELVOR_SCRATCH_DATABASE(target);
    QVERIFY(target.admin().exec(QStringLiteral("CREATE TABLE victim (id INT)")));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);

    // The connection's current database is not the target: every statement
    // names it.
    const QString odd = QStringLiteral("x`; DROP TABLE victim; --'\\");
    QGuiApplication::clipboard()->setText(QString::fromUtf8(
        handMadeDocument(odd, QStringLiteral("CREATE TABLE `x` (a varchar(20))"),
                         QJsonArray{QJsonArray{QStringLiteral("it's")}, QJsonArray{QJsonValue::Null}})));
    ModalResponder responder;
    responder.queueText(odd);
    QVERIFY(pasted(clipboard, target.name(), &bridge));
    QCOMPARE(responder.seen().first().value, odd);
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()), (QStringList{"victim", odd}));
    // Inside backticks only the backtick needs doubling to read the table back; the quote and the
    // backslash stand as they are.
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(IFNULL(a, 'NULL')) FROM `x``; DROP TABLE "
                                                  "victim; --'\\`")),
             QByteArray("it's,NULL"));
}

void TestTableClipboard::failedPasteLeavesNothing()
{
    PELVOR_SCRATCH_DATABASE(target);
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);

    // good is made and filled before the server rejects bad's duplicate column, so the paste has
    // to take good away again.
    QJsonObject good{{"table_name", "good"},
                     {"create_sql", "CREATE TABLE `good` (a int)"},
                     {"data", QJsonArray{QJsonArray{1}, QJsonArray{2}}}};
    QJsonObject bad{{"table_name", "bad"}, {"create_sql", "CREATE TABLE `bad` (a int, a int)"}, {"data", QJsonArray()}};
    QJsonObject root{{"type", "pelvor_tables"}, {"version", 1}, {"tables", QJsonArray{good, bad}}};
    QGuiApplication::clipboard()->setText(QString::fromUtf8(QJsonDocument(root).toJson()));

    ModalResponder responder;
    // Yes answers the question a paste of more than one table asks in place of the name prompt.
    responder.queueButton(QMessageBox::Yes);
    QVERIFY(!pasted(clipboard, target.name(), &bridge));
    QCOMPARE(responder.last().title, QStringLiteral("Paste Error"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Failed to create table bad: "))
                 && responder.last().text.contains(QStringLiteral("Duplicate column")),
             qPrintable(responder.last().text));
    QVERIFY2(responder.last().text.endsWith(QStringLiteral("Nothing of this paste was kept.")),
             qPrintable(responder.last().text));
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()), QStringList());
}

void TestTableClipboard::cancelledPasteLeavesNothing()
{
    PELVOR_SCRATCH_DATABASE(target);
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));

    // TablePasteTask is driven directly on this thread: run() returns its Result when the task is
    // done, so no waiting is needed.
    QList<ClipboardTable> tables;
    const QByteArray document = handMadeDocument(QStringLiteral("first"), QStringLiteral("CREATE TABLE `first` (a int)"),
                                                 QJsonArray{QJsonArray{1}});
    QCOMPARE(TableClipboardDocument::parse(document, &tables), TableClipboardDocument::Status::Ok);
    // second is a copy of the parsed table under another name. Its create_sql still names `first`,
    // which does not matter, since the definition leaves the name out.
    ClipboardTable second = tables.first();
    second.name = QStringLiteral("second");
    const QString definition = TableClipboardDocument::tableDefinition(second.createSql);
    TablePasteTask task(bridge.acquireUse(), target.name(),
                        {{tables.first(), definition, QString()}, {second, definition, QString()}});
    // Cancel arrives while the first table is done and the second is next.
    task.setProgressCallback([&task](int index, const QString&) {
        if (index == 1)
            task.requestStop();
    });
    const TablePasteTask::Result result = task.run();
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("Operation cancelled."));
    // leftBehind lists what the task could not take away. It is empty here, and the table list
    // confirms that first is gone.
    QVERIFY(result.leftBehind.isEmpty());
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()), QStringList());
}

void TestTableClipboard::cancelledCopyLeavesTheClipboard()
{
    PELVOR_SCRATCH_DATABASE(source);
    // 20000 rows from the seq_1_to_20000 sequence table, with the table listed twice in the copy,
    // give the copy rows to read while Cancel is pressed.
    QVERIFY(source.admin().exec(QStringLiteral("CREATE TABLE big (id INT PRIMARY KEY, label VARCHAR(40)); "
                                               "INSERT INTO big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_20000")));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));

    QSignalSpy finished(&clipboard, &TableClipboard::copyFinished);
    QVERIFY(clipboard.copyTables(source.name(), {QStringLiteral("big"), QStringLiteral("big")}, &bridge));
    auto* progress = window.findChild<QProgressDialog*>();
    QVERIFY(progress);
    // The progress dialog is already a child of the window when copyTables returns; its push
    // button is clicked as Cancel.
    progress->findChild<QPushButton*>()->click();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    // QTRY_VERIFY retries until the dialog is gone from the window's children.
    QTRY_VERIFY(!window.findChild<QProgressDialog*>());
}

void TestTableClipboard::largeDocumentGoesToAPrivateFile()
{
    PELVOR_SCRATCH_DATABASE(source);
    QVERIFY(source.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2)")));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);
    QVERIFY(copied(clipboard, source.name(), {QStringLiteral("t")}, &bridge));
    // This first copy only measures the document in UTF-8 bytes, the unit the limit is given in.
    const qsizetype size = QGuiApplication::clipboard()->text().toUtf8().size();

    // One byte below the limit: on the clipboard as text.
    clipboard.setLargeDocumentLimit(size + 1);
    // A document reaches the file once its size reaches the limit. For a document of N bytes, a
    // limit of N+1 keeps it as text and a limit of N moves it.
    QVERIFY(copied(clipboard, source.name(), {QStringLiteral("t")}, &bridge));
    QCOMPARE(QGuiApplication::clipboard()->text().toUtf8().size(), size);

    // At the limit: in the private file, with the marker on the clipboard.
    clipboard.setLargeDocumentLimit(size);
    // From here on the responder sees the boxes; moving the document shows a Copy Complete box as
    // the first of them.
    ModalResponder responder;
    QVERIFY(copied(clipboard, source.name(), {QStringLiteral("t")}, &bridge));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Copy Complete"));
    const QString marker = QGuiApplication::clipboard()->text();
    QCOMPARE(marker, QStringLiteral("PELVOR_FILE:") + TableClipboardFile::filePath());
    // The mask 0x7777 keeps the owner, user, group and other bits, so any group or other access
    // would fail the comparison. The folder may have only read, write and execute for its owner,
    // and the file only read and write.
    QCOMPARE(QFileInfo(TableClipboardFile::folderPath()).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser);
    QCOMPARE(QFileInfo(TableClipboardFile::filePath()).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // The file holds exactly the document the clipboard would have held as text.
    QCOMPARE(QFileInfo(TableClipboardFile::filePath()).size(), size);
    QVERIFY(clipboard.clipboardHasTables());

    // The file goes: nothing to paste, and the paste says why.
    QVERIFY(QFile::remove(TableClipboardFile::filePath()));
    // The marker alone is not enough for the probe; the file it names must exist.
    QVERIFY(!clipboard.clipboardHasTables());
    QVERIFY(!pasted(clipboard, source.name(), &bridge));
    QCOMPARE(responder.last().title, QStringLiteral("Paste Error"));
    QCOMPARE(responder.last().text, QStringLiteral("Temporary clipboard file not found. Data may have been cleared."));

    // A file where the folder should be: the copy fails and says so, and
    // the clipboard keeps what it had.
    QVERIFY(QDir(TableClipboardFile::folderPath()).removeRecursively());
    // A plain file now stands at the folder's path, so the private file cannot be made inside it.
    QFile blocker(TableClipboardFile::folderPath());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QSignalSpy finished(&clipboard, &TableClipboard::copyFinished);
    QVERIFY(clipboard.copyTables(source.name(), {QStringLiteral("t")}, &bridge));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(responder.last().title, QStringLiteral("Copy Error"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Failed to create temporary file for large data.")),
             qPrintable(responder.last().text));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    // Removing the blocker frees the folder path again.
    QVERIFY(blocker.remove());
}

void TestTableClipboard::oldDocumentsStillPaste()
{
    PELVOR_SCRATCH_DATABASE(target);
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);

    // The single-table form, with cells as numbers and text.
    QJsonObject table{{"type", "pelvor_table"},
                      {"table_name", "old"},
                      {"create_sql", "CREATE TABLE `old` (id int, price decimal(6,2), name text)"},
                      {"data", QJsonArray{QJsonArray{1, 2.5, "one"}, QJsonArray{2, QJsonValue::Null, "two"}}}};
    QGuiApplication::clipboard()->setText(QString::fromUtf8(QJsonDocument(table).toJson()));
    ModalResponder responder;
    responder.queueText(QStringLiteral("old"));
    QVERIFY(pasted(clipboard, target.name(), &bridge));
    // 2.5 arrives in decimal(6,2) as 2.50 and the JSON null arrives as NULL, so cells given as
    // JSON numbers are pasted as values.
    QCOMPARE(target.admin().scalar(QStringLiteral(
                 "SELECT GROUP_CONCAT(id, ':', IFNULL(price, 'NULL'), ':', name ORDER BY id) FROM old")),
             QByteArray("1:2.50:one,2:NULL:two"));
}

// A query tab's SET NAMES latin1 on the user's session: the paste's
// UTF-8 definition and rows are stored as they are, and the tab keeps its
// setting.
void TestTableClipboard::pasteAfterSetNamesLatin1()
{
    PELVOR_SCRATCH_DATABASE(target);
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    // SET NAMES latin1 runs on the user session, the one a query tab uses.
    QVERIFY(bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SET NAMES latin1"))).error.isEmpty());
    const QString cafe = QString::fromUtf8("caf\xC3\xA9");
    QList<ClipboardTable> tables;
    QCOMPARE(TableClipboardDocument::parse(
                 handMadeDocument(QStringLiteral("t"),
                                  QStringLiteral("CREATE TABLE `t` (v VARCHAR(10) CHARACTER SET utf8mb4 COMMENT '%1')")
                                      .arg(cafe),
                                  QJsonArray{QJsonArray{cafe}}),
                 &tables),
             TableClipboardDocument::Status::Ok);
    // The task receives the parsed table and its definition directly. The COMMENT holds é, so both
    // the CREATE and the rows carry non-ASCII text.
    TablePasteTask task(bridge.acquireUse(), target.name(),
                        {{tables.first(), TableClipboardDocument::tableDefinition(tables.first().createSql), QString()}});
    const TablePasteTask::Result result = task.run();
    QVERIFY2(result.ok, qPrintable(result.error));
    // HEX gives upper-case digits, so the expected hex is upper-cased as well. Both the stored
    // value and the column comment must be the UTF-8 bytes, not a latin1 reading of them.
    const QByteArray hex = cafe.toUtf8().toHex().toUpper();
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT HEX(v) FROM t")), hex);
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT HEX(COLUMN_COMMENT) FROM information_schema.COLUMNS WHERE "
                                                  "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 't'")),
             hex);
    QCOMPARE(bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT @@character_set_client"))).rows.value(0).value(0),
             QVariant(QStringLiteral("latin1")));
}

void TestTableClipboard::timestampsKeepTheirInstant_data()
{
    QTest::addColumn<QString>("copyZone");
    QTest::addColumn<QString>("pasteZone");
    // A non-empty serverZone becomes the global time_zone, so every session opened afterwards, the
    // paste's own included, starts in it.
    QTest::addColumn<QString>("serverZone"); // the zone every new session starts in; empty: as it is

    // 05:30 and 06:30 UTC are both 01:30 in New York on that day.
    QTest::newRow("across the New York fold") << "America/New_York" << "America/New_York" << "";
    // From +00:00 to +05:00, a value carried as wall-clock text would land five hours off.
    QTest::newRow("from +00:00 to +05:00") << "+00:00" << "+05:00" << "";
    // The copy's and the paste's own sessions start in New York.
    QTest::newRow("on a server in New York") << "+00:00" << "+05:00" << "America/New_York";
}

void TestTableClipboard::timestampsKeepTheirInstant()
{
    QFETCH(QString, copyZone);
    QFETCH(QString, pasteZone);
    QFETCH(QString, serverZone);
    // A server global reaches every session, so a row that sets one runs alone.
    if (!serverZone.isEmpty())
        PELVOR_REQUIRE_ALONE("tst_tableclipboard_server_zone");
    // Named zones need the server's time zone tables, so each zone with a slash is loaded. Offsets
    // such as +05:00 and the empty value are skipped.
    for (const QString& zone : {copyZone, pasteZone, serverZone}) {
        QString error;
        if (zone.contains(QLatin1Char('/')))
            QVERIFY2(PelvorTest::loadTimeZone(zone, &error), qPrintable(error));
    }
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    // The table is made in +00:00, so the literals are UTC instants: rows 1 and 2 fall in the New
    // York fold, row 3 in summer, and row 4 is NULL. The default of fixed is one of the fold's
    // instants.
    QVERIFY2(source.admin().exec(QStringLiteral(
                 "SET time_zone = '+00:00';"
                 "CREATE TABLE t (id INT PRIMARY KEY, ts TIMESTAMP NULL, "
                 "fixed TIMESTAMP NOT NULL DEFAULT '2024-11-03 05:30:00');"
                 "INSERT INTO t (id, ts) VALUES (1, '2024-11-03 05:30:00'), (2, '2024-11-03 06:30:00'), "
                 "(3, '2024-07-01 12:00:00'), (4, NULL)")),
             qPrintable(source.error()));
    // Instants, whatever the zone of the session that reads them.
    const QString instants = QStringLiteral(
        "SELECT GROUP_CONCAT(id, '=', IFNULL(UNIX_TIMESTAMP(ts), 'NULL'), '/', UNIX_TIMESTAMP(fixed) ORDER BY id) "
        "FROM t");
    const QByteArray before = source.admin().scalar(instants);
    std::unique_ptr<PelvorTest::ServerGlobal> newSessionsZone;
    if (!serverZone.isEmpty()) {
        newSessionsZone = std::make_unique<PelvorTest::ServerGlobal>(QStringLiteral("time_zone"),
                                                                     sqlNameLiteral(serverZone));
        QVERIFY2(newSessionsZone->isSet(), qPrintable(newSessionsZone->error()));
    }

    // Two bridges, one for the copy and one for the paste, each with its own session zone, as two
    // tabs could have.
    DatabaseBridge copier;
    QVERIFY2(copier.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(copier.lastError()));
    QVERIFY(PelvorTest::userRuns(*copier.userSession(), QStringLiteral("SET time_zone = ") + sqlValueLiteral(copyZone)));
    DatabaseBridge paster;
    QVERIFY2(paster.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(paster.lastError()));
    QVERIFY(PelvorTest::userRuns(*paster.userSession(), QStringLiteral("SET time_zone = ") + sqlValueLiteral(pasteZone)));

    QWidget window;
    TableClipboard clipboard(&window);
    QVERIFY(copied(clipboard, source.name(), {QStringLiteral("t")}, &copier));
    ModalResponder responder;
    responder.queueText(QStringLiteral("t"));
    QVERIFY(pasted(clipboard, target.name(), &paster));
    for (const auto& seen : responder.seen())
        QVERIFY2(seen.title != QStringLiteral("Paste Error"), qPrintable(seen.text));

    // Carried as local text, rows 1 and 2 copied in New York would both read 01:30 and paste as
    // one instant; the instants must match exactly.
    QCOMPARE(target.admin().scalar(instants), before);
    // The column's default keeps its instant too.
    for (ScratchDatabase* database : {&source, &target})
        QVERIFY(database->admin().exec(QStringLiteral("INSERT INTO t (id) VALUES (9)")));
    // Each table fills fixed from its own default, so equal instants show that the pasted DEFAULT
    // clause kept its instant.
    QCOMPARE(target.admin().scalar(instants), source.admin().scalar(instants));
    // And both tabs keep their own zone.
    QCOMPARE(PelvorTest::userValue(*copier.userSession(), QStringLiteral("SELECT @@SESSION.time_zone")).toString(), copyZone);
    QCOMPARE(PelvorTest::userValue(*paster.userSession(), QStringLiteral("SELECT @@SESSION.time_zone")).toString(), pasteZone);
}

namespace {

// Two tables on the clipboard, `first` and `second`, a row each.
void putFirstAndSecondOnTheClipboard()
{
    // Overwrites the clipboard with a two-table document in the pelvor_tables form. A paste of it
    // asks Yes/No instead of a name, and makes first before second.
    QJsonObject first{{"table_name", "first"},
                      {"create_sql", "CREATE TABLE `first` (a int)"},
                      {"data", QJsonArray{QJsonArray{1}}}};
    QJsonObject second{{"table_name", "second"},
                       {"create_sql", "CREATE TABLE `second` (a int)"},
                       {"data", QJsonArray{QJsonArray{2}}}};
    QJsonObject root{{"type", "pelvor_tables"}, {"version", 1}, {"tables", QJsonArray{first, second}}};
    QGuiApplication::clipboard()->setText(QString::fromUtf8(QJsonDocument(root).toJson()));
}

// A paste of `first` and `second` from the clipboard, on a connection
// through the cutting proxy.
struct ProxiedPaste
{
    // Members are built in the order written, so the window exists when the clipboard is given it.
    // The bridge connects in the constructor body, once the proxy is listening, and every
    // statement of the paste then passes the proxy.
    PelvorTest::CuttingProxy proxy;
    DatabaseBridge bridge;
    QWidget window;
    TableClipboard clipboard{&window};
    // Stays false when the proxy is not listening or the connection fails; each test checks it
    // first and prints the bridge's error.
    bool connected = false;

    ProxiedPaste()
    {
        connected = proxy.isListening() && bridge.connectSync(proxy.profile());
        putFirstAndSecondOnTheClipboard();
    }
};

} // namespace

void TestTableClipboard::lostCreateAnswerNamesEveryTable_data()
{
    QTest::addColumn<bool>("serverMadeIt"); // the CREATE of `second` reached the server
    QTest::addColumn<bool>("serverBack");   // new connections get through after the cut
    QTest::addColumn<QStringList>("left");  // the tables the server holds afterwards
    QTest::addColumn<QStringList>("named"); // the tables the box names

    // With the answer lost and the connection back, the paste takes first away but leaves second
    // on the server, and names only second.
    QTest::newRow("answer lost, connection back") << true << true << QStringList{"second"}
                                                  << QStringList{"second"};
    // With the server gone, nothing can be taken away, so both tables stay and the box names both.
    QTest::newRow("answer lost, server gone") << true << false << QStringList{"first", "second"}
                                              << QStringList{"first", "second"};
    // Cut before sending, second never existed and first is taken away; the box names no table and
    // says nothing was kept.
    QTest::newRow("cut before the server had it") << false << true << QStringList() << QStringList();
}

void TestTableClipboard::lostCreateAnswerNamesEveryTable()
{
    QFETCH(bool, serverMadeIt);
    QFETCH(bool, serverBack);
    QFETCH(QStringList, left);
    QFETCH(QStringList, named);

    PELVOR_SCRATCH_DATABASE(target);
    ProxiedPaste paste;
    QVERIFY2(paste.connected, qPrintable(paste.bridge.lastError()));
    PelvorTest::CuttingProxy& proxy = paste.proxy;

    // The marker is the start of the CREATE of second, qualified with the target's name as the
    // paste sends it.
    const QByteArray marker = (QStringLiteral("CREATE TABLE ") + qualifiedName(target.name(), QStringLiteral("second")))
                                  .toUtf8();
    // cutAfterServerAnswers lets the server run the statement and drops its answer;
    // cutBeforeSending drops the link before the statement reaches the server.
    if (serverMadeIt)
        proxy.cutAfterServerAnswers(marker);
    else
        proxy.cutBeforeSending(marker);
    // The paste's own session opens first; a server gone goes with the cut.
    if (!serverBack)
        proxy.refuseAfterCut();

    ModalResponder responder;
    responder.queueButton(QMessageBox::Yes);
    QVERIFY(!pasted(paste.clipboard, target.name(), &paste.bridge));
    QVERIFY(proxy.triggered());
    proxy.setRefusing(false);
    QCOMPARE(responder.last().title, QStringLiteral("Paste Error"));
    const QString text = responder.last().text;
    QVERIFY2(text.startsWith(QStringLiteral("Failed to create table second: ")), qPrintable(text));
    // Each of the two tables appears qualified in the text exactly when the row names it.
    for (const QString& table : {QStringLiteral("first"), QStringLiteral("second")})
        QVERIFY2(text.contains(qualifiedName(target.name(), table)) == named.contains(table), qPrintable(text));
    // The closing sentence appears only when no table is named as left behind.
    QCOMPARE(text.contains(QStringLiteral("Nothing of this paste was kept.")), named.isEmpty());
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()), left);
}

// The paste's session is lost while it looks for a free name for `second`,
// which the database already holds: the box says the name could not be
// looked up, never that the user's own table could not be created; that
// table keeps its row, and the paste made nothing (every name is settled
// before the first table is made).
void TestTableClipboard::lostSessionNamesWhatFailed()
{
    PELVOR_SCRATCH_DATABASE(target);
    QVERIFY(target.admin().exec(QStringLiteral("CREATE TABLE second (a int); INSERT INTO second VALUES (7)")));
    ProxiedPaste paste;
    QVERIFY2(paste.connected, qPrintable(paste.bridge.lastError()));
    // The marker is the look-up that checks whether the name second is taken. The server answers,
    // but the link drops, so the answer never arrives.
    paste.proxy.cutAfterServerAnswers("TABLE_NAME = 'second'");

    ModalResponder responder;
    responder.queueButton(QMessageBox::Yes);
    QVERIFY(!pasted(paste.clipboard, target.name(), &paste.bridge));
    QVERIFY(paste.proxy.triggered());
    QCOMPARE(responder.last().title, QStringLiteral("Paste Error"));
    const QString text = responder.last().text;
    QVERIFY2(text.startsWith(QStringLiteral("Failed to find a free name for table second: ")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("Nothing of this paste was kept.")), qPrintable(text));
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()), QStringList{QStringLiteral("second")});
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(a) FROM second")), QByteArray("7"));
}

void TestTableClipboard::pasteWaitsForATabsLock_data()
{
    QTest::addColumn<QStringList>("hold");  // the query tab's statements
    QTest::addColumn<QString>("release");   // the tab's, to let go
    QTest::addColumn<QString>("name");      // the pasted table's
    QTest::addColumn<bool>("stop");         // Cancel pressed, or the tab lets go
    QTest::addColumn<QString>("waiting");   // below the progress dialog's step
    QTest::addColumn<QString>("error");     // the start of the box's text; empty: pasted
    QTest::addColumn<QStringList>("tables"); // the database's afterwards

    // The lock is this connection's own query tab's: the text says what it
    // holds there.
    const QString tableWait = QStringLiteral("Waiting for table metadata lock, perhaps held by a query tab of this "
                                             "connection, which holds table locks (LOCK TABLES or FLUSH TABLES): its "
                                             "UNLOCK TABLES lets this go on.");
    const QString rowWait = QStringLiteral("Waiting for a row lock held by a query tab of this connection in its open "
                                           "transaction: its COMMIT or ROLLBACK lets this go on.");
    const QStringList locked{QStringLiteral("LOCK TABLES p WRITE")};
    // The pasted rows point at the row the tab's transaction changed.
    const QStringList changed{QStringLiteral("START TRANSACTION"), QStringLiteral("UPDATE p SET v = 10 WHERE id = 1")};
    const QStringList parentOnly{QStringLiteral("p")};

    // LOCK TABLES p WRITE holds p's metadata lock, so a paste naming its table p waits at the
    // CREATE. Once the tab unlocks, the CREATE finds p already there and fails.
    QTest::newRow("named as the table a tab locked, Stop")
        << locked << "UNLOCK TABLES" << "p" << true << tableWait << "Operation cancelled." << parentOnly;
    QTest::newRow("named as the table a tab locked, UNLOCK TABLES")
        << locked << "UNLOCK TABLES" << "p" << false << tableWait << "Failed to create table p: " << parentOnly;
    // The tab's open transaction changed p's row 1, and c's pasted rows refer to it. Inserting
    // them waits for that row's lock until the tab rolls back, after which the paste makes c.
    QTest::newRow("rows whose parent a tab's transaction changed, Stop")
        << changed << "ROLLBACK" << "c" << true << rowWait << "Operation cancelled." << parentOnly;
    QTest::newRow("rows whose parent a tab's transaction changed, ROLLBACK")
        << changed << "ROLLBACK" << "c" << false << rowWait << "" << QStringList{QStringLiteral("c"), QStringLiteral("p")};
}

// A paste that waits for what the connection's own query tab holds says
// so in its progress dialog while the window goes on; Cancel ends the wait
// and leaves the database as it was.
void TestTableClipboard::pasteWaitsForATabsLock()
{
    QFETCH(QStringList, hold);
    QFETCH(QString, release);
    QFETCH(QString, name);
    QFETCH(bool, stop);
    QFETCH(QString, waiting);
    QFETCH(QString, error);
    QFETCH(QStringList, tables);

    PELVOR_SCRATCH_DATABASE(target);
    QVERIFY(target.admin().exec(QStringLiteral("CREATE TABLE p (id INT PRIMARY KEY, v INT) ENGINE=InnoDB; "
                                               "INSERT INTO p VALUES (1, 1), (2, 2)")));
    QGuiApplication::clipboard()->setText(QString::fromUtf8(handMadeDocument(
        QStringLiteral("c"),
        QStringLiteral("CREATE TABLE `c` (id INT PRIMARY KEY, pid INT, FOREIGN KEY (pid) REFERENCES p (id)) "
                       "ENGINE=InnoDB"),
        QJsonArray{QJsonArray{1, 1}, QJsonArray{2, 2}})));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);

    // The tab's session holds the lock while the paste runs in a session of its own; that is why
    // the paste has to wait.
    UserSession* tab = bridge.userSession();
    // A check that fails lets go before the paste goes, so that nothing
    // waits for the tab's lock.
    const auto letGo = qScopeGuard([tab, release] { tab->executeNativeQuerySync(UserSql(release)); });
    // The statements run with the target as current database, so the unqualified p is found.
    for (const QString& statement : std::as_const(hold))
        QVERIFY2(tab->executeNativeQueryInDatabaseSync(target.name(), UserSql(statement)).error.isEmpty(),
                 qPrintable(tab->lastError()));

    ModalResponder responder;
    responder.queueText(name);
    clipboard.pasteTables(target.name(), &bridge);
    // The dialog can appear after pasteTables returns, so the test retries for it. Its label ends
    // with a blank line and the waiting text once the paste sees the wait.
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QProgressDialog*>(), 10000);
    // The QPointer turns null when the dialog is deleted, which the check after the paste relies
    // on.
    const QPointer<QProgressDialog> progress = window.findChild<QProgressDialog*>();
    QTRY_VERIFY_WITH_TIMEOUT(progress && progress->labelText().endsWith(QStringLiteral("\n\n") + waiting), 10000);
    // The window goes on while the paste waits.
    PelvorTest::EventLoopTurns turns([&clipboard] { return clipboard.isPasting(); });
    // The counter counts event loop turns while the paste lasts; twenty of them show the window is
    // not blocked by the wait.
    QVERIFY(turns.waitForTurns(20));
    QVERIFY(clipboard.isPasting());

    if (stop) {
        auto* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);
        cancel->click();
    } else {
        QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard.isPasting(), 60000);
    QVERIFY(!progress);
    // After Cancel the tab still holds its lock, so it is released here.
    if (stop)
        QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());

    if (error.isEmpty()) {
        for (const auto& seen : responder.seen())
            QVERIFY2(seen.title != QStringLiteral("Paste Error"), qPrintable(seen.text));
        // With the transaction rolled back, c holds both pasted rows, with pid 1 and 2.
        QCOMPARE(target.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(pid ORDER BY id) FROM c")), QByteArray("1,2"));
    } else {
        QCOMPARE(responder.last().title, QStringLiteral("Paste Error"));
        QVERIFY2(responder.last().text.startsWith(error)
                     && responder.last().text.endsWith(QStringLiteral("Nothing of this paste was kept.")),
                 qPrintable(responder.last().text));
    }
    // Afterwards p still holds v 1,2: UNLOCK never changed it, and ROLLBACK undid the tab's UPDATE
    // to 10.
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()), tables);
    // The tab's table as it was, and the tab's change as the tab ended it.
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM p")), QByteArray("1,2"));
}

// Tables with foreign keys paste in any order, a cycle of them too, as a
// dump restores them; each constraint gets a name of its own where the
// target database has its name already (a copy beside the original), one
// that refers to a table of the paste refers to that table's copy, and one
// whose table the target does not hold is left out and told. Rows that the
// referred table outside the paste does not hold fail the paste.
void TestTableClipboard::foreignKeysOfAPaste_data()
{
    QTest::addColumn<QString>("source");      // made in the source database
    QTest::addColumn<QStringList>("copiedTables"); // in the order of the copy
    QTest::addColumn<bool>("intoSource");     // pasted beside them, else into the target database
    QTest::addColumn<QString>("target");      // made in the target database first
    QTest::addColumn<QStringList>("newNames");     // the copied tables' new names; empty: nothing kept
    QTest::addColumn<QStringList>("keys");    // "table.constraint>referenced" of that database afterwards
    QTest::addColumn<QString>("box");         // the closing box's title and a part of its text; empty: none

    const QString shop = QStringLiteral(
        "CREATE TABLE customers (id INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO customers VALUES (1), (2);"
        "CREATE TABLE orders (id INT PRIMARY KEY, cid INT, CONSTRAINT fk_customer FOREIGN KEY (cid)"
        " REFERENCES customers (id)) ENGINE=InnoDB; INSERT INTO orders VALUES (10, 1), (11, 2), (12, NULL)");
    const QString family = QStringLiteral(
        "CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO parent VALUES (1), (2);"
        "CREATE TABLE child (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_parent FOREIGN KEY (pid)"
        " REFERENCES parent (id)) ENGINE=InnoDB; INSERT INTO child VALUES (5, 1), (6, 2)");
    const QString cycle = QStringLiteral(
        "CREATE TABLE a (id INT PRIMARY KEY, bid INT) ENGINE=InnoDB;"
        "CREATE TABLE b (id INT PRIMARY KEY, aid INT, CONSTRAINT b_to_a FOREIGN KEY (aid) REFERENCES a (id))"
        " ENGINE=InnoDB; ALTER TABLE a ADD CONSTRAINT a_to_b FOREIGN KEY (bid) REFERENCES b (id);"
        "INSERT INTO a VALUES (1, NULL); INSERT INTO b VALUES (2, 1); UPDATE a SET bid = 2");
    const QString customers = QStringLiteral("CREATE TABLE customers (id INT PRIMARY KEY) ENGINE=InnoDB;");

    // Pasted beside the original, orders becomes orders_copy. The name fk_customer is already
    // taken in that database, so the copy's key gets the server's generated name
    // orders_copy_ibfk_1 and still refers to customers.
    QTest::newRow("a copy beside its original")
        << shop << QStringList{"orders"} << true << QString() << QStringList{"orders_copy"}
        << QStringList{"orders.fk_customer>customers", "orders_copy.orders_copy_ibfk_1>customers"} << QString();
    // The other database holds no customers, so fk_customer is left out, orders is pasted without
    // it, and the box says so; %1 becomes the target's name.
    QTest::newRow("into a database without the referenced table")
        << shop << QStringList{"orders"} << false << QString() << QStringList{"orders"} << QStringList{}
        << "Pasted without Some Foreign Keys: The tables were pasted without these foreign keys, which refer to "
           "tables the target does not hold:\n\nForeign key `fk_customer` of table `orders`: database `%1` holds no "
           "table `customers`.";
    QTest::newRow("into a database that holds the referenced table")
        << shop << QStringList{"orders"} << false << customers + QStringLiteral("INSERT INTO customers VALUES (1), (2)")
        << QStringList{"orders"} << QStringList{"orders.fk_customer>customers"} << QString();
    // orders holds cid 1, 2 and NULL, but the target's customers holds only 1. One row, cid 2,
    // refers to a missing row (NULL refers to none), so the paste fails and keeps nothing.
    QTest::newRow("rows the referenced table does not hold")
        << shop << QStringList{"orders"} << false << customers + QStringLiteral("INSERT INTO customers VALUES (1)")
        << QStringList{} << QStringList{}
        << "Paste Error: Failed to insert into orders: 1 of its rows refer to rows that table `%1`.`customers` does "
           "not hold (foreign key `fk_customer`).";
    // child refers to parent but is copied first, and the key is still made.
    QTest::newRow("the referencing table first")
        << family << QStringList{"child", "parent"} << false << QString() << QStringList{"child", "parent"}
        << QStringList{"child.fk_parent>parent"} << QString();
    // a and b refer to each other, a cycle in which no table can go first.
    QTest::newRow("a cycle")
        << cycle << QStringList{"a", "b"} << false << QString() << QStringList{"a", "b"}
        << QStringList{"a.a_to_b>b", "b.b_to_a>a"} << QString();
    // Pasted beside their originals, child_copy's key gets a server-generated name and refers to
    // parent_copy, the table's copy in this paste, not to parent.
    QTest::newRow("both beside their originals")
        << family << QStringList{"child", "parent"} << true << QString() << QStringList{"child_copy", "parent_copy"}
        << QStringList{"child.fk_parent>parent", "child_copy.child_copy_ibfk_1>parent_copy"} << QString();
}

void TestTableClipboard::foreignKeysOfAPaste()
{
    QFETCH(QString, source);
    QFETCH(QStringList, copiedTables);
    QFETCH(bool, intoSource);
    QFETCH(QString, target);
    QFETCH(QStringList, newNames);
    QFETCH(QStringList, keys);
    QFETCH(QString, box);
    PELVOR_SCRATCH_DATABASE(from);
    ScratchDatabase other(QStringLiteral("target"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY2(from.admin().exec(source), qPrintable(from.error()));
    if (!target.isEmpty())
        QVERIFY2(other.admin().exec(target), qPrintable(other.error()));
    // This is the database the paste goes into; it is the source itself for a copy beside its
    // originals.
    ScratchDatabase& into = intoSource ? from : other;
    // The table list before the paste, so that afterwards the database must hold exactly these
    // tables plus the new names.
    const QStringList before = PelvorTest::tableNames(into.admin(), into.name());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);
    QVERIFY(copied(clipboard, from.name(), copiedTables, &bridge));

    ModalResponder responder;
    // A paste of more than one table asks Yes/No. One table gets its name prompt answered with the
    // expected new name, or with its own name when nothing is to be kept.
    if (copiedTables.size() > 1)
        responder.queueButton(QMessageBox::Yes);
    else
        responder.queueText(newNames.value(0, copiedTables.first()));
    QCOMPARE(pasted(clipboard, into.name(), &bridge), !newNames.isEmpty());
    QString closing;
    // closing keeps the last box whose title is not the name prompt, and stays empty when there is
    // none.
    for (const auto& seen : responder.seen()) {
        if (!seen.title.startsWith(QLatin1String("Paste Table")))
            closing = seen.title + QStringLiteral(": ") + seen.text;
    }
    if (box.isEmpty())
        QVERIFY2(closing.isEmpty(), qPrintable(closing));
    else
        QVERIFY2(closing.contains(box.arg(into.name())), qPrintable(closing));

    QStringList found;
    // Requiring both schemas to be the target keeps only keys that refer inside it;
    // REFERENCED_TABLE_NAME gives the table each key refers to.
    for (const auto& row : into.admin().query(
             QStringLiteral("SELECT CONCAT(TABLE_NAME, '.', CONSTRAINT_NAME, '>', REFERENCED_TABLE_NAME)"
                            " FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = %1"
                            " AND UNIQUE_CONSTRAINT_SCHEMA = %1 ORDER BY 1")
                 .arg(sqlNameLiteral(into.name()))))
        found << QString::fromUtf8(row.value(0));
    QCOMPARE(found, keys);
    QStringList tables = before + newNames;
    tables.sort();
    QCOMPARE(PelvorTest::tableNames(into.admin(), into.name()), tables);
    // Compared columns keyed by each copied table's source name; every new table's rows must equal
    // its source's byte for byte.
    const QHash<QString, QStringList> columns = {
        {"orders", {"id", "cid"}}, {"child", {"id", "pid"}}, {"parent", {"id"}}, {"a", {"id", "bid"}}, {"b", {"id", "aid"}}};
    for (qsizetype i = 0; i < newNames.size(); ++i) {
        const QStringList& of = columns.value(copiedTables.at(i));
        QCOMPARE(hexRows(into.admin(), qualifiedName(into.name(), newNames.at(i)), of),
                 hexRows(from.admin(), qualifiedName(from.name(), copiedTables.at(i)), of));
    }
}

// On a server whose default sql_mode holds EMPTY_STRING_IS_NULL (every new
// session starts with it), a table of '' and NULL is copied and pasted, and
// duplicated with its rows, as it is: the program's sessions work in its own
// mode, where the look-ups of the columns find them. The server's default
// changes while the test runs: it runs alone, as
// tst_tableclipboard_empty_string_is_null.
void TestTableClipboard::copiesOnAServerOfEmptyStringIsNull()
{
    PELVOR_REQUIRE_ALONE("tst_tableclipboard_empty_string_is_null");
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    // w is NOT NULL and holds '', which EMPTY_STRING_IS_NULL would turn into NULL, so the rows are
    // made before that mode is set.
    QVERIFY2(source.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(5) NULL,"
                                                " w VARCHAR(5) NOT NULL);"
                                                "INSERT INTO t VALUES (1, '', ''), (2, NULL, 'x'), (3, 'y', '')")),
             qPrintable(source.error()));
    const QStringList columns = {"id", "v", "w"};
    const QStringList before = hexRows(source.admin(), QStringLiteral("t"), columns);
    // EMPTY_STRING_IS_NULL is added to the global mode, so the bridge's sessions, opened after
    // this, start with it.
    const PelvorTest::ServerGlobal mode(QStringLiteral("sql_mode"),
                                        QStringLiteral("CONCAT(@@GLOBAL.sql_mode, ',EMPTY_STRING_IS_NULL')"));
    QVERIFY2(mode.isSet(), qPrintable(mode.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);
    ModalResponder responder;

    QVERIFY(copied(clipboard, source.name(), {QStringLiteral("t")}, &bridge));
    responder.queueText(QStringLiteral("t"));
    QVERIFY(pasted(clipboard, target.name(), &bridge));
    QCOMPARE(hexRows(target.admin(), QStringLiteral("t"), columns), before);

    responder.queueText(QStringLiteral("t_dup"));
    bool made = false;
    // TableCommands duplicates t in the source under the answered name t_dup; the callback marks
    // when that is done, and no Warning box may show.
    TableCommands(&window, &bridge, source.name(), {}).duplicateTable(QStringLiteral("t"), true,
                                                                      [&made](const QString&) { made = true; });
    QTRY_VERIFY_WITH_TIMEOUT(made, 20000);
    for (const auto& seen : responder.seen())
        QVERIFY2(seen.title != QStringLiteral("Warning"), qPrintable(seen.text));
    QCOMPARE(hexRows(source.admin(), QStringLiteral("t_dup"), columns), before);
}

// On a server that takes packets of 1 MiB, rows of 20 KB go in statements
// the server takes (100 of them would be 2 MB); a row that alone makes a
// longer statement fails the paste, naming the limit, and nothing is kept.
// Both documents are copied before the limit is set (the server sends no
// row longer than it either). Runs alone, as tst_tableclipboard_packet_limit.
void TestTableClipboard::pasteKeepsToThePacketLimit()
{
    PELVOR_REQUIRE_ALONE("tst_tableclipboard_packet_limit");
    PELVOR_SCRATCH_DATABASE(source);
    ScratchDatabase target(QStringLiteral("target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    // Each row of t is about 20 KB, its seq followed by 20000 x, across 300 rows. Row 2 of huge is
    // 1100000 bytes, more than 1048576 on its own.
    QVERIFY2(source.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT PRIMARY KEY, v MEDIUMTEXT);"
                 "INSERT INTO t SELECT seq, CONCAT(seq, REPEAT('x', 20000)) FROM seq_1_to_300;"
                 "CREATE TABLE huge (id INT PRIMARY KEY, v MEDIUMTEXT);"
                 "INSERT INTO huge VALUES (1, 'a'), (2, REPEAT('y', 1100000))")),
             qPrintable(source.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    QWidget window;
    TableClipboard clipboard(&window);
    ModalResponder responder;
    QVERIFY(copied(clipboard, source.name(), {QStringLiteral("huge")}, &bridge));
    // huge's document is kept as text, so it can be put back after t's copy replaces it.
    const QString hugeDocument = QGuiApplication::clipboard()->text();
    QVERIFY(copied(clipboard, source.name(), {QStringLiteral("t")}, &bridge));

    const PelvorTest::ServerGlobal packet(QStringLiteral("max_allowed_packet"), QStringLiteral("1048576"));
    QVERIFY2(packet.isSet(), qPrintable(packet.error()));
    // With the limit at 1048576, batches of 100 such rows would be about 2 MB, so the paste has to
    // send smaller ones.
    responder.queueText(QStringLiteral("t"));
    QVERIFY(pasted(clipboard, target.name(), &bridge));
    // CHECKSUM TABLE returns the table name and its checksum, and value(1) takes the checksum. The
    // source's checksum must be non-empty, so the comparison cannot pass on two empty values.
    const auto checksum = [](ScratchDatabase& db, const QString& table) {
        return db.admin().query(QStringLiteral("CHECKSUM TABLE %1.%2").arg(db.quotedName(), table)).value(0).value(1);
    };
    QVERIFY(!checksum(source, QStringLiteral("t")).isEmpty());
    QCOMPARE(checksum(target, QStringLiteral("t")), checksum(source, QStringLiteral("t")));

    // huge's document goes back on the clipboard; its row 1 would fit, but row 2 alone cannot.
    QGuiApplication::clipboard()->setText(hugeDocument);
    responder.queueText(QStringLiteral("huge"));
    QVERIFY(!pasted(clipboard, target.name(), &bridge));
    QCOMPARE(responder.last().title, QStringLiteral("Paste Error"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Failed to insert into huge: row 2 makes an INSERT "
                                                             "statement "))
                 && responder.last().text.contains(QStringLiteral(" bytes long, more than the server's "
                                                                  "max_allowed_packet of 1048576 bytes"))
                 && responder.last().text.endsWith(QStringLiteral("Nothing of this paste was kept.")),
             qPrintable(responder.last().text));
    // Only t stands afterwards; nothing of huge is kept.
    QCOMPARE(PelvorTest::tableNames(target.admin(), target.name()), QStringList{QStringLiteral("t")});
}

PELVOR_TEST_MAIN(TestTableClipboard)
#include "tst_tableclipboard.moc"
