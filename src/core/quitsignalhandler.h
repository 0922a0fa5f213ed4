#pragma once

#include <QObject>

class QCoreApplication;
class QSocketNotifier;

// Turns the termination signals a desktop session sends (SIGTERM, SIGINT,
// SIGHUP) into a normal end of the event loop, so everything on main's stack
// is destroyed in order instead of the process dying mid-work. The signal
// handler itself only writes one byte to a socket; the quit runs in the
// event loop.
class QuitSignalHandler : public QObject
{
public:
    // Installs the handlers; the object is a child of `app`.
    static QuitSignalHandler* install(QCoreApplication* app);
    ~QuitSignalHandler() override;

private:
    explicit QuitSignalHandler(QCoreApplication* app);
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
