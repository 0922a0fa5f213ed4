/*
 * A five-page export wizard (format, file, fields, options, summary) held in a QStackedWidget.
 * Next moves forward after a short spinner pause, and Start runs the export on the last page. At
 * construction it lists the fields of the table or of the custom query in the background and fills
 * the field list when the future finishes. A listing refusal sets exportRefused, which blocks Next
 * from the fields page onward and blocks Start. Start checks the path, the source and the chosen
 * fields, asks before replacing a file, builds an ExportRequest and runs an ExportTask through
 * TaskControl. The task's reports are posted back to fill the log, the progress bar and the Start
 * button's text. showExportResult turns the outcome into log lines and button states, and closes
 * the dialog if a close was asked for while the task ran.
 */
#include "transfer/exportdialog.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"
#include "transfer/csvexportwriter.h"
#include "transfer/exportstatements.h"
#include "transfer/taskcontrol.h"
#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// These texts label the radio buttons and become selectedFormat. The format is later found by
// searching that text for ".csv" or ".json", and anything else counts as the workbook.
const char workbookFormat[] = "Excel file (2007 or later) (*.xlsx)";
const char csvFormat[] = "CSV file (*.csv)";
const char jsonFormat[] = "JSON file (*.json)";

// %1 bgSurface, %2 textPrimary, %3 bgControl, %4 bgControl, %5 border,
// %6 accent, %7 bgPanel, %8 borderLight, %9 bgBase, %10 textSecondary,
// %11 bgControl, %12 bgHover, %13 textDisabled.
const char dialogStyleTemplate[] =
    "QDialog { background-color: %1; color: %2; font-family: 'Segoe UI', sans-serif; }"
    "QLabel { color: %2; }"
    "QGroupBox { border: 1px solid %3; margin-top: 12px; font-weight: bold; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; padding: 0 3px; }"
    "QLineEdit { background-color: %4; color: %2; border: 1px solid %5; padding: 5px; border-radius: 2px; }"
    "QLineEdit:focus { border: 1px solid %6; }"
    "QListWidget { background-color: %7; border: 1px solid %3; color: %2; alternate-background-color: %1;"
    " outline: none; }"
    "QListWidget::item { border: none; padding: 0px; height: 24px; }"
    "QListWidget::item:focus { outline: none; }"
    "QListWidget::indicator { width: 14px; height: 14px; border-radius: 2px; border: 1px solid %8;"
    " background-color: %4; margin-left: 5px; }"
    "QListWidget::indicator:checked { background-color: %6; border: 1px solid %6; image: url(:/icons/apply.svg); }"
    "QListWidget::item:selected { background-color: %6; }"
    "QProgressBar { border: 1px solid %3; text-align: center; background-color: %7; }"
    "QProgressBar::chunk { background-color: %6; }"
    "QTextEdit { background-color: %9; color: %10; border: 1px solid %3; font-family: Consolas, monospace; }"
    "QHeaderView::section { background-color: %7; color: %2; padding: 4px; border: 1px solid %3; }"
    "QTableWidget { background-color: %7; color: %2; gridline-color: %3; border: 1px solid %3; }"
    "QPushButton { background-color: %11; border: 1px solid %8; color: %2; padding: 4px 12px; border-radius: 2px;"
    " min-width: 60px; }"
    "QPushButton:hover { background-color: %12; }"
    "QPushButton:focus { border: 1px solid %8; outline: none; }"
    "QPushButton:pressed { background-color: %6; border: 1px solid %6; }"
    "QPushButton:disabled { background-color: %1; border: 1px solid %3; color: %13; }"
    "QRadioButton { color: %2; spacing: 8px; padding: 5px 0; }"
    "QRadioButton::indicator { width: 14px; height: 14px; border-radius: 7px; border: 1px solid %8;"
    " background-color: %4; }"
    "QRadioButton::indicator:checked { background-color: %6; border: 1px solid %6;"
    " image: url(:/icons/radio_checked.svg); }"
    "QCheckBox { color: %2; spacing: 8px; }"
    "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 2px; border: 1px solid %8;"
    " background-color: %4; }"
    "QCheckBox::indicator:checked { background-color: %6; border: 1px solid %6; image: url(:/icons/apply.svg); }";

// Builds the accent-coloured heading at the top of each page, with a bottom margin given in pixels
// and optional word wrap.
QLabel* introLabel(const QString& text, int marginBottom, bool wrap)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; margin-bottom: %2px;")
                             .arg(QLatin1String(accent))
                             .arg(marginBottom));
    label->setWordWrap(wrap);
    return label;
}

