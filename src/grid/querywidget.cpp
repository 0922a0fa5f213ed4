/*
 * Builds and drives a query tab: a top bar that picks connection and database and runs, stops or
 * explains, an editor whose completer is fed with keywords, tables and columns, a result area
 * (grid, message log, summary) kept hidden until a run opens it, and a bottom bar with export and
 * paging controls. Database, table and column lists come back through QFutureWatchers, each tagged
 * with a request serial, and an answer is dropped when a newer request went out. While idle, the
 * result area is styled, laid out and painted once, and it is put back in that place when opened.
 * Paging is handed to QueryResultPager, whose pageRequested starts loadLaterPage.
 */
#include "grid/querywidget.h"

#include "core/countedtext.h"
#include "core/databasebridge.h"
#include "grid/columnvaluewidth.h"
#include "grid/enabledlookwarmup.h"
#include "grid/hiddenpanewarmup.h"
#include "grid/kepthintscrollbar.h"
#include "grid/opaquebar.h"
#include "grid/queryfile.h"
#include "grid/queryresultmodel.h"
#include "grid/resultcelldelegate.h"
#include "grid/queryresultpager.h"
#include "grid/querystatements.h"
#include "grid/querywidgetstyle.h"
#include "grid/resultheaderview.h"
#include "grid/sqlcodeeditor.h"
#include "sqltext/sqlquoting.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QCompleter>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShortcut>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The words every completion list starts with, before the tables.
const QStringList& completionKeywords()
{
    // Built once on first call; setCompletionWords adds the table names and sorts the whole list,
    // so the order written here does not matter.
    static const QStringList words{
        QStringLiteral("SELECT"),   QStringLiteral("FROM"),     QStringLiteral("WHERE"),  QStringLiteral("INSERT"),
        QStringLiteral("UPDATE"),   QStringLiteral("DELETE"),   QStringLiteral("DROP"),   QStringLiteral("CREATE"),
        QStringLiteral("TABLE"),    QStringLiteral("DATABASE"), QStringLiteral("INDEX"),  QStringLiteral("ALTER"),
        QStringLiteral("JOIN"),     QStringLiteral("LEFT"),     QStringLiteral("RIGHT"),  QStringLiteral("INNER"),
        QStringLiteral("OUTER"),    QStringLiteral("ON"),       QStringLiteral("AND"),    QStringLiteral("OR"),
        QStringLiteral("NOT"),      QStringLiteral("NULL"),     QStringLiteral("ORDER"),  QStringLiteral("BY"),
        QStringLiteral("GROUP"),    QStringLiteral("LIMIT"),    QStringLiteral("HAVING"), QStringLiteral("UNION"),
        QStringLiteral("VALUES"),   QStringLiteral("SET"),      QStringLiteral("INTO"),   QStringLiteral("AS"),
        QStringLiteral("DISTINCT"), QStringLiteral("LIKE"),     QStringLiteral("COUNT"),  QStringLiteral("SUM"),
        QStringLiteral("AVG"),      QStringLiteral("MIN"),      QStringLiteral("MAX"),    QStringLiteral("CONCAT"),
        QStringLiteral("IFNULL"),   QStringLiteral("COALESCE"), QStringLiteral("NOW"),    QStringLiteral("DATE"),
    };
    return words;
}

// Stored under Qt::UserRole on the items loadColumnNames adds, which tells column items apart from
// keywords and tables in the completion model.
const QString columnMarker = QStringLiteral("column");
// A non-empty text sits beside the icon; an empty text gives an icon-only button, as for Stop and
// the pager's buttons.
QToolButton* makeToolButton(const QString& iconPath, const QString& text, const QString& objectName,
                            QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(iconPath));
    if (!text.isEmpty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return button;
}

// The line edit is read-only, so the name can't be typed; eventFilter turns a press on it into the
// popup.
QComboBox* makeSelectorCombo(const QString& objectName, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setFixedSize(160, 26);
    combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    combo->setEditable(true);
    combo->lineEdit()->setReadOnly(true);
    combo->setIconSize(QSize(12, 12));
    return combo;
}

// One layout serves the Message tab and the Summary page's tree; prepareResultArea clears both
// after a single appendLog.
QTreeWidget* makeLogTree(const QString& objectName, QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(objectName);
    tree->setHeaderLabels({QStringLiteral("Query"), QStringLiteral("Message"), QStringLiteral("Query Time"),
                           QStringLiteral("Fetch Time")});
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setAlternatingRowColors(false);
    tree->setColumnWidth(0, 400);
    return tree;
}

} // namespace

