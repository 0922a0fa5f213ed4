#pragma once

#include "core/connectioninfo.h"

class QWidget;

// Asks, before a connect, for the secrets a profile does not keep: the
// database password and, for an SSH tunnel that signs in with a password,
// the SSH password. What is typed goes into the profile handed to that one
// connection and nowhere else.
class ConnectSecretPrompt
{
public:
    // True when `info` needs nothing asked, or when everything asked for was
    // given; false when the user cancelled (`info` is then unchanged).
    static bool complete(QWidget* parent, ConnectionInfo& info);
};
