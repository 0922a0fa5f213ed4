/*
 * Turns a schema command's WriteUnitResult into true, or into one message box and false: an
 * unknown outcome gives a warning and the read-again callback, and any other failure gives the
 * critical Error box.
 */
#include "widgets/schemaoutcome.h"

#include "core/schemastatement.h"

#include <QMessageBox>

bool reportSchemaOutcome(QWidget* parent, const WriteUnitResult& result, const QString& failurePrefix,
                         const QString& change, const std::function<void()>& readAgain, const QString& lead)
{
    if (result.ok())
        return true;
    if (result.status == WriteUnitResult::Status::OutcomeUnknown) {
        QMessageBox::warning(parent, QStringLiteral("Statement Outcome Unknown"),
                             lead + changeMayHaveBeenMadeText(change));
        // An empty readAgain is allowed and skipped.
        if (readAgain)
            readAgain();
        return false;
    }
    QMessageBox::critical(parent, QStringLiteral("Error"), lead + failurePrefix + writeUnitErrorText(result),
                          QMessageBox::Ok);
    return false;
}

QString changeMayHaveBeenMadeText(const QString& change, const QString& then)
{
    // With `then` empty, the text ends "...Nothing was sent again; what the server holds is read
    // again."
    return QStringLiteral("%1 may have been made: the connection was lost after the statement was sent, before the "
                          "server answered. Nothing was sent again; %2")
        .arg(change, then.isEmpty() ? QStringLiteral("what the server holds is read again.") : then);
}
