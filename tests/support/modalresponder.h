#pragma once

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTimer>

#include <functional>

namespace PelvorTest {

// Answers modal message boxes and dialogs while it lives, so a widget test
// never hangs on exec(), and records what each one said.
//
// A message box is answered with the next queued button, or else with its
// escape button (its default button when it has none). Any other modal
// dialog gets the next queued answer (a result, or an action that fills in
// the dialog and closes it), or else is rejected.
class ModalResponder : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString className;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    explicit ModalResponder(QObject* parent = nullptr);

    void queueButton(QMessageBox::StandardButton button);
    void queueDialogResult(int result);
    // Runs `action` on the next modal dialog that is not a message box; the
    // action is expected to close it (click a button, done()).
    void queueDialogAction(std::function<void(QDialog*)> action);

    QList<Seen> seen() const { return m_seen; }
    int count() const { return int(m_seen.size()); }
    Seen last() const { return m_seen.isEmpty() ? Seen() : m_seen.last(); }
    void clear() { m_seen.clear(); }

    // Processes events until `count` boxes or dialogs have been answered.
    bool waitForCount(int count, int timeoutMs = 10000);

private:
    void poll();
    void answer(QWidget* widget);

    QTimer m_timer;
    QQueue<QMessageBox::StandardButton> m_buttons;
    QQueue<std::function<void(QDialog*)>> m_dialogAnswers;
    QList<Seen> m_seen;
    QList<QPointer<QWidget>> m_answered;
};

} // namespace PelvorTest
