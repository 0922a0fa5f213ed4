/*
 * Loads the data tab's pages and handles its sorting, filtering and header display, with the pager
 * deciding which page is wanted. The first page comes from startInitialLoad: one future yields the
 * page as soon as it is read, then a bundle with column types, key and engine, stored once per
 * viewer. Later pages come from loadData. Both compare a captured loadRequestId so stale results
 * are dropped. Commands that need the key wait through tableMetadataReady until the initial load
 * and any exact-value read end, and runAfterTableMetadata runs them.
 */
#include "grid/datatableviewer.h"

#include "core/databasebridge.h"
#include "core/serveroperation.h"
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

// The data tab's loading of pages, paging and sorting.

void DataTableViewer::startInitialLoad()
{
    if (!bridge || !tableView || !model)
        return;

    // Each load bumps loadRequestId. If load 4 starts while load 3 runs, load 3's handlers see 3
    // != 4 and leave the grid alone.
    const int requestId = ++loadRequestId;
    setPageLoading(true);

    TableInitialLoadRequest request{pager->pageQuery()};
    // The count comes on its own: the first page never waits for it.
    request.countRows = false;

    // Two results: the first page as soon as it is read, then everything.
    auto* watcher = new QFutureWatcher<TableInitialLoadBundle>(this);
    // tableMetadataReady uses initialLoad to tell whether the key may still be on its way.
    initialLoad = watcher;
    initialLoadRequestId = requestId;
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher, requestId](int index) {
        // Acts only while the first page is the sole result. If the full bundle is already there,
        // the finished handler applies both through applyInitialLoad.
        if (index != 0 || watcher->future().resultCount() > 1 || requestId != loadRequestId || !model || !tableView)
            return;
        const TableInitialLoadBundle page = watcher->resultAt(0);
        if (!page.error.isEmpty())
            return; // the whole result tells it
        setPageLoading(false);
        applyFirstPage(page);
        pager->showCurrentPage();
        // The count is started only once rows are on screen, separately from the page read.
        startRowCount();
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, requestId] {
        watcher->deleteLater();
        if (!model || !tableView)
            return;
        // An empty future gives a default bundle. It is only reported when this load is still the
        // latest.
        const TableInitialLoadBundle bundle = watcher->future().resultCount() > 0
                                                  ? watcher->future().results().constLast()
                                                  : TableInitialLoadBundle();
        if (watcher->future().resultCount() == 0 || !bundle.error.isEmpty()) {
            if (requestId == loadRequestId) {
                setPageLoading(false);
                if (!reportReadStopped(initialRead, bundle) && !bundle.error.isEmpty())
                    reportLoadFailure(bundle.error);
            }
        } else {
            // The table's columns and key hold for every later page too.
            applyInitialLoad(bundle, requestId == loadRequestId);
        }
        // A save or delete that waited for the key goes on (or says why not).
        runAfterTableMetadata();
    });
    // The first page is the statement that may wait for a query tab's lock
    // on the table: it goes through the command, and what follows it runs
    // on the same session.
    TableInitialLoadBundle unsent;
    // The bundle handed to initialRead->run beside the work, carrying the error text "Not
    // connected".
    unsent.error = QStringLiteral("Not connected");
    watcher->setFuture(initialRead->run(
        bridge.data(),
        [request](ServerSession* session, bool refuseWait, const StatementStop& stop,
                  QPromise<TableInitialLoadBundle>& promise) {
            // Runs off the UI thread. The first-page callback adds result 0 with only names, kinds
            // and rows, so the types and key come only with the later bundle.
            return loadTableInitial(
                session, request,
                [&promise](const QueryResult& page) {
                    TableInitialLoadBundle first;
                    first.columnNames = page.columns;
                    first.columnKinds = page.columnKinds;
                    first.rows = page.rows;
                    promise.addResult(std::move(first));
                },
                [refuseWait, &stop](ServerSession* on, const QString& statement) {
                    // When the wait must be refused, each statement is wrapped by
                    // ServerOperation::refusingWait before it runs on the same session.
                    return on->executeNativeQueryInDatabaseSync(
                        QString(), refuseWait ? ServerOperation::refusingWait(statement) : statement, stop);
                });
        },
        unsent));
}

