#pragma once

#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>

class QMenu;

namespace PelvorTest {

// Answers popup menus run with QMenu::exec while it lives: each menu gets
// the next queued entry chosen (by its text), or is closed without a
// choice when the queue is empty or the entry is missing or disabled.
// Records the entries of every menu it saw.
class MenuResponder : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        QString text;
        bool enabled = true;
        QString shortcut;
        bool operator==(const Entry& other) const
        {
            return text == other.text && enabled == other.enabled && shortcut == other.shortcut;
        }
    };

    explicit MenuResponder(QObject* parent = nullptr);

    void queueEntry(const QString& text);

    int count() const { return int(m_menus.size()); }
    // The entries of the last menu, separators left out.
    QList<Entry> lastEntries() const { return m_menus.isEmpty() ? QList<Entry>() : m_menus.last(); }
    QStringList lastTexts() const;

private:
    void poll();

    QTimer m_timer;
    QQueue<QString> m_entries;
    QList<QList<Entry>> m_menus;
    QPointer<QMenu> m_answered;
};

} // namespace PelvorTest
