#pragma once

#include "mainwindow/passwordpromptdialog.h"

// Asks for the password of a profile file: the one that opens it on import,
// or the one it is sealed with on export (typed twice). An empty password
// stands for the default key (and, on import, for a plain JSON file).
class ProfilePasswordDialog : public PasswordPromptDialog
{
    Q_OBJECT

public:
    enum Direction { Import, Export };

    explicit ProfilePasswordDialog(Direction direction, QWidget* parent = nullptr);
};