void DataTableViewer::applyFirstPage(const TableInitialLoadBundle& page)
{
    // Headers are set only once; later pages keep the first page's columns.
    if (model->columnCount() == 0)
        model->setHeaders(page.columnNames);
    // The bundle is recast as a QueryResult so the first page goes through the same path as any
    // other page.
    QueryResult result;
    result.columns = page.columnNames;
    result.columnKinds = page.columnKinds;
    result.rows = page.rows;
    applyPageResult(result);
}

void DataTableViewer::applyInitialLoad(const TableInitialLoadBundle& bundle, bool pageCurrent)
{
    // Runs at most once per viewer; later bundles are ignored.
    if (tableMetadataLoaded)
        return;
    tableMetadataLoaded = true;
    // If the first page's own result was skipped (both results arrived together), this bundle
    // supplies it.
    if (model->columnCount() == 0) {
        // The first page's own result never came: this one carries it.
        applyFirstPage(bundle);
        pager->showCurrentPage();
        setPageLoading(false);
        startRowCount();
    }
    columnTypes.clear();
    // One entry per column name; missing types become empty. With 3 names and 2 types, the third
    // column's type is "".
    for (int i = 0; i < bundle.columnNames.size(); ++i)
        columnTypes.append({i < bundle.columnTypes.size() ? bundle.columnTypes.at(i) : QString()});
    refreshHeaderInfo();
    adjustColumnWidths();

    primaryKeys = bundle.primaryKeyColumns;
    hiddenKeyColumns = bundle.hiddenKeyColumns;
    autoIncrementColumns = bundle.autoIncrementColumns;
    tableEngine = bundle.transactional ? GridChangeWriter::Engine::Transactional
                                       : GridChangeWriter::Engine::NonTransactional;
    // A negative count means none came with the bundle, so the pager keeps its own.
    if (bundle.totalRowCount >= 0)
        pager->setTotalRows(bundle.totalRowCount);

    // Values read beside the page (a TIMESTAMP key's instant, a FLOAT's
    // stored value) come from a later read: a row takes them where that read
    // shows it as the page does, and otherwise changed on the server since
    // the page was read. The page stays as the user saw it. The load reads
    // the key's; a FLOAT outside the key is read here once more.
    const GridRowLocator locator(primaryKeys, *model);
    // If the locator needs more exact values than the key gives, the page is read again. Otherwise
    // the load's key values are attached, but only when its rows are still the shown page.
    if (locator.exactValueExpressions().size() > locator.keyExactValueCount())
        readExactValues();
    else if (!bundle.exactKeyValues.isEmpty() && pageCurrent)
        model->attachExactValues(bundle.rows, bundle.exactKeyValues);
}

void DataTableViewer::readExactValues()
{
    // Without a bridge, no read starts and exactValuesLoad stays unset, so nothing waits on it.
    if (!bridge)
        return;
    int exactValueCount = 0;
    const QString sql = pageQuery(&exactValueCount);
    // applyPageResult bumps pageSerial, so a page shown in between makes this result stale.
    const int serial = pageSerial;
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    exactValuesLoad = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, serial, exactValueCount] {
        watcher->deleteLater();
        exactValuesLoad = nullptr;
        QueryResult result = watcher->result();
        // Another page shown meanwhile came with its own.
        if (result.error.isEmpty() && serial == pageSerial) {
            const QList<QVariantList> exact = GridRowLocator::takeExactValues(result, exactValueCount);
            model->attachExactValues(result.rows, exact);
        }
        // Runs even on error or staleness, so a waiting command is never stranded.
        runAfterTableMetadata();
    });
    watcher->setFuture(bridge->executeNativeQuery(sql));
}

bool DataTableViewer::tableMetadataReady(std::function<void()> retry)
{
    // Right after the first page the key may still be read, on the same
    // connection: the command goes on once it is in, and nothing waits.
    if ((tableMetadataLoaded || !initialLoad) && !exactValuesLoad)
        return true;
    // Only one pending action is kept; a later call replaces an earlier one.
    afterTableMetadata = std::move(retry);
    updateOverlay();
    return false;
}

