/*
 * Runs a four-step dialog that imports an Excel, CSV or JSON file into one table: pick the file,
 * set the delimiter or sheet, map table columns to source columns, then run the import. The
 * stacked pages and the step list always move together through showStep and onBackClicked, and
 * setNextTarget swaps what Next does between onNextClicked, onStartImport and accept. Target
 * columns arrive from a DESCRIBE query off this thread. Source headers come from the CSV reader,
 * from a converter script for Excel, or from a background JSON scan, and each new set rebuilds the
 * mapping combos. The import runs as a TaskControl task whose reports are posted back to this
 * thread, and its outcome becomes the summary that ends the run.
 */
#include "transfer/importwizard.h"

#include "core/databasebridge.h"
#include "sqltext/csvreader.h"
#include "sqltext/sqlquoting.h"
#include "transfer/converterscript.h"
#include "transfer/csvrecordreader.h"
#include "transfer/importsourcetext.h"
#include "transfer/jsonmemberscan.h"
#include "transfer/taskcontrol.h"
#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// %1 bgBase, %2 textPrimary, %3 textSecondary, %4 bgControl, %5 borderLight,
// %6 bgHover, %7 accent, %8 textDisabled, %9 bgSurface, %10 border,
// %11 the down chevron, %12 bgPanel, %13 textMuted.
const char dialogStyleTemplate[] =
    "QDialog { background-color: %1; color: %2; }"
    "QLabel { color: %3; font-size: 13px; }"
    "QPushButton { background-color: %4; color: %2; border: 1px solid %5; padding: 6px 15px; border-radius: 4px;"
    " font-weight: bold; }"
    "QPushButton:hover { background-color: %6; border: 1px solid %5; }"
    "QPushButton:focus { border: 1px solid %5; outline: none; }"
    "QPushButton:pressed { background-color: %7; border: 1px solid %7; }"
    "QPushButton:disabled { color: %8; background-color: %9; border: 1px solid %10; }"
    "QLineEdit, QTableWidget, QTextEdit { background-color: %9; color: %2; border: 1px solid %10;"
    " border-radius: 4px; padding: 4px; }"
    "QComboBox { background-color: %9; color: %2; border: 1px solid %10; border-radius: 4px; padding: 5px 8px; }"
    "QComboBox::drop-down { border: none; width: 20px; }"
    "QComboBox::down-arrow { image: url(%11); width: 8px; height: 8px; }"
    "QHeaderView::section { background-color: %4; color: %3; border: 1px solid %10; padding: 4px; }"
    "QListWidget { background-color: %12; border: none; border-right: 1px solid %10; outline: none; }"
    "QListWidget::item { padding: 8px 10px; color: %13; border-left: 3px solid transparent; font-size: 12px; }"
    "QListWidget::item:hover { background-color: %9; color: %2; }"
    "QListWidget::item:selected { background-color: %4; color: %2; border-left: 3px solid %7; font-weight: 600; }";

// %1 textPrimary, %2 bgSurface, %3 accent, %4 border, %5 bgControl,
// %6 textSecondary, %7 the down chevron.
const char mappingStyleTemplate[] =
    "QTableWidget { background: transparent; color: %1; }"
    "QTableWidget::item { padding: 0px; border-bottom: 1px solid %2; }"
    "QHeaderView::section { background: transparent; color: %3; border: none; border-bottom: 1px solid %4;"
    " font-weight: bold; padding: 4px; font-size: 11px; }"
    "QComboBox { background-color: %2; border: 1px solid %5; border-radius: 0px; height: 26px; font-size: 11px;"
    " padding: 0px 5px; color: %6; }"
    "QComboBox::drop-down { border: none; }"
    "QComboBox::down-arrow { image: url(%7); width: 8px; height: 8px; }";

// These values follow the order of formatCombo's items, and startImport casts the current index
// straight to ImportRequest::Format, so that cast relies on the same numbering.
enum Format { ExcelFormat = 0, CsvFormat = 1, JsonFormat = 2 };

// The progress label's idle text: set when the progress page is built, and again when startImport
// finds no mapped column and steps back.
QString readyText()
{
    return QStringLiteral("Ready to import. Click \"Start Import\" to begin.");
}

} // namespace

