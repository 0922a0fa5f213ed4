#include "mainwindow/busycommand.h"

#include "core/futurecontinuation.h"
#include "core/taskpool.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

struct HeldEvent
{
    QPointer<QObject> receiver;
    QEvent* event = nullptr;
};

// Holds the user's input while it lives, with the busy cursor shown.
class HeldInput : public QObject
{
public:
    explicit HeldInput(QObject* parent)
        : QObject(parent)
    {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        qApp->installEventFilter(this);
    }

    ~HeldInput() override
    {
        for (const HeldEvent& held : std::as_const(events))
            delete held.event;
        if (holding)
            end();
    }

    // The cursor is the usual one again and input goes through; what was
    // held is handed to the caller.
    QList<HeldEvent> release()
    {
        end();
        return std::exchange(events, {});
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!event->isInputEvent() && event->type() != QEvent::ShortcutOverride)
            return false;
        events.append({watched, event->clone()});
        return true;
    }

private:
    void end()
    {
        holding = false;
        qApp->removeEventFilter(this);
        QGuiApplication::restoreOverrideCursor();
    }

    QList<HeldEvent> events;
    bool holding = true;
};

} // namespace

void runBusyCommand(QObject* context, std::function<void()> work, std::function<void()> then)
{
    // A child of `context`: gone with it, it lets input through again.
    auto* input = new HeldInput(context);
    whenFinished(context, QtConcurrent::run(backgroundTaskPool(), std::move(work)), [input, then = std::move(then)] {
        const QList<HeldEvent> held = input->release();
        delete input;
        then();
        // In the order it came, once the command has run.
        for (const HeldEvent& event : held) {
            if (event.receiver)
                QCoreApplication::postEvent(event.receiver, event.event);
            else
                delete event.event;
        }
    });
}
