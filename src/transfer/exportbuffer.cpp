#include "transfer/exportbuffer.h"

#include <QFileDevice>
#include <QIODevice>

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
    }
    return true;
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
