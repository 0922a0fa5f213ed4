/*
 * Saves the grid's edits, deletes the chosen rows and empties the table for the data tab. A save
 * or delete first waits while the tab is busy or its key is unknown, then GridChangeWriter plans a
 * unit from the model. runUnit or runWrite sends it through programWrite, and watchWrite brings
 * the result back to the GUI thread, where finishSave, finishDelete or the truncate callback
 * reports it and reloads the page. writeState (None, Running, Ending), writeLabel, writeSlow and
 * reloadAfterWrite are shared with updateOverlay and isBusy, which cover the grid and refuse
 * commands until a write's boxes are answered. Each modal box can let the tab be destroyed, so a
 * QPointer to the viewer is checked after every box before the viewer is touched again.
 */
#include "grid/datatableviewer.h"

#include "core/serveroperation.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"
#include "grid/columnvaluewidth.h"
#include "grid/datagridstyle.h"
#include "grid/datatablepager.h"
#include "grid/editablesqlmodel.h"
#include "grid/gridcellclipboard.h"
#include "grid/gridchangewriter.h"
#include "grid/gridrowlocator.h"
#include "grid/gridselection.h"
#include "grid/gridwritefeedback.h"
#include "grid/highlightdelegate.h"
#include "grid/loadingspinner.h"
#include "grid/pagerecovery.h"
#include "grid/tablecolumnheader.h"
#include "grid/tabledumprunner.h"
#include "grid/tabletruncation.h"
#include "grid/unsavededitstracker.h"
#include "sql/tableinitialload.h"
#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPromise>
#include <QPushButton>
#include <QSet>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

// The data tab's saves, deletes and truncation.

void DataTableViewer::saveChanges()
{
    // An empty `done` is allowed: startSave's `finish` skips it.
    startSave({});
}

GridChangeWriter DataTableViewer::changeWriter() const
{
    // Built afresh on every call from the current key, auto-increment columns and engine, so a
    // writer taken after the first load has them as loaded.
    return GridChangeWriter(bridge, database, table, primaryKeys, autoIncrementColumns, tableEngine);
}

void DataTableViewer::startSave(std::function<void(bool saved)> done)
{
    // Every refusal or result passes through `finish`, so `done` runs once even when the caller
    // gave none.
    const auto finish = [done](bool saved) {
        if (done)
            done(saved);
    };
    // An open cell editor hands its text to the model when it loses the focus.
    commitOpenEditor();
    if (refuseWhileBusy())
        return finish(false);
    // Nothing to save counts as saved, so an action waiting on this save goes on.
    if (!model->hasChanges())
        return finish(true);
    // While the key is still on its way, nothing finishes here: `done` travels with the retry,
    // which runs startSave again once the first load has read the key.
    if (!tableMetadataReady([this, done] { startSave(done); }))
        return;
    // An empty key list means either no primary key or a key with invisible columns;
    // hiddenKeyColumns picks which text explains it.
    if (primaryKeys.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Cannot Update"),
                             hiddenKeyColumns.isEmpty()
                                 ? QStringLiteral("No primary key found for this table. Updates are disabled to "
                                                  "prevent data corruption.")
                                 : QStringLiteral("The primary key of this table has an invisible column (%1), which "
                                                  "the grid does not show, so its rows cannot be told apart. Updates "
                                                  "are disabled to prevent data corruption.")
                                       .arg(hiddenKeyColumns.join(QStringLiteral(", "))),
                             QMessageBox::Ok);
        return finish(false);
    }

    // Taken before the save, because it decides whether the rows are counted again once the save
    // commits.
    const bool rowsAdded = !model->newRows().isEmpty();
    GridChangeWriter::PlannedUnit unit;
    GridChangeWriter::Outcome refusal;
    // A unit the writer refuses to plan is shown in the same failure box as one the server
    // rejected.
    if (!changeWriter().planSaveUnit(*model, &unit, &refusal)) {
        tellWriteFailure(QStringLiteral("Save Error"), refusal);
        return finish(false);
    }
    // The row numbers in `unit` point at rows of this page; if another page is shown by the end,
    // pageSerial has moved on and they must not be used.
    const int plannedPage = pageSerial;
    // Nothing to send opens no transaction.
    if (unit.statements.isEmpty()) {
        // Goes through finishSave with a committed result and no rows, so the grid commits and
        // reloads just as after a real save, with no server round trip.
        return finishSave(unit, GridChangeWriter::SentUnit{WriteUnitResult{WriteUnitResult::Status::Committed}, {}},
                          rowsAdded, plannedPage, finish);
    }
    runUnit(QStringLiteral("Saving changes..."), unit,
            [this, unit, rowsAdded, plannedPage, finish](const GridChangeWriter::SentUnit& sent) {
                finishSave(unit, sent, rowsAdded, plannedPage, finish);
            });
}

