/*
 * A QMessageBox that shows the program name, its version and the Qt version in use at run time as
 * rich text, styled from the current theme colours. The constructor sets the fixed parts once.
 * reloadTheme fills in the text and style sheet, first from the constructor and again on each
 * theme change.
 */
#include "mainwindow/aboutbox.h"

#include "core/pelvorversion.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QIcon>

AboutBox::AboutBox(QWidget* parent)
    : QMessageBox(parent)
{
    setWindowTitle(QStringLiteral("About Pelvor"));
    // The SVG icon is rendered at 64 by 64 pixels.
    setIconPixmap(QIcon(QStringLiteral(":/icons/app_icon.svg")).pixmap(64, 64));
    // RichText is set so the heading and paragraph tags render instead of showing as text.
    setTextFormat(Qt::RichText);
    setStandardButtons(QMessageBox::Ok);
    reloadTheme();
    ThemeManager::connectThemeChanged(this, [this] { reloadTheme(); });
}

void AboutBox::reloadTheme()
{
    // The text is rebuilt together with the style because its last line carries a theme colour
    // inline. %1 is the version, %2 the muted colour and %3 qVersion(), the Qt library loaded at
    // run time.
    setText(QStringLiteral("<h2>Pelvor v%1</h2>"
                           "<p>A modern, lightweight database management tool for MySQL and MariaDB.</p>"
                           "<p style=\"color: %2;\">Running on Qt %3.</p>")
                .arg(QLatin1String(pelvorVersion), themeColor(textMuted), QString::fromLatin1(qVersion())));
    // %2, the primary text colour, appears in three selectors; the five arguments fill %1 to %5 in
    // order.
    setStyleSheet(QStringLiteral("QMessageBox { background-color: %1; color: %2; }"
                                 "QLabel { color: %2; }"
                                 "QPushButton { background-color: %3; color: %2; border: 1px solid %4; "
                                 "padding: 5px 15px; border-radius: 3px; }"
                                 "QPushButton:hover { background-color: %5; }")
                      .arg(themeColor(bgSurface), themeColor(textPrimary), themeColor(bgControl),
                           themeColor(borderLight), themeColor(bgHover)));
}
