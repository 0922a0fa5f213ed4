/*
 * Checks the dump script text written around and between table rows: the fixed session header and
 * footer, a single INSERT statement, the UTF-8 byte count used to size statements, and
 * InsertBatchWriter. InsertBatchWriter collects rows for a QTextStream and writes them as INSERT
 * statements, split by a row count and by a byte size. The writer holds collected rows until a
 * limit is reached, flush() is called or it is destroyed, so tests scope it in a block and flush
 * the QTextStream before reading the string. rowsPerStatement and writeRows reduce written text to
 * per-statement row counts, so limits can be checked without comparing megabyte strings.
 */
#include "testmain.h"

#include "sql/dumpwriter.h"
#include "sql/insertbatchwriter.h"
#include "sqltext/sqlquoting.h"

#include <QRegularExpression>
#include <QStringEncoder>
#include <QTextStream>

class TestInsertBatchWriter : public QObject
{
    Q_OBJECT

private slots:
    void sessionHeader_data();
    void sessionHeader();
    void sessionFooter();
    void insertStatement_data();
    void insertStatement();
    void utf8ByteLength_data();
    void utf8ByteLength();
    void rowLimit_data();
    void rowLimit();
    void byteLimit_data();
    void byteLimit();
    void lastBatchWrittenWhenTheWriterEnds();
    void ownerTextBeforeCollectedRows();
};

namespace {

// Rows per INSERT statement of the text, in order. Tuples are told apart by
// their "), (" joints, so the rows of a test must not hold that text.
QList<int> rowsPerStatement(const QString& text, const QString& target = QStringLiteral("`t`"))
{
    QList<int> counts;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString head = QStringLiteral("INSERT INTO ") + target + QStringLiteral(" VALUES (");
    for (const QString& line : lines) {
        // Any other line, such as header text or a cut statement, makes the whole result {-1},
        // which never equals an expected list of row counts.
        if (!line.startsWith(head) || !line.endsWith(QLatin1String(");")))
            return {-1}; // not a well-formed statement line
        // N tuples have N - 1 joints: "(1), (2), (3)" holds two "), (" and counts 3.
        counts.append(int(line.count(QLatin1String("), ("))) + 1);
    }
    return counts;
}

QString writeRows(const QList<QVariantList>& rows, int maxRows)
{
    QString text;
    QTextStream out(&text);
    {
        // The writer lives only in this block, so its destructor writes the last batch before the
        // stream is flushed into the string.
        InsertBatchWriter writer(&out, QStringLiteral("`t`"), maxRows);
        for (const QVariantList& row : rows)
            writer.addRow(row);
    }
    out.flush();
    return text;
}

// A one-value row whose tuple ('...') counts exactly `counted` bytes
// (its UTF-8 length plus 2), built from `unit` repeated and ASCII padding.
QVariantList rowCounting(qsizetype counted, const QString& unit = QString())
{
    // With no unit, counted 20 leaves 14 'a's, giving ('aaaaaaaaaaaaaa'): 18 UTF-8 bytes, plus 2
    // makes 20.
    const qsizetype fixed = 4 + 2; // ( ' ' ) and the separator's share
    const qsizetype unitBytes = unit.isEmpty() ? 0 : unit.toUtf8().size();
    QString text;
    qsizetype remaining = counted - fixed;
    if (unitBytes > 0) {
        // The unit fills only about half of what is left, so single-byte padding can make up any
        // remainder the unit's size does not divide; remaining 11 with a two-byte unit gives 2
        // repeats (4 bytes) and 7 'a's.
        const qsizetype repeats = remaining / unitBytes / 2;
        text = unit.repeated(repeats);
        remaining -= repeats * unitBytes;
    }
    text.append(QString(remaining, QLatin1Char('a')));
    return {QVariant(text)};
}

} // namespace

