#include "mainwindow/tabclosequestion.h"

#include "grid/datatableviewer.h"
#include "schema/tabledesigner.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>

bool mayCloseWorkTab(QWidget* window, QTabWidget* tabs, int index)
{
    // A data tab asks itself: Save runs its own save.
    if (auto* viewer = qobject_cast<DataTableViewer*>(tabs->widget(index)))
        return viewer->resolveUnsavedEdits(UnsavedEditsQuestion::Moment::Close);

    auto* designer = qobject_cast<TableDesigner*>(tabs->widget(index));
    if (!designer || !designer->isModified())
        return true;

    // The table's own name, not the tab's title ("Design: t (db)").
    const QMessageBox::StandardButton answer = QMessageBox::question(
        window, QStringLiteral("Unsaved Changes"),
        QStringLiteral("Table '%1' has unsaved changes.\nDo you want to save them before closing?")
            .arg(designer->tableName()),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    // A failed save keeps the tab, and with it the edits. The save waits
    // for the connection off the GUI thread; the window goes on meanwhile.
    const QPointer<TableDesigner> guarded(designer);
    QEventLoop loop;
    QObject::connect(designer, &TableDesigner::saveFinished, &loop, &QEventLoop::quit);
    QObject::connect(designer, &QObject::destroyed, &loop, &QEventLoop::quit);
    designer->saveChanges();
    if (guarded && guarded->isSaving())
        loop.exec();
    return guarded && !guarded->isModified();
}