void DataTableViewer::finishSave(const GridChangeWriter::PlannedUnit& unit, const GridChangeWriter::SentUnit& sent,
                                 bool rowsAdded, int plannedPage, const std::function<void(bool)>& done)
{
    const QPointer<DataTableViewer> self(this);
    const GridChangeWriter::Outcome outcome = changeWriter().outcomeOf(unit, sent);
    // A stop is told as one only when nothing of the unit stayed.
    if (!outcome.partlyKept && reportStopped(sent.result, QStringLiteral("save"))) {
        // The edits stay in the grid, so Apply Changes can send them again.
        done(false);
        return;
    }
    if (!outcome.ok) {
        // Only while the planned page is still shown; otherwise its row numbers name other rows.
        if (plannedPage == pageSerial)
            dropKeptRows(unit, outcome);
        tellWriteFailure(QStringLiteral("Save Error"), outcome);
        done(false);
        return;
    }
    // The pending edits become the model's own values before the page is read again.
    model->commitPendingEdits();
    noteSaved(rowsAdded);
    if (GridWriteFeedback::hasWarnings(outcome)) {
        emit statusMessage(GridWriteFeedback::successText(outcome, QStringLiteral("Changes saved with warnings.")),
                           3000);
        GridWriteFeedback::showWarnings(this, outcome, false, boxLead());
        // The save committed, so `done` still learns true, but nothing else touches the tab that
        // went while the box was open.
        if (!self) {
            done(true);
            return;
        }
    } else {
        emit statusMessage(GridWriteFeedback::successText(outcome, QStringLiteral("Changes saved successfully.")),
                           3000);
    }
    // The grid shows what the server stored, which is not always what was typed.
    loadData();
    done(true);
}

void DataTableViewer::tellWriteFailure(const QString& title, const GridChangeWriter::Outcome& outcome)
{
    const QPointer<DataTableViewer> self(this);
    // Only the box's "discard and reload" answer goes on, and only while the tab still exists.
    if (GridWriteFeedback::showFailure(this, title, outcome, boxLead()) != GridWriteFeedback::Next::DiscardAndReload
        || !self)
        return;
    model->discardChanges();
    // When the connection was lost mid-write, reading now would fail; PageRecovery reads the page
    // once the connection is back.
    if (outcome.outcomeUnknown)
        reloadWhenConnectionBack();
    else
        loadData();
}

