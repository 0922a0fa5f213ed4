/*
 * Checks how WorkTabs ties the pages of a QTabWidget to the items of a ConnectionTree. Each test
 * builds a TabsFixture, opens pages through focusOrAdd, and then inspects tab texts, page
 * properties, the current page, and the icons, children and expansion of tree items. The tree
 * holds two connections with the same database and table names, so each test can tell whether
 * WorkTabs matches tabs within a connection or only by name. Icons are compared as rendered images
 * through hasIcon.
 */
#include "testmain.h"

#include "mainwindow/connectiontree.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/worktabs.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

// Two connections with the databases a and b, each holding a table t.
struct TabsFixture
{
    // Members are built in declaration order, so the tab widget and tree exist before WorkTabs is
    // handed them; WorkTabs, declared last, is destroyed before both.
    TabsFixture()
        : tabs(new QTabWidget)
        , tree(new ConnectionTree)
        , workTabs(tabs.get(), tree.get())
    {
        for (const char* name : {"one", "two"}) {
            auto* connection = new QTreeWidgetItem(tree.get(), QStringList{QString::fromLatin1(name)});
            // Each item carries its kind under Qt::UserRole as an int, and tests that rebuild
            // items later set it the same way.
            connection->setData(0, Qt::UserRole, int(ConnectionItemKind));
            for (const char* db : {"a", "b"}) {
                auto* database = new QTreeWidgetItem(connection, QStringList{QString::fromLatin1(db)});
                database->setData(0, Qt::UserRole, int(DatabaseItemKind));
                auto* table = new QTreeWidgetItem(database, QStringList{QStringLiteral("t")});
                table->setData(0, Qt::UserRole, int(TableItemKind));
            }
        }
    }

    // Indices follow construction: connection 0 is "one" and 1 is "two"; database 0 is "a" and 1
    // is "b"; each database holds its table "t" as child 0.
    QTreeWidgetItem* connection(int i) const { return tree->topLevelItem(i); }
    QTreeWidgetItem* database(int c, int d) const { return connection(c)->child(d); }
    QTreeWidgetItem* table(int c, int d) const { return database(c, d)->child(0); }

    // Opens the table item's tab; the page is a label named after it.
    QPointer<QWidget> open(int c, int d, const QString& type = QStringLiteral("table_data"))
    {
        QTreeWidgetItem* item = table(c, d);
        auto* page = new QLabel(QStringLiteral("%1.%2").arg(c).arg(d));
        // focusOrAdd deletes the new page when a matching tab already exists, so the guard must be
        // taken first; a null result then means an existing tab was reused.
        QPointer<QWidget> guarded(page); // before the page may be deleted
        const QString title = type == QLatin1String("table_design") ? QStringLiteral("Design: t") : QStringLiteral("t");
        // The database name comes from the table's parent item, and no connection item is passed,
        // because WorkTabs derives the connection from the tree item.
        workTabs.focusOrAdd(page, title, type, item->parent()->text(0), QStringLiteral("t"), item, nullptr);
        return guarded;
    }

    QStringList titles() const
    {
        QStringList list;
        // Tab texts in tab order, so whole title lists can be compared.
        for (int i = 0; i < tabs->count(); ++i)
            list.append(tabs->tabText(i));
        return list;
    }

    std::unique_ptr<QTabWidget> tabs;
    std::unique_ptr<ConnectionTree> tree;
    WorkTabs workTabs;
};

// QIcon has no equality of its own, so icons are compared by rendering each at 16x16 into an
// image.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage();
}

bool hasIcon(QTreeWidgetItem* item, const char* file)
{
    // The expected icon is a file in the :/icons/ resource folder, for example "table_active.svg"
    // for a table whose tab is open.
    return iconImage(item->icon(0)) == iconImage(QIcon(QStringLiteral(":/icons/") + QLatin1String(file)));
}

} // namespace

class TestWorkTabs : public QObject
{
    Q_OBJECT

private slots:
    void tabsBelongToTheirConnection();
    void titlesNameTheDatabaseOnAClash_data();
    void titlesNameTheDatabaseOnAClash();
    void closingResetsOnlyItsOwnConnection();
    void closingAfterTheItemLeftTheTree();
    void treeClicksFocusTheirConnectionsTab();
};

