/*
 * Shows one database table in an editable grid, page by page, with a top bar for export, import,
 * dump, refresh and search, and a bottom bar for row edits and paging. The constructor wires the
 * pieces together: the pager and the page recovery both ask for pages through loadData, and the
 * server operations redraw the loading overlay that covers the grid. Edits go into
 * EditableSqlModel, and a one-step undo and redo of cell snapshots sits beside them. Keys reach
 * the grid through eventFilter, which holds them back while isBusy() is true. Theme changes
 * reapply every style sheet and rebuild icons from the file name each button stores.
 */
#include "grid/datatableviewer.h"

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
#include "core/serveroperation.h"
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

namespace {

// Property on each toolbar button holding its icon's file name, without the folder, so that
// reloadTheme can rebuild the icon under ":/icons/".
const char* const toolbarIconFileProperty = "toolbarIconFile";
// Marks top-bar buttons whose icon is drawn with hiDpiIcon rather than themedIcon when the theme
// changes.
const char* const coloredToolbarIconProperty = "coloredToolbarIcon";
// Object name of the search field's leading action; reloadTheme finds the action by this name to
// swap its icon.
const char* const searchIconName = "dataTableSearchIcon";

// Page sizes offered in the combo box; a pager size that is not among them is appended in
// buildBottomBar.
const QStringList pageSizePresets = {QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("250"),
                                     QStringLiteral("500"), QStringLiteral("1000"), QStringLiteral("5000")};

} // namespace

// Order matters here: the pager must exist before buildBottomBar reads its page size and hands it
// the paging controls, and searchEdit only exists after buildTopBar, so its connections come after
// that call.
DataTableViewer::DataTableViewer(const QString& database, const QString& table, DatabaseBridge* bridge,
                                 QWidget* parent)
    : QWidget(parent)
    , database(database)
    , table(table)
    , bridge(bridge)
{
    pager = new DataTablePager(bridge, database, table, this);
    // Before the pager leaves the current page, the continuation it supplies is passed on to
    // resolveUnsavedEdits with the Reload moment, so unsaved edits are dealt with first.
    pager->setLeaveCheck([this](std::function<void(bool)> next) {
        resolveUnsavedEdits(UnsavedEditsQuestion::Moment::Reload, std::move(next));
    });
    connect(pager, &DataTablePager::pageRequested, this, &DataTableViewer::loadData);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ThemeManager::followTheme(this, [this] { reloadTheme(); });

    topBar = buildTopBar();
    layout->addWidget(topBar);

    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("dataTableView"));
    model = new EditableSqlModel(this);

    // The overlay is a sibling of the table view, not its child; positionLoadingOverlay copies the
    // view's geometry onto it.
    loadingOverlay = buildLoadingOverlay();
    applyLoadingOverlayStyle();

    tableView->setModel(model);
    // The custom header's menu button opens showHeaderMenu; it is given to the view to replace the
    // default header.
    auto* header = new TableColumnHeader(Qt::Horizontal, tableView);
    header->setMinimumSectionSize(48);
    header->setDefaultSectionSize(120);
    header->setStretchLastSection(false);
    // As the view's own header: a click on a section selects its column.
    header->setSectionsClickable(true);
    header->setHighlightSections(true);
    tableView->setHorizontalHeader(header);
    connect(header, &TableColumnHeader::menuButtonClicked, this, &DataTableViewer::showHeaderMenu);
    // Slots connected to one signal run in connection order, so each text change filters rows
    // first and highlights matches afterwards (the second connection comes later).
    connect(searchEdit, &QLineEdit::textChanged, this, &DataTableViewer::filterRows);

    QHeaderView* rowHeader = tableView->verticalHeader();
    rowHeader->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of 22 pixels; the word wrap that follows is off, so a cell never
    // asks for a taller row.
    rowHeader->setMinimumSectionSize(22);
    rowHeader->setDefaultSectionSize(22);
    tableView->setWordWrap(false);
    rowHeader->setStyleSheet(gridVerticalHeaderStyleSheet());
    tableView->setAlternatingRowColors(false);
    tableView->setStyleSheet(gridTableStyleSheet(false));

    auto* delegate = new HighlightDelegate(this);
    // The delegate calls this hook before it commits an editor's value, so the cell's old value is
    // saved as an undo step before it is overwritten.
    delegate->setBeforeWrite([this](const QModelIndex& index) { recordCellEdit(index); });
    tableView->setItemDelegate(delegate);
    tableView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The viewport filter catches wheel events and the view filter catches key presses;
    // eventFilter handles both.
    tableView->viewport()->installEventFilter(this);
    tableView->installEventFilter(this);
    tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView, &QWidget::customContextMenuRequested, this, &DataTableViewer::showCellContextMenu);
    // An editor that closes (Return, Tab, Esc, a click elsewhere) ends
    // multi-cell typing.
    connect(tableView->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, &DataTableViewer::endMultiEdit);
    layout->addWidget(tableView);

    bottomBar = buildBottomBar();
    layout->addWidget(bottomBar);

    setupShortcuts();
    connect(searchEdit, &QLineEdit::textChanged, this, &DataTableViewer::highlightMatches);

    // The tracker watches the model and its change signal is passed on as this widget's
    // modificationChanged.
    editsTracker = new UnsavedEditsTracker(model, this);
    connect(editsTracker, &UnsavedEditsTracker::unsavedEditsChanged, this, &DataTableViewer::modificationChanged);

    programWrite = new ServerOperation(this);
    // A write reported as slow sets writeSlow before the overlay is redrawn, so updateOverlay sees
    // the flag.
    connect(programWrite, &ServerOperation::slow, this, [this] {
        writeSlow = true;
        updateOverlay();
    });
    connect(programWrite, &ServerOperation::waitChanged, this, &DataTableViewer::updateOverlay);

    initialRead = new ServerOperation(this);
    pageRead = new ServerOperation(this);
    // Both reads, the first load and each page load, redraw the overlay when they start waiting or
    // when their wait changes.
    for (ServerOperation* read : {initialRead, pageRead}) {
        connect(read, &ServerOperation::waiting, this, &DataTableViewer::updateOverlay);
        connect(read, &ServerOperation::waitChanged, this, &DataTableViewer::updateOverlay);
    }

    // The recovery reloads the page through loadData; when it gives up, the overlay is redrawn
    // before the error is reported.
    recovery = new PageRecovery(bridge, this);
    connect(recovery, &PageRecovery::reloadPage, this, &DataTableViewer::loadData);
    connect(recovery, &PageRecovery::stillUnreachable, this, &DataTableViewer::updateOverlay);
    connect(recovery, &PageRecovery::gaveUp, this, [this](const QString& error) {
        updateOverlay();
        reportLoadFailure(error);
    });
}

