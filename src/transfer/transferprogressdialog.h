#pragma once

#include "transfer/taskcontrol.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPair>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

// The frame of the progress windows of SQL dumps and script runs: a grid of
// captions and values, a log, a progress bar, "Open..." for the file and
// "Close". One task runs at a time on the background pool; while it runs,
// Close reads "Stop". Escape and the title bar stop the task and close the
// window once it has ended, the window live meanwhile; the destructor stops
// the task and waits for its end, so the task never outlives the window it
// reports to.
class TransferProgressDialog : public QDialog
{
    Q_OBJECT

public:
    ~TransferProgressDialog() override;

    bool isRunning() const;

    Q_INVOKABLE void appendLog(const QString& line);

public slots:
    void updateTimer();

protected:
    explicit TransferProgressDialog(QWidget* parent);

    // Builds the window with the captions and values of its grid; returns
    // the value labels in order (the last one is the time).
    QList<QLabel*> setupUi(const QList<QPair<QString, QString>>& rows);
    void applyTheme();

    // The elapsed time starts and the time label follows it.
    void startTimers();
    // Runs the task: the time runs and Close becomes Stop; `finished` gets
    // its result on this thread.
    template<class Task, class Finished>
    void runTask(std::shared_ptr<Task> task, Finished finished)
    {
        m_tasks->start(std::move(task), std::move(finished));
        taskStarted();
    }
    // The task's end has been shown: the time stops, Close closes again.
    void taskEnded();
    // Stops a running task and waits for it; derived windows call it first
    // in their destructors, while everything the task reports to is alive.
    void stopAndWait();

    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    QString filePath;
    QTextEdit* logView = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* openButton = nullptr;
    QElapsedTimer elapsed;
    QTimer* refreshTimer = nullptr;

private:
    void onCloseClicked();
    void showStopping();

    void taskStarted();

    QList<QLabel*> m_valueLabels;
    TaskControl* m_tasks = nullptr;
};