QueryWidget::QueryWidget(DatabaseBridge* bridge, const QString& connectionName,
                         const QMap<QString, DatabaseBridge*>& connections, const QString& database,
                         const QStringList& openDatabases, QWidget* parent)
    : QWidget(parent)
    , bridge(bridge)
    , connectionName(connectionName)
    , currentDatabase(database)
    , openDatabases(openDatabases)
{
    // The map is copied entry by entry into the member, which setConnections later rebuilds the
    // same way.
    for (auto it = connections.cbegin(); it != connections.cend(); ++it)
        this->connections.insert(it.key(), it.value());
    // Made before setupUi, because setupBottomBar reads its page size into the combo and hands it
    // the bottom bar's controls.
    pager = new QueryResultPager(this);
    connect(pager, &QueryResultPager::pageRequested, this, &QueryWidget::loadLaterPage);

    setupUi();
    setupCompleter();

    auto* runShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Return")), this);
    runShortcut->setContext(Qt::WindowShortcut);
    connect(runShortcut, &QShortcut::activated, this, &QueryWidget::runQuery);
    auto* saveShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this);
    saveShortcut->setContext(Qt::WindowShortcut);
    connect(saveShortcut, &QShortcut::activated, this, &QueryWidget::saveToFile);

    // Single-shot, 100 ms; its timeout opens the result area, and openResultArea stops it when the
    // area is opened first by another path.
    resultAreaOpening = new QTimer(this);
    resultAreaOpening->setObjectName(QStringLiteral("resultAreaOpening"));
    resultAreaOpening->setSingleShot(true);
    resultAreaOpening->setInterval(100);
    connect(resultAreaOpening, &QTimer::timeout, this, &QueryWidget::openResultArea);
    executionTimer = new QTimer(this);
    connect(executionTimer, &QTimer::timeout, this, &QueryWidget::updateExecutionTime);
    ThemeManager::followTheme(this, [this] { reloadTheme(); });

    populateConnections();
    // Queued so that it runs once the loop turns; while the splitter is not yet visible it returns
    // before marking the area prepared, and showEvent queues it again.
    QTimer::singleShot(0, this, &QueryWidget::prepareResultArea);
}

namespace {

// A page of the kinds of value a result brings (whole numbers, text,
// decimals, floating point, times, bytes and NULL), for the warm-up of the
// result area: what it shows is never seen.
QueryResult warmUpPage()
{
    // Six columns and 20 rows; id is row * 1000003 (1000003 for row 1), measure is NULL on every
    // fourth row (4, 8, ...), and data is 12 bytes, each holding the row number.
    QueryResult page;
    page.columns = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("amount"),
                    QStringLiteral("measure"), QStringLiteral("created"), QStringLiteral("data")};
    for (int row = 1; row <= 20; ++row) {
        page.rows.append({qlonglong(row) * 1000003, QStringLiteral("value %1").arg(row),
                          QString::number(row * 12.5, 'f', 2), row % 4 ? QVariant(row / 3.0) : QVariant(),
                          QStringLiteral("2024-01-01 00:00:%1").arg(row, 2, 10, QLatin1Char('0')),
                          QByteArray(12, char(row))});
    }
    return page;
}

} // namespace

void QueryWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The result area's place is known once the tab is laid out.
    if (!resultAreaPrepared)
        QTimer::singleShot(0, this, &QueryWidget::prepareResultArea);
}

void QueryWidget::prepareResultArea()
{
    // The hidden result area is styled, laid out and painted once, and its
    // font's widths and glyphs read, while the tab is idle, not by the first
    // run, which would show its page only after that. A run shows the area
    // and leaves nothing to prepare.
    if (resultAreaPrepared || !resultTabs->isHidden())
        return;
    // These steps need no visible splitter; only the warm page below does, and it returns before
    // marking the area prepared.
    resultTabs->ensurePolished();
    ColumnValueWidth::prepareFor(resultsView);
    resultHeader->prepare();
    resultDelegate->prepare(resultsView->font());
    // The first local time read loads the time zone.
    clockText();
    // A hidden splitter leaves resultAreaPrepared false, so a later showEvent tries again and this
    // part runs then.
    if (!splitter->isVisible())
        return;
    // A page of the usual kinds of value is shown in it meanwhile, so that
    // the view's model, its header's sections, the column widths and the
    // cells' paint are set up once here too. Nothing of it reaches the
    // screen, and the view is empty again before the loop turns.
    const bool warmPage = !runningStatement && resultsView->model()->columnCount() == 0;
    if (warmPage)
        showRows(warmUpPage());
    HiddenPaneWarmup::prepare(splitter, resultTabs);
    if (warmPage) {
        // Emptied, the view would lose the scroll bar a page of some length
        // needs, and the first such page would lay the view out again.
        const bool barShown = resultsView->verticalScrollBar()->isVisibleTo(resultsView);
        if (barShown)
            resultsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        showRows(QueryResult());
        // Records that the bar was forced on; releaseResultsBar puts the policy back to as-needed
        // when the area opens.
        resultsBarHeld = barShown;
    }
    // The log's pages take a row and let it go, as a run's first row would
    // find them.
    if (!runningStatement && messageTree->topLevelItemCount() == 0) {
        // No statement is running and the log is empty here, so clearing both trees afterwards
        // removes nothing real.
        appendLog(u"SELECT 1", fetchedMessage(1), false, QStringLiteral("0.000s"));
        messageTree->clear();
        summaryTree->clear();
    }
    // So is the look a run gives the bars' controls (Stop, the pager's
    // buttons): the first run's start would otherwise paint it for the
    // first time while its answer waits.
    if (!runningStatement) {
        EnabledLookWarmup::prepare({topBar, bottomBar}, {stopButton, firstPageButton, previousPageButton,
                                                         nextPageButton, lastPageButton});
    }
    // The splitter's size and the pane's geometry now; openResultArea puts the pane back only
    // while the splitter still has this size.
    resultAreaPlace = {splitter->size(), resultTabs->geometry()};
    resultAreaPrepared = true;
}