void TestInsertBatchWriter::sessionHeader_data()
{
    QTest::addColumn<QString>("databaseCharset");

    // The script is UTF-8 whatever the database uses.
    QTest::newRow("empty") << "";
    QTest::newRow("utf8mb4") << "utf8mb4";
    QTest::newRow("latin1") << "latin1";
    QTest::newRow("gbk") << "gbk";
}

void TestInsertBatchWriter::sessionHeader()
{
    QFETCH(QString, databaseCharset);
    QString text;
    QTextStream out(&text);
    writeDumpSessionHeader(out, databaseCharset);
    out.flush();
    // The header stores the session's sql_mode and time_zone in user variables before replacing
    // them, and turns off foreign key checks so rows load without regard to foreign key order; the
    // footer reads those variables back.
    QCOMPARE(text, QStringLiteral("SET NAMES utf8mb4;\n"
                                  "SET @PELVOR_OLD_SQL_MODE = @@SESSION.sql_mode, "
                                  "@PELVOR_OLD_TIME_ZONE = @@SESSION.time_zone;\n"
                                  "SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO';\n"
                                  "SET SESSION time_zone = '+00:00';\n"
                                  "SET FOREIGN_KEY_CHECKS = 0;\n\n"));
}

void TestInsertBatchWriter::sessionFooter()
{
    QString text;
    QTextStream out(&text);
    writeDumpSessionFooter(out);
    out.flush();
    // Undoes the header in reverse order: foreign key checks first, then time zone and sql_mode
    // from the saved variables.
    QCOMPARE(text, QStringLiteral("\nSET FOREIGN_KEY_CHECKS = 1;\n"
                                  "SET SESSION time_zone = @PELVOR_OLD_TIME_ZONE;\n"
                                  "SET SESSION sql_mode = @PELVOR_OLD_SQL_MODE;\n"));
}

void TestInsertBatchWriter::insertStatement_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("tuples");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two rows") << "`t`" << QStringList{} << QStringList{"(1, 'a')", "(2, NULL)"}
                              << "INSERT INTO `t` VALUES (1, 'a'), (2, NULL);\n";
    // The target is written as given, already quoted, as "`a``b`" shows.
    QTest::newRow("one row") << "`a``b`" << QStringList{} << QStringList{"(1)"}
                             << "INSERT INTO `a``b` VALUES (1);\n";
    // quotedColumnList backquotes each name, doubling backticks and leaving single quotes and
    // backslashes as they are.
    QTest::newRow("named columns") << "`t`" << QStringList{"id", "a`b'c\\d"} << QStringList{"(1, 'x')"}
                                   << "INSERT INTO `t` (`id`, `a``b'c\\d`) VALUES (1, 'x');\n";
    // No tuples give no text at all, not a statement with an empty VALUES list.
    QTest::newRow("nothing for no rows") << "`t`" << QStringList{"id"} << QStringList{} << "";
}

void TestInsertBatchWriter::insertStatement()
{
    QFETCH(QString, target);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, tuples);
    QFETCH(QString, expected);
    QString text;
    QTextStream out(&text);
    writeInsertStatement(out, target, tuples, quotedColumnList(columns));
    out.flush();
    QCOMPARE(text, expected);

    // The writer names the same columns in every statement it writes.
    QString written;
    QTextStream stream(&written);
    {
        // maxRows 1 puts each row in a statement of its own, so every line must carry the same
        // column list; each row holds one int numbered from 1.
        InsertBatchWriter writer(&stream, target, 1, columns);
        for (qsizetype i = 0; i < tuples.size(); ++i)
            writer.addRow({QVariant(int(i + 1))});
    }
    stream.flush();
    const QString head = QStringLiteral("INSERT INTO ") + target
        + (columns.isEmpty() ? QString() : QStringLiteral(" (") + quotedColumnList(columns) + QLatin1Char(')'))
        + QStringLiteral(" VALUES (");
    const QStringList lines = written.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), tuples.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i], head + QString::number(i + 1) + QStringLiteral(");"));
}

