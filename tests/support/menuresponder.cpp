/*
 * Checks every 10 ms for the active popup menu and answers each new one with the next queued
 * entry, keeping the visible entries of every menu it saw. m_answered holds the last menu handled,
 * so a menu still open on the next tick is not answered twice; as a QPointer it reads as null once
 * that menu is deleted.
 */
#include "menuresponder.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

namespace PelvorTest {

MenuResponder::MenuResponder(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &MenuResponder::poll);
    m_timer.start();
}

void MenuResponder::queueEntry(const QString& text)
{
    m_entries.enqueue(text);
}

QStringList MenuResponder::lastTexts() const
{
    QStringList texts;
    for (const Entry& entry : lastEntries())
        texts.append(entry.text);
    return texts;
}

void MenuResponder::poll()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible() || menu == m_answered)
        return;
    m_answered = menu;

    QList<Entry> entries;
    QAction* chosen = nullptr;
    // Each new menu takes one entry off the queue even when nothing matches, so queued entries
    // stay lined up with menus in order.
    const QString wanted = m_entries.isEmpty() ? QString() : m_entries.dequeue();
    for (QAction* action : menu->actions()) {
        // Separators and hidden actions are left out of the record and cannot be chosen.
        if (action->isSeparator() || !action->isVisible())
            continue;
        entries.append({action->text(), action->isEnabled(), action->shortcut().toString()});
        // When several enabled actions share the text, the last one is chosen.
        if (!wanted.isEmpty() && action->text() == wanted && action->isEnabled())
            chosen = action;
    }
    m_menus.append(entries);

    // Chosen with the keyboard, as a user would, so that exec() returns it.
    if (chosen) {
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    } else {
        // Escape closes the menu without a choice, so exec() returns null.
        QTest::keyClick(menu, Qt::Key_Escape);
    }
}

} // namespace PelvorTest
