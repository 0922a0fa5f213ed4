/*
 * Builds a password dialog in code with one or two password fields, an eye action and accept and
 * cancel buttons. The eye switches every field between hidden and shown text. In the two-field
 * form, an event filter on the first field turns Return into a move to the second field. In that
 * form, done() holds back acceptance until both texts match and shows a mismatch label that the
 * next edit hides. Each theme change re-runs reloadTheme, which picks the eye icon for the current
 * echo mode and the label's red.
 */
#include "mainwindow/passwordpromptdialog.h"

#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Every field starts hidden; toggleEcho later switches the mode of all fields together.
QLineEdit* passwordField(const QString& name, const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

PasswordPromptDialog::PasswordPromptDialog(const QString& title, const QString& label, const QString& acceptText,
                                           QWidget* parent, Entry entry)
    : QDialog(parent)
{
    setWindowTitle(title);
    setMinimumWidth(350);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(label, this));

    passwordEdit = passwordField(QStringLiteral("passwordEdit"), QStringLiteral("Password"), this);
    // The action sits at the field's trailing end and starts without an icon; the reloadTheme call
    // at the end of the constructor sets it.
    echoAction = passwordEdit->addAction(QIcon(), QLineEdit::TrailingPosition);
    echoAction->setObjectName(QStringLiteral("echoAction"));
    echoAction->setToolTip(QStringLiteral("Show/Hide password"));
    connect(echoAction, &QAction::triggered, this, &PasswordPromptDialog::toggleEcho);
    layout->addWidget(passwordEdit);

    if (entry == TypedTwice) {
        repeatEdit = passwordField(QStringLiteral("repeatEdit"), QStringLiteral("Repeat password"), this);
        layout->addWidget(repeatEdit);
        mismatchLabel = new QLabel(QStringLiteral("The passwords do not match."), this);
        mismatchLabel->setObjectName(QStringLiteral("mismatchLabel"));
        mismatchLabel->hide();
        layout->addWidget(mismatchLabel);
        // The message goes once the texts are changed again.
        for (QLineEdit* field : {passwordEdit, repeatEdit})
            connect(field, &QLineEdit::textEdited, mismatchLabel, &QWidget::hide);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* accept = new QPushButton(acceptText, this);
    accept->setObjectName(QStringLiteral("acceptButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Return in the (last) field presses the accepting button, as in every
    // dialog.
    accept->setAutoDefault(true);
    accept->setDefault(true);
    // Because Cancel is not auto-default, focus on it does not make it the button that Return
    // presses.
    cancel->setAutoDefault(false);
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (repeatEdit) {
        // Return in the first field goes on to the second (taken here, or
        // the dialog would press its default button with it).
        passwordEdit->installEventFilter(this);
        // Return in the second field accepts, and done() then checks whether the two texts match.
        connect(repeatEdit, &QLineEdit::returnPressed, this, &QDialog::accept);
    } else {
        // With one field, Return accepts directly.
        connect(passwordEdit, &QLineEdit::returnPressed, this, &QDialog::accept);
    }

    // The first call is needed now to give the eye its first icon; the connection repeats it on
    // every theme switch.
    reloadTheme();
    ThemeManager::connectThemeChanged(this, [this] { reloadTheme(); });
}

QString PasswordPromptDialog::password() const
{
    return passwordEdit->text();
}

QString PasswordPromptDialog::takePassword()
{
    // setText() also drops the field's undo history, which keeps every
    // typed character (as clear() would add the removed ones to it).
    QString text = passwordEdit->text();
    passwordEdit->setText(QString());
    // The repeat field is emptied too, so neither field keeps a copy of the text.
    if (repeatEdit)
        repeatEdit->setText(QString());
    return text;
}

bool PasswordPromptDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The filter takes only key presses in the first field of the two-field form; everything else
    // goes on to QDialog.
    if (watched == passwordEdit && repeatEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            repeatEdit->setFocus();
            // Returning true consumes the key, so neither the field's returnPressed nor the
            // default button sees it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool PasswordPromptDialog::fieldsAgree() const
{
    // With one field this is always true; with two it is an exact comparison, blanks included.
    return !repeatEdit || repeatEdit->text() == passwordEdit->text();
}

void PasswordPromptDialog::done(int result)
{
    // Rejecting always closes. Accepting with different texts keeps the dialog open, which happens
    // only in the two-field form, where the label exists. The repeat text is selected so that
    // typing replaces it.
    if (result == QDialog::Accepted && !fieldsAgree()) {
        mismatchLabel->show();
        repeatEdit->selectAll();
        repeatEdit->setFocus();
        return;
    }
    QDialog::done(result);
}

void PasswordPromptDialog::reloadTheme()
{
    // Hidden text gets eye.svg and shown text gets eye_off.svg; toggleEcho calls this after each
    // switch.
    const bool hidden = passwordEdit->echoMode() == QLineEdit::Password;
    echoAction->setIcon(themedIcon(hidden ? QStringLiteral(":/icons/eye.svg") : QStringLiteral(":/icons/eye_off.svg"), 16));
    // The red that reads best on each theme's panel.
    if (mismatchLabel)
        mismatchLabel->setStyleSheet(
            QStringLiteral("color: %1;").arg(QLatin1String(isDarkThemeActive() ? dangerLight : danger)));
}

void PasswordPromptDialog::toggleEcho()
{
    // Every field shares one mode, so the repeat field follows whatever the first field gets.
    const QLineEdit::EchoMode mode =
        passwordEdit->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password;
    passwordEdit->setEchoMode(mode);
    if (repeatEdit)
        repeatEdit->setEchoMode(mode);
    reloadTheme();
}
