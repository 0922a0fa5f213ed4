#include "mainwindow/profilepassworddialog.h"

#include "core/themehelpers.h"
#include "core/thememanager.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ProfilePasswordDialog::ProfilePasswordDialog(Direction direction, QWidget* parent)
    : QDialog(parent)
{
    const bool importing = direction == Import;
    setWindowTitle(importing ? QStringLiteral("Import Profiles") : QStringLiteral("Export Profiles"));
    setMinimumWidth(350);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(importing ? QStringLiteral("Enter password to decrypt profiles:\n"
                                                            "(Leave empty if no password was set)")
                                           : QStringLiteral("Enter password to encrypt profiles:\n"
                                                            "(Leave empty for default encryption)"),
                                 this));

    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setPlaceholderText(QStringLiteral("Password"));
    echoAction = passwordEdit->addAction(QIcon(), QLineEdit::TrailingPosition);
    echoAction->setObjectName(QStringLiteral("echoAction"));
    echoAction->setToolTip(QStringLiteral("Show/Hide password"));
    connect(echoAction, &QAction::triggered, this, &ProfilePasswordDialog::toggleEcho);
    layout->addWidget(passwordEdit);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* accept = new QPushButton(importing ? QStringLiteral("OK") : QStringLiteral("Next"), this);
    accept->setObjectName(QStringLiteral("acceptButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Only the import takes Return in the field as its OK.
    accept->setAutoDefault(importing);
    accept->setDefault(importing);
    cancel->setAutoDefault(false);
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (importing)
        connect(passwordEdit, &QLineEdit::returnPressed, this, &QDialog::accept);

    reloadTheme();
    ThemeManager::connectThemeChanged(this, [this] { reloadTheme(); });
}

QString ProfilePasswordDialog::password() const
{
    return passwordEdit->text();
}

void ProfilePasswordDialog::reloadTheme()
{
    const bool hidden = passwordEdit->echoMode() == QLineEdit::Password;
    echoAction->setIcon(themedIcon(hidden ? QStringLiteral(":/icons/eye.svg") : QStringLiteral(":/icons/eye_off.svg"), 16));
}

void ProfilePasswordDialog::toggleEcho()
{
    passwordEdit->setEchoMode(passwordEdit->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                               : QLineEdit::Password);
    reloadTheme();
}
