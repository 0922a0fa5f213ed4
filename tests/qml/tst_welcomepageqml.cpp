/*
 * Drives the QML welcome page in a real QQuickView and checks its texts, card click signals,
 * column layout, card icons, hover feedback and theme tracking. openPage builds a Page: a
 * QmlFixture that supplies the engine and theme, a ConnectionManager that the optional
 * AppController is built against, and the view. Every test opens a fresh page and reaches items by
 * objectName through Page::find. Because init turns every warning into a failure, a test that
 * expects a warning must register it with ignoreMessage before the action that emits it.
 */
#include "testmain.h"

#include "app/appcontroller.h"
#include "core/connectionmanager.h"
#include "fakethemeservice.h"
#include "qmlfixture.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

namespace {

const QUrl pageUrl(QStringLiteral("qrc:/src/qml/WelcomeWidget.qml"));

// The page in a view of its own, sized like the main window's central area.
struct Page
{
    // Members are destroyed in reverse order, so the view goes before the app, the app before the
    // store it points to, and the fixture's engine last, after the view that uses it.
    QmlFixture fixture;
    ConnectionManager store;
    std::unique_ptr<AppController> app;
    std::unique_ptr<QQuickView> view;

    QQuickItem* root() const { return view->rootObject(); }
    QQuickItem* find(const QString& name) const { return root()->findChild<QQuickItem*>(name); }
};

// Returns null if the QML fails to load, after printing each error, or if the window is never
// exposed, so every caller QVERIFYs the result. The App property and any theme service must be in
// place before setSource so the first bindings already see them.
std::unique_ptr<Page> openPage(bool withApp, const QSize& size = QSize(1000, 700), QObject* themeService = nullptr)
{
    auto page = std::make_unique<Page>();
    if (withApp) {
        page->app = std::make_unique<AppController>(nullptr, &page->store);
        page->fixture.engine().rootContext()->setContextProperty(QStringLiteral("App"), page->app.get());
    }
    if (themeService)
        page->fixture.setThemeService(themeService);
    page->view = std::make_unique<QQuickView>(&page->fixture.engine(), nullptr);
    // With this mode the resize below also resizes the root item, which the column width checks
    // rely on.
    page->view->setResizeMode(QQuickView::SizeRootObjectToView);
    page->view->setSource(pageUrl);
    if (page->view->status() != QQuickView::Ready) {
        for (const QQmlError& error : page->view->errors())
            qWarning("%s", qPrintable(error.toString()));
        return nullptr;
    }
    page->view->resize(size);
    page->view->show();
    if (!QTest::qWaitForWindowExposed(page->view.get()))
        return nullptr;
    return page;
}

// Scene coordinates equal view coordinates here because the root item fills the view, so the point
// can go straight to QTest mouse calls.
QPoint centreOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

class TestWelcomePageQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void versionLine_data();
    void versionLine();
    void texts();
    void cardsRaiseTheirSignal_data();
    void cardsRaiseTheirSignal();
    void columnWidth_data();
    void columnWidth();
    void cardIcons_data();
    void cardIcons();
    void hoverLiftsCard();
    void followsTheme();
};

