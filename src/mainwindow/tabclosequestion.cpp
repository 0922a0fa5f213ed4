#include "mainwindow/tabclosequestion.h"

#include "grid/datatableviewer.h"
#include "grid/querywidget.h"
#include "schema/designertitle.h"
#include "schema/tabledesigner.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>

namespace {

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

bool holdsUnsavedEdits(QWidget* page)
{
    if (auto* query = qobject_cast<QueryWidget*>(page))
        return query->isModified();
    if (auto* viewer = qobject_cast<DataTableViewer*>(page))
        return viewer->hasUnsavedEdits();
    if (auto* designer = qobject_cast<TableDesigner*>(page))
        return designer->isModified();
    return false;
}

// Runs `next` on `context` once `page` has sent `signal` or gone, whichever
// comes first. Queued: a page that is going is out of its destructor by then.
template<typename Page, typename Signal>
void afterSignalOrGone(QObject* context, Page* page, Signal signal, std::function<void()> next)
{
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    const auto go = [context, connections, next = std::move(next)] {
        for (const QMetaObject::Connection& connection : std::as_const(*connections))
            QObject::disconnect(connection);
        QMetaObject::invokeMethod(context, next, Qt::QueuedConnection);
    };
    connections->append(QObject::connect(page, signal, context, go));
    connections->append(QObject::connect(page, &QObject::destroyed, context, go));
}

// Saves a design as its Save button does; `done` learns whether nothing is
// left unsaved once the save has ended (false when the designer went).
void saveDesign(QObject* context, TableDesigner* designer, std::function<void(bool saved)> done)
{
    const QPointer<TableDesigner> guarded(designer);
    designer->saveChanges();
    if (!guarded || !guarded->isSaving())
        return done(guarded && !guarded->isModified());
    afterSignalOrGone(context, designer, &TableDesigner::saveFinished,
                      [guarded, done = std::move(done)] { done(guarded && !guarded->isModified()); });
}

// The question before several tabs close, with the waits it needs. It
// belongs to the window: gone with it, nothing of it runs.
class CloseTabsQuestion : public QObject
{
public:
    CloseTabsQuestion(QWidget* window, QTabWidget* tabs, const QList<QWidget*>& pages, const QString& intro,
                      const QString& when, std::function<void(bool)> done)
        : QObject(window)
        , window(window)
        , tabs(tabs)
        , intro(intro)
        , when(when)
        , done(std::move(done))
    {
        for (QWidget* page : pages)
            this->pages.append(page);
    }

    // A save or delete of a tab that is still out: what is left to lose is
    // known once it has ended.
    void lookAtPages()
    {
        while (next < pages.size()) {
            QWidget* page = pages.at(next);
            if (auto* viewer = qobject_cast<DataTableViewer*>(page); viewer && viewer->isBusyWithWrite()) {
                afterSignalOrGone(this, viewer, &DataTableViewer::writeEnded, [this] { lookAtPagesFromNext(); });
                return;
            }
            if (auto* designer = qobject_cast<TableDesigner*>(page); designer && designer->isSaving()) {
                afterSignalOrGone(this, designer, &TableDesigner::saveFinished, [this] { lookAtPagesFromNext(); });
                return;
            }
            lookAtNextPage();
        }
        ask();
    }

private:
    void lookAtPagesFromNext()
    {
        lookAtNextPage();
        lookAtPages();
    }

    void lookAtNextPage()
    {
        const QPointer<QWidget> page = pages.at(next++);
        if (!page || !tabs || tabs->indexOf(page) < 0)
            return;
        commitOpenEditor(page);
        if (!holdsUnsavedEdits(page))
            return;
        unsaved.append(page);
        titles.append(withoutModifiedMark(tabs->tabText(tabs->indexOf(page))));
    }

