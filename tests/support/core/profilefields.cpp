/*
 * Turns a connection profile into one "name=value" text per field, so two profiles can be compared
 * field by field, and builds a profile with most fields set to distinct values for such
 * comparisons.
 */
#include "profilefields.h"

namespace PelvorTest {

// A fixed order lets the lists of two profiles line up; booleans and ports appear as numbers, e.g.
// useSsh=1 and port=3307.
QStringList fields(const ConnectionInfo& c)
{
    return {
        QStringLiteral("displayName=") + c.displayName,
        QStringLiteral("host=") + c.host,
        QStringLiteral("port=") + QString::number(c.port),
        QStringLiteral("username=") + c.username,
        QStringLiteral("password=") + c.password,
        QStringLiteral("database=") + c.database,
        QStringLiteral("defaultDatabase=") + c.defaultDatabase,
        QStringLiteral("useSsh=") + QString::number(c.useSsh),
        QStringLiteral("sshHost=") + c.sshHost,
        QStringLiteral("sshPort=") + QString::number(c.sshPort),
        QStringLiteral("sshUser=") + c.sshUser,
        QStringLiteral("sshPassword=") + c.sshPassword,
        QStringLiteral("sshAuthMethod=") + c.sshAuthMethod,
        QStringLiteral("sshKeyPath=") + c.sshKeyPath,
        QStringLiteral("sshPassphrase=") + c.sshPassphrase,
        QStringLiteral("useHttp=") + QString::number(c.useHttp),
        QStringLiteral("httpUrl=") + c.httpUrl,
        QStringLiteral("httpUseBase64=") + QString::number(c.httpUseBase64),
        QStringLiteral("group=") + c.group,
        QStringLiteral("savePassword=") + QString::number(c.savePassword),
        QStringLiteral("saveSshPassword=") + QString::number(c.saveSshPassword),
        QStringLiteral("saveSshPassphrase=") + QString::number(c.saveSshPassphrase),
    };
}

// Leaves database, sshPassword and the three save flags at their defaults; SSH uses a key with a
// passphrase rather than a password.
ConnectionInfo detailedProfile()
{
    ConnectionInfo info;
    info.displayName = QStringLiteral("Jump Shop");
    info.host = QStringLiteral("10.1.2.3");
    info.port = 3307;
    info.username = QStringLiteral("shop");
    info.password = QStringLiteral("db-pw");
    info.defaultDatabase = QStringLiteral("shop_main");
    info.useSsh = true;
    info.sshHost = QStringLiteral("bastion.example");
    info.sshPort = 2222;
    info.sshUser = QStringLiteral("ops");
    info.sshAuthMethod = QStringLiteral("Public Key");
    info.sshKeyPath = QStringLiteral("/home/ops/.ssh/id_ed25519");
    info.sshPassphrase = QStringLiteral("key-pass");
    // The HTTP URL and base64 flag are still set, so those fields carry values while the tunnel is
    // off.
    info.useHttp = false;
    info.httpUrl = QStringLiteral("https://tunnel.example/t.php");
    info.httpUseBase64 = true;
    info.group = QStringLiteral("Prod");
    return info;
}

} // namespace PelvorTest
