#include "answerspin.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <glib.h>

AnswerSpin::AnswerSpin(QDeadlineTimer deadline, QObject* parent)
    : QObject(parent)
    , m_deadline(deadline)
{
    if (actsHere())
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                &AnswerSpin::lookUntilReady);
}

bool AnswerSpin::actsHere()
{
    // The main thread's loop is GLib's default context when Qt runs on GLib.
    const QCoreApplication* application = QCoreApplication::instance();
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return application && QThread::currentThread() == application->thread() && dispatcher
           && dispatcher->inherits("QEventDispatcherGlib");
}

void AnswerSpin::lookUntilReady()
{
    // The loop is about to sleep or to hand out what is ready: anything
    // ready ends the look at once. Each look polls every source of the loop
    // without waiting.
    GMainContext* context = g_main_context_default();
    while (!m_deadline.hasExpired()) {
        if (g_main_context_pending(context))
            return;
        QThread::yieldCurrentThread();
    }
}
