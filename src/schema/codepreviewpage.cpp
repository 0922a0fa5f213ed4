#include "schema/codepreviewpage.h"

#include "widgets/schemaoutcome.h"

#include "core/databasebridge.h"
#include "core/futurecontinuation.h"
#include "core/schemastatement.h"
#include "schema/functionwizard.h"
#include "sqltext/sqlquoting.h"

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

    // The routine can only land in the chosen database: the program's
    // session selects it first, and when that database is gone nothing is
    // created. A query tab's database and transaction are the user's and
    // stay as they are. The wizard stays open meanwhile, its text locked.
    setCreating(true);
    whenFinished(this, startSchemaStatement(bridge, code, database), [this](const WriteUnitResult& result) {
        setCreating(false);
        // The wizard shows nothing the server holds: a lost answer has
        // nothing to read again.
        if (!reportSchemaOutcome(this, result, QStringLiteral("Failed to create routine: "),
                                 QStringLiteral("The creation of the routine"), {}))
            return;
        const QPointer<CodePreviewPage> self(this);
        QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Routine created successfully."));
        if (!self || !wizard())
            return;
        created = true;
        wizard()->accept();
    });
    return false;
}

void CodePreviewPage::setCreating(bool on)
{
    creating = on;
    codeEdit->setReadOnly(on);
    if (QWizard* owner = wizard())
        owner->button(QWizard::FinishButton)->setEnabled(!on);
}
