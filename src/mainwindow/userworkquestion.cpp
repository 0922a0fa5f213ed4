/*
 * Asks the user before work may be lost: first about the tabs' unsaved work through the tab-close
 * questions, then about what the connection sessions hold through SessionWorkQuestion::ask. The
 * caller's continuation runs only if every step lets it go on. The callbacks capture QPointers to
 * this object and to the window, so answers that arrive after either has been destroyed are
 * dropped. Session lists are built when the second question is asked, so they reflect what saving
 * or discarding the tabs left behind. The window close relies on two flags: one blocks a second
 * question while one is out, and the other lets the re-posted close through.
 */
#include "mainwindow/userworkquestion.h"

#include "core/databasebridge.h"
#include "grid/querywidget.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/querytabs.h"
#include "mainwindow/tabclosequestion.h"
#include "mainwindow/worktabs.h"

#include <QTabWidget>
#include <QTreeWidgetItem>
#include <QWidget>

namespace {

using Moment = SessionWorkQuestion::Moment;

// One session together with the moment that applies to it, chosen for each session in
// beforeTabCloses.
struct SessionAsk
{
    SessionHolding session;
    Moment moment;
};

// One question per session, in turn; `goOn` once every one let the moment
// go on.
void askInTurn(const QPointer<QWidget>& window, QList<SessionAsk> asks, const QString& command,
               std::function<void()> goOn)
{
    // If the window has gone, the chain ends and goOn never runs.
    if (!window)
        return;
    // An empty list, including one with no sessions at all, runs goOn at once.
    if (asks.isEmpty())
        return goOn();
    const SessionAsk first = asks.takeFirst();
    // The rest of the list is copied into the callback; a refusal ends the chain, so later
    // sessions are not asked and goOn is not run.
    SessionWorkQuestion::ask(window, {first.session}, first.moment, command,
                             [window, asks, command, goOn = std::move(goOn)](bool mayGoOn) {
                                 if (mayGoOn)
                                     askInTurn(window, asks, command, goOn);
                             });
}

// Wraps each page in a QPointer, so a tab deleted while a dialog is open reads as null afterwards.
QList<QPointer<QWidget>> guarded(const QList<QWidget*>& pages)
{
    QList<QPointer<QWidget>> list;
    for (QWidget* page : pages)
        list.append(page);
    return list;
}

// Keeps only the pages that still exist, for example two of three if one tab closed during the
// question.
QList<QWidget*> stillThere(const QList<QPointer<QWidget>>& pages)
{
    QList<QWidget*> list;
    for (const QPointer<QWidget>& page : pages) {
        if (page)
            list.append(page);
    }
    return list;
}

} // namespace

// Parented to the window, so this object is deleted along with it.
UserWorkQuestion::UserWorkQuestion(WorkTabs* tabs, ConnectionSessions* sessions, QWidget* window)
    : QObject(window)
    , m_tabs(tabs)
    , m_sessions(sessions)
    , m_window(window)
{
}

QList<SessionHolding> UserWorkQuestion::sessionsOf(const QList<quint64>& connections) const
{
    QList<SessionHolding> holdings;
    // An empty list means every connection, in the name order of the QMap.
    if (connections.isEmpty()) {
        const QMap<QString, DatabaseBridge*> bridges = m_sessions->bridgesByName();
        for (auto it = bridges.cbegin(); it != bridges.cend(); ++it)
            holdings.append(SessionHolding::of(it.key(), it.value()));
        return holdings;
    }
    for (quint64 id : connections) {
        QTreeWidgetItem* item = m_sessions->connectionItemById(id);
        // Identities with no tree item or no bridge are skipped without a holding.
        if (DatabaseBridge* bridge = item ? m_sessions->bridgeOf(item) : nullptr)
            holdings.append(SessionHolding::of(item->text(0), bridge));
    }
    return holdings;
}

QList<SessionHolding> UserWorkQuestion::sessionsOfQueryTabs(const QList<QWidget*>& pages) const
{
    QList<SessionHolding> holdings;
    QList<DatabaseBridge*> seen;
    for (QWidget* page : pages) {
        auto* query = qobject_cast<QueryWidget*>(page);
        if (!query)
            continue;
        const QList<DatabaseBridge*> bridges = query->sessionBridges();
        for (DatabaseBridge* bridge : bridges) {
            if (seen.contains(bridge))
                continue;
            // Two query tabs that share a bridge give a single holding.
            seen.append(bridge);
            QTreeWidgetItem* item = m_sessions->connectionItemOf(bridge);
            // The tree item's name is preferred, with the query tab's current connection name as
            // the fallback.
            holdings.append(SessionHolding::of(item ? item->text(0) : query->currentConnectionName(), bridge));
        }
    }
    return holdings;
}

