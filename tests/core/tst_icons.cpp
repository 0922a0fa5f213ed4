/*
 * Checks the icon resources. drawnIcon takes one data row per name in kIcons and requires each SVG
 * to exist, to have a 24 by 24 view box, and to show visible pixels at 12, 16 and 24 pixels, first
 * as a plain QIcon and then through themedIcon with the light theme on. styleSheetNames requires
 * the two .png paths to hold exactly the bytes of their SVG drawings and to load as images.
 * cleanup switches the dark theme back on after each row, because drawnIcon leaves the light theme
 * on.
 */
#include "testmain.h"

#include "core/themehelpers.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QSvgRenderer>

namespace {

// Each entry becomes the path :/icons/<name>.svg, so a name added here fails unless that file is
// in the resources.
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
    // Converting to ARGB32 gives every pixel an alpha channel whatever the source format, and a
    // pixel counts only at alpha 100 of 255 or more.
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
};

// Runs after every data row, so the next row starts in the dark theme that drawnIcon switched off.
void TestIcons::cleanup()
{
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
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 24, 24));

    for (int size : {12, 16, 24}) {
        const QPixmap plain = QIcon(path).pixmap(QSize(size, size), 1.0);
        QCOMPARE(plain.size(), QSize(size, size));
        // The bar grows with the size: at least 6 visible pixels at 12 px and at least 12 at 24
        // px.
        QVERIFY2(visiblePixels(plain.toImage()) >= size / 2,
                 qPrintable(QStringLiteral("%1 nearly empty at %2 px").arg(path).arg(size)));
    }

    setDarkThemeActive(false);
    const QIcon light = themedIcon(path, 16);
    QCOMPARE(light.availableSizes().size(), 7);
    // Asked at a device pixel ratio of 2.0, the 16 px light icon must still show at least 16
    // visible pixels.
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
    // Equal bytes mean the .png name carries the SVG drawing itself.
    QCOMPARE(alias.readAll(), original.readAll());

    const QPixmap pixmap(path);
    QVERIFY(!pixmap.isNull());
    const QImage fromIcon = QIcon(path).pixmap(QSize(12, 12), 1.0).toImage();
    QVERIFY(!fromIcon.isNull());
    QVERIFY(visiblePixels(fromIcon) > 0);
}

PELVOR_TEST_MAIN(TestIcons)
#include "tst_icons.moc"
