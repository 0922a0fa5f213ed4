#include "sql/programcomment.h"

namespace {

// A text as the server writes it into SHOW CREATE: between single quotes,
// NUL, line feed, carriage return and backslash escaped, a quote doubled.
QString escapedAsShown(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0: out += QLatin1String("\\0"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\'': out += QLatin1String("''"); break;
        default: out += c; break;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

} // namespace

QString commentReadWithoutEscapes(const QString& create, const QString& comment, const QString& body)
{
    const QString shown = QStringLiteral("COMMENT ") + escapedAsShown(comment);
    QString plain = comment;
    plain.replace(QLatin1Char('\''), QLatin1String("''"));
    plain = QStringLiteral("COMMENT '") + plain + QLatin1Char('\'');
    if (comment.isEmpty() || shown == plain)
        return create;
    // The characteristics stand before the body: the last COMMENT there.
    const qsizetype end = !body.isEmpty() && create.endsWith(body) ? create.size() - body.size() : create.size();
    if (end < shown.size())
        return create;
    const qsizetype at = create.lastIndexOf(shown, end - shown.size());
    if (at < 0)
        return create;
    return create.left(at) + plain + create.mid(at + shown.size());
}
