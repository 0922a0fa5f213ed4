/*
 * Builds the confirmation shown before one or more tables are dropped, and reports the foreign-key
 * choice made in it. The constructor sets out a warning icon beside a question, a shortened name
 * list (only for several tables) and a three-entry checks combo. Below them come an
 * acknowledgement box and the Delete and Cancel buttons. Ticking the box is what enables Delete.
 * After exec returns, the caller reads foreignKeyChecks, which maps the combo's position to the
 * enum. reloadTheme restyles every part; it runs at construction and on each theme change.
 */
#include "mainwindow/droptablesdialog.h"

#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// This is how many names nameListText writes out before it ends the list with ", ...".
constexpr int shownNames = 5;

} // namespace

DropTablesDialog::DropTablesDialog(const QStringList& tables, QWidget* parent)
    : QDialog(parent)
{
    // One flag picks the title, the form of the question and whether the name list is built at
    // all.
    const bool several = tables.size() > 1;
    setWindowTitle(several ? QStringLiteral("Confirm Delete Multiple") : QStringLiteral("Confirm Delete"));
    setModal(true);
    // At least 480 wide, and wider where the acknowledgement needs it.
    setMinimumWidth(480);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(15, 15, 15, 15);

    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(15);
    topRow->setAlignment(Qt::AlignTop);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    topRow->addWidget(icon, 0, Qt::AlignTop | Qt::AlignLeft);

    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(8);
    questionLabel = new QLabel(this);
    questionLabel->setObjectName(QStringLiteral("dropQuestion"));
    questionLabel->setWordWrap(true);
    // With one table, the question quotes its name. value(0) is used instead of first() or [0], so
    // the lookup does not assert on an out-of-range index.
    questionLabel->setText(several
                               ? QStringLiteral("Are you sure you want to delete %1 tables?").arg(tables.size())
                               : QStringLiteral("Are you sure you want to delete \"%1\"?").arg(tables.value(0)));
    textColumn->addWidget(questionLabel);

    // The list label exists only for several tables. With one table namesLabel stays null, which
    // is why reloadTheme tests it.
    if (several) {
        namesLabel = new QLabel(nameListText(tables), this);
        namesLabel->setObjectName(QStringLiteral("dropNames"));
        namesLabel->setWordWrap(true);
        textColumn->addWidget(namesLabel);
    }

    auto* checksRow = new QHBoxLayout;
    checksLabel = new QLabel(QStringLiteral("Foreign Key Checks:"), this);
    checksCombo = new QComboBox(this);
    checksCombo->setObjectName(QStringLiteral("dropForeignKeyChecks"));
    checksCombo->setFixedWidth(100);
    // The entry order here is what foreignKeyChecks decodes: index 0 is Default, 1 is On and 2 is
    // Off. Reordering or inserting entries means changing that switch too.
    checksCombo->addItems({QStringLiteral("Default"), QStringLiteral("On"), QStringLiteral("Off")});
    checksRow->addWidget(checksLabel);
    checksRow->addWidget(checksCombo);
    checksRow->addStretch();
    textColumn->addLayout(checksRow);

    topRow->addLayout(textColumn, 1);
    layout->addLayout(topRow);

    acknowledgeBox = new QCheckBox(QStringLiteral("I understand that this action is permanent and cannot be undone"),
                                   this);
    acknowledgeBox->setObjectName(QStringLiteral("dropAcknowledge"));
    layout->addWidget(acknowledgeBox);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    buttonRow->addStretch();
    deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    deleteButton->setObjectName(QStringLiteral("dropDeleteButton"));
    deleteButton->setCursor(Qt::PointingHandCursor);
    deleteButton->setEnabled(false);
    // With auto-default off, pressing Return cannot fire the drop through this button, even once
    // it is enabled.
    deleteButton->setAutoDefault(false);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("dropCancelButton"));
    cancelButton->setCursor(Qt::PointingHandCursor);
    buttonRow->addWidget(deleteButton);
    buttonRow->addWidget(cancelButton);
    layout->addLayout(buttonRow);

    // The box's state drives Delete directly. Unticking after ticking disables it again, so the
    // dialog can only be accepted while the box is ticked.
    connect(acknowledgeBox, &QCheckBox::toggled, deleteButton, &QPushButton::setEnabled);
    connect(deleteButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    reloadTheme();
    ThemeManager::connectThemeChanged(this, [this] { reloadTheme(); });
}

