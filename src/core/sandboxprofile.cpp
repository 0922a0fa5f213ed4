/*
 * Points the demo profile at the sandbox server's current port, taken from the environment.
 */
#include "core/sandboxprofile.h"

#include <QtGlobal>

const char* const SandboxProfile::portVariable = "PELVOR_SANDBOX_PORT";
const char* const SandboxProfile::profileName = "Pelvor Sandbox";

QList<ConnectionInfo> SandboxProfile::withCurrentPort(QList<ConnectionInfo> profiles)
{
    bool ok = false;
    const int port = qEnvironmentVariable(portVariable).trimmed().toInt(&ok);
    // A missing, non-numeric or out-of-range value such as 0 or 70000 leaves every profile
    // unchanged.
    if (!ok || port < 1 || port > 65535)
        return profiles;
    for (ConnectionInfo& info : profiles) {
        if (info.displayName == QLatin1String(profileName) && info.host == QLatin1String("127.0.0.1") && !info.useSsh)
            info.port = port;
    }
    return profiles;
}
