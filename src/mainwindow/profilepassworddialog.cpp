/*
 * Sets up the shared password prompt for one of two directions. Import asks once with an OK
 * button; export asks twice with a Next button. Each direction has its own title and its own hint
 * about leaving the password empty.
 */
#include "mainwindow/profilepassworddialog.h"

ProfilePasswordDialog::ProfilePasswordDialog(Direction direction, QWidget* parent)
    : PasswordPromptDialog(direction == Import ? QStringLiteral("Import Profiles") : QStringLiteral("Export Profiles"),
                           direction == Import ? QStringLiteral("Enter password to decrypt profiles:\n"
                                                                "(Leave empty if no password was set)")
                                               : QStringLiteral("Enter password to encrypt profiles:\n"
                                                                "(Leave empty for default encryption)"),
                           direction == Import ? QStringLiteral("OK") : QStringLiteral("Next"), parent,
                           // A typo in the password of an export would make
                           // the file unopenable: it is typed twice.
                           direction == Import ? TypedOnce : TypedTwice)
{
}