// The folder proposed first: the remembered one, else the desktop, else
// (a desktop that does not exist) the home folder.
QString exportFolder()
{
    QString fallback = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QDir(fallback).exists())
        fallback = QDir::homePath();
    // The remembered folder comes from the lastExportFolder setting, which onBrowseClicked writes.
    // The fallback is used only when that setting was never stored.
    QSettings settings(QStringLiteral("Pelvor"), QStringLiteral("Pelvor"));
    return settings.value(QStringLiteral("lastExportFolder"), fallback).toString();
}

// Maps a format label to its file extension, for example "CSV file (*.csv)" to csv. Any label
// without .csv or .json gives xlsx.
QString extensionFor(const QString& format)
{
    if (format.contains(QLatin1String(".csv")))
        return QStringLiteral("csv");
    if (format.contains(QLatin1String(".json")))
        return QStringLiteral("json");
    return QStringLiteral("xlsx");
}

} // namespace

ExportDialog::ExportDialog(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent)
    : QDialog(parent)
    , database(database)
    , table(table)
    , bridge(bridge)
{
    setWindowTitle(QStringLiteral("Export Wizard"));
    resize(600, 420);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // setupUi runs first because applyTheme and loadColumns both use the widgets it creates.
    setupUi();
    ThemeManager::connectThemeChanged(this, [this] { applyTheme(); });
    applyTheme();
    loadColumns();
}

ExportDialog::ExportDialog(DatabaseBridge* bridge, const QueryExport& query, QWidget* parent)
    : QDialog(parent)
    , table(QStringLiteral("Custom Query"))
    , bridge(bridge)
    , isCustomQuery(true)
    , query(query)
{
    setWindowTitle(QStringLiteral("Export Wizard - Query"));
    resize(600, 420);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setupUi();
    ThemeManager::connectThemeChanged(this, [this] { applyTheme(); });
    applyTheme();
    loadColumns();
}

ExportDialog::~ExportDialog()
{
    // A cell still being edited is committed while the dialog goes; the
    // path no longer matters then.
    filesTable->blockSignals(true);
    // The task reports to this dialog: it never outlives it.
    tasks->stopAndWait();
}

void ExportDialog::setupUi()
{
    // TaskControl is created before the pages, because createSummaryPage hands it the log view.
    tasks = new TaskControl(this);
    connect(tasks, &TaskControl::spinnerTurned, this, &ExportDialog::showSpinner);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(10, 10, 10, 10);
    // The order of the pages fixes their indexes: 0 format, 1 file, 2 fields, 3 options, 4
    // summary. onNextClicked relies on 3 and 4 directly.
    pages = new QStackedWidget(content);
    pages->addWidget(createFormatPage());
    pages->addWidget(createFilePage());
    pages->addWidget(createFieldsPage());
    pages->addWidget(createOptionsPage());
    pages->addWidget(createSummaryPage());
    contentLayout->addWidget(pages);
    layout->addWidget(content);

    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("exportWizardFooter"));
    footer->setFixedHeight(45);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(15, 5, 15, 5);
    footerLayout->addStretch();
    backButton = new QPushButton(QStringLiteral("  Back"), footer);
    backButton->setIcon(themedIcon(QStringLiteral(":/icons/prev.svg"), 16));
    backButton->setEnabled(false);
    nextButton = new QPushButton(QStringLiteral("Next  "), footer);
    nextButton->setIcon(themedIcon(QStringLiteral(":/icons/next.svg"), 16));
    // Right to left places the arrow icon after the text.
    nextButton->setLayoutDirection(Qt::RightToLeft);
    nextButton->setDefault(true);
    startButton = new QPushButton(QStringLiteral("Start  "), footer);
    startButton->hide();
    cancelButton = new QPushButton(QStringLiteral("Cancel"), footer);
    footerLayout->addWidget(backButton);
    footerLayout->addWidget(nextButton);
    footerLayout->addWidget(startButton);
    footerLayout->addWidget(cancelButton);
    layout->addWidget(footer);

    connect(nextButton, &QPushButton::clicked, this, &ExportDialog::onNextClicked);
    connect(backButton, &QPushButton::clicked, this, &ExportDialog::onBackClicked);
    connect(startButton, &QPushButton::clicked, this, &ExportDialog::onStartClicked);
    connect(cancelButton, &QPushButton::clicked, this, &ExportDialog::onCancelClicked);
}

