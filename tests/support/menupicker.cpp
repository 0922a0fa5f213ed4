/*
 * MenuPicker checks every 10 ms for the active popup menu and answers the first visible one it
 * finds, then stops its timer, so each picker handles one menu. waitForAnswer() runs the event
 * loop until that happened or the timeout passed.
 */
#include "menupicker.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QTest>

namespace PelvorTest {

MenuPicker::MenuPicker(const QString& choice, QObject* parent)
    : QObject(parent)
    , m_choice(choice)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &MenuPicker::poll);
    m_timer.start();
}

bool MenuPicker::waitForAnswer(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_answered && !deadline.hasExpired())
        QTest::qWait(10);
    return m_answered;
}

void MenuPicker::poll()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible())
        return;
    // Stopped before answering so no second menu is handled; answered is set even when the menu is
    // then closed without a choice.
    m_timer.stop();
    m_answered = true;

    QAction* chosen = nullptr;
    const auto actions = menu->actions();
    for (QAction* action : actions) {
        const QString text = action->isSeparator() ? QString() : action->text();
        m_texts.append(text);
        if (!action->isSeparator() && !action->isEnabled())
            m_disabled.append(text);
        // The first enabled action with exactly this text is chosen; a disabled match is only
        // recorded, and the menu is closed.
        if (!chosen && !m_choice.isEmpty() && text == m_choice && action->isEnabled())
            chosen = action;
    }
    if (!chosen) {
        menu->close();
        return;
    }
    menu->setActiveAction(chosen);
    // Return on the active action triggers it, so exec() returns that action.
    QTest::keyClick(menu, Qt::Key_Return);
}

} // namespace PelvorTest
