/*
 * Tests the icon and style-sheet helpers of themehelpers.h against a small coloured SVG that
 * initTestCase() writes into a temporary directory. The expected behaviour: tintedPixmap recolours
 * every visible pixel to #333333 while keeping the alpha, at a pixel ratio of at least 2;
 * themedIcon hands back the plain file in the dark theme and recoloured pixmaps at a set of sizes
 * in the light one; hiDpiIcon never recolours; chevronDownIconPath and comboBoxStyleSheet follow
 * the theme flag. cleanup() turns the dark theme back on after each test, so every test starts in
 * dark.
 */
#include "testmain.h"

#include "widgets/themehelpers.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

// A coloured fixture: an opaque red square, a half-transparent green disc
// and a fully transparent background, on a 24-unit grid.
static const char kColouredSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"2\" y=\"2\" width=\"10\" height=\"10\" fill=\"#ff0000\"/>"
    "<circle cx=\"17\" cy=\"17\" r=\"5\" fill=\"#00ff00\" fill-opacity=\"0.5\"/>"
    "</svg>";

class TestThemeHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void screenRatio();
    void tintedPixmapRecolours_data();
    void tintedPixmapRecolours();
    void tintedPixmapOfMissingIcon();
    void themedIconSizes_data();
    void themedIconSizes();
    void themedIconOfMissingIcon();
    void hiDpiIconKeepsColours();
    void chevronFollowsTheme();
    void comboBoxSheet_data();
    void comboBoxSheet();

private:
    // Lives as long as the test object, so the fixture file stays for every test and is removed
    // with the directory at the end.
    QTemporaryDir m_dir;
    // Path of the fixture file, set in initTestCase() before any test reads it.
    QString m_svg;
};

void TestThemeHelpers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_svg = m_dir.filePath(QStringLiteral("coloured.svg"));
    QFile file(m_svg);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // sizeof counts the closing null, so minus one is the length of the SVG text; a short write
    // fails initTestCase and with it the whole run.
    QVERIFY(file.write(kColouredSvg) == qint64(sizeof(kColouredSvg) - 1));
    file.close();
}

void TestThemeHelpers::cleanup()
{
    setDarkThemeActive(true);
}

// The test also runs with QT_SCALE_FACTOR set; the helper must report the
// screen's real ratio then, not a fixed 1.0.
void TestThemeHelpers::screenRatio()
{
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    const double expected = scale.isEmpty() ? 1.0 : scale.toDouble();
    // QCOMPARE on doubles is a fuzzy compare; with QT_SCALE_FACTOR=1.5 the helper must report 1.5.
    QCOMPARE(screenDevicePixelRatio(), expected);
}

void TestThemeHelpers::tintedPixmapRecolours_data()
{
    QTest::addColumn<int>("size");
    // 22 and 9 are outside the usual icon sizes, and 9 gives an odd logical size.
    QTest::newRow("16") << 16;
    QTest::newRow("22") << 22;
    QTest::newRow("9") << 9;
}

void TestThemeHelpers::tintedPixmapRecolours()
{
    QFETCH(int, size);

    // The helper is expected to render at no less than twice the logical size: on a 1.0 or 1.5
    // screen the ratio is 2, so size 9 gives a side of 18; on a 3.0 screen it gives 27.
    const double ratio = std::max(screenDevicePixelRatio(), 2.0);
    const int side = int(std::lround(size * ratio));

    const QPixmap tinted = tintedPixmap(m_svg, size);
    QVERIFY(!tinted.isNull());
    QCOMPARE(tinted.width(), side);
    QCOMPARE(tinted.height(), side);
    QCOMPARE(tinted.devicePixelRatio(), ratio);
    // The logical size must come back unchanged whatever the ratio, so layouts see a 9, 16 or 22
    // unit icon.
    QCOMPARE(tinted.deviceIndependentSize(), QSizeF(size, size));

    const QImage image = tinted.toImage().convertToFormat(QImage::Format_ARGB32);
    // The reference is the untinted rendering at ratio 1.0 with the same pixel side, so its pixels
    // line up one to one with the tinted image.
    const QImage original = QIcon(m_svg)
                                .pixmap(QSize(side, side), 1.0, QIcon::Normal, QIcon::Off)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(original.size(), image.size());

    int opaque = 0;
    int translucent = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const QRgb source = original.pixel(x, y);
            // Transparency is kept exactly where the icon has it.
            QVERIFY2(std::abs(qAlpha(pixel) - qAlpha(source)) <= 1,
                     qPrintable(QStringLiteral("alpha differs at %1,%2").arg(x).arg(y)));
            // Opaque pixels, from the red square, must be exactly #333333; pixels with alpha of 64
            // or more, inside the half-transparent disc, may be off by 3 per channel; fainter edge
            // pixels are skipped because their colour rounds too coarsely.
            if (qAlpha(pixel) == 255) {
                ++opaque;
                QCOMPARE(pixel, qRgb(0x33, 0x33, 0x33));
            } else if (qAlpha(pixel) >= 64) {
                ++translucent;
                // Un-premultiplying loses a little precision.
                QVERIFY(std::abs(qRed(pixel) - 0x33) <= 3);
                QVERIFY(std::abs(qGreen(pixel) - 0x33) <= 3);
                QVERIFY(std::abs(qBlue(pixel) - 0x33) <= 3);
            }
        }
    }
    // Both counts must be above zero, so each branch above really ran.
    QVERIFY(opaque > 0);
    QVERIFY(translucent > 0);
    // Outside both shapes the pixmap stays transparent.
    QCOMPARE(qAlpha(image.pixel(image.width() - 1, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(0, image.height() - 1)), 0);
}

