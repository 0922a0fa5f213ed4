#include "testmain.h"

#include "mainwindow/connectiontree.h"
#include "mainwindow/connectiontreedelegate.h"
#include "mainwindow/treechilditems.h"
#include "widgets/thememanager.h"

#include <QImage>
#include <QPainter>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>

#include <memory>

Q_DECLARE_METATYPE(ConnectionTree::DropOutcome)

namespace {

// A tree as a connected session shows it:
//   G (group)
//     inGroup (connection)
//       db (database)
//         tbl (table)
//       Loading tables... (placeholder, no kind)
//   top (connection)
//   other (connection)
struct Fixture
{
    explicit Fixture(QTreeWidget* tree)
    {
        auto make = [](const QString& text, int kind) {
            auto* item = new QTreeWidgetItem(QStringList{text});
            if (kind >= 0)
                item->setData(0, Qt::UserRole, kind);
            return item;
        };
        group = make(QStringLiteral("G"), GroupItemKind);
        inGroup = make(QStringLiteral("inGroup"), ConnectionItemKind);
        database = make(QStringLiteral("db"), DatabaseItemKind);
        table = make(QStringLiteral("tbl"), TableItemKind);
        placeholder = make(QStringLiteral("Loading tables..."), -1);
        top = make(QStringLiteral("top"), ConnectionItemKind);
        other = make(QStringLiteral("other"), ConnectionItemKind);
        group->addChild(inGroup);
        inGroup->addChild(database);
        database->addChild(table);
        inGroup->addChild(placeholder);
        tree->addTopLevelItem(group);
        tree->addTopLevelItem(top);
        tree->addTopLevelItem(other);
        tree->expandAll();
    }

    QTreeWidgetItem* byName(const QString& name) const
    {
        const QMap<QString, QTreeWidgetItem*> items{
            {QStringLiteral("G"), group},       {QStringLiteral("inGroup"), inGroup},
            {QStringLiteral("db"), database},   {QStringLiteral("tbl"), table},
            {QStringLiteral("placeholder"), placeholder},
            {QStringLiteral("top"), top},       {QStringLiteral("other"), other},
        };
        return items.value(name, nullptr);
    }

    QTreeWidgetItem* group;
    QTreeWidgetItem* inGroup;
    QTreeWidgetItem* database;
    QTreeWidgetItem* table;
    QTreeWidgetItem* placeholder;
    QTreeWidgetItem* top;
    QTreeWidgetItem* other;
};

// Hands drag events straight to the tree's handlers: outside a real drag,
// the application delivers drag moves and drops to no widget.
class DropTarget : public ConnectionTree
{
public:
    using ConnectionTree::dragMoveEvent;
    using ConnectionTree::dropEvent;
};

} // namespace

class TestConnectionTree : public QObject
{
    Q_OBJECT

private slots:
    void dropRule_data();
    void dropRule();
    void dropOnTheWidget_data();
    void dropOnTheWidget();
    void dragsFromElsewhereAreRefused();
    void rowBackground_data();
    void rowBackground();
    void childItemsShareTheirKindsIcon();
};

void TestConnectionTree::dropRule_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target"); // empty: the empty area below the rows
    QTest::addColumn<ConnectionTree::DropOutcome>("outcome");

    using O = ConnectionTree::DropOutcome;
    QTest::newRow("connection of a group onto the empty area") << "inGroup" << "" << O::TopLevel;
    QTest::newRow("top-level connection onto a group") << "top" << "G" << O::IntoGroup;
    QTest::newRow("connection of a group onto its own group") << "inGroup" << "G" << O::IntoGroup;
    QTest::newRow("connection onto a top-level connection") << "inGroup" << "top" << O::TopLevel;
    QTest::newRow("top-level connection onto another") << "top" << "other" << O::TopLevel;
    QTest::newRow("onto a connection inside a group") << "top" << "inGroup" << O::Refused;
    QTest::newRow("onto a database") << "top" << "db" << O::Refused;
    QTest::newRow("onto a table") << "top" << "tbl" << O::Refused;
    QTest::newRow("onto a placeholder inside a connection") << "top" << "placeholder" << O::Refused;
    QTest::newRow("a group is never dragged") << "G" << "" << O::Refused;
    QTest::newRow("a group onto a group") << "G" << "G" << O::Refused;
    QTest::newRow("a database is never dragged") << "db" << "G" << O::Refused;
    QTest::newRow("a table is never dragged") << "tbl" << "" << O::Refused;
    // A placeholder reads as a connection; it has no profile, so the window
    // ignores its move.
    QTest::newRow("a placeholder reads as a connection") << "placeholder" << "G" << O::IntoGroup;
    QTest::newRow("nothing dragged") << "" << "G" << O::Refused;
}

