/*
 * Mounts a 256 KB tmpfs at the given path, keeping mount's stderr when that fails, and lazily
 * unmounts it on destruction. fill writes 4 KB blocks to a filler file until ENOSPC, then single
 * bytes to use up the last partial page. It then truncates the file by `leave` bytes to free them.
 */
#include "smallfilesystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace PelvorTest {

SmallFileSystem::SmallFileSystem(const QString& path)
    : m_path(path)
{
    QDir().mkpath(path);
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=256k,mode=0700"), QStringLiteral("tmpfs"), path});
    m_mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
    if (!m_mounted)
        m_why = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
}

bool SmallFileSystem::fill(qint64 leave) const
{
    const QByteArray filler = QFile::encodeName(m_path + QStringLiteral("/filler"));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    bool full = false;
    qint64 size = 0;
    // The cap of 100000 blocks (about 400 MB) ends the loop if ENOSPC never comes, and fill then
    // returns false.
    for (int i = 0; i < 100000 && !full; ++i) {
        const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
        full = written < 0 && errno == ENOSPC;
        size += written > 0 ? written : 0;
    }
    // The last partial page too.
    for (int i = 0; i < 4096 && ::write(fd, "x", 1) == 1; ++i)
        ++size;
    // For example, if 262144 bytes were written and leave is 1000, the filler is cut to 261144
    // bytes, freeing 1000; leave <= 0 keeps the file full.
    const bool given = leave <= 0 || ::ftruncate(fd, size - leave) == 0;
    ::close(fd);
    return full && given;
}

} // namespace PelvorTest