// The order matters: setupUi creates every widget that reloadTheme styles, and only then does
// loadTargetColumns start the query whose answer fills mappingTable and generatedNote.
ImportWizard::ImportWizard(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent)
    : QDialog(parent)
    , database(database)
    , table(table)
    , bridge(bridge)
{
    setWindowTitle(QStringLiteral("Import Wizard - ") + table);
    resize(700, 500);
    setupUi();
    ThemeManager::connectThemeChanged(this, [this] { reloadTheme(); });
    reloadTheme();
    loadTargetColumns();
}

ImportWizard::~ImportWizard()
{
    // The task reports to this wizard: it never outlives it.
    tasks->stopAndWait();
}

void ImportWizard::setupUi()
{
    // TaskControl comes first because createProgressPage, called below, hands logView to it.
    tasks = new TaskControl(this);
    // showSpinner ignores frames unless Next is busy, so a frame that arrives late cannot replace
    // the arrow on a usable button.
    connect(tasks, &TaskControl::spinnerTurned, this, &ImportWizard::showSpinner);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    stepList = new QListWidget(this);
    stepList->setFixedWidth(180);
    stepList->setIconSize(QSize(16, 16));
    stepList->setFocusPolicy(Qt::NoFocus);
    stepList->setSelectionMode(QAbstractItemView::SingleSelection);
    stepList->setSpacing(1);
    stepList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Appended to the list's current style sheet rather than replacing it.
    stepList->setStyleSheet(stepList->styleSheet() + QStringLiteral("QListWidget::item { margin: 0px; }"));
    // The items follow the order in which the pages are added below, because showStep and
    // onBackClicked select a row and a page by the same index.
    addStepItem(QStringLiteral("Select Source"), QStringLiteral(":/icons/folder.svg"));
    addStepItem(QStringLiteral("Configuration"), QStringLiteral(":/icons/edit.svg"));
    addStepItem(QStringLiteral("Column Mapping"), QStringLiteral(":/icons/table.svg"));
    addStepItem(QStringLiteral("Import Progress"), QStringLiteral(":/icons/import.svg"));
    stepList->setCurrentRow(0);
    connect(stepList, &QListWidget::currentRowChanged, this, [this] { updateStepFonts(); });
    // Called by hand: the row was set before the connection above existed, so no signal produced
    // the bold first step.
    updateStepFonts();
    layout->addWidget(stepList);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("importWizardHeader"));
    header->setFixedHeight(40);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 0, 20, 0);
    auto* title = new QLabel(QStringLiteral("Import Data: ") + table, header);
    title->setObjectName(QStringLiteral("importWizardTitle"));
    headerLayout->addWidget(title);
    right->addWidget(header);

    pages = new QStackedWidget(this);
    pages->addWidget(createSourcePage());
    pages->addWidget(createConfigPage());
    pages->addWidget(createMappingPage());
    pages->addWidget(createProgressPage());
    right->addWidget(pages);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("importWizardFooter"));
    footer->setFixedHeight(60);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(20, 0, 20, 0);
    footerLayout->addStretch();
    backButton = new QPushButton(QStringLiteral("  Back"), footer);
    backButton->setIcon(themedIcon(QStringLiteral(":/icons/prev.svg"), 16));
    backButton->setEnabled(false);
    nextButton = new QPushButton(QStringLiteral("Next  "), footer);
    nextButton->setIcon(themedIcon(QStringLiteral(":/icons/next.svg"), 16));
    // Right-to-left places the icon after the text, so the arrow trails "Next"; every place that
    // resets this icon repeats the call.
    nextButton->setLayoutDirection(Qt::RightToLeft);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), footer);
    footerLayout->addWidget(backButton);
    footerLayout->addWidget(nextButton);
    footerLayout->addSpacing(10);
    footerLayout->addWidget(cancelButton);
    right->addWidget(footer);
    layout->addLayout(right);

    connect(backButton, &QPushButton::clicked, this, &ImportWizard::onBackClicked);
    // Next goes through setNextTarget instead of a plain connect, so that later swaps replace this
    // target instead of adding a second one.
    setNextTarget(&ImportWizard::onNextClicked);
    // During a run Cancel only asks for a stop and the dialog stays open; otherwise it closes,
    // which goes through reject.
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (isRunning())
            tasks->requestStop(); // the summary follows when the task has rolled back
        else
            close();
    });
}

