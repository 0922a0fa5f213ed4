#pragma once

#include "core/usertextrun.h"

#include <QPointer>
#include <QString>
#include <QWizardPage>

class DatabaseBridge;
class QTextEdit;

// The routine wizard's last page: the generated statement, editable, and
// "Create", which runs it in the wizard's database on a session opened for
// it (UserTextRun): the text is the user's, and nothing it leaves reaches
// another session.
class CodePreviewPage : public QWizardPage
{
    Q_OBJECT

public:
    CodePreviewPage(DatabaseBridge* bridge, const QString& database, QWidget* parent = nullptr);

    // A freshly generated statement each time the page is entered with Next.
    void initializePage() override;
    // Starts creating the routine and keeps the wizard open on this page
    // (false); once the server made it, the wizard is accepted (true then).
    // A failure keeps the page as it was.
    bool validatePage() override;

    QTextEdit* editor() const { return codeEdit; }

private:
    void setCreating(bool on);
    static QString failureText(const UserTextRun::Outcome& outcome);

    QPointer<DatabaseBridge> bridge;
    QString database;
    QTextEdit* codeEdit = nullptr;
    bool creating = false;
    bool created = false;
};