void QueryWidget::openResultArea()
{
    // Opening by any path cancels a pending timeout, which would return at the isHidden() check
    // anyway.
    resultAreaOpening->stop();
    if (!resultTabs->isHidden())
        return;
    // Its place while hidden is lost to any layout of the tab meanwhile; it
    // goes back there, so that showing it resizes nothing it holds.
    if (resultAreaPrepared && splitter->size() == resultAreaPlace.splitterSize)
        resultTabs->setGeometry(resultAreaPlace.pane);
    resultTabs->show();
    // Shown without a page (a failure, an explain, a long wait): as empty.
    releaseResultsBar();
}

void QueryWidget::releaseResultsBar()
{
    if (!resultsBarHeld)
        return;
    resultsBarHeld = false;
    resultsView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Hidden, the view lays its bars out only when asked.
    if (!resultsView->isVisible()) {
        // Sent directly rather than posted, so the bars are laid out at once under the as-needed
        // policy.
        QEvent layout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(resultsView, &layout);
    }
}

QueryWidget::~QueryWidget()
{
    // A closed tab's statement goes no further on the server (its count is
    // stopped by the pager).
    if (runningStatement)
        runningStatement->stop();
}

void QueryWidget::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(setupTopBar());

    splitter = new QSplitter(Qt::Vertical, this);
    auto* editorPane = new QWidget(splitter);
    auto* editorLayout = new QVBoxLayout(editorPane);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editor = new SqlCodeEditor(editorPane);
    editor->setObjectName(QStringLiteral("queryEditor"));
    editorLayout->addWidget(editor);
    // onTextChanged marks the tab modified on its first edit after a load or save.
    connect(editor, &QPlainTextEdit::textChanged, this, &QueryWidget::onTextChanged);
    // Any word the completion model holds (keyword, table or column) is passed on as a table name
    // whose columns are then asked for.
    connect(editor, &SqlCodeEditor::completionInserted, this, [this](const QString& text) {
        if (isCompletionWord(text))
            loadColumnNames(text);
    });
    splitter->addWidget(editorPane);
    splitter->addWidget(setupResultArea());
    // Equal stretch factors: editor and result area share the splitter's spare height evenly.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    layout->addWidget(setupBottomBar());
    updatePager();
}

