#include "testmain.h"

#include "bridgefixture.h"
#include "dumpfixture.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "sql/dumpcolumns.h"
#include "sql/insertbatchwriter.h"
#include "sql/rawinsertbatchwriter.h"
#include "sql/sqlquoting.h"

#include <QBuffer>
#include <QTextStream>

// The dumps write literals straight from the raw stream's cells; the bytes
// must be those of the value path (the cell rule, then sqlValueLiteral, in
// InsertBatchWriter's batches), for every type the fixture holds.
class TestRawInsertBatchWriter : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheValuePath_data();
    void sameBytesAsTheValuePath();
    void failedWriteIsKept();
};

namespace {

// Where the two outputs part, for a readable failure.
QString firstDifference(const QByteArray& a, const QByteArray& b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    return QStringLiteral("at byte %1: raw \"%2\" against value \"%3\"")
        .arg(i)
        .arg(QString::fromUtf8(a.mid(qMax<qsizetype>(0, i - 40), 80)), QString::fromUtf8(b.mid(qMax<qsizetype>(0, i - 40), 80)));
}

} // namespace

void TestRawInsertBatchWriter::sameBytesAsTheValuePath_data()
{
    QTest::addColumn<QString>("setup"); // empty: the dump fixture's main table
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("statements");

    QTest::newRow("every type of the fixture") << QString() << PelvorTest::DumpFixture::mainTable() << 3;
    // Tuples of 350 KB once escaped: the 1 MiB limit closes a statement after two.
    QTest::newRow("rows past the byte limit")
        << "CREATE TABLE big (id INT PRIMARY KEY, t LONGTEXT, b LONGBLOB);"
           "INSERT INTO big SELECT seq, REPEAT('ab\\\\c''', 50000), REPEAT(X'5C00', 10) FROM seq_1_to_7"
        << "big" << 4;
    QTest::newRow("numbers as the cell rule reads them")
        << "CREATE TABLE n (id INT PRIMARY KEY, f FLOAT, d DOUBLE, z TINYINT(3) ZEROFILL, y YEAR, r REAL);"
           "INSERT INTO n VALUES (1, 1.1, 0.30000000000000004, 7, 0, 1e308), (2, -0, -0, 0, 1999, NULL),"
           " (3, 3.4e38, 5e-324, 255, NULL, 2.5)"
        << "n" << 1;
}

void TestRawInsertBatchWriter::sameBytesAsTheValuePath()
{
    QFETCH(QString, setup);
    QFETCH(QString, table);
    QFETCH(int, statements);
    PELVOR_SCRATCH_DATABASE(db);
    if (setup.isEmpty())
        QVERIFY2(PelvorTest::DumpFixture::create(db.admin()), qPrintable(db.admin().error()));
    else
        QVERIFY2(db.admin().exec(setup), qPrintable(db.admin().error()));
    auto bridge = PelvorTest::connectedBridge(db.name());
    QVERIFY(bridge);

    QString error;
    QStringList dataTypes;
    const QStringList columns = loadDumpColumns(bridge.get(), db.name(), table, &error, &dataTypes);
    QVERIFY2(!columns.isEmpty(), qPrintable(error));
    const QString target = PelvorTest::quotedName(table);
    const QString select = QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(quotedColumnList(columns), target);

    QString text;
    {
        QTextStream out(&text);
        InsertBatchWriter writer(&out, target, 200, columns);
        QVERIFY(bridge->executeStreamingQuery(select, {},
                                              [&](const QList<QVariant>& row) {
                                                  writer.addRow(row);
                                                  return true;
                                              },
                                              DatabaseBridge::StreamTimeZone::Utc)
                > 0);
        writer.flush();
    }
    const QByteArray valueBytes = text.toUtf8();

    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    RawInsertBatchWriter raw(&buffer, target, 200, columns);
    QVERIFY(bridge->executeRawStreamingQuery(
                select,
                [&](const QList<QString>&, const QList<DatabaseBridge::RawFieldKind>& kinds) {
                    raw.setColumnTypes(kinds, dataTypes);
                },
                [&](int count, const char* const* cells, const unsigned long* lengths,
                    const DatabaseBridge::RawFieldKind*) { return raw.addRow(count, cells, lengths); },
                DatabaseBridge::StreamTimeZone::Utc)
            > 0);
    QVERIFY(raw.flush());

    QCOMPARE(valueBytes.count("INSERT INTO "), statements);
    QVERIFY2(buffer.data() == valueBytes, qPrintable(firstDifference(buffer.data(), valueBytes)));
}

void TestRawInsertBatchWriter::failedWriteIsKept()
{
    QBuffer readOnly;
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    RawInsertBatchWriter writer(&readOnly, QStringLiteral("`t`"), 1);
    writer.setColumnTypes({DatabaseBridge::Integer}, {QStringLiteral("int")});
    const char* cells[] = {"1"};
    const unsigned long lengths[] = {1};
    QVERIFY(writer.addRow(1, cells, lengths)); // held for its statement
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY(!writer.addRow(1, cells, lengths)); // the first statement's write fails
    QVERIFY(writer.hasFailed());
    QVERIFY(!writer.errorString().isEmpty());
    QVERIFY(!writer.flush());
}

PELVOR_TEST_MAIN(TestRawInsertBatchWriter)
#include "tst_rawinsertbatchwriter.moc"