bool UserWorkQuestion::otherQueryTabUses(const DatabaseBridge* bridge, const QList<QWidget*>& leaving) const
{
    QTabWidget* tabs = m_tabs->tabWidget();
    for (int i = 0; i < tabs->count(); ++i) {
        auto* query = qobject_cast<QueryWidget*>(tabs->widget(i));
        if (query && !leaving.contains(query) && query->sessionBridges().contains(bridge))
            return true;
    }
    return false;
}

bool UserWorkQuestion::mayCloseWindow()
{
    // This is the second pass, after the answers were carried out and the close was posted again.
    if (m_windowMayClose)
        return true;
    if (m_askingForWindow)
        return false;
    QTabWidget* tabs = m_tabs->tabWidget();
    QList<QWidget*> pages;
    bool unsaved = false;
    for (int i = 0; i < tabs->count(); ++i) {
        pages.append(tabs->widget(i));
        unsaved = unsaved || holdsUnsavedWork(pages.last());
    }
    bool held = false;
    const QList<SessionHolding> sessions = sessionsOf({});
    for (const SessionHolding& session : sessions)
        held = held || session.matters(true);
    if (!unsaved && !held)
        return true;

    m_askingForWindow = true;
    const QPointer<UserWorkQuestion> self(this);
    const auto asked = [self](bool mayClose) {
        if (!self)
            return;
        self->m_askingForWindow = false;
        if (!mayClose || !self->m_window)
            return;
        self->m_windowMayClose = true;
        // Queued, so the close comes back through mayCloseWindow after this call returns and
        // passes because of the flag.
        QMetaObject::invokeMethod(self->m_window, &QWidget::close, Qt::QueuedConnection);
    };
    askToCloseWorkTabs(m_window, tabs, pages, QStringLiteral("These tabs have unsaved changes:"),
                       QStringLiteral("before the window closes"), [self, asked](bool mayClose) {
                           // asked(false) still clears the asking flag, so a later close can ask
                           // again.
                           if (!self || !mayClose)
                               return asked(false);
                           // The sessions as they are once the tabs' work was
                           // saved or discarded.
                           SessionWorkQuestion::ask(self->m_window, self->sessionsOf({}), Moment::WindowCloses,
                                                    QString(), asked);
                       });
    return false;
}

void UserWorkQuestion::beforeTabCloses(int index, std::function<void()> close)
{
    QTabWidget* tabs = m_tabs->tabWidget();
    const QPointer<QWidget> page = tabs->widget(index);
    if (!page)
        return;
    auto* query = qobject_cast<QueryWidget*>(page.data());
    // A tab that is not a query tab gets only its own question.
    if (!query)
        return askToCloseWorkTab(m_window, tabs, index, std::move(close));
    // The page is checked again, because the text question's dialog may have let the tab close.
    if (!QueryTabs::mayDropText(query, m_window) || !page)
        return;
    // The transaction and the locks are the session's and outlive the tab;
    // the question says where they go, which differs for the connection's
    // last query tab.
    QList<SessionAsk> asks;
    const QList<SessionHolding> sessions = sessionsOfQueryTabs({query});
    for (const SessionHolding& session : sessions)
        asks.append({session, otherQueryTabUses(session.bridge, {query}) ? Moment::TabCloses : Moment::LastTabCloses});
    askInTurn(m_window, asks, QString(), std::move(close));
}

void UserWorkQuestion::beforeDatabaseDrops(const TableRef& database, std::function<void()> drop)
{
    // Guarded before any dialog opens; both questions later see only the pages that still exist.
    const QList<QPointer<QWidget>> pages = guarded(m_tabs->pagesOf(database));
    const QPointer<UserWorkQuestion> self(this);
    askToCloseWorkTabs(m_window, m_tabs->tabWidget(), stillThere(pages),
                       QStringLiteral("Database '%1' has unsaved changes in these tabs:").arg(database.database),
                       QStringLiteral("before it is dropped"),
                       [self, pages, database, drop = std::move(drop)](bool mayClose) {
                           if (!self || !mayClose)
                               return;
                           SessionWorkQuestion::ask(self->m_window, self->sessionsOfQueryTabs(stillThere(pages)),
                                                    Moment::DatabaseDropped, database.database, [drop](bool mayDrop) {
                                                        if (mayDrop)
                                                            drop();
                                                    });
                       });
}

void UserWorkQuestion::beforeConnectionsEnd(const QList<quint64>& connections, const QList<QWidget*>& pages,
                                            const QString& intro, const QString& when, const QString& command,
                                            std::function<void()> end)
{
    const QPointer<UserWorkQuestion> self(this);
    askToCloseWorkTabs(m_window, m_tabs->tabWidget(), pages, intro, when,
                       [self, connections, command, end = std::move(end)](bool mayClose) {
                           if (!self || !mayClose)
                               return;
                           // The sessions are read here, after the tabs' question, so they are in
                           // their current state.
                           SessionWorkQuestion::ask(self->m_window, self->sessionsOf(connections),
                                                    Moment::ConnectionsEnd, command, [end](bool mayEnd) {
                                                        if (mayEnd)
                                                            end();
                                                    });
                       });
}
