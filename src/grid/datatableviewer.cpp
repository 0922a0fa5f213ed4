#include "grid/datatableviewer.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"
#include "core/themecolors.h"
#include "core/themehelpers.h"
#include "core/thememanager.h"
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
#include "grid/programwrite.h"
#include "grid/tabledumprunner.h"
#include "grid/tabletruncation.h"
#include "grid/tablecolumnheader.h"
#include "grid/unsavededitstracker.h"
#include "sql/tableinitialload.h"
#include "transfer/exportdialog.h"
#include "transfer/importwizard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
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

const char* const toolbarIconFileProperty = "toolbarIconFile";
const char* const coloredToolbarIconProperty = "coloredToolbarIcon";
const char* const searchIconName = "dataTableSearchIcon";

const QStringList pageSizePresets = {QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("250"),
                                     QStringLiteral("500"), QStringLiteral("1000"), QStringLiteral("5000")};

} // namespace

DataTableViewer::DataTableViewer(const QString& database, const QString& table, DatabaseBridge* bridge,
                                 QWidget* parent)
    : QWidget(parent)
    , database(database)
    , table(table)
    , bridge(bridge)
{
    pager = new DataTablePager(bridge, database, table, this);
    pager->setLeaveCheck([this] { return resolveUnsavedEdits(UnsavedEditsQuestion::Moment::Reload); });
    connect(pager, &DataTablePager::pageRequested, this, &DataTableViewer::loadData);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, &DataTableViewer::reloadTheme);

    topBar = buildTopBar();
    layout->addWidget(topBar);

    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("dataTableView"));
    model = new EditableSqlModel(this);

    loadingOverlay = buildLoadingOverlay();
    applyLoadingOverlayStyle();

    tableView->setModel(model);
    auto* header = new TableColumnHeader(Qt::Horizontal, tableView);
    header->setMinimumSectionSize(48);
    header->setDefaultSectionSize(120);
    header->setStretchLastSection(false);
    // As the view's own header: a click on a section selects its column.
    header->setSectionsClickable(true);
    header->setHighlightSections(true);
    tableView->setHorizontalHeader(header);
    connect(header, &TableColumnHeader::menuButtonClicked, this, &DataTableViewer::showHeaderMenu);
    connect(searchEdit, &QLineEdit::textChanged, this, &DataTableViewer::filterRows);

    QHeaderView* rowHeader = tableView->verticalHeader();
    rowHeader->setSectionResizeMode(QHeaderView::Fixed);
    rowHeader->setMinimumSectionSize(22);
    rowHeader->setDefaultSectionSize(22);
    tableView->setWordWrap(false);
    rowHeader->setStyleSheet(gridVerticalHeaderStyleSheet());
    tableView->setAlternatingRowColors(false);
    tableView->setStyleSheet(gridTableStyleSheet(false));

    auto* delegate = new HighlightDelegate(this);
    delegate->setBeforeWrite([this](const QModelIndex& index) { recordCellEdit(index); });
    tableView->setItemDelegate(delegate);
    tableView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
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

    editsTracker = new UnsavedEditsTracker(model, this);
    connect(editsTracker, &UnsavedEditsTracker::unsavedEditsChanged, this, &DataTableViewer::modificationChanged);

    programWrite = new ProgramWrite(this);
    connect(programWrite, &ProgramWrite::slow, this, [this] {
        writeSlow = true;
        updateOverlay();
    });
    connect(programWrite, &ProgramWrite::waitChanged, this, &DataTableViewer::updateOverlay);

    recovery = new PageRecovery(bridge, this);
    connect(recovery, &PageRecovery::reloadPage, this, &DataTableViewer::loadData);
    connect(recovery, &PageRecovery::stillUnreachable, this, &DataTableViewer::updateOverlay);
    connect(recovery, &PageRecovery::gaveUp, this, [this](const QString& error) {
        updateOverlay();
        reportLoadFailure(error);
    });
}

DataTableViewer::~DataTableViewer() = default;

