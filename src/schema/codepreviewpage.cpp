#include "schema/codepreviewpage.h"

#include "core/databasebridge.h"
#include "core/schemastatement.h"
#include "schema/functionwizard.h"
#include "sqltext/sqlquoting.h"

#include <QFont>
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
    const QString code = codeEdit->toPlainText();
    if (code.trimmed().isEmpty())
        return false;

    // The routine can only land in the chosen database: the program's
    // session selects it first, and when that database is gone nothing is
    // created. A query tab's database and transaction are the user's and
    // stay as they are.
    const QPointer<CodePreviewPage> self(this);
    QString error;
    const bool created = runSchemaStatement(bridge, code, &error, database);
    if (!self)
        return false;
    if (!created) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Failed to create routine: ") + error);
        return false;
    }
    QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Routine created successfully."));
    return true;
}
