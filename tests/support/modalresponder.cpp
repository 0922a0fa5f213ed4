/*
 * Checks the top-level widgets every 10 ms and answers each visible modal dialog once, recording
 * what it showed. poll() picks the dialogs, passing over progress dialogs and those already
 * answered; answer() sorts them by kind and takes the reply from that kind's queue: buttons or box
 * actions for message boxes, paths for file dialogs, texts for input dialogs, and answers for any
 * other dialog. Each reply runs queued on the event loop, so it happens inside the dialog's exec()
 * loop, after answer() has returned.
 */
#include "modalresponder.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QProgressDialog>
#include <QTest>

namespace PelvorTest {

ModalResponder::ModalResponder(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalResponder::poll);
    m_timer.start();
}

void ModalResponder::queueButton(QMessageBox::StandardButton button)
{
    m_buttons.enqueue(button);
}

void ModalResponder::queueBoxAction(std::function<void(QMessageBox*)> action)
{
    m_boxActions.enqueue(std::move(action));
}

void ModalResponder::queueDialogResult(int result)
{
    // Wrapped like the other dialog answers, so results, actions and answer functions share one
    // queue and are used in the order queued.
    m_dialogAnswers.enqueue([result](QDialog* dialog) { dialog->done(result); });
}

void ModalResponder::queueDialogAction(std::function<void(QDialog*)> action)
{
    m_dialogAnswers.enqueue(std::move(action));
}

void ModalResponder::queueDialog(std::function<int(QDialog*)> answer)
{
    // The answer's return value becomes the result done() closes the dialog with.
    m_dialogAnswers.enqueue([answer = std::move(answer)](QDialog* dialog) { dialog->done(answer(dialog)); });
}

void ModalResponder::queueFilePath(const QString& path)
{
    m_filePaths.enqueue(path);
}

void ModalResponder::queueText(const QString& text)
{
    m_texts.enqueue(text);
}

bool ModalResponder::waitForCount(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Counts dialogs seen, including those whose queued reply has not run yet.
    while (m_seen.size() < count && !deadline.hasExpired())
        QTest::qWait(10);
    return m_seen.size() >= count;
}

void ModalResponder::poll()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || !widget->isModal())
            continue;
        if (!qobject_cast<QDialog*>(widget))
            continue;
        // A progress dialog asks nothing: closing it would cancel the work
        // the test is waiting for. Its owner closes it.
        if (qobject_cast<QProgressDialog*>(widget))
            continue;
        bool done = false;
        // A dialog stays in m_answered while it exists, so one hidden and shown again is not
        // answered a second time.
        for (const QPointer<QWidget>& answered : std::as_const(m_answered))
            done = done || answered == widget;
        if (done)
            continue;
        answer(widget);
    }
    // Drops the pointers of destroyed dialogs so the list does not grow across a long test.
    m_answered.removeAll(QPointer<QWidget>());
}

void ModalResponder::answer(QWidget* widget)
{
    Seen seen;
    seen.className = QString::fromLatin1(widget->metaObject()->className());
    seen.title = widget->windowTitle();
    // Marked before the reply is queued, so the next poll, which may come before the reply runs,
    // passes it over.
    m_answered.append(widget);

    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        seen.text = box->text();
        seen.icon = box->icon();
        m_seen.append(seen);
        if (!m_boxActions.isEmpty()) {
            // The box may be gone before the queued call runs; the guard then skips the action.
            QPointer<QMessageBox> guarded(box);
            QMetaObject::invokeMethod(
                box,
                [guarded, action = m_boxActions.dequeue()] {
                    if (guarded)
                        action(guarded);
                },
                Qt::QueuedConnection);
            return;
        }
        QAbstractButton* button = nullptr;
        // A queued button the box lacks gives null and falls through to the escape button, then
        // the default, then the first button.
        if (!m_buttons.isEmpty())
            button = box->button(m_buttons.dequeue());
        if (!button)
            button = box->escapeButton();
        if (!button)
            button = box->defaultButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button)
            QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
        return;
    }

    if (auto* files = qobject_cast<QFileDialog*>(widget)) {
        seen.text = files->directory().absolutePath();
        seen.value = files->selectedFiles().value(0);
        seen.filters = files->nameFilters();
        m_seen.append(seen);
        if (m_filePaths.isEmpty()) {
            // With no path queued the dialog is cancelled and the file functions return an empty
            // path.
            QMetaObject::invokeMethod(files, "reject", Qt::QueuedConnection);
            return;
        }
        // Chosen as if typed, without the dialog's own checks (an existing
        // file would ask about replacing it in a box of the dialog's own).
        files->selectFile(m_filePaths.dequeue());
        QMetaObject::invokeMethod(files, "done", Qt::QueuedConnection, Q_ARG(int, QDialog::Accepted));
        return;
    }

    if (auto* input = qobject_cast<QInputDialog*>(widget)) {
        seen.text = input->labelText();
        seen.value = input->textValue();
        m_seen.append(seen);
        if (m_texts.isEmpty()) {
            QMetaObject::invokeMethod(input, "reject", Qt::QueuedConnection);
            return;
        }
        // Set before accepting, so getText() returns the queued text.
        input->setTextValue(m_texts.dequeue());
        QMetaObject::invokeMethod(input, "accept", Qt::QueuedConnection);
        return;
    }

    m_seen.append(seen);
    auto* dialog = static_cast<QDialog*>(widget);
    // Without a queued answer the dialog is rejected.
    std::function<void(QDialog*)> answer = m_dialogAnswers.isEmpty()
        ? [](QDialog* d) { d->done(QDialog::Rejected); }
        : m_dialogAnswers.dequeue();
    // The dialog may be deleted before the queued call runs; the guard then skips the answer.
    QPointer<QDialog> guarded(dialog);
    QMetaObject::invokeMethod(
        dialog,
        [guarded, answer] {
            if (guarded)
                answer(guarded);
        },
        Qt::QueuedConnection);
}

} // namespace PelvorTest
