#pragma once

#include "core/writeunit.h"
#include "grid/gridcellclipboard.h"
#include "grid/gridchangewriter.h"
#include "grid/unsavededitsquestion.h"
#include "sql/tableinitialload.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QModelIndexList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

class DataTablePager;
class DatabaseBridge;
class EditableSqlModel;
class PageRecovery;
class ServerOperation;
class ServerSession;
class UnsavedEditsTracker;
struct QueryResult;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTableView;
class QToolButton;

// The work tab of one table: a paged grid of its rows with a top bar
// (tools, search) and a bottom bar (editing, paging). The constructor only
// builds the widgets; nothing reaches the server before the first show.
class DataTableViewer : public QWidget
{
    Q_OBJECT

public:
    struct ColumnTypeEntry
    {
        QString columnType; // COLUMN_TYPE text, such as varchar(255)
    };

    // One cell of the undo snapshot. The index follows its row and goes
    // invalid when the row leaves the grid (a discard, a save, a reload).
    struct CellUndoEntry
    {
        QPersistentModelIndex index;
        QVariant value;
        // The cell held a value of its own then; one that did not goes
        // back to none (a loaded cell undone to its loaded value is no edit).
        bool edited = true;
    };

    DataTableViewer(const QString& database, const QString& table, DatabaseBridge* bridge,
                    QWidget* parent = nullptr);
    ~DataTableViewer() override;

    QString databaseName() const { return database; }
    QString tableName() const { return table; }

    // Reloads the current page; unsaved edits and new rows go with it.
    void loadData();

    // Whether the grid holds edits the user would lose (see UnsavedEditsTracker).
    bool hasUnsavedEdits() const;
    // Before an action that would drop unsaved edits: asks "Unsaved
    // Changes" and saves or discards them as answered; `done` then learns
    // whether the action may go on (nothing to lose, discarded, or saved).
    // A save runs as the Save button's does, and `done` runs once it has
    // ended; a close first waits for a save or delete still out (a second
    // close meanwhile is not asked again), a reload is refused while one
    // is. `done` runs only while the grid exists: nothing follows for a
    // tab that went meanwhile.
    void resolveUnsavedEdits(UnsavedEditsQuestion::Moment moment, std::function<void(bool mayGoOn)> done);
    // Saves them without asking, as Save after that question does; `done`
    // learns whether none are left (false when the grid went meanwhile).
    void saveUnsavedEdits(std::function<void(bool saved)> done);

    // A save, delete or truncate of this tab is out (or its boxes are open).
    bool isBusyWithWrite() const { return writeState != WriteState::None; }
    // A save or delete asked for before the table's key was read (just
    // after the first page) waits for it and then goes on.
    bool awaitsTableKey() const { return bool(afterTableMetadata); }
    // The stored values of the page's FLOAT columns, read just after the
    // table's key and columns (which follow the first page), are still on
    // their way (a save waits for them).
    bool readsStoredValues() const
    {
        return !exactValuesLoad.isNull() || (!tableMetadataLoaded && !initialLoad.isNull());
    }

    // After an import into the table that stored rows: the rows show at
    // once, and are counted, and the window hears that the table changed.
    void showImportedRows();

public slots:
    void reloadTheme();

signals:
    void queryExecuted(QString sql);
    void statusMessage(QString message, int timeout = 0);
    void tableMetadataChanged(QString db, QString table);
    // The grid came to hold unsaved edits, or no longer does.
    void modificationChanged(bool modified);
    // A save, delete or truncate ended, its boxes answered.
    void writeEnded();
    // Export Wizard and Import Wizard, for this tab's table on `bridge`
    // (null when the connection went): the window opens the wizard, and
    // calls showImportedRows() after an import that stored rows.
    void exportRequested(DatabaseBridge* bridge, QString database, QString table);
    void importRequested(DatabaseBridge* bridge, QString database, QString table);

private slots:
    void saveChanges();
    void deleteSelectedRecords();
    // Asks first; empties the whole table.
    void truncateTable();

    // Multi-cell typing: the other selected cells follow the editor's text.
    void followMultiEditText(const QString& text);
    void endMultiEdit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startInitialLoad();
    // The first page, shown as soon as it is read.
    void applyFirstPage(const TableInitialLoadBundle& page);
    // The table's columns, types and key, which follow the first page;
    // `pageCurrent` while no later load replaced the first page.
    void applyInitialLoad(const TableInitialLoadBundle& bundle, bool pageCurrent);
    // A save or delete needs the table's key. True when it is known;
    // otherwise `retry` runs once the first load has read it (the grid
    // waits meanwhile).
    bool tableMetadataReady(std::function<void()> retry);
    void runAfterTableMetadata();
    void applyPageResult(const QueryResult& result);
    // A page that could not be read changes nothing but the status.
    void reportLoadFailure(const QString& error);
    // The page's statement; `exactValueCount` columns follow the table's own.
    QString pageQuery(int* exactValueCount) const;
    // The shown page's exact values, read once more beside its rows (the
    // first load reads only the key's); a save or delete waits for them.
    void readExactValues();
    void refreshHeaderInfo();
    void adjustColumnWidths();
    void updatePageControls();
    // The exact row count, asked for beside the first page.
    void startRowCount();
    void showHeaderMenu(int logicalIndex, QPoint globalPos);
    // The header's arrow on the column the shown rows are sorted by.
    void showSortInHeader();