void TestConnectionTree::dropRule()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(ConnectionTree::DropOutcome, outcome);

    QTreeWidget tree;
    Fixture fixture(&tree);
    QCOMPARE(ConnectionTree::dropOutcome(fixture.byName(dragged), fixture.byName(target)), outcome);
}

void TestConnectionTree::dropOnTheWidget_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target"); // empty: the empty area below the rows
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("newParent");

    QTest::newRow("into a group") << "top" << "G" << true << "G";
    QTest::newRow("empty area moves to the top level") << "inGroup" << "" << true << "";
    QTest::newRow("onto a top-level connection moves to the top level") << "inGroup" << "other" << true << "";
    QTest::newRow("onto a connection inside a group") << "top" << "inGroup" << false << "";
    QTest::newRow("a database onto a group") << "db" << "G" << false << "";
    QTest::newRow("onto a table") << "other" << "tbl" << false << "";
}

void TestConnectionTree::dropOnTheWidget()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(bool, accepted);
    QFETCH(QString, newParent);

    DropTarget tree;
    tree.resize(300, 400);
    Fixture fixture(&tree);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));

    QTreeWidgetItem* draggedItem = fixture.byName(dragged);
    tree.setCurrentItem(draggedItem);
    QTreeWidgetItem* targetItem = fixture.byName(target);
    QPoint pos;
    if (targetItem) {
        pos = tree.visualItemRect(targetItem).center();
    } else {
        const QRect last = tree.visualItemRect(fixture.other);
        pos = QPoint(last.center().x(), last.bottom() + 40);
        QVERIFY(pos.y() < tree.viewport()->height());
        QVERIFY(!tree.itemAt(pos));
    }

    QSignalSpy moved(&tree, &ConnectionTree::itemMoved);
    std::unique_ptr<QMimeData> mime(tree.model()->mimeData({tree.currentIndex()}));

    // The drag passing over the target says whether it would be taken...
    QDragMoveEvent over(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    over.setAccepted(!accepted); // the handler must decide either way
    tree.dragMoveEvent(&over);
    QCOMPARE(over.isAccepted(), accepted);
    QCOMPARE(moved.count(), 0);

    // ...and the drop there does the same.
    QDropEvent drop(QPointF(pos), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(!accepted);
    tree.dropEvent(&drop);

    QCOMPARE(drop.isAccepted(), accepted);
    if (!accepted) {
        QCOMPARE(moved.count(), 0);
    } else {
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).value<QTreeWidgetItem*>(), draggedItem);
        QCOMPARE(moved.at(0).at(1).value<QTreeWidgetItem*>(), fixture.byName(newParent));
        // Nothing is moved or removed by the view or the source.
        QCOMPARE(drop.dropAction(), Qt::IgnoreAction);
    }
    // The tree itself is unchanged: moving is the listener's work.
    QCOMPARE(tree.topLevelItemCount(), 3);
    QCOMPARE(fixture.group->childCount(), 1);
    QCOMPARE(fixture.inGroup->parent(), fixture.group);
    QCOMPARE(fixture.top->parent(), nullptr);
}

