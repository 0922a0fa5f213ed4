/*
 * Reads a top-level JSON array from a device one element at a time. next() steps over "[", the
 * commas and "]". cutElement scans the raw bytes for the element's end, reading more chunks into
 * m_buffer as needed. parseElement hands only those bytes to RapidJSON's reader, and
 * ElementHandler turns its events into names and cells. Bytes before m_pos are dropped on each
 * fill, so every index into the buffer is relative to it. A failure is kept, and each later call
 * returns it.
 */
#include "transfer/jsonarrayreader.h"

#include <QFileDevice>
#include <QIODevice>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A value's text without the blanks between its tokens; strings, numbers
// and escapes stay exactly as written.
QByteArray compactJson(const char* begin, const char* end)
{
    QByteArray out;
    out.reserve(end - begin);
    bool inString = false;
    // "{ "a" : [1, 2] }" becomes {"a":[1,2]}. Inside a string, the byte after a backslash is
    // copied unseen, so \" does not end the string.
    for (const char* p = begin; p < end; ++p) {
        const char c = *p;
        if (inString) {
            out.append(c);
            if (c == '\\' && p + 1 < end)
                out.append(*++p);
            else if (c == '"')
                inString = false;
        } else if (!isBlank(c)) {
            out.append(c);
            inString = c == '"';
        }
    }
    return out;
}

// A lone low surrogate escape (\udc00) is decoded by the parser into the
// three bytes of the surrogate, which are not UTF-8: U+FFFD in its place.
void replaceSurrogateBytes(QByteArray& text)
{
    // ED followed by A0 to BF begins the three bytes of a surrogate. The replacement is also three
    // bytes, so the text keeps its size and later indexes stay valid.
    qsizetype i = text.indexOf('\xED');
    while (i >= 0 && i + 2 < text.size()) {
        const auto next = static_cast<unsigned char>(text.at(i + 1));
        if (next >= 0xA0 && next <= 0xBF)
            text.replace(i, 3, "\xEF\xBF\xBD", 3);
        i = text.indexOf('\xED', i + 1);
    }
}

// Collects one element from the parser's events: the element's own members
// (or items) as cells, every value nested in them as its compact text cut
// from the element's bytes.
class ElementHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ElementHandler>
{
public:
    ElementHandler(const char* begin, const rapidjson::MemoryStream& stream, QList<QByteArray>& names,
                   QList<JsonCell>& values)
        : m_begin(begin)
        , m_stream(stream)
        , m_names(names)
        , m_values(values)
    {
    }

    // Set by the element's own "{" or "["; it stays Scalar when the element is neither.
    JsonArrayReader::Kind kind = JsonArrayReader::Kind::Scalar;

    bool Null() { return scalar(JsonCell::Null, nullptr, 0); }
    bool Bool(bool value) { return scalar(value ? JsonCell::True : JsonCell::False, nullptr, 0); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return scalar(JsonCell::Number, text, length); }
    bool String(const char* text, rapidjson::SizeType length, bool) { return scalar(JsonCell::String, text, length); }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        // Only keys of the element's own object name a cell; deeper keys stay in a nested value's
        // text.
        if (m_depth == 1)
            m_name = QByteArray(text, qsizetype(length));
        return true;
    }
    bool StartObject() { return start(JsonArrayReader::Kind::Object); }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool StartArray() { return start(JsonArrayReader::Kind::Array); }
    bool EndArray(rapidjson::SizeType) { return end(); }