void DataTableViewer::dropKeptRows(const GridChangeWriter::PlannedUnit& unit, const GridChangeWriter::Outcome& outcome)
{
    using State = GridChangeWriter::RowState;
    using Kind = GridChangeWriter::Planned::Kind;
    QList<int> insertedRows;
    bool dropped = false;
    // outcome.rows and unit.planned are matched by position; the loop stops at the shorter list.
    for (qsizetype i = 0; i < outcome.rows.size() && i < unit.planned.size(); ++i) {
        const GridChangeWriter::Planned& plan = unit.planned.at(i);
        const State state = outcome.rows.at(i).state;
        // Rows the server never got keep their edits pending, so the next save sends them.
        if (state == State::NotWritten || state == State::NotSent)
            continue;
        // Saved: the typed values are the row's now. Otherwise (other
        // values, or not known) the row is the server's to show: sending
        // it again could double it.
        if (plan.kind == Kind::Update && state == State::Written)
            model->commitRowEdits(plan.row);
        else if (plan.kind == Kind::Update)
            model->discardRowEdits(plan.row);
        else if (plan.kind == Kind::Insert)
            insertedRows.append(plan.row);
        else
            continue;
        // Only updates and inserts count; any other kind leaves `dropped` unchanged.
        dropped = true;
    }
    // Highest first, so that no row still to go moves up.
    std::sort(insertedRows.begin(), insertedRows.end(), std::greater<int>());
    // Descending order keeps indexes valid: with new rows 3 and 5, removing 5 first leaves row 3
    // where it was, while removing 3 first would move 5 to 4.
    for (int row : std::as_const(insertedRows))
        model->removeNewRow(row);
    // Clears undo and redo, and recounts rows when inserts reached the server.
    if (dropped)
        noteSaved(!insertedRows.isEmpty());
    // Repaints the grid so the rows' changed state shows at once.
    tableView->viewport()->update();
}

void DataTableViewer::saveUnsavedEdits(std::function<void(bool)> done)
{
    const QPointer<DataTableViewer> self(this);
    // True only when the tab still exists, the save committed and no unsaved edit is left in the
    // grid.
    startSave([self, done = std::move(done)](bool saved) { done(self && saved && !self->hasUnsavedEdits()); });
}

void DataTableViewer::runWrite(
    const QString& label,
    std::function<GridChangeWriter::SentUnit(ServerSession*, const StatementStop&, bool refuseWait)> work,
                               std::function<void(const GridChangeWriter::SentUnit&)> onEnd)
{
    // Set before the future starts, so updateOverlay in watchWrite already shows the label and
    // isBusy refuses other commands.
    writeState = WriteState::Running;
    writeLabel = label;
    writeSlow = false;
    // The lambda reorders the operation's arguments (session, refuseWait, stop) into `work`'s
    // (session, stop, refuseWait); the promise is unused.
    watchWrite(programWrite->run(
                   bridge.data(),
                   [work = std::move(work)](ServerSession* session, bool refuseWait, const StatementStop& stop,
                                            QPromise<GridChangeWriter::SentUnit>&) {
                       return work(session, stop, refuseWait);
                   },
                   GridChangeWriter::SentUnit()),
               std::move(onEnd));
}

void DataTableViewer::runUnit(const QString& label, const GridChangeWriter::PlannedUnit& unit,
                              std::function<void(const GridChangeWriter::SentUnit&)> onEnd)
{
    writeState = WriteState::Running;
    writeLabel = label;
    writeSlow = false;
    // The writer is copied into the lambda, so the worker reads no field of the viewer.
    const GridChangeWriter writer = changeWriter();
    watchWrite(programWrite->run(
                   bridge.data(),
                   [writer, unit](ServerSession* session, bool refuseWait, const StatementStop& stop,
                                  QPromise<GridChangeWriter::SentUnit>&) {
                       // The session and `refuseWait` come from programWrite, which chooses the
                       // session on which the unit is sent.
                       GridChangeWriter::SentUnit sent = writer.sendUnit(session, unit, stop, refuseWait);
                       // Its rows are read back on the same session, out of
                       // the stop's reach; a refused unit sent nothing.
                       if (!lockWaitRefused(sent))
                           writer.readBack(session, unit, &sent);
                       return sent;
                   },
                   GridChangeWriter::SentUnit()),
               std::move(onEnd));
}

