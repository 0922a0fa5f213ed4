/*
 * Captures the session's settable variables and their values before a script runs, and afterwards
 * sets back the ones the script changed. read() fixes the sorted list of names and reads all their
 * values in one SELECT through currentValues(). restore() reads them again in the same order, so
 * values are matched by position. It then sends one SET for every difference, and falls back to
 * one SET per variable when the combined one fails. read() must come before restore(); without it
 * restore() does nothing.
 */
#include "transfer/sessionsettings.h"

#include "core/databasebridge.h"
#include "sql/sqlquoting.h"

#include <algorithm>

namespace {

// Values that change by themselves, or that the script's transaction owns.
bool isLeftOut(const QByteArray& name)
{
    // Compared by exact lower-case name, which is the form the listing query returns.
    static const QList<QByteArray> names = {"autocommit", "timestamp",  "insert_id",  "last_insert_id",
                                            "identity",   "rand_seed1", "rand_seed2"};
    return names.contains(name);
}

// Where the server cannot list its variables (MySQL has no
// SYSTEM_VARIABLES): the ones scripts and dumps set.
QList<QByteArray> knownNames()
{
    // Names from this fallback list pass through the same plain-name and left-out filters as the
    // listed ones.
    return {"character_set_client", "character_set_connection", "character_set_results", "collation_connection",
            "foreign_key_checks",   "sql_mode",                 "sql_notes",             "sql_quote_show_create",
            "sql_safe_updates",     "sql_select_limit",         "time_zone",             "unique_checks"};
}

bool isPlainName(const QByteArray& name)
{
    // Names are pasted unquoted into the SELECT and SET texts, so only lower-case letters, digits
    // and underscores pass, and an empty name is refused.
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool isNumber(const QVariant& value)
{
    // Values of these types are written bare in a SET; every other type, strings included, goes
    // out as a text literal.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

bool SessionSettings::read(DatabaseBridge* bridge, QString* error)
{
    m_names.clear();
    m_values.clear();
    // Asks for every variable that has a session scope and is not read-only, lower-cased to match
    // isLeftOut() and the sorted order.
    const QueryResult listed = bridge->executeNativeQuerySync(
        QStringLiteral("SELECT LOWER(VARIABLE_NAME) FROM information_schema.SYSTEM_VARIABLES"
                       " WHERE VARIABLE_SCOPE <> 'GLOBAL' AND READ_ONLY = 'NO'"));
    QList<QByteArray> names;
    if (listed.error.isEmpty()) {
        for (const QVariantList& row : listed.rows)
            names << row.value(0).toString().toLatin1();
    } else {
        // Any error from the listing query, not only a missing table, leads to the fixed list.
        names = knownNames();
    }
    for (const QByteArray& name : std::as_const(names)) {
        if (isPlainName(name) && !isLeftOut(name))
            m_names << name;
    }
    // In this order a character set comes before its collation, which
    // setting the set would reset.
    std::sort(m_names.begin(), m_names.end());
    // On failure currentValues() sets `error` and returns an empty list, whose size then differs
    // from a non-empty name list; with no names at all both lists are empty and read() still
    // returns true.
    m_values = currentValues(bridge, error);
    // A partial read is not kept: both lists are cleared, so restore() and value() act as if
    // nothing was read.
    if (m_values.size() != m_names.size()) {
        m_names.clear();
        m_values.clear();
        return false;
    }
    return true;
}

QVariantList SessionSettings::currentValues(DatabaseBridge* bridge, QString* error) const
{
    if (m_names.isEmpty())
        return {};
    QByteArray select = "SELECT ";
    // One query for all names, e.g. "SELECT @@SESSION.foreign_key_checks, @@SESSION.sql_mode", so
    // the columns of its single row follow the order of m_names.
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (i > 0)
            select += ", ";
        select += "@@SESSION." + m_names.at(i);
    }
    const QueryResult result = bridge->executeNativeQuerySync(QString::fromLatin1(select));
    // A query that returns no row counts as a failure too; `error` then holds the server's error
    // text, which may be empty.
    if (!result.error.isEmpty() || result.rows.isEmpty()) {
        if (error)
            *error = result.error;
        return {};
    }
    return result.rows.first();
}

QVariant SessionSettings::value(const QByteArray& name) const
{
    // A name that was not read, or one given in upper case, yields an invalid QVariant.
    const qsizetype at = m_names.indexOf(name);
    return at < 0 ? QVariant() : m_values.value(at);
}

// "@@SESSION.name = value", the value in a form every sql_mode reads alike.
QByteArray SessionSettings::assignment(const QByteArray& name, const QVariant& value)
{
    QByteArray text = "@@SESSION." + name + " = ";
    // For example, foreign_key_checks read as 1 gives "@@SESSION.foreign_key_checks = 1".
    if (value.isNull())
        text += "NULL";
    else if (isNumber(value))
        text += value.toString().toLatin1();
    else
        appendSessionTextLiteral(text, value.toString().toUtf8());
    return text;
}

QStringList SessionSettings::restore(DatabaseBridge* bridge) const
{
    if (m_names.isEmpty())
        return {};
    const QVariantList now = currentValues(bridge, nullptr);
    // A failed re-read returns one message in place of names, so the caller still gets a non-empty
    // list.
    if (now.size() != m_values.size())
        return {QStringLiteral("the session's settings could not be read")};
    QList<QByteArray> changed;
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        // A change from or to NULL counts as a difference, as well as a change of value.
        if (now.at(i) != m_values.at(i) || now.at(i).isNull() != m_values.at(i).isNull())
            changed << assignment(m_names.at(i), m_values.at(i));
    }
    if (changed.isEmpty())
        return {};
    // All assignments go in one SET, joined by commas; when it succeeds nothing is reported.
    if (bridge->executeUpdateSync(QString::fromUtf8("SET " + changed.join(", "))))
        return {};
    // One that cannot be set (a privilege, a value the server now refuses)
    // keeps the others from being set in one statement: each on its own.
    QStringList failed;
    for (const QByteArray& one : std::as_const(changed)) {
        if (!bridge->executeUpdateSync(QString::fromUtf8("SET " + one)))
            failed << QString::fromLatin1(one.mid(10, one.indexOf(' ') - 10));
    }
    return failed;
}
