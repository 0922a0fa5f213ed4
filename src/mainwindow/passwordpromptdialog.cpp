#include "mainwindow/passwordpromptdialog.h"

#include "core/themehelpers.h"
#include "core/thememanager.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordPromptDialog::PasswordPromptDialog(const QString& title, const QString& label, const QString& acceptText,
                                           QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setMinimumWidth(350);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(label, this));

    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setPlaceholderText(QStringLiteral("Password"));
    echoAction = passwordEdit->addAction(QIcon(), QLineEdit::TrailingPosition);
    echoAction->setObjectName(QStringLiteral("echoAction"));
    echoAction->setToolTip(QStringLiteral("Show/Hide password"));
    connect(echoAction, &QAction::triggered, this, &PasswordPromptDialog::toggleEcho);
    layout->addWidget(passwordEdit);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* accept = new QPushButton(acceptText, this);
    accept->setObjectName(QStringLiteral("acceptButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Return in the field presses the accepting button, as in every dialog.
    accept->setAutoDefault(true);
    accept->setDefault(true);
    cancel->setAutoDefault(false);
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(passwordEdit, &QLineEdit::returnPressed, this, &QDialog::accept);

    reloadTheme();
    ThemeManager::connectThemeChanged(this, [this] { reloadTheme(); });
}

QString PasswordPromptDialog::password() const
{
    return passwordEdit->text();
}

void PasswordPromptDialog::reloadTheme()
{
    const bool hidden = passwordEdit->echoMode() == QLineEdit::Password;
    echoAction->setIcon(themedIcon(hidden ? QStringLiteral(":/icons/eye.svg") : QStringLiteral(":/icons/eye_off.svg"), 16));
}

void PasswordPromptDialog::toggleEcho()
{
    passwordEdit->setEchoMode(passwordEdit->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                               : QLineEdit::Password);
    reloadTheme();
}