QWidget* ExportDialog::createFormatPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(introLabel(QStringLiteral("This wizard allows you to specify details of how to export your "
                                                "data. Which export format would you like?"),
                                 10, true));
    layout->addWidget(new QLabel(QStringLiteral("Export format:")));
    auto* group = new QButtonGroup(page);
    int id = 0;
    for (const char* text : {workbookFormat, csvFormat, jsonFormat}) {
        auto* button = new QRadioButton(QString::fromLatin1(text));
        group->addButton(button, id++);
        formatButtons.append(button);
        layout->addWidget(button);
    }
    // The first button is checked before the toggled connections exist, so onFormatSelected does
    // not run for this initial choice.
    formatButtons.first()->setChecked(true);
    for (QRadioButton* button : std::as_const(formatButtons))
        connect(button, &QRadioButton::toggled, this, &ExportDialog::onFormatSelected);
    layout->addStretch();
    return page;
}

QWidget* ExportDialog::createFilePage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(introLabel(QStringLiteral("You can select the export file and define some additional options."),
                                 5, false));
    pathEdit = new QLineEdit;
    pathEdit->hide();
    layout->addWidget(pathEdit);

    // The row's "Export to" cell and pathEdit hold the same path: what is
    // typed in the cell is where the export writes.
    filesTable = new QTableWidget(1, 2);
    filesTable->setHorizontalHeaderLabels({QStringLiteral("Source"), QStringLiteral("Export to")});
    filesTable->horizontalHeader()->setStretchLastSection(true);
    filesTable->verticalHeader()->hide();
    filesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* source = new QTableWidgetItem(table);
    // The source cannot be edited but can be unchecked, and executeExport refuses to start when it
    // is unchecked.
    source->setFlags(source->flags() & ~Qt::ItemIsEditable);
    source->setCheckState(Qt::Checked);
    filesTable->setItem(0, 0, source);
    filesTable->setItem(0, 1, new QTableWidgetItem);
    connect(pathEdit, &QLineEdit::textChanged, filesTable,
            [this](const QString& text) { filesTable->item(0, 1)->setText(text); });
    connect(filesTable, &QTableWidget::itemChanged, pathEdit, [this](QTableWidgetItem* item) {
        if (item->column() == 1)
            pathEdit->setText(item->text());
    });
    layout->addWidget(filesTable);

    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* browse = new QPushButton(QStringLiteral("Browse..."));
    connect(browse, &QPushButton::clicked, this, &ExportDialog::onBrowseClicked);
    row->addWidget(browse);
    layout->addLayout(row);

    // The first proposed path ends in .xlsx, matching the workbook format that is checked first.
    pathEdit->setText(QDir::toNativeSeparators(exportFolder() + QLatin1Char('/') + table + QStringLiteral(".xlsx")));
    return page;
}

QWidget* ExportDialog::createFieldsPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(introLabel(QStringLiteral("You can select the fields to export."), 5, false));
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(new QLabel(QStringLiteral("Source Table:")));
    auto* sourceEdit = new QLineEdit(table);
    sourceEdit->setReadOnly(true);
    sourceRow->addWidget(sourceEdit);
    layout->addLayout(sourceRow);
    layout->addWidget(new QLabel(QStringLiteral("Available Fields:")));
    fieldList = new QListWidget;
    layout->addWidget(fieldList);
    fieldsNote = new QLabel;
    fieldsNote->setObjectName(QStringLiteral("exportFieldsNote"));
    fieldsNote->setWordWrap(true);
    fieldsNote->hide();
    layout->addWidget(fieldsNote);
    auto* buttons = new QHBoxLayout;
    selectAllButton = new QPushButton(QStringLiteral("Select All"));
    unselectAllButton = new QPushButton(QStringLiteral("Unselect All"));
    allFieldsCheck = new QCheckBox(QStringLiteral("All fields"));
    allFieldsCheck->setChecked(true);
    // Nothing to choose from until the fields are listed.
    for (QWidget* control : {static_cast<QWidget*>(selectAllButton), static_cast<QWidget*>(unselectAllButton),
                             static_cast<QWidget*>(allFieldsCheck)})
        control->setEnabled(false);
    connect(selectAllButton, &QPushButton::clicked, this, &ExportDialog::onSelectAllColumns);
    connect(unselectAllButton, &QPushButton::clicked, this, &ExportDialog::onUnselectAllColumns);
    // Only checking this box acts, by checking every field. Unchecking it leaves the field list as
    // it is.
    connect(allFieldsCheck, &QCheckBox::stateChanged, this, [this](int state) {
        if (state == Qt::Checked)
            onSelectAllColumns();
    });
    buttons->addWidget(selectAllButton);
    buttons->addWidget(unselectAllButton);
    buttons->addWidget(allFieldsCheck);
    buttons->addStretch();
    layout->addLayout(buttons);
    return page;
}