QWidget* QueryWidget::setupTopBar()
{
    topBar = new OpaqueBar(this);
    topBar->setObjectName(QStringLiteral("queryTopBar"));
    topBar->setFixedHeight(32);
    topBar->setStyleSheet(queryTopBarStyleSheet());
    auto* layout = new QHBoxLayout(topBar);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(8);

    connectionCombo = makeSelectorCombo(QStringLiteral("connectionCombo"), topBar);
    databaseCombo = makeSelectorCombo(QStringLiteral("databaseCombo"), topBar);
    for (QComboBox* combo : {connectionCombo, databaseCombo}) {
        // A press on either combo's line edit is caught by eventFilter and opens the list.
        combo->lineEdit()->installEventFilter(this);
        combo->setStyleSheet(queryComboStyleSheet());
        layout->addWidget(combo);
    }
    // activated is emitted only for a user's pick, so the setCurrentIndex calls in setConnections
    // and handleDatabasesListed do not re-enter these slots.
    connect(connectionCombo, &QComboBox::activated, this, &QueryWidget::onConnectionChanged);
    connect(databaseCombo, &QComboBox::activated, this, &QueryWidget::onDatabaseChanged);

    runButton = makeToolButton(QStringLiteral(":/icons/run.svg"), QStringLiteral(" Run"),
                               QStringLiteral("runButton"), topBar);
    runButton->setFixedHeight(26);
    runButton->setStyleSheet(queryActionButtonStyleSheet(runAccent));
    connect(runButton, &QToolButton::clicked, this, &QueryWidget::runQuery);
    layout->addWidget(runButton);

    stopButton = makeToolButton(QStringLiteral(":/icons/stop_red.svg"), QString(), QStringLiteral("stopButton"),
                                topBar);
    stopButton->setEnabled(false);
    stopButton->setFixedHeight(26);
    // Disabled, it looks the same under either sheet: it starts with the one
    // a run gives it, so that a tab's first run restyles nothing.
    stopButton->setStyleSheet(queryStopButtonRunningStyleSheet());
    connect(stopButton, &QToolButton::clicked, this, &QueryWidget::stopStatement);
    layout->addWidget(stopButton);

    explainButton = makeToolButton(QStringLiteral(":/icons/explain.svg"), QStringLiteral(" Explain"),
                                   QStringLiteral("explainButton"), topBar);
    explainButton->setFixedHeight(26);
    explainButton->setStyleSheet(queryActionButtonStyleSheet(explainAccent, QStringLiteral("margin-left: 5px; ")));
    connect(explainButton, &QToolButton::clicked, this, &QueryWidget::onExplainClicked);
    layout->addWidget(explainButton);
    layout->addStretch();
    return topBar;
}

QWidget* QueryWidget::setupResultArea()
{
    resultTabs = new QTabWidget(this);
    resultTabs->setObjectName(QStringLiteral("resultTabs"));
    resultTabs->setDocumentMode(true);
    resultTabs->setStyleSheet(queryResultTabsStyleSheet());

    resultsView = new QTableView(resultTabs);
    resultsView->setObjectName(QStringLiteral("resultsView"));
    resultsView->setAlternatingRowColors(false);
    resultsView->setShowGrid(true);
    resultHeader = new ResultHeaderView(resultsView);
    resultsView->setHorizontalHeader(resultHeader);
    resultsView->verticalHeader()->hide();
    // A page that needs a bar where the last did not lays both out again;
    // the hidden row header's bars are asked too.
    KeptHintScrollBar::fitTo(resultsView);
    KeptHintScrollBar::fitTo(resultsView->verticalHeader());
    resultsView->setWordWrap(false);
    resultDelegate = new ResultCellDelegate(resultsView);
    resultsView->setItemDelegate(resultDelegate);
    resultsView->setStyleSheet(queryResultsViewStyleSheet());
    // One model for every page: a page resets it (see showRows()).
    resultsView->setModel(new QueryResultModel({}, {}, this));
    resultTabs->addTab(resultsView, QStringLiteral("Results"));

    messageTree = makeLogTree(QStringLiteral("messageTree"), resultTabs);
    messageTree->setColumnWidth(1, 300);
    messageTree->setColumnWidth(2, 80);
    messageTree->setColumnWidth(3, 80);
    messageTree->setStyleSheet(queryMessageTreeStyleSheet());
    resultTabs->addTab(messageTree, QStringLiteral("Message"));

    summaryPage = new QWidget(resultTabs);
    summaryPage->setStyleSheet(querySummaryPageStyleSheet());
    auto* summaryLayout = new QVBoxLayout(summaryPage);
    summaryLayout->setContentsMargins(15, 15, 15, 15);
    summaryLayout->setSpacing(15);
    auto* counters = new QGridLayout;
    counters->setContentsMargins(0, 0, 0, 0);
    counters->setHorizontalSpacing(40);
    counters->setVerticalSpacing(5);
    counters->setColumnStretch(4, 1);
    // Captions are kept in summaryCaptions for reloadTheme; the value label is returned so that
    // each counter's field can be set later.
    const auto addCounter = [&](int row, int column, const QString& caption, const QString& initial) {
        auto* captionLabel = new QLabel(caption, summaryPage);
        captionLabel->setStyleSheet(querySummaryCaptionStyleSheet());
        summaryCaptions.append(captionLabel);
        auto* value = new QLabel(initial, summaryPage);
        value->setStyleSheet(querySummaryValueStyleSheet());
        counters->addWidget(captionLabel, row, column);
        counters->addWidget(value, row, column + 1);
        return value;
    };
    processedValue = addCounter(0, 0, QStringLiteral("Processed Query:"), QStringLiteral("0"));
    startTimeValue = addCounter(0, 2, QStringLiteral("Start Time:"), QStringLiteral("-"));
    successValue = addCounter(1, 0, QStringLiteral("Success:"), QStringLiteral("0"));
    endTimeValue = addCounter(1, 2, QStringLiteral("End Time:"), QStringLiteral("-"));
    errorValue = addCounter(2, 0, QStringLiteral("Error:"), QStringLiteral("0"));
    elapsedValue = addCounter(2, 2, QStringLiteral("Elapsed Time:"), QStringLiteral("-"));
    for (QLabel* value : {processedValue, startTimeValue, successValue, endTimeValue, errorValue, elapsedValue})
        value->setObjectName(QStringLiteral("summaryValue"));
    summaryLayout->addLayout(counters);
    summaryTree = makeLogTree(QStringLiteral("summaryTree"), summaryPage);
    summaryTree->setStyleSheet(querySummaryTreeStyleSheet());
    summaryLayout->addWidget(summaryTree, 1);
    resultTabs->addTab(summaryPage, QStringLiteral("Summary"));

    // Stays hidden until openResultArea; prepareResultArea does its work on it while it is hidden.
    resultTabs->hide();
    return resultTabs;
}

