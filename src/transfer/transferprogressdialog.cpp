/*
 * Builds and drives the frame of a transfer progress window. A derived window calls setupUi with
 * its caption rows, starts the clock with startTimers, runs its task with runTask and calls
 * taskEnded once the result is shown. Task state lives in a TaskControl that Close, Escape, the
 * title bar and the destructor consult. While a task runs, each of them only asks it to stop and
 * shows "Stopping...", and the window closes after taskEnded when closeWhenStopped says so. A
 * repeating timer rewrites the last value label with the elapsed time.
 */
#include "transfer/transferprogressdialog.h"

#include "transfer/transferdialogparts.h"
#include "widgets/thememanager.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The time label is rewritten every 50 ms, twenty times a second, while the clock runs.
constexpr int kRefreshMs = 50;

} // namespace

TransferProgressDialog::TransferProgressDialog(QWidget* parent)
    : QDialog(parent)
{
    resize(650, 500);
    // Clearing the hint flag removes the title bar's "?" button.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The control is a child of the dialog and is destroyed with it; the destructor's stopAndWait
    // runs before that.
    m_tasks = new TaskControl(this);
    // The timer only ticks once startTimers starts it; taskEnded stops it.
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &TransferProgressDialog::updateTimer);
}

TransferProgressDialog::~TransferProgressDialog()
{
    stopAndWait();
}

QList<QLabel*> TransferProgressDialog::setupUi(const QList<QPair<QString, QString>>& rows)
{
    // setupUi must run before applyTheme, updateTimer or any task, since those use the progress
    // bar, labels and buttons created here.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);

    auto* grid = TransferDialogParts::createValueGrid();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        m_valueLabels.append(
            TransferDialogParts::addValueRow(grid, this, int(row), rows.at(row).first, rows.at(row).second));
    }
    layout->addLayout(grid);

    logView = new QTextEdit(this);
    m_tasks->logWaitsTo(logView);
    logView->setReadOnly(true);
    layout->addWidget(logView);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    layout->addWidget(progressBar);

    auto* buttons = new QHBoxLayout;
    // The lambda reads filePath each time it is called, so a path assigned after setupUi is the
    // one opened.
    openButton = TransferDialogParts::createOpenButton(this, [this] { return filePath; });
    buttons->addWidget(openButton);
    buttons->addStretch();
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    connect(closeButton, &QPushButton::clicked, this, &TransferProgressDialog::onCloseClicked);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    // The theme connection is made before the first applyTheme call, so a theme change during
    // setup is not missed.
    ThemeManager::connectThemeChanged(this, [this] { applyTheme(); });
    applyTheme();
    return m_valueLabels;
}

void TransferProgressDialog::applyTheme()
{
    setStyleSheet(TransferDialogParts::styleSheet());
    const QString valueStyle = TransferDialogParts::valueStyleSheet();
    for (QLabel* label : std::as_const(m_valueLabels))
        label->setStyleSheet(valueStyle);
    progressBar->setStyleSheet(TransferDialogParts::progressBarStyleSheet());
}

void TransferProgressDialog::appendLog(const QString& line)
{
    logView->append(line);
}

void TransferProgressDialog::updateTimer()
{
    // The last value label is the time; an empty grid has no place for it. Before startTimers the
    // clock is invalid and the label shows "00:00.00".
    if (!m_valueLabels.isEmpty())
        m_valueLabels.constLast()->setText(TransferDialogParts::elapsedText(elapsed.isValid() ? elapsed.elapsed() : 0));
}

void TransferProgressDialog::startTimers()
{
    elapsed.start();
    refreshTimer->start(kRefreshMs);
}

bool TransferProgressDialog::isRunning() const
{
    return m_tasks->isRunning();
}

void TransferProgressDialog::taskStarted()
{
    closeButton->setText(QStringLiteral("Stop"));
}

void TransferProgressDialog::taskEnded()
{
    // The timer is stopped first and the label updated once more, so the time shown is that of the
    // end rather than the last tick.
    refreshTimer->stop();
    updateTimer();
    closeButton->setText(QStringLiteral("Close"));
    closeButton->setEnabled(true);
    // Closed while it ran: the window goes once the end is shown.
    if (m_tasks->closeWhenStopped())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TransferProgressDialog::showStopping()
{
    closeButton->setEnabled(false);
    closeButton->setText(QStringLiteral("Stopping..."));
}

void TransferProgressDialog::onCloseClicked()
{
    // With no task running, Close closes. Otherwise the window stays open and only a stop is
    // requested; taskEnded turns the button back to Close.
    if (!isRunning()) {
        close();
        return;
    }
    showStopping();
    m_tasks->requestStop();
}

void TransferProgressDialog::stopAndWait()
{
    m_tasks->stopAndWait();
}

// A close while the task runs stops it and closes once it has ended: the
// window goes on meanwhile (a large rollback, a stalled connection).
void TransferProgressDialog::closeEvent(QCloseEvent* event)
{
    // When stopToClose holds, the close is ignored for now and the window stays live until the
    // task ends.
    if (m_tasks->stopToClose()) {
        showStopping();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TransferProgressDialog::reject()
{
    // Escape arrives here rather than at closeEvent, so it needs the same check; otherwise a
    // running task would be left as the dialog hides.
    if (m_tasks->stopToClose()) {
        showStopping();
        return;
    }
    QDialog::reject();
}