void ImportWizard::addStepItem(const QString& text, const QString& iconPath)
{
    // The list takes the item through the constructor's parent argument, so the pointer is not
    // needed afterwards.
    auto* item = new QListWidgetItem(hiDpiIcon(iconPath, 16), QStringLiteral("  ") + text, stepList);
    Q_UNUSED(item)
}

QWidget* ImportWizard::createSourcePage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(15);
    auto* intro = new QLabel(QStringLiteral("Select a source file from your local machine to begin the import process."));
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color: %1; margin-bottom: 10px;").arg(themeColor(textMuted)));
    layout->addWidget(intro);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addWidget(new QLabel(QStringLiteral("File Format:")), 0, 0);
    formatCombo = new QComboBox;
    // Item order is the Format numbering: 0 Excel, 1 CSV, 2 JSON.
    formatCombo->addItems({QStringLiteral("Excel (Microsoft Excel Spreadsheet)"),
                           QStringLiteral("CSV (Comma Separated Values)"), QStringLiteral("JSON (Standard JSON Array)")});
    grid->addWidget(formatCombo, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("File Path:")), 1, 0);
    pathEdit = new QLineEdit;
    pathEdit->setPlaceholderText(QStringLiteral("Click browse to select a file..."));
    grid->addWidget(pathEdit, 1, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse..."));
    grid->addWidget(browse, 1, 2);
    layout->addLayout(grid);
    layout->addStretch();
    connect(browse, &QPushButton::clicked, this, &ImportWizard::onBrowseClicked);
    // A format change shows the matching options on the configuration page.
    connect(formatCombo, &QComboBox::currentIndexChanged, this, &ImportWizard::onFormatChanged);
    return page;
}

QWidget* ImportWizard::createConfigPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(15);
    auto* intro = new QLabel(QStringLiteral("Configure how the application should interpret your source file."));
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(textMuted)));
    layout->addWidget(intro);

    csvOptions = new QWidget;
    auto* csvGrid = new QGridLayout(csvOptions);
    csvGrid->setContentsMargins(0, 0, 0, 0);
    csvGrid->addWidget(new QLabel(QStringLiteral("Delimiter:")), 0, 0);
    delimiterCombo = new QComboBox;
    // An item's index is the separator kind that csvSeparatorKind returns and csvSeparatorText
    // takes, so the order of these items must match that numbering.
    delimiterCombo->addItems({QStringLiteral(", (Comma)"), QStringLiteral("; (Semicolon)"), QStringLiteral("\\t (Tab)")});
    delimiterCombo->setCurrentIndex(csvSeparatorKind(defaultCsvSeparator()));
    csvGrid->addWidget(delimiterCombo, 0, 1);
    layout->addWidget(csvOptions);

    sheetOptions = new QWidget;
    auto* sheetGrid = new QGridLayout(sheetOptions);
    sheetGrid->setContentsMargins(0, 0, 0, 0);
    sheetGrid->addWidget(new QLabel(QStringLiteral("Select Sheet:")), 0, 0);
    sheetCombo = new QComboBox;
    sheetGrid->addWidget(sheetCombo, 0, 1);
    // Hidden until onFormatChanged sees the Excel format.
    sheetOptions->hide();
    layout->addWidget(sheetOptions);
    layout->addStretch();

    // A new delimiter re-reads the CSV header and rebuilds the mapping, so any choices the user
    // made in the combos are replaced by fresh matches.
    connect(delimiterCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (formatCombo->currentIndex() == CsvFormat && !pathEdit->text().isEmpty())
            loadSourceHeaders();
    });
    return page;
}

QWidget* ImportWizard::createMappingPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);
    auto* intro = new QLabel(QStringLiteral("Match the source file columns with your database table columns."));
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(textMuted)));
    layout->addWidget(intro);
    // Column 0 holds the target column's name, column 1 a combo of source headers that
    // rebuildMapping fills.
    mappingTable = new QTableWidget(0, 2);
    mappingTable->setHorizontalHeaderLabels({QStringLiteral("Database Column"), QStringLiteral("Source File Column")});
    mappingTable->setAlternatingRowColors(true);
    mappingTable->setShowGrid(false);
    mappingTable->setFocusPolicy(Qt::NoFocus);
    mappingTable->setSelectionMode(QAbstractItemView::NoSelection);
    mappingTable->setFrameShape(QFrame::NoFrame);
    QHeaderView* header = mappingTable->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setDefaultSectionSize(200);
    header->setMinimumSectionSize(50);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mappingTable->verticalHeader()->hide();
    mappingTable->verticalHeader()->setDefaultSectionSize(26);
    layout->addWidget(mappingTable);
    // Text and visibility come from showTargetColumns, once the table's columns are known.
    generatedNote = new QLabel;
    generatedNote->setWordWrap(true);
    generatedNote->hide();
    layout->addWidget(generatedNote);
    return page;
}