QWidget* ExportDialog::createOptionsPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(introLabel(QStringLiteral("You can define some additional options."), 10, false));
    // Append adds rows to an existing CSV file; JSON and workbooks are
    // whole documents, so it is offered for CSV only.
    appendCheck = new QCheckBox(QStringLiteral("Append"));
    layout->addWidget(appendCheck);
    layout->addSpacing(5);
    auto* fileFormats = new QGroupBox(QStringLiteral("File Formats"));
    auto* fileLayout = new QVBoxLayout(fileFormats);
    includeTitlesCheck = new QCheckBox(QStringLiteral("Include column titles"));
    includeTitlesCheck->setChecked(true);
    fileLayout->addWidget(includeTitlesCheck);
    layout->addWidget(fileFormats);
    auto* dataFormats = new QGroupBox(QStringLiteral("Data Formats"));
    auto* dataLayout = new QVBoxLayout(dataFormats);
    // A numeric zero as an empty cell: a CSV field or a sheet cell (a JSON
    // member has no empty form).
    blankIfZeroCheck = new QCheckBox(QStringLiteral("Blank if zero"));
    dataLayout->addWidget(blankIfZeroCheck);
    layout->addWidget(dataFormats);
    layout->addStretch();
    // Called once both checkboxes exist, so the options start in line with the initial format.
    updateFormatOptions();
    return page;
}

QWidget* ExportDialog::createSummaryPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(introLabel(QStringLiteral("We have gathered all information the wizard needs to export your "
                                                "data. Click the Start button to begin exporting."),
                                 8, true));
    logView = new QTextEdit;
    tasks->logWaitsTo(logView);
    logView->setReadOnly(true);
    layout->addWidget(logView);
    progressBar = new QProgressBar;
    progressBar->setValue(0);
    layout->addWidget(progressBar);
    timeLabel = new QLabel(QStringLiteral("Time: 00:00.0"));
    timeLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-family: Consolas, monospace;")
                                 .arg(themeColor(textMuted)));
    timeLabel->hide();
    layout->addWidget(timeLabel);
    return page;
}

QString ExportDialog::dialogStyleSheet() const
{
    const QString accentColor = QLatin1String(accent);
    // A QString::arg call with several strings replaces the lowest-numbered markers, so the first
    // call fills %1 to %9 and the second call fills the remaining %10 to %13 in order.
    return QString::fromLatin1(dialogStyleTemplate)
        .arg(themeColor(bgSurface), themeColor(textPrimary), themeColor(bgControl), themeColor(bgControl),
             themeColor(border), accentColor, themeColor(bgPanel), themeColor(borderLight), themeColor(bgBase))
        .arg(themeColor(textSecondary), themeColor(bgControl), themeColor(bgHover), themeColor(textDisabled));
}

void ExportDialog::applyTheme()
{
    setStyleSheet(dialogStyleSheet());
    if (auto* footer = findChild<QFrame*>(QStringLiteral("exportWizardFooter")))
        footer->setStyleSheet(QStringLiteral("QFrame { background-color: %1; border-top: 1px solid %2; }")
                                  .arg(themeColor(bgSurface), themeColor(bgControl)));
}

void ExportDialog::loadColumns()
{
    // Without a bridge the listing counts as done but yields no fields, so Start later reports
    // that no columns were selected.
    if (!bridge) {
        fieldsListed = true;
        return;
    }
    showFieldsNote(QStringLiteral("Listing the fields..."));
    QFuture<QueryResult> listed;
    if (!isCustomQuery) {
        // A table's fields are read from the rows of a fields statement, and showColumns takes the
        // first value of each row.
        listed = bridge->executeNativeQueryInDatabase(QString(), tableFieldsStatement(database, table));
    } else if (DatabaseBridge::UseGuard use = bridge->acquireUse()) {
        // Where the query runs, as the export reads it; the listing runs the
        // query again (without rows), so only as a proven read.
        listed = QtConcurrent::run(backgroundTaskPool(), [use, in = query.database,
                                                          sql = exportQueryStatement(query.statement),
                                                          state = query.sessionState] {
            // The task holds its own copy of the use guard, so the bridge stays in use until the
            // listing returns.
            return use.bridge()->userSession()->executeProvenReadSync(in, sql, state, true);
        });
    } else {
        QueryResult closing;
        closing.error = QStringLiteral("Not connected");
        // A ready future with an error sends the not-connected case through showColumns like any
        // other result.
        listed = QtFuture::makeReadyFuture(closing);
    }
    // The watcher belongs to the dialog and deletes itself later, after its result has been read.
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcher<QueryResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        showColumns(watcher->result());
    });
    watcher->setFuture(listed);
}

