/*
 * Asks, before a connect, for the secrets a profile does not store, each in its own modal box: the
 * SSH password first, then the database password. The answers are kept in locals and written into
 * the profile only once every box has been accepted. A cancel at either box therefore leaves the
 * profile as it came.
 */
#include "mainwindow/connectsecretprompt.h"

#include "mainwindow/passwordpromptdialog.h"

namespace {

// A profile that does not save its password is asked every time, whatever its password field
// already holds.
bool asksDatabasePassword(const ConnectionInfo& info)
{
    return !info.savePassword;
}

// The tunnel hands ssh a password only for these methods; the key's
// passphrase is never used by a connection, so it is never asked for.
bool asksSshPassword(const ConnectionInfo& info)
{
    return info.useSsh && !info.saveSshPassword
           && (info.sshAuthMethod == QLatin1String("Password")
               || info.sshAuthMethod == QLatin1String("Password and Public Key"));
}

// Shows one modal password box titled after the connection. True, with the typed text in `answer`,
// only when the box was accepted.
bool ask(QWidget* parent, const ConnectionInfo& info, const QString& label, QString* answer)
{
    PasswordPromptDialog dialog(QStringLiteral("Connect to ") + info.displayName,
                                label + QStringLiteral("\n(Not saved: it is kept only until you disconnect.)"),
                                QStringLiteral("OK"), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *answer = dialog.password();
    return true;
}

} // namespace

bool ConnectSecretPrompt::complete(QWidget* parent, ConnectionInfo& info)
{
    QString sshPassword = info.sshPassword;
    if (asksSshPassword(info)
        && !ask(parent, info,
                QStringLiteral("Enter the SSH password of %1 on %2:").arg(info.sshUser, info.sshHost),
                &sshPassword))
        return false;
    QString password = info.password;
    if (asksDatabasePassword(info)
        && !ask(parent, info,
                QStringLiteral("Enter the password of %1 on %2:%3:").arg(info.username, info.host, QString::number(info.port)),
                &password))
        return false;
    // Reached only when no box was cancelled: both secrets are written together, so the profile
    // never ends up half filled.
    info.sshPassword = sshPassword;
    info.password = password;
    return true;
}
