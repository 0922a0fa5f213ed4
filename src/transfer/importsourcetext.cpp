/*
 * Opens an import file and hands its text to readers as UTF-8 through device(). A UTF-8 byte-order
 * mark is skipped, and a UTF-16 mark selects a Utf16Decoder that decodes the file in 1 MiB chunks.
 * checkEncoding reads the raw file once to validate it: UTF-8 sequences, or UTF-16 surrogate
 * pairing. It names the line of the first bad byte or unit, then rewinds. open() must come first;
 * it fixes the encoding and text start that rewind() and the checks rely on.
 */
#include "transfer/importsourcetext.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <algorithm>

namespace {

// 1 MiB, the size of each read, both for the checks and for the decoder.
constexpr qint64 kChunkBytes = 1 << 20;

const QString saveAsUtf8Hint()
{
    return QStringLiteral("Save the file as UTF-8 text and import it again.");
}

// The length of the UTF-8 sequence at `p` (`n` bytes available): 0 when the
// bytes there are not valid UTF-8, -1 when a valid start is cut off by the
// end of the bytes.
int utf8SequenceLength(const unsigned char* p, qsizetype n)
{
    // The byte ranges follow UTF-8's well-formed table. Leads 0xC0, 0xC1 and 0xF5 and above, and a
    // continuation byte standing as a lead, give 0.
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Example: E2 82 AC gives 3; E2 82 with n = 2 gives -1; E2 41 gives 0.
    for (int i = 1; i < length; ++i) {
        if (i >= n)
            return -1;
        const unsigned char next = p[i];
        if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF))
            return 0;
    }
    return length;
}

// Where the bytes' last sequence starts when the bytes end inside it (it
// continues in the next chunk), else their size.
qsizetype completeLength(const QByteArray& bytes)
{
    // Looking back at most 3 bytes is enough, since a sequence is at most 4 bytes long. Example:
    // bytes ending in E2 82 return size - 2, so those two bytes wait for the next chunk. An
    // invalid lead returns size and leaves the rejection to the validity check.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = size - 1; i >= 0 && i >= size - 3; --i) {
        if (data[i] < 0x80)
            return size;
        if (data[i] >= 0xC0)
            return utf8SequenceLength(data + i, size - i) < 0 ? i : size;
    }
    return size;
}

} // namespace

// UTF-16 file bytes in, UTF-8 out, a chunk at a time.
class ImportSourceText::Utf16Decoder : public QIODevice
{
public:
    // Because the decoder is Stateless, it keeps nothing between decode calls; m_carry does that
    // work. The device opens itself, so it can be read right away.
    Utf16Decoder(QIODevice* source, QStringConverter::Encoding encoding)
        : m_source(source)
        , m_decoder(encoding, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless)
    {
        QIODevice::open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }

    qint64 bytesAvailable() const override
    {
        // The source's bytes are counted raw, not at their UTF-8 size.
        return QIODevice::bytesAvailable() + (m_pending.size() - m_offset) + m_source->bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Decoding continues until maxSize bytes are waiting or the source is empty. The consumed
        // prefix is dropped only when new bytes arrive.
        while (m_pending.size() - m_offset < maxSize) {
            QByteArray raw = m_source->read(kChunkBytes);
            if (raw.isEmpty())
                break;
            m_pending.remove(0, m_offset);
            m_offset = 0;
            // A read may end inside a code unit or between the two halves
            // of a surrogate pair: what it cuts waits for the next read, so
            // that it is converted whole (alone, each half would be "?").
            raw.prepend(m_carry);
            // Example: 5 raw bytes decode as 4, and the odd fifth byte is carried.
            m_carry = raw.right(raw.size() % 2);
            raw.chop(m_carry.size());
            QString text = m_decoder.decode(raw);
            if (!text.isEmpty() && text.back().isHighSurrogate()) {
                text.chop(1);
                // Prepending puts the high surrogate's two bytes before any odd carried byte,
                // which keeps the file's order.
                m_carry.prepend(raw.right(2));
            }
            m_pending += text.toUtf8();
        }
        // Returns 0 at the end of the text. A carry left at that point is never decoded, and
        // checkEncoding refuses files that would leave one.
        const qint64 count = qMin<qint64>(maxSize, m_pending.size() - m_offset);
        std::copy_n(m_pending.constData() + m_offset, count, data);
        m_offset += count;
        return count;
    }

    // The device is read-only: every write fails.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* m_source;
    QStringDecoder m_decoder;
    QByteArray m_carry; // bytes of the file whose character the next read completes
    QByteArray m_pending;
    qsizetype m_offset = 0;
};

ImportSourceText::ImportSourceText(const QString& path)
    : m_file(path)
{
}

ImportSourceText::~ImportSourceText() = default;