QToolButton* DataTableViewer::makeTopBarButton(const QString& label, const QString& iconFile)
{
    auto* button = new QToolButton;
    if (!label.isEmpty()) {
        button->setText(label);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    button->setProperty(toolbarIconFileProperty, iconFile);
    button->setProperty(coloredToolbarIconProperty, true);
    button->setIcon(hiDpiIcon(QStringLiteral(":/icons/") + iconFile, 16));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setStyleSheet(gridTopBarButtonStyleSheet());
    return button;
}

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
    QAction* searchIcon = searchEdit->addAction(themedIcon(QStringLiteral(":/icons/search.svg"), 16),
                                                QLineEdit::LeadingPosition);
    searchIcon->setObjectName(QLatin1String(searchIconName));
    barLayout->addWidget(searchEdit);
    return bar;
}

QWidget* DataTableViewer::buildLoadingOverlay()
{
    auto* overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("loadingOverlay"));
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
    pager->setControls({{firstPageButton, previousPageButton, nextPageButton, lastPageButton}, pageEdit, pageSizeCombo});
    return bar;
}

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

void DataTableViewer::focusSearch()
{
    searchEdit->setFocus(Qt::ShortcutFocusReason);
    searchEdit->selectAll();
}

void DataTableViewer::onExportWizardClicked()
{
    ExportDialog dialog(database, table, bridge, this);
    dialog.exec();
}

void DataTableViewer::onImportWizardClicked()
{
    ImportWizard wizard(database, table, bridge, this);
    if (wizard.exec() != QDialog::Accepted)
        return;
    // The imported rows show at once, and are counted.
    startRowCount();
    loadData();
    emit tableMetadataChanged(database, table);
}

void DataTableViewer::dumpTable()
{
    if (findChild<TableDumpRunner*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* runner = new TableDumpRunner(database, table, bridge, this);
    connect(runner, &TableDumpRunner::statusMessage, this, &DataTableViewer::statusMessage);
    runner->start();
}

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

void DataTableViewer::resizeEvent(QResizeEvent* event)
{
    if (loadingOverlay->isVisible())
        positionLoadingOverlay();
    QWidget::resizeEvent(event);
}

void DataTableViewer::positionLoadingOverlay()
{
    if (!loadingOverlay || !tableView)
        return;
    loadingOverlay->setGeometry(tableView->geometry());
}

void DataTableViewer::showLoadingOverlay()
{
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

// ---- loading, paging and sorting ----

void DataTableViewer::startInitialLoad()
{
    if (!bridge || !tableView || !model)
        return;
    // The task outlives this call (and maybe the tab): it holds the bridge
    // until it has ended.
    DatabaseBridge::UseGuard use = bridge->acquireUse();
    if (!use)
        return;

    const int requestId = ++loadRequestId;
    setPageLoading(true);

    TableInitialLoadRequest request{pager->pageQuery()};
    // The count comes on its own: the first page never waits for it.
    request.countRows = false;

    // Two results: the first page as soon as it is read, then everything.
    auto* watcher = new QFutureWatcher<TableInitialLoadBundle>(this);
    initialLoad = watcher;
    initialLoadRequestId = requestId;
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher, requestId](int index) {
        if (index != 0 || watcher->future().resultCount() > 1 || requestId != loadRequestId || !model || !tableView)
            return;
        const TableInitialLoadBundle page = watcher->resultAt(0);
        if (!page.error.isEmpty())
            return; // the whole result tells it
        setPageLoading(false);
        applyFirstPage(page);
        pager->showCurrentPage();
        startRowCount();
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, requestId] {
        watcher->deleteLater();
        if (!model || !tableView)
            return;
        const TableInitialLoadBundle bundle = watcher->future().resultCount() > 0
                                                  ? watcher->future().results().constLast()
                                                  : TableInitialLoadBundle();
        if (watcher->future().resultCount() == 0 || !bundle.error.isEmpty()) {
            if (requestId == loadRequestId) {
                setPageLoading(false);
                if (!bundle.error.isEmpty())
                    reportLoadFailure(bundle.error);
            }
        } else {
            // The table's columns and key hold for every later page too.
            applyInitialLoad(bundle, requestId == loadRequestId);
        }
        // A save or delete that waited for the key goes on (or says why not).
        runAfterTableMetadata();
    });
    watcher->setFuture(QtConcurrent::run(
        backgroundTaskPool(), [use, request](QPromise<TableInitialLoadBundle>& promise) {
            TableInitialLoadBundle whole = loadTableInitial(use.bridge()->programSession(), request, [&promise](const QueryResult& page) {
                TableInitialLoadBundle first;
                first.columnNames = page.columns;
                first.columnKinds = page.columnKinds;
                first.rows = page.rows;
                promise.addResult(std::move(first));
            });
            promise.addResult(std::move(whole));
        }));
}

