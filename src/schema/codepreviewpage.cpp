#include "schema/codepreviewpage.h"

#include "core/databasebridge.h"
#include "core/futurecontinuation.h"
#include "core/usertextrun.h"
#include "schema/functionwizard.h"

#include <QFont>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTextEdit>
#include <QVBoxLayout>

CodePreviewPage::CodePreviewPage(DatabaseBridge* bridge, const QString& database, QWidget* parent)
    : QWizardPage(parent)
    , bridge(bridge)
    , database(database)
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
    // meanwhile, its text locked.
    setCreating(true);
    whenFinished(this, UserTextRun::start(bridge, UserSql(code), database), [this](const UserTextRun::Outcome& outcome) {
        setCreating(false);
        if (!outcome.ok) {
            // A lost answer is no failure: the routine may have been made,
            // as with the schema commands.
            if (outcome.answerLost)
                QMessageBox::warning(this, QStringLiteral("Statement Outcome Unknown"), failureText(outcome));
            else
                QMessageBox::critical(this, QStringLiteral("Error"), failureText(outcome));
            return;
        }
        const QPointer<CodePreviewPage> self(this);
        QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Routine created successfully."));
        if (!self || !wizard())
            return;
        created = true;
        wizard()->accept();
    });
    return false;
}

QString CodePreviewPage::failureText(const UserTextRun::Outcome& outcome)
{
    if (outcome.answerLost)
        return QStringLiteral("Failed to create routine: the connection to the server was lost after the text was "
                              "sent, so it is not known whether the routine was created. Look for it before "
                              "pressing Create again. (%1)")
            .arg(outcome.error);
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
    if (QWizard* owner = wizard())
        owner->button(QWizard::FinishButton)->setEnabled(!on);
}
