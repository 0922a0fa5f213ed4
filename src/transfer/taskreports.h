#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

// What a long task (dump, script run, restore, export, import) tells the
// window that shows it: log lines, a status line, and its progress as a
// range and a value (a range of 0..0 is a busy bar). A task calls them on
// its own thread; what it reports beyond these (rows of a dump, counts of
// a script run) travels in callbacks of its own.
struct TaskReports
{
    std::function<void(const QString& line)> log;
    std::function<void(int minimum, int maximum)> range;
    std::function<void(int value)> progress;
    std::function<void(const QString& text)> status;
};

namespace TaskReporting {

template<class Signature>
struct Posted;

template<class... Args>
struct Posted<void(Args...)>
{
    static std::function<void(Args...)> wrap(QObject* receiver, std::function<void(Args...)> call)
    {
        if (!call)
            return call;
        return [receiver, call = std::move(call)](Args... args) {
            QMetaObject::invokeMethod(receiver, [call, values = std::make_tuple(std::decay_t<Args>(args)...)] {
                std::apply(call, values);
            });
        };
    }
};

} // namespace TaskReporting

// `call` as a callback of the given signature, queued to the thread of
// `receiver` with copies of its arguments: what a task reports from its
// thread reaches the widgets on theirs, and nothing once `receiver` is
// gone. An empty call stays empty.
template<class Signature, class Call>
std::function<Signature> postedTo(QObject* receiver, Call call)
{
    return TaskReporting::Posted<Signature>::wrap(receiver, std::function<Signature>(std::move(call)));
}

// Every report of `reports` queued to the thread of `receiver`.
TaskReports postedTo(QObject* receiver, TaskReports reports);