void DataTableViewer::applyFirstPage(const TableInitialLoadBundle& page)
{
    if (model->columnCount() == 0)
        model->setHeaders(page.columnNames);
    QueryResult result;
    result.columns = page.columnNames;
    result.columnKinds = page.columnKinds;
    result.rows = page.rows;
    applyPageResult(result);
}

void DataTableViewer::applyInitialLoad(const TableInitialLoadBundle& bundle, bool pageCurrent)
{
    if (tableMetadataLoaded)
        return;
    tableMetadataLoaded = true;
    if (model->columnCount() == 0) {
        // The first page's own result never came: this one carries it.
        applyFirstPage(bundle);
        pager->showCurrentPage();
        setPageLoading(false);
        startRowCount();
    }
    columnTypes.clear();
    for (int i = 0; i < bundle.columnNames.size(); ++i)
        columnTypes.append({i < bundle.columnTypes.size() ? bundle.columnTypes.at(i) : QString()});
    refreshHeaderInfo();
    adjustColumnWidths();

    primaryKeys = bundle.primaryKeyColumns;
    hiddenKeyColumns = bundle.hiddenKeyColumns;
    autoIncrementColumns = bundle.autoIncrementColumns;
    tableEngine = bundle.transactional ? GridChangeWriter::Engine::Transactional
                                       : GridChangeWriter::Engine::NonTransactional;
    if (bundle.totalRowCount >= 0)
        pager->setTotalRows(bundle.totalRowCount);

    // Rows matched by values read beside the page (a TIMESTAMP key's
    // instant, a FLOAT's stored value): the rows shown get them when they
    // are those read again with them, or are replaced while nothing was
    // edited. The load reads the key's; a FLOAT outside the key is read
    // here once more.
    const GridRowLocator locator(primaryKeys, *model);
    if (locator.exactValueExpressions().size() > locator.keyExactValueCount()) {
        readExactValues();
    } else if (!bundle.exactKeyValues.isEmpty() && !model->attachExactValues(bundle.rows, bundle.exactKeyValues)
               && pageCurrent && !model->hasChanges()) {
        QueryResult page;
        page.columns = bundle.columnNames;
        page.columnKinds = bundle.columnKinds;
        page.rows = bundle.rows;
        applyPageResult(page);
        model->setExactValues(bundle.exactKeyValues);
    }
}

void DataTableViewer::readExactValues()
{
    if (!bridge)
        return;
    int exactValueCount = 0;
    const QString sql = pageQuery(&exactValueCount);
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
            if (!model->attachExactValues(result.rows, exact) && !model->hasChanges()) {
                applyPageResult(result);
                model->setExactValues(exact);
            }
        }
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
    afterTableMetadata = std::move(retry);
    updateOverlay();
    return false;
}

void DataTableViewer::runAfterTableMetadata()
{
    if (!afterTableMetadata || exactValuesLoad)
        return;
    const std::function<void()> action = std::exchange(afterTableMetadata, nullptr);
    updateOverlay();
    action();
}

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
        reloadAfterWrite = true;
        return;
    }
    const int requestId = ++loadRequestId;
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
        if (!result.error.isEmpty()) {
            // While the connection is awaited, a failure is no news.
            if (recovery->isWaiting())
                recovery->pageFailed(result.error);
            else
                reportLoadFailure(result.error);
            return;
        }
        const QList<QVariantList> exact = GridRowLocator::takeExactValues(result, exactValueCount);
        applyPageResult(result);
        model->setExactValues(exact);
        emit queryExecuted(sql);
        pager->showCurrentPage();
        if (recovery->isWaiting()) {
            recovery->pageLoaded();
            updateOverlay();
            emit statusMessage(QStringLiteral("The connection is back: the page shows what the server holds."), 3000);
        }
    });
    watcher->setFuture(bridge->executeNativeQuery(sql));
}

