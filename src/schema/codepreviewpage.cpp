#include "schema/codepreviewpage.h"

#include "core/databasebridge.h"
#include "schema/functionwizard.h"
#include "sql/sqlquoting.h"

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

    // The USE and the routine go to the server as one text: the routine can
    // only land in the chosen database, and when that database is gone the
    // failed USE stops the CREATE. The USE stays in effect afterwards for
    // the whole connection.
    QString text = code;
    if (!database.isEmpty())
        text.prepend(QStringLiteral("USE ") + quotedName(database) + QStringLiteral(";\n"));
    bool created = false;
    QString error = QStringLiteral("Not connected");
    if (bridge) {
        created = bridge->executeUpdateSync(text);
        if (!created && bridge)
            error = bridge->lastError();
    }
    if (!created) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Failed to create routine: ") + error);
        return false;
    }
    QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Routine created successfully."));
    return true;
}
