#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

struct st_mysql;

// How the program's "?" placeholders get their values, on every session.
namespace ParameterBinding {

// The text with each "?" of its code (not of a quoted name, a string or a
// comment, read as the session's sql_mode quotes) replaced by its value:
// NULL, a number for integers, X'..' for bytes, else the library's escaping
// of the text in single quotes. False (and the reason) when the counts
// differ.
bool bind(st_mysql* mysql, const QString& sql, const QList<QVariant>& params, QByteArray* text, QString* error);

} // namespace ParameterBinding