QWidget* QueryWidget::setupBottomBar()
{
    bottomBar = new OpaqueBar(this);
    bottomBar->setObjectName(QStringLiteral("queryBottomBar"));
    bottomBar->setFixedHeight(28);
    bottomBar->setStyleSheet(queryBottomBarStyleSheet());
    auto* layout = new QHBoxLayout(bottomBar);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(4);

    exportButton = makeToolButton(QStringLiteral(":/icons/export_dark.svg"), QStringLiteral(" Export Wizard"),
                                  QStringLiteral("exportButton"), bottomBar);
    exportButton->setCursor(Qt::PointingHandCursor);
    exportButton->setStyleSheet(queryExportButtonStyleSheet());
    connect(exportButton, &QToolButton::clicked, this, &QueryWidget::openExportWizard);
    layout->addWidget(exportButton);

    timeLabel = new QLabel(bottomBar);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    timeLabel->setStyleSheet(queryTimeLabelStyleSheet());
    layout->addWidget(timeLabel);
    layout->addStretch();

    const auto addPagerButton = [&](const QString& iconPath, const QString& objectName) {
        QToolButton* button = makeToolButton(iconPath, QString(), objectName, bottomBar);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(queryNavigationButtonStyleSheet());
        layout->addWidget(button);
        return button;
    };
    firstPageButton = addPagerButton(QStringLiteral(":/icons/first.svg"), QStringLiteral("firstPageButton"));
    previousPageButton =
        addPagerButton(QStringLiteral(":/icons/chevron_left_dark.svg"), QStringLiteral("previousPageButton"));
    pageLabel = new QLabel(QStringLiteral("Page 1"), bottomBar);
    pageLabel->setObjectName(QStringLiteral("pageLabel"));
    pageLabel->setStyleSheet(queryPageLabelStyleSheet());
    layout->addWidget(pageLabel);
    nextPageButton =
        addPagerButton(QStringLiteral(":/icons/chevron_right_dark.svg"), QStringLiteral("nextPageButton"));
    lastPageButton = addPagerButton(QStringLiteral(":/icons/last.svg"), QStringLiteral("lastPageButton"));
    lastPageButton->setEnabled(false);

    limitLabel = new QLabel(QStringLiteral("Limit:"), bottomBar);
    limitLabel->setStyleSheet(queryLimitLabelStyleSheet());
    layout->addWidget(limitLabel);
    pageSizeCombo = new QComboBox(bottomBar);
    pageSizeCombo->setObjectName(QStringLiteral("pageSizeCombo"));
    pageSizeCombo->addItems({QStringLiteral("100"), QStringLiteral("500"), QStringLiteral("1000"),
                             QStringLiteral("5000")});
    // The combo starts on the pager's page size (100 by default), which is one of the four items.
    pageSizeCombo->setCurrentText(QString::number(pager->pageSize()));
    pageSizeCombo->setFixedWidth(60);
    pageSizeCombo->setCursor(Qt::PointingHandCursor);
    pageSizeCombo->setStyleSheet(queryPageSizeComboStyleSheet());
    layout->addWidget(pageSizeCombo);
    // From here the pager holds these four buttons, the page label and the size combo together.
    pager->setControls({{firstPageButton, previousPageButton, nextPageButton, lastPageButton}, pageLabel, pageSizeCombo});
    return bottomBar;
}

