#include "mainwindow/tabclosequestion.h"

#include "grid/datatableviewer.h"
#include "schema/designertitle.h"
#include "schema/tabledesigner.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>

namespace {

// Saves a design as its Save button does and waits for the end with events
// going on (the save waits for the connection off the GUI thread). True
// when nothing is left unsaved.
bool saveDesign(TableDesigner* designer)
{
    const QPointer<TableDesigner> guarded(designer);
    QEventLoop loop;
    QObject::connect(designer, &TableDesigner::saveFinished, &loop, &QEventLoop::quit);
    QObject::connect(designer, &QObject::destroyed, &loop, &QEventLoop::quit);
    designer->saveChanges();
    if (guarded && guarded->isSaving())
        loop.exec();
    return guarded && !guarded->isModified();
}

// A save or delete of the tab that is still out: what is left to lose is
// known once it has ended.
void waitForWrites(QWidget* page)
{
    const QPointer<QWidget> guarded(page);
    QEventLoop loop;
    QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (auto* viewer = qobject_cast<DataTableViewer*>(page); viewer && viewer->isBusyWithWrite()) {
        QObject::connect(viewer, &DataTableViewer::writeEnded, &loop, &QEventLoop::quit);
        loop.exec();
    } else if (auto* designer = qobject_cast<TableDesigner*>(page); designer && designer->isSaving()) {
        QObject::connect(designer, &TableDesigner::saveFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// An open cell editor of the tab hands its text to its grid, as it does
// when it loses the focus, so that text counts as an edit.
void commitOpenEditor(QWidget* page)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !page->isAncestorOf(focus))
        return;
    const QList<QAbstractItemView*> views = page->findChildren<QAbstractItemView*>();
    for (QAbstractItemView* view : views) {
        if (focus != view && view->isAncestorOf(focus)) {
            view->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool holdsUnsavedWork(QWidget* page)
{
    if (auto* viewer = qobject_cast<DataTableViewer*>(page))
        return viewer->hasUnsavedEdits();
    if (auto* designer = qobject_cast<TableDesigner*>(page))
        return designer->isModified();
    return false;
}

bool saveUnsavedWork(QWidget* page)
{
    if (auto* viewer = qobject_cast<DataTableViewer*>(page))
        return viewer->saveUnsavedEdits();
    if (auto* designer = qobject_cast<TableDesigner*>(page))
        return saveDesign(designer);
    return true;
}

} // namespace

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
    // A failed save keeps the tab, and with it the edits.
    return saveDesign(designer);
}

bool mayCloseWorkTabs(QWidget* window, QTabWidget* tabs, const QList<QWidget*>& pages, const QString& intro,
                      const QString& when)
{
    QList<QPointer<QWidget>> unsaved;
    QStringList titles;
    for (QWidget* page : pages) {
        const QPointer<QWidget> guarded(page);
        waitForWrites(page);
        if (!guarded)
            continue;
        commitOpenEditor(page);
        if (!holdsUnsavedWork(page))
            continue;
        unsaved.append(guarded);
        titles.append(withoutModifiedMark(tabs->tabText(tabs->indexOf(page))));
    }
    if (unsaved.isEmpty())
        return true;

    const QMessageBox::StandardButton answer = QMessageBox::question(
        window, QStringLiteral("Unsaved Changes"),
        QStringLiteral("%1\n\n%2\n\nDo you want to save them %3?").arg(intro, titles.join(QLatin1Char('\n')), when),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    for (const QPointer<QWidget>& page : std::as_const(unsaved)) {
        // A tab closed meanwhile took its work along with it.
        if (!page)
            continue;
        if (!saveUnsavedWork(page)) {
            // The save said why; everything stays, the tab in front.
            if (page && tabs->indexOf(page) >= 0)
                tabs->setCurrentWidget(page);
            return false;
        }
    }
    return true;
}
