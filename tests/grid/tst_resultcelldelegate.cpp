#include "testmain.h"
#include "testserver.h"

#include "querytab.h"

#include "widgets/themecolors.h"
#include "widgets/thememanager.h"
#include "grid/resultcelldelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

// The Results view draws its cells itself: what a user sees must be what the
// style draws, pixel for pixel, for every kind of value a page brings, cut
// or whole, selected or not, current or not, in both themes.
class TestResultCellDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cellsLookAsTheStyleDrawsThem_data();
    void cellsLookAsTheStyleDrawsThem();
    void selectedCellsWearTheThemesSelection_data();
    void selectedCellsWearTheThemesSelection();

private:
    std::unique_ptr<PelvorTest::ScratchDatabase> db;
};

void TestResultCellDelegate::initTestCase()
{
    db = std::make_unique<PelvorTest::ScratchDatabase>(QStringLiteral("cell_delegate"));
    if (!db->isValid()) {
        if (PelvorTest::serverRequired())
            QFAIL("no test server");
        QSKIP("no test server");
    }
    QVERIFY(db->admin().exec(QStringLiteral(
        "CREATE TABLE v (id INT, name VARCHAR(200), amount DECIMAL(12,2), ratio FLOAT, measure DOUBLE, "
        "made DATETIME, note TEXT) CHARACTER SET utf8mb4")));
    QVERIFY(db->admin().exec(QStringLiteral(
        "INSERT INTO v VALUES "
        "(1, 'plain text', 12.50, 0.25, 1414.213562373095, '2024-01-01 00:00:01', NULL), "
        "(-20, NULL, -0.01, 1e-7, -3.5e300, NULL, ''), "
        "(300, 'a value far too long for its narrow column, cut with an ellipsis', 9999999999.99, "
        "0.333333, 0, '1999-12-31 23:59:59', 'Grüße, café, Ωμέγα, Привет'), "
        "(4, 'two\\nlines', NULL, NULL, NULL, '2024-02-29 12:00:00', 'שלום עולם'), "
        "(5, 'مرحبا بالعالم', 1.00, 3.25, 2.5, '2024-03-01 00:00:00', 'tab\\there'), "
        "(6, 'AVATAR, To, Ty, Wa, LT, ff fi', 0.00, -1, 1e15, '2024-03-02 00:00:00', 'WWWWWWWWWWWWWWWWWWWWWWWWWWWW'), (7, '  leading and trailing  ', 1, 1, 1, NULL, 'x')")));
}

void TestResultCellDelegate::cellsLookAsTheStyleDrawsThem_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("focused");
    QTest::newRow("dark") << true << false;
    QTest::newRow("dark, view focused") << true << true;
    QTest::newRow("light") << false << false;
    QTest::newRow("light, view focused") << false << true;
}

void TestResultCellDelegate::cellsLookAsTheStyleDrawsThem()
{
    QFETCH(bool, dark);
    QFETCH(bool, focused);
    ThemeManager::instance()->setIsDark(dark);
    ThemeManager::instance()->applyTheme(qApp);

    PelvorTest::QueryTab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    QVERIFY(tab.run(QStringLiteral("SELECT * FROM v ORDER BY made IS NULL, made")));
    QCOMPARE(tab.rows()->rowCount(), 7);
    auto* view = tab.child<QTableView>("resultsView");
    QVERIFY(view);
    QVERIFY(qobject_cast<ResultCellDelegate*>(view->itemDelegate()));
    // Narrow columns cut the long texts; the others show theirs whole.
    view->horizontalHeader()->resizeSection(1, 90);
    view->horizontalHeader()->resizeSection(6, 70);
    view->horizontalHeader()->resizeSection(4, 60);
    // Two rows and a cell selected, the current cell inside the selection.
    QItemSelectionModel* selection = view->selectionModel();
    const QAbstractItemModel* model = view->model();
    selection->select(model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model->index(2, 6), QItemSelectionModel::Select);
    selection->setCurrentIndex(model->index(4, 2), QItemSelectionModel::NoUpdate);
    if (focused) {
        tab.widget->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(view->hasFocus());
    }

    const auto drawn = [&] {
        // The layout that the sizes above asked for, then the cells.
        QCoreApplication::sendPostedEvents();
        view->viewport()->repaint();
        return view->viewport()->grab().toImage();
    };
    const QImage mine = drawn();
    // The same cells through the style's own item drawing.
    QStyledItemDelegate styled;
    view->setItemDelegate(&styled);
    const QImage theirs = drawn();
    view->setItemDelegate(nullptr);

    // Every cell in sight in both (a scroll bar may come or go between).
    const QRect seen = mine.rect() & theirs.rect();
    QVERIFY(seen.contains(view->visualRect(model->index(6, 6))));
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QRect cell = view->visualRect(model->index(row, column));
            const QString where = QStringLiteral("row %1, column %2: \"%3\"")
                                      .arg(row)
                                      .arg(column)
                                      .arg(model->index(row, column).data().toString());
            QVERIFY2(mine.copy(cell) == theirs.copy(cell), qPrintable(where));
        }
    }
}

void TestResultCellDelegate::selectedCellsWearTheThemesSelection_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

// A selected row reads as the data tab's does: the theme's selection colour
// behind the theme's selected text, never the dark theme's text on the
// light theme's accent.
void TestResultCellDelegate::selectedCellsWearTheThemesSelection()
{
    QFETCH(bool, dark);
    ThemeManager::instance()->setIsDark(dark);
    ThemeManager::instance()->applyTheme(qApp);

    PelvorTest::QueryTab tab(db->name());
    QVERIFY(tab.widget && tab.ready());
    QVERIFY(tab.run(QStringLiteral("SELECT measure FROM v WHERE id = 1")));
    auto* view = tab.child<QTableView>("resultsView");
    QVERIFY(view);
    const QModelIndex cell = view->model()->index(0, 0);
    view->selectionModel()->select(cell, QItemSelectionModel::Select);
    QCoreApplication::sendPostedEvents();
    view->viewport()->repaint();
    const QRect rect = view->visualRect(cell);
    const QImage image = view->viewport()->grab().toImage().copy(rect.adjusted(1, 1, -1, -1));

    const QString background = QString::fromLatin1(dark ? selectionBg.dark : selectionBg.light);
    const QColor text(QString::fromLatin1(dark ? selectionText.dark : selectionText.light));
    QCOMPARE(image.pixelColor(0, 0).name(), background);
    // The digits' stems are drawn in the full text colour.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixelColor(x, y).rgb() == text.rgb();
    }
    QVERIFY2(inked > 0, qPrintable(QStringLiteral("no pixel of %1 in \"%2\"").arg(text.name(), cell.data().toString())));
}

PELVOR_TEST_MAIN(TestResultCellDelegate)
#include "tst_resultcelldelegate.moc"
