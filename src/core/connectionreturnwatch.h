#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class DatabaseBridge;

// Waits for a lost connection to come back: asks the bridge to restore its
// connection (DatabaseBridge::restoreConnection, on the bridge's queue, never
// on the caller's thread) at once and then every interval until it answers,
// and then emits connectionBack once. A watch whose bridge goes away stops
// without a signal.
class ConnectionReturnWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultIntervalMs = 1000;

    explicit ConnectionReturnWatch(QObject* parent = nullptr);

    // Starts watching `bridge` (a watch already running goes on).
    void start(DatabaseBridge* bridge);
    void stop();
    bool isWatching() const { return m_watching; }
    void setInterval(int ms) { m_timer.setInterval(ms); }

signals:
    void connectionBack();
    // Each attempt that found the connection still down.
    void stillDown();

private:
    void attempt();

    QPointer<DatabaseBridge> m_bridge;
    QTimer m_timer;
    bool m_watching = false;
    bool m_asking = false;
    int m_generation = 0;
};