DropTablesDialog::ForeignKeyChecks DropTablesDialog::foreignKeyChecks() const
{
    // Any index other than 1 or 2 falls back to Default.
    switch (checksCombo->currentIndex()) {
    case 1:
        return ForeignKeyChecks::On;
    case 2:
        return ForeignKeyChecks::Off;
    default:
        return ForeignKeyChecks::Default;
    }
}

QString DropTablesDialog::nameListText(const QStringList& tables)
{
    // mid copes with lists shorter than shownNames: for x, y, z it returns all three and gives
    // "(x, y, z)". For six names it takes the first five, and the size test below adds ", ...".
    QString text = QLatin1Char('(') + tables.mid(0, shownNames).join(QStringLiteral(", "));
    if (tables.size() > shownNames)
        text += QStringLiteral(", ...");
    return text + QLatin1Char(')');
}

void DropTablesDialog::reloadTheme()
{
    // The dialog-wide sheet sets the base colours for labels, the check box and the combo. The
    // per-widget sheets below override it where a part needs its own look. Every sheet is replaced
    // whole, so nothing from the previous theme is left.
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; color: %2; } QLabel { color: %2; } "
                                 "QCheckBox { color: %2; spacing: 5px; } "
                                 "QComboBox { background-color: %3; color: %2; border: 1px solid %4; "
                                 "border-radius: 4px; padding: 2px 4px; font-size: 12px; } "
                                 "QComboBox::drop-down { border: none; } "
                                 "QComboBox::down-arrow { image: url(:/icons/chevron_down.svg); width: 10px; "
                                 "height: 10px; } ")
                      .arg(themeColor(bgSurface), themeColor(textPrimary), themeColor(bgControl),
                           themeColor(borderLight)));
    questionLabel->setStyleSheet(
        QStringLiteral("font-size: 14px; font-weight: bold; margin-bottom: 2px; color: %1;").arg(themeColor(textWhite)));
    // This is null when the dialog was built for a single table.
    if (namesLabel)
        namesLabel->setStyleSheet(QStringLiteral("color: %1; font-style: italic; margin-bottom: 5px; font-size: 12px;")
                                      .arg(themeColor(textMuted)));
    checksLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(themeColor(textSecondary)));
    // The 63px left margin lines the check box up with the text column: the 48px icon plus the top
    // row's 15px spacing.
    acknowledgeBox->setStyleSheet(
        QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid %1; border-radius: 3px; "
                       "background: %2; } QCheckBox::indicator:checked { background: %3; "
                       "image: url(:/icons/check_small.svg); } QCheckBox { margin-left: 63px; font-size: 12px; "
                       "color: %4; }")
            .arg(themeColor(borderLight), themeColor(bgControl), QString::fromLatin1(accent),
                 themeColor(textPrimary)));
    // Delete's disabled look (a plain border colour and muted text) differs from its enabled
    // danger colour, so it reads as locked until the box is ticked.
    deleteButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; padding: 6px 20px; border: none; "
                       "border-radius: 4px; font-weight: bold; font-size: 12px; } "
                       "QPushButton:hover { background-color: %2; } "
                       "QPushButton:disabled { background-color: %3; color: %4; border: 1px solid %5; }")
            .arg(QString::fromLatin1(danger), QString::fromLatin1(dangerLight), themeColor(border),
                 themeColor(textMuted), themeColor(borderLight)));
    cancelButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; padding: 6px 14px; border: 1px solid %3; "
                       "border-radius: 4px; font-size: 12px; } QPushButton:hover { background-color: %4; }")
            .arg(themeColor(bgControl), themeColor(textPrimary), themeColor(borderLight), themeColor(bgHover)));
}
