#include "grid/datatableviewer.h"

#include "core/databasebridge.h"
#include "core/themecolors.h"
#include "core/themehelpers.h"
#include "core/thememanager.h"
#include "grid/datagridstyle.h"
#include "grid/editablesqlmodel.h"
#include "grid/highlightdelegate.h"
#include "grid/loadingspinner.h"
#include "grid/tabledumprunner.h"
#include "grid/tablecolumnheader.h"
#include "transfer/exportdialog.h"
#include "transfer/importwizard.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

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

    QHeaderView* rowHeader = tableView->verticalHeader();
    rowHeader->setSectionResizeMode(QHeaderView::Fixed);
    rowHeader->setMinimumSectionSize(22);
    rowHeader->setDefaultSectionSize(22);
    tableView->setWordWrap(false);
    rowHeader->setStyleSheet(gridVerticalHeaderStyleSheet());
    tableView->setAlternatingRowColors(false);
    tableView->setStyleSheet(gridTableStyleSheet(false));

    tableView->setItemDelegate(new HighlightDelegate(this));
    tableView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tableView);

    bottomBar = buildBottomBar();
    layout->addWidget(bottomBar);

    setupShortcuts();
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
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    overlayLayout->setSpacing(12);
    overlayLayout->addStretch();
    overlayLayout->addWidget(new LoadingSpinner(overlay), 0, Qt::AlignHCenter);
    auto* label = new QLabel(QStringLiteral("Loading data..."), overlay);
    label->setObjectName(QStringLiteral("loaderLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 14px;").arg(themeColor(textPrimary)));
    overlayLayout->addWidget(label, 0, Qt::AlignHCenter);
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
    const QString sizeText = QString::number(pageSize);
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

    // The cell editor takes Delete first (it deletes a character there);
    // elsewhere in the grid the key deletes the selected rows.
    deleteShortcut = new QShortcut(QKeySequence(Qt::Key_Delete), tableView);
    deleteShortcut->setContext(Qt::WidgetWithChildrenShortcut);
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