DataTableViewer::~DataTableViewer() = default;

// With an empty label the button shows only its icon. The button is created without a parent;
// adding it to the bar's layout reparents it to the bar.
QToolButton* DataTableViewer::makeTopBarButton(const QString& label, const QString& iconFile)
{
    auto* button = new QToolButton;
    if (!label.isEmpty()) {
        button->setText(label);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // Only the file name is stored; reloadTheme adds ":/icons/" again, and the colored flag makes
    // it use hiDpiIcon, as here.
    button->setProperty(toolbarIconFileProperty, iconFile);
    button->setProperty(coloredToolbarIconProperty, true);
    button->setIcon(hiDpiIcon(QStringLiteral(":/icons/") + iconFile, 16));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setStyleSheet(gridTopBarButtonStyleSheet());
    return button;
}

// The icon path is a full resource path. Only its part after the last '/' is kept, so
// ":/icons/add.svg" stores "add.svg"; a path with no '/' gives -1 + 1 = 0 and keeps the whole
// string.
QToolButton* DataTableViewer::makeBottomBarButton(const QString& toolTip, const QString& iconPath)
{
    auto* button = new QToolButton;
    button->setProperty(toolbarIconFileProperty, iconPath.mid(iconPath.lastIndexOf(QLatin1Char('/')) + 1));
    button->setIcon(themedIcon(iconPath, 14));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setStyleSheet(gridBottomBarButtonStyleSheet());
    return button;
}

// Creates the four action buttons and searchEdit, which the constructor connects to filterRows and
// highlightMatches after this returns.
QWidget* DataTableViewer::buildTopBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("dataTableTopBar"));
    bar->setFixedHeight(32);
    bar->setStyleSheet(gridTopBarStyleSheet());
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->setSpacing(2);

    exportButton = makeTopBarButton(QStringLiteral("Export Wizard"), QStringLiteral("export.svg"));
    importButton = makeTopBarButton(QStringLiteral("Import Wizard"), QStringLiteral("import.svg"));
    dumpButton = makeTopBarButton(QStringLiteral("Dump SQL File"), QStringLiteral("dump.svg"));
    refreshButton = makeTopBarButton(QStringLiteral("Refresh"), QStringLiteral("refresh.svg"));
    connect(exportButton, &QToolButton::clicked, this, &DataTableViewer::onExportWizardClicked);
    connect(importButton, &QToolButton::clicked, this, &DataTableViewer::onImportWizardClicked);
    connect(dumpButton, &QToolButton::clicked, this, &DataTableViewer::dumpTable);
    // The layout takes the buttons in this order, left to right, and becomes their parent.
    for (QToolButton* button : {exportButton, importButton, dumpButton, refreshButton})
        barLayout->addWidget(button);
    connect(refreshButton, &QToolButton::clicked, this, &DataTableViewer::refreshData);
    barLayout->addStretch();

    searchEdit = new QLineEdit(bar);
    searchEdit->setObjectName(QStringLiteral("dataTableSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("Search / Filter..."));
    searchEdit->setMinimumWidth(50);
    searchEdit->setMaximumWidth(200);
    searchEdit->setFixedHeight(24);
    // The icon is an action at the field's left edge; its object name is set just after so
    // reloadTheme can find it.
    QAction* searchIcon = searchEdit->addAction(themedIcon(QStringLiteral(":/icons/search.svg"), 16),
                                                QLineEdit::LeadingPosition);
    searchIcon->setObjectName(QLatin1String(searchIconName));
    barLayout->addWidget(searchEdit);
    return bar;
}

// Builds a hidden overlay with a spinner, a wrapping label and a Stop button. The Stop button
// stays hidden here; it is kept in stopWriteButton and calls stopWrite when clicked.
QWidget* DataTableViewer::buildLoadingOverlay()
{
    auto* overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("loadingOverlay"));
    // A plain QWidget paints a style-sheet background only with this attribute, so without it the
    // overlay would not hide the grid.
    overlay->setAttribute(Qt::WA_StyledBackground, true);
    overlay->hide();
    auto* overlayLayout = new QVBoxLayout(overlay);
    // The text spans the overlay and wraps within these margins.
    overlayLayout->setContentsMargins(40, 0, 40, 0);
    overlayLayout->setSpacing(12);
    overlayLayout->addStretch();
    overlayLayout->addWidget(new LoadingSpinner(overlay), 0, Qt::AlignHCenter);
    auto* label = new QLabel(QStringLiteral("Loading data..."), overlay);
    loaderLabel = label;
    label->setObjectName(QStringLiteral("loaderLabel"));
    label->setAlignment(Qt::AlignCenter);
    // This first style is replaced when applyLoadingOverlayStyle finds the label by its object
    // name "loaderLabel".
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 14px;").arg(themeColor(textPrimary)));
    label->setWordWrap(true);
    overlayLayout->addWidget(label);
    // A write that waits on the server (for a lock another session holds)
    // can be stopped.
    stopWriteButton = new QPushButton(QStringLiteral("Stop"), overlay);
    stopWriteButton->setObjectName(QStringLiteral("writeStopButton"));
    stopWriteButton->setCursor(Qt::PointingHandCursor);
    stopWriteButton->setToolTip(QStringLiteral("Stop the write: nothing of it is made"));
    stopWriteButton->hide();
    connect(stopWriteButton, &QPushButton::clicked, this, &DataTableViewer::stopWrite);
    overlayLayout->addWidget(stopWriteButton, 0, Qt::AlignHCenter);
    overlayLayout->addStretch();
    return overlay;
}

