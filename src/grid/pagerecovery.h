#pragma once

#include "core/databasebridge.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;

// After a write whose outcome a lost connection hid, the page a data tab
// shows may not be what the server holds, and it has to be read again once
// the connection is back. This waits for that: it asks the bridge to open
// the lost session again (DatabaseBridge::reopenLostSession) at once and
// then every few seconds, asks for the page (reloadPage) whenever the
// session is open, and ends when a page came (pageLoaded), or when pages
// failed twice while the session stayed open: that failure is not the
// connection's, and it is the tab's to show (gaveUp).
class PageRecovery : public QObject
{
    Q_OBJECT

public:
    explicit PageRecovery(DatabaseBridge* bridge, QObject* parent = nullptr);

    // Between two tries.
    static constexpr int retryIntervalMs = 2000;

    void start();
    void stop();
    bool isWaiting() const { return m_waiting; }
    // Why the last try did not reach the server; empty before one failed.
    QString lastFailure() const { return m_lastFailure; }

    // The tab's page load ended.
    void pageLoaded();
    void pageFailed(const QString& error);

signals:
    void reloadPage();
    // Waiting ended without a page: `error` is the last page failure.
    void gaveUp(const QString& error);
    // A try did not reach the server (lastFailure() says why).
    void stillUnreachable();

private:
    void tryOnce(bool afterFailedPage);

    QPointer<DatabaseBridge> m_bridge;
    QTimer* m_timer;
    bool m_waiting = false;
    bool m_trying = false;
    int m_failuresWhileOpen = 0;
    QString m_lastFailure;
    QString m_pageError;
};
