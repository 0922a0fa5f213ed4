#include "grid/gridwritefeedback.h"

#include <QMessageBox>

namespace GridWriteFeedback {

Next showFailure(QWidget* parent, const QString& title, const GridChangeWriter::Outcome& outcome)
{
    if (outcome.outcomeUnknown) {
        QMessageBox::critical(parent, title, outcome.failure);
        return Next::DiscardAndReload;
    }
    if (outcome.rowChanged || outcome.partlyKept) {
        const QMessageBox::StandardButton answer = QMessageBox::critical(
            parent, title,
            outcome.failure
                + QStringLiteral("\n\nReload the page to see the rows as the server holds them now? The unsaved "
                                 "changes of this page are dropped."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        return answer == QMessageBox::Yes ? Next::DiscardAndReload : Next::Nothing;
    }
    QMessageBox::critical(parent, title, outcome.failure);
    return Next::Nothing;
}

void showWarnings(QWidget* parent, const GridChangeWriter::Outcome& outcome, bool deleting)
{
    const QString count = outcome.warningCount == 1 ? QStringLiteral("1 warning")
                                                    : QStringLiteral("%1 warnings").arg(outcome.warningCount);
    QString text = deleting ? QStringLiteral("The rows were deleted, but the server reported %1.").arg(count)
                            : QStringLiteral("The changes were saved, but the server reported %1: it may hold "
                                             "other values than those typed.")
                                  .arg(count);
    if (!outcome.warnings.isEmpty())
        text += QStringLiteral("\n\n") + outcome.warnings.join(QLatin1Char('\n'));
    text += QStringLiteral("\n\nThe page is reloaded and shows what the server holds.");
    QMessageBox::warning(parent, deleting ? QStringLiteral("Delete Warnings") : QStringLiteral("Save Warnings"), text);
}

} // namespace GridWriteFeedback
