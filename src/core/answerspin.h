#pragma once

#include <QDeadlineTimer>
#include <QObject>

// Keeps the thread awake for a moment while it waits for an answer that is
// due within it. Until the deadline, whenever the thread's event loop is
// about to sleep, it looks again instead, giving its CPU to any other
// thread between looks, and goes on as soon as anything is ready for it:
// the answer's socket, a timer, a posted event. An answer that comes then
// finds the thread running; one that comes later finds it asleep, as
// without it.
//
// Where the machine's idle CPUs take long to wake (virtual machines), that
// sleep costs a good part of a short statement's round trip: the answer
// wakes the thread on a CPU that went idle with it.
//
// It acts only on the application's main thread, whose event loop it can
// look into; elsewhere it does nothing.
class AnswerSpin : public QObject
{
public:
    explicit AnswerSpin(QDeadlineTimer deadline, QObject* parent = nullptr);

    // Whether it acts on the calling thread.
    static bool actsHere();

private:
    void lookUntilReady();

    const QDeadlineTimer m_deadline;
};