    // The save behind "Apply Changes": planned from the grid now, sent off
    // the GUI thread; `done` learns whether it committed (also when it
    // ended before sending anything).
    void startSave(std::function<void(bool saved)> done);
    void finishSave(const GridChangeWriter::PlannedUnit& unit, const GridChangeWriter::SentUnit& sent, bool rowsAdded,
                    int plannedPage, const std::function<void(bool)>& done);
    void finishDelete(const GridChangeWriter::PlannedUnit& unit, const GridChangeWriter::SentUnit& sent, int chosenRows,
                      int plannedPage);
    // After a save that failed: the rows the server is told to hold leave
    // the pending edits at once, so that no later save sends them again.
    void dropKeptRows(const GridChangeWriter::PlannedUnit& unit, const GridChangeWriter::Outcome& outcome);
    // The failure box of a save or delete; where it offers a reload and the
    // user takes it, the page's edits go and the page is read again.
    void tellWriteFailure(const QString& title, const GridChangeWriter::Outcome& outcome);
    // The writer of this tab's table.
    GridChangeWriter changeWriter() const;
    // Sends a write (ServerOperation: on the program's session, or on one of
    // its own when it would wait for another session's lock); the overlay
    // says `label` (and, after a moment, what the write waits for, with a
    // Stop) until it ended, then `onEnd` runs with its result.
    void runWrite(const QString& label,
                  std::function<GridChangeWriter::SentUnit(ServerSession*, const StatementStop&, bool refuseWait)> work,
                  std::function<void(const GridChangeWriter::SentUnit&)> onEnd);
    // A save or delete: the unit, then its read-back, which the Stop does not reach.
    void runUnit(const QString& label, const GridChangeWriter::PlannedUnit& unit,
                 std::function<void(const GridChangeWriter::SentUnit&)> onEnd);
    void watchWrite(const QFuture<GridChangeWriter::SentUnit>& future,
                    std::function<void(const GridChangeWriter::SentUnit&)> onEnd);
    // A write the user stopped: told in a box (`what` is "save", "delete" or
    // "truncate"); true when it was one.
    // What a box at the end of a write starts with (GridWriteFeedback::tableLead).
    QString boxLead() const;
    bool reportStopped(const WriteUnitResult& result, const QString& what);
    // The overlay's Stop: ends the write that is out, or the page read that
    // waits for a lock.
    void stopWrite();
    // A page read the user stopped while it waited: told in the status bar;
    // true when it was one.
    template<typename Result>
    bool reportReadStopped(const ServerOperation* read, const Result& result);
    // After a write whose outcome a lost connection hid: the page is read
    // again once the connection is back.
    void reloadWhenConnectionBack();

    // While a page loads, a write is out or the connection is awaited, the
    // overlay covers the grid and nothing edits, saves or deletes.
    bool isBusy() const;
    // A command refused while busy says why; true when it is refused.
    bool refuseWhileBusy();
    void updateOverlay();

    void handleAddRow();
    void handleDiscardChanges();
    void showCellContextMenu(QPoint pos);
    void copySelectedCells();
    // The clipboard into the grid, one undo step: a block of cells (the
    // grid's own, or lines of tab-separated text) cell by cell from
    // `target` on, over the shown rows; a single value into the shown
    // selected cells when they are several (text trimmed), else into
    // `target` as it is.
    void pasteClipboard(const QModelIndex& target);
    void pasteBlock(const QModelIndex& target, const QList<GridCellClipboard::Pasted::Cell>& block);
    // An edit of one cell through its editor: the undo step before it.
    void recordCellEdit(const QModelIndex& index);
    // After a save: what was saved is no longer undone, and new rows are counted.
    void noteSaved(bool rowsAdded);
    // An open cell editor hands its text to the model.
    void commitOpenEditor();
    void pushUndoSnapshot(const QModelIndexList& indexes);
    CellUndoEntry undoEntryOf(const QModelIndex& index) const;
    // Writes the entries' values back, or takes a cell's own value away.
    void restoreCells(const QList<CellUndoEntry>& entries);
    void undoLastEdit();
    void redoLastEdit();
    // Writes `value` into every cell of `indexes` that still exists.
    void writeCells(const QModelIndexList& indexes, const QVariant& value);
    bool handleGridKey(QKeyEvent* event);
    void startMultiEdit(const QModelIndexList& indexes, const QString& text);

