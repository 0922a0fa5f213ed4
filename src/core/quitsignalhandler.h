#pragma once

#include <QObject>

#include <functional>

class QCoreApplication;
class QSocketNotifier;

// Turns the termination signals a desktop session sends (SIGTERM, SIGINT,
// SIGHUP) into a normal end, so everything on main's stack is destroyed in
// order instead of the process dying mid-work. The signal handler itself
// only writes one byte to a socket; the rest runs in the event loop.
//
// A signal cannot wait for a person, and a person's unsaved work must not
// go without a question: the first signal runs the close request (the
// window asked to close, as its title bar asks, which shows the question
// about the user's work when there is any, and ends the program when the
// window closes); any later signal ends the event loop at once, without a
// question. Without a close request every signal ends the event loop.
class QuitSignalHandler : public QObject
{
public:
    // Installs the handlers; the object is a child of `app`. Null when they
    // are installed already or cannot be.
    static QuitSignalHandler* install(QCoreApplication* app);
    ~QuitSignalHandler() override;

    void setCloseRequest(std::function<void()> request) { m_closeRequest = std::move(request); }

private:
    explicit QuitSignalHandler(QCoreApplication* app);
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_closeRequest;
    bool m_closeRequested = false;
};