void QueryWidget::reloadTheme()
{
    setStyleSheet(queryTabStyleSheet());
    if (topBar)
        topBar->setStyleSheet(queryTopBarStyleSheet());
    for (QComboBox* combo : {connectionCombo, databaseCombo}) {
        if (combo)
            combo->setStyleSheet(queryComboStyleSheet());
    }
    if (runButton)
        runButton->setStyleSheet(queryActionButtonStyleSheet(runAccent));
    if (explainButton)
        explainButton->setStyleSheet(queryActionButtonStyleSheet(explainAccent, QStringLiteral("margin-left: 5px; ")));
    // The sheet follows stopButtonRunningSheet, so a theme change keeps the running or idle look
    // the button had.
    if (stopButton)
        stopButton->setStyleSheet(stopButtonRunningSheet ? queryStopButtonRunningStyleSheet()
                                                         : queryStopButtonIdleStyleSheet());
    // The editor follows the theme itself.
    if (resultTabs)
        resultTabs->setStyleSheet(queryResultTabsStyleSheet());
    if (resultsView)
        resultsView->setStyleSheet(queryResultsViewStyleSheet());
    if (messageTree)
        messageTree->setStyleSheet(queryMessageTreeStyleSheet());
    if (summaryPage)
        summaryPage->setStyleSheet(querySummaryPageStyleSheet());
    if (summaryTree)
        summaryTree->setStyleSheet(querySummaryTreeStyleSheet());
    for (QLabel* caption : std::as_const(summaryCaptions))
        caption->setStyleSheet(querySummaryCaptionStyleSheet());
    for (QLabel* value : {processedValue, startTimeValue, successValue, endTimeValue, errorValue, elapsedValue}) {
        if (value)
            value->setStyleSheet(querySummaryValueStyleSheet());
    }
    if (bottomBar)
        bottomBar->setStyleSheet(queryBottomBarStyleSheet());
    if (exportButton)
        exportButton->setStyleSheet(queryExportButtonStyleSheet());
    if (timeLabel)
        timeLabel->setStyleSheet(queryTimeLabelStyleSheet());
    for (QToolButton* button : {firstPageButton, previousPageButton, nextPageButton, lastPageButton}) {
        if (button)
            button->setStyleSheet(queryNavigationButtonStyleSheet());
    }
    if (pageLabel)
        pageLabel->setStyleSheet(queryPageLabelStyleSheet());
    if (limitLabel)
        limitLabel->setStyleSheet(queryLimitLabelStyleSheet());
    if (pageSizeCombo)
        pageSizeCombo->setStyleSheet(queryPageSizeComboStyleSheet());
}

// Completion list

void QueryWidget::setupCompleter()
{
    completer = new QCompleter(this);
    completionModel = new QStandardItemModel(completer);
    completer->setModel(completionModel);
    // The list is sorted case-insensitively by setCompletionWords, but column names are appended
    // at its end, so the completer must not treat the model as sorted.
    completer->setModelSorting(QCompleter::UnsortedModel);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setWrapAround(false);
    editor->setCompleter(completer);
    // Until a database's tables come in, only the keywords are offered.
    setCompletionWords({});
}

void QueryWidget::setCompletionWords(const QStringList& tables)
{
    QStringList words = completionKeywords() + tables;
    words.sort(Qt::CaseInsensitive);
    // Clearing also drops column items added by loadColumnNames; they come back only when columns
    // are loaded again.
    completionModel->clear();
    for (const QString& word : std::as_const(words))
        completionModel->appendRow(new QStandardItem(word));
}

void QueryWidget::loadTableNames(const QString& database)
{
    // The serial goes up even when nothing is asked, so an answer still out for the previous
    // database is dropped. Example: request 3 is out, the user picks another database, request 4
    // starts, and 3's tables are ignored when they arrive.
    const int request = ++completionRequest;
    if (database.isEmpty() || !bridge)
        return;
    auto* watcher = new QFutureWatcher<QList<QString>>(this);
    connect(watcher, &QFutureWatcher<QList<QString>>::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        if (request == completionRequest)
            setCompletionWords(watcher->result());
    });
    watcher->setFuture(bridge->getTables(database));
}

