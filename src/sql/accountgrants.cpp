#include "sql/accountgrants.h"

#include "sqltext/sqlscanner.h"

namespace {

// A database name against the pattern of a grant: "_" one character, "%"
// any run of them, "\" takes the next one as it is.
bool matchesPattern(QStringView name, QStringView pattern)
{
    if (pattern.isEmpty())
        return name.isEmpty();
    const QChar first = pattern.front();
    if (first == u'%') {
        for (qsizetype skip = 0; skip <= name.size(); ++skip) {
            if (matchesPattern(name.mid(skip), pattern.mid(1)))
                return true;
        }
        return false;
    }
    if (name.isEmpty())
        return false;
    if (first == u'_')
        return matchesPattern(name.mid(1), pattern.mid(1));
    if (first == u'\\' && pattern.size() > 1)
        return name.front() == pattern.at(1) && matchesPattern(name.mid(1), pattern.mid(2));
    return name.front() == first && matchesPattern(name.mid(1), pattern.mid(1));
}

// "GRANT <privileges> ON [<kind>] <database>.<table> TO ...": false for any
// other line (a role granted, a proxy).
bool readGrant(const QString& line, QStringList* privileges, bool* global, QString* database, QString* table)
{
    SqlScanner<QChar> scanner(line.constData(), line.size());
    SqlToken token;
    if (!scanner.nextToken(token) || !scanner.isWord(token, "GRANT"))
        return false;
    // The privileges, each of one or more words, a column list after it.
    QString privilege;
    int depth = 0;
    for (;;) {
        if (!scanner.nextToken(token))
            return false;
        if (depth == 0 && scanner.isWord(token, "ON"))
            break;
        if (scanner.isSymbol(token, "(")) {
            ++depth;
        } else if (scanner.isSymbol(token, ")")) {
            --depth;
        } else if (depth == 0 && scanner.isSymbol(token, ",")) {
            *privileges << privilege;
            privilege.clear();
        } else if (depth == 0 && token.kind == SqlToken::Word) {
            if (!privilege.isEmpty())
                privilege += QLatin1Char(' ');
            privilege += scanner.textOf(token).toUpper();
        } else if (depth == 0) {
            return false; // a role's name: no privilege
        }
    }
    if (privilege.isEmpty())
        return false;
    *privileges << privilege;
    // The object: an optional kind, then database.table, either "*".
    QStringList parts;
    bool dot = false;
    while (scanner.nextToken(token)) {
        if (scanner.isWord(token, "TO"))
            break;
        if (scanner.isSymbol(token, ".")) {
            dot = true;
        } else if (scanner.isSymbol(token, "*")) {
            parts << QString();
        } else if (token.kind == SqlToken::QuotedName) {
            parts << scanner.unquoted(token);
        } else if (token.kind == SqlToken::Word && !dot && parts.isEmpty()) {
            continue; // TABLE, FUNCTION, PROCEDURE, PACKAGE [BODY]: routines hold no table privilege
        } else {
            parts << scanner.textOf(token);
        }
    }
    if (!dot || parts.size() != 2)
        return false;
    *global = parts.at(0).isEmpty();
    *database = parts.at(0);
    *table = parts.at(1);
    return true;
}

} // namespace

AccountGrants AccountGrants::fromLines(const QStringList& lines)
{
    AccountGrants grants;
    for (const QString& line : lines) {
        Grant grant;
        if (readGrant(line, &grant.privileges, &grant.global, &grant.database, &grant.table))
            grants.m_grants << grant;
    }
    return grants;
}

bool AccountGrants::holds(const QString& privilege, const QString& database, const QString& table) const
{
    const QString wanted = privilege.toUpper();
    for (const Grant& grant : m_grants) {
        if (!grant.privileges.contains(wanted) && !grant.privileges.contains(QLatin1String("ALL PRIVILEGES"))
            && !grant.privileges.contains(QLatin1String("ALL")))
            continue;
        if (grant.global)
            return true;
        if (!matchesPattern(database, grant.database))
            continue;
        if (grant.table.isEmpty() || (!table.isEmpty() && grant.table == table))
            return true;
    }
    return false;
}
