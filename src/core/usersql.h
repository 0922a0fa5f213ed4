#pragma once

#include <QString>
#include <QStringView>

// SQL text the user wrote: a query tab's statements, the routine wizard's
// code, anything the user edits before it is sent, and what the program
// builds around such text (a page's LIMIT, a count, an EXPLAIN). It reaches
// the server only through a UserSession (the connection's user session, or
// a session opened for the text), never through a session of the
// program's: those take SQL the program built, as QString, and this type
// does not convert to it. Its text is read (scanned, shown) as a view.
class UserSql
{
public:
    UserSql() = default;
    explicit UserSql(QString text)
        : m_text(std::move(text))
    {
    }

    // The program's text around the user's (none of it may hold the user's
    // text but `inner`).
    static UserSql around(QStringView before, const UserSql& inner, QStringView after = {})
    {
        return UserSql(before.toString() + inner.m_text + after.toString());
    }

    QStringView text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

    friend bool operator==(const UserSql& a, const UserSql& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const UserSql& a, const UserSql& b) { return a.m_text != b.m_text; }

private:
    friend class UserSession;

    QString m_text;
};