void DataTableViewer::runAfterTableMetadata()
{
    // While an exact-value read runs, its finished handler calls this again.
    if (!afterTableMetadata || exactValuesLoad)
        return;
    // Cleared before running, so the action may queue itself again through tableMetadataReady.
    const std::function<void()> action = std::exchange(afterTableMetadata, nullptr);
    updateOverlay();
    action();
}

// exactValueCount must not be null. It receives the number of extra expressions so takeExactValues
// can split them off the result.
QString DataTableViewer::pageQuery(int* exactValueCount) const
{
    // Beside the cells, the key's values that the cells do not give exactly.
    const QStringList exact = tableMetadataLoaded && !primaryKeys.isEmpty()
                                  ? GridRowLocator(primaryKeys, *model).exactValueExpressions()
                                  : QStringList();
    *exactValueCount = int(exact.size());
    return pager->pageStatement(exact);
}

void DataTableViewer::loadData()
{
    if (!bridge || !model || !tableView)
        return;
    // The write's end shows its result on the page it was planned on.
    if (writeState == WriteState::Running) {
        // The write's end reloads; undo history and the page stay as they are until then.
        reloadAfterWrite = true;
        return;
    }
    const int requestId = ++loadRequestId;
    // New rows make the undo and redo steps and any multi-cell edit meaningless.
    undoStack.clear();
    redoStack.clear();
    multiEditActive = false;
    multiEditIndexes.clear();
    setPageLoading(true);

    int exactValueCount = 0;
    const QString sql = pageQuery(&exactValueCount);
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, requestId, sql, exactValueCount] {
        watcher->deleteLater();
        if (requestId != loadRequestId || !model || !tableView)
            return;
        QueryResult result = watcher->result();
        setPageLoading(false);
        // A stop while waiting for a lock restores the shown page in the pager and reports it.
        if (reportReadStopped(pageRead, result))
            return;
        if (!result.error.isEmpty()) {
            // While the connection is awaited, a failure is no news.
            if (recovery->isWaiting())
                recovery->pageFailed(result.error);
            else
                reportLoadFailure(result.error);
            return;
        }
        // The extra columns are taken off before applyPageResult, so the grid shows only the
        // table's columns.
        const QList<QVariantList> exact = GridRowLocator::takeExactValues(result, exactValueCount);
        applyPageResult(result);
        model->setExactValues(exact);
        emit queryExecuted(sql);
        pager->showCurrentPage();
        // The first page read after a lost connection confirms the recovery.
        if (recovery->isWaiting()) {
            recovery->pageLoaded();
            updateOverlay();
            emit statusMessage(QStringLiteral("The connection is back: the page shows what the server holds."), 3000);
        }
    });
    watcher->setFuture(pageRead->runRead(bridge, sql));
}

// Shared by page reads (QueryResult) and the initial load (bundle).
template<typename Result>
bool DataTableViewer::reportReadStopped(const ServerOperation* read, const Result& result)
{
    if (!read->endedByStop(result))
        return false;
    pager->pageFailed();
    emit statusMessage(QStringLiteral("The page was not read: it was stopped while it waited for a lock."), 0);
    return true;
}

void DataTableViewer::applyPageResult(const QueryResult& result)
{
    if (!model || !tableView)
        return;
    // Headers come only from the first result that has columns.
    if (model->columnCount() == 0 && !result.columns.isEmpty()) {
        model->setHeaders(result.columns);
        refreshHeaderInfo();
    }
    model->setColumnKinds(result.columnKinds);
    model->setRows(result.rows);
    ++pageSerial;
    // Row count before the empty-table row below, so a new empty table is reported as 0 rows and
    // as its last page.
    pager->pageShown(int(result.rows.size()));
    adjustColumnWidths();
    showSortInHeader();
    // An empty table offers one row to type into.
    if (model->rowCount() == 0 && pager->currentPage() == 1)
        model->addNewRow();
}

