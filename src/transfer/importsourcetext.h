#pragma once

#include <QFile>
#include <QString>

#include <memory>

class QIODevice;

// The text of an import's CSV or JSON file, handed to its reader as UTF-8
// bytes. A file that starts with a UTF-16 byte-order mark (either order) is
// decoded as it is read; a UTF-8 mark is skipped. Any other file is taken as
// UTF-8, which checkEncoding() proves before anything is stored.
class ImportSourceText
{
public:
    explicit ImportSourceText(const QString& path);
    ~ImportSourceText();

    ImportSourceText(const ImportSourceText&) = delete;
    ImportSourceText& operator=(const ImportSourceText&) = delete;

    // False when the file cannot be opened (errorString()).
    bool open();
    // The UTF-8 bytes, from the start of the text.
    QIODevice* device() const { return m_device; }

    // Reads the whole file once: false, with errorString() naming the line
    // of the first byte (or UTF-16 unit) that is not valid in the file's
    // encoding, when the text is not valid. Then reading starts again from
    // the start of the text.
    bool checkEncoding();

    // How far the reading has come, for progress: the position in the file
    // and its size, read once when it was opened.
    qint64 position() const { return m_file.pos(); }
    qint64 size() const { return m_size; }

    QString errorString() const { return m_error; }

private:
    enum class Encoding { Utf8, Utf16LittleEndian, Utf16BigEndian };
    class Utf16Decoder;

    bool rewind();
    bool checkUtf8();
    bool checkUtf16();

    QFile m_file;
    Encoding m_encoding = Encoding::Utf8;
    qint64 m_textStart = 0;
    qint64 m_size = 0;
    std::unique_ptr<Utf16Decoder> m_decoder;
    QIODevice* m_device = nullptr;
    QString m_error;
};
