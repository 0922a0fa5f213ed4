/*
 * Shows the three-button "Unsaved Changes" box, with wording chosen by the moment, and narrows the
 * answer to Save, Discard or Cancel.
 */
#include "grid/unsavededitsquestion.h"

namespace UnsavedEditsQuestion {

QMessageBox::StandardButton ask(QWidget* parent, const QString& table, Moment moment)
{
    const QString when = moment == Moment::Close ? QStringLiteral("before closing")
                                                 : QStringLiteral("before the grid reloads");
    const QMessageBox::StandardButton answer = QMessageBox::question(
        parent, QStringLiteral("Unsaved Changes"),
        QStringLiteral("Table '%1' has unsaved changes.\nDo you want to save them %2?").arg(table, when),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    // Any other return value becomes Cancel, so callers only ever handle three answers.
    if (answer == QMessageBox::Save || answer == QMessageBox::Discard)
        return answer;
    return QMessageBox::Cancel;
}

} // namespace UnsavedEditsQuestion
