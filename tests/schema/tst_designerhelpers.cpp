#include "testmain.h"

#include "schema/columndefault.h"
#include "schema/columnlist.h"
#include "schema/columntype.h"
#include "schema/designertitle.h"

#include <QTest>

// The designer's plain functions: the type split of the column load, the
// column lists of the index and foreign-key rows, the tab mark and the SQL
// of a typed default.
class TestDesignerHelpers : public QObject
{
    Q_OBJECT

private slots:
    void typeSplit_data();
    void typeSplit();
    void splitColumnList_data();
    void splitColumnList();
    void columnListUsesAny_data();
    void columnListUsesAny();
    void modifiedMark_data();
    void modifiedMark();
    void typedDefault_data();
    void typedDefault();
};

void TestDesignerHelpers::typeSplit_data()
{
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("baseType");
    QTest::addColumn<QString>("length");
    QTest::addColumn<bool>("isUnsigned");
    QTest::addColumn<bool>("isZerofill");

    QTest::newRow("width, unsigned and zerofill") << "int(10) unsigned zerofill" << "int" << "10" << true << true;
    QTest::newRow("unsigned without width") << "int unsigned" << "int" << "" << true << false;
    QTest::newRow("upper-case flags") << "BIGINT(20) UNSIGNED" << "BIGINT" << "20" << true << false;
    QTest::newRow("precision and scale") << "decimal(10,2)" << "decimal" << "10,2" << false << false;
    QTest::newRow("no parentheses") << "timestamp" << "timestamp" << "" << false << false;
    QTest::newRow("enum") << "enum('a','b')" << "enum" << "'a','b'" << false << false;
    QTest::newRow("enum value holding a parenthesis")
        << "enum('a)','b')" << "enum" << "'a)','b'" << false << false;
    QTest::newRow("enum value with a quote and a backslash")
        << "enum('c''d)','e\\\\f)')" << "enum" << "'c''d)','e\\\\f)'" << false << false;
    QTest::newRow("enum value naming a flag") << "set('x unsigned')" << "set" << "'x unsigned'" << false << false;
    QTest::newRow("unclosed parenthesis") << "varchar(20" << "varchar" << "20" << false << false;
}

void TestDesignerHelpers::typeSplit()
{
    QFETCH(QString, typeText);
    QFETCH(QString, baseType);
    QFETCH(QString, length);
    QFETCH(bool, isUnsigned);
    QFETCH(bool, isZerofill);

    const ColumnTypeParts parts = splitColumnType(typeText);
    QCOMPARE(parts.baseType, baseType);
    QCOMPARE(parts.length, length);
    QCOMPARE(parts.isUnsigned, isUnsigned);
    QCOMPARE(parts.isZerofill, isZerofill);
}

void TestDesignerHelpers::splitColumnList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("quoted names") << "`a`, `b`" << QStringList{"a", "b"};
    QTest::newRow("order and prefix") << "`a` ASC, `b`(10) DESC" << QStringList{"a", "b"};
    QTest::newRow("bare names") << "a,b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("bare name with order") << " b DESC , c" << QStringList{"b", "c"};
    QTest::newRow("doubled backtick") << "`a``b`, `c`" << QStringList{"a`b", "c"};
    QTest::newRow("comma inside backticks") << "`x,y`(5), z" << QStringList{"x,y", "z"};
    QTest::newRow("empty items skipped") << ", `a`,, " << QStringList{"a"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blank") << "   " << QStringList{};
}

void TestDesignerHelpers::splitColumnList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QCOMPARE(::splitColumnList(text), names);
}

void TestDesignerHelpers::columnListUsesAny_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("uses");

    QTest::newRow("second item with prefix and order") << "`a` ASC, `b`(10) DESC" << QStringList{"b"} << true;
    QTest::newRow("no partial match") << "ab, c" << QStringList{"a"} << false;
    QTest::newRow("case-sensitive") << "`Id`" << QStringList{"id"} << false;
    QTest::newRow("escaped name") << "`a``b`" << QStringList{"a`b"} << true;
    QTest::newRow("empty list") << "" << QStringList{"a"} << false;
    QTest::newRow("blank list") << "  " << QStringList{"a"} << false;
    QTest::newRow("no names") << "`a`" << QStringList{} << false;
}

void TestDesignerHelpers::columnListUsesAny()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(bool, uses);
    QCOMPARE(::columnListUsesAny(text, QSet<QString>(names.begin(), names.end())), uses);
}

void TestDesignerHelpers::modifiedMark_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("unmarked");

    QTest::newRow("plain") << "orders" << "* orders" << "orders";
    QTest::newRow("already marked") << "* orders" << "* orders" << "orders";
    QTest::newRow("star without blank") << "*orders" << "*orders" << "orders";
    QTest::newRow("star inside") << "a*b" << "* a*b" << "a*b";
}

void TestDesignerHelpers::modifiedMark()
{
    QFETCH(QString, title);
    QFETCH(QString, marked);
    QFETCH(QString, unmarked);
    QCOMPARE(withModifiedMark(title), marked);
    QCOMPARE(withoutModifiedMark(title), unmarked);
}

void TestDesignerHelpers::typedDefault_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sql");

    QTest::newRow("null") << "null" << "NULL";
    QTest::newRow("current_timestamp") << "current_timestamp" << "CURRENT_TIMESTAMP";
    QTest::newRow("with parentheses") << "CURRENT_TIMESTAMP()" << "CURRENT_TIMESTAMP";
    QTest::newRow("with precision") << "current_timestamp(3)" << "CURRENT_TIMESTAMP(3)";
    QTest::newRow("number") << "0" << "'0'";
    QTest::newRow("quote and backslash") << "it's C:\\temp" << "'it''s C:\\\\temp'";
    QTest::newRow("injection stays a literal") << "x'; DROP TABLE t; -- " << "'x''; DROP TABLE t; -- '";
    QTest::newRow("other function") << "now()" << "'now()'";
}

void TestDesignerHelpers::typedDefault()
{
    QFETCH(QString, typed);
    QFETCH(QString, sql);
    QCOMPARE(typedDefaultSql(typed), sql);
}

PELVOR_TEST_MAIN(TestDesignerHelpers)
#include "tst_designerhelpers.moc"
