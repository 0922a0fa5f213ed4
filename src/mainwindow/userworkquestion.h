#pragma once

#include "core/tableref.h"
#include "mainwindow/sessionworkquestion.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ConnectionSessions;
class QTabWidget;
class QWidget;
class WorkTabs;

// The one question before the user's work may be lost, asked at every
// moment that loses it: before the window closes, before connections end
// (Disconnect, Refresh, Delete), before a tab closes and before Drop
// Database takes the tabs of its database. It asks first about the tabs'
// unsaved work (grid edits, design changes, query text), then about what
// the connections' user sessions hold (SessionWorkQuestion: an open
// transaction, LOCK TABLES, the session's own state), and carries the
// answers out. Each call returns at once; what was asked to go on runs
// once the moment may go on, and not at all after Cancel or a failure.
class UserWorkQuestion : public QObject
{
public:
    UserWorkQuestion(WorkTabs* tabs, ConnectionSessions* sessions, QWidget* window);

    // The window's close: true when it may close now (nothing to lose, or
    // the answers to the question were carried out). Otherwise false: the
    // question is asked (once at a time), and once its answers were carried
    // out the window is asked to close again.
    bool mayCloseWindow();

    // Before the tab at `index` closes: its own question (unsaved text,
    // edits or design), then, for a query tab, the transaction and the
    // table locks its sessions hold, which stay when it closes.
    void beforeTabCloses(int index, std::function<void()> close);

    // Before the tabs of `database` go with it (Drop Database): their
    // unsaved work, then what the sessions of its query tabs hold.
    void beforeDatabaseDrops(const TableRef& database, std::function<void()> drop);

    // Before the connections `connections` (connection item identities;
    // every connection when empty) end with their tabs `pages`: the tabs'
    // unsaved work ("Unsaved Changes" with `intro` and `when`), then what
    // each connection's session holds; `command` names what ends them
    // ("Disconnecting").
    void beforeConnectionsEnd(const QList<quint64>& connections, const QList<QWidget*>& pages, const QString& intro,
                              const QString& when, const QString& command, std::function<void()> end);

private:
    // The user sessions of those connections (of every connection when
    // empty), as they are now.
    QList<SessionHolding> sessionsOf(const QList<quint64>& connections) const;
    // The sessions the query tabs among `pages` reach, as they are now.
    QList<SessionHolding> sessionsOfQueryTabs(const QList<QWidget*>& pages) const;
    // True when a query tab that is not among `leaving` reaches that session.
    bool otherQueryTabUses(const DatabaseBridge* bridge, const QList<QWidget*>& leaving) const;

    WorkTabs* m_tabs;
    ConnectionSessions* m_sessions;
    QPointer<QWidget> m_window;
    // The window's question is out, or its answers were carried out.
    bool m_askingForWindow = false;
    bool m_windowMayClose = false;
};