QWidget* ImportWizard::createProgressPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);
    // What is true at each moment: ready, running, or how the run ended.
    progressLabel = new QLabel(readyText());
    progressLabel->setWordWrap(true);
    layout->addWidget(progressLabel);
    progressBar = new QProgressBar;
    progressBar->setFixedHeight(12);
    progressBar->setTextVisible(false);
    layout->addWidget(progressBar);
    logView = new QTextEdit;
    tasks->logWaitsTo(logView);
    logView->setReadOnly(true);
    layout->addWidget(logView);
    return page;
}

void ImportWizard::updateStepFonts()
{
    // Only the current step is drawn at weight 600; each item gets its own font copy built from
    // the list's font.
    for (int i = 0; i < stepList->count(); ++i) {
        QFont font = stepList->font();
        font.setWeight(i == stepList->currentRow() ? QFont::Weight(600) : QFont::Normal);
        stepList->item(i)->setFont(font);
    }
}

QString ImportWizard::dialogStyleSheet() const
{
    // The template is filled in two passes: the first fills %1 to %9, and the second call's
    // arguments then take the lowest markers left, so border, the chevron path, bgPanel and
    // textMuted land in %10, %11, %12 and %13.
    return QString::fromLatin1(dialogStyleTemplate)
        .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(textSecondary), themeColor(bgControl),
             themeColor(borderLight), themeColor(bgHover), QLatin1String(accent), themeColor(textDisabled),
             themeColor(bgSurface))
        .arg(themeColor(border), chevronDownIconPath(), themeColor(bgPanel), themeColor(textMuted));
}

// Rebuilds every style that depends on the theme; it runs at construction and on every theme
// change, and finds the header, title and footer by the object names setupUi gives them.
void ImportWizard::reloadTheme()
{
    setStyleSheet(dialogStyleSheet());
    if (auto* header = findChild<QWidget*>(QStringLiteral("importWizardHeader")))
        header->setStyleSheet(QStringLiteral("background-color: %1;").arg(themeColor(bgPanel)));
    if (auto* title = findChild<QLabel*>(QStringLiteral("importWizardTitle")))
        title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: %1;").arg(QLatin1String(accent)));
    if (auto* footer = findChild<QWidget*>(QStringLiteral("importWizardFooter")))
        footer->setStyleSheet(QStringLiteral("background-color: %1; border-top: 1px solid %2;")
                                  .arg(themeColor(bgPanel), themeColor(border)));
    for (int i = 0; i < pages->count(); ++i)
        pages->widget(i)->setStyleSheet(QStringLiteral("background-color: %1;").arg(themeColor(bgBase)));
    mappingTable->setStyleSheet(QString::fromLatin1(mappingStyleTemplate)
                                    .arg(themeColor(textPrimary), themeColor(bgSurface), QLatin1String(accent),
                                         themeColor(border), themeColor(bgControl), themeColor(textSecondary),
                                         chevronDownIconPath()));
    progressBar->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: 1px solid %2; "
                                              "border-radius: 6px; }QProgressBar::chunk { background-color: %3; "
                                              "border-radius: 5px; }")
                                   .arg(themeColor(bgControl), themeColor(border), QLatin1String(accent)));
    logView->setStyleSheet(QStringLiteral("font-family: 'Consolas', monospace; font-size: 11px; color: %1; "
                                          "background-color: %2;")
                               .arg(themeColor(textMuted), themeColor(bgDeep)));
    if (!backButton->text().isEmpty())
        backButton->setIcon(themedIcon(QStringLiteral(":/icons/prev.svg"), 16));
    // Once the summary has turned Next into "Done" with the apply icon, a theme change must not
    // put the arrow back.
    if (nextButton->text() != QLatin1String("Done")) {
        nextButton->setIcon(themedIcon(QStringLiteral(":/icons/next.svg"), 16));
        nextButton->setLayoutDirection(Qt::RightToLeft);
    }
    updateStepFonts();
}

