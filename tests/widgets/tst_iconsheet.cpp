#include "testmain.h"

#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>
#include <memory>

namespace {

QStringList iconPaths()
{
    const QStringList names = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")},
                                                                       QDir::Files, QDir::Name);
    QStringList paths;
    for (const QString& name : names)
        paths << QStringLiteral(":/icons/") + name;
    return paths;
}

double luminance(QRgb rgb)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    double la = luminance(a) + 0.05;
    double lb = luminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

// The icon as the theme shows it, painted on the theme's panel colour.
QImage onBackground(const QIcon& icon, int size, const QColor& background)
{
    QImage image(size * 2, size * 2, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, icon.pixmap(QSize(size, size), 2.0));
    painter.end();
    return image;
}

// A form with every icon as the widgets show it: themedIcon at 16 and 24
// pixels, and the untouched file at 24 pixels, with its name.
QWidget* buildSheet()
{
    auto* form = new QWidget;
    auto* grid = new QGridLayout(form);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    const QStringList paths = iconPaths();
    const int columns = 4;
    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths.at(i);
        auto* cell = new QWidget;
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(2, 2, 2, 2);
        for (const QPixmap& pixmap : {themedIcon(path, 16).pixmap(16), themedIcon(path, 24).pixmap(24),
                                      QIcon(path).pixmap(24)}) {
            auto* label = new QLabel;
            label->setPixmap(pixmap);
            label->setFixedSize(28, 28);
            label->setAlignment(Qt::AlignCenter);
            row->addWidget(label);
        }
        row->addWidget(new QLabel(QFileInfo(path).completeBaseName()));
        row->addStretch();
        grid->addWidget(cell, i / columns, i % columns);
    }
    return form;
}

} // namespace

class TestIconSheet : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void readableInTheme_data();
    void readableInTheme();
};

void TestIconSheet::cleanupTestCase()
{
    ThemeManager::instance()->setIsDark(true);
}

void TestIconSheet::readableInTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("themed");
    QTest::addColumn<QStringList>("exempt");

    // Shown only where chevronDownIconPath() picks it: in the light theme.
    QTest::newRow("dark, themed") << true << true
                                  << QStringList{QStringLiteral("chevron_down_dark")};
    QTest::newRow("light, themed") << false << true << QStringList();
    // Many widgets show the files as drawn in both themes (tree items,
    // toolbar actions, menus, pagers). Not so: the white marks that stand
    // on the accent colour of checked boxes or pass through themedIcon, the
    // dark theme's chevron, and the icons only ever shown through themedIcon.
    QTest::newRow("light, as drawn")
        << false << false
        << QStringList{QStringLiteral("apply"), QStringLiteral("check_small"),
                       QStringLiteral("radio_checked"), QStringLiteral("chevron_down"),
                       QStringLiteral("clear_sort"), QStringLiteral("diagram"),
                       QStringLiteral("down"), QStringLiteral("up"), QStringLiteral("search"),
                       QStringLiteral("settings"), QStringLiteral("theme_toggle"),
                       QStringLiteral("info")};
}

// Checks that every icon stands out from the theme's panel colour (contrast
// 3:1 for enough pixels), and writes the form with all icons as
// icon-sheet-dark.png and icon-sheet-light.png beside the test program, for
// a look by eye.
void TestIconSheet::readableInTheme()
{
    QFETCH(bool, dark);
    QFETCH(bool, themed);
    QFETCH(QStringList, exempt);

    ThemeManager::instance()->setIsDark(dark);
    ThemeManager::instance()->applyTheme(qApp);
    const QColor panel(themeColor(bgPanel));

    const QStringList paths = iconPaths();
    QVERIFY(paths.size() >= 62);
    QStringList faint;
    for (const QString& path : paths) {
        if (exempt.contains(QFileInfo(path).completeBaseName()))
            continue;
        const QIcon icon = themed ? themedIcon(path, 16) : QIcon(path);
        const QImage image = onBackground(icon, 16, panel);
        int strong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (contrast(image.pixel(x, y), panel.rgb()) >= 3.0)
                    ++strong;
        if (strong < 12)
            faint << QStringLiteral("%1 (%2)").arg(path).arg(strong);
    }
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral(", "))));

    if (!themed)
        return;
    std::unique_ptr<QWidget> sheet(buildSheet());
    sheet->setWindowTitle(QStringLiteral("Icons"));
    sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    const QPixmap shot = sheet->grab();
    QVERIFY(!shot.isNull());
    const QString file = QCoreApplication::applicationDirPath()
        + QStringLiteral("/icon-sheet-%1.png").arg(QLatin1String(dark ? "dark" : "light"));
    QVERIFY2(shot.save(file), qPrintable(file));
}

PELVOR_TEST_MAIN(TestIconSheet)
#include "tst_iconsheet.moc"