void ExportDialog::showColumns(const QueryResult& result)
{
    // Set first, so an empty selection after this point means no columns rather than a listing
    // still running.
    fieldsListed = true;
    QString note;
    if (!isCustomQuery) {
        for (const QVariantList& row : result.rows) {
            if (!row.isEmpty())
                columns.append(row.first().toString());
        }
    } else if (result.error.isEmpty()) {
        // A query listed without error gives its result's column names directly.
        columns = result.columns;
    } else if (result.readRefusal != ReadRefusal::None && query.heldRows && !query.heldRows->notExact.isEmpty()) {
        // The rows the tab holds are not what the server holds.
        exportRefused = true;
        note = QueryExport::notExactText(result.readRefusal, result.error, query.heldRows->notExact);
    } else if (result.readRefusal != ReadRefusal::None && query.heldRows) {
        // Not run again: the export writes the rows the tab holds.
        columns = query.heldRows->columns;
        note = QueryExport::heldRowsText(result.readRefusal, result.error, query.heldRows->rows.size());
    } else if (result.readRefusal != ReadRefusal::None) {
        // Nothing to export: the wizard goes no further.
        exportRefused = true;
        note = query.sessionState == 0 ? QueryExport::notRunText(result.readRefusal, result.error)
                                       : QueryExport::notExportedText(result.readRefusal, result.error);
    } else if (query.heldRows) {
        columns = query.heldRows->columns;
        note = QStringLiteral("The fields could not be listed again (%1): these are the fields of the query's last "
                              "run in the query tab.")
                   .arg(result.error);
    }
    // This general note is used only when no branch above gave a note and no columns were found.
    if (columns.isEmpty() && note.isEmpty() && !result.error.isEmpty())
        note = QStringLiteral("The fields could not be listed: ") + result.error;
    for (const QString& name : std::as_const(columns)) {
        auto* item = new QListWidgetItem(name, fieldList);
        item->setCheckState(Qt::Checked);
    }
    // The selection controls stay disabled when the listing gave nothing to choose.
    for (QWidget* control : {static_cast<QWidget*>(selectAllButton), static_cast<QWidget*>(unselectAllButton),
                             static_cast<QWidget*>(allFieldsCheck)})
        control->setEnabled(fieldList->count() > 0);
    showFieldsNote(note);
    // The user may already be on the fields page or beyond when a refusal arrives, so Next is
    // disabled at once. Earlier pages pick up the refusal when they move forward.
    if (exportRefused && pages->currentIndex() >= fieldsPageIndex)
        nextButton->setEnabled(false);
}

void ExportDialog::showFieldsNote(const QString& text)
{
    fieldsNote->setText(text);
    fieldsNote->setVisible(!text.isEmpty());
}

void ExportDialog::onNextClicked()
{
    const int index = pages->currentIndex();
    // A refused export cannot advance past the fields page, even if Next was still enabled.
    if (exportRefused && index >= fieldsPageIndex)
        return;
    nextButton->setEnabled(false);
    tasks->startSpinner();
    // The spinner plays for half a second before the page changes, with Next disabled meanwhile so
    // repeated clicks cannot skip pages.
    QTimer::singleShot(500, this, [this, index] {
        tasks->stopSpinner();
        // The index stops at 4. For example, page 3 moves to 4, where Next is hidden and Start is
        // shown.
        const int next = index <= 3 ? index + 1 : index;
        pages->setCurrentIndex(next);
        nextButton->setEnabled(!exportRefused || next < fieldsPageIndex);
        nextButton->setIcon(themedIcon(QStringLiteral(":/icons/next.svg"), 16));
        nextButton->setText(QStringLiteral("Next  "));
        nextButton->setLayoutDirection(Qt::RightToLeft);
        backButton->setEnabled(next > 0);
        nextButton->setVisible(next != 4);
        startButton->setVisible(next == 4);
    });
}