void ImportWizard::setNextTarget(void (ImportWizard::*slot)())
{
    // Only the clicks: the button's other connections, among them the one
    // that tells the style sheet machinery when the button is gone, stay.
    disconnect(nextButton, &QPushButton::clicked, nullptr, nullptr);
    connect(nextButton, &QPushButton::clicked, this, slot);
}

void ImportWizard::onNextClicked()
{
    // Only leaving the source page is checked, and only for a non-empty path that exists.
    if (pages->currentIndex() == 0
        && (pathEdit->text().isEmpty() || !QFile::exists(pathEdit->text()))) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Please select a valid source file."));
        return;
    }
    const int step = pages->currentIndex();
    // Next stays disabled until showStep enables it again. The step is captured now, and the 200
    // ms delay lets the disabled button and the spinner be shown before the loading, which runs on
    // this thread.
    nextButton->setEnabled(false);
    tasks->startSpinner();
    QTimer::singleShot(200, this, [this, step] { advanceStep(step); });
}

void ImportWizard::advanceStep(int step)
{
    // JSON on the configuration page is read off this thread: the spinner keeps turning, and
    // showStep is called from the scan's callback instead of here.
    if (step == 1 && formatCombo->currentIndex() == JsonFormat) {
        scanJsonMembers();
        return;
    }
    tasks->stopSpinner();
    // Leaving the source page with Excel lists the sheets now, so the configuration page can offer
    // them. Leaving configuration reads the headers with the chosen delimiter or sheet. CSV and
    // JSON need nothing on leaving the source page.
    if (step == 0 && formatCombo->currentIndex() == ExcelFormat)
        loadExcelSheets();
    else if (step == 1)
        loadSourceHeaders();
    showStep(step + 1);
}

// A JSON file's member names are read off this thread (every object's, so
// the whole file may be read); the mapping shows once they are in. Closing
// the wizard meanwhile stops the reading.
void ImportWizard::scanJsonMembers()
{
    // Back stays off while the scan runs, so the page cannot change under it; showStep enables it
    // again.
    backButton->setEnabled(false);
    auto scan = std::make_shared<JsonMemberScan>(pathEdit->text(), targetColumns);
    tasks->start(scan, [this](const QStringList& names) {
        tasks->stopSpinner();
        // If the user closed the wizard meanwhile, the names are dropped and the dialog closes.
        if (tasks->closeWhenStopped()) {
            QDialog::reject();
            return;
        }
        sourceHeaders = names;
        rebuildMapping();
        showStep(2);
    });
}

void ImportWizard::showStep(int next)
{
    // The guard keeps the page index in range. Page 3's Next runs onStartImport, so from the
    // callers here next is at most 3.
    if (next <= 3) {
        pages->setCurrentIndex(next);
        stepList->setCurrentRow(next);
        backButton->setEnabled(true);
        if (next == 2)
            nextButton->setText(QStringLiteral("Next  "));
        if (next == 3) {
            nextButton->setText(QStringLiteral("Start Import  "));
            // From here on Next starts the import; onBackClicked restores onNextClicked when it
            // leaves this page.
            setNextTarget(&ImportWizard::onStartImport);
        }
        // Entering configuration shows the CSV or sheet options for the current format, and
        // proposes a delimiter for a CSV file that has not had one yet.
        if (next == 1)
            onFormatChanged();
    }
    // The arrow again on every page, "Start Import" included: the busy
    // icon's last frame must not stay.
    nextButton->setEnabled(true);
    nextButton->setIcon(themedIcon(QStringLiteral(":/icons/next.svg"), 16));
    nextButton->setLayoutDirection(Qt::RightToLeft);
}

void ImportWizard::onBackClicked()
{
    const int index = pages->currentIndex();
    // Nothing lies before the source page.
    if (index == 0)
        return;
    pages->setCurrentIndex(index - 1);
    stepList->setCurrentRow(index - 1);
    nextButton->setText(QStringLiteral("Next"));
    nextButton->setIcon(themedIcon(QStringLiteral(":/icons/next.svg"), 16));
    nextButton->setLayoutDirection(Qt::RightToLeft);
    // Only page 3 changes Next's target (in showStep), so only leaving it needs the old target
    // back.
    if (index == 3)
        setNextTarget(&ImportWizard::onNextClicked);
    // Back is off on the source page, because there is no earlier page.
    backButton->setEnabled(pages->currentIndex() > 0);
}

