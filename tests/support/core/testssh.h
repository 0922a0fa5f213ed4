#pragma once

#include "core/connectioninfo.h"
#include "testserver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

namespace PelvorTest {

// The throwaway sshd that ./test.sh starts (scripts/sshd-sandbox.sh), read
// from PELVOR_TEST_SSH_*.
struct SshSettings
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString keyPath;       // private key (no passphrase) the server accepts
    QString otherKeyPath;  // private key (no passphrase) the server refuses
    QString hostKey;       // the server's public host key, "type base64"
    QString otherHostKey;  // a public host key the server does not have
    bool valid = false;
};

SshSettings sshSettings();

// A profile for the test database server reached through the test sshd with
// the given method ("Password", "Public Key" or "Password and Public Key");
// the password and the key path are filled in as the method needs them.
ConnectionInfo sshConnectionInfo(const QString& authMethod, const QString& database = QString());

// Regular files in the given folders (and their subfolders when
// `recursive`) whose bytes contain `needle`. Files larger than `maxSize`
// bytes are not read.
QStringList filesContaining(const QByteArray& needle, const QStringList& roots, bool recursive = true,
                            qint64 maxSize = 4 << 20);

// True when no process with this id exists any more (killed and reaped, not
// a zombie).
bool processGone(qint64 pid);

// Process ids of this process's children whose command name is `name`
// (zombies included).
QList<qint64> childProcesses(const QByteArray& name);

} // namespace PelvorTest

// An SSH-backed test needs both the sshd and the database server; it skips
// without their settings, except under CI=true, where it fails.
#define PELVOR_REQUIRE_SSH()                                                                   \
    do {                                                                                       \
        PELVOR_REQUIRE_SERVER();                                                               \
        if (!PelvorTest::sshSettings().valid) {                                                \
            if (PelvorTest::serverRequired())                                                  \
                QFAIL("PELVOR_TEST_SSH_* not set: the test sshd is required under CI");       \
            QSKIP("PELVOR_TEST_SSH_* not set: run through ./test.sh");                       \
        }                                                                                      \
    } while (false)