void ExportDialog::onBackClicked()
{
    const int index = pages->currentIndex();
    if (index > 0)
        pages->setCurrentIndex(index - 1);
    backButton->setEnabled(pages->currentIndex() > 0);
    nextButton->show();
    startButton->hide();
}

void ExportDialog::onCancelClicked()
{
    if (isRunning()) {
        stopExport();
        return;
    }
    // When nothing is running, Cancel closes the dialog through reject; while an export runs, it
    // asks for a stop instead.
    reject();
}

void ExportDialog::reject()
{
    // While a task runs, closing is deferred, and showExportResult closes the dialog once the task
    // reports that it stopped.
    if (tasks->stopToClose()) {
        showStopping();
        return;
    }
    QDialog::reject();
}

bool ExportDialog::isRunning() const
{
    return tasks->isRunning();
}

void ExportDialog::stopExport()
{
    tasks->requestStop();
    showStopping();
}

void ExportDialog::showStopping()
{
    cancelButton->setEnabled(false);
    startButton->setText(QStringLiteral(" Stopping...  "));
}

void ExportDialog::onFormatSelected()
{
    // toggled fires for the unchecked button as well as the checked one, so the loop acts only on
    // the checked button.
    for (QRadioButton* button : std::as_const(formatButtons)) {
        if (!button->isChecked())
            continue;
        selectedFormat = button->text();
        updateFormatOptions();
        const QString current = pathEdit->text();
        if (!current.isEmpty()) {
            const QFileInfo info(QDir::fromNativeSeparators(current));
            // baseName stops at the first dot, so "sales.q1.xlsx" becomes "sales.csv" after
            // switching to CSV.
            pathEdit->setText(QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/') + info.baseName()
                                                       + QLatin1Char('.') + extensionFor(selectedFormat)));
        }
        return;
    }
}

// Append is for CSV alone, Blank if zero for CSV and the workbook; an
// option that does not apply is unchecked and disabled.
void ExportDialog::updateFormatOptions()
{
    const bool csv = selectedFormat.contains(QLatin1String(".csv"));
    const bool json = selectedFormat.contains(QLatin1String(".json"));
    appendCheck->setEnabled(csv);
    if (!csv)
        appendCheck->setChecked(false);
    blankIfZeroCheck->setEnabled(!json);
    if (json)
        blankIfZeroCheck->setChecked(false);
}

