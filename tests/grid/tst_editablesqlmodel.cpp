/*
 * Exercises EditableSqlModel alone. A page of loaded rows comes from setHeaders and setRows,
 * addNewRow appends new rows after them, and setData keeps edits apart from the loaded values.
 * commitPendingEdits makes loaded-row edits the loaded values and drops new rows, while
 * discardChanges drops both edits and new rows. The tests cover consistency under
 * QAbstractItemModelTester, selection left past the last row, stale or foreign indexes, the data
 * each role gives for null, long, binary, edited and new cells, and loadedValue while an edit is
 * pending.
 */
#include "testmain.h"

#include "grid/editablesqlmodel.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>

namespace {

using Rows = QList<EditableSqlModel::Row>;

// Three loaded rows of (id, name, note).
void fillPage(EditableSqlModel& model)
{
    // The note column holds a NULL, an empty string and a text, so tests can tell NULL from empty.
    model.setHeaders({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("note")});
    model.setRows({{1, QStringLiteral("one"), QVariant()},
                   {2, QStringLiteral("two"), QStringLiteral("")},
                   {3, QStringLiteral("three"), QStringLiteral("x")}});
}

} // namespace

class TestEditableSqlModel : public QObject
{
    Q_OBJECT

private slots:
    void staysConsistentUnderTester();
    void endOfEditsLeavesNoSelectionPastTheEnd_data();
    void endOfEditsLeavesNoSelectionPastTheEnd();
    void staleIndexWritesNothing_data();
    void staleIndexWritesNothing();
    void roles_data();
    void roles();
    void commitKeepsEditsAsLoadedValues();
    void editsKeepTheLoadedValue();
};

void TestEditableSqlModel::staysConsistentUnderTester()
{
    EditableSqlModel model;
    // The tester watches every signal and index the model gives while rows are added, removed,
    // edited, discarded and committed, and fails the test on any breach of the item-model rules.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    fillPage(model);
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(!model.hasChanges());

    model.addNewRow();
    model.addNewRow();
    model.addNewRow();
    QCOMPARE(model.rowCount(), 6);
    QVERIFY(model.setData(model.index(3, 1), QStringLiteral("first new")));
    QVERIFY(model.setData(model.index(4, 1), QStringLiteral("second new")));
    QVERIFY(model.setData(model.index(5, 1), QStringLiteral("third new")));

    // The middle one goes; the last moves up with its values.
    model.removeNewRow(4);
    QCOMPARE(model.rowCount(), 5);
    // newRows() is keyed by row number. Once row 4 goes, the later new row's key moves from 5 down
    // to 4.
    QCOMPARE(model.newRows().keys(), (QList<int>{3, 4}));
    QCOMPARE(model.index(3, 1).data().toString(), QStringLiteral("first new"));
    QCOMPARE(model.index(4, 1).data().toString(), QStringLiteral("third new"));
    // A loaded row number is no new row.
    model.removeNewRow(1);
    QCOMPARE(model.rowCount(), 5);

    QVERIFY(model.setData(model.index(0, 1), QStringLiteral("uno")));
    QVERIFY(model.hasChanges());
    // A DisplayRole write is refused and leaves the edited value in place.
    QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("display"), Qt::DisplayRole));
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("uno"));

    model.discardChanges();
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(!model.hasChanges());
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("one"));

    // After the discard, a new row plus an edit on loaded row 1 are committed. The edit stays and
    // the new row is dropped, leaving three rows and no changes.
    model.addNewRow();
    QVERIFY(model.setData(model.index(1, 2), QStringLiteral("edited")));
    model.commitPendingEdits();
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(!model.hasChanges());
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("edited"));

    // An empty page still accepts a new row, which becomes row 0.
    model.setRows({});
    QCOMPARE(model.rowCount(), 0);
    model.addNewRow();
    QCOMPARE(model.newRows().keys(), (QList<int>{0}));
}

void TestEditableSqlModel::endOfEditsLeavesNoSelectionPastTheEnd_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("discard") << false;
    QTest::newRow("commit") << true;
}

