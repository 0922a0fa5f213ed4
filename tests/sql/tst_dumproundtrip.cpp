#include "testmain.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "sql/dumpwriter.h"
#include "sql/insertbatchwriter.h"
#include "sql/sqlquoting.h"
#include "sql/sqlscript.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

// A table read through the bridge, written as a dump script, cut into
// statements and run into a second database must come back byte for byte.
class TestDumpRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void everyValueSurvivesTheScript_data();
    void everyValueSurvivesTheScript();
};

namespace {

// Backtick, quote and backslash: the table name goes through every quoting.
const QString tableName = QStringLiteral("a`b'c\\d");

QString quotedTable()
{
    return QLatin1Char('`') + escapeIdentifier(tableName) + QLatin1Char('`');
}

// A text built on the server from its UTF-8 bytes, so the fixture does not
// depend on the quoting under test.
QString utf8Text(const QByteArray& utf8)
{
    return QStringLiteral("CONVERT(X'%1' USING utf8mb4)").arg(QString::fromLatin1(utf8.toHex()));
}

} // namespace

void TestDumpRoundTrip::everyValueSurvivesTheScript_data()
{
    QTest::addColumn<bool>("streamed");

    QTest::newRow("rows streamed into the writer") << true;
    QTest::newRow("rows of a buffered result") << false;
}