void TestThemeHelpers::tintedPixmapOfMissingIcon()
{
    // A missing resource gives a null pixmap, not an empty transparent one.
    QVERIFY(tintedPixmap(QStringLiteral(":/icons/no_such_icon.svg"), 16).isNull());
}

void TestThemeHelpers::themedIconSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("expectedSizes");

    // The light-theme icon always holds these sizes; the row's size is added only when it is
    // positive and not already among them, so 16, 0 and -5 leave the list as it is.
    const QList<int> usual{12, 14, 16, 18, 20, 24, 32};
    QTest::newRow("16 is already among them") << 16 << usual;
    QTest::newRow("22 is added") << 22 << (QList<int>(usual) << 22);
    QTest::newRow("0 adds nothing") << 0 << usual;
    QTest::newRow("negative adds nothing") << -5 << usual;
    QTest::newRow("64 is added") << 64 << (QList<int>(usual) << 64);
}

void TestThemeHelpers::themedIconSizes()
{
    QFETCH(int, size);
    QFETCH(QList<int>, expectedSizes);

    // The dark theme hands back the icon file as it is.
    const QIcon dark = themedIcon(m_svg, size);
    // In the dark theme the icon is built straight from the file: no theme name and no stored
    // pixmaps; pixel 7,7 of a 24 pixel rendering lies in the red square.
    QCOMPARE(dark.name(), QString());
    QVERIFY(dark.availableSizes().isEmpty()); // a scalable file, no fixed pixmaps
    const QImage darkImage = dark.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(darkImage.pixel(7, 7), qRgb(0xff, 0, 0));

    setDarkThemeActive(false);
    const QIcon light = themedIcon(m_svg, size);
    const QList<QSize> available = light.availableSizes(QIcon::Normal, QIcon::Off);
    const double ratio = std::max(screenDevicePixelRatio(), 2.0);
    QList<int> logical;
    for (const QSize& s : available) {
        QCOMPARE(s.width(), s.height());
        // Each stored pixmap has a physical side; dividing by the ratio and rounding gives the
        // logical size, e.g. 44 / 2 = 22; both lists are sorted so order does not count.
        logical << int(std::lround(s.width() / ratio));
    }
    std::sort(logical.begin(), logical.end());
    std::sort(expectedSizes.begin(), expectedSizes.end());
    QCOMPARE(logical, expectedSizes);

    // Every stored pixmap is the recoloured rendering.
    const QPixmap pixmap = light.pixmap(QSize(16, 16));
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Seven 24ths of the side is the point 7,7 of the 24-unit grid at whatever side the pixmap
    // came out, inside the square, so it must be tinted.
    const QPoint inSquare(int(image.width() * 7 / 24), int(image.height() * 7 / 24));
    QCOMPARE(image.pixel(inSquare), qRgb(0x33, 0x33, 0x33));
}

void TestThemeHelpers::themedIconOfMissingIcon()
{
    const QString missing = QStringLiteral(":/icons/no_such_icon.svg");
    // In both themes a missing file must give an icon with no sizes and a null pixmap.
    for (bool dark : {true, false}) {
        setDarkThemeActive(dark);
        const QIcon icon = themedIcon(missing, 16);
        QVERIFY(icon.availableSizes().isEmpty());
        QVERIFY(icon.pixmap(16).isNull());
    }
}

void TestThemeHelpers::hiDpiIconKeepsColours()
{
    const double ratio = std::max(screenDevicePixelRatio(), 2.0);
    // At ratio 2 this is a 32 pixel side.
    const int side = int(std::lround(16 * ratio));

    for (bool dark : {true, false}) {
        setDarkThemeActive(dark);
        const QIcon icon = hiDpiIcon(m_svg, 16);
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected, QIcon::Disabled}) {
            const QList<QSize> sizes = icon.availableSizes(mode, QIcon::Off);
            // Exactly one pixmap per mode, at the physical side, so Qt never has to scale it.
            QCOMPARE(sizes, QList<QSize>{QSize(side, side)});
            const QPixmap pixmap = icon.pixmap(QSize(16, 16), ratio, mode, QIcon::Off);
            QCOMPARE(pixmap.size(), QSize(side, side));
            QCOMPARE(pixmap.devicePixelRatio(), ratio);
            // Never recoloured, not even when disabled or in the light theme.
            const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            // Same 7,7 grid point inside the square: it stays pure red in every mode and theme.
            QCOMPARE(image.pixel(side * 7 / 24, side * 7 / 24), qRgb(0xff, 0, 0));
        }
    }

    const QIcon missing = hiDpiIcon(QStringLiteral(":/icons/no_such_icon.svg"), 16);
    QVERIFY(missing.availableSizes().isEmpty());
    QVERIFY(missing.pixmap(16).isNull());
}