    // Refresh: counts the rows again and reloads the page.
    void refreshData();
    void filterRows(const QString& text);
    void highlightMatches(const QString& text);

    QWidget* buildTopBar();
    QWidget* buildBottomBar();
    QWidget* buildLoadingOverlay();
    void setupShortcuts();
    QToolButton* makeTopBarButton(const QString& label, const QString& iconFile);
    QToolButton* makeBottomBarButton(const QString& toolTip, const QString& iconPath);

    void showLoadingOverlay();
    void hideLoadingOverlay();
    void setPageLoading(bool loading);
    void positionLoadingOverlay();
    void applyLoadingOverlayStyle();

    // Esc: an open cell editor closes without writing; else, in the grid
    // with an undo snapshot, the snapshot is restored; else the grid takes
    // the focus.
    void handleEscape();
    void focusSearch();
    // The transfer wizards for this tab's table, run modally.
    void onExportWizardClicked();
    void onImportWizardClicked();
    // "Dump SQL File": the table as an SQL script, one dump at a time.
    void dumpTable();

    bool initialLoadStarted = false;
    int loadRequestId = 0;
    QList<ColumnTypeEntry> columnTypes;
    QTableView* tableView = nullptr;
    EditableSqlModel* model = nullptr;
    QLineEdit* searchEdit = nullptr;
    QWidget* topBar = nullptr;
    QWidget* bottomBar = nullptr;
    QComboBox* pageSizeCombo = nullptr;
    QString database;
    QString table;
    QPointer<DatabaseBridge> bridge;
    QStringList primaryKeys;
    // A primary key's invisible columns: the grid cannot address its rows.
    QStringList hiddenKeyColumns;
    QStringList autoIncrementColumns;
    // Whether the table's engine has transactions, as loaded with its key.
    GridChangeWriter::Engine tableEngine = GridChangeWriter::Engine::Transactional;
    QLineEdit* pageEdit = nullptr;
    QWidget* loadingOverlay = nullptr;
    QToolButton* firstPageButton = nullptr;
    QToolButton* previousPageButton = nullptr;
    QToolButton* nextPageButton = nullptr;
    QToolButton* lastPageButton = nullptr;
    // The page, its size, sort and row count, and the paging controls' logic.
    DataTablePager* pager = nullptr;
    QList<CellUndoEntry> undoStack;
    QList<CellUndoEntry> redoStack;
    QModelIndexList multiEditIndexes;
    bool multiEditActive = false;
    UnsavedEditsTracker* editsTracker = nullptr;
    // The first load, while it runs; its columns and key once they are in.
    QPointer<QFutureWatcher<TableInitialLoadBundle>> initialLoad;
    int initialLoadRequestId = 0;
    bool tableMetadataLoaded = false;
    QPointer<QFutureWatcher<QueryResult>> exactValuesLoad;
    // A save or delete that waits for the first load's key.
    std::function<void()> afterTableMetadata;

    // The current page load has not come back.
    bool pageLoading = false;
    // Pages shown so far: a delete's new rows are those it planned for
    // only while no other page replaced them.
    int pageSerial = 0;
    enum class WriteState {
        None,
        Running, // out on the connection
        Ending,  // its result is being shown
    };
    WriteState writeState = WriteState::None;
    QString writeLabel;
    // The write that is out, its look at what it waits for and its stop.
    ServerOperation* programWrite = nullptr;
    // The write has run long enough to offer its Stop.
    bool writeSlow = false;
    QPushButton* stopWriteButton = nullptr;
    // The first load and the later pages: each waits for another session's
    // lock off the program's session, says what for and can be stopped.
    ServerOperation* initialRead = nullptr;
    ServerOperation* pageRead = nullptr;
    // The page read that waits for a lock now, if any.
    ServerOperation* waitingRead() const;
    // A page load asked for while a write was out: done once it ended.
    bool reloadAfterWrite = false;
    // A close waits for the write that is out before it asks.
    bool closeAfterWrite = false;
    PageRecovery* recovery = nullptr;
    QLabel* loaderLabel = nullptr;

    QToolButton* exportButton = nullptr;
    QToolButton* importButton = nullptr;
    QToolButton* dumpButton = nullptr;
    QToolButton* refreshButton = nullptr;
    QToolButton* addRowButton = nullptr;
    QToolButton* deleteRowButton = nullptr;
    QToolButton* applyButton = nullptr;
    QToolButton* discardButton = nullptr;
    QToolButton* refreshDataButton = nullptr;
    QLabel* rowsLabel = nullptr;
    QShortcut* deleteShortcut = nullptr;
};