void ImportWizard::onBrowseClicked()
{
    // Excel is the default filter and belongs to format index 0.
    QString filter = QStringLiteral("Excel Files (*.xls *.xlsx)");
    if (formatCombo->currentIndex() == CsvFormat)
        filter = QStringLiteral("CSV Files (*.csv)");
    else if (formatCombo->currentIndex() == JsonFormat)
        filter = QStringLiteral("JSON Files (*.json)");
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select File"), pathEdit->text(), filter);
    if (path.isEmpty())
        return;
    pathEdit->setText(path);
    // The suffix picks the format, and setting formatCombo runs onFormatChanged through the signal
    // connected in createSourcePage. For a .csv file, the second detection call below returns at
    // once if the first has already run for this path. Other suffixes keep the format the user
    // chose.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx")) {
        formatCombo->setCurrentIndex(ExcelFormat);
    } else if (suffix == QLatin1String("csv")) {
        formatCombo->setCurrentIndex(CsvFormat);
        autoDetectDelimiter(delimiterCombo, path);
    } else if (suffix == QLatin1String("json")) {
        formatCombo->setCurrentIndex(JsonFormat);
    }
}

void ImportWizard::onFormatChanged()
{
    const int format = formatCombo->currentIndex();
    csvOptions->setVisible(format == CsvFormat);
    sheetOptions->setVisible(format == ExcelFormat);
    // Repeat calls for the same file return early, so a delimiter the user picked is not
    // overwritten.
    if (format == CsvFormat && !pathEdit->text().isEmpty())
        autoDetectDelimiter(delimiterCombo, pathEdit->text());
}

// Detection proposes a delimiter once for each file; a delimiter the user
// picks for that file holds.
void ImportWizard::autoDetectDelimiter(QComboBox* combo, const QString& path)
{
    // delimiterDetectedFor is set only after the file opens, so a file that failed to open is
    // tried again on the next call.
    if (!combo || path == delimiterDetectedFor)
        return;
    ImportSourceText text(path);
    if (!text.open())
        return;
    delimiterDetectedFor = path;
    QStringList lines;
    // At most ten lines are sampled, with any trailing LF or CR stripped, CRLF pairs included.
    while (lines.size() < 10 && !text.device()->atEnd()) {
        QString line = QString::fromUtf8(text.device()->readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines << line;
    }
    // The blocker keeps currentIndexChanged from firing. Otherwise the lambda in createConfigPage
    // would reload the headers, and that reload calls this function again.
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(csvSeparatorKind(detectCsvDelimiter(lines)));
}

// The target columns come from the program's session off this thread: the
// wizard opens at once however busy the connection is, and the mapping
// fills when they arrive.
void ImportWizard::loadTargetColumns()
{
    // Cleared before the query, so that without a bridge the table has no columns and the mapping
    // stays empty.
    targetColumns.clear();
    targetColumnInfos.clear();
    if (!bridge)
        return;
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcher<QueryResult>::finished, this, [this, watcher] {
        // deleteLater because the watcher is the sender still emitting; its result is read before
        // the deletion runs.
        watcher->deleteLater();
        showTargetColumns(watcher->result());
    });
    watcher->setFuture(bridge->executeNativeQuery(QStringLiteral("DESCRIBE ") + qualifiedName(database, table)));
}