void TestInsertBatchWriter::utf8ByteLength_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("ascii") << "hello";
    QTest::newRow("two-byte") << QString::fromUtf8("\xC3\xA9\xC3\xA9");
    // U+007F/U+0080 and U+07FF/U+0800 are where the one-, two- and three-byte forms meet.
    QTest::newRow("edge of two-byte") << QString(QChar(0x7F)) + QChar(0x80) + QChar(0x7FF) + QChar(0x800);
    QTest::newRow("three-byte") << QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87");
    QTest::newRow("emoji pair") << QString::fromUtf8("a\xF0\x9F\x98\x80z");
    // A surrogate without its partner, at the start, alone or at the end, must count as the
    // encoder writes it; with two highs then a low, the first is lone (3 bytes) and the second
    // pairs with the low (4 bytes), 7 in all.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + "x";
    QTest::newRow("lone low surrogate") << QString(QChar(0xDE00));
    QTest::newRow("high surrogate at the end") << QString("x") + QChar(0xD83D);
    QTest::newRow("two highs then low") << QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00);
    QTest::newRow("NUL") << QString(QChar(0));
}

void TestInsertBatchWriter::utf8ByteLength()
{
    QFETCH(QString, text);
    // What a UTF-8 text stream writes for it: a lone surrogate becomes the
    // 3-byte replacement character.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Stateless keeps a high surrogate at the end from being held back for a later call, so it is
    // written as a replacement right away.
    const QByteArray written = encoder(text);
    QCOMPARE(::utf8ByteLength(text), written.size());
}

void TestInsertBatchWriter::rowLimit_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<QList<int>>("statements");

    // 450 rows at 200 a statement: two full statements and 50 left for a third.
    QTest::newRow("450 rows") << 450 << 200 << QList<int>{200, 200, 50};
    // Exactly 200 rows must not leave an empty trailing statement.
    QTest::newRow("exactly 200") << 200 << 200 << QList<int>{200};
    QTest::newRow("201") << 201 << 200 << QList<int>{200, 1};
    QTest::newRow("one row") << 1 << 200 << QList<int>{1};
    QTest::newRow("one per statement") << 3 << 1 << QList<int>{1, 1, 1};
}

void TestInsertBatchWriter::rowLimit()
{
    QFETCH(int, rows);
    QFETCH(int, maxRows);
    QFETCH(QList<int>, statements);

    QList<QVariantList> data;
    for (int i = 0; i < rows; ++i)
        data.append({QVariant(i), QVariant(QStringLiteral("row %1").arg(i))});
    const QString text = writeRows(data, maxRows);
    QCOMPARE(rowsPerStatement(text), statements);

    // Every row once, in order.
    const QRegularExpression tuple(QStringLiteral("\\((\\d+), 'row (\\d+)'\\)"));
    int expected = 0;
    // Each match must carry the next index in both values, so a lost, repeated or reordered row
    // fails.
    for (auto it = tuple.globalMatch(text); it.hasNext(); ++expected) {
        const QRegularExpressionMatch m = it.next();
        QCOMPARE(m.captured(1).toInt(), expected);
        QCOMPARE(m.captured(2).toInt(), expected);
    }
    // Also fails if fewer rows matched than were written, which the loop alone would not catch.
    QCOMPARE(expected, rows);
}