// Builds the row buttons, the page-size combo and the page navigation, then hands the navigation
// widgets to the pager, which drives them.
QWidget* DataTableViewer::buildBottomBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("dataTableBottomBar"));
    bar->setFixedHeight(32);
    bar->setStyleSheet(gridBottomBarStyleSheet());
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 0, 10, 0);
    barLayout->setSpacing(5);

    addRowButton = makeBottomBarButton(QStringLiteral("Add Row"), QStringLiteral(":/icons/add.svg"));
    deleteRowButton = makeBottomBarButton(QStringLiteral("Delete Selected Row"), QStringLiteral(":/icons/delete.svg"));
    applyButton = makeBottomBarButton(QStringLiteral("Apply Changes"), QStringLiteral(":/icons/apply.svg"));
    discardButton = makeBottomBarButton(QStringLiteral("Discard Changes"), QStringLiteral(":/icons/cancel.svg"));
    refreshDataButton = makeBottomBarButton(QStringLiteral("Refresh Data"), QStringLiteral(":/icons/refresh.svg"));
    for (QToolButton* button : {addRowButton, deleteRowButton, applyButton, discardButton, refreshDataButton})
        barLayout->addWidget(button, 0, Qt::AlignVCenter);
    barLayout->addStretch();

    rowsLabel = new QLabel(QStringLiteral("Rows:"), bar);
    rowsLabel->setStyleSheet(gridRowsLabelStyleSheet());
    barLayout->addWidget(rowsLabel, 0, Qt::AlignVCenter);

    pageSizeCombo = new QComboBox(bar);
    pageSizeCombo->setObjectName(QStringLiteral("pageSizeCombo"));
    pageSizeCombo->setCursor(Qt::PointingHandCursor);
    pageSizeCombo->addItems(pageSizePresets);
    // Selects the pager's current size. A size of 200, for example, is not among the six presets,
    // so it is appended as a seventh item and selected at index 6.
    const QString sizeText = QString::number(pager->pageSize());
    int sizeIndex = pageSizeCombo->findText(sizeText, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (sizeIndex < 0) {
        pageSizeCombo->addItem(sizeText);
        sizeIndex = pageSizeCombo->count() - 1;
    }
    pageSizeCombo->setCurrentIndex(sizeIndex);
    pageSizeCombo->setFixedWidth(55);
    pageSizeCombo->setStyleSheet(gridPageSizeComboStyleSheet());
    barLayout->addWidget(pageSizeCombo, 0, Qt::AlignVCenter);
    barLayout->addSpacing(15);

    firstPageButton = makeBottomBarButton(QStringLiteral("First Page"), QStringLiteral(":/icons/first.svg"));
    previousPageButton = makeBottomBarButton(QStringLiteral("Previous Page"), QStringLiteral(":/icons/prev.svg"));
    barLayout->addWidget(firstPageButton, 0, Qt::AlignVCenter);
    barLayout->addWidget(previousPageButton, 0, Qt::AlignVCenter);

    pageEdit = new QLineEdit(QStringLiteral("1"), bar);
    pageEdit->setObjectName(QStringLiteral("pageEdit"));
    pageEdit->setFixedWidth(40);
    pageEdit->setAlignment(Qt::AlignCenter);
    pageEdit->setStyleSheet(gridPageEditStyleSheet());
    barLayout->addWidget(pageEdit, 0, Qt::AlignVCenter);

    nextPageButton = makeBottomBarButton(QStringLiteral("Next Page"), QStringLiteral(":/icons/next.svg"));
    lastPageButton = makeBottomBarButton(QStringLiteral("Last Page"), QStringLiteral(":/icons/last.svg"));
    barLayout->addWidget(nextPageButton, 0, Qt::AlignVCenter);
    barLayout->addWidget(lastPageButton, 0, Qt::AlignVCenter);

    connect(addRowButton, &QToolButton::clicked, this, &DataTableViewer::handleAddRow);
    connect(discardButton, &QToolButton::clicked, this, &DataTableViewer::handleDiscardChanges);
    connect(deleteRowButton, &QToolButton::clicked, this, &DataTableViewer::deleteSelectedRecords);
    connect(applyButton, &QToolButton::clicked, this, &DataTableViewer::saveChanges);
    connect(refreshDataButton, &QToolButton::clicked, this, &DataTableViewer::refreshData);
    // From here the pager owns the behaviour of the four page buttons, the page field and the size
    // combo; this widget only lays them out.
    pager->setControls({{firstPageButton, previousPageButton, nextPageButton, lastPageButton}, pageEdit, pageSizeCombo});
    return bar;
}