void DataTableViewer::watchWrite(const QFuture<GridChangeWriter::SentUnit>& future,
                                 std::function<void(const GridChangeWriter::SentUnit&)> onEnd)
{
    updateOverlay();
    // Parented to the viewer and deleted later from its own finished handler.
    auto* watcher = new QFutureWatcher<GridChangeWriter::SentUnit>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, onEnd = std::move(onEnd)] {
        watcher->deleteLater();
        const QPointer<DataTableViewer> self(this);
        const GridChangeWriter::SentUnit result = watcher->result();
        // Page loads asked for meanwhile happen now; the end's own reload
        // replaces them.
        writeState = WriteState::Ending;
        writeSlow = false;
        // Taken and cleared before onEnd, so a reload that onEnd starts itself makes pageLoading
        // true and the check below skips a second one.
        const bool reload = std::exchange(reloadAfterWrite, false);
        updateOverlay();
        // Called through a local copy, so the function stays alive even if the tab, and with it
        // the watcher and this lambda, is destroyed while it runs.
        const std::function<void(const GridChangeWriter::SentUnit&)> end = onEnd;
        end(result);
        // The tab went during onEnd: no member may be touched.
        if (!self)
            return;
        // None only once onEnd has returned, i.e. after its boxes were answered.
        writeState = WriteState::None;
        if (reload && !pageLoading)
            loadData();
        updateOverlay();
        // Emitted after writeState is None, so a listener sees the tab no longer busy.
        emit writeEnded();
    });
    watcher->setFuture(future);
}

void DataTableViewer::stopWrite()
{
    // Only a Running write can be stopped; during Ending the Stop does nothing to the write and
    // falls through to a waiting page read.
    if (writeState == WriteState::Running)
        programWrite->stop();
    else if (ServerOperation* read = waitingRead())
        read->stop();
    else
        return;
    updateOverlay();
}

ServerOperation* DataTableViewer::waitingRead() const
{
    // A read counts only while a page load is out; pageRead is asked before initialRead.
    if (!pageLoading)
        return nullptr;
    for (ServerOperation* read : {pageRead, initialRead}) {
        if (read->isWaiting())
            return read;
    }
    return nullptr;
}

bool DataTableViewer::reportStopped(const WriteUnitResult& result, const QString& what)
{
    // programWrite decides from the result whether the write ended by the user's Stop.
    if (!programWrite->endedByStop(result))
        return false;
    QString text;
    if (what == QLatin1String("save"))
        text = QStringLiteral("The save was stopped before the server made it: nothing was saved. The edits are still "
                              "in the grid; Apply Changes saves them.");
    else if (what == QLatin1String("delete"))
        text = QStringLiteral("The delete was stopped before the server made it: nothing was deleted.");
    else
        text = QStringLiteral("The truncate was stopped before the server made it: the table was not emptied.");
    // The title capitalises `what`: "save" gives "Save Stopped".
    QString title = what;
    title[0] = title.at(0).toUpper();
    QMessageBox::information(this, title + QStringLiteral(" Stopped"), boxLead() + text);
    return true;
}

QString DataTableViewer::boxLead() const
{
    return GridWriteFeedback::tableLead(this, database, table);
}

void DataTableViewer::reloadWhenConnectionBack()
{
    emit statusMessage(QStringLiteral("The connection was lost: the page is read again once the connection is "
                                      "back."),
                       0);
    // Once started, recovery->isWaiting() keeps isBusy true and gives the overlay its connection
    // text.
    recovery->start();
    updateOverlay();
}

bool DataTableViewer::isBusy() const
{
    // A save or delete parked in afterTableMetadata counts as busy, so a second command is refused
    // until it has run.
    return pageLoading || isBusyWithWrite() || recovery->isWaiting() || afterTableMetadata;
}

bool DataTableViewer::refuseWhileBusy()
{
    if (!isBusy())
        return false;
    QString reason;
    // The reason follows this priority: a write, then a lost connection, then a load, which also
    // covers a save or delete waiting for the key.
    if (isBusyWithWrite())
        reason = QStringLiteral("The grid is still writing to the table; try again once it has finished.");
    else if (recovery->isWaiting())
        reason = QStringLiteral("The connection was lost: the page is read again once the connection is back.");
    else
        reason = QStringLiteral("The page is still loading; try again once it is shown.");
    emit statusMessage(reason, 3000);
    return true;
}