void TestWelcomePageQml::initTestCase()
{
    // Fixes the Quick Controls style once, before any view is created, so the results do not
    // depend on the platform style.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void TestWelcomePageQml::init()
{
    // The pattern matches every message, so any qWarning, including a QML binding error, fails the
    // running test unless it was declared with ignoreMessage.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestWelcomePageQml::versionLine_data()
{
    QTest::addColumn<bool>("withApp");
    QTest::addColumn<QString>("text");
    // Without the App context property the page still loads but shows only the "v" prefix.
    QTest::newRow("application object") << true << "v1.0.9";
    QTest::newRow("no application object") << false << "v";
}

void TestWelcomePageQml::versionLine()
{
    QFETCH(bool, withApp);
    QFETCH(QString, text);
    auto page = openPage(withApp);
    QVERIFY(page);
    QCOMPARE(page->find("versionText")->property("text").toString(), text);
}

void TestWelcomePageQml::texts()
{
    auto page = openPage(true);
    QVERIFY(page);
    QCOMPARE(page->find("titleText")->property("text").toString(), QStringLiteral("Pelvor"));
    QCOMPARE(page->find("subtitleText")->property("text").toString(),
             QStringLiteral("Native database management, compact and powerful."));
    // The footer wording is not pinned, only that it has some text.
    QVERIFY(!page->find("footerText")->property("text").toString().isEmpty());
    QQuickItem* icon = page->find("appIcon");
    QCOMPARE(icon->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(icon->size(), QSizeF(80, 80));

    const struct { const char* card; const char* title; const char* desc; } cards[] = {
        {"newConnectionCard", "New Connection", "Start a fresh database session."},
        {"importConnectionsCard", "Import Connections", "Reload existing setup connections."},
        {"exportConnectionsCard", "Export Connections", "Backup your connections to a file."},
    };
    for (const auto& c : cards) {
        QQuickItem* card = page->find(QString::fromLatin1(c.card));
        QVERIFY2(card, c.card);
        QCOMPARE(card->property("title").toString(), QString::fromUtf8(c.title));
        QCOMPARE(card->property("desc").toString(), QString::fromUtf8(c.desc));
        // Every card has the same 225 by 130 size, which columnWidth also uses to work out the row
        // width.
        QCOMPARE(card->size(), QSizeF(225, 130));
    }
}

void TestWelcomePageQml::cardsRaiseTheirSignal_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QPointF>("where"); // fraction of the card's size
    QTest::addColumn<int>("expected");  // 0 new, 1 import, 2 export

    // Points are fractions of the card's size, so (0.03, 0.95) on a 225 by 130 card clicks at
    // about (6.75, 123.5) near the bottom-left corner, checking that the whole card is clickable
    // and not only its text.
    QTest::newRow("new, centre") << "newConnectionCard" << QPointF(0.5, 0.5) << 0;
    QTest::newRow("new, margin") << "newConnectionCard" << QPointF(0.03, 0.95) << 0;
    QTest::newRow("import, title") << "importConnectionsCard" << QPointF(0.5, 0.25) << 1;
    QTest::newRow("export, description") << "exportConnectionsCard" << QPointF(0.3, 0.7) << 2;
}

void TestWelcomePageQml::cardsRaiseTheirSignal()
{
    QFETCH(QString, card);
    QFETCH(QPointF, where);
    QFETCH(int, expected);

    auto page = openPage(true);
    QVERIFY(page);
    // The spies are ordered to match the expected column: index 0 new, 1 import, 2 export.
    QSignalSpy spies[] = {
        QSignalSpy(page->root(), SIGNAL(newConnectionRequested())),
        QSignalSpy(page->root(), SIGNAL(importConnectionRequested())),
        QSignalSpy(page->root(), SIGNAL(exportConnectionRequested())),
    };
    QQuickItem* item = page->find(card);
    QVERIFY(item);
    const QPoint point = item->mapToScene(QPointF(item->width() * where.x(), item->height() * where.y())).toPoint();
    QTest::mouseClick(page->view.get(), Qt::LeftButton, Qt::NoModifier, point);

    // Exactly one signal must fire, and only once; a click that also reaches a neighbouring card
    // fails here.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(spies[i].count(), i == expected ? 1 : 0);
}

void TestWelcomePageQml::columnWidth_data()
{
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<qreal>("columnWidth");
    // The expectations fit the smaller of 800 and the view width minus 80: 880 gives 800, 600
    // gives 520.
    QTest::newRow("wide") << 1400 << qreal(800);
    QTest::newRow("exactly 880") << 880 << qreal(800);
    QTest::newRow("600") << 600 << qreal(520);
}

void TestWelcomePageQml::columnWidth()
{
    QFETCH(int, viewWidth);
    QFETCH(qreal, columnWidth);
    auto page = openPage(true, QSize(viewWidth, 700));
    QVERIFY(page);
    QQuickItem* column = page->find("mainColumn");
    // QTRY because the layout can settle after the window is shown.
    QTRY_COMPARE(column->width(), columnWidth);
    // Centred in the view, and the cards row centred in the column.
    QCOMPARE(column->x(), (viewWidth - columnWidth) / 2);
    QQuickItem* row = page->find("cardsRow");
    // Three 225-wide cards and two 24-pixel gaps give 723.
    QCOMPARE(row->width(), qreal(3 * 225 + 2 * 24));
    // At 600 the column is 520, narrower than the 723-wide row, so the centring check is skipped.
    if (columnWidth >= row->width()) {
        // Layouts place items on whole pixels.
        const qreal centre = row->mapToScene(QPointF(row->width() / 2, 0)).x();
        QVERIFY2(qAbs(centre - viewWidth / 2.0) <= 1.0, qPrintable(QString::number(centre)));
    }
}

void TestWelcomePageQml::cardIcons_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("iconShown");

    QTest::newRow("new connection") << "qrc:/icons/new_connection.svg" << true;
    QTest::newRow("import") << "qrc:/icons/import.svg" << true;
    QTest::newRow("export") << "qrc:/icons/export.svg" << true;
    // A missing resource and an empty source must both fall back to the circle.
    QTest::newRow("missing resource") << "qrc:/icons/no_such_icon.svg" << false;
    QTest::newRow("empty") << "" << false;
}

void TestWelcomePageQml::cardIcons()
{
    QFETCH(QString, icon);
    QFETCH(bool, iconShown);

    auto page = openPage(true);
    QVERIFY(page);
    QQuickItem* card = page->find("newConnectionCard");
    // The warnings come from loading after setProperty, so they must be registered first or
    // failOnWarning fails the test.
    if (icon.contains(QLatin1String("no_such"))) {
        // Both images of the card (the drawn one and the probe) report it.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot open.*no_such_icon")));
    }
    card->setProperty("icon", icon);

    QQuickItem* image = card->findChild<QQuickItem*>("cardIcon");
    QQuickItem* circle = card->findChild<QQuickItem*>("cardFallback");
    QVERIFY(image && circle);
    // Exactly one mark stands before the title.
    QTRY_COMPARE(image->isVisible(), iconShown);
    QCOMPARE(circle->isVisible(), !iconShown);
}

void TestWelcomePageQml::hoverLiftsCard()
{
    auto page = openPage(true);
    QVERIFY(page);
    QObject* theme = page->fixture.theme();
    QQuickItem* card = page->find("importConnectionsCard");
    const QColor deep = theme->property("bgDeep").value<QColor>();
    const QColor base = theme->property("bgBase").value<QColor>();
    const QColor surface = theme->property("bgSurface").value<QColor>();
    QCOMPARE(card->property("color").value<QColor>(), deep);

    // Starting at (5, 5), outside the card, makes the next move a real enter.
    QTest::mouseMove(page->view.get(), QPoint(5, 5));
    QTest::mouseMove(page->view.get(), centreOf(card));
    // The border colour is compared at once, while the background colour and the 3-pixel lift are
    // polled with QTRY because they change over time.
    QCOMPARE(QmlFixture::color(card, QStringLiteral("border.color")), surface);
    QTRY_COMPARE(card->property("color").value<QColor>(), base);
    QTRY_COMPARE(QmlFixture::eval(card, QStringLiteral("transform[0].y")).toReal(), qreal(-3));

    // Leaving the card must undo all three changes.
    QTest::mouseMove(page->view.get(), QPoint(5, 5));
    QCOMPARE(QmlFixture::color(card, QStringLiteral("border.color")), base);
    QTRY_COMPARE(card->property("color").value<QColor>(), deep);
    QTRY_COMPARE(QmlFixture::eval(card, QStringLiteral("transform[0].y")).toReal(), qreal(0));
}

void TestWelcomePageQml::followsTheme()
{
    FakeThemeService service(true);
    auto page = openPage(true, QSize(1000, 700), &service);
    QVERIFY(page);
    QQuickItem* title = page->find("titleText");
    QCOMPARE(title->property("color").value<QColor>(), QColor("#ffffff"));
    // The title colour follows the switch immediately, while the card colour is polled with QTRY.
    service.setIsDark(false);
    QCOMPARE(title->property("color").value<QColor>(), QColor("#1e1e1e"));
    QTRY_COMPARE(page->find("newConnectionCard")->property("color").value<QColor>(), QColor("#f0f0f0"));
    // Tears the page down explicitly while the theme service it was given is still alive.
    page.reset();
}

PELVOR_TEST_MAIN(TestWelcomePageQml)
#include "tst_welcomepageqml.moc"
