#pragma once

#include <QDialog>

class QAction;
class QLabel;
class QLineEdit;

// A small box that asks for one password: a label, a password field with
// an eye that shows or hides the text, and an accepting button and
// "Cancel". Return in the field accepts, Escape cancels.
//
// Asked twice (a password that makes something only it opens), a second
// field takes it again: Return in the first moves to the second, and the
// box closes with its accepting button only when both hold the same text;
// otherwise it says that they differ and stays open.
class PasswordPromptDialog : public QDialog
{
    Q_OBJECT

public:
    enum Entry { TypedOnce, TypedTwice };

    PasswordPromptDialog(const QString& title, const QString& label, const QString& acceptText,
                         QWidget* parent = nullptr, Entry entry = TypedOnce);

    // The text as typed, blanks included.
    QString password() const;
    // The same, taken out of the dialog: its fields are emptied, so the
    // caller holds the only copy of the text that it can wipe after use.
    QString takePassword();

    // Accepting is refused while the two fields of a password asked twice
    // differ; the box then says so.
    void done(int result) override;

public slots:
    void reloadTheme();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleEcho();
    bool fieldsAgree() const;

    QLineEdit* passwordEdit = nullptr;
    QLineEdit* repeatEdit = nullptr; // only when asked twice
    QLabel* mismatchLabel = nullptr; // only when asked twice
    QAction* echoAction = nullptr;
};
