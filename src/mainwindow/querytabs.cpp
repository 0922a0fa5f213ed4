/*
 * Helpers for the main window's query tabs: they number new tabs, add or remove the "* " mark of
 * unsaved text, and ask before a tab with unsaved text is dropped.
 */
#include "mainwindow/querytabs.h"

#include "grid/querywidget.h"

#include <QMessageBox>
#include <QPointer>

namespace QueryTabs {

int nextNumber(const QStringList& titles)
{
    const QLatin1String prefix("Query ");
    int number = 1;
    for (const QString& shown : titles) {
        // A tab with unsaved text keeps its number.
        const QString title = markedTitle(shown, false);
        if (!title.startsWith(prefix))
            continue;
        bool ok = false;
        // Only the first word after the prefix is read: "Query 7 (db)" gives 7, and "Query x"
        // fails toInt and is skipped. The titles "Query 2" and "* Query 5" give 6.
        const int value = title.mid(prefix.size()).split(QLatin1Char(' ')).first().toInt(&ok);
        if (ok && value >= number)
            number = value + 1;
    }
    return number;
}

QString markedTitle(const QString& title, bool modified)
{
    const QLatin1String mark("* ");
    // The mark is added or removed at most once, so a repeated call with the same flag returns the
    // title unchanged.
    if (modified && !title.startsWith(mark))
        return mark + title;
    if (!modified && title.startsWith(mark))
        return title.mid(mark.size());
    return title;
}

bool mayDropText(QueryWidget* tab, QWidget* parent)
{
    if (!tab || !tab->isModified())
        return true;
    const QPointer<QueryWidget> guarded(tab);
    const QMessageBox::StandardButton answer = QMessageBox::question(
        parent, QStringLiteral("Unsaved Query"),
        QStringLiteral("You have unsaved changes in your query.\nDo you want to save them?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    // The question's event loop may have deleted the tab; a tab that is gone returns false.
    if (!guarded)
        return false;
    switch (answer) {
    case QMessageBox::Save:
        tab->saveToFile();
        // saveToFile can run a file dialog, so the tab is checked again; the text counts as saved
        // only when the tab is no longer modified.
        return guarded && !tab->isModified();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

} // namespace QueryTabs