void DataTableViewer::applyPageResult(const QueryResult& result)
{
    if (!model || !tableView)
        return;
    if (model->columnCount() == 0 && !result.columns.isEmpty()) {
        model->setHeaders(result.columns);
        refreshHeaderInfo();
    }
    model->setColumnKinds(result.columnKinds);
    model->setRows(result.rows);
    ++pageSerial;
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
    auto* header = tableView ? qobject_cast<TableColumnHeader*>(tableView->horizontalHeader()) : nullptr;
    if (!header || !model)
        return;
    header->columnInfo.clear();
    for (int i = 0; i < model->columnCount(); ++i) {
        TableColumnHeader::ColumnHeaderInfo info;
        info.name = model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        info.type = i < columnTypes.size() ? columnTypes.at(i).columnType : QString();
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
    QFont font = tableView->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    auto* header = qobject_cast<TableColumnHeader*>(tableView->horizontalHeader());
    for (int i = 0; i < model->columnCount(); ++i) {
        QString type;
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
    pager->refresh();
}

bool DataTableViewer::hasUnsavedEdits() const
{
    return editsTracker->hasUnsavedEdits();
}

bool DataTableViewer::resolveUnsavedEdits(UnsavedEditsQuestion::Moment moment)
{
    const QPointer<DataTableViewer> self(this);
    if (isWriting()) {
        // What is left to lose is known once the write has ended.
        if (moment != UnsavedEditsQuestion::Moment::Close) {
            refuseWhileBusy();
            return false;
        }
        waitForWrite();
        if (!self)
            return false;
    }
    commitOpenEditor();
    if (!hasUnsavedEdits())
        return true;
    const QMessageBox::StandardButton answer = UnsavedEditsQuestion::ask(this, table, moment);
    if (!self)
        return false;
    if (answer == QMessageBox::Discard) {
        model->discardChanges();
        return true;
    }
    if (answer != QMessageBox::Save)
        return false;
    // A failed save keeps the edits, and the action does not go on.
    return saveAndWait() && self && !model->hasChanges();
}

void DataTableViewer::commitOpenEditor()
{
    QWidget* focus = QApplication::focusWidget();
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
        menu.addAction(type)->setEnabled(false);
    }

    const QPointer<DataTableViewer> self(this);
    QAction* chosen = menu.exec(globalPos);
    if (!self || !chosen)
        return;
    if ((chosen == ascending || chosen == descending || chosen == removeSorts)
        && !resolveUnsavedEdits(UnsavedEditsQuestion::Moment::Reload))
        return;
    if (chosen == ascending || chosen == descending) {
        pager->sortBy(column, chosen == descending ? 1 : 0);
    } else if (chosen == removeSorts) {
        pager->sortBy(QString(), 0);
    } else {
        if (chosen == addFilter)
            searchEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    loadData();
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
        bool match = text.isEmpty();
        for (int column = 0; !match && column < columns; ++column)
            match = model->index(row, column).data(Qt::DisplayRole).toString().contains(text, Qt::CaseInsensitive);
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
    const int column = pager->sortEnabled() && !pager->sortColumn().isEmpty()
                           ? int(model->headers().indexOf(pager->sortColumn()))
                           : -1;
    header->setSortMark(column, pager->sortOrder() != 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void DataTableViewer::highlightMatches(const QString& text)
{
    if (auto* delegate = dynamic_cast<HighlightDelegate*>(tableView->itemDelegate()))
        delegate->setFilterText(text);
    tableView->viewport()->update();
}

// ---- the row count ----

void DataTableViewer::startRowCount()
{
    pager->startRowCount();
}

// ---- saving, deleting and truncating ----

void DataTableViewer::saveChanges()
{
    startSave({});
}

GridChangeWriter DataTableViewer::changeWriter() const
{
    return GridChangeWriter(bridge, database, table, primaryKeys, autoIncrementColumns, tableEngine);
}

void DataTableViewer::startSave(std::function<void(bool saved)> done)
{
    const auto finish = [done](bool saved) {
        if (done)
            done(saved);
    };
    // An open cell editor hands its text to the model when it loses the focus.
    commitOpenEditor();
    if (refuseWhileBusy())
        return finish(false);
    if (!model->hasChanges())
        return finish(true);
    if (!tableMetadataReady([this, done] { startSave(done); }))
        return;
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

    const bool rowsAdded = !model->newRows().isEmpty();
    GridChangeWriter::PlannedUnit unit;
    QString failure;
    if (!changeWriter().planSaveUnit(*model, &unit, &failure)) {
        QMessageBox::critical(this, QStringLiteral("Save Error"), failure);
        return finish(false);
    }
    const int plannedPage = pageSerial;
    // Nothing to send opens no transaction.
    if (unit.statements.isEmpty()) {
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
        done(false);
        return;
    }
    if (!outcome.ok) {
        if (plannedPage == pageSerial)
            dropKeptRows(unit, outcome);
        if (GridWriteFeedback::showFailure(this, QStringLiteral("Save Error"), outcome)
                == GridWriteFeedback::Next::DiscardAndReload
            && self) {
            model->discardChanges();
            if (outcome.outcomeUnknown)
                reloadWhenConnectionBack();
            else
                loadData();
        }
        done(false);
        return;
    }
    model->commitPendingEdits();
    noteSaved(rowsAdded);
    if (GridWriteFeedback::hasWarnings(outcome)) {
        emit statusMessage(GridWriteFeedback::successText(outcome, QStringLiteral("Changes saved with warnings.")),
                           3000);
        GridWriteFeedback::showWarnings(this, outcome, false);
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

void DataTableViewer::dropKeptRows(const GridChangeWriter::PlannedUnit& unit, const GridChangeWriter::Outcome& outcome)
{
    using State = GridChangeWriter::RowState;
    using Kind = GridChangeWriter::Planned::Kind;
    QList<int> insertedRows;
    bool dropped = false;
    for (qsizetype i = 0; i < outcome.rows.size() && i < unit.planned.size(); ++i) {
        const GridChangeWriter::Planned& plan = unit.planned.at(i);
        const State state = outcome.rows.at(i).state;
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
        dropped = true;
    }
    // Highest first, so that no row still to go moves up.
    std::sort(insertedRows.begin(), insertedRows.end(), std::greater<int>());
    for (int row : std::as_const(insertedRows))
        model->removeNewRow(row);
    if (dropped)
        noteSaved(!insertedRows.isEmpty());
    tableView->viewport()->update();
}

bool DataTableViewer::saveAndWait()
{
    const QPointer<DataTableViewer> self(this);
    bool ended = false;
    bool saved = false;
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    startSave([&ended, &saved, &loop](bool ok) {
        ended = true;
        saved = ok;
        loop.quit();
    });
    if (!ended)
        loop.exec();
    return self && saved;
}

void DataTableViewer::waitForWrite()
{
    if (!isWriting())
        return;
    QEventLoop loop;
    connect(this, &DataTableViewer::writeEnded, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}

void DataTableViewer::runWrite(const QString& label, std::function<GridChangeWriter::SentUnit(ServerSession*)> work,
                               std::function<void(const GridChangeWriter::SentUnit&)> onEnd)
{
    writeState = WriteState::Running;
    writeLabel = label;
    writeSlow = false;
    watchWrite(programWrite->start(bridge, std::move(work), GridChangeWriter::SentUnit()), std::move(onEnd));
}

void DataTableViewer::runUnit(const QString& label, const GridChangeWriter::PlannedUnit& unit,
                              std::function<void(const GridChangeWriter::SentUnit&)> onEnd)
{
    writeState = WriteState::Running;
    writeLabel = label;
    writeSlow = false;
    const GridChangeWriter writer = changeWriter();
    watchWrite(programWrite->start(
                   bridge, [writer, unit](ServerSession* session) { return writer.sendUnit(session, unit); },
                   [writer, unit](ServerSession* session, GridChangeWriter::SentUnit& sent) {
                       writer.readBack(session, unit, &sent);
                   },
                   GridChangeWriter::SentUnit()),
               std::move(onEnd));
}

void DataTableViewer::watchWrite(const QFuture<GridChangeWriter::SentUnit>& future,
                                 std::function<void(const GridChangeWriter::SentUnit&)> onEnd)
{
    updateOverlay();
    auto* watcher = new QFutureWatcher<GridChangeWriter::SentUnit>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, onEnd = std::move(onEnd)] {
        watcher->deleteLater();
        const QPointer<DataTableViewer> self(this);
        const GridChangeWriter::SentUnit result = watcher->result();
        // Page loads asked for meanwhile happen now; the end's own reload
        // replaces them.
        writeState = WriteState::Ending;
        writeSlow = false;
        const bool reload = std::exchange(reloadAfterWrite, false);
        updateOverlay();
        const std::function<void(const GridChangeWriter::SentUnit&)> end = onEnd;
        end(result);
        if (!self)
            return;
        writeState = WriteState::None;
        if (reload && !pageLoading)
            loadData();
        updateOverlay();
        emit writeEnded();
    });
    watcher->setFuture(future);
}

void DataTableViewer::stopWrite()
{
    if (writeState != WriteState::Running)
        return;
    programWrite->stop();
    updateOverlay();
}

bool DataTableViewer::reportStopped(const WriteUnitResult& result, const QString& what)
{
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
    QString title = what;
    title[0] = title.at(0).toUpper();
    QMessageBox::information(this, title + QStringLiteral(" Stopped"), text);
    return true;
}

void DataTableViewer::reloadWhenConnectionBack()
{
    emit statusMessage(QStringLiteral("The connection was lost: the page is read again once the connection is "
                                      "back."),
                       0);
    recovery->start();
    updateOverlay();
}

bool DataTableViewer::isBusy() const
{
    return pageLoading || isWriting() || recovery->isWaiting() || afterTableMetadata;
}

bool DataTableViewer::refuseWhileBusy()
{
    if (!isBusy())
        return false;
    QString reason;
    if (isWriting())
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
    stopWriteButton->setVisible(writing && writeSlow);
    stopWriteButton->setEnabled(writing && !programWrite->stopRequested());
    if (text.isEmpty()) {
        hideLoadingOverlay();
        return;
    }
    loaderLabel->setText(text);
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
    if (rows.isEmpty())
        return;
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
    QString failure;
    if (!changeWriter().planDeleteUnit(*model, rows, &unit, &failure)) {
        QMessageBox::critical(this, QStringLiteral("Delete Error"), failure);
        return;
    }
    const int plannedPage = pageSerial;

    const QPointer<DataTableViewer> self(this);
    const QString question = rows.size() == 1
        ? QStringLiteral("Are you sure you want to delete 1 record?")
        : QStringLiteral("Are you sure you want to delete %1 records?").arg(rows.size());
    if (QMessageBox::question(this, QStringLiteral("Confirm Delete"), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No)
            != QMessageBox::Yes
        || !self)
        return;

    const int chosen = int(rows.size());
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
    if (!outcome.ok) {
        if (GridWriteFeedback::showFailure(this, QStringLiteral("Delete Error"), outcome)
                == GridWriteFeedback::Next::DiscardAndReload
            && self) {
            model->discardChanges();
            if (outcome.outcomeUnknown)
                reloadWhenConnectionBack();
            else
                loadData();
        }
        return;
    }
    // New rows were never on the server: they go once the rest went, unless
    // another page took them already.
    if (plannedPage == pageSerial) {
        for (int row : unit.newRows)
            model->removeNewRow(row);
    }
    if (outcome.deleted > 0) {
        emit statusMessage(GridWriteFeedback::successText(outcome, chosenRows == 1
                                                                       ? QStringLiteral("1 record deleted.")
                                                                       : QStringLiteral("%1 records deleted.")
                                                                             .arg(chosenRows)),
                           3000);
    }
    startRowCount();
    if (GridWriteFeedback::hasWarnings(outcome)) {
        GridWriteFeedback::showWarnings(this, outcome, true);
        if (!self)
            return;
    }
    loadData();
}

void DataTableViewer::truncateTable()
{
    if (refuseWhileBusy())
        return;
    const QPointer<DataTableViewer> self(this);
    if (!TableTruncation::confirm(this, table) || !self)
        return;
    runWrite(QStringLiteral("Truncating table..."),
             [database = database, table = table](ServerSession* session) {
                 return GridChangeWriter::SentUnit{TableTruncation::send(session, database, table), {}};
             },
             [this](const GridChangeWriter::SentUnit& sent) {
                 const WriteUnitResult& result = sent.result;
                 const QPointer<DataTableViewer> self(this);
                 if (reportStopped(result, QStringLiteral("truncate")) || !TableTruncation::report(this, result)
                     || !self)
                     return;
                 emit statusMessage(QStringLiteral("Table truncated successfully."), 3000);
                 startRowCount();
                 loadData();
                 emit tableMetadataChanged(database, table);
             });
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
    const QModelIndex index = tableView->indexAt(pos);

    QMenu menu(this);
    menu.setStyleSheet(gridCellMenuStyleSheet());
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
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
    if (QMimeData* cells = GridCellClipboard::copy(GridSelection(tableView).visibleCells()))
        QApplication::clipboard()->setMimeData(cells);
}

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
        writeCells(cells, pasted.exact ? pasted.value : QVariant(pasted.value.toString().trimmed()));
        return;
    }
    if (!target.isValid() || tableView->isRowHidden(target.row()))
        return;
    pushUndoSnapshot({target});
    writeCells({target}, pasted.value);
}

void DataTableViewer::pasteBlock(const QModelIndex& target, const QList<GridCellClipboard::Pasted::Cell>& block)
{
    if (!target.isValid() || tableView->isRowHidden(target.row()))
        return;
    // The block's lines go to the shown rows from the target's on, as the
    // grid shows them; what lies beyond the grid is left out.
    int lines = 0;
    for (const GridCellClipboard::Pasted::Cell& cell : block)
        lines = std::max(lines, cell.line + 1);
    QList<int> rows;
    for (int row = target.row(); row < model->rowCount() && rows.size() < lines; ++row) {
        if (!tableView->isRowHidden(row))
            rows.append(row);
    }
    QModelIndexList cells;
    QList<QVariant> values;
    for (const GridCellClipboard::Pasted::Cell& cell : block) {
        const int column = target.column() + cell.column;
        if (cell.line >= rows.size() || column >= model->columnCount())
            continue;
        cells.append(model->index(rows.at(cell.line), column));
        values.append(cell.value);
    }
    pushUndoSnapshot(cells);
    for (qsizetype i = 0; i < cells.size(); ++i)
        model->setData(cells.at(i), values.at(i), Qt::EditRole);
    tableView->viewport()->update();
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

void DataTableViewer::pushUndoSnapshot(const QModelIndexList& indexes)
{
    undoStack.clear();
    redoStack.clear();
    for (const QModelIndex& index : indexes) {
        if (index.isValid())
            undoStack.append({QPersistentModelIndex(index), index.data(Qt::EditRole)});
    }
}

void DataTableViewer::undoLastEdit()
{
    if (undoStack.isEmpty())
        return;
    // A cell whose row has left the grid (a discarded or saved new row) is
    // passed over: writing it would bring the row back.
    redoStack.clear();
    for (const CellUndoEntry& entry : std::as_const(undoStack)) {
        if (entry.index.isValid())
            redoStack.append({entry.index, entry.index.data(Qt::EditRole)});
    }
    for (const CellUndoEntry& entry : std::as_const(undoStack)) {
        if (entry.index.isValid())
            model->setData(entry.index, entry.value, Qt::EditRole);
    }
    tableView->viewport()->update();
    endMultiEdit();
}

void DataTableViewer::redoLastEdit()
{
    if (redoStack.isEmpty())
        return;
    for (const CellUndoEntry& entry : std::as_const(redoStack)) {
        if (entry.index.isValid())
            model->setData(entry.index, entry.value, Qt::EditRole);
    }
    tableView->viewport()->update();
    redoStack.clear();
}

void DataTableViewer::writeCells(const QModelIndexList& indexes, const QVariant& value)
{
    for (const QModelIndex& index : indexes) {
        if (index.isValid())
            model->setData(index, value, Qt::EditRole);
    }
    tableView->viewport()->update();
}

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
        if (auto* editor = qobject_cast<QLineEdit*>(tableView->indexWidget(cell))) {
            connect(editor, &QLineEdit::textChanged, this, &DataTableViewer::followMultiEditText,
                    Qt::UniqueConnection);
        }
    });
}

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
    const bool typing = !text.isEmpty() && text.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (typing && selected.size() >= 2) {
        startMultiEdit(selected, text);
        return true;
    }
    const QModelIndex current = tableView->currentIndex();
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

bool DataTableViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (!tableView || !model)
        return QWidget::eventFilter(watched, event);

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
            const int key = static_cast<QKeyEvent*>(event)->key();
            return key != Qt::Key_Tab && key != Qt::Key_Backtab;
        }
        return handleGridKey(static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}
