/*
 * Flattens a ConnectionInfo into nineteen "name=value" strings in a fixed order, so that two
 * profiles compared as lists show exactly which entry differs. Numeric and boolean fields go
 * through QString::number, so a flag reads "useSsh=1" or "useSsh=0".
 */
#include "profilefields.h"

namespace PelvorTest {

QStringList fields(const ConnectionInfo& c)
{
    // Empty values stay in the list as, for example, "host=", so both lists always have the same
    // length and their positions line up.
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
    };
}

} // namespace PelvorTest
