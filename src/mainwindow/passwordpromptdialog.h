#pragma once

#include <QDialog>

class QAction;
class QLineEdit;

// A small box that asks for one password: a label, a password field with
// an eye that shows or hides the text, and an accepting button and
// "Cancel". Return in the field accepts, Escape cancels.
class PasswordPromptDialog : public QDialog
{
    Q_OBJECT

public:
    PasswordPromptDialog(const QString& title, const QString& label, const QString& acceptText,
                         QWidget* parent = nullptr);

    // The text as typed, blanks included.
    QString password() const;

public slots:
    void reloadTheme();

private:
    void toggleEcho();

    QLineEdit* passwordEdit = nullptr;
    QAction* echoAction = nullptr;
};