// The size is read once, here. peek() does not move the position, so the mark is checked without
// consuming it.
bool ImportSourceText::open()
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    m_size = m_file.size();
    const QByteArray mark = m_file.peek(3);
    // A UTF-8 mark is only skipped; the encoding stays Utf8.
    if (mark.startsWith("\xEF\xBB\xBF")) {
        m_textStart = 3;
    } else if (mark.startsWith("\xFF\xFE")) {
        m_encoding = Encoding::Utf16LittleEndian;
        m_textStart = 2;
    } else if (mark.startsWith("\xFE\xFF")) {
        m_encoding = Encoding::Utf16BigEndian;
        m_textStart = 2;
    }
    return rewind();
}

bool ImportSourceText::rewind()
{
    // For UTF-16 a new decoder replaces any earlier one, dropping its carry and pending bytes, so
    // reading starts fresh at the text.
    if (!m_file.seek(m_textStart)) {
        m_error = m_file.errorString();
        return false;
    }
    if (m_encoding == Encoding::Utf8) {
        m_device = &m_file;
        return true;
    }
    m_decoder = std::make_unique<Utf16Decoder>(&m_file, m_encoding == Encoding::Utf16LittleEndian
                                                            ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE);
    m_device = m_decoder.get();
    return true;
}

bool ImportSourceText::checkEncoding()
{
    // The check reads m_file directly, not device(). rewind() is written first in the && so that
    // it runs even when the text is invalid.
    if (!m_file.seek(m_textStart)) {
        m_error = m_file.errorString();
        return false;
    }
    const bool valid = m_encoding == Encoding::Utf8 ? checkUtf8() : checkUtf16();
    return rewind() && valid;
}

bool ImportSourceText::checkUtf8()
{
    qint64 line = 1;
    QByteArray bytes;
    for (;;) {
        const QByteArray chunk = m_file.read(kChunkBytes);
        if (chunk.isEmpty() && m_file.error() != QFileDevice::NoError) {
            m_error = m_file.errorString();
            return false;
        }
        bytes += chunk;
        // At the end every byte must complete its character.
        const qsizetype whole = chunk.isEmpty() ? bytes.size() : completeLength(bytes);
        const QByteArrayView checked(bytes.constData(), whole);
        if (!checked.isValidUtf8()) {
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
            qsizetype at = 0;
            // The walk covers valid sequences up to the first bad one. data[at] is that sequence's
            // first byte, and the newlines before it give the line.
            for (int length; at < whole && (length = utf8SequenceLength(data + at, whole - at)) > 0;)
                at += length;
            line += checked.first(at).count('\n');
            m_error = QStringLiteral("The file is not UTF-8 text: line %1 holds the byte 0x%2, which UTF-8 does not "
                                     "allow there. %3")
                          .arg(line)
                          .arg(QString::number(data[at], 16).toUpper().rightJustified(2, QLatin1Char('0')),
                               saveAsUtf8Hint());
            return false;
        }
        if (chunk.isEmpty())
            return true;
        // The newlines of the checked part are counted before it is removed; only the held-back
        // tail stays in `bytes`.
        line += checked.count('\n');
        bytes.remove(0, whole);
    }
}

bool ImportSourceText::checkUtf16()
{
    const bool littleEndian = m_encoding == Encoding::Utf16LittleEndian;
    qint64 line = 1;
    char16_t waiting = 0; // a high surrogate waiting for its low one
    QByteArray carry;
    const auto refuse = [&](char16_t unit) {
        m_error = QStringLiteral("The file is not valid UTF-16 text: line %1 holds the unit 0x%2, a surrogate without "
                                 "its pair. %3")
                      .arg(line)
                      .arg(QString::number(unit, 16).toUpper().rightJustified(4, QLatin1Char('0')), saveAsUtf8Hint());
        return false;
    };
    for (;;) {
        const QByteArray chunk = m_file.read(kChunkBytes);
        if (chunk.isEmpty()) {
            if (m_file.error() != QFileDevice::NoError) {
                m_error = m_file.errorString();
                return false;
            }
            if (!carry.isEmpty()) {
                m_error = QStringLiteral("The file is not valid UTF-16 text: it ends in the middle of a character on "
                                         "line %1. %2")
                              .arg(line)
                              .arg(saveAsUtf8Hint());
                return false;
            }
            return waiting ? refuse(waiting) : true;
        }
        // An odd trailing byte is carried into the next chunk as `carry`.
        const QByteArray bytes = carry + chunk;
        const qsizetype units = bytes.size() / 2;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        for (qsizetype i = 0; i < units; ++i) {
            const unsigned char first = data[2 * i];
            const unsigned char second = data[2 * i + 1];
            const auto unit = char16_t(littleEndian ? first | (second << 8) : (first << 8) | second);
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            // A low surrogate must come right after a high one, and only there. For D800 0041,
            // D800 is refused; for a leading DC00, DC00 is refused.
            if ((waiting != 0) != low)
                return refuse(waiting ? waiting : unit);
            waiting = high ? unit : 0;
            if (unit == u'\n')
                ++line;
        }
        carry = bytes.mid(units * 2);
    }
}
