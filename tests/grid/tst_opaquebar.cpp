/*
 * Places an OpaqueBar with a button at the top of a window that has a style sheet, and reads
 * pixels from a grab of the window to check the bar's background and bottom border against the
 * window's colour. PaintCounter is an event filter that only counts paint events and returns
 * false, so each paint still reaches its widget.
 */
#include "testmain.h"

#include "grid/opaquebar.h"

#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <QToolButton>

// A bar paints its sheet's background itself, border and all, and a change
// of one of its controls paints nothing of what lies under it.
class TestOpaqueBar : public QObject
{
    Q_OBJECT

private slots:
    void paintsItsSheetAndHidesWhatIsUnder();
};

namespace {

class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

void TestOpaqueBar::paintsItsSheetAndHidesWhatIsUnder()
{
    QWidget window;
    // Without this attribute a plain QWidget does not paint its style-sheet background, and the
    // green read below the bar would be missing.
    window.setAttribute(Qt::WA_StyledBackground);
    window.setObjectName(QStringLiteral("window"));
    window.setStyleSheet(QStringLiteral("#window { background-color: #00ff00; }"
                                        "#bar { background-color: #123456; border-bottom: 2px solid #ff0000; }"));
    window.resize(300, 100);
    auto* bar = new OpaqueBar(&window);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setGeometry(0, 0, 300, 40);
    auto* layout = new QHBoxLayout(bar);
    auto* button = new QToolButton(bar);
    button->setText(QStringLiteral("Stop"));
    layout->addWidget(button);
    layout->addStretch();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage shot = window.grab().toImage();
    // At y 10 the pixel lies inside the 40-pixel bar, at y 39 it is on the last row, where the
    // 2-pixel bottom border lies, and at y 70 it is in the window below the bar.
    QCOMPARE(QColor(shot.pixel(250, 10)), QColor(QStringLiteral("#123456")));
    QCOMPARE(QColor(shot.pixel(250, 39)), QColor(QStringLiteral("#ff0000")));
    QCOMPARE(QColor(shot.pixel(250, 70)), QColor(QStringLiteral("#00ff00")));

    PaintCounter under;
    PaintCounter control;
    window.installEventFilter(&under);
    button->installEventFilter(&control);
    // Disabling the button makes it repaint.
    button->setEnabled(false);
    // Waiting for the button's paint first means the zero count on the window is checked only
    // after a repaint has happened.
    QTRY_VERIFY(control.paints > 0);
    QCOMPARE(under.paints, 0);
}

PELVOR_TEST_MAIN(TestOpaqueBar)
#include "tst_opaquebar.moc"