void DataTableViewer::reportLoadFailure(const QString& error)
{
    pager->pageFailed();
    emit statusMessage(QStringLiteral("Failed to load data: ") + error, 0);
}

void DataTableViewer::refreshHeaderInfo()
{
    // Only a TableColumnHeader holds column info; another header type leaves this a no-op.
    auto* header = tableView ? qobject_cast<TableColumnHeader*>(tableView->horizontalHeader()) : nullptr;
    if (!header || !model)
        return;
    header->columnInfo.clear();
    for (int i = 0; i < model->columnCount(); ++i) {
        TableColumnHeader::ColumnHeaderInfo info;
        info.name = model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        info.type = i < columnTypes.size() ? columnTypes.at(i).columnType : QString();
        // The badge is keyed by the type before its first parenthesis: "int(10) unsigned" gives
        // "int".
        info.badge = columnTypeBadge(info.type.section(QLatin1Char('('), 0, 0).trimmed());
        header->columnInfo.insert(i, info);
    }
    header->viewport()->update();
}

void DataTableViewer::adjustColumnWidths()
{
    if (!model || !tableView)
        return;
    tableView->setUpdatesEnabled(false);
    // The bold font is only for the fallback width when the header is not a TableColumnHeader:
    // name width plus 30.
    QFont font = tableView->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    auto* header = qobject_cast<TableColumnHeader*>(tableView->horizontalHeader());
    for (int i = 0; i < model->columnCount(); ++i) {
        QString type;
        // The header's stored type wins over columnTypes when both exist.
        if (header && header->columnInfo.contains(i))
            type = header->columnInfo.value(i).type;
        else if (i < columnTypes.size())
            type = columnTypes.at(i).columnType;
        const QString name = model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        // Wide enough for the header's name, type line and menu button.
        const int wanted = header ? header->preferredSectionWidth(i) : metrics.horizontalAdvance(name) + 30;
        // And for the type's longest value (a DATETIME whole), within a cap.
        tableView->setColumnWidth(
            i, std::max({minimumColumnWidthForType(type), wanted, ColumnValueWidth::forType(tableView, type)}));
    }
    tableView->setUpdatesEnabled(true);
}

void DataTableViewer::updatePageControls()
{
    pager->updatePageControls();
}

void DataTableViewer::refreshData()
{
    // Goes through the pager's leave check, so unsaved edits are asked about first.
    pager->refresh();
}

bool DataTableViewer::hasUnsavedEdits() const
{
    return editsTracker->hasUnsavedEdits();
}

void DataTableViewer::resolveUnsavedEdits(UnsavedEditsQuestion::Moment moment, std::function<void(bool)> done)
{
    if (isBusyWithWrite()) {
        // During a write, only closing waits; any other moment is refused at once with false.
        if (moment != UnsavedEditsQuestion::Moment::Close) {
            refuseWhileBusy();
            return done(false);
        }
        // What is left to lose is known once the write has ended.
        if (std::exchange(closeAfterWrite, true))
            return;
        connect(
            this, &DataTableViewer::writeEnded, this,
            [this, moment, done = std::move(done)] {
                closeAfterWrite = false;
                resolveUnsavedEdits(moment, done);
            },
            Qt::SingleShotConnection);
        return;
    }
    // An editor still open holds text not yet in the model, so it is committed before the check.
    commitOpenEditor();
    if (!hasUnsavedEdits())
        return done(true);
    const QPointer<DataTableViewer> self(this);
    const QMessageBox::StandardButton answer = UnsavedEditsQuestion::ask(this, table, moment);
    // The modal question runs an event loop, during which the viewer may be destroyed.
    if (!self)
        return;
    if (answer == QMessageBox::Discard) {
        model->discardChanges();
        return done(true);
    }
    if (answer != QMessageBox::Save)
        return done(false);
    // A failed save keeps the edits, and the action does not go on.
    startSave([self, done = std::move(done)](bool saved) {
        if (self)
            done(saved && !self->model->hasChanges());
    });
}

