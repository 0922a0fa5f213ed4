/*
 * Checks the SVG icon resources and how the theme uses them. Each name in kIcons must load as a
 * 24-unit drawing that shows visible pixels at 12, 16 and 24 px and through themedIcon under the
 * light theme. The two .png names in the application style sheet must hold the same bytes as their
 * SVG drawings and still render. That sheet's images must visibly change a combo box and a
 * closable tab bar. cleanup sets the dark theme back after every test function.
 */
#include "testmain.h"

#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QComboBox>
#include <QTabBar>
#include <QVBoxLayout>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSvgRenderer>
#include <QTabWidget>

namespace {

// Each name becomes one drawnIcon row with the path ":/icons/<name>.svg".
const char* const kIcons[] = {
    "add", "app_icon", "apply", "cancel", "check_small", "chevron_down", "chevron_down_dark",
    "chevron_down_small", "chevron_left_dark", "chevron_right", "chevron_right_dark",
    "chevron_right_small", "chevron_up", "clear_sort", "close", "connect", "connection",
    "connection_active", "connection_default", "database", "database_active", "database_add",
    "delete", "diagram", "disconnect", "down", "dump", "edit", "execute", "explain", "export",
    "export_dark", "eye", "eye_off", "first", "folder", "import", "info", "insert", "key", "last",
    "new", "new_connection", "new_query", "next", "open", "paste", "prev", "query",
    "radio_checked", "refresh", "rename", "run", "save", "search", "settings", "spinner",
    "stop_red", "table", "table_active", "theme_toggle", "up",
};

// Counts pixels that are more than faintly visible.
int visiblePixels(const QImage& image)
{
    // Converting to ARGB32 lets qAlpha read the real alpha whatever the source format. The
    // threshold of 100 out of 255 ignores faint antialiased edges.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) >= 100)
                ++count;
    return count;
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void drawnIcon_data();
    void drawnIcon();
    void styleSheetNames_data();
    void styleSheetNames();
    void styleSheetDrawsThem_data();
    void styleSheetDrawsThem();
};

void TestIcons::cleanup()
{
    // drawnIcon switches to the light theme, so the dark theme is restored here for later tests.
    setDarkThemeActive(true);
}

void TestIcons::drawnIcon_data()
{
    QTest::addColumn<QString>("path");
    for (const char* name : kIcons)
        QTest::newRow(name) << QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name));
}

// Every icon the program names is in the resources, is a 24-unit drawing,
// and shows something in both themes at the sizes the widgets use.
void TestIcons::drawnIcon()
{
    QFETCH(QString, path);

    QVERIFY2(QFile::exists(path), qPrintable(path));
    QSvgRenderer renderer(path);
    QVERIFY(renderer.isValid());
    // The view box must be exactly 0,0 to 24,24.
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 24, 24));

    for (int size : {12, 16, 24}) {
        const QPixmap plain = QIcon(path).pixmap(QSize(size, size), 1.0);
        QCOMPARE(plain.size(), QSize(size, size));
        // The minimum is half the side in pixels: 6 at 12 px, 8 at 16 px and 12 at 24 px.
        QVERIFY2(visiblePixels(plain.toImage()) >= size / 2,
                 qPrintable(QStringLiteral("%1 nearly empty at %2 px").arg(path).arg(size)));
    }

    setDarkThemeActive(false);
    // The themed icon is expected to carry 7 pixmap sizes. At 16x16 with a device pixel ratio of
    // 2.0 it must show at least 16 visible pixels.
    const QIcon light = themedIcon(path, 16);
    QCOMPARE(light.availableSizes().size(), 7);
    QVERIFY(visiblePixels(light.pixmap(QSize(16, 16), 2.0).toImage()) >= 16);
}

void TestIcons::styleSheetNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("drawing");
    QTest::newRow("down arrow") << ":/icons/down_arrow.png" << ":/icons/chevron_down_small.svg";
    QTest::newRow("close") << ":/icons/close.png" << ":/icons/close.svg";
}

// The two names the application style sheet uses load as images and show
// the drawing they stand for.
void TestIcons::styleSheetNames()
{
    QFETCH(QString, path);
    QFETCH(QString, drawing);

    QVERIFY(QFile::exists(path));
    QFile alias(path);
    QFile original(drawing);
    QVERIFY(alias.open(QIODevice::ReadOnly));
    QVERIFY(original.open(QIODevice::ReadOnly));
    // Each .png alias must contain the very bytes of its SVG drawing, and loading it by that name
    // must still give a non-empty image.
    QCOMPARE(alias.readAll(), original.readAll());

    const QPixmap pixmap(path);
    QVERIFY(!pixmap.isNull());
    const QImage fromIcon = QIcon(path).pixmap(QSize(12, 12), 1.0).toImage();
    QVERIFY(!fromIcon.isNull());
    QVERIFY(visiblePixels(fromIcon) > 0);
}

void TestIcons::styleSheetDrawsThem_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

// A combo box and a closable tab bar under the application style sheet look
// different from the same widgets whose sheet names a missing image: the
// arrow and the close mark are drawn.
void TestIcons::styleSheetDrawsThem()
{
    QFETCH(bool, dark);

    ThemeManager* manager = ThemeManager::instance();
    manager->setIsDark(dark);
    manager->applyTheme(qApp);
    const QString sheet = qApp->styleSheet();
    QVERIFY(sheet.contains(QStringLiteral(":/icons/down_arrow.png")));
    QVERIFY(sheet.contains(QStringLiteral(":/icons/close.png")));
    // The broken sheet matches the real one except that the two image URLs point to resources that
    // do not exist. Any difference in the grabs therefore comes from those two images.
    QString broken = sheet;
    broken.replace(QStringLiteral(":/icons/down_arrow.png"), QStringLiteral(":/icons/missing_a.png"));
    broken.replace(QStringLiteral(":/icons/close.png"), QStringLiteral(":/icons/missing_b.png"));

    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* combo = new QComboBox;
    combo->addItem(QStringLiteral("utf8mb4"));
    auto* tabs = new QTabWidget;
    tabs->setTabsClosable(true);
    tabs->addTab(new QLabel(QStringLiteral("a")), QStringLiteral("Query 1"));
    layout->addWidget(combo);
    layout->addWidget(tabs);
    form.resize(300, 120);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    auto shots = [&] {
        // Events are processed before grabbing so the newly set sheet has been applied to the
        // widgets.
        QCoreApplication::processEvents();
        return std::make_pair(combo->grab().toImage(), tabs->tabBar()->grab().toImage());
    };
    const auto drawn = shots();
    qApp->setStyleSheet(broken);
    const auto missing = shots();
    qApp->setStyleSheet(sheet);

    // The sizes must match so that the differing pixels come from the drawn images rather than
    // from a changed layout.
    QCOMPARE(drawn.first.size(), missing.first.size());
    QVERIFY(drawn.first != missing.first);
    QCOMPARE(drawn.second.size(), missing.second.size());
    QVERIFY(drawn.second != missing.second);
    // Puts the manager back on the dark theme, in addition to cleanup's setDarkThemeActive.
    manager->setIsDark(true);
}

PELVOR_TEST_MAIN(TestIcons)
#include "tst_icons.moc"
