#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QMenu;

namespace PelvorTest {

// Answers the next popup menu that opens while it lives: records the texts
// of its actions and picks the one named, as a user would (the action made
// active and Return pressed), so that QMenu::exec() returns it. An empty
// name closes the menu without a choice.
class MenuPicker : public QObject
{
    Q_OBJECT

public:
    explicit MenuPicker(const QString& choice, QObject* parent = nullptr);

    bool answered() const { return m_answered; }
    // The texts of the menu's actions, separators as empty strings.
    QStringList texts() const { return m_texts; }
    // The texts of the actions that were disabled.
    QStringList disabledTexts() const { return m_disabled; }

    // Processes events until the menu was answered.
    bool waitForAnswer(int timeoutMs = 10000);

private:
    void poll();

    QString m_choice;
    QTimer m_timer;
    bool m_answered = false;
    QStringList m_texts;
    QStringList m_disabled;
};

} // namespace PelvorTest