// Counted bytes: each tuple's UTF-8 length plus 2. Rows adding up to exactly
// 1048576 share a statement; one byte more starts a new one.
void TestInsertBatchWriter::byteLimit_data()
{
    QTest::addColumn<QList<QVariantList>>("rows");
    QTest::addColumn<QList<int>>("statements");

    // Halving the writer's byte budget gives two rows that together meet it exactly.
    const qsizetype limit = InsertBatchWriter::maxStatementBytes;
    QTest::newRow("exactly the limit")
        << QList<QVariantList>{rowCounting(limit / 2), rowCounting(limit / 2)} << QList<int>{2};
    QTest::newRow("one byte over")
        << QList<QVariantList>{rowCounting(limit / 2), rowCounting(limit / 2 + 1)} << QList<int>{1, 1};
    // 1000 and limit - 1000 fill the first statement exactly; 10 no longer fits and starts the
    // second, which 20 then joins.
    QTest::newRow("the row that did not fit starts the next")
        << QList<QVariantList>{rowCounting(1000), rowCounting(limit - 1000), rowCounting(10), rowCounting(20)}
        << QList<int>{2, 2};

    // Counted as UTF-8 bytes, not as characters.
    const QString e = QString::fromUtf8("\xC3\xA9");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("two-byte text at the limit")
        << QList<QVariantList>{rowCounting(limit / 2, e), rowCounting(limit / 2, e)} << QList<int>{2};
    QTest::newRow("two-byte text over")
        << QList<QVariantList>{rowCounting(limit / 2, e), rowCounting(limit / 2 + 1, e)} << QList<int>{1, 1};
    // The larger row comes first here, so the check holds whichever of the two is over.
    QTest::newRow("emoji text over")
        << QList<QVariantList>{rowCounting(limit / 2 + 1, emoji), rowCounting(limit / 2, emoji)}
        << QList<int>{1, 1};
    QTest::newRow("emoji text at the limit")
        << QList<QVariantList>{rowCounting(limit / 2, emoji), rowCounting(limit / 2, emoji)} << QList<int>{2};

    // A tuple alone above the limit goes out by itself.
    QTest::newRow("big first row")
        << QList<QVariantList>{rowCounting(limit + 10), rowCounting(10), rowCounting(10)} << QList<int>{1, 2};
    // The small row before it is written out first, so the rows on either side of it end up in
    // separate statements.
    QTest::newRow("big middle row")
        << QList<QVariantList>{rowCounting(10), rowCounting(limit + 10), rowCounting(10)} << QList<int>{1, 1, 1};
}

void TestInsertBatchWriter::byteLimit()
{
    QFETCH(QList<QVariantList>, rows);
    QFETCH(QList<int>, statements);
    // 200 rows per statement is never reached by these lists, so only the byte limit splits them.
    QCOMPARE(rowsPerStatement(writeRows(rows, 200)), statements);
}

void TestInsertBatchWriter::lastBatchWrittenWhenTheWriterEnds()
{
    QString text;
    QTextStream out(&text);
    {
        InsertBatchWriter empty(&out, QStringLiteral("`e`"), 200);
        empty.flush();
    }
    out.flush();
    QCOMPARE(text, QString()); // no rows, nothing written, not even at the end

    {
        InsertBatchWriter writer(&out, QStringLiteral("`a``b`"), 200);
        // An empty but non-null QByteArray is written as X'' and an invalid QVariant as NULL.
        writer.addRow({QVariant(1), QVariant(QByteArray())});
        writer.addRow({QVariant(2), QVariant()});
        // Two rows are below both limits, so until the block ends they exist only in the writer.
        out.flush();
        QCOMPARE(text, QString()); // still collecting
    }
    out.flush();
    QCOMPARE(text, QStringLiteral("INSERT INTO `a``b` VALUES (1, X''), (2, NULL);\n"));
}

void TestInsertBatchWriter::ownerTextBeforeCollectedRows()
{
    QString text;
    QTextStream out(&text);
    InsertBatchWriter writer(&out, QStringLiteral("`t`"), 2);
    writer.addRow({QVariant(1)});
    writer.addRow({QVariant(2)});
    writer.addRow({QVariant(3)}); // writes the first two
    // flush() lets the owner put its own text between batches: text written to the stream now
    // lands after the written pair and before the held row.
    out << "-- owner\n";
    writer.flush();
    writer.flush(); // nothing left to write
    out << "-- end\n";
    out.flush();
    QCOMPARE(text, QStringLiteral("INSERT INTO `t` VALUES (1), (2);\n"
                                  "-- owner\n"
                                  "INSERT INTO `t` VALUES (3);\n"
                                  "-- end\n"));
}

PELVOR_TEST_MAIN(TestInsertBatchWriter)
#include "tst_insertbatchwriter.moc"