private:
    bool scalar(JsonCell::Type type, const char* text, rapidjson::SizeType length)
    {
        // Scalars inside a nested value are no cells of their own; they reach the cell through the
        // bytes end() cuts.
        if (m_depth > 1)
            return true;
        JsonCell cell;
        cell.type = type;
        if (text) {
            cell.text = QByteArray(text, qsizetype(length));
            if (type == JsonCell::String)
                replaceSurrogateBytes(cell.text);
        }
        append(std::move(cell));
        return true;
    }

    // The iterative parser reports "{" and "[" while the stream stands on
    // them, and so "}" and "]".
    bool start(JsonArrayReader::Kind opened)
    {
        // Depth 1 is inside the element, so an object or array opening there starts a nested
        // value, and its offset is kept.
        if (m_depth == 0)
            kind = opened;
        else if (m_depth == 1)
            m_nestedStart = m_stream.Tell();
        ++m_depth;
        return true;
    }

    bool end()
    {
        // Back at depth 1 a nested value has closed: Tell() + 1 includes its closing bracket.
        // Closing the element itself drops to depth 0 and adds nothing.
        if (--m_depth == 1) {
            JsonCell cell;
            cell.type = JsonCell::Nested;
            cell.text = compactJson(m_begin + m_nestedStart, m_begin + m_stream.Tell() + 1);
            append(std::move(cell));
        }
        return true;
    }

    void append(JsonCell&& cell)
    {
        // An array's items and a scalar element get empty names, so both lists always grow
        // together.
        m_names.append(m_depth == 1 ? m_name : QByteArray());
        m_values.append(std::move(cell));
    }

    const char* m_begin;
    const rapidjson::MemoryStream& m_stream;
    QList<QByteArray>& m_names;
    QList<JsonCell>& m_values;
    int m_depth = 0;
    QByteArray m_name;
    size_t m_nestedStart = 0;
};

} // namespace

JsonArrayReader::JsonArrayReader(QIODevice* device, qint64 chunkSize)
    : m_device(device)
    , m_chunkSize(chunkSize)
{
}

int JsonArrayReader::indexOf(QByteArrayView name) const
{
    // Searching from the end makes a repeated name give its last member.
    for (int i = int(m_names.size()) - 1; i >= 0; --i) {
        if (m_names.at(i) == name)
            return i;
    }
    return -1;
}

void JsonArrayReader::fail(const QString& text)
{
    // With m_finished set, every later next() returns Error without reading.
    m_error = text;
    m_finished = true;
}

// More bytes into the buffer (consumed ones dropped first); false at the end.
bool JsonArrayReader::fill()
{
    if (m_atEnd)
        return false;
    // m_pos becomes 0, so a caller holding indexes into the buffer must shift them, as cutElement
    // does.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const QByteArray more = m_device->read(m_chunkSize);
    // An empty read is taken as the end. For a file, a read error is recorded as well, but fill
    // still returns false.
    if (more.isEmpty()) {
        m_atEnd = true;
        const auto* file = qobject_cast<QFileDevice*>(m_device);
        if (file && file->error() != QFileDevice::NoError)
            fail(file->errorString());
        return false;
    }
    m_buffer.append(more);
    return true;
}

bool JsonArrayReader::skipBlanks()
{
    for (;;) {
        while (m_pos < m_buffer.size() && isBlank(m_buffer.at(m_pos))) {
            if (m_buffer.at(m_pos) == '\n')
                ++m_line;
            ++m_pos;
        }
        if (m_pos < m_buffer.size())
            return true;
        if (!fill())
            return false;
    }
}

// Finds where the element at m_pos ends, reading more of the file as needed;
// counts the lines it passes. False when the file ends first.
bool JsonArrayReader::cutElement(qsizetype* end)
{
    // Lines are counted apart and added to m_line only on success, so a failed cut leaves m_line
    // at the element's start.
    qsizetype i = m_pos;
    int depth = 0;
    bool inString = false;
    qint64 lines = 0;
    for (;;) {
        for (; i < m_buffer.size(); ++i) {
            const char c = m_buffer.at(i);
            if (c == '\n')
                ++lines;
            if (inString) {
                if (c == '\\')
                    ++i; // the escaped character, read on the next turn when not here yet
                else if (c == '"')
                    inString = false;
                // A string at depth 0 is a whole scalar element, ended by its closing quote.
                if (depth == 0 && !inString) {
                    *end = i + 1;
                    m_line += lines;
                    return true;
                }
                continue;
            }
            if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // At depth 0 the bracket belongs to the array, so a scalar just before it ends
                // there; "42]" and "42," both cut as 42.
                if (depth == 0) {
                    *end = i; // a scalar ended by its array's end
                    m_line += lines;
                    return true;
                }
                if (--depth == 0) {
                    *end = i + 1;
                    m_line += lines;
                    return true;
                }
            } else if (depth == 0 && (c == ',' || isBlank(c))) {
                *end = i;
                m_line += lines;
                return true;
            }
        }
        // Taken before fill(), which resets m_pos to 0.
        const qsizetype consumed = m_pos;
        if (!fill()) {
            // At the end of the file a finished scalar ("[42") is still cut, so that the next call
            // can report the missing "]". An open string or bracket fails.
            if (depth == 0 && !inString && i > m_pos) {
                *end = i;
                m_line += lines;
                return true;
            }
            return false;
        }
        i -= consumed; // fill() dropped the consumed bytes
    }
}