bool QueryWidget::isCompletionWord(const QString& text) const
{
    // A linear, case-insensitive scan of the model, run once for each inserted completion.
    for (int row = 0; row < completionModel->rowCount(); ++row) {
        if (completionModel->item(row)->text().compare(text, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void QueryWidget::loadColumnNames(const QString& table)
{
    if (currentDatabase.isEmpty() || table.isEmpty() || !bridge)
        return;
    // Not incremented: column loads share the table-list serial, so several may be out at once and
    // all apply until the database changes.
    const int request = completionRequest;
    auto* watcher = new QFutureWatcher<QList<QString>>(this);
    connect(watcher, &QFutureWatcher<QList<QString>>::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        // Columns of the database the tab has left would come back with it.
        if (request != completionRequest)
            return;
        const QList<QString> columns = watcher->result();
        for (const QString& column : columns) {
            // Names already present in exactly this case are skipped, so loading a table's columns
            // twice adds nothing the second time.
            if (!completionModel->findItems(column, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
                continue;
            auto* item = new QStandardItem(column);
            item->setData(columnMarker, Qt::UserRole);
            completionModel->appendRow(item);
        }
        completer->setModelSorting(QCompleter::UnsortedModel);
    });
    watcher->setFuture(bridge->getColumns(currentDatabase, table));
}

// Connection and database

void QueryWidget::setConnections(const QMap<QString, DatabaseBridge*>& connected)
{
    // A renamed connection keeps its bridge: the tab follows the name.
    for (auto it = connected.cbegin(); bridge && it != connected.cend(); ++it) {
        // Whatever name now maps to the tab's bridge becomes the tab's connection name.
        if (it.value() == bridge.data())
            connectionName = it.key();
    }
    // The member is rebuilt from the given map, so connections that ended drop out of it.
    connections.clear();
    for (auto it = connected.cbegin(); it != connected.cend(); ++it)
        connections.insert(it.key(), it.value());
    fillConnectionCombo();
    int index = connectionCombo->findText(connectionName, Qt::MatchExactly);
    if (index < 0 && !connectionName.isEmpty()) {
        // The tab's connection ended: the combo still names it, and the
        // tab's statements say that it is not connected.
        connectionCombo->addItem(QIcon(QStringLiteral(":/icons/connection_default.svg")), connectionName);
        index = connectionCombo->count() - 1;
    }
    // Reached only when the tab has no connection name and the combo holds no entry for it; the
    // combo is left as filled.
    if (index < 0)
        return;
    connectionCombo->setCurrentIndex(index);
    // A connection that ended stops here: the tab keeps its old bridge and database.
    if (!connections.contains(connectionName))
        return;
    // The tab's connection connected again: its statements go to the new
    // bridge, in the database the tab had.
    if (bridge != connections.value(connectionName))
        selectConnection(connectionName, true);
}

void QueryWidget::fillConnectionCombo()
{
    connectionCombo->clear();
    // A QMap iterates in key order, so the combo lists connections sorted by name.
    for (auto it = connections.cbegin(); it != connections.cend(); ++it)
        connectionCombo->addItem(QIcon(QStringLiteral(":/icons/connection_default.svg")), it.key());
}

void QueryWidget::populateConnections()
{
    fillConnectionCombo();
    if (connectionCombo->count() == 0)
        return;
    // An unknown or empty name falls back to the first connection in the combo.
    const int index = connectionName.isEmpty() ? 0 : connectionCombo->findText(connectionName, Qt::MatchExactly);
    connectionCombo->setCurrentIndex(index < 0 ? 0 : index);
    // The database the tab was opened for stays chosen.
    selectConnection(connectionCombo->currentText(), true);
}

void QueryWidget::onConnectionChanged(int)
{
    const QString name = connectionCombo->currentText();
    if (!connections.contains(name))
        return;
    // keepDatabase false clears the database, so handleDatabasesListed picks an open database or
    // the first listed one.
    selectConnection(name, false);
    // Emitted after selectConnection, so listeners receive the newly chosen bridge.
    emit connectionChosen(bridge);
}

void QueryWidget::selectConnection(const QString& name, bool keepDatabase)
{
    if (!connections.contains(name))
        return;
    connectionName = name;
    // The bridge may be null; later calls check it before asking anything of it.
    bridge = connections.value(name);
    // The tab's first run finds the user's session open.
    if (bridge)
        bridge->openUserSessionAhead();
    if (!keepDatabase)
        currentDatabase.clear();
    loadDatabases();
}

void QueryWidget::loadDatabases()
{
    // Emptied at once, so the old connection's databases are never offered while the new list is
    // out.
    databaseCombo->clear();
    // As with table names, the serial goes up even without a bridge, so an older answer that comes
    // back later is dropped.
    const int request = ++databaseListRequest;
    if (!bridge)
        return;
    auto* watcher = new QFutureWatcher<QList<QString>>(this);
    connect(watcher, &QFutureWatcher<QList<QString>>::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        if (request == databaseListRequest)
            handleDatabasesListed(watcher->result());
    });
    watcher->setFuture(bridge->getDatabases());
}

void QueryWidget::handleDatabasesListed(const QStringList& listed)
{
    QStringList databases = listed;
    databases.sort(Qt::CaseInsensitive);
    databaseCombo->clear();
    for (const QString& name : std::as_const(databases)) {
        const bool open = openDatabases.contains(name);
        databaseCombo->addItem(QIcon(open ? QStringLiteral(":/icons/database_active.svg")
                                          : QStringLiteral(":/icons/database.svg")),
                               name);
    }

    // The tab's own database wins when listed. If the server no longer lists it, nothing is used
    // and the fallbacks below are skipped: currentDatabase keeps its old name.
    if (!currentDatabase.isEmpty()) {
        const int index = databaseCombo->findText(currentDatabase, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            databaseCombo->setCurrentIndex(index);
            useDatabase(currentDatabase);
        }
        return;
    }
    // Otherwise the first open database, in openDatabases order, that the server lists; failing
    // that, the first name in sorted order.
    for (const QString& name : std::as_const(openDatabases)) {
        const int index = databaseCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            databaseCombo->setCurrentIndex(index);
            useDatabase(name);
            return;
        }
    }
    if (databaseCombo->count() > 0) {
        databaseCombo->setCurrentIndex(0);
        useDatabase(databaseCombo->itemText(0));
    }
}

void QueryWidget::onDatabaseChanged(int)
{
    const QString name = databaseCombo->currentText();
    // An empty text (an empty combo) selects nothing.
    if (!name.isEmpty())
        useDatabase(name);
}

void QueryWidget::useDatabase(const QString& database)
{
    // Statements of this tab select their database themselves, from the
    // next run on: a run that is out keeps the database it started in.
    currentDatabase = database;
    // The table list for the completer restarts, dropping any answer still out for the previous
    // database.
    loadTableNames(database);
}

bool QueryWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        for (QComboBox* combo : {connectionCombo, databaseCombo}) {
            // The press is consumed, so the read-only line edit never gets it and the list opens
            // instead.
            if (combo && watched == combo->lineEdit()) {
                combo->showPopup();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Text and files

DatabaseBridge* QueryWidget::openTransactionBridge() const
{
    // The run's bridge is checked first, so when both sessions are in a transaction the one the
    // last run used is returned.
    for (DatabaseBridge* candidate : {runBridge.data(), bridge.data()}) {
        if (candidate && candidate->userSession()->isInTransaction())
            return candidate;
    }
    return nullptr;
}

QList<DatabaseBridge*> QueryWidget::sessionBridges() const
{
    QList<DatabaseBridge*> bridges;
    // Both bridges in this order, once each when they are the same; null ones are left out.
    for (DatabaseBridge* candidate : {bridge.data(), runBridge.data()}) {
        if (candidate && !bridges.contains(candidate))
            bridges.append(candidate);
    }
    return bridges;
}

QString QueryWidget::queryText() const
{
    return editor->toPlainText();
}

void QueryWidget::setQueryText(const QString& text)
{
    // setPlainText fires textChanged, which marks the tab modified and emits true; the next two
    // lines undo that, so a loaded text counts as unmodified.
    editor->setPlainText(text);
    modified = false;
    emit modificationChanged(false);
}

void QueryWidget::onTextChanged()
{
    // The signal goes out once, on the first change after a load or save, not on each keystroke.
    if (modified)
        return;
    modified = true;
    emit modificationChanged(true);
}

void QueryWidget::saveToFile()
{
    const QString path = QueryFile::askSavePath(this);
    // An empty path means the dialog was cancelled; a failed save is reported by saveOrReport and
    // leaves the tab marked modified.
    if (path.isEmpty() || !QueryFile::saveOrReport(this, path, editor->toPlainText()))
        return;
    modified = false;
    emit modificationChanged(false);
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window()))
        mainWindow->statusBar()->showMessage(QStringLiteral("Query saved to ") + path);
}

// Export

void QueryWidget::openExportWizard()
{
    // Everything describing the last run: its statement, the database it ran in, the session state
    // it ran in, and the rows the tab holds.
    QueryExport query{lastQuery, runDatabase, lastQueryState, heldRows};
    // No run behind the shown rows; an empty grid too leaves nothing to export.
    if (lastQuery.text().trimmed().isEmpty()) {
        const QAbstractItemModel* shown = resultsView->model();
        if (!shown || shown->rowCount() == 0) {
            QMessageBox::warning(this, QStringLiteral("Export Wizard"), QStringLiteral("No query to export."));
            return;
        }
        // Rows without a run behind them (an explain's plan): the editor's
        // whole text is what the user means to export, and the tab holds
        // none of its rows.
        const QString text = editor->toPlainText().trimmed();
        if (text.isEmpty())
            return;
        query.statement = UserSql(text);
        // 0 is the state the pager reports before a statement ran, so this export is not tied to
        // any session state of a run.
        query.sessionState = 0;
        query.heldRows.reset();
    }
    // Checked after the editor case as well: even the editor's text is exported only through the
    // bridge of the last run.
    if (!runBridge) {
        QMessageBox::warning(this, QStringLiteral("Export Wizard"), QStringLiteral("Not connected"));
        return;
    }
    // Where the run read: its connection and database, whatever the combos
    // or another tab of the connection chose since.
    emit exportRequested(runBridge, query);
}
