#include "parameterbinding.h"

#include "sqltext/sqlscanner.h"

#include <mysql.h>

namespace {

void appendParameter(MYSQL* mysql, QByteArray& text, const QVariant& value)
{
    if (value.isNull()) {
        text += "NULL";
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        // Bytes go in as a hex literal, never through a text decoding.
        text += "X'" + value.toByteArray().toHex() + '\'';
        return;
    case QMetaType::Bool:
        text += value.toBool() ? '1' : '0';
        return;
    // Integers go in as numbers: the server reads some types differently
    // from a text (a YEAR from the text '0' is 2000, from the number 0 it is
    // 0000).
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        text += QByteArray::number(value.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        text += QByteArray::number(value.toULongLong());
        return;
    default:
        break;
    }
    const QByteArray raw = value.toString().toUtf8();
    QByteArray escaped(raw.size() * 2 + 1, Qt::Uninitialized);
    const unsigned long length =
        mysql_real_escape_string(mysql, escaped.data(), raw.constData(), (unsigned long)raw.size());
    escaped.truncate(qsizetype(length));
    text += '\'' + escaped + '\'';
}

} // namespace

namespace ParameterBinding {

bool bind(MYSQL* mysql, const QString& sql, const QList<QVariant>& params, QByteArray* text, QString* error)
{
    if (params.isEmpty()) {
        *text = sql.toUtf8();
        return true;
    }
    // A "?" is a placeholder only in the statement's code: one inside a
    // quoted name (`why?`), a string or a comment is text.
    QList<qsizetype> placeholders;
    placeholders.reserve(params.size());
    SqlScanOptions options;
    options.backslashEscapes = !(mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
    SqlScanner<QChar> scanner(sql.constData(), sql.size(), options);
    SqlPiece piece;
    while (scanner.next(piece)) {
        if (piece.kind != SqlPiece::Code)
            continue;
        for (qsizetype i = piece.begin; i < piece.end; ++i) {
            if (sql.at(i) == QLatin1Char('?'))
                placeholders.append(i);
        }
    }
    if (placeholders.size() != params.size()) {
        *error = QStringLiteral("Parameter count mismatch: Expected %1, got %2")
                     .arg(placeholders.size())
                     .arg(params.size());
        return false;
    }
    text->clear();
    text->reserve(sql.size() + params.size() * 8);
    qsizetype from = 0;
    for (qsizetype i = 0; i < placeholders.size(); ++i) {
        *text += QStringView(sql).mid(from, placeholders.at(i) - from).toUtf8();
        appendParameter(mysql, *text, params.at(i));
        from = placeholders.at(i) + 1;
    }
    *text += QStringView(sql).mid(from).toUtf8();
    return true;
}

} // namespace ParameterBinding
