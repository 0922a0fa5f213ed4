#pragma once

#include <QDialog>

class QAction;
class QLineEdit;

// Asks for the password of a profile file: the one that opens it on import,
// or the one it is written with on export. An empty password stands for the
// default key (and, on import, for a plain JSON file).
class ProfilePasswordDialog : public QDialog
{
    Q_OBJECT

public:
    enum Direction { Import, Export };

    explicit ProfilePasswordDialog(Direction direction, QWidget* parent = nullptr);

    // The text as typed, blanks included.
    QString password() const;

public slots:
    void reloadTheme();

private:
    void toggleEcho();

    QLineEdit* passwordEdit = nullptr;
    QAction* echoAction = nullptr;
};
