#include "testmain.h"

#include "grid/kepthintscrollbar.h"

#include <QTest>
#include <QWidget>

// The kept hint must be what a plain scroll bar works out, after whatever
// may change it: a style sheet (on the bar or a parent), a font, the
// enabled state a rule may size by, the orientation.
class TestKeptHintScrollBar : public QObject
{
    Q_OBJECT

private slots:
    void hintFollowsWhatSizesTheBar();
};

void TestKeptHintScrollBar::hintFollowsWhatSizesTheBar()
{
    QWidget parent;
    QScrollBar plain(Qt::Vertical, &parent);
    KeptHintScrollBar kept(Qt::Vertical, &parent);
    parent.show();
    const auto compare = [&](const char* when) {
        for (int round = 0; round < 2; ++round)
            QVERIFY2(kept.sizeHint() == plain.sizeHint(), when);
    };
    compare("at first");
    parent.setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 12px; } QScrollBar:horizontal { height: 9px; }"));
    compare("under the parent's sheet");
    QCOMPARE(kept.sizeHint().width(), 12);
    parent.setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 20px; } QScrollBar:horizontal { height: 9px; }"));
    compare("under a new sheet");
    QCOMPARE(kept.sizeHint().width(), 20);
    for (QScrollBar* bar : {static_cast<QScrollBar*>(&kept), &plain})
        bar->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 16px; } "
                                          "QScrollBar:vertical:disabled { width: 6px; }"));
    compare("under its own sheet");
    QCOMPARE(kept.sizeHint().width(), 16);
    kept.setEnabled(false);
    plain.setEnabled(false);
    compare("disabled");
    QCOMPARE(kept.sizeHint().width(), 6);
    kept.setEnabled(true);
    plain.setEnabled(true);
    kept.setOrientation(Qt::Horizontal);
    plain.setOrientation(Qt::Horizontal);
    compare("turned");
    QCOMPARE(kept.sizeHint().height(), 9);
}

PELVOR_TEST_MAIN(TestKeptHintScrollBar)
#include "tst_kepthintscrollbar.moc"