void TestThemeHelpers::chevronFollowsTheme()
{
    // Dark theme uses chevron_down, the light theme chevron_down_dark.
    QCOMPARE(chevronDownIconPath(), QStringLiteral(":/icons/chevron_down.svg"));
    setDarkThemeActive(false);
    QCOMPARE(chevronDownIconPath(), QStringLiteral(":/icons/chevron_down_dark.svg"));
}

void TestThemeHelpers::comboBoxSheet_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("bordered");
    QTest::addColumn<QString>("expected");

    // The theme's colours for the combo box, written out here by hand: base is bgBase, text
    // textPrimary, border the border colour, then selectionBg and selectionText, so a change to
    // either the template or the table shows up as a mismatch.
    struct Colours { const char* base; const char* text; const char* border; const char* sel;
                     const char* selText; const char* chevron; };
    const Colours darkColours{"#1e1e1e", "#e0e0e0", "#3c3c3c", "#007acc", "#ffffff",
                              ":/icons/chevron_down.svg"};
    const Colours lightColours{"#ffffff", "#1e1e1e", "#d0d0d0", "#cce5f7", "#1e1e1e",
                               ":/icons/chevron_down_dark.svg"};

    for (bool dark : {true, false}) {
        const Colours& c = dark ? darkColours : lightColours;
        const QString base = QString::fromLatin1(c.base);
        const QString text = QString::fromLatin1(c.text);
        const QString line = QString::fromLatin1(c.border);
        const QString sel = QString::fromLatin1(c.sel);
        const QString selText = QString::fromLatin1(c.selText);
        const QString chevron = QString::fromLatin1(c.chevron);

        // Shared by both variants; only the leading QComboBox rule differs, with a 1px border,
        // radius and 1px padding in the bordered form and no border with 2px padding in the plain
        // one.
        const QString rest =
            "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 18px; border: none; } "
            "QComboBox::down-arrow { image: url(" + chevron + "); width: 10px; height: 10px; } "
            "QComboBox QLineEdit { border: none; background: transparent; padding: 0 2px; color: " + text
            + "; selection-background-color: " + sel + "; selection-color: " + selText + "; } "
            "QComboBox QAbstractItemView { border: 1px solid " + line + "; background-color: " + base
            + "; outline: none; selection-background-color: " + sel + "; color: " + text + "; } "
            "QComboBox QAbstractItemView::item { min-height: 22px; padding: 2px 4px; color: " + text + "; } "
            "QComboBox QAbstractItemView::item:selected { background-color: " + sel + "; color: " + selText + "; } "
            "QComboBox QAbstractItemView::item:hover { background-color: " + sel + "; color: " + selText + "; } "
            "QComboBox QListView { border: 1px solid " + line + "; background-color: " + base
            + "; outline: none; color: " + text + "; } "
            "QComboBox QListView::item { min-height: 22px; padding: 2px 4px; color: " + text + "; } "
            "QComboBox QListView::item:selected { background-color: " + sel + "; color: " + selText + "; } "
            "QComboBox QListView::item:hover { background-color: " + sel + "; color: " + selText + "; } ";

        const QString bordered = "QComboBox { background: " + base + "; border: 1px solid " + line
            + "; padding: 1px 20px 1px 4px; border-radius: 2px; color: " + text + "; } " + rest;
        const QString plain = "QComboBox { background-color: " + base + "; color: " + text
            + "; border: none; padding: 2px 20px 2px 4px; } " + rest;

        const char* theme = dark ? "dark" : "light";
        // Rows are named "dark bordered", "light without border" and so on.
        QTest::addRow("%s bordered", theme) << dark << true << bordered;
        QTest::addRow("%s without border", theme) << dark << false << plain;
    }
}

void TestThemeHelpers::comboBoxSheet()
{
    QFETCH(bool, dark);
    QFETCH(bool, bordered);
    QFETCH(QString, expected);

    setDarkThemeActive(dark);
    const QString sheet = comboBoxStyleSheet(bordered);
    QCOMPARE(sheet, expected);
    // A leftover '%' would be a placeholder that QString::arg never filled.
    QVERIFY(!sheet.contains(QLatin1Char('%')));
}

PELVOR_TEST_MAIN(TestThemeHelpers)
#include "tst_themehelpers.moc"
