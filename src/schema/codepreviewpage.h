#pragma once

#include "core/usertextrun.h"

#include <QPointer>
#include <QString>
#include <QWizardPage>

class DatabaseBridge;
class ServerOperation;
class QTextEdit;

// The routine wizard's last page: the generated statement, editable, and
// "Create", which runs it in the wizard's database on a session opened for
// it (UserTextRun): the text is the user's, and nothing it leaves reaches
// another session. While it waits for another session's lock, a box says
// what for and has a Stop; its end is told once: created, failed, stopped
// with nothing made, or not known after a lost answer.
class CodePreviewPage : public QWizardPage
{
    Q_OBJECT

public:
    CodePreviewPage(DatabaseBridge* bridge, const QString& database, QWidget* parent = nullptr);
    ~CodePreviewPage() override;

    // A freshly generated statement each time the page is entered with Next.
    void initializePage() override;
    // Starts creating the routine and keeps the wizard open on this page
    // (false); once the server made it, the wizard is accepted (true then).
    // A failure or a stop keeps the page as it was.
    bool validatePage() override;

    // Whether Create runs now.
    bool isCreating() const { return creating; }
    // The wizard's Cancel while Create runs: it is stopped, and the wizard
    // closes once its end is told.
    void cancelCreating();

    QTextEdit* editor() const { return codeEdit; }

    // The text of the box that tells of a stopped Create.
    static QString stoppedText();

private:
    void setCreating(bool on);
    void tellEnd(const UserTextRun::Outcome& outcome);
    static QString failureText(const UserTextRun::Outcome& outcome);

    QPointer<DatabaseBridge> bridge;
    QString database;
    QTextEdit* codeEdit = nullptr;
    ServerOperation* operation = nullptr;
    bool creating = false;
    bool created = false;
    bool cancelled = false; // the wizard closes once the run's end is told
};