void TestWorkTabs::tabsBelongToTheirConnection()
{
    TabsFixture f;
    // Counted across the whole test; see the total of five at the end.
    QSignalSpy counted(&f.workTabs, &WorkTabs::tabCountChanged);
    QPointer<QWidget> first = f.open(0, 0);
    // Same table, same connection and default type: the existing tab gets the focus and this new
    // page is discarded.
    QPointer<QWidget> again = f.open(0, 0);
    QCOMPARE(f.tabs->count(), 1);
    QVERIFY(!again);
    QVERIFY(first);
    QCOMPARE(f.tabs->currentWidget(), first.data());
    // Opening a table's tab gives its tree item the active table icon.
    QVERIFY(hasIcon(f.table(0, 0), "table_active.svg"));

    // Connection two also has a database "a" with a table "t", yet it gets its own tab because
    // tabs are matched within a connection.
    QPointer<QWidget> other = f.open(1, 0);
    QVERIFY(other);
    QCOMPARE(f.tabs->count(), 2);
    // identity maps an item to the number stored on the page; connectionPtr is filled from the
    // table item's connection even though open passed none.
    QCOMPARE(other->property("connectionPtr").toULongLong(), WorkTabs::identity(f.connection(1)));
    QCOMPARE(first->property("connectionPtr").toULongLong(), WorkTabs::identity(f.connection(0)));
    QCOMPARE(other->property("treeItemPtr").toULongLong(), WorkTabs::identity(f.table(1, 0)));
    QCOMPARE(other->property("type").toString(), QStringLiteral("table_data"));
    QCOMPARE(other->property("db").toString(), QStringLiteral("a"));
    QCOMPARE(other->property("table").toString(), QStringLiteral("t"));

    // Another kind of the same table is a tab of its own; a query editor is never reused.
    f.open(0, 0, QStringLiteral("table_design"));
    // The design tab of (0, 0) is a third tab, beside the data tab of the same table.
    QCOMPARE(f.tabs->count(), 3);
    // Two query editors with equal titles on the same connection both open, which takes the count
    // from three to five.
    for (int i = 0; i < 2; ++i)
        f.workTabs.focusOrAdd(new QLabel, QStringLiteral("Query 1"), QStringLiteral("query_editor"), QString(),
                              QString(), nullptr, f.connection(0));
    QCOMPARE(f.tabs->count(), 5);
    // One emission per added tab: 1 for the first open, 0 for the reused one, 1 for connection
    // two, 1 for the designer and 2 for the editors, 5 in all.
    QCOMPARE(counted.count(), 5);
}

void TestWorkTabs::titlesNameTheDatabaseOnAClash_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("marked"); // the first tab holds unsaved changes
    QTest::addColumn<QStringList>("titles");
    // Each row gives the final titles after a.t and then b.t of connection one are opened; equal
    // base titles gain the database name in brackets.
    QTest::newRow("grids") << "table_data" << false << QStringList{"t (a)", "t (b)"};
    QTest::newRow("designers") << "table_design" << false << QStringList{"Design: t (a)", "Design: t (b)"};
    // The "* " mark stays in front, ahead of the bracketed suffix.
    QTest::newRow("a grid with unsaved edits keeps its mark")
        << "table_data" << true << QStringList{"* t (a)", "t (b)"};
}

void TestWorkTabs::titlesNameTheDatabaseOnAClash()
{
    QFETCH(QString, type);
    QFETCH(bool, marked);
    QFETCH(QStringList, titles);

    TabsFixture f;
    const QPointer<QWidget> first = f.open(0, 0, type);
    // Before a clash the title is the bare one given to focusOrAdd, with no database suffix.
    const QString title = type == QLatin1String("table_data") ? "t" : "Design: t";
    QCOMPARE(f.titles(), QStringList{title});
    f.workTabs.markModified(first, marked);
    QCOMPARE(f.titles(), QStringList{marked ? QStringLiteral("* ") + title : title});
    f.open(0, 1, type);
    QCOMPARE(f.titles(), titles);
    f.workTabs.markModified(first, false);
    // Unmarking drops only the two-character "* " prefix: "* t (a)" becomes "t (a)" and the suffix
    // stays.
    QCOMPARE(f.titles().first(), titles.first().mid(marked ? 2 : 0));
    // The row's mark is restored so that the last check sees the first title the row lists.
    f.workTabs.markModified(first, marked);
    // The suffix stays once the other tab is gone.
    f.workTabs.close(1);
    // Only the row's first title remains, for example "* t (a)" in the marked row.
    QCOMPARE(f.titles(), titles.mid(0, 1));
}