void DataTableViewer::updateOverlay()
{
    QString text;
    // Text priority: a running write's label (replaced by "Stopping..." after its Stop, or
    // followed by what it waits for), then the lost connection, then loading.
    const bool writing = writeState == WriteState::Running;
    if (writing) {
        text = writeLabel;
        if (programWrite->stopRequested())
            text = QStringLiteral("Stopping...");
        else if (!programWrite->waitText().isEmpty())
            text += QLatin1Char('\n') + programWrite->waitText();
    } else if (recovery->isWaiting())
        text = QStringLiteral("The connection was lost.\nThe page is read again once it is back...");
    else if (pageLoading || afterTableMetadata)
        text = QStringLiteral("Loading data...");
    // A page read that waits for another session's lock says what for.
    ServerOperation* read = writing ? nullptr : waitingRead();
    if (read && read->stopRequested())
        text = QStringLiteral("Stopping...");
    else if (read)
        text += QLatin1Char('\n') + read->waitText();
    // The Stop shows for a write only after writeSlow is set, but at once for a read that waits
    // for a lock.
    stopWriteButton->setVisible((writing && writeSlow) || read);
    stopWriteButton->setEnabled(writing ? !programWrite->stopRequested() : read && !read->stopRequested());
    stopWriteButton->setToolTip(read ? QStringLiteral("Stop reading the page: the grid keeps what it shows")
                                     : QStringLiteral("Stop the write: nothing of it is made"));
    // Empty text means nothing to cover: for example a write in Ending with no load or recovery
    // hides the overlay.
    if (text.isEmpty()) {
        hideLoadingOverlay();
        return;
    }
    loaderLabel->setText(text);
    // The overlay is shown only when hidden, so each update just changes its text.
    if (!loadingOverlay->isVisible())
        showLoadingOverlay();
}

void DataTableViewer::setPageLoading(bool loading)
{
    pageLoading = loading;
    updateOverlay();
}

void DataTableViewer::noteSaved(bool rowsAdded)
{
    // Undo (and Esc) reach only what has not been saved.
    undoStack.clear();
    redoStack.clear();
    // Saved inserts change the table's row count, so it is asked for again.
    if (rowsAdded)
        startRowCount();
}

void DataTableViewer::deleteSelectedRecords()
{
    if (!tableView || !model || !bridge)
        return;
    if (refuseWhileBusy())
        return;
    // Rows the search hides are never deleted, and the question counts
    // exactly the rows that go.
    const QList<int> rows = GridSelection(tableView).visibleRows();
    // Nothing chosen, or every chosen row hidden by the search: nothing happens.
    if (rows.isEmpty())
        return;
    // The key is needed only for loaded rows; new rows only leave the model, so a choice of new
    // rows alone deletes without waiting for the key.
    const bool loadedRowChosen =
        std::any_of(rows.cbegin(), rows.cend(), [this](int row) { return !model->isNewRow(row); });
    if (loadedRowChosen && !tableMetadataReady([this] { deleteSelectedRecords(); }))
        return;
    if (loadedRowChosen && primaryKeys.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Delete Error"),
                             hiddenKeyColumns.isEmpty()
                                 ? QStringLiteral("Cannot delete saved records without primary keys.")
                                 : QStringLiteral("Cannot delete saved records: the primary key of this table has an "
                                                  "invisible column (%1), which the grid does not show.")
                                       .arg(hiddenKeyColumns.join(QStringLiteral(", "))));
        return;
    }

    // The rows are fixed now, by the values the user sees: a page that
    // loads while the question is open puts other rows at these places.
    GridChangeWriter::PlannedUnit unit;
    GridChangeWriter::Outcome refusal;
    if (!changeWriter().planDeleteUnit(*model, rows, &unit, &refusal)) {
        tellWriteFailure(QStringLiteral("Delete Error"), refusal);
        return;
    }
    // Taken when the unit is planned, so finishDelete can tell whether another page replaced these
    // rows meanwhile.
    const int plannedPage = pageSerial;

    // The question box runs its own event loop, during which the tab can be closed.
    const QPointer<DataTableViewer> self(this);
    const QString question = rows.size() == 1
        ? QStringLiteral("Are you sure you want to delete 1 record?")
        : QStringLiteral("Are you sure you want to delete %1 records?").arg(rows.size());
    // No is the default answer, so Enter keeps the rows.
    if (QMessageBox::question(this, QStringLiteral("Confirm Delete"), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No)
            != QMessageBox::Yes
        || !self)
        return;

    // Counts every chosen row, new ones included, for the status text.
    const int chosen = int(rows.size());
    // Only new rows chosen: nothing goes to the server; finishDelete gets a committed result with
    // no rows and removes them locally.
    if (unit.statements.isEmpty()) {
        finishDelete(unit, GridChangeWriter::SentUnit{WriteUnitResult{WriteUnitResult::Status::Committed}, {}}, chosen,
                     plannedPage);
        return;
    }
    runUnit(QStringLiteral("Deleting records..."), unit,
            [this, unit, chosen, plannedPage](const GridChangeWriter::SentUnit& sent) {
                finishDelete(unit, sent, chosen, plannedPage);
            });
}

