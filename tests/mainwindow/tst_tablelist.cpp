/*
 * Tests the table list's formatting helpers and its widget. Byte counts and update times are
 * formatted as text, a row's cells are filled or refreshed from one statistics list, and fixed
 * column widths are applied. The widget's shift-wheel scrolling and copy/paste key callbacks are
 * also checked. Each `_data` slot feeds rows to the test of the same name. The formatting checks
 * are repeated under a German default locale so a locale-dependent decimal comma would show up.
 * The scrolling test shows its widget on screen so that both scroll bars have a real range.
 */
#include "testmain.h"

#include "mainwindow/tablelistformat.h"
#include "mainwindow/tablelistwidget.h"

#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

class TestTableList : public QObject
{
    Q_OBJECT

private slots:
    void dataLength_data();
    void dataLength();
    void updateTime_data();
    void updateTime();
    void textsIgnoreTheLocale();

    void rowFromStatistics();
    void updateKeepsMissingEngineAndComment();
    void columnWidths();

    void shiftWheelScrollsSideways_data();
    void shiftWheelScrollsSideways();
    void copyAndPasteKeysRunTheCallbacks();
};

void TestTableList::dataLength_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    // Counts below 1024 stay whole bytes with no decimals; from 1024 up the value is divided by
    // 1024 per unit and printed with two decimals.
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("largest byte count") << qint64(1023) << "1023 B";
    QTest::newRow("one KB") << qint64(1024) << "1.00 KB";
    QTest::newRow("one and a half KB") << qint64(1536) << "1.50 KB";
    QTest::newRow("16 KB") << qint64(16384) << "16.00 KB";
    // 1048575 / 1024 = 1023.999..., which rounds to 1024.00 at two decimals but stays in KB,
    // because the unit changes only at exactly 1048576.
    QTest::newRow("largest KB") << qint64(1048575) << "1024.00 KB";
    QTest::newRow("one MB") << qint64(1048576) << "1.00 MB";
    QTest::newRow("largest MB") << qint64(1073741823) << "1024.00 MB";
    QTest::newRow("one GB") << qint64(1073741824) << "1.00 GB";
    // GB is the largest unit: 5 * 1024 GB prints as 5120.00 GB rather than moving to a larger
    // unit.
    QTest::newRow("5 TB in GB") << qint64(5) * 1024 * 1073741824 << "5120.00 GB";
}

void TestTableList::dataLength()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatTableDataLength(bytes), text);
}

void TestTableList::updateTime_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    // A null variant is the only input shown as "N/A". Parseable text loses a 'T' separator and
    // any fractional seconds. Text that does not parse, including impossible days and hours, is
    // expected back unchanged.
    QTest::newRow("NULL") << QVariant() << "N/A";
    QTest::newRow("server date") << QVariant(QStringLiteral("2024-03-05 07:08:09")) << "2024-03-05 07:08:09";
    QTest::newRow("ISO with T") << QVariant(QStringLiteral("2024-03-05T07:08:09")) << "2024-03-05 07:08:09";
    QTest::newRow("ISO with milliseconds") << QVariant(QStringLiteral("2024-03-05T07:08:09.250"))
                                           << "2024-03-05 07:08:09";
    QTest::newRow("leap day") << QVariant(QStringLiteral("2024-02-29 23:59:59")) << "2024-02-29 23:59:59";
    QTest::newRow("no such day") << QVariant(QStringLiteral("2023-02-29 10:00:00")) << "2023-02-29 10:00:00";
    QTest::newRow("no such hour") << QVariant(QStringLiteral("2024-03-05 24:00:01")) << "2024-03-05 24:00:01";
    QTest::newRow("zero date") << QVariant(QStringLiteral("0000-00-00 00:00:00")) << "0000-00-00 00:00:00";
    QTest::newRow("digits out of place") << QVariant(QStringLiteral("2024-3-5 7:08:09")) << "2024-3-5 7:08:09";
    QTest::newRow("no date") << QVariant(QStringLiteral("yesterday")) << "yesterday";
    // An empty string gives empty text, not "N/A", so only a null variant counts as missing.
    QTest::newRow("empty text") << QVariant(QString()) << "";
}

void TestTableList::updateTime()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(formatTableUpdateTime(value), text);
}

void TestTableList::textsIgnoreTheLocale()
{
    // A default-constructed QLocale captures the current default. It is restored before any
    // QCOMPARE, because a failing comparison returns early and would otherwise leave German as the
    // default for later tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString size = formatTableDataLength(1536);
    // 1536 * 1048576 bytes is 1.5 GB; a German format would print "1,50", so the expected "1.50"
    // proves the decimal point is fixed.
    const QString large = formatTableDataLength(qint64(1536) * 1048576);
    const QString time = formatTableUpdateTime(QStringLiteral("2024-03-05 07:08:09"));
    QLocale::setDefault(previous);

    QCOMPARE(size, QStringLiteral("1.50 KB"));
    QCOMPARE(large, QStringLiteral("1.50 GB"));
    QCOMPARE(time, QStringLiteral("2024-03-05 07:08:09"));
}

