#include "mainwindow/querytabs.h"

#include "grid/querywidget.h"

#include <QMessageBox>

namespace QueryTabs {

int nextNumber(const QStringList& titles)
{
    const QLatin1String prefix("Query ");
    int number = 1;
    for (const QString& title : titles) {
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

bool mayClose(QueryWidget* tab, QWidget* parent)
{
    if (!tab || !tab->isModified())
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

} // namespace QueryTabs