// An existing file is replaced only when the user says so.
bool ExportDialog::confirmReplacing(const QString& path)
{
    const QFileInfo target(path);
    // A missing path or a folder is passed through without a question.
    if (!target.exists() || target.isDir())
        return true;
    return QMessageBox::question(this, QStringLiteral("Replace File"),
                                 QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                     .arg(QDir::toNativeSeparators(path)),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void ExportDialog::onBrowseClicked()
{
    QString filter = QStringLiteral("Excel Files (*.xlsx)");
    if (selectedFormat.contains(QLatin1String(".csv")))
        filter = QStringLiteral("CSV Files (*.csv)");
    else if (selectedFormat.contains(QLatin1String(".json")))
        filter = QStringLiteral("JSON Files (*.json)");
    // The one question about an existing file comes when the export starts.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Export File"),
                                                      exportFolder() + QLatin1Char('/') + table, filter, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    pathEdit->setText(QDir::toNativeSeparators(path));
    QSettings settings(QStringLiteral("Pelvor"), QStringLiteral("Pelvor"));
    // The chosen folder is remembered and becomes the first folder proposed next time.
    settings.setValue(QStringLiteral("lastExportFolder"), QFileInfo(path).absolutePath());
}

void ExportDialog::onSelectAllColumns()
{
    for (int i = 0; i < fieldList->count(); ++i)
        fieldList->item(i)->setCheckState(Qt::Checked);
    allFieldsCheck->setChecked(true);
}

void ExportDialog::onUnselectAllColumns()
{
    for (int i = 0; i < fieldList->count(); ++i)
        fieldList->item(i)->setCheckState(Qt::Unchecked);
    allFieldsCheck->setChecked(false);
}

void ExportDialog::onStartClicked()
{
    // Every footer button is disabled before the checks; refuseStart re-enables them if the export
    // does not start.
    startButton->setEnabled(false);
    tasks->startSpinner();
    startElapsedTimer();
    startButton->setText(QStringLiteral(" Exporting...  "));
    backButton->setEnabled(false);
    cancelButton->setEnabled(false);
    executeExport();
}

void ExportDialog::executeExport()
{
    const QString path = QDir::fromNativeSeparators(pathEdit->text());
    if (path.isEmpty()) {
        refuseStart(QStringLiteral("Error: No file path selected."), true);
        return;
    }
    if (filesTable->item(0, 0)->checkState() != Qt::Checked) {
        refuseStart(QStringLiteral("Error: No source selected."), true);
        return;
    }
    if (exportRefused) {
        refuseStart(QStringLiteral("Error: ") + fieldsNote->text(), true);
        return;
    }
    logView->append(QStringLiteral("Starting export (Streaming Mode)..."));
    logView->append(QStringLiteral("Source Table: ") + table);
    logView->append(QStringLiteral("Target File: ") + QDir::toNativeSeparators(path));

    QStringList selected;
    for (int i = 0; i < fieldList->count(); ++i) {
        if (fieldList->item(i)->checkState() == Qt::Checked)
            selected.append(fieldList->item(i)->text());
    }
    // An empty selection while the listing is still running is reported as "wait", not as "no
    // columns".
    if (selected.isEmpty() && !fieldsListed) {
        refuseStart(QStringLiteral("Error: The fields are still being listed; start again once they are."), true);
        return;
    }
    if (selected.isEmpty()) {
        refuseStart(QStringLiteral("Error: No columns selected."), false);
        return;
    }

    ExportRequest request;
    request.format = selectedFormat.contains(QLatin1String(".csv"))    ? ExportRequest::Csv
                     : selectedFormat.contains(QLatin1String(".json")) ? ExportRequest::Json
                                                                       : ExportRequest::Workbook;
    // The format is checked again here, so a box that is still ticked has no effect for a format
    // it does not apply to.
    request.append = request.format == ExportRequest::Csv && appendCheck->isChecked();
    request.blankZero = request.format != ExportRequest::Json && blankIfZeroCheck->isChecked();
    // Appending adds to the file, so only a replacing export asks about an existing file.
    if (!request.append && !confirmReplacing(path)) {
        refuseStart(QStringLiteral("Export cancelled: %1 was left as it is.").arg(QDir::toNativeSeparators(path)), true);
        return;
    }

    // The guard may be empty when there is no bridge or connection; the task receives it as it is.
    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    request.path = path;
    request.database = database;
    request.table = table;
    if (isCustomQuery) {
        request.query = query.statement;
        request.queryDatabase = query.database;
        request.querySessionState = query.sessionState;
        request.heldRows = query.heldRows;
    }
    request.columns = selected;
    request.includeTitles = includeTitlesCheck->isChecked();
    request.separator = exportCsvSeparator();

    // Reports come from the pool thread and are shown on this one; the
    // dialog waits for the task before it goes, so `this` stays valid.
    TaskReports reports;
    reports.log = [this](const QString& line) { logView->append(line); };
    reports.range = [this](int minimum, int maximum) { progressBar->setRange(minimum, maximum); };
    reports.progress = [this](int value) { progressBar->setValue(value); };
    reports.status = [this](const QString& text) {
        // Once a stop is asked for, status reports no longer overwrite the "Stopping..." text on
        // the button.
        if (!task || !task->stopRequested())
            startButton->setText(text);
    };
    // The task is kept in a member so that the status report can ask whether a stop was requested.
    task = std::make_shared<ExportTask>(std::move(use), request, postedTo(this, reports));
    cancelButton->setText(QStringLiteral("Stop"));
    cancelButton->setEnabled(true);
    // From here on, Cancel reads "Stop" and ends the run through stopExport.
    tasks->start(task, [this](const ExportOutcome& outcome) { showExportResult(outcome); });
}

// Start refused, or the file could not be opened, before anything ran: the
// log says why, the clock and the spinner stop, and Start can be pressed
// again.
void ExportDialog::refuseStart(const QString& line, bool backEnabled)
{
    logView->append(line);
    tasks->stopSpinner();
    stopElapsedTimer();
    // The spinner's last frame would look like a run still going.
    startButton->setIcon(QIcon());
    startButton->setEnabled(true);
    startButton->setText(QStringLiteral("Start"));
    cancelButton->setEnabled(true);
    if (backEnabled)
        backButton->setEnabled(true);
}

void ExportDialog::showExportResult(const ExportOutcome& outcome)
{
    if (outcome.kind == ExportOutcome::NotOpened) {
        // Nothing was read: another file can be chosen and the export
        // started again.
        task.reset();
        cancelButton->setText(QStringLiteral("Cancel"));
        refuseStart(QStringLiteral("Error: ") + outcome.error, true);
        // A close asked for while the file was being opened takes effect now.
        if (tasks->closeWhenStopped())
            QDialog::reject();
        return;
    }
    // Only an export that wrote its file fills the bar; a stopped or failed
    // one keeps it where it ended.
    const bool written = outcome.kind == ExportOutcome::Finished || outcome.kind == ExportOutcome::Incomplete;
    // A bar that was never given a real range (maximum 0) or that counts in percent is set to 0 to
    // 100 and filled. Any other range is filled to its own maximum.
    if (written && (progressBar->maximum() == 100 || progressBar->maximum() < 1)) {
        progressBar->setRange(0, 100);
        progressBar->setValue(100);
    } else if (written) {
        progressBar->setValue(progressBar->maximum());
    }
    switch (outcome.kind) {
    case ExportOutcome::Finished:
        logView->append(QStringLiteral("Export completed successfully."));
        logView->append(QStringLiteral("Total rows exported: %1").arg(outcome.rows));
        logView->append(QStringLiteral("Time elapsed: %1 s").arg(outcome.seconds, 0, 'f', 2));
        break;
    case ExportOutcome::Incomplete:
        for (const QString& line : incompleteExportLines(outcome))
            logView->append(line);
        break;
    case ExportOutcome::Stopped:
        logView->append(QStringLiteral("Export stopped; the file was not written."));
        break;
    case ExportOutcome::Failed:
    case ExportOutcome::NotOpened:
        logView->append(QStringLiteral("Error during export: ") + outcome.error);
        break;
    }
    // Scrolls so that the final lines of the log are visible.
    logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
    tasks->stopSpinner();
    stopElapsedTimer();
    if (outcome.kind == ExportOutcome::Finished) {
        startButton->setIcon(QIcon(QStringLiteral(":/icons/apply.svg")));
        startButton->setText(QStringLiteral(" Finished  "));
    } else {
        startButton->setIcon(QIcon());
        startButton->setText(outcome.kind == ExportOutcome::Stopped ? QStringLiteral(" Stopped  ")
                             : outcome.kind == ExportOutcome::Incomplete ? QStringLiteral(" Incomplete  ")
                                                                          : QStringLiteral(" Failed  "));
    }
    // Start stays disabled after any result, and the only way forward is Close.
    startButton->setEnabled(false);
    cancelButton->setText(QStringLiteral("Close"));
    cancelButton->setEnabled(true);
    if (tasks->closeWhenStopped())
        QDialog::reject();
}

void ExportDialog::showSpinner(const QIcon& icon)
{
    // Frames go to Start while it is disabled and visible, which means an export is running.
    // Otherwise they go to Next while it is disabled during the page delay.
    if (!startButton->isEnabled() && startButton->isVisible())
        startButton->setIcon(icon);
    else if (!nextButton->isEnabled())
        nextButton->setIcon(icon);
}

void ExportDialog::startElapsedTimer()
{
    elapsedClock.restart();
    // The timer is created once and reused on every later start.
    if (!elapsedTimer) {
        elapsedTimer = new QTimer(this);
        elapsedTimer->setInterval(100);
        connect(elapsedTimer, &QTimer::timeout, this, &ExportDialog::updateElapsedTime);
    }
    timeLabel->show();
    elapsedTimer->start();
}

void ExportDialog::stopElapsedTimer()
{
    if (elapsedTimer)
        elapsedTimer->stop();
}

void ExportDialog::updateElapsedTime()
{
    // For example, 125,300 ms gives minutes 2, seconds 125 - 120 = 5 and tenths 1253 - 1250 = 3,
    // which is shown as "Time: 02:05.3".
    const qint64 ms = elapsedClock.elapsed();
    const qint64 minutes = ms / 60000;
    const qint64 seconds = ms / 1000 - minutes * 60;
    const qint64 tenths = ms / 100 - (ms / 1000) * 10;
    timeLabel->setText(QStringLiteral("Time: %1:%2.%3")
                           .arg(minutes, 2, 10, QLatin1Char('0'))
                           .arg(seconds, 2, 10, QLatin1Char('0'))
                           .arg(tenths));
}
