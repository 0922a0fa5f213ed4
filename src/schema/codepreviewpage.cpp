#include "schema/codepreviewpage.h"

#include "core/databasebridge.h"
#include "core/serveroperation.h"
#include "core/usertextrun.h"
#include "schema/functionwizard.h"
#include "widgets/lockwaitbox.h"
#include "widgets/schemaoutcome.h"

#include <QAbstractButton>
#include <QFont>
#include <QMessageBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <utility>

CodePreviewPage::CodePreviewPage(DatabaseBridge* bridge, const QString& database, QWidget* parent)
    : QWizardPage(parent)
    , bridge(bridge)
    , database(database)
    , operation(new ServerOperation(this))
{
    setTitle(QStringLiteral("Code Preview"));
    setSubTitle(QStringLiteral("Review the generated SQL code."));

    codeEdit = new QTextEdit(this);
    QFont font = codeEdit->font();
    font.setFamily(QStringLiteral("Consolas"));
    codeEdit->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(codeEdit);
}

CodePreviewPage::~CodePreviewPage()
{
    // Nobody is left to be told how a Create still running ends: it is
    // stopped, so that no routine is made later without a word.
    if (operation->isRunning())
        operation->stop();
}

void CodePreviewPage::initializePage()
{
    codeEdit->setPlainText(FunctionWizard::generateSql(wizard()));
}

bool CodePreviewPage::validatePage()
{
    // The wizard closes once the routine was made (the end of the create
    // below asks for that again).
    if (created)
        return true;
    const QString code = codeEdit->toPlainText();
    if (creating || code.trimmed().isEmpty())
        return false;

    // The text is the user's: it runs on a session opened for it, in the
    // chosen database (when that database is gone nothing is created), and
    // whatever else it holds (SET NAMES, a temporary table, a transaction)
    // ends with that session. A query tab's database and transaction, and
    // the program's own session, stay as they are. The wizard stays open
    // meanwhile, its text locked; a wait for another session's lock shows
    // a box with a Stop.
    setCreating(true);
    cancelled = false;
    new LockWaitBox(wizard() ? static_cast<QWidget*>(wizard()) : this, operation,
                    QStringLiteral("Creating the routine..."));
    operation->onEnd(UserTextRun::start(operation, bridge, UserSql(code), database),
                     [this](const UserTextRun::Outcome& outcome) { tellEnd(outcome); });
    return false;
}

void CodePreviewPage::cancelCreating()
{
    if (!creating)
        return;
    cancelled = true;
    operation->stop();
}

void CodePreviewPage::tellEnd(const UserTextRun::Outcome& outcome)
{
    setCreating(false);
    const bool closing = std::exchange(cancelled, false);
    const QPointer<CodePreviewPage> self(this);
    switch (operation->outcome()) {
    case ServerOperation::Outcome::Done:
        QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Routine created successfully."));
        if (!self || !wizard())
            return;
        created = true;
        wizard()->accept();
        return;
    case ServerOperation::Outcome::Stopped:
        QMessageBox::information(this, QStringLiteral("Create Stopped"), stoppedText());
        break;
    case ServerOperation::Outcome::Unknown:
        // A lost answer is no failure: the routine may have been made, as
        // with the schema commands.
        QMessageBox::warning(this, QStringLiteral("Statement Outcome Unknown"), failureText(outcome));
        break;
    case ServerOperation::Outcome::Failed:
        QMessageBox::critical(this, QStringLiteral("Error"), failureText(outcome));
        break;
    }
    if (self && closing && wizard())
        wizard()->reject();
}

QString CodePreviewPage::stoppedText()
{
    return LockWaitBox::stoppedText(QStringLiteral("The creation of the routine"), QStringLiteral("database"));
}

QString CodePreviewPage::failureText(const UserTextRun::Outcome& outcome)
{
    if (outcome.answerLost)
        return changeMayHaveBeenMadeText(QStringLiteral("The routine"),
                                         QStringLiteral("look for it before pressing Create again. (%1)")
                                             .arg(outcome.error));
    if (outcome.completed > 0)
        return QStringLiteral("Failed to create routine: statement %1 of the text failed: %2\n\nThe %3 before it "
                              "ran, so the routine may have been created: look for it before pressing Create again.")
            .arg(outcome.completed + 1)
            .arg(outcome.error,
                 outcome.completed == 1 ? QStringLiteral("statement") : QStringLiteral("%1 statements").arg(outcome.completed));
    return QStringLiteral("Failed to create routine: ") + outcome.error;
}

void CodePreviewPage::setCreating(bool on)
{
    creating = on;
    codeEdit->setReadOnly(on);
    if (QWizard* owner = wizard()) {
        owner->button(QWizard::FinishButton)->setEnabled(!on);
        owner->button(QWizard::BackButton)->setEnabled(!on);
    }
}