// Find and Escape fire anywhere in the window; Save and Reload only while focus is inside this
// viewer.
void DataTableViewer::setupShortcuts()
{
    auto* find = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, &DataTableViewer::focusSearch);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &DataTableViewer::handleEscape);

    auto* save = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this);
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, this, &DataTableViewer::saveChanges);

    auto* reload = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), this);
    reload->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this, &DataTableViewer::refreshData);

    // The cell editor takes Delete first (it deletes a character there);
    // elsewhere in the grid the key deletes the selected rows.
    deleteShortcut = new QShortcut(QKeySequence(Qt::Key_Delete), tableView);
    deleteShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(deleteShortcut, &QShortcut::activated, this, &DataTableViewer::deleteSelectedRecords);
}

// Focuses the search field and selects its text, so typing replaces the current filter.
void DataTableViewer::focusSearch()
{
    searchEdit->setFocus(Qt::ShortcutFocusReason);
    searchEdit->selectAll();
}

void DataTableViewer::onExportWizardClicked()
{
    emit exportRequested(bridge, database, table);
}

void DataTableViewer::onImportWizardClicked()
{
    emit importRequested(bridge, database, table);
}

// Recounts the rows, reloads the page and announces that the table's metadata changed.
void DataTableViewer::showImportedRows()
{
    startRowCount();
    loadData();
    emit tableMetadataChanged(database, table);
}