bool JsonArrayReader::parseElement(const char* begin, const char* end)
{
    // The handler appends to these lists directly, so each element starts from empty ones.
    m_names.clear();
    m_values.clear();
    rapidjson::MemoryStream stream(begin, size_t(end - begin));
    ElementHandler handler(begin, stream, m_names, m_values);
    // Iterative: nesting of any depth costs memory, never the stack.
    // Numbers come as the text they were written with.
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream, handler);
    if (!result) {
        const qsizetype offset = qMin<qsizetype>(qsizetype(result.Offset()), end - begin);
        m_parseErrorLine = m_elementLine + QByteArrayView(begin, offset).count('\n');
        m_parseError = QString::fromUtf8(rapidjson::GetParseError_En(result.Code()));
        return false;
    }
    // The kind changes only when the element parsed.
    m_kind = handler.kind;
    return true;
}

JsonArrayReader::Status JsonArrayReader::next()
{
    if (m_finished)
        return m_error.isEmpty() ? Status::End : Status::Error;
    const auto brokenOff = [this] {
        fail(QStringLiteral("The file breaks off after element %1 (line %2): the array is not closed.")
                 .arg(m_element)
                 .arg(m_line));
        return Status::Error;
    };
    bool afterComma = false;
    if (!m_started) {
        // The first non-blank byte must be "[". An empty file fails too, unless fill() already
        // recorded a read error, which is kept.
        if (!skipBlanks() || m_buffer.at(m_pos) != '[') {
            if (m_error.isEmpty())
                fail(QStringLiteral("The file does not hold a JSON array (line %1).").arg(m_line));
            return Status::Error;
        }
        ++m_pos;
        m_started = true;
        if (!skipBlanks())
            return brokenOff();
    } else {
        // Between elements: "," and the next one, or "]" and the end.
        if (!skipBlanks())
            return brokenOff();
        if (m_buffer.at(m_pos) == ',') {
            ++m_pos;
            afterComma = true;
            if (!skipBlanks())
                return brokenOff();
        } else if (m_buffer.at(m_pos) != ']') {
            fail(QStringLiteral("Expected \",\" or \"]\" after element %1 on line %2.").arg(m_element).arg(m_line));
            return Status::Error;
        }
    }
    // "]" ends the array only when no comma precedes it. "[]" and "[1]" end; "[1,]" goes on to cut
    // an empty element, which fails to parse.
    if (m_buffer.at(m_pos) == ']' && !afterComma) {
        ++m_pos;
        // Only blanks may follow the array; false here means the file ended.
        if (skipBlanks()) {
            fail(QStringLiteral("Unexpected text after the array on line %1.").arg(m_line));
            return Status::Error;
        }
        m_finished = true;
        // A read error met while looking past "]" still turns the end into an error.
        return m_error.isEmpty() ? Status::End : Status::Error;
    }
    ++m_element;
    m_elementLine = m_line;
    qsizetype end = 0;
    if (!cutElement(&end)) {
        fail(QStringLiteral("The file breaks off inside element %1, which starts on line %2.")
                 .arg(m_element)
                 .arg(m_elementLine));
        return Status::Error;
    }
    if (!parseElement(m_buffer.constData() + m_pos, m_buffer.constData() + end)) {
        fail(QStringLiteral("Element %1, which starts on line %2, is not valid JSON: line %3: %4")
                 .arg(m_element)
                 .arg(m_elementLine)
                 .arg(m_parseErrorLine)
                 .arg(m_parseError));
        return Status::Error;
    }
    // Moved only after a parse that succeeded, leaving the "," or "]" after the element for the
    // next call.
    m_pos = end;
    return Status::Element;
}
