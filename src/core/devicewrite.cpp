/*
 * Wraps Qt device writes so that a failure carries the system's reason, and gets file bytes to
 * disk sooner or for certain. writeFully loops over short writes and, on failure, asks
 * writeFailureText, which may flush a buffered file again to bring out the real error.
 * startWriteback and syncFileToDisk stand alone.
 */
#include "core/devicewrite.h"

#include <QFileDevice>
#include <QIODevice>

#include <QFile>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

bool writeFully(QIODevice* device, const char* data, qint64 size, QString* errorText)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 written = device->write(data + done, size - done);
        // Zero counts as failure too, so a device that takes nothing ends the loop instead of
        // spinning.
        if (written <= 0) {
            if (errorText)
                *errorText = writeFailureText(device);
            return false;
        }
        done += written;
    }
    return true;
}

QString writeFailureText(QIODevice* device)
{
    auto* file = qobject_cast<QFileDevice*>(device);
    if (file && file->error() != QFileDevice::NoError && file->errorString() == QLatin1String("Unknown error")) {
        // The buffer's flush wrote part of it and kept no reason: the next
        // flush meets the system's refusal.
        file->flush();
    }
    return device->errorString();
}

void startWriteback(QIODevice* device)
{
#ifdef Q_OS_LINUX
    auto* file = qobject_cast<QFileDevice*>(device);
    // The flush first moves Qt's buffered bytes to the descriptor, so the range call covers them.
    if (!file || file->handle() < 0 || !file->flush())
        return;
    // The whole file so far: pages already under way cost nothing again.
    ::sync_file_range(file->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(device)
#endif
}

bool syncFileToDisk(const QString& path, QString* errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        if (errorText)
            *errorText = qt_error_string(errno);
        return false;
    }
#endif
    // On systems other than Unix this only checks that the file opens.
    return true;
}