// Only one dump at a time: while a TableDumpRunner is a direct child of this widget, another click
// does nothing. The runner's status messages are passed on unchanged.
void DataTableViewer::dumpTable()
{
    if (findChild<TableDumpRunner*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* runner = new TableDumpRunner(database, table, bridge, this);
    connect(runner, &TableDumpRunner::statusMessage, this, &DataTableViewer::statusMessage);
    runner->start();
}

// Three cases in order: an open editor is closed and its text dropped; else, with the grid focused
// and an undo step kept, that step is undone unless the viewer is busy; otherwise focus moves to
// the grid.
void DataTableViewer::handleEscape()
{
    QWidget* editor = tableView->indexWidget(tableView->currentIndex());
    if (editor) {
        // Closing without a commit drops what was typed.
        emit tableView->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        return;
    }
    if (tableView->hasFocus() && !undoStack.isEmpty()) {
        if (!refuseWhileBusy())
            undoLastEdit();
        return;
    }
    tableView->setFocus(Qt::ShortcutFocusReason);
}

// The first load and the first theme pass wait for the first show and run once, guarded by
// initialLoadStarted; a later show only repositions a visible overlay.
void DataTableViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (loadingOverlay->isVisible())
        positionLoadingOverlay();
    if (initialLoadStarted)
        return;
    initialLoadStarted = true;
    reloadTheme();
    startInitialLoad();
}

// The overlay is placed by hand, so it must follow the table view's geometry whenever the viewer
// is resized.
void DataTableViewer::resizeEvent(QResizeEvent* event)
{
    if (loadingOverlay->isVisible())
        positionLoadingOverlay();
    QWidget::resizeEvent(event);
}

void DataTableViewer::positionLoadingOverlay()
{
    // Returns early while either widget pointer is still null.
    if (!loadingOverlay || !tableView)
        return;
    loadingOverlay->setGeometry(tableView->geometry());
}

void DataTableViewer::showLoadingOverlay()
{
    // Placed before showing, then raised above its sibling table view so it covers the grid.
    positionLoadingOverlay();
    loadingOverlay->show();
    loadingOverlay->raise();
}

void DataTableViewer::hideLoadingOverlay()
{
    loadingOverlay->hide();
}

void DataTableViewer::applyLoadingOverlayStyle()
{
    if (!loadingOverlay)
        return;
    loadingOverlay->setStyleSheet(gridLoadingOverlayStyleSheet());
    if (auto* label = loadingOverlay->findChild<QLabel*>(QStringLiteral("loaderLabel")))
        label->setStyleSheet(gridLoaderLabelStyleSheet());
}

// Reapplies every style sheet and rebuilds every icon for the current theme. Buttons carry their
// icon file as a property, and ones without it are skipped.
void DataTableViewer::reloadTheme()
{
    setStyleSheet(QStringLiteral("background-color: %1;").arg(themeColor(bgBase)));
    applyLoadingOverlayStyle();

    if (topBar) {
        topBar->setStyleSheet(gridTopBarStyleSheet());
        const auto buttons = topBar->findChildren<QToolButton*>();
        for (QToolButton* button : buttons) {
            button->setStyleSheet(gridTopBarButtonStyleSheet());
            const QString file = button->property(toolbarIconFileProperty).toString();
            if (file.isEmpty())
                continue;
            const QString path = QStringLiteral(":/icons/") + file;
            // Top-bar buttons flagged as colored keep their colours through hiDpiIcon; any others
            // get themedIcon.
            button->setIcon(button->property(coloredToolbarIconProperty).toBool() ? hiDpiIcon(path, 16)
                                                                                   : themedIcon(path, 16));
        }
    }

    if (searchEdit) {
        searchEdit->setStyleSheet(gridSearchStyleSheet());
        const auto actions = searchEdit->actions();
        for (QAction* action : actions) {
            if (action->objectName() == QLatin1String(searchIconName)) {
                action->setIcon(themedIcon(QStringLiteral(":/icons/search.svg"), 16));
                break;
            }
        }
    }

    tableView->verticalHeader()->setStyleSheet(gridVerticalHeaderStyleSheet());
    // The header paints its sections itself, so it is asked to repaint to pick up the new colours.
    tableView->horizontalHeader()->viewport()->update();
    tableView->setStyleSheet(gridTableStyleSheet(true));

    if (bottomBar) {
        bottomBar->setStyleSheet(gridBottomBarStyleSheet());
        const auto buttons = bottomBar->findChildren<QToolButton*>();
        for (QToolButton* button : buttons) {
            button->setStyleSheet(gridBottomBarButtonStyleSheet());
            const QString file = button->property(toolbarIconFileProperty).toString();
            if (!file.isEmpty())
                button->setIcon(themedIcon(QStringLiteral(":/icons/") + file, 14));
        }
    }

    pageSizeCombo->setStyleSheet(gridPageSizeComboStyleSheet());
    pageEdit->setStyleSheet(gridPageEditStyleSheet());
}