void ImportWizard::showTargetColumns(const QueryResult& result)
{
    // A generated column takes no value (the server refuses one): it is
    // left out of the mapping, as dumps and copies leave it out.
    static const QRegularExpression generated(QStringLiteral("\\b(VIRTUAL|STORED|PERSISTENT)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList generatedColumns;
    // DESCRIBE rows give Field, Type, Null, Key, Default and Extra in that order. Indexes 0, 2, 4
    // and 5 are read, and a row with fewer than six fields is skipped.
    for (const QVariantList& row : result.rows) {
        if (row.size() <= 5)
            continue;
        if (generated.match(row.at(5).toString()).hasMatch()) {
            generatedColumns << row.at(0).toString();
            continue;
        }
        ImportColumnInfo info;
        info.name = row.at(0).toString();
        info.nullable = row.at(2).toString().compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
        // A NULL Default cell means there is no default, which hasDefault keeps apart from an
        // empty-string default that defaultValue alone could not show.
        info.hasDefault = !row.at(4).isNull();
        info.defaultValue = row.at(4).toString();
        info.autoIncrement = row.at(5).toString().contains(QLatin1String("auto_increment"), Qt::CaseInsensitive);
        targetColumnInfos.append(info);
        targetColumns.append(info.name);
    }
    generatedNote->setText(QStringLiteral("Generated columns take no values and are not imported: %1.")
                               .arg(generatedColumns.join(QStringLiteral(", "))));
    generatedNote->setVisible(!generatedColumns.isEmpty());
    // A mapping built before the columns came had no rows to lose.
    if (mappingBuilt)
        rebuildMapping();
}

void ImportWizard::loadSourceHeaders()
{
    sourceHeaders.clear();
    const QString path = pathEdit->text();
    switch (formatCombo->currentIndex()) {
    // The first CSV record is taken as the header row.
    case CsvFormat: {
        autoDetectDelimiter(delimiterCombo, path);
        const QString separator = csvSeparatorText(delimiterCombo->currentIndex());
        ImportSourceText text(path);
        if (text.open()) {
            // The same reader as the import, so that header and rows agree.
            CsvRecordReader reader(text.device(), separator.isEmpty() ? ',' : separator.at(0).toLatin1());
            // If the first read is not a record, the headers stay empty and every target column
            // shows only "[Skip]".
            if (reader.next() == CsvRecordReader::Status::Record) {
                for (int i = 0; i < reader.fieldCount(); ++i)
                    sourceHeaders << QString::fromUtf8(reader.field(i).toByteArray());
            }
        }
        break;
    }
    case JsonFormat:
        break; // see scanJsonMembers()
    case ExcelFormat: {
        // pythonPath was set by loadExcelSheets when the source page was left; the selected sheet
        // picks whose header row is read.
        const ConverterScript::Answer answer =
            ConverterScript::readHeaders(pythonPath, path, sheetCombo->currentText());
        if (!answer.errorTitle.isEmpty()) {
            QMessageBox::critical(this, answer.errorTitle, answer.errorText);
            rebuildMapping(); // every column back to "[Skip]": the old headers are gone
            return;
        }
        sourceHeaders = answer.names;
        break;
    }
    }
    rebuildMapping();
}

void ImportWizard::rebuildMapping()
{
    // Tells showTargetColumns that a mapping is showing, so columns that arrive late rebuild it.
    mappingBuilt = true;
    // Each row gets a new combo; setCellWidget replaces any widget already in the cell, so earlier
    // selections are not kept.
    mappingTable->setRowCount(int(targetColumns.size()));
    for (int row = 0; row < targetColumns.size(); ++row) {
        const QString& target = targetColumns.at(row);
        mappingTable->setItem(row, 0, new QTableWidgetItem(target));
        auto* combo = new QComboBox;
        combo->addItem(QStringLiteral("[Skip]"));
        combo->addItems(sourceHeaders);
        int match = -1;
        // The last matching header wins, because match is overwritten on each hit; the combo index
        // is one higher for "[Skip]". Example: headers "id","name" and a target matching "name"
        // give i = 1, so index 2 is selected.
        for (int i = 0; i < sourceHeaders.size(); ++i) {
            if (importHeaderMatches(sourceHeaders.at(i), target))
                match = i;
        }
        if (match >= 0)
            combo->setCurrentIndex(match + 1);
        mappingTable->setCellWidget(row, 1, combo);
    }
}

void ImportWizard::loadExcelSheets()
{
    sheetCombo->clear();
    // Cleared first, so that a failed listing leaves no interpreter from an earlier file.
    pythonPath.clear();
    const ConverterScript::Answer answer = ConverterScript::listSheets(pathEdit->text());
    if (!answer.errorTitle.isEmpty()) {
        QMessageBox::critical(this, answer.errorTitle, answer.errorText);
        return;
    }
    pythonPath = answer.interpreter;
    sheetCombo->addItems(answer.names);
}

void ImportWizard::onStartImport()
{
    nextButton->setEnabled(false);
    tasks->startSpinner();
    nextButton->setText(QStringLiteral(" Importing...  "));
    backButton->setEnabled(false);
    logView->append(QStringLiteral("Starting import process..."));
    progressLabel->setText(QStringLiteral("Importing data, please wait..."));
    startImport();
}

void ImportWizard::startImport()
{
    ImportRequest request;
    // Only rows with a chosen source are collected; the source index is the combo index minus one,
    // and an index outside the current headers is skipped.
    for (int row = 0; row < mappingTable->rowCount(); ++row) {
        auto* combo = qobject_cast<QComboBox*>(mappingTable->cellWidget(row, 1));
        if (!combo || combo->currentIndex() <= 0)
            continue;
        const int source = combo->currentIndex() - 1;
        if (source >= sourceHeaders.size())
            continue;
        request.columns << targetColumns.at(row);
        request.sourceIndexes << source;
        // The three lists are parallel: entry n of each describes the same mapped column.
        request.sourceNames << sourceHeaders.at(source);
    }
    if (request.columns.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("No columns mapped."));
        progressLabel->setText(readyText());
        tasks->stopSpinner();
        nextButton->setEnabled(true);
        // onBackClicked returns to the mapping page, resets Next's text and arrow, and restores
        // onNextClicked as its target, which undoes what onStartImport set.
        onBackClicked();
        return;
    }
    progressBar->setMaximum(100);
    logView->append(QStringLiteral("Preparing data..."));
    request.format = ImportRequest::Format(formatCombo->currentIndex());
    request.path = pathEdit->text();
    request.database = database;
    request.table = table;
    const QString separator = csvSeparatorText(delimiterCombo->currentIndex());
    request.separator = separator.isEmpty() ? ',' : separator.at(0).toLatin1();
    // An empty sheet name is sent as "0".
    request.sheet = sheetCombo->currentText().isEmpty() ? QStringLiteral("0") : sheetCombo->currentText();
    request.interpreter = pythonPath;
    request.offeredNames = sourceHeaders;

    // Reports come from the pool thread and are shown on this one; the
    // wizard waits for the task before it goes, so `this` stays valid.
    TaskReports reports;
    reports.log = [this](const QString& line) { logView->append(line); };
    reports.range = [this](int minimum, int maximum) { progressBar->setRange(minimum, maximum); };
    reports.progress = [this](int value) { progressBar->setValue(value); };
    // The bridge's use guard is moved into the task; without a bridge a default guard is passed.
    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    tasks->start(std::make_shared<ImportTask>(std::move(use), request, postedTo(this, reports)),
                 [this](const ImportOutcome& outcome) { showImportSummary(outcome); });
}

void ImportWizard::showImportSummary(const ImportOutcome& outcome)
{
    tasks->stopSpinner();
    progressBar->setValue(progressBar->maximum());
    const QString summary = importSummaryText(outcome);
    // The label shows the summary's first line after leading blank lines are trimmed; the log gets
    // the whole text. Example: "\nImported 10 rows.\nDetails" gives "Imported 10 rows.".
    progressLabel->setText(summary.trimmed().section(QLatin1Char('\n'), 0, 0));
    logView->append(summary);
    logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
    nextButton->setText(QStringLiteral("Done"));
    nextButton->setIcon(QIcon(QStringLiteral(":/icons/apply.svg")));
    nextButton->setLayoutDirection(Qt::RightToLeft);
    nextButton->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none; "
                                             "padding: 6px 15px; border-radius: 4px; font-weight: bold; }"
                                             "QPushButton:hover { background-color: %2; }")
                                  .arg(QLatin1String(success), QLatin1String(successLight)));
    nextButton->setEnabled(true);
    cancelButton->hide();
    // Done accepts the dialog. Cancel is hidden because nothing is left to stop.
    setNextTarget(&ImportWizard::accept);
    // A close asked for during the run happens now, after the summary has been written.
    if (tasks->closeWhenStopped())
        QDialog::reject();
}

// Escape, the window's close button and Cancel's close all come here. When stopToClose returns
// true, the dialog does not close now; the task's callback closes it through closeWhenStopped.
void ImportWizard::reject()
{
    if (!tasks->stopToClose())
        QDialog::reject();
}

bool ImportWizard::isRunning() const
{
    return tasks->isRunning();
}

void ImportWizard::showSpinner(const QIcon& icon)
{
    // Frames are shown only while Next is disabled or reads "Importing", so a frame arriving after
    // showStep or the summary cannot replace the arrow or the apply icon.
    if (!nextButton->isEnabled() || nextButton->text().contains(QLatin1String("Importing")))
        nextButton->setIcon(icon);
}