void DataTableViewer::finishDelete(const GridChangeWriter::PlannedUnit& unit, const GridChangeWriter::SentUnit& sent,
                                   int chosenRows, int plannedPage)
{
    const QPointer<DataTableViewer> self(this);
    const GridChangeWriter::Outcome outcome = changeWriter().outcomeOf(unit, sent);
    // A stop is told as one only when nothing of the unit stayed.
    if (!outcome.partlyKept && reportStopped(sent.result, QStringLiteral("delete")))
        return;
    // A failed delete leaves every chosen row, new rows included, in the grid.
    if (!outcome.ok) {
        tellWriteFailure(QStringLiteral("Delete Error"), outcome);
        return;
    }
    // New rows were never on the server: they go once the rest went, unless
    // another page took them already.
    if (plannedPage == pageSerial) {
        for (int row : unit.newRows)
            model->removeNewRow(row);
    }
    // The status text comes only when the server reported deleted rows.
    if (outcome.rowsWritten > 0) {
        emit statusMessage(GridWriteFeedback::successText(outcome, chosenRows == 1
                                                                       ? QStringLiteral("1 record deleted.")
                                                                       : QStringLiteral("%1 records deleted.")
                                                                             .arg(chosenRows)),
                           3000);
    }
    // The count is asked for again after every delete that did not fail or stop.
    startRowCount();
    if (GridWriteFeedback::hasWarnings(outcome)) {
        GridWriteFeedback::showWarnings(this, outcome, true, boxLead());
        if (!self)
            return;
    }
    // The page is read again so it shows what the server now holds.
    loadData();
}

void DataTableViewer::truncateTable()
{
    if (refuseWhileBusy())
        return;
    const QPointer<DataTableViewer> self(this);
    // The confirm box can outlive the tab, so the viewer is checked before the write starts.
    if (!TableTruncation::confirm(this, table) || !self)
        return;
    runWrite(QStringLiteral("Truncating table..."),
             [database = database, table = table](ServerSession* session, const StatementStop& stop, bool refuseWait) {
                 return GridChangeWriter::SentUnit{TableTruncation::send(session, database, table, stop, refuseWait),
                                                   {}};
             },
             [this](const GridChangeWriter::SentUnit& sent) {
                 const WriteUnitResult& result = sent.result;
                 const QPointer<DataTableViewer> self(this);
                 // The success steps run only when the write was not stopped,
                 // TableTruncation::report did not end it, and the tab still exists.
                 if (reportStopped(result, QStringLiteral("truncate")) || !TableTruncation::report(
                                 this, result, table,
                                 [self] {
                                     // Emptied or not: the page and the table's row are read again.
                                     if (!self)
                                         return;
                                     self->loadData();
                                     emit self->tableMetadataChanged(self->database, self->table);
                                 },
                                 boxLead())
                     || !self)
                     return;
                 emit statusMessage(QStringLiteral("Table truncated successfully."), 3000);
                 // An emptied table is counted again, its page reloaded and the window told that
                 // the table changed.
                 startRowCount();
                 loadData();
                 emit tableMetadataChanged(database, table);
             });
}
