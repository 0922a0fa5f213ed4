#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class QIODevice;

// One value of a JSON element, as the import writes it into SQL.
struct JsonCell
{
    enum Type { Null, False, True, Number, String, Nested };

    Type type = Null;
    // Number: the digits as written; String: the text (UTF-8, escapes
    // resolved); Nested: the array or object as written in the file, without
    // the blanks outside its strings.
    QByteArray text;
};

// Reads a JSON file whose top level is an array, one element at a time: a
// scanner cuts the next element out of the file and only that element is
// parsed (RapidJSON, iteratively, so no depth of nesting reaches the
// stack), so memory holds one element whatever the file's size. Numbers
// keep the digits they were written with; a value nested in a member is
// its text in the file without the blanks between tokens. A number beyond
// the range of a double (1e400) is refused as the parser refuses it.
class JsonArrayReader
{
public:
    enum class Status { Element, End, Error };
    enum class Kind { Object, Array, Scalar };

    // `chunkSize`: bytes read from the device at a time.
    explicit JsonArrayReader(QIODevice* device, qint64 chunkSize = 1 << 20);

    Status next();
    // The element's number (from 1) and the line it starts on (from 1).
    qint64 elementNumber() const { return m_element; }
    qint64 line() const { return m_elementLine; }
    QString errorString() const { return m_error; }

    Kind kind() const { return m_kind; }
    // An object's members (names in UTF-8) or an array's items, in order; a
    // scalar element is one value.
    int valueCount() const { return int(m_values.size()); }
    QByteArrayView name(int index) const { return m_names.at(index); }
    const JsonCell& value(int index) const { return m_values.at(index); }
    // The last member of that name, or -1.
    int indexOf(QByteArrayView name) const;

private:
    bool fill();
    bool skipBlanks();
    bool cutElement(qsizetype* end);
    bool parseElement(const char* begin, const char* end);
    void fail(const QString& text);

    QIODevice* m_device;
    qint64 m_chunkSize;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    qint64 m_line = 1;
    bool m_started = false;
    bool m_finished = false;
    qint64 m_element = 0;
    qint64 m_elementLine = 0;
    Kind m_kind = Kind::Scalar;
    QList<QByteArray> m_names;
    QList<JsonCell> m_values;
    QString m_error;
    qint64 m_parseErrorLine = 0;
    QString m_parseError;
};
