/*
 * Checks the grid widgets: a column header whose menu square emits a signal instead of sorting or
 * selecting, the header's height and square geometry, a delegate that marks cells matching a
 * filter text, and a spinner that turns only while shown. HeaderFixture builds a model, a shown
 * table view and the custom header, and the header tests click inside that header's viewport. The
 * highlight test paints one cell into an image and reads a single pixel back. Each data function
 * supplies rows that its test fetches by column name and type.
 */
#include "testmain.h"

#include "grid/editablesqlmodel.h"
#include "grid/highlightdelegate.h"
#include "grid/loadingspinner.h"
#include "grid/tablecolumnheader.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QSignalSpy>
#include <QTableView>

namespace {

// A grid with the data tab's header over three columns.
struct HeaderFixture
{
    explicit HeaderFixture(bool sorting = false)
    {
        model.setHeaders({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("note")});
        // Row one has a null note and row two a text note, so the grid holds both a NULL cell and
        // plain values.
        model.setRows({{1, QStringLiteral("a"), QVariant()}, {2, QStringLiteral("b"), QStringLiteral("x")}});
        view.setModel(&model);
        // The view is the header's parent and also receives it through setHorizontalHeader, so the
        // fixture never deletes it.
        header = new TableColumnHeader(Qt::Horizontal, &view);
        // Three 120-pixel sections take 360 pixels of the 600-pixel-wide view.
        header->setDefaultSectionSize(120);
        header->setSectionsClickable(true);
        view.setHorizontalHeader(header);
        // With sorting on, a plain header press sorts; without, it selects the column.
        view.setSortingEnabled(sorting);
        view.resize(600, 300);
        view.show();
    }

    // Gives the section's rectangle in the header viewport's coordinates, which is what the clicks
    // use: its x is the position after any scroll, and it spans the full header height.
    QRect sectionRect(int logical) const
    {
        return QRect(header->sectionViewportPosition(logical), 0, header->sectionSize(logical), header->height());
    }

    // The model is declared before the view, so the view and its header are destroyed first, while
    // the model still exists.
    EditableSqlModel model;
    QTableView view;
    TableColumnHeader* header = nullptr;
};

} // namespace

class TestGridWidgets : public QObject
{
    Q_OBJECT

private slots:
    void headerPress_data();
    void headerPress();
    void headerHasRoomForTwoLines();
    void highlightMarksMatchingCells_data();
    void highlightMarksMatchingCells();
    void spinnerTurnsOnlyWhileShown();
};

// The four rows cross a press on the menu square or elsewhere with sorting turned on or off.
void TestGridWidgets::headerPress_data()
{
    QTest::addColumn<bool>("onMenuButton");
    QTest::addColumn<bool>("sorting");
    QTest::newRow("menu button square, selecting") << true << false;
    QTest::newRow("menu button square, sorting") << true << true;
    QTest::newRow("elsewhere in the section, selecting") << false << false;
    QTest::newRow("elsewhere in the section, sorting") << false << true;
}

void TestGridWidgets::headerPress()
{
    QFETCH(bool, onMenuButton);
    QFETCH(bool, sorting);

    HeaderFixture fixture(sorting);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.view));
    TableColumnHeader* header = fixture.header;
    // Kept so the test can show that a press on the menu square leaves the sort indicator where it
    // was.
    const int sortedBefore = header->sortIndicatorSection();
    QSignalSpy menu(header, &TableColumnHeader::menuButtonClicked);

    const QRect section = fixture.sectionRect(1);
    // Fifteen pixels in from the section's left edge, at mid height, lies well off the menu
    // square, which sits at the right end of the section.
    const QPoint at = onMenuButton ? TableColumnHeader::menuButtonRect(section).center()
                                   : QPoint(section.left() + 15, section.center().y());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);

    if (onMenuButton) {
        QCOMPARE(menu.count(), 1);
        QCOMPARE(menu.at(0).at(0).toInt(), 1);
        // The second argument of the signal is the press point mapped to global coordinates.
        QCOMPARE(menu.at(0).at(1).toPoint(), header->viewport()->mapToGlobal(at));
        QCOMPARE(header->sortIndicatorSection(), sortedBefore);
        // With sorting off, a plain press would have selected the column; the menu square must
        // not.
        QVERIFY(fixture.view.selectionModel()->selectedIndexes().isEmpty());
    } else {
        QCOMPARE(menu.count(), 0);
        if (sorting)
            QCOMPARE(header->sortIndicatorSection(), 1);
        else
            QVERIFY(fixture.view.selectionModel()->isColumnSelected(1, QModelIndex()));
    }
}

void TestGridWidgets::headerHasRoomForTwoLines()
{
    HeaderFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.view));
    // The header is 42 pixels tall even though each name fits on one line.
    QCOMPARE(fixture.header->height(), 42);
    // The square sits 5 pixels below the top and ends 6 before the right edge.
    QCOMPARE(TableColumnHeader::menuButtonRect(QRect(100, 0, 120, 42)), QRect(194, 5, 20, 20));
}

void TestGridWidgets::highlightMarksMatchingCells_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("marked");

    QTest::newRow("inside the text, other case") << QVariant(QStringLiteral("xaby")) << "AB" << true;
    QTest::newRow("not contained") << QVariant(QStringLiteral("xaby")) << "zz" << false;
    // A null cell counts as containing the word null.
    QTest::newRow("NULL found as null") << QVariant() << "null" << true;
    // An empty filter, though contained in every text, marks nothing.
    QTest::newRow("no filter") << QVariant(QStringLiteral("xaby")) << "" << false;
}

void TestGridWidgets::highlightMarksMatchingCells()
{
    QFETCH(QVariant, value);
    QFETCH(QString, filter);
    QFETCH(bool, marked);

    EditableSqlModel model;
    model.setHeaders({QStringLiteral("c")});
    model.setRows({{value}});
    HighlightDelegate delegate;
    delegate.setFilterText(filter);

    QImage image(60, 20, QImage::Format_ARGB32);
    // A white fill fails the yellow test on blue, so only a mark painted by the delegate can pass
    // it.
    image.fill(Qt::white);
    {
        // The painter lives in its own scope so that painting has ended before the pixel is read.
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        delegate.paint(&painter, option, model.index(0, 0));
    }
    // A corner pixel lies outside any text.
    const QColor corner = image.pixelColor(58, 1);
    // Yellow here means red and green above 200 and blue below 150.
    const bool yellow = corner.red() > 200 && corner.green() > 200 && corner.blue() < 150;
    QCOMPARE(yellow, marked);
}

void TestGridWidgets::spinnerTurnsOnlyWhileShown()
{
    LoadingSpinner spinner;
    QCOMPARE(spinner.size(), QSize(48, 48));
    spinner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spinner));
    // Waits until the spinner's timer has moved the angle at least once.
    QTRY_VERIFY(spinner.angle() != 0);
    // The angle moves only in steps of 8.
    QCOMPARE(spinner.angle() % 8, 0);

    spinner.hide();
    const int stopped = spinner.angle();
    // No change over 100 ms after hide shows that the turning stopped with the widget.
    QTest::qWait(100);
    QCOMPARE(spinner.angle(), stopped);
}

PELVOR_TEST_MAIN(TestGridWidgets)
#include "tst_gridwidgets.moc"
