/*
 * Builds the pieces the transfer progress windows share: style sheets built from the current theme
 * colours, a two-column grid of captions and values, an Open button whose menu opens a file or its
 * folder, and the text of an elapsed time. The functions keep no state; a window calls the sheet
 * functions again whenever the theme changes, so its colours follow the theme.
 */
#include "transfer/transferdialogparts.h"

#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

namespace TransferDialogParts {

QString styleSheet()
{
    // The first arg() call with nine strings fills %1 to %9; %10 to %12 survive it and, as the
    // lowest placeholders left, are filled by the second call. %2, %4, %6 and %9 each appear more
    // than once and take one value each.
    return QStringLiteral(
               "QDialog { background-color: %1; color: %2; font-family: 'Segoe UI', sans-serif; }"
               "QLabel { font-size: 12px; color: %3; }"
               "QTextEdit { background-color: %4; color: %5; border: 1px solid %6;"
               " font-family: Consolas, monospace; font-size: 11px; }"
               "QProgressBar { border: 1px solid %6; background-color: %4; height: 16px;"
               " text-align: center; color: %2; }"
               "QProgressBar::chunk { background-color: %7; }"
               "QPushButton { background-color: %8; color: %2; border: 1px solid %9; padding: 5px 15px;"
               " border-radius: 3px; min-width: 70px; }"
               "QPushButton:hover { background-color: %10; border: 1px solid %9; }"
               "QPushButton:focus { border: 1px solid %9; outline: none; }"
               "QPushButton:disabled { color: %11; background-color: %1; }"
               "QPushButton::menu-indicator { image: url(%12); subcontrol-origin: padding;"
               " subcontrol-position: center right; right: 8px; width: 8px; height: 8px; }")
        .arg(themeColor(bgSurface), themeColor(textPrimary), themeColor(textSecondary), themeColor(bgBase),
             themeColor(textPrimary), themeColor(bgControl), QString::fromLatin1(accent), themeColor(bgControl),
             themeColor(borderLight))
        .arg(themeColor(bgHover), themeColor(textDisabled), chevronDownIconPath());
}

QString progressBarStyleSheet()
{
    return QStringLiteral("QProgressBar { border: 1px solid %1; background: %2; height: 18px;"
                          " color: %3; }QProgressBar::chunk { background-color: %4; }")
        .arg(themeColor(borderLight), themeColor(bgPanel), themeColor(textPrimary), QString::fromLatin1(success));
}

QString valueStyleSheet()
{
    return QStringLiteral("color: %1; font-weight: bold;").arg(themeColor(textPrimary));
}

QGridLayout* createValueGrid()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(5);
    // Only the value column stretches, so captions keep their width and values take any extra
    // room.
    grid->setColumnStretch(1, 1);
    return grid;
}

QLabel* addValueRow(QGridLayout* grid, QWidget* parent, int row, const QString& caption, const QString& value)
{
    grid->addWidget(new QLabel(caption, parent), row, 0);
    auto* label = new QLabel(value, parent);
    // Only the value is selectable, so it can be copied; the caption in column 0 is a plain label.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(label, row, 1);
    return label;
}

QPushButton* createOpenButton(QWidget* parent, std::function<QString()> path)
{
    auto* button = new QPushButton(QStringLiteral("Open..."), parent);
    // The button starts disabled; enabling it once there is a file to open is left to the window
    // that owns it.
    button->setEnabled(false);
    auto* menu = new QMenu(button);
    // path() is called when an action is chosen, not here, so the menu opens whatever path is
    // current at that moment.
    menu->addAction(QStringLiteral("Open File"), button,
                    [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path())); });
    menu->addAction(QStringLiteral("Open Folder"), button, [path] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path()).absolutePath()));
    });
    button->setMenu(menu);
    return button;
}

QString elapsedText(qint64 ms)
{
    // Example: 3723456 ms gives 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 372345 % 100 = 45
    // hundredths, "02:03.45"; whole hours are dropped.
    return QStringLiteral("%1:%2.%3")
        .arg((ms / 60000) % 60, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
        .arg((ms / 10) % 100, 2, 10, QLatin1Char('0'));
}

} // namespace TransferDialogParts