    void ask()
    {
        if (unsaved.isEmpty())
            return finish(true);
        const QMessageBox::StandardButton answer = QMessageBox::question(
            window, QStringLiteral("Unsaved Changes"),
            QStringLiteral("%1\n\n%2\n\nDo you want to save them %3?").arg(intro, titles.join(QLatin1Char('\n')), when),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        if (answer == QMessageBox::Discard)
            return finish(true);
        if (answer != QMessageBox::Save)
            return finish(false);
        next = 0;
        saveNext();
    }

    // Each tab in turn, as its own Save does.
    void saveNext()
    {
        // A tab closed meanwhile took its work along with it.
        while (next < unsaved.size() && !unsaved.at(next))
            ++next;
        if (next == unsaved.size())
            return finish(true);
        QWidget* page = unsaved.at(next);
        const QPointer<CloseTabsQuestion> self(this);
        const auto saved = [self, page = QPointer<QWidget>(page)](bool ok) {
            if (self)
                self->afterSave(page, ok);
        };
        // A tab that goes in the middle of its save ends the question.
        goneDuringSave = connect(page, &QObject::destroyed, this, [this] { finish(false); });
        if (auto* query = qobject_cast<QueryWidget*>(page)) {
            // Its own Save: the file dialog, then the write.
            query->saveToFile();
            saved(!query->isModified());
        } else if (auto* viewer = qobject_cast<DataTableViewer*>(page))
            viewer->saveUnsavedEdits(saved);
        else if (auto* designer = qobject_cast<TableDesigner*>(page))
            saveDesign(this, designer, saved);
        else
            saved(true);
    }

    void afterSave(const QPointer<QWidget>& page, bool ok)
    {
        disconnect(goneDuringSave);
        if (!ok || !page) {
            // The save said why; everything stays, the tab in front.
            if (page && tabs && tabs->indexOf(page) >= 0)
                tabs->setCurrentWidget(page);
            return finish(false);
        }
        ++next;
        saveNext();
    }

    void finish(bool mayClose)
    {
        disconnect(goneDuringSave);
        if (finished)
            return;
        finished = true;
        const std::function<void(bool)> then = std::move(done);
        deleteLater();
        if (window && then)
            then(mayClose);
    }

    QPointer<QWidget> window;
    QPointer<QTabWidget> tabs;
    QList<QPointer<QWidget>> pages;
    QString intro;
    QString when;
    std::function<void(bool)> done;
    qsizetype next = 0;
    QList<QPointer<QWidget>> unsaved;
    QStringList titles;
    QMetaObject::Connection goneDuringSave;
    bool finished = false;
};

} // namespace

void askToCloseWorkTab(QWidget* window, QTabWidget* tabs, int index, std::function<void()> close)
{
    // A data tab asks itself: Save runs its own save.
    if (auto* viewer = qobject_cast<DataTableViewer*>(tabs->widget(index))) {
        viewer->resolveUnsavedEdits(UnsavedEditsQuestion::Moment::Close, [close = std::move(close)](bool mayGoOn) {
            if (mayGoOn)
                close();
        });
        return;
    }

    auto* designer = qobject_cast<TableDesigner*>(tabs->widget(index));
    if (!designer || !designer->isModified())
        return close();

    const QPointer<TableDesigner> guarded(designer);
    // The table's own name, not the tab's title ("Design: t (db)").
    const QMessageBox::StandardButton answer = QMessageBox::question(
        window, QStringLiteral("Unsaved Changes"),
        QStringLiteral("Table '%1' has unsaved changes.\nDo you want to save them before closing?")
            .arg(designer->tableName()),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (!guarded)
        return;
    if (answer == QMessageBox::Discard)
        return close();
    if (answer != QMessageBox::Save)
        return;
    // A failed save keeps the tab, and with it the edits.
    saveDesign(window, designer, [close = std::move(close)](bool saved) {
        if (saved)
            close();
    });
}

void askToCloseWorkTabs(QWidget* window, QTabWidget* tabs, const QList<QWidget*>& pages, const QString& intro,
                        const QString& when, std::function<void(bool mayClose)> done)
{
    (new CloseTabsQuestion(window, tabs, pages, intro, when, std::move(done)))->lookAtPages();
}

bool holdsUnsavedWork(QWidget* page)
{
    if (auto* viewer = qobject_cast<DataTableViewer*>(page); viewer && viewer->isBusyWithWrite())
        return true;
    if (auto* designer = qobject_cast<TableDesigner*>(page); designer && designer->isSaving())
        return true;
    commitOpenEditor(page);
    return holdsUnsavedEdits(page);
}
