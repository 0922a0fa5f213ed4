/*
 * Connects a work tab's transfer signals to a TransferCommands made on the spot for the bridge and
 * database the signal carries. The tab is the connection context, so each connection ends when the
 * tab is destroyed.
 */
#include "mainwindow/tabtransferrequests.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/querywidget.h"
#include "mainwindow/transfercommands.h"

#include <QPointer>

void TabTransferRequests::handle(DataTableViewer* tab)
{
    QObject::connect(tab, &DataTableViewer::exportRequested, tab,
                     [tab](DatabaseBridge* bridge, const QString& database, const QString& table) {
                         TransferCommands(tab, bridge, database).exportTable(table);
                     });
    QObject::connect(tab, &DataTableViewer::importRequested, tab,
                     [tab](DatabaseBridge* bridge, const QString& database, const QString& table) {
                         // The tab may close while the modal wizard runs.
                         const QPointer<DataTableViewer> guarded(tab);
                         // The modal wizard can outlive the tab. The QPointer becomes null if the
                         // tab is deleted, so showImportedRows runs only on a tab that still
                         // exists, and only after an accepted wizard.
                         if (TransferCommands(tab, bridge, database).importIntoTable(table) && guarded)
                             guarded->showImportedRows();
                     });
}

void TabTransferRequests::handle(QueryWidget* tab)
{
    QObject::connect(tab, &QueryWidget::exportRequested, tab, [tab](DatabaseBridge* bridge, const QueryExport& query) {
        TransferCommands(tab, bridge, query.database).exportQuery(query);
    });
}
