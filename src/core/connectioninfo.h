#pragma once

#include <QString>

// One saved connection profile. A plain value: copy it freely between threads.
struct ConnectionInfo
{
    QString displayName;
    QString host;
    int port = 3306;
    QString username;
    QString password;
    QString database;          // schema opened at connect time; empty opens none
    QString defaultDatabase;   // kept in the profile file only
    bool useSsh = false;
    QString sshHost;
    int sshPort = 22;
    QString sshUser;
    QString sshPassword;
    QString sshAuthMethod;     // "Password", "Public Key" or "Password and Public Key"
    QString sshKeyPath;
    QString sshPassphrase;
    bool useHttp = false;
    QString httpUrl;
    bool httpUseBase64 = false;
    QString group;
    // Whether the store keeps the password, the SSH password and the SSH
    // key passphrase. A secret that is not kept is asked for when
    // connecting and lives only as long as that connection.
    bool savePassword = true;
    bool saveSshPassword = true;
    bool saveSshPassphrase = true;
};
