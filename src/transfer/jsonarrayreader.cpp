#include "transfer/jsonarrayreader.h"

#include <QFileDevice>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// A strict reader of one element held in memory.
class ElementParser
{
public:
    ElementParser(const char* begin, const char* end)
        : p(begin)
        , e(end)
    {
    }

    const char* p;
    const char* e;

    void blanks()
    {
        while (p < e && isBlank(*p))
            ++p;
    }

    bool string(QByteArray* out)
    {
        if (p >= e || *p != '"')
            return false;
        ++p;
        while (p < e) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                ++p;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\') {
                if (out)
                    out->append(char(c));
                ++p;
                continue;
            }
            if (++p >= e)
                return false;
            char32_t code = 0;
            switch (*p) {
            case '"': code = '"'; break;
            case '\\': code = '\\'; break;
            case '/': code = '/'; break;
            case 'b': code = '\b'; break;
            case 'f': code = '\f'; break;
            case 'n': code = '\n'; break;
            case 'r': code = '\r'; break;
            case 't': code = '\t'; break;
            case 'u': {
                if (!hex4(&code))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF && e - p >= 3 && p[1] == '\\' && p[2] == 'u') {
                    const char* back = p;
                    p += 2;
                    char32_t low = 0;
                    if (hex4(&low) && low >= 0xDC00 && low <= 0xDFFF)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else
                        p = back;
                }
                if (code >= 0xD800 && code <= 0xDFFF)
                    code = 0xFFFD; // a lone surrogate
                break;
            }
            default:
                return false;
            }
            if (out)
                appendUtf8(*out, code);
            ++p;
        }
        return false;
    }

    // "\uXXXX" with p on the "u"; p stays on the last digit.
    bool hex4(char32_t* code)
    {
        if (e - p < 5)
            return false;
        char32_t value = 0;
        for (int i = 1; i <= 4; ++i) {
            const int digit = hexValue(p[i]);
            if (digit < 0)
                return false;
            value = value * 16 + char32_t(digit);
        }
        p += 4;
        *code = value;
        return true;
    }

    bool digits()
    {
        const char* start = p;
        while (p < e && *p >= '0' && *p <= '9')
            ++p;
        return p > start;
    }

    bool number()
    {
        if (p < e && *p == '-')
            ++p;
        if (p < e && *p == '0')
            ++p;
        else if (!digits())
            return false;
        if (p < e && *p == '.') {
            ++p;
            if (!digits())
                return false;
        }
        if (p < e && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < e && (*p == '+' || *p == '-'))
                ++p;
            if (!digits())
                return false;
        }
        return true;
    }

    bool word(const char* text)
    {
        const qsizetype length = qsizetype(qstrlen(text));
        if (e - p < length || qstrncmp(p, text, length) != 0)
            return false;
        p += length;
        return true;
    }

    // Any value; nested ones only checked here (QJsonDocument compacts them).
    bool value(JsonCell* cell)
    {
        blanks();
        if (p >= e)
            return false;
        const char* start = p;
        switch (*p) {
        case '{':
        case '[':
            if (!nested())
                return false;
            if (cell) {
                const QByteArray wrapped = '[' + QByteArray(start, p - start) + ']';
                const QJsonArray array = QJsonDocument::fromJson(wrapped).array();
                const QJsonValue inner = array.at(0);
                cell->type = JsonCell::Nested;
                cell->text = inner.isObject() ? QJsonDocument(inner.toObject()).toJson(QJsonDocument::Compact)
                                              : QJsonDocument(inner.toArray()).toJson(QJsonDocument::Compact);
            }
            return true;
        case '"':
            if (cell) {
                cell->type = JsonCell::String;
                cell->text.clear();
            }
            return string(cell ? &cell->text : nullptr);
        case 't':
            if (cell)
                cell->type = JsonCell::True;
            return word("true");
        case 'f':
            if (cell)
                cell->type = JsonCell::False;
            return word("false");
        case 'n':
            if (cell)
                cell->type = JsonCell::Null;
            return word("null");
        default:
            if (!number())
                return false;
            if (cell) {
                cell->type = JsonCell::Number;
                cell->text = QByteArray(start, p - start);
            }
            return true;
        }
    }

    bool nested()
    {
        const char open = *p++;
        const char close = open == '{' ? '}' : ']';
        blanks();
        if (p < e && *p == close) {
            ++p;
            return true;
        }
        for (;;) {
            if (open == '{') {
                blanks();
                if (!string(nullptr))
                    return false;
                blanks();
                if (p >= e || *p++ != ':')
                    return false;
            }
            if (!value(nullptr))
                return false;
            blanks();
            if (p >= e)
                return false;
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == close) {
                ++p;
                return true;
            }
            return false;
        }
    }
};

} // namespace

JsonArrayReader::JsonArrayReader(QIODevice* device, qint64 chunkSize)
    : m_device(device)
    , m_chunkSize(chunkSize)
{
}

int JsonArrayReader::indexOf(QByteArrayView name) const
{
    for (int i = int(m_names.size()) - 1; i >= 0; --i) {
        if (m_names.at(i) == name)
            return i;
    }
    return -1;
}

void JsonArrayReader::fail(const QString& text)
{
    m_error = text;
    m_finished = true;
}

// More bytes into the buffer (consumed ones dropped first); false at the end.
bool JsonArrayReader::fill()
{
    if (m_atEnd)
        return false;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const QByteArray more = m_device->read(m_chunkSize);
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
        const qsizetype consumed = m_pos;
        if (!fill()) {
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
    m_names.clear();
    m_values.clear();
    ElementParser parser(begin, end);
    parser.blanks();
    if (parser.p < parser.e && (*parser.p == '{' || *parser.p == '[')) {
        const bool object = *parser.p == '{';
        m_kind = object ? Kind::Object : Kind::Array;
        const char close = object ? '}' : ']';
        ++parser.p;
        parser.blanks();
        if (parser.p < parser.e && *parser.p == close) {
            ++parser.p;
        } else {
            for (;;) {
                QByteArray name;
                if (object) {
                    parser.blanks();
                    if (!parser.string(&name))
                        return false;
                    parser.blanks();
                    if (parser.p >= parser.e || *parser.p++ != ':')
                        return false;
                }
                JsonCell cell;
                if (!parser.value(&cell))
                    return false;
                m_names.append(name);
                m_values.append(cell);
                parser.blanks();
                if (parser.p >= parser.e)
                    return false;
                if (*parser.p == ',') {
                    ++parser.p;
                    continue;
                }
                if (*parser.p++ != close)
                    return false;
                break;
            }
        }
    } else {
        m_kind = Kind::Scalar;
        JsonCell cell;
        if (!parser.value(&cell))
            return false;
        m_names.append(QByteArray());
        m_values.append(cell);
    }
    parser.blanks();
    return parser.p == parser.e;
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
    if (m_buffer.at(m_pos) == ']' && !afterComma) {
        ++m_pos;
        if (skipBlanks()) {
            fail(QStringLiteral("Unexpected text after the array on line %1.").arg(m_line));
            return Status::Error;
        }
        m_finished = true;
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
        fail(QStringLiteral("Element %1, which starts on line %2, is not valid JSON.").arg(m_element).arg(m_elementLine));
        return Status::Error;
    }
    m_pos = end;
    return Status::Element;
}
