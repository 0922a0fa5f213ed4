/*
 * Turns a GridChangeWriter outcome into message boxes and status text, and tells the caller
 * whether to reload the page.
 */
#include "grid/gridwritefeedback.h"

#include <QMessageBox>

namespace GridWriteFeedback {

Next showFailure(QWidget* parent, const QString& title, const GridChangeWriter::Outcome& outcome,
                 const QString& lead)
{
    // An unknown outcome is checked first, so it forces the reload even when rowChanged or
    // partlyKept is also set.
    if (outcome.outcomeUnknown) {
        QMessageBox::critical(parent, title, lead + outcome.failure);
        return Next::DiscardAndReload;
    }
    if (outcome.rowChanged || outcome.partlyKept) {
        // No is the default button, so dismissing the box keeps the pending changes.
        const QMessageBox::StandardButton answer = QMessageBox::critical(
            parent, title,
            lead + outcome.failure
                + QStringLiteral("\n\nReload the page to see the rows as the server holds them now? The unsaved "
                                 "changes of this page are dropped."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        return answer == QMessageBox::Yes ? Next::DiscardAndReload : Next::Nothing;
    }
    QMessageBox::critical(parent, title, lead + outcome.failure);
    return Next::Nothing;
}

bool hasWarnings(const GridChangeWriter::Outcome& outcome)
{
    return outcome.warningCount > 0 || !outcome.differing.isEmpty();
}

void showWarnings(QWidget* parent, const GridChangeWriter::Outcome& outcome, bool deleting, const QString& lead)
{
    QStringList parts;
    // The count is spelled out even when no message texts came with it. The texts, when present,
    // follow on their own lines.
    if (outcome.warningCount > 0) {
        const QString count = outcome.warningCount == 1 ? QStringLiteral("1 warning")
                                                        : QStringLiteral("%1 warnings").arg(outcome.warningCount);
        QString text = deleting ? QStringLiteral("The rows were deleted, but the server reported %1.").arg(count)
                                : QStringLiteral("The changes were saved, but the server reported %1: it may hold "
                                                 "other values than those typed.")
                                      .arg(count);
        if (!outcome.warnings.isEmpty())
            text += QStringLiteral("\n\n") + outcome.warnings.join(QLatin1Char('\n'));
        parts.append(text);
    }
    if (!outcome.differing.isEmpty()) {
        parts.append((deleting ? QStringLiteral("The rows were deleted, but read back from the server:\n")
                               : QStringLiteral("The changes were saved, but read back from the server:\n"))
                     + outcome.differing.join(QLatin1Char('\n')));
    }
    // Whether or not tables were held, the closing sentence about the reload is always added, so
    // the box is never empty.
    if (!outcome.tablesHeld)
        parts.append(GridChangeWriter::tableNotHeldText());
    parts.append(QStringLiteral("The page is reloaded and shows what the server holds."));
    QMessageBox::warning(parent, deleting ? QStringLiteral("Delete Warnings") : QStringLiteral("Save Warnings"),
                         lead + parts.join(QStringLiteral("\n\n")));
}

QString tableLead(const QWidget* page, const QString& database, const QString& table)
{
    // The lead is empty while the page is visible, since the box then stands over this table's own
    // tab.
    if (page->isVisible())
        return QString();
    return QStringLiteral("Table '%1' of database '%2':\n\n").arg(table, database);
}

QString successText(const GridChangeWriter::Outcome& outcome, const QString& done)
{
    if (outcome.tablesHeld)
        return done;
    return done + QLatin1Char(' ') + GridChangeWriter::tableNotHeldText();
}

} // namespace GridWriteFeedback
