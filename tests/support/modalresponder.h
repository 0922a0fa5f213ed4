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
// or else cancelled. Any other modal dialog is handed to the next queued
// answer function (which may fill it in and returns the result to close it
// with), or else closed with the next queued dialog result, or else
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
    void queueDialogResult(int result);
    // The next dialog that is neither a message box, a file dialog nor an
    // input dialog is given to `answer`, whose result closes it.
    void queueDialog(std::function<int(QDialog*)> answer);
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
    QQueue<int> m_dialogResults;
    QQueue<std::function<int(QDialog*)>> m_dialogAnswers;
    QQueue<QString> m_filePaths;
    QQueue<QString> m_texts;
    QList<Seen> m_seen;
    QList<QPointer<QWidget>> m_answered;
};

} // namespace PelvorTest