void DataTableViewer::commitOpenEditor()
{
    QWidget* focus = QApplication::focusWidget();
    // Moving focus from the open editor to the view lets the delegate commit the editor's text.
    if (focus && tableView->isAncestorOf(focus))
        tableView->setFocus(Qt::OtherFocusReason);
}

void DataTableViewer::showHeaderMenu(int logicalIndex, QPoint globalPos)
{
    if (!tableView || !model || logicalIndex < 0 || logicalIndex >= model->columnCount())
        return;
    const QString column = model->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();

    QMenu menu(this);
    menu.setStyleSheet(gridHeaderMenuStyleSheet());
    QAction* ascending = menu.addAction(themedIcon(QStringLiteral(":/icons/up.svg"), 16), QStringLiteral("Sort Ascending"));
    QAction* descending =
        menu.addAction(themedIcon(QStringLiteral(":/icons/down.svg"), 16), QStringLiteral("Sort Descending"));
    QAction* removeSorts =
        menu.addAction(themedIcon(QStringLiteral(":/icons/clear_sort.svg"), 16), QStringLiteral("Remove All Sorts"));
    menu.addSeparator();
    QAction* addFilter = menu.addAction(themedIcon(QStringLiteral(":/icons/search.svg"), 16), QStringLiteral("Add Filter"));
    const QString type = logicalIndex < columnTypes.size() ? columnTypes.at(logicalIndex).columnType : QString();
    if (!type.isEmpty()) {
        menu.addSeparator();
        // The column's type is shown as a disabled, informational item.
        menu.addAction(type)->setEnabled(false);
    }

    const QPointer<DataTableViewer> self(this);
    // exec runs a nested event loop; the QPointer catches the viewer being destroyed meanwhile.
    QAction* chosen = menu.exec(globalPos);
    if (!self || !chosen)
        return;
    if (chosen != ascending && chosen != descending && chosen != removeSorts) {
        if (chosen == addFilter)
            searchEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    const int order = chosen == descending ? 1 : 0;
    const QString sortColumn = chosen == removeSorts ? QString() : column;
    // Sorting replaces the page, so unsaved edits are settled first. The page is then loaded
    // directly, not through the pager's leave check.
    resolveUnsavedEdits(UnsavedEditsQuestion::Moment::Reload, [this, sortColumn, order](bool mayGoOn) {
        if (!mayGoOn)
            return;
        pager->sortBy(sortColumn, order);
        loadData();
    });
}

void DataTableViewer::filterRows(const QString& text)
{
    if (!model || !tableView)
        return;
    // One pass with the view's updates off: a page of thousands of rows
    // would otherwise relayout once per row.
    tableView->setUpdatesEnabled(false);
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    for (int row = 0; row < rows; ++row) {
        // Empty text shows every row. Otherwise a row stays visible if any cell's display text
        // contains the text, ignoring case.
        bool match = text.isEmpty();
        for (int column = 0; !match && column < columns; ++column)
            match = model->index(row, column).data(Qt::DisplayRole).toString().contains(text, Qt::CaseInsensitive);
        // Only rows whose visibility changes are touched.
        if (tableView->isRowHidden(row) == match)
            tableView->setRowHidden(row, !match);
    }
    tableView->setUpdatesEnabled(true);
}

void DataTableViewer::showSortInHeader()
{
    auto* header = qobject_cast<TableColumnHeader*>(tableView->horizontalHeader());
    if (!header)
        return;
    // -1 clears the mark: no sort, or a sort column not among the headers.
    const int column = pager->sortEnabled() && !pager->sortColumn().isEmpty()
                           ? int(model->headers().indexOf(pager->sortColumn()))
                           : -1;
    header->setSortMark(column, pager->sortOrder() != 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void DataTableViewer::highlightMatches(const QString& text)
{
    // Only a HighlightDelegate takes the text; the repaint shows the marks on the visible cells.
    if (auto* delegate = dynamic_cast<HighlightDelegate*>(tableView->itemDelegate()))
        delegate->setFilterText(text);
    tableView->viewport()->update();
}