// Selection and the current index sit on new rows 3 and 4. Once commit or discard removes them,
// every selected index and the current index must fall below the remaining three rows. Each index
// is walked rather than counted.
void TestEditableSqlModel::endOfEditsLeavesNoSelectionPastTheEnd()
{
    QFETCH(bool, commit);

    EditableSqlModel model;
    fillPage(model);
    QTableView view;
    view.setModel(&model);
    model.addNewRow();
    model.addNewRow();
    const QModelIndex lastNew = model.index(4, 1);
    view.setCurrentIndex(lastNew);
    view.selectionModel()->select(lastNew, QItemSelectionModel::Select);
    view.selectionModel()->select(model.index(3, 0), QItemSelectionModel::Select);
    QCOMPARE(view.selectionModel()->selectedIndexes().size(), 2);

    if (commit)
        model.commitPendingEdits();
    else
        model.discardChanges();

    QCOMPARE(model.rowCount(), 3);
    const QModelIndexList selected = view.selectionModel()->selectedIndexes();
    for (const QModelIndex& index : selected)
        QVERIFY2(index.row() < model.rowCount(), qPrintable(QString::number(index.row())));
    const QModelIndex current = view.selectionModel()->currentIndex();
    QVERIFY(!current.isValid() || current.row() < model.rowCount());
}

void TestEditableSqlModel::staleIndexWritesNothing_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("after a discard") << false;
    QTest::newRow("after a commit") << true;
}

// The index taken on new row 3 outlives that row. Writing through it after a commit or discard
// must return false, add no row, record no change and emit no dataChanged. The spy starts after
// the commit or discard, so only the late write is watched.
void TestEditableSqlModel::staleIndexWritesNothing()
{
    QFETCH(bool, commit);

    EditableSqlModel model;
    fillPage(model);
    model.addNewRow();
    const QModelIndex kept = model.index(3, 1);
    QVERIFY(model.setData(kept, QStringLiteral("typed")));

    if (commit)
        model.commitPendingEdits();
    else
        model.discardChanges();

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(!model.setData(kept, QStringLiteral("late write")));
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(!model.hasChanges());
    QVERIFY(model.newRows().isEmpty());
    QCOMPARE(changed.count(), 0);

    // An index of another model or outside the columns is refused too.
    EditableSqlModel other;
    fillPage(other);
    // Refused even though row 0, column 0 also exists in this model.
    QVERIFY(!model.setData(other.index(0, 0), 5));
    QVERIFY(!model.hasChanges());
}

// NULL shows "(null)" in grey (100, 100, 100). Text longer than 256 characters is cut to 256 with
// "..." added, so 256 'a' plus 'b' shows as 256 'a' and "...". A 257-byte array is cut the same
// way as text, while a 2-byte array shows as itself. New rows get the background (40, 40, 100,
// 100) and edited loaded cells (40, 100, 40, 100), even when the edit is NULL.
void TestEditableSqlModel::roles_data()
{
    QTest::addColumn<QVariant>("loaded");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QVariant>("edit"); // written with setData when `write`
    QTest::addColumn<bool>("onNewRow");
    QTest::addColumn<QVariant>("display");
    QTest::addColumn<QVariant>("foreground");
    QTest::addColumn<QVariant>("background");

    const QVariant none;
    const QVariant grey = QColor(100, 100, 100, 255);
    const QString long256(256, QLatin1Char('a'));
    const QString long257 = long256 + QLatin1Char('b');

    QTest::newRow("NULL") << QVariant() << false << none << false << QVariant(QStringLiteral("(null)")) << grey << none;
    QTest::newRow("empty text") << QVariant(QString()) << false << none << false << QVariant(QString()) << none << none;
    QTest::newRow("256 characters") << QVariant(long256) << false << none << false << QVariant(long256) << none << none;
    QTest::newRow("257 characters") << QVariant(long257) << false << none << false << QVariant(long256 + QStringLiteral("..."))
                                    << none << none;
    QTest::newRow("257 bytes") << QVariant(QByteArray(257, 'z')) << false << none << false
                               << QVariant(QString(256, QLatin1Char('z')) + QStringLiteral("...")) << none << none;
    QTest::newRow("byte array") << QVariant(QByteArray("\x01\x02", 2)) << false << none << false
                                << QVariant(QByteArray("\x01\x02", 2)) << none << none;
    QTest::newRow("number") << QVariant(qint64(42)) << false << none << false << QVariant(qint64(42)) << none << none;
    QTest::newRow("new row, unset") << QVariant() << false << none << true << QVariant(QStringLiteral("(null)")) << grey
                                    << QVariant(QColor(40, 40, 100, 100));
    QTest::newRow("new row, set") << QVariant() << true << QVariant(QStringLiteral("n")) << true
                                  << QVariant(QStringLiteral("n")) << none << QVariant(QColor(40, 40, 100, 100));
    QTest::newRow("edited cell") << QVariant(QStringLiteral("old")) << true << QVariant(QStringLiteral("new")) << false
                                 << QVariant(QStringLiteral("new")) << none << QVariant(QColor(40, 100, 40, 100));
    QTest::newRow("edited to NULL") << QVariant(QStringLiteral("old")) << true << QVariant() << false
                                    << QVariant(QStringLiteral("(null)")) << grey
                                    << QVariant(QColor(40, 100, 40, 100));
}

