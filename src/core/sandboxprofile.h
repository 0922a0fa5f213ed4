#pragma once

#include "core/connectioninfo.h"

#include <QList>

// The demo's ready connection to the sandbox server that run.sh starts on
// 127.0.0.1. The server keeps its port across restarts while it can, but
// takes another one when that port is busy, and the profile file may be
// enciphered by then: run.sh names the server's current port in
// PELVOR_SANDBOX_PORT, and the demo profile takes it when the profiles are
// read. Only the profile of that name on 127.0.0.1 without a tunnel is
// touched, so the variable cannot send any other profile's password
// elsewhere.
class SandboxProfile
{
public:
    static const char* const portVariable;   // "PELVOR_SANDBOX_PORT"
    static const char* const profileName;    // "Pelvor Sandbox"

    // `profiles` with the demo profile's port set to the one the variable
    // names; unchanged without the variable or with a value that is no port.
    static QList<ConnectionInfo> withCurrentPort(QList<ConnectionInfo> profiles);
};
