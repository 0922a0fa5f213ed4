/*
 * Renders icon files into pixmaps and icons sized for the screen and coloured for the theme. Every
 * render goes through renderRatio and renderSide, so the pixels are drawn at the scaled size and
 * the result is marked with that ratio to show at its logical size. tintedPixmap repaints an icon
 * in one dark grey, which themedIcon uses for the light theme only, while the dark theme keeps the
 * file as it is. comboBoxStyleSheet fills one sheet with theme colours and the chevron that
 * matches the theme.
 */
#include "widgets/themehelpers.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

double renderRatio()
{
    // Never below 2.0: a screen ratio of 1.0 or 1.5 renders at 2.0, and a ratio of 3.0 stays 3.0.
    return std::max(screenDevicePixelRatio(), 2.0);
}

int renderSide(int size, double ratio)
{
    // Rounded to the nearest pixel: size 18 at ratio 2.5 gives 45.
    return static_cast<int>(std::lround(size * ratio));
}

// Exactly side x side device pixels, whatever the screen's own ratio.
QPixmap renderPixels(const QString& path, int side)
{
    return QIcon(path).pixmap(QSize(side, side), 1.0, QIcon::Normal, QIcon::Off);
}

} // namespace

double screenDevicePixelRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QPixmap tintedPixmap(const QString& path, int size)
{
    const double ratio = renderRatio();
    const int side = renderSide(size, ratio);
    const QPixmap rendered = renderPixels(path, side);
    if (rendered.isNull())
        return QPixmap();

    QPixmap tinted(side, side);
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(0, 0, rendered);
    // SourceIn keeps each pixel's alpha from the icon drawn above and takes the fill's colour, so
    // the shape stays and every visible pixel turns grey.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), QColor(0x33, 0x33, 0x33));
    painter.end();

    tinted.setDevicePixelRatio(ratio);
    return tinted;
}

QIcon themedIcon(const QString& path, int size)
{
    if (isDarkThemeActive())
        return QIcon(path);

    // A positive size outside this list is added, so size 22 gives eight renders; 16 or 0 adds
    // nothing.
    QList<int> sizes{12, 14, 16, 18, 20, 24, 32};
    if (size > 0 && !sizes.contains(size))
        sizes.append(size);

    QIcon icon;
    bool added = false;
    for (int s : sizes) {
        const QPixmap pixmap = tintedPixmap(path, s);
        if (pixmap.isNull())
            continue;
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        added = true;
    }
    // If no size could be rendered, the plain file icon is returned rather than an empty one.
    return added ? icon : QIcon(path);
}

QIcon hiDpiIcon(const QString& path, int size)
{
    const double ratio = renderRatio();
    const int side = renderSide(size, ratio);
    QPixmap pixmap = renderPixels(path, side);
    if (pixmap.isNull())
        return QIcon(path);

    pixmap.setDevicePixelRatio(ratio);
    QIcon icon;
    // The same pixmap serves all four modes, so selected or disabled items show the image
    // unchanged.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected, QIcon::Disabled})
        icon.addPixmap(pixmap, mode, QIcon::Off);
    return icon;
}

QString chevronDownIconPath()
{
    return isDarkThemeActive() ? QStringLiteral(":/icons/chevron_down.svg")
                               : QStringLiteral(":/icons/chevron_down_dark.svg");
}

QString comboBoxStyleSheet(bool bordered)
{
    QString sheet = bordered
        ? QStringLiteral("QComboBox { background: %1; border: 1px solid %3; "
                         "padding: 1px 20px 1px 4px; border-radius: 2px; color: %2; } ")
        : QStringLiteral("QComboBox { background-color: %1; color: %2; border: none; "
                         "padding: 2px 20px 2px 4px; } ");
    sheet += QStringLiteral(
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; "
        "width: 18px; border: none; } "
        "QComboBox::down-arrow { image: url(%6); width: 10px; height: 10px; } ");
    sheet += QStringLiteral(
        "QComboBox QLineEdit { border: none; background: transparent; padding: 0 2px; "
        "color: %2; selection-background-color: %4; selection-color: %5; } ");
    sheet += QStringLiteral(
        "QComboBox QAbstractItemView { border: 1px solid %3; background-color: %1; "
        "outline: none; selection-background-color: %4; color: %2; } "
        "QComboBox QAbstractItemView::item { min-height: 22px; padding: 2px 4px; color: %2; } "
        "QComboBox QAbstractItemView::item:selected { background-color: %4; color: %5; } "
        "QComboBox QAbstractItemView::item:hover { background-color: %4; color: %5; } ");
    sheet += QStringLiteral(
        "QComboBox QListView { border: 1px solid %3; background-color: %1; outline: none; "
        "color: %2; } "
        "QComboBox QListView::item { min-height: 22px; padding: 2px 4px; color: %2; } "
        "QComboBox QListView::item:selected { background-color: %4; color: %5; } "
        "QComboBox QListView::item:hover { background-color: %4; color: %5; } ");
    // Placeholders: %1 bgBase, %2 textPrimary, %3 border, %4 selectionBg, %5 selectionText, %6 the
    // chevron path; the unbordered head has no %3, but the later parts use it.
    return sheet.arg(themeColor(bgBase), themeColor(textPrimary), themeColor(border),
                     themeColor(selectionBg), themeColor(selectionText), chevronDownIconPath());
}