void TestConnectionTree::dragsFromElsewhereAreRefused()
{
    ConnectionTree tree;
    Fixture fixture(&tree);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    tree.setCurrentItem(fixture.top);

    // A drag that does not come from this tree (another widget or another
    // program) is turned away at the door.
    // The data is what the tree's own drags carry, so only the source tells.
    std::unique_ptr<QMimeData> mime(tree.model()->mimeData({tree.currentIndex()}));
    QDragEnterEvent enter(tree.visualItemRect(fixture.group).center(), Qt::CopyAction | Qt::MoveAction,
                          mime.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(true);
    QCoreApplication::sendEvent(tree.viewport(), &enter);
    QVERIFY(!enter.isAccepted());
}

void TestConnectionTree::rowBackground_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QString>("background"); // empty: left as it was

    QTest::newRow("dark, plain") << true << false << false << "";
    QTest::newRow("dark, selected") << true << true << false << "#007acc";
    QTest::newRow("dark, hovered") << true << false << true << "#094771";
    QTest::newRow("dark, selected wins over hovered") << true << true << true << "#007acc";
    QTest::newRow("light, selected") << false << true << false << "#cce5f7";
    QTest::newRow("light, hovered") << false << false << true << "#dce9f8";
}

void TestConnectionTree::rowBackground()
{
    QFETCH(bool, dark);
    QFETCH(bool, selected);
    QFETCH(bool, hovered);
    QFETCH(QString, background);

    ThemeManager::instance()->setIsDark(dark);
    QTreeWidget tree;
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("x")}));
    ConnectionTreeDelegate delegate;

    const QColor canvas(Qt::magenta);
    QImage image(200, 24, QImage::Format_ARGB32);
    image.fill(canvas);
    QStyleOptionViewItem option;
    option.initFrom(&tree);
    option.rect = image.rect();
    option.state = QStyle::State_Enabled;
    if (selected)
        option.state |= QStyle::State_Selected;
    if (hovered)
        option.state |= QStyle::State_MouseOver;
    {
        QPainter painter(&image);
        delegate.paint(&painter, option, tree.model()->index(0, 0));
    }

    // Right end of the row, clear of the text and of the rounded corners.
    QCOMPARE(image.pixelColor(190, 12).name(), background.isEmpty() ? canvas.name() : background);
    // One pixel is kept free at the top and the bottom.
    QCOMPARE(image.pixelColor(100, 0), canvas);
    QCOMPARE(image.pixelColor(100, 23), canvas);
}

// The database and table items a listing adds all show their kind's icon,
// one icon made once: a database of thousands of tables is not thousands of
// SVG files parsed again.
void TestConnectionTree::childItemsShareTheirKindsIcon()
{
    QTreeWidget tree;
    auto* connection = new QTreeWidgetItem(&tree, {QStringLiteral("server")});
    auto* database = new QTreeWidgetItem(connection, {QStringLiteral("db")});
    auto* other = new QTreeWidgetItem(connection, {QStringLiteral("other")});
    setTreeItemKind(database, DatabaseItemKind);
    setTreeItemKind(other, DatabaseItemKind);
    TreeChildItems::replace(database, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, TableItemKind);
    TreeChildItems::replace(other, {QStringLiteral("d")}, TableItemKind);
    TreeChildItems::update(connection, {QStringLiteral("db"), QStringLiteral("new"), QStringLiteral("other")},
                           DatabaseItemKind);
    // The kept database items are the same items, the new one has a kind.
    QCOMPARE(connection->child(0), database);
    QCOMPARE(treeItemKind(connection->child(1)), int(DatabaseItemKind));

    const auto image = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); };
    const QIcon tableIcon = database->child(0)->icon(0);
    QCOMPARE(image(tableIcon), image(QIcon(QStringLiteral(":/icons/table.svg"))));
    for (QTreeWidgetItem* table : {database->child(1), database->child(2), other->child(0)})
        QCOMPARE(table->icon(0).cacheKey(), tableIcon.cacheKey());
    QCOMPARE(image(connection->child(1)->icon(0)), image(QIcon(QStringLiteral(":/icons/database.svg"))));
    TreeChildItems::replace(connection, {QStringLiteral("x"), QStringLiteral("y")}, DatabaseItemKind);
    QCOMPARE(connection->child(0)->icon(0).cacheKey(), connection->child(1)->icon(0).cacheKey());
    QVERIFY(connection->child(0)->icon(0).cacheKey() != tableIcon.cacheKey());
}

PELVOR_TEST_MAIN(TestConnectionTree)
#include "tst_connectiontree.moc"