void TestTableList::rowFromStatistics()
{
    // The cells are ordered name, row count, data length, engine, update time, comment, matching
    // the column constants checked below.
    QTableWidget list(1, TableListColumnCount);
    const QVariantList cells = {QStringLiteral("orders"), qint64(42), qint64(16384), QStringLiteral("InnoDB"),
                                QStringLiteral("2024-03-05 07:08:09"), QStringLiteral("customer orders")};
    setTableListRow(&list, 0, cells, QIcon());

    QCOMPARE(list.item(0, TableListNameColumn)->text(), QStringLiteral("orders"));
    QCOMPARE(list.item(0, TableListRowsColumn)->text(), QStringLiteral("42"));
    QCOMPARE(list.item(0, TableListDataLengthColumn)->text(), QStringLiteral("16.00 KB"));
    QCOMPARE(list.item(0, TableListEngineColumn)->text(), QStringLiteral("InnoDB"));
    QCOMPARE(list.item(0, TableListModifiedColumn)->text(), QStringLiteral("2024-03-05 07:08:09"));
    QCOMPARE(list.item(0, TableListCommentColumn)->text(), QStringLiteral("customer orders"));
    QCOMPARE(list.item(0, TableListCommentColumn)->toolTip(), QStringLiteral("customer orders"));
    // Both numeric columns are expected to be right-aligned and vertically centred.
    QCOMPARE(Qt::Alignment(list.item(0, TableListRowsColumn)->textAlignment()), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(Qt::Alignment(list.item(0, TableListDataLengthColumn)->textAlignment()),
             Qt::AlignRight | Qt::AlignVCenter);

    // A view: no row count, no engine, no size.
    setTableListRow(&list, 0, {QStringLiteral("v"), QVariant(), QVariant(), QVariant(), QVariant(), QString()},
                    QIcon());
    // Refilling the same row replaces every cell. A null row count or engine gives empty text,
    // while a null size is still formatted (as zero bytes) and a null time becomes "N/A".
    QCOMPARE(list.item(0, TableListRowsColumn)->text(), QString());
    QCOMPARE(list.item(0, TableListEngineColumn)->text(), QString());
    QCOMPARE(list.item(0, TableListDataLengthColumn)->text(), QStringLiteral("0 B"));
    QCOMPARE(list.item(0, TableListModifiedColumn)->text(), QStringLiteral("N/A"));
}

void TestTableList::updateKeepsMissingEngineAndComment()
{
    QTableWidget list(1, TableListColumnCount);
    // Only the name item exists before the update, so the test can see which items the update
    // creates.
    list.setItem(0, TableListNameColumn, new QTableWidgetItem(QStringLiteral("t")));
    const QVariantList cells = {QStringLiteral("t"), qint64(7), qint64(2048), QStringLiteral("InnoDB"),
                                QVariant(), QStringLiteral("note")};
    // Unlike setTableListRow, the update takes no icon and works on a row that already exists.
    updateTableListRow(&list, 0, cells);

    QCOMPARE(list.item(0, TableListRowsColumn)->text(), QStringLiteral("7"));
    QCOMPARE(list.item(0, TableListDataLengthColumn)->text(), QStringLiteral("2.00 KB"));
    QCOMPARE(list.item(0, TableListModifiedColumn)->text(), QStringLiteral("N/A"));
    // Without existing items, the engine and comment cells stay absent, while row count, size and
    // time are created.
    QVERIFY(!list.item(0, TableListEngineColumn));
    QVERIFY(!list.item(0, TableListCommentColumn));

    // Once engine and comment items exist, the same update overwrites their text; the comment's
    // tooltip follows its new text.
    list.setItem(0, TableListEngineColumn, new QTableWidgetItem(QStringLiteral("MyISAM")));
    list.setItem(0, TableListCommentColumn, makeTableListItem(QStringLiteral("old")));
    updateTableListRow(&list, 0, cells);
    QCOMPARE(list.item(0, TableListEngineColumn)->text(), QStringLiteral("InnoDB"));
    QCOMPARE(list.item(0, TableListCommentColumn)->text(), QStringLiteral("note"));
    QCOMPARE(list.item(0, TableListCommentColumn)->toolTip(), QStringLiteral("note"));
}

void TestTableList::columnWidths()
{
    QTableWidget list(0, TableListColumnCount);
    // Stretching is turned on first so the test can see that applying the widths turns it off.
    list.horizontalHeader()->setStretchLastSection(true);
    applyTableListColumnWidths(&list);
    QVERIFY(!list.horizontalHeader()->stretchLastSection());
    // Widths in column order; together they add up to 708 pixels.
    const QList<int> expected = {220, 72, 88, 68, 140, 120};
    for (int column = 0; column < TableListColumnCount; ++column) {
        QCOMPARE(list.columnWidth(column), expected.at(column));
        QCOMPARE(list.horizontalHeader()->sectionResizeMode(column), QHeaderView::Interactive);
    }

    // A table whose column count differs from TableListColumnCount is expected to keep its own
    // width of 33.
    QTableWidget narrow(0, 3);
    narrow.setColumnWidth(0, 33);
    applyTableListColumnWidths(&narrow);
    // A null table is passed only to check that the call returns without touching anything.
    applyTableListColumnWidths(nullptr);
    QCOMPARE(narrow.columnWidth(0), 33);
}

void TestTableList::shiftWheelScrollsSideways_data()
{
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("horizontalChange");
    QTest::addColumn<bool>("verticalMoved");

    // One wheel notch is 120 units of angle delta. With Shift held, the vertical delta moves the
    // horizontal bar the opposite way: -120 (down) moves right by 120.
    QTest::newRow("shift, one notch down") << QPoint(0, -120) << int(Qt::ShiftModifier) << 120 << false;
    QTest::newRow("shift, one notch up") << QPoint(0, 120) << int(Qt::ShiftModifier) << -120 << false;
    // A delta that already arrives horizontal is expected to move the bar the same way: -120 moves
    // right by 120.
    QTest::newRow("shift turned into a horizontal delta") << QPoint(-120, 0) << int(Qt::ShiftModifier) << 120 << false;
    // Without Shift the horizontal bar stays put. The vertical step depends on scroll settings, so
    // only whether it moved is checked.
    QTest::newRow("wheel alone scrolls down") << QPoint(0, -120) << int(Qt::NoModifier) << 0 << true;
}

void TestTableList::shiftWheelScrollsSideways()
{
    QFETCH(QPoint, angleDelta);
    QFETCH(int, modifiers);
    QFETCH(int, horizontalChange);
    QFETCH(bool, verticalMoved);

    TableListWidget list;
    list.setColumnCount(TableListColumnCount);
    // 200 rows and 708 pixels of columns in a 200 by 200 window leave both bars room to move in
    // either direction from 300 and 20.
    list.setRowCount(200);
    applyTableListColumnWidths(&list);
    list.resize(200, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.horizontalScrollBar()->setValue(300);
    list.verticalScrollBar()->setValue(20);

    const QPointF position(50, 50);
    // The event goes to the viewport, where a scroll area receives its wheel events.
    QWheelEvent event(position, list.viewport()->mapToGlobal(position), QPoint(), angleDelta, Qt::NoButton,
                      Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &event);

    QCOMPARE(list.horizontalScrollBar()->value(), 300 + horizontalChange);
    QCOMPARE(list.verticalScrollBar()->value() != 20, verticalMoved);
}

void TestTableList::copyAndPasteKeysRunTheCallbacks()
{
    TableListWidget list;
    list.setColumnCount(1);
    list.setRowCount(2);
    list.setItem(0, 0, new QTableWidgetItem(QStringLiteral("a")));
    list.setItem(1, 0, new QTableWidgetItem(QStringLiteral("b")));

    int copies = 0;
    int pastes = 0;
    // The counters are captured by reference; both callables are locals that stay alive across
    // every key press below.
    TableListCallback copy = [&copies] { ++copies; };
    TableListCallback paste = [&pastes] { ++pastes; };

    // Without callables the keys do what the table does by itself.
    QTest::keyClick(&list, Qt::Key_V, Qt::ControlModifier);
    // With no callback set, Ctrl+V must not reach the paste counter.
    QCOMPARE(pastes, 0);

    // The callback is set by property name with a pointer to the callable.
    TableListWidget::setCallback(&list, "copyCallback", &copy);
    TableListWidget::setCallback(&list, "pasteCallback", &paste);

    // Copy needs a selection; paste does not.
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    // No item is selected yet, so Ctrl+C does not run the copy callback.
    QCOMPARE(copies, 0);
    QTest::keyClick(&list, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(pastes, 1);

    list.item(1, 0)->setSelected(true);
    // Ctrl+Shift+C also counts as copy once a selection exists, while a plain C does not.
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(copies, 1);
    QTest::keyClick(&list, Qt::Key_C);
    QCOMPARE(copies, 1);

    // An empty callable counts as none.
    TableListCallback empty;
    // Replacing the paste callable with an empty one leaves the count at 1 after another Ctrl+V.
    TableListWidget::setCallback(&list, "pasteCallback", &empty);
    QTest::keyClick(&list, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(pastes, 1);
}

PELVOR_TEST_MAIN(TestTableList)
#include "tst_tablelist.moc"
