#include "testmain.h"

#include "grid/resultheaderview.h"

#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

// The Results view's header keeps each section's size by its text, and
// sizes a text of characters that are their own width from their
// advances: what it gives must be what a plain header works out (never
// narrower, at most the rounding of the advances or a kerning pair wider),
// for new texts at the same places, and after the font or the style sheet
// (with a font of its own for the sections) changes; so must the least size
// of a section.
class TestResultHeaderView : public QObject
{
    Q_OBJECT

private slots:
    void sizesFollowTextFontAndStyle_data();
    void sizesFollowTextFontAndStyle();
};

namespace {

const QString baseSheet = QStringLiteral("QHeaderView::section { padding: 4px; border: none; }");

// A view with the header under test and one with the view's own header,
// showing the same model.
struct Views
{
    QStandardItemModel model;
    QTableView cached;
    QTableView plain;

    Views()
    {
        cached.setHorizontalHeader(new ResultHeaderView(&cached));
        for (QTableView* view : {&cached, &plain}) {
            view->setStyleSheet(baseSheet);
            view->setModel(&model);
        }
    }

    void setNames(const QStringList& names)
    {
        model.clear();
        model.setHorizontalHeaderLabels(names);
    }

    // Each section as both headers size it, asked twice (the second time
    // from what the header under test kept).
    void compare(const char* when)
    {
        const int slack = 2;
        for (int round = 0; round < 2; ++round) {
            for (int section = 0; section < model.columnCount(); ++section) {
                const int width = cached.horizontalHeader()->sectionSizeHint(section);
                const int plainWidth = plain.horizontalHeader()->sectionSizeHint(section);
                const QString where = QStringLiteral("%1, section %2: %3 where a plain header gives %4")
                                          .arg(QLatin1String(when))
                                          .arg(section)
                                          .arg(width)
                                          .arg(plainWidth);
                QVERIFY2(width >= plainWidth && width <= plainWidth + slack, qPrintable(where));
            }
            // The least size a section may take, which the header under
            // test keeps rather than asking the style each time.
            QCOMPARE(cached.horizontalHeader()->minimumSectionSize(), plain.horizontalHeader()->minimumSectionSize());
            const QSize hint = cached.horizontalHeader()->sizeHint();
            const QSize plainHint = plain.horizontalHeader()->sizeHint();
            QCOMPARE(hint.height(), plainHint.height());
            QVERIFY2(hint.width() >= plainHint.width() && hint.width() <= plainHint.width() + slack, when);
        }
    }
};

} // namespace

void TestResultHeaderView::sizesFollowTextFontAndStyle_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("laterNames");

    QTest::newRow("latin") << QStringList{QStringLiteral("id"), QStringLiteral("a_rather_long_column_name")}
                           << QStringList{QStringLiteral("a_rather_long_column_name"), QStringLiteral("id")};
    QTest::newRow("quotes and marks") << QStringList{QStringLiteral("a`b'c\\d"), QStringLiteral("n\u0303o")}
                                      << QStringList{QStringLiteral("x"), QStringLiteral("a`b'c\\d"), QStringLiteral("WWWWWWWW")};
    QTest::newRow("other scripts") << QStringList{QStringLiteral("\u540d\u524d"), QStringLiteral("\u0627\u0633\u0645")}
                                   << QStringList{QStringLiteral("\u0627\u0633\u0645"), QString()};
}

void TestResultHeaderView::sizesFollowTextFontAndStyle()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, laterNames);

    Views views;
    views.setNames(names);
    views.compare("first names");
    // Other names at the same places.
    views.setNames(laterNames);
    views.compare("later names");

    const int before = views.cached.horizontalHeader()->sectionSizeHint(0);
    QFont larger = views.cached.horizontalHeader()->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    for (QTableView* view : {&views.cached, &views.plain})
        view->horizontalHeader()->setFont(larger);
    views.compare("larger font");
    QVERIFY(views.cached.horizontalHeader()->sectionSizeHint(0) > before);

    // A theme's new sheet.
    const int fontSized = views.cached.horizontalHeader()->sectionSizeHint(0);
    for (QTableView* view : {&views.cached, &views.plain})
        view->setStyleSheet(QStringLiteral("QHeaderView::section { padding: 20px; border: none; }"));
    views.compare("wider padding");
    QVERIFY(views.cached.horizontalHeader()->sectionSizeHint(0) > fontSized);

    // A sheet that measures the sections' texts in a font of its own.
    for (QTableView* view : {&views.cached, &views.plain})
        view->setStyleSheet(QStringLiteral("QHeaderView::section { padding: 4px; border: none; font-size: 23px; }"));
    views.compare("a font of the sheet's");
    views.setNames(names);
    views.compare("a font of the sheet's, first names again");
}

PELVOR_TEST_MAIN(TestResultHeaderView)
#include "tst_resultheaderview.moc"
