#include "transfer/exportbuffer.h"

#include <QFileDevice>
#include <QIODevice>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace {

constexpr qsizetype kFlushThreshold = 1 << 20;
const char hexDigits[] = "0123456789ABCDEF";

} // namespace

ExportBuffer::ExportBuffer(QIODevice* device)
    : m_device(device)
{
    m_bytes.reserve(kFlushThreshold + (kFlushThreshold >> 2));
}

bool ExportBuffer::flushIfFull()
{
    return m_bytes.size() < kFlushThreshold || flush();
}

bool ExportBuffer::flush()
{
    if (m_failed)
        return false;
    qsizetype done = 0;
    while (done < m_bytes.size()) {
        const qint64 written = m_device->write(m_bytes.constData() + done, m_bytes.size() - done);
        if (written <= 0) {
            m_failed = true;
            m_error = m_device->errorString();
            return false;
        }
        done += qsizetype(written);
    }
    m_bytes.truncate(0);
    // A file keeps bytes of its own; a full disk shows only when they go.
    if (auto* file = qobject_cast<QFileDevice*>(m_device); file && !file->flush()) {
        m_failed = true;
        m_error = file->errorString();
        return false;
    } else if (file) {
        startWriteBack(file);
    }
    return true;
}

// The bytes handed over go to the disk from now on, beside the rows still
// to come: the sync of the finished file then waits only for the last ones.
void ExportBuffer::startWriteBack(QFileDevice* file)
{
#ifdef Q_OS_LINUX
    const int handle = file->handle();
    const qint64 end = file->pos();
    if (handle >= 0 && end > m_writeBackFrom) {
        ::sync_file_range(handle, m_writeBackFrom, end - m_writeBackFrom, SYNC_FILE_RANGE_WRITE);
        m_writeBackFrom = end;
    }
#else
    Q_UNUSED(file);
#endif
}

void ExportBuffer::appendHex(QByteArray& out, QByteArrayView bytes)
{
    const qsizetype start = out.size();
    out.resize(start + 2 * bytes.size());
    writeHex(out.data() + start, bytes);
}

char* ExportBuffer::writeHex(char* d, QByteArrayView bytes)
{
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *d++ = hexDigits[b >> 4];
        *d++ = hexDigits[b & 0x0F];
    }
    return d;
}
