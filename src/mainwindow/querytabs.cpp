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
        const int value = title.mid(prefix.size()).split(QLatin1Char(' ')).first().toInt(&ok);
        if (ok && value >= number)
            number = value + 1;
    }
    return number;
}

QString markedTitle(const QString& title, bool modified)
{
    const QLatin1String mark("* ");
    if (modified && !title.startsWith(mark))
        return mark + title;
    if (!modified && title.startsWith(mark))
        return title.mid(mark.size());
    return title;
}

namespace {

bool mayDropText(QueryWidget* tab, QWidget* parent)
{
    if (!tab->isModified())
        return true;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        parent, QStringLiteral("Unsaved Query"),
        QStringLiteral("You have unsaved changes in your query.\nDo you want to save them?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    switch (answer) {
    case QMessageBox::Save:
        tab->saveToFile();
        return !tab->isModified();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

} // namespace

bool mayClose(QueryWidget* tab, QWidget* parent, bool lastOfConnection)
{
    if (!tab)
        return true;
    const QPointer<QueryWidget> guarded(tab);
    if (!mayDropText(tab, parent) || !guarded)
        return false;
    if (!tab->openTransactionBridge())
        return true;
    const QString intro =
        QStringLiteral("The query tabs of %1 have an open transaction: its changes are not committed yet, and "
                       "the rows and tables it changed stay locked for every other session.")
            .arg(tab->currentConnectionName());
    const QString what = lastOfConnection
        ? QStringLiteral("This is the connection's last query tab. Closing it leaves the transaction open, with its "
                         "locks, until a new query tab of the connection commits or rolls it back; Disconnect rolls "
                         "it back.")
        : QStringLiteral("Closing this tab leaves the transaction open, with its locks: the next COMMIT (or a "
                         "statement that commits, such as CREATE or ALTER) in another query tab of the connection "
                         "commits it, and ROLLBACK there takes it back.");
    const QMessageBox::StandardButton answer =
        QMessageBox::question(parent, QStringLiteral("Open Transaction"),
                              intro + QStringLiteral("\n\n") + what + QStringLiteral("\n\nClose the tab?"),
                              QMessageBox::Close | QMessageBox::Cancel, QMessageBox::Cancel);
    return answer == QMessageBox::Close && guarded;
}

bool mayEndTransactions(const QStringList& connections, QWidget* parent)
{
    if (connections.isEmpty())
        return true;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        parent, QStringLiteral("Open Transaction"),
        QStringLiteral("The query tabs of %1 have an open transaction. Closing the connection ends it: the server "
                       "rolls it back, and its changes are lost.\n\nDiscard the transaction?")
            .arg(connections.join(QStringLiteral(", "))),
        QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
    return answer == QMessageBox::Discard;
}

} // namespace QueryTabs
