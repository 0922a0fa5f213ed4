/*
 * Tests WheelEventFilter, installed on the application, against a tall scrolling page. Wheel
 * notches are injected through the window system interface, so the full delivery path, including
 * application event filters, runs. One data-driven test shows the combo box takes the wheel
 * without the filter and the page scrolls with it. Other tests check that spin boxes and lists
 * keep the wheel, and call eventFilter directly to see which events it consumes.
 */
#include "testmain.h"

#include "widgets/wheeleventfilter.h"

#include <QComboBox>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

namespace {

// A tall page in a scroll area with a combo box, a spin box and a list at
// the top, the way dialogs and the table designer lay out their fields.
struct ScrollPage
{
    QScrollArea area;
    QComboBox* combo = nullptr;
    QSpinBox* spin = nullptr;
    QListWidget* list = nullptr;

    ScrollPage()
    {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        combo = new QComboBox;
        for (int i = 0; i < 5; ++i)
            combo->addItem(QStringLiteral("Item %1").arg(i));
        // Starting in the middle makes a one-step change to index 3 visible.
        combo->setCurrentIndex(2);
        spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        list = new QListWidget;
        for (int i = 0; i < 100; ++i)
            list->addItem(QStringLiteral("Row %1").arg(i));
        // With 100 rows in 80 pixels, the list has its own scroll range, separate from the page's.
        list->setFixedHeight(80);
        layout->addWidget(combo);
        layout->addWidget(spin);
        layout->addWidget(list);
        // Makes the page far taller than the 200-pixel viewport, so the outer scroll bar has a
        // maximum above zero.
        layout->addSpacing(3000);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.resize(300, 200);
        area.show();
    }
};

// One notch of the wheel turned towards the user ("scroll down") over the
// middle of `target`, delivered the way the window system delivers it.
void turnWheel(QWidget* target)
{
    QWidget* top = target->window();
    // handleWheelEvent takes a position in the top-level window, so the target's centre is mapped
    // into window coordinates.
    const QPoint local = target->mapTo(top, target->rect().center());
    QVERIFY(top->windowHandle());
    QWindowSystemInterface::handleWheelEvent(top->windowHandle(), QPointF(local),
                                             QPointF(top->mapToGlobal(local)), QPoint(),
                                             QPoint(0, -120));
    // Flushing and then processing events ensures the wheel has reached its widget before the
    // caller checks results.
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestWheelEventFilter : public QObject
{
    Q_OBJECT

private slots:
    void comboScrollsPageInstead_data();
    void comboScrollsPageInstead();
    void otherWidgetsKeepTheWheel();
    void otherEventsPassThrough();
};

void TestWheelEventFilter::comboScrollsPageInstead_data()
{
    QTest::addColumn<bool>("filtered");
    QTest::newRow("with the filter") << true;
    QTest::newRow("without the filter") << false;
}

void TestWheelEventFilter::comboScrollsPageInstead()
{
    QFETCH(bool, filtered);

    std::unique_ptr<WheelEventFilter> filter;
    if (filtered) {
        // The unique_ptr deletes the filter when the row ends, which also removes it from the
        // application's filters before the next row runs.
        filter = std::make_unique<WheelEventFilter>(qApp);
        qApp->installEventFilter(filter.get());
    }

    ScrollPage page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.area));
    QScrollBar* bar = page.area.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);

    turnWheel(page.combo);

    if (filtered) {
        QCOMPARE(page.combo->currentIndex(), 2);
        QVERIFY(bar->value() > 0);
    } else {
        // Without the filter the combo box takes the wheel: this is what the
        // filter exists to prevent.
        QCOMPARE(page.combo->currentIndex(), 3);
        QCOMPARE(bar->value(), 0);
    }
}

void TestWheelEventFilter::otherWidgetsKeepTheWheel()
{
    WheelEventFilter filter(qApp);
    qApp->installEventFilter(&filter);

    ScrollPage page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.area));

    // One notch down lowers the value from 50 to 49 with the default single step of 1.
    page.spin->setFocus();
    turnWheel(page.spin);
    QCOMPARE(page.spin->value(), 49);

    QScrollBar* listBar = page.list->verticalScrollBar();
    QCOMPARE(listBar->value(), 0);
    turnWheel(page.list->viewport());
    QVERIFY(listBar->value() > 0);
    // The list used the wheel, so the outer page must not have scrolled.
    QCOMPARE(page.area.verticalScrollBar()->value(), 0);
}

void TestWheelEventFilter::otherEventsPassThrough()
{
    // This filter is never installed; eventFilter is called directly.
    WheelEventFilter filter;
    QComboBox combo;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QVERIFY(!filter.eventFilter(&combo, &key));

    QObject plain;
    QWheelEvent wheel(QPointF(), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QVERIFY(!filter.eventFilter(&plain, &wheel));
    // A wheel event is accepted on construction, so this shows the filter left it untouched.
    QVERIFY(wheel.isAccepted());

    QWheelEvent onCombo(QPointF(), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
    QVERIFY(filter.eventFilter(&combo, &onCombo));
    // The combo's wheel event is consumed but left unaccepted; in the first test the page then
    // scrolls instead.
    QVERIFY(!onCombo.isAccepted());
}

PELVOR_TEST_MAIN(TestWheelEventFilter)
#include "tst_wheeleventfilter.moc"