void TestWorkTabs::closingResetsOnlyItsOwnConnection()
{
    TabsFixture f;
    // Tab 0 is a.t of connection one and tab 1 is a.t of connection two.
    f.open(0, 0);
    f.open(1, 0);
    // Both databases "a" are put into the state an open table leaves them in: expanded, with the
    // active database icon.
    for (int c : {0, 1}) {
        f.database(c, 0)->setExpanded(true);
        f.database(c, 0)->setIcon(0, QIcon(QStringLiteral(":/icons/database_active.svg")));
    }

    f.workTabs.close(0); // a.t of connection one
    QCOMPARE(f.tabs->count(), 1);
    // Closing the last tab of a database clears its children, collapses it and restores the plain
    // database icon.
    QCOMPARE(f.database(0, 0)->childCount(), 0);
    QVERIFY(!f.database(0, 0)->isExpanded());
    QVERIFY(hasIcon(f.database(0, 0), "database.svg"));
    // Connection two keeps its database open with its table.
    QCOMPARE(f.database(1, 0)->childCount(), 1);
    QVERIFY(f.database(1, 0)->isExpanded());
    QVERIFY(hasIcon(f.database(1, 0), "database_active.svg"));
    QVERIFY(hasIcon(f.table(1, 0), "table_active.svg"));

    // A tab of another kind on the same database keeps the database open.
    f.open(1, 0, QStringLiteral("table_design"));
    // Tab 0 is now connection two's data tab; the designer on the same table stays open and moves
    // to index 0.
    f.workTabs.close(0);
    QCOMPARE(f.database(1, 0)->childCount(), 1);
    QVERIFY(hasIcon(f.table(1, 0), "table_active.svg"));
    f.workTabs.close(0);
    // With the designer closed as well, no tab refers to the database, and it falls back to the
    // plain icon.
    QVERIFY(hasIcon(f.database(1, 0), "database.svg"));
    QCOMPARE(f.tabs->count(), 0);
}

void TestWorkTabs::closingAfterTheItemLeftTheTree()
{
    TabsFixture f;
    f.open(0, 0);
    f.open(0, 1);
    // The connection's databases are listed anew: every old item is deleted.
    QTreeWidgetItem* connection = f.connection(0);
    // takeChildren detaches the databases and qDeleteAll deletes them, so the tree items stored
    // with both tabs no longer exist.
    qDeleteAll(connection->takeChildren());
    auto* fresh = new QTreeWidgetItem(connection, QStringList{QStringLiteral("a")});
    fresh->setData(0, Qt::UserRole, int(DatabaseItemKind));
    auto* freshTable = new QTreeWidgetItem(fresh, QStringList{QStringLiteral("t")});
    freshTable->setData(0, Qt::UserRole, int(TableItemKind));

    // The closed tab's database is found again by its name "a" under its connection, not through
    // the deleted item.
    f.workTabs.close(0); // a.t, whose items are gone
    QCOMPARE(f.tabs->count(), 1);
    // b.t is still open, so nothing of a is touched but through its name:
    // the new a is that connection's database a, now without an open tab.
    QCOMPARE(fresh->childCount(), 0);
    // The fresh "a" is reset like a database without open tabs: no children and the plain icon.
    QVERIFY(hasIcon(fresh, "database.svg"));

    // A fresh "b" whose only table is "x", carrying the active icon, shows what the last close
    // does to a database found by name.
    auto* freshB = new QTreeWidgetItem(connection, QStringList{QStringLiteral("b")});
    freshB->setData(0, Qt::UserRole, int(DatabaseItemKind));
    auto* freshBTable = new QTreeWidgetItem(freshB, QStringList{QStringLiteral("x")});
    freshBTable->setData(0, Qt::UserRole, int(TableItemKind));
    freshBTable->setIcon(0, QIcon(QStringLiteral(":/icons/table_active.svg")));
    f.workTabs.close(0); // b.t: its table item is gone, the new item is not it
    QCOMPARE(f.tabs->count(), 0);
    // Resetting "b" by name removes all of its children, including the unrelated table "x".
    QCOMPARE(freshB->childCount(), 0);
}

void TestWorkTabs::treeClicksFocusTheirConnectionsTab()
{
    TabsFixture f;
    QPointer<QWidget> oneA = f.open(0, 0);
    QPointer<QWidget> twoA = f.open(1, 0);
    // A db_info page bound to database "a" of connection two, passed as a tree item with no
    // connection.
    auto* page = new QLabel;
    f.workTabs.focusOrAdd(page, QStringLiteral("a"), QStringLiteral("db_info"), QStringLiteral("a"), QString(),
                          f.database(1, 0), nullptr);

    // focusTabOf selects the tab whose tree item is the given item, within that item's connection.
    f.workTabs.focusTabOf(f.table(0, 0));
    QCOMPARE(f.tabs->currentWidget(), oneA.data());
    // A database item focuses the page tied to that database item, here the db_info page.
    f.workTabs.focusTabOf(f.database(1, 0));
    QCOMPARE(f.tabs->currentWidget(), page);
    f.workTabs.focusTabOf(f.table(1, 0));
    QCOMPARE(f.tabs->currentWidget(), twoA.data());
    // Connection one has no page for a: nothing moves.
    f.workTabs.focusTabOf(f.database(0, 0));
    QCOMPARE(f.tabs->currentWidget(), twoA.data());
    // Table "t" under "b" of connection two has no tab either, so the current page stays.
    f.workTabs.focusTabOf(f.table(1, 1));
    QCOMPARE(f.tabs->currentWidget(), twoA.data());
}

PELVOR_TEST_MAIN(TestWorkTabs)
#include "tst_worktabs.moc"
