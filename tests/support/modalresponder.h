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
// escape button (its default button when it has none). A file dialog
// (QFileDialog, the static getOpenFileName and getSaveFileName included)
// is accepted with the next queued path, or else cancelled. An input dialog
// (QInputDialog::getText, getItem) is accepted with the next queued text,
// or else cancelled. Any other modal dialog gets the next queued answer (a
// result, an answer function that fills it in and returns the result to
// close it with, or an action that fills it in and closes it), or else is
// rejected. A progress dialog is left alone.
//
// File dialogs can be answered only when they are not the platform's own:
// the test main sets Qt::AA_DontUseNativeDialogs.
class ModalResponder : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString className;
        QString title;
        // A message box's text, an input dialog's label, or a file dialog's
        // folder.
        QString text;
        // An input dialog's text and a file dialog's proposed file (its
        // whole path) as they were offered.
        QString value;
        // A file dialog's name filters.
        QStringList filters;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    explicit ModalResponder(QObject* parent = nullptr);

    void queueButton(QMessageBox::StandardButton button);
    // Runs `action` on the next message box in place of a queued button
    // (events go on inside it); the action is expected to answer the box.
    void queueBoxAction(std::function<void(QMessageBox*)> action);
    void queueDialogResult(int result);
    // The next dialog that is neither a message box, a file dialog nor an
    // input dialog is given to `answer`, whose result closes it.
    void queueDialog(std::function<int(QDialog*)> answer);
    // Runs `action` on the next modal dialog that is no message box, file
    // or input dialog; the action is expected to close it (click a button,
    // done()).
    void queueDialogAction(std::function<void(QDialog*)> action);
    // The path the next file dialog chooses (an absolute path).
    void queueFilePath(const QString& path);
    // The text the next input dialog is accepted with.
    void queueText(const QString& text);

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
    QQueue<std::function<void(QMessageBox*)>> m_boxActions;
    QQueue<std::function<void(QDialog*)>> m_dialogAnswers;
    QQueue<QString> m_filePaths;
    QQueue<QString> m_texts;
    QList<Seen> m_seen;
    QList<QPointer<QWidget>> m_answered;
};

} // namespace PelvorTest
