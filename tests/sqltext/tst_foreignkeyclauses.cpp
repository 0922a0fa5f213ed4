/*
 * Tests ForeignKeyClauses, which finds the FOREIGN KEY clauses in a table's column-and-key text
 * and can rewrite them in place. readsTheClauses checks each clause's constraint name, columns,
 * and referenced database, table and columns, with doubled backticks undone, and that the text is
 * unchanged when nothing was asked. rewrites applies one change, written as "verb index argument",
 * to a fresh ForeignKeyClauses and compares the whole resulting text. The changes covered are a
 * new constraint name, a new referenced table and a removed clause, including clauses with no name
 * or a bare CONSTRAINT.
 */
#include "testmain.h"

#include "sqltext/foreignkeyclauses.h"

// The foreign keys of a table definition as SHOW CREATE TABLE writes it,
// and the definition with them renamed, pointed elsewhere or left out.
class TestForeignKeyClauses : public QObject
{
    Q_OBJECT

private slots:
    void readsTheClauses();
    void rewrites_data();
    void rewrites();
};

namespace {

// Holds decoys the reader must pass over: FOREIGN KEY and a comma inside a COMMENT string, a CHECK
// constraint, a KEY named like a constraint, and doubled backticks and a comma inside quoted
// names.
const QString definition = QStringLiteral(
    "(\n"
    "  `id` int(11) NOT NULL,\n"
    "  `cid` int(11) DEFAULT NULL COMMENT 'a, b (FOREIGN KEY)',\n"
    "  `o``ther` int(11) DEFAULT NULL,\n"
    "  PRIMARY KEY (`id`),\n"
    "  KEY `fk_c` (`cid`),\n"
    "  CONSTRAINT `fk_c` FOREIGN KEY (`cid`) REFERENCES `customers` (`id`) ON DELETE CASCADE,\n"
    "  CONSTRAINT `chk` CHECK (`id` > 0),\n"
    "  CONSTRAINT `f``k` FOREIGN KEY (`cid`, `o``ther`) REFERENCES `sh``op`.`pa,irs` (`a`, `b`)\n"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");

} // namespace

void TestForeignKeyClauses::readsTheClauses()
{
    const ForeignKeyClauses read(definition);
    // Only the two real FOREIGN KEY clauses are found, in text order.
    QCOMPARE(read.clauses().size(), 2);
    const ForeignKeyClauses::Clause& first = read.clauses().at(0);
    QCOMPARE(first.name, QStringLiteral("fk_c"));
    QCOMPARE(first.columns, QStringList{QStringLiteral("cid")});
    // With no database qualifier the referenced database is empty.
    QCOMPARE(first.referencedDatabase, QString());
    QCOMPARE(first.referencedTable, QStringLiteral("customers"));
    QCOMPARE(first.referencedColumns, QStringList{QStringLiteral("id")});
    const ForeignKeyClauses::Clause& second = read.clauses().at(1);
    QCOMPARE(second.name, QStringLiteral("f`k"));
    QCOMPARE(second.columns, (QStringList{QStringLiteral("cid"), QStringLiteral("o`ther")}));
    QCOMPARE(second.referencedDatabase, QStringLiteral("sh`op"));
    QCOMPARE(second.referencedTable, QStringLiteral("pa,irs"));
    QCOMPARE(second.referencedColumns, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Unchanged, the text is as it was.
    QCOMPARE(read.definition(), definition);
}

void TestForeignKeyClauses::rewrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("change"); // "rename N name", "point N table", "leave N"
    QTest::addColumn<QString>("expected");

    QTest::newRow("renamed")
        << definition << "rename 0 orders_copy_ibfk_1"
        << QString(definition).replace(QStringLiteral("CONSTRAINT `fk_c` FOREIGN"),
                                       QStringLiteral("CONSTRAINT `orders_copy_ibfk_1` FOREIGN"));
    // The whole database.table reference becomes one table name, its backtick doubled; the
    // database is dropped.
    QTest::newRow("pointed at a table, its database left out")
        << definition << "point 1 p`2"
        << QString(definition).replace(QStringLiteral("REFERENCES `sh``op`.`pa,irs`"), QStringLiteral("REFERENCES `p``2`"));
    // Removing the last clause also removes the comma before it, so the list still closes cleanly.
    QTest::newRow("the last left out, with its comma")
        << definition << "leave 1"
        << QString(definition).replace(
               QStringLiteral(",\n  CONSTRAINT `f``k` FOREIGN KEY (`cid`, `o``ther`) REFERENCES `sh``op`.`pa,irs` (`a`, `b`)"),
               QString());
    // A clause between others goes with its leading comma, leaving the CHECK and the later clause
    // joined correctly.
    QTest::newRow("one between others left out")
        << definition << "leave 0"
        << QString(definition).replace(
               QStringLiteral(",\n  CONSTRAINT `fk_c` FOREIGN KEY (`cid`) REFERENCES `customers` (`id`) ON DELETE CASCADE"),
               QString());
    const QString unnamed = QStringLiteral("(a int, FOREIGN KEY (a) REFERENCES t (id))");
    // A clause without a name gets CONSTRAINT `n` placed before FOREIGN KEY.
    QTest::newRow("a name for a clause without one")
        << unnamed << "rename 0 n" << QStringLiteral("(a int, CONSTRAINT `n` FOREIGN KEY (a) REFERENCES t (id))");
    // After a bare CONSTRAINT only the quoted name is added.
    QTest::newRow("a name after a bare CONSTRAINT")
        << QStringLiteral("(a int, CONSTRAINT FOREIGN KEY (a) REFERENCES t (id))") << "rename 0 n"
        << QStringLiteral("(a int, CONSTRAINT `n` FOREIGN KEY (a) REFERENCES t (id))");
}

void TestForeignKeyClauses::rewrites()
{
    QFETCH(QString, text);
    QFETCH(QString, change);
    QFETCH(QString, expected);
    ForeignKeyClauses clauses(text);
    // words[0] is the verb, words[1] the clause index and words[2] the new name or table.
    const QStringList words = change.split(QLatin1Char(' '));
    const int clause = words.at(1).toInt();
    // The index must be within the clauses read, or the change is not tried.
    QVERIFY(clause < clauses.clauses().size());
    if (words.first() == QLatin1String("rename"))
        clauses.rename(clause, words.at(2));
    else if (words.first() == QLatin1String("point"))
        clauses.pointAt(clause, words.at(2));
    else
        clauses.leaveOut(clause);
    QCOMPARE(clauses.definition(), expected);
}

PELVOR_TEST_MAIN(TestForeignKeyClauses)
#include "tst_foreignkeyclauses.moc"
