/*
 * Implements the lock-wait box and two helpers that each run one command beside a new box. The
 * constructor wires the box to its ServerOperation: waiting shows and raises it, waitChanged
 * refreshes its text, and ended hides it and schedules its deletion. The Stop button, the close
 * button and Escape all lead to stopCommand. The helpers parent the command to the caller's
 * widget, and in their end handler they delete the command and call back only while that widget
 * still exists.
 */
#include "widgets/lockwaitbox.h"

#include "core/serveroperation.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

LockWaitBox::LockWaitBox(QWidget* parent, ServerOperation* command, const QString& doing)
    : QDialog(parent)
    , m_command(command)
    , m_doing(doing)
    , m_text(new QLabel(this))
    , m_stop(new QPushButton(QStringLiteral("Stop"), this))
{
    setObjectName(QStringLiteral("lockWaitBox"));
    setWindowTitle(QStringLiteral("Waiting for a Lock"));
    setModal(false);
    // Deletion comes only from the ended and destroyed connections below, through deleteLater, and
    // closeEvent ignores every close anyway.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_text->setObjectName(QStringLiteral("lockWaitText"));
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(460);
    m_stop->setObjectName(QStringLiteral("lockWaitStopButton"));
    m_stop->setToolTip(QStringLiteral("Stop the command: nothing of it is made"));

    applyStyle();
    ThemeManager::followTheme(this, [this] { applyStyle(); });
    m_stop->setCursor(Qt::PointingHandCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);
    layout->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_stop);
    layout->addLayout(buttons);

    connect(m_stop, &QPushButton::clicked, this, &LockWaitBox::stopCommand);
    // The box starts hidden and appears only on the first waiting signal, with its text set before
    // show so it never appears empty.
    connect(command, &ServerOperation::waiting, this, [this] {
        showWait();
        show();
        raise();
    });
    connect(command, &ServerOperation::waitChanged, this, &LockWaitBox::showWait);
    // Gone before what follows the command tells its end.
    connect(command, &ServerOperation::ended, this, [this] {
        hide();
        deleteLater();
    });
    // Covers a command destroyed without ending, such as along with its parent widget, so the box
    // never outlives m_command, which stopCommand and showWait use.
    connect(command, &QObject::destroyed, this, &QObject::deleteLater);
}

void LockWaitBox::stopCommand()
{
    m_command->stop();
    // Redrawn at once so the text reads Stopping... and Stop is disabled, which keeps the button
    // from sending a second stop.
    showWait();
}

void LockWaitBox::closeEvent(QCloseEvent* event)
{
    // The box stays while the command runs: closing it stops the command.
    event->ignore();
    stopCommand();
}

void LockWaitBox::reject()
{
    // Escape reaches QDialog::reject, which would hide the box; here it stops the command instead
    // and the box stays.
    stopCommand();
}

void LockWaitBox::applyStyle()
{
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; color: %2; } QLabel { color: %2; font-size: 12px; } "
                                 "QPushButton { background-color: %3; color: %2; padding: 6px 14px; border: 1px solid "
                                 "%4; border-radius: 4px; font-size: 12px; } QPushButton:hover { background-color: %5; "
                                 "} QPushButton:disabled { color: %6; }")
                      .arg(themeColor(bgSurface), themeColor(textPrimary), themeColor(bgControl),
                           themeColor(borderLight), themeColor(bgHover), themeColor(textMuted)));
}

void LockWaitBox::showWait()
{
    const bool stopping = m_command->stopRequested();
    // With doing "Dropping table 't'..." the box shows that line, then either the command's wait
    // text or Stopping... once a stop was asked.
    m_text->setText(m_doing + QLatin1Char('\n') + (stopping ? QStringLiteral("Stopping...") : m_command->waitText()));
    m_stop->setEnabled(!stopping);
    // The wrapped text grows by lines as it changes.
    adjustSize();
}

QString LockWaitBox::stoppedText(const QString& change, const QString& thing)
{
    // Example: change "The drop of table 't'" with the default thing gives "The drop of table 't'
    // was stopped before the server made it: the table is as it was."
    return QStringLiteral("%1 was stopped before the server made it: the %2 is as it was.").arg(change, thing);
}

void LockWaitBox::runSchemaStatement(QWidget* parent, DatabaseBridge* bridge, const QString& statement,
                                     const QString& doing, const QString& change, const QString& stoppedTitle,
                                     std::function<void(const WriteUnitResult&)> done, const QString& thing)
{
    auto* command = new ServerOperation(parent);
    new LockWaitBox(parent, command, doing);
    const QPointer<QWidget> owner(parent);
    command->onEnd(command->runSchemaStatement(bridge, statement),
                   [owner, command, change, stoppedTitle, thing, done = std::move(done)](const WriteUnitResult& result) {
                       command->deleteLater();
                       if (!owner)
                           return;
                       // A stopped statement gets the information box instead of done, so done
                       // never sees a stopped schema statement.
                       if (command->outcome() == ServerOperation::Outcome::Stopped) {
                           QMessageBox::information(owner, stoppedTitle, stoppedText(change, thing));
                           return;
                       }
                       done(result);
                   });
}

void LockWaitBox::runRead(QWidget* parent, DatabaseBridge* bridge, const QString& statement, const QString& doing,
                          std::function<void(const QueryResult&)> done)
{
    auto* command = new ServerOperation(parent);
    new LockWaitBox(parent, command, doing);
    const QPointer<QWidget> owner(parent);
    command->onEnd(command->runRead(bridge, statement),
                   [owner, command, done = std::move(done)](const QueryResult& result) {
                       command->deleteLater();
                       if (owner)
                           done(result);
                   });
}
