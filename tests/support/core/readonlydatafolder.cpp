/*
 * Points XDG_DATA_HOME at a temporary folder for as long as the object lives, and can make the
 * application data folder under it read-only. As root, the constructor mounts a 1 MB tmpfs on that
 * folder, and makeReadOnly remounts it read-only. Otherwise makeReadOnly drops the owner's write
 * bit and then asks access() whether writing is really refused. The destructor unmounts the tmpfs
 * or gives write permission back, so the temporary folder can be removed, and restores the old
 * XDG_DATA_HOME.
 */
#include "readonlydatafolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace PelvorTest {

namespace {

// Gives up after 10 s; a timeout, a crash or a nonzero exit stores mount's trimmed stderr in
// *error and returns false.
bool run(const QStringList& args, QString* error)
{
    QProcess process;
    process.start(QStringLiteral("mount"), args);
    if (process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    *error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return false;
}

} // namespace

ReadOnlyDataFolder::ReadOnlyDataFolder()
    : m_oldDataHome(qgetenv("XDG_DATA_HOME"))
{
    if (::geteuid() == 0)
        m_mounted = run({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=1m,mode=0700"), QStringLiteral("tmpfs"), m_base.path()},
                        &m_why);
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_base.path()));
}

ReadOnlyDataFolder::~ReadOnlyDataFolder()
{
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_base.path()});
    else if (m_readOnly)
        QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", m_oldDataHome);
}

QString ReadOnlyDataFolder::dataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool ReadOnlyDataFolder::makeReadOnly()
{
    QDir().mkpath(dataFolder());
    if (m_mounted) {
        m_readOnly = run({QStringLiteral("-o"), QStringLiteral("remount,ro"), m_base.path()}, &m_why);
    } else {
        m_readOnly = QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The kernel still granting write access means permissions alone cannot stop this user, so
        // the folder does not count as read-only.
        if (m_readOnly && ::access(QFile::encodeName(dataFolder()).constData(), W_OK) == 0) {
            m_why = QStringLiteral("permissions do not stop this user, and no file system could be mounted: ") + m_why;
            m_readOnly = false;
        }
    }
    return m_readOnly;
}

} // namespace PelvorTest