// ---- the row count ----

void DataTableViewer::startRowCount()
{
    pager->startRowCount();
}

// ---- rows, the cell menu, keys and undo ----

void DataTableViewer::handleAddRow()
{
    if (refuseWhileBusy())
        return;
    model->addNewRow();
    tableView->scrollToBottom();
    if (model->rowCount() > 0)
        tableView->setCurrentIndex(model->index(model->rowCount() - 1, 0));
    tableView->setFocus(Qt::OtherFocusReason);
}

void DataTableViewer::handleDiscardChanges()
{
    // Does nothing when there are no changes or the viewer is busy; otherwise a Yes is required
    // before every unsaved change is dropped.
    if (!model->hasChanges() || refuseWhileBusy())
        return;
    if (QMessageBox::question(this, QStringLiteral("Discard Changes"), QStringLiteral("Discard all unsaved changes?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    model->discardChanges();
    tableView->viewport()->update();
}

void DataTableViewer::showCellContextMenu(QPoint pos)
{
    // The index is taken before the menu opens, so Copy Field Name and Paste act on the cell that
    // was clicked.
    const QModelIndex index = tableView->indexAt(pos);

    QMenu menu(this);
    menu.setStyleSheet(gridCellMenuStyleSheet());
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    // The shortcut here is only shown in the menu; the keys themselves are handled in
    // handleGridKey.
    copy->setShortcut(QKeySequence::Copy);
    QAction* copyFieldName = menu.addAction(QStringLiteral("Copy Field Name"));
    QAction* paste = menu.addAction(QStringLiteral("Paste"));
    paste->setShortcut(QKeySequence::Paste);
    menu.addSeparator();
    QAction* refresh = menu.addAction(QIcon(QStringLiteral(":/icons/refresh.svg")), QStringLiteral("Refresh"));
    menu.addSeparator();
    QAction* deleteRecord = menu.addAction(QIcon(QStringLiteral(":/icons/delete.svg")), QStringLiteral("Delete Record"));
    menu.addSeparator();
    QAction* truncate = menu.addAction(QStringLiteral("Truncate Table"));
    QAction* import = menu.addAction(QStringLiteral("Import Wizard"));

    // exec runs a nested event loop in which this widget may be deleted; the guard returns if that
    // happened or no entry was chosen.
    const QPointer<DataTableViewer> self(this);
    QAction* chosen = menu.exec(tableView->viewport()->mapToGlobal(pos));
    if (!self || !chosen)
        return;
    if (chosen == copy) {
        copySelectedCells();
    } else if (chosen == copyFieldName) {
        if (index.isValid())
            QApplication::clipboard()->setText(model->headerData(index.column(), Qt::Horizontal).toString());
    } else if (chosen == paste) {
        pasteClipboard(index);
    } else if (chosen == refresh) {
        refreshData();
    } else if (chosen == deleteRecord) {
        deleteSelectedRecords();
    } else if (chosen == truncate) {
        truncateTable();
    } else if (chosen == import) {
        onImportWizardClicked();
    }
}

void DataTableViewer::copySelectedCells()
{
    // Only the visible cells of the selection are copied; when the clipboard helper returns null,
    // the clipboard is left as it was.
    if (QMimeData* cells = GridCellClipboard::copy(GridSelection(tableView).visibleCells()))
        QApplication::clipboard()->setMimeData(cells);
}

// Three cases: a block copied from the grid is laid out cell by cell; a single value with several
// cells selected goes into each of them; otherwise it goes into the target cell alone. An undo
// snapshot is always taken before writing.
void DataTableViewer::pasteClipboard(const QModelIndex& target)
{
    if (refuseWhileBusy())
        return;
    // A cell the grid copied goes in as it was (NULL, every character,
    // bytes); text from elsewhere as text.
    const GridCellClipboard::Pasted pasted = GridCellClipboard::pasted(QApplication::clipboard()->mimeData());
    if (!pasted.block.isEmpty()) {
        pasteBlock(target, pasted.block);
        return;
    }
    const QModelIndexList cells = GridSelection(tableView).visibleCells();
    if (cells.size() > 1) {
        pushUndoSnapshot(cells);
        // When the value is not marked exact, its text is trimmed before it goes into several
        // cells at once.
        writeCells(cells, pasted.exact ? pasted.value : QVariant(pasted.value.toString().trimmed()));
        return;
    }
    if (!target.isValid() || tableView->isRowHidden(target.row()))
        return;
    pushUndoSnapshot({target});
    writeCells({target}, pasted.value);
}

// Maps each block cell to the shown row its line falls on and to the target's column plus its
// column offset.
void DataTableViewer::pasteBlock(const QModelIndex& target, const QList<GridCellClipboard::Pasted::Cell>& block)
{
    if (!target.isValid() || tableView->isRowHidden(target.row()))
        return;
    // The block's lines go to the shown rows from the target's on, as the
    // grid shows them; what lies beyond the grid is left out.
    int lines = 0;
    // The number of lines is the highest line index plus one; lines with no cell still count as
    // rows.
    for (const GridCellClipboard::Pasted::Cell& cell : block)
        lines = std::max(lines, cell.line + 1);
    QList<int> rows;
    // For example, with the target on row 5, row 6 hidden and 3 lines, the rows are 5, 7 and 8;
    // the loop stops at the model's last row.
    for (int row = target.row(); row < model->rowCount() && rows.size() < lines; ++row) {
        if (!tableView->isRowHidden(row))
            rows.append(row);
    }
    QModelIndexList cells;
    QList<QVariant> values;
    for (const GridCellClipboard::Pasted::Cell& cell : block) {
        const int column = target.column() + cell.column;
        // A cell whose line has no row left, or whose column passes the last column, is dropped.
        if (cell.line >= rows.size() || column >= model->columnCount())
            continue;
        cells.append(model->index(rows.at(cell.line), column));
        values.append(cell.value);
    }
    // The snapshot covers only the cells that will actually be written.
    pushUndoSnapshot(cells);
    for (qsizetype i = 0; i < cells.size(); ++i)
        model->setData(cells.at(i), values.at(i), Qt::EditRole);
    tableView->viewport()->update();
    // For example, 6 pasted cells of which 4 fit gives "2 of the 6 pasted cells lie beyond the
    // grid and were left out." for 3000 ms.
    if (cells.size() < block.size()) {
        emit statusMessage(QStringLiteral("%1 of the %2 pasted cells lie beyond the grid and were left out.")
                               .arg(block.size() - cells.size())
                               .arg(block.size()),
                           3000);
    }
}

void DataTableViewer::recordCellEdit(const QModelIndex& index)
{
    // The first cell of multi-cell typing is part of that typing's step.
    if (multiEditActive && !multiEditIndexes.isEmpty() && index == multiEditIndexes.first())
        return;
    pushUndoSnapshot({index});
}

// Only one undo step is kept: each new snapshot replaces the last one and drops the redo step.
// Invalid indexes are skipped.
void DataTableViewer::pushUndoSnapshot(const QModelIndexList& indexes)
{
    undoStack.clear();
    redoStack.clear();
    for (const QModelIndex& index : indexes) {
        if (index.isValid())
            undoStack.append(undoEntryOf(index));
    }
}

DataTableViewer::CellUndoEntry DataTableViewer::undoEntryOf(const QModelIndex& index) const
{
    // A persistent index follows its cell through row moves. Whether the model held an edit
    // decides how undo restores the cell: it writes the old value back, or reverts the cell to its
    // loaded state.
    return {QPersistentModelIndex(index), index.data(Qt::EditRole), model->holdsEdit(index)};
}

void DataTableViewer::restoreCells(const QList<CellUndoEntry>& entries)
{
    // A cell whose persistent index has become invalid is skipped.
    for (const CellUndoEntry& entry : entries) {
        if (!entry.index.isValid())
            continue;
        if (entry.edited)
            model->setData(entry.index, entry.value, Qt::EditRole);
        else
            model->revertCell(entry.index);
    }
    tableView->viewport()->update();
}

void DataTableViewer::undoLastEdit()
{
    if (undoStack.isEmpty())
        return;
    // A cell whose row has left the grid (a discarded or saved new row) is
    // passed over: writing it would bring the row back.
    redoStack.clear();
    // The cells' current values are captured as the redo step before the undo overwrites them. The
    // undo step itself is kept.
    for (const CellUndoEntry& entry : std::as_const(undoStack)) {
        if (entry.index.isValid())
            redoStack.append(undoEntryOf(entry.index));
    }
    restoreCells(undoStack);
    endMultiEdit();
}

// Restores the redo snapshot once and then drops it; the undo step is left as it is.
void DataTableViewer::redoLastEdit()
{
    if (redoStack.isEmpty())
        return;
    restoreCells(redoStack);
    redoStack.clear();
}

// Writes one value into every valid index, then repaints the viewport once.
void DataTableViewer::writeCells(const QModelIndexList& indexes, const QVariant& value)
{
    for (const QModelIndex& index : indexes) {
        if (index.isValid())
            model->setData(index, value, Qt::EditRole);
    }
    tableView->viewport()->update();
}

// Requires a non-empty list, since it reads the first entry. The typed character goes into every
// cell at once, and the current index moves to the first cell without changing the selection.
void DataTableViewer::startMultiEdit(const QModelIndexList& indexes, const QString& text)
{
    pushUndoSnapshot(indexes);
    multiEditIndexes = indexes;
    multiEditActive = true;
    writeCells(indexes, text);
    const QModelIndex first = indexes.first();
    tableView->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    // The editor opens once this key press is over, on the first cell; the
    // other cells then follow what is typed there.
    QTimer::singleShot(0, this, [this] {
        if (!multiEditActive || multiEditIndexes.isEmpty())
            return;
        const QModelIndex cell = multiEditIndexes.first();
        tableView->edit(cell);
        // UniqueConnection keeps the same editor from being connected twice.
        if (auto* editor = qobject_cast<QLineEdit*>(tableView->indexWidget(cell))) {
            connect(editor, &QLineEdit::textChanged, this, &DataTableViewer::followMultiEditText,
                    Qt::UniqueConnection);
        }
    });
}

// Copies the first cell's editor text into every other cell of the typing.
void DataTableViewer::followMultiEditText(const QString& text)
{
    if (!multiEditActive || multiEditIndexes.isEmpty())
        return;
    writeCells(multiEditIndexes.mid(1), text);
}

void DataTableViewer::endMultiEdit()
{
    multiEditActive = false;
    multiEditIndexes.clear();
}

// Returns true when the key was handled and must not reach the view. Undo and Redo fall through to
// the view when there is no step for them.
bool DataTableViewer::handleGridKey(QKeyEvent* event)
{
    const QModelIndexList selected = GridSelection(tableView).visibleCells();

    if (event->matches(QKeySequence::Undo) && !undoStack.isEmpty()) {
        undoLastEdit();
        return true;
    }
    if (event->matches(QKeySequence::Redo) && !redoStack.isEmpty()) {
        redoLastEdit();
        return true;
    }
    // The keys do what the cell menu's entries that show them do.
    if (event->matches(QKeySequence::Copy)) {
        copySelectedCells();
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        pasteClipboard(tableView->currentIndex());
        return true;
    }
    const QString text = event->text();
    // Printable text without Ctrl or Alt counts as typing; Shift+a gives "A" and counts. With one
    // cell selected, typing falls through to the view's own editing.
    const bool typing = !text.isEmpty() && text.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (typing && selected.size() >= 2) {
        startMultiEdit(selected, text);
        return true;
    }
    const QModelIndex current = tableView->currentIndex();
    // Down on the last row of the last page appends a new row and keeps the column.
    if (event->key() == Qt::Key_Down && current.isValid() && current.row() + 1 == model->rowCount()
        && pager->onLastPage()) {
        model->addNewRow();
        tableView->setCurrentIndex(model->index(model->rowCount() - 1, current.column()));
        return true;
    }
    // A Return that the typing's open editor passed on ends nothing yet: the
    // editor hands its text over first, then closes and ends the typing.
    if (multiEditActive
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Tab)
        && !tableView->indexWidget(multiEditIndexes.first()))
        endMultiEdit();
    return false;
}

// Returns true to swallow an event; every other event is passed on to QWidget::eventFilter.
bool DataTableViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (!tableView || !model)
        return QWidget::eventFilter(watched, event);

    // Shift with the wheel scrolls sideways; with per-pixel scrolling, a delta of 120 moves the
    // horizontal bar 120 pixels toward its start.
    if (watched == tableView->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ShiftModifier) {
            // Some input stacks turn Shift with the wheel into a sideways delta.
            const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
            QScrollBar* bar = tableView->horizontalScrollBar();
            bar->setValue(bar->value() - delta);
            return true;
        }
    }
    if (watched == tableView && event->type() == QEvent::KeyPress && tableView->selectionModel()) {
        // Under the overlay the grid takes no keys: no selection moves, no
        // cell changes (the page under them is being replaced or written).
        if (isBusy()) {
            // While busy, every key but Tab and Backtab is swallowed.
            const int key = static_cast<QKeyEvent*>(event)->key();
            return key != Qt::Key_Tab && key != Qt::Key_Backtab;
        }
        return handleGridKey(static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}