void TestDumpRoundTrip::everyValueSurvivesTheScript()
{
    QFETCH(bool, streamed);
    PELVOR_SCRATCH_DATABASE(source);
    PelvorTest::ScratchDatabase target(QStringLiteral("roundtrip_target"));
    QVERIFY2(target.isValid(), qPrintable(target.error()));

    const QString create = QStringLiteral(
        "CREATE TABLE %1 ("
        " id INT PRIMARY KEY,"
        " txt TEXT CHARACTER SET utf8mb4,"
        " vb VARBINARY(64) NOT NULL,"
        " blb BLOB,"
        " bt BIT(1),"
        " dc DECIMAL(30,10),"
        " dt DATETIME(6),"
        " big BIGINT UNSIGNED,"
        " sbig BIGINT,"
        " dbl DOUBLE,"
        " flt FLOAT,"
        " yr YEAR,"
        " tm TIME(3),"
        " d DATE,"
        " vc VARCHAR(20) CHARACTER SET latin1"
        ") DEFAULT CHARSET=utf8mb4").arg(quotedTable());
    QVERIFY2(source.admin().exec(create), qPrintable(source.admin().error()));
    QVERIFY2(target.admin().exec(create), qPrintable(target.admin().error()));

    // Emoji, a zero character, backslash, both quotes, CR/LF, Ctrl-Z, tab,
    // backspace and form feed in one text, ending in a backslash.
    static const char raw[] = "\xF0\x9F\x98\x80 \x00 \\ ' \" \r\n \x1A \t \x08 \x0C end\\";
    const QByteArray special(raw, sizeof raw - 1);
    const QStringList fixtureRows = {
        QStringLiteral("(1, %1, X'', X'00275C', b'1', '12345678901234567890.0123456789',"
                       " '2024-02-29 23:59:59.123456', 18446744073709551615, -9223372036854775808,"
                       " 0.1, 0.1, 2024, '-838:59:58.999', '1000-01-01', %2)")
            .arg(utf8Text(special), utf8Text("caf\xC3\xA9")),
        QStringLiteral("(2, NULL, X'00', NULL, b'0', '-0.0000000001', '1970-01-01 00:00:00.000000',"
                       " 0, 0, -1.7976931348623157e308, -3.4e38, NULL, NULL, NULL, '')"),
        QStringLiteral("(3, '', X'FF5C27', X'', NULL, NULL, NULL, NULL, NULL, 1e-300, NULL, 1901,"
                       " '00:00:00', '9999-12-31', NULL)"),
        QStringLiteral("(4, %1, X'5C', X'5C', b'1', '0', '2000-01-01 00:00:00.5', 1, -1, 0, 0, 2155,"
                       " '12:34:56.5', '2000-02-29', 'x')").arg(utf8Text("\\")),
    };
    QVERIFY2(source.admin().exec(QStringLiteral("INSERT INTO %1 VALUES %2")
                                     .arg(quotedTable(), fixtureRows.join(QStringLiteral(", ")))),
             qPrintable(source.admin().error()));
    // Enough plain rows for three statements of at most 200 rows.
    QVERIFY2(source.admin().exec(QStringLiteral("INSERT INTO %1 (id, txt, vb)"
                                                " SELECT seq, CONCAT('row ', seq), X'01' FROM seq_100_to_549")
                                     .arg(quotedTable())),
             qPrintable(source.admin().error()));

    // Read through the bridge and write the script as the dumps do.
    DatabaseBridge reader;
    QVERIFY2(reader.connectAsync(PelvorTest::serverConnectionInfo(source.name())).result(),
             qPrintable(reader.lastError()));
    const QString select = QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(quotedTable());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("dump.sql"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QTextStream out(&file);
        writeDumpSessionHeader(out, QStringLiteral("latin1"));
        {
            InsertBatchWriter writer(&out, quotedTable(), 200);
            if (streamed) {
                const int rows = reader.executeStreamingQuery(select, {}, [&writer](const QList<QVariant>& row) {
                    writer.addRow(row);
                    return true;
                });
                QVERIFY2(rows == 454, qPrintable(QString::number(rows) + QLatin1Char(' ') + reader.lastError()));
            } else {
                const QueryResult result = reader.executeNativeQuerySync(select);
                QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
                QCOMPARE(result.rows.size(), 454);
                for (const QVariantList& row : result.rows)
                    writer.addRow(row);
            }
        }
        writeDumpSessionFooter(out);
        out.flush();
        QCOMPARE(out.status(), QTextStream::Ok);
        file.close();
        QCOMPARE(file.error(), QFileDevice::NoError);
    }

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("SET NAMES utf8mb4;\n"));
    QVERIFY(bytes.contains("(3, '', X'FF5C27', X'', NULL,")); // empty bytes stay empty, not NULL
    QCOMPARE(bytes.count("INSERT INTO `a``b'c\\d` VALUES "), 3);

    // Cut the script and run it, statement by statement, into the target.
    DatabaseBridge restorer;
    QVERIFY2(restorer.connectAsync(PelvorTest::serverConnectionInfo(target.name())).result(),
             qPrintable(restorer.lastError()));
    const QStringList statements = splitSqlStatements(QString::fromUtf8(bytes));
    QCOMPARE(statements.size(), 3 + 3 + 2); // header, three INSERTs, footer
    for (const QString& statement : statements) {
        QVERIFY(isExecutableStatement(statement));
        QVERIFY2(restorer.executeUpdateSync(statement),
                 qPrintable(restorer.lastError() + QStringLiteral(": ") + statement.left(200)));
    }

    // Column by column, every row, NULLs included.
    const QString sourceTable = QStringLiteral("`%1`.%2").arg(source.name(), quotedTable());
    const QString targetTable = QStringLiteral("`%1`.%2").arg(target.name(), quotedTable());
    QCOMPARE(target.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(targetTable)), QByteArray("454"));
    const QList<PelvorTest::Row> columns = source.admin().query(
        QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS"
                       " WHERE TABLE_SCHEMA = '%1' AND TABLE_NAME = '%2' ORDER BY ORDINAL_POSITION")
            .arg(escapeSqlStringLiteralName(source.name()), escapeSqlStringLiteralName(tableName)));
    QCOMPARE(columns.size(), 15);
    for (const PelvorTest::Row& column : columns) {
        const QString name = escapeIdentifier(QString::fromUtf8(column[0]));
        const QByteArray differing = source.admin().scalar(
            QStringLiteral("SELECT GROUP_CONCAT(s.id) FROM %1 s JOIN %2 t ON s.id = t.id"
                           " WHERE NOT (s.`%3` <=> t.`%3`) OR NOT (HEX(s.`%3`) <=> HEX(t.`%3`))")
                .arg(sourceTable, targetTable, name));
        QVERIFY2(differing.isNull(),
                 qPrintable(QStringLiteral("column %1 differs in rows %2").arg(name, QString::fromUtf8(differing))));
    }
}

PELVOR_TEST_MAIN(TestDumpRoundTrip)
#include "tst_dumproundtrip.moc"
