#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <charconv>

class QFileDevice;
class QIODevice;

// Whether a TIMESTAMP's text is an instant: any but the zero date.
inline bool isInstantText(const char* text, qsizetype length)
{
    return length >= 10 && QByteArrayView(text, 10) != QByteArrayView("0000-00-00");
}

// The bytes of an export file, collected and handed to the device in large
// pieces. Every write is checked; after the first failure nothing more is
// written and errorString() tells why.
class ExportBuffer
{
public:
    explicit ExportBuffer(QIODevice* device);

    QByteArray& bytes() { return m_bytes; }
    // Room for up to `bound` more bytes at the end of the collected ones,
    // written through the pointer; commit() then keeps the bytes up to the
    // end of what was written.
    char* room(qsizetype bound)
    {
        const qsizetype start = m_bytes.size();
        m_bytes.resize(start + bound);
        return m_bytes.data() + start;
    }
    void commit(const char* end) { m_bytes.truncate(end - m_bytes.constData()); }
    // Hands the collected bytes to the device once they pass the threshold.
    bool flushIfFull();
    // Hands every collected byte to the device.
    bool flush();
    bool failed() const { return m_failed; }
    QString errorString() const { return m_error; }

    // UTF-8 of the text appended to `out`, each unit for which `escape`
    // returns a non-null text written as that text instead.
    template<typename Escape>
    static void appendUtf8(QByteArray& out, QStringView text, Escape&& escape);
    // Decimal digits of the number.
    template<typename Integer>
    static void appendInteger(QByteArray& out, Integer value);
    // Upper-case hex digits of the bytes, two a byte.
    static void appendHex(QByteArray& out, QByteArrayView bytes);
    // The same, written at `d`; returns the end of what was written.
    static char* writeHex(char* d, QByteArrayView bytes);

private:
    void startWriteBack(QFileDevice* file);

    QIODevice* m_device;
    QByteArray m_bytes;
    bool m_failed = false;
    QString m_error;
    qint64 m_writeBackFrom = 0;
};

template<typename Integer>
void ExportBuffer::appendInteger(QByteArray& out, Integer value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr - digits);
}

template<typename Escape>
void ExportBuffer::appendUtf8(QByteArray& out, QStringView text, Escape&& escape)
{
    // Written through a pointer into room reserved for the worst case (an
    // escape of up to 6 bytes a unit), then cut to what was written.
    const qsizetype count = text.size();
    const qsizetype start = out.size();
    out.resize(start + count * 6);
    char* d = out.data() + start;
    const QChar* units = text.data();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = units[i].unicode();
        if (const char* replacement = escape(u)) {
            while (*replacement)
                *d++ = *replacement++;
        } else if (u < 0x80) {
            *d++ = char(u);
        } else if (u < 0x800) {
            *d++ = char(0xC0 | (u >> 6));
            *d++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < count && units[i + 1].isLowSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(u, units[i + 1].unicode());
            ++i;
            *d++ = char(0xF0 | (c >> 18));
            *d++ = char(0x80 | ((c >> 12) & 0x3F));
            *d++ = char(0x80 | ((c >> 6) & 0x3F));
            *d++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            *d++ = char(0xEF); // a lone surrogate, as Qt's own encoder writes it
            *d++ = char(0xBF);
            *d++ = char(0xBD);
        } else {
            *d++ = char(0xE0 | (u >> 12));
            *d++ = char(0x80 | ((u >> 6) & 0x3F));
            *d++ = char(0x80 | (u & 0x3F));
        }
    }
    out.truncate(d - out.constData());
}