void TestEditableSqlModel::roles()
{
    QFETCH(QVariant, loaded);
    QFETCH(bool, write);
    QFETCH(QVariant, edit);
    QFETCH(bool, onNewRow);
    QFETCH(QVariant, display);
    QFETCH(QVariant, foreground);
    QFETCH(QVariant, background);

    EditableSqlModel model;
    model.setHeaders({QStringLiteral("c")});
    model.setRows({{loaded}});
    int row = 0;
    // The loaded row stays row 0; the cell under test becomes new row 1, and its loaded value goes
    // unused.
    if (onNewRow) {
        model.addNewRow();
        row = 1;
    }
    const QModelIndex cell = model.index(row, 0);
    if (write)
        QVERIFY(model.setData(cell, edit));

    QCOMPARE(cell.data(Qt::DisplayRole), display);
    QCOMPARE(cell.data(Qt::ForegroundRole), foreground);
    QCOMPARE(cell.data(Qt::BackgroundRole), background);
    // The edit role always gives the whole value.
    const QVariant expectedValue = write ? edit : (onNewRow ? QVariant() : loaded);
    QCOMPARE(cell.data(Qt::EditRole), expectedValue);
    // No tooltip is given, cut text included.
    QCOMPARE(cell.data(Qt::ToolTipRole), QVariant());
}

// After commit, edits on loaded rows, including one to NULL, become their loaded values and lose
// the edited background. The new row with id 4 is dropped, so three rows remain.
void TestEditableSqlModel::commitKeepsEditsAsLoadedValues()
{
    EditableSqlModel model;
    fillPage(model);
    QVERIFY(model.setData(model.index(0, 2), QStringLiteral("filled")));
    QVERIFY(model.setData(model.index(2, 2), QVariant()));
    model.addNewRow();
    QVERIFY(model.setData(model.index(3, 0), 4));

    model.commitPendingEdits();

    QVERIFY(!model.hasChanges());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.loadedValue(0, 2), QVariant(QStringLiteral("filled")));
    QCOMPARE(model.loadedValue(2, 2), QVariant());
    QCOMPARE(model.index(0, 2).data(Qt::BackgroundRole), QVariant());
}

// While an edit is pending, loadedValue still returns the value from setRows, and it gives an
// invalid QVariant for a row or column out of range. Discard brings the edit role back to the
// loaded 2.
void TestEditableSqlModel::editsKeepTheLoadedValue()
{
    EditableSqlModel model;
    fillPage(model);
    QVERIFY(model.setData(model.index(1, 0), 9));
    QCOMPARE(model.index(1, 0).data(Qt::EditRole), QVariant(9));
    QCOMPARE(model.loadedValue(1, 0), QVariant(2));
    QCOMPARE(model.loadedValue(7, 0), QVariant());
    QCOMPARE(model.loadedValue(1, 9), QVariant());

    model.discardChanges();
    QCOMPARE(model.index(1, 0).data(Qt::EditRole), QVariant(2));
}

PELVOR_TEST_MAIN(TestEditableSqlModel)
#include "tst_editablesqlmodel.moc"
