/*
 * Builds and runs one database's page: a toolbar of table commands with a filter box, a stack
 * holding a sortable table list and an ER diagram, and a status bar that switches between them.
 * Commands act on the tables selected in whichever view is shown and hand the work to helper
 * command objects. Their callbacks hold a QPointer, so a page closed meanwhile is skipped. refresh
 * reads the table names and their INFORMATION_SCHEMA statistics as two queries chained through
 * watchers, and a request counter lets only the latest refresh fill the list.
 */
#include "mainwindow/databasepage.h"

#include "core/databasebridge.h"
#include "mainwindow/mainwindowstyle.h"
#include "mainwindow/namelisting.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/tabledropper.h"
#include "mainwindow/tablerenamer.h"
#include "mainwindow/toolbartextfit.h"
#include "mainwindow/transfercommands.h"
#include "schema/tablediagramview.h"
#include "sqltext/sqlquoting.h"
#include "widgets/lockwaitbox.h"
#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QAction>
#include <QButtonGroup>
#include <QDateTime>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Dynamic property holding a button's icon file. reloadTheme redraws the icon of each button
// carrying it in the theme's colours, at every theme change.
const char* const monochromeProperty = "monochromeToolbarIcon";
constexpr int toolbarIconSize = 16;
// The status bar's buttons use the smaller size.
constexpr int statusIconSize = 14;

QString iconPath(const QString& file)
{
    return QStringLiteral(":/icons/") + file;
}

// A text-beside-icon button raised on hover, added to `bar`'s layout.
QToolButton* addButton(QWidget* bar, const QString& objectName, const QString& text, const QString& toolTip,
                       int iconSize)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    bar->layout()->addWidget(button);
    return button;
}

// Column 0 must be the table name, the key handleStatisticsRead looks rows up by. A row is used
// only when it has at least TableListColumnCount values. The schema name goes in through
// sqlNameLiteral rather than raw.
QString statisticsStatement(const QString& database)
{
    return QStringLiteral("SELECT TABLE_NAME, TABLE_ROWS, DATA_LENGTH, ENGINE, UPDATE_TIME, TABLE_COMMENT "
                          "FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = %1 ORDER BY TABLE_NAME")
        .arg(sqlNameLiteral(database));
}

// One table's row in the same shape, read by refreshTable after ANALYZE.
QString tableStatisticsStatement(const QString& database, const QString& table)
{
    return QStringLiteral("SELECT TABLE_NAME, TABLE_ROWS, DATA_LENGTH, ENGINE, UPDATE_TIME, TABLE_COMMENT "
                          "FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
}

// Widens a column whose fixed starting width would cut its header or its
// texts (fonts differ from one desktop to the next).
void fitColumnToContents(QTableWidget* list, int column)
{
    // Example: with a starting width of 100, contents needing 140 give 140, while contents needing
    // 60 keep 100. The column is never narrowed below its start.
    const int fixed = list->columnWidth(column);
    list->resizeColumnToContents(column);
    if (list->columnWidth(column) < fixed)
        list->setColumnWidth(column, fixed);
}

} // namespace

// The callbacks are made after setupUi because they are handed to m_list, which setupUi creates.
DatabasePage::DatabasePage(const QString& database, DatabaseBridge* bridge, QTreeWidgetItem* connectionItem,
                           QWidget* parent)
    : QWidget(parent)
    , m_database(database)
    , m_bridge(bridge)
    , m_connectionItem(connectionItem)
{
    setupUi();

    // Copy goes out only with a selection and a bridge still present. The work itself is left to
    // whoever listens to the signal.
    m_copyCallback = std::make_unique<TableListCallback>([this] {
        const QStringList tables = selectedTableNames();
        if (!tables.isEmpty() && m_bridge)
            emit copyTablesRequested(tables);
    });
    m_pasteCallback = std::make_unique<TableListCallback>([this] {
        if (m_bridge)
            emit pasteTablesRequested();
    });
    m_refreshCallback = std::make_unique<TableListCallback>([this] { refresh(); });

    m_list->setProperty("dbName", m_database);
    m_list->setProperty("bridge", QVariant::fromValue<QObject*>(bridge));
    // The item is passed as its address held in an integer, not as an object.
    m_list->setProperty("connectionItem", QVariant::fromValue(quint64(quintptr(connectionItem))));
    TableListWidget::setCallback(m_list, "copyCallback", m_copyCallback.get());
    TableListWidget::setCallback(m_list, "pasteCallback", m_pasteCallback.get());
    TableListWidget::setCallback(m_list, "performRefresh", m_refreshCallback.get());

    reloadTheme();
    // Applied once now, then again whenever the theme changes.
    ThemeManager::followTheme(this, [this] { reloadTheme(); });
}

DatabasePage::~DatabasePage()
{
    // The list may outlive this object's body by a moment (children go in
    // QWidget's destructor): it must not call into callables already gone.
    for (const char* property : {"copyCallback", "pasteCallback", "performRefresh"})
        TableListWidget::setCallback(m_list, property, nullptr);
}

DatabaseBridge* DatabasePage::bridge() const
{
    return m_bridge;
}

void DatabasePage::setupUi()
{
    setObjectName(QStringLiteral("DatabaseInfo_") + m_database);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("dbInfoToolbar"));
    toolbar->setFixedHeight(32);
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(8, 0, 8, 0);
    toolbarLayout->setSpacing(2);

    // Buttons passed true for monochrome get no icon here; reloadTheme, run by the constructor
    // after setupUi, gives them their themed one.
    QToolButton* openButton = addToolButton(toolbar, QStringLiteral("openTableButton"), QStringLiteral("Open Table"),
                                            QStringLiteral("table.svg"), QStringLiteral("Open selected table data"),
                                            false);
    QToolButton* designButton =
        addToolButton(toolbar, QStringLiteral("designTableButton"), QStringLiteral("Design Table"),
                      QStringLiteral("edit.svg"), QStringLiteral("Modify table structure"), false);
    QToolButton* newButton = addToolButton(toolbar, QStringLiteral("newTableButton"), QStringLiteral("New Table"),
                                           QStringLiteral("add.svg"), QStringLiteral("Create a new table"), true);
    m_dropButton = addToolButton(toolbar, QStringLiteral("dropTableButton"), QStringLiteral("Drop Table"),
                                 QStringLiteral("delete.svg"), QStringLiteral("Drop selected table"), true);
    QToolButton* refreshButton = addToolButton(toolbar, QStringLiteral("refreshButton"), QStringLiteral("Refresh"),
                                               QStringLiteral("refresh.svg"), QStringLiteral("Reload table list"),
                                               true);
    m_sortButton = addToolButton(toolbar, QStringLiteral("sortButton"), QStringLiteral("Sort"),
                                 QStringLiteral("up.svg"), QStringLiteral("Toggle sorting options"), true);
    QToolButton* importButton = addToolButton(toolbar, QStringLiteral("importButton"), QStringLiteral("Import"),
                                              QStringLiteral("import.svg"), QStringLiteral("Import data from file"),
                                              false);
    QToolButton* exportButton = addToolButton(toolbar, QStringLiteral("exportButton"), QStringLiteral("Export"),
                                              QStringLiteral("export.svg"), QStringLiteral("Export data to file"),
                                              false);
    toolbarLayout->addStretch();

    m_filter = new QLineEdit(toolbar);
    m_filter->setObjectName(QStringLiteral("dbInfoSearch"));
    m_filter->setPlaceholderText(QStringLiteral("Filter Tables..."));
    m_filter->setFixedSize(200, 24);
    // Kept in m_filterIcon so that reloadTheme can recolour the search icon.
    m_filterIcon = m_filter->addAction(themedIcon(iconPath(QStringLiteral("search.svg")), toolbarIconSize),
                                       QLineEdit::LeadingPosition);
    m_filterIcon->setObjectName(QStringLiteral("dbInfoSearchIcon"));
    toolbarLayout->addWidget(m_filter);
    new ToolbarTextFit(toolbar);
    layout->addWidget(toolbar);

    m_views = new QStackedWidget(this);
    m_list = new TableListWidget(m_views);
    m_list->setObjectName(QStringLiteral("dbInfoTableList"));
    m_list->setColumnCount(TableListColumnCount);
    m_list->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Rows"), QStringLiteral("Data Length"),
                                       QStringLiteral("Engine"), QStringLiteral("Modified Date"),
                                       QStringLiteral("Comment")});
    // The list starts sorted by name, ascending; toggleSortOrder flips whatever order the header
    // shows.
    m_list->horizontalHeader()->setSortIndicator(TableListNameColumn, Qt::AscendingOrder);
    m_list->setSortingEnabled(true);
    applyTableListColumnWidths(m_list);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setAlternatingRowColors(false);
    m_list->verticalHeader()->setVisible(false);
    m_list->verticalHeader()->setDefaultSectionSize(24);
    m_list->setShowGrid(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_views->addWidget(m_list);

    m_diagram = new TableDiagramView(m_views);
    // Loading is asked for through ensureLoaded each time showView shows the diagram.
    m_diagram->setDatabase(m_database, m_bridge);
    m_views->addWidget(m_diagram);
    layout->addWidget(m_views, 1);

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("dbInfoStatusBar"));
    auto* statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(10, 4, 10, 4);
    statusLayout->setSpacing(6);
    auto* nameLabel = new QLabel(QStringLiteral("Database: %1").arg(m_database), statusBar);
    nameLabel->setObjectName(QStringLiteral("dbInfoNameLabel"));
    statusLayout->addWidget(nameLabel);
    statusLayout->addStretch();
    m_zoomOutButton = addStatusButton(statusBar, QStringLiteral("dbInfoZoomOutBtn"), QStringLiteral("Zoom Out"),
                                      QStringLiteral("down.svg"), QStringLiteral("Zoom out (Ctrl + scroll)"));
    m_zoomInButton = addStatusButton(statusBar, QStringLiteral("dbInfoZoomInBtn"), QStringLiteral("Zoom In"),
                                     QStringLiteral("up.svg"), QStringLiteral("Zoom in (Ctrl + scroll)"));
    // The zoom buttons belong to the diagram; showView shows them only while it is the current
    // view.
    m_zoomOutButton->hide();
    m_zoomInButton->hide();
    statusLayout->addSpacing(8);
    QToolButton* listButton = addStatusButton(statusBar, QStringLiteral("dbInfoListViewBtn"), QStringLiteral("List"),
                                              QStringLiteral("table.svg"), QStringLiteral("Table list view"));
    QToolButton* diagramButton =
        addStatusButton(statusBar, QStringLiteral("dbInfoDiagramViewBtn"), QStringLiteral("Diagram"),
                        QStringLiteral("diagram.svg"), QStringLiteral("ER diagram view"));
    // Set after the plain icon is given, so that reloadTheme replaces that icon with a themed one.
    diagramButton->setProperty(monochromeProperty, QStringLiteral("diagram.svg"));
    listButton->setCheckable(true);
    listButton->setChecked(true);
    diagramButton->setCheckable(true);
    layout->addWidget(statusBar);

    // Ids 0 and 1 match the stack's page indexes (list added first, diagram second), and showView
    // uses the id as the index directly.
    m_viewButtons = new QButtonGroup(this);
    m_viewButtons->setExclusive(true);
    m_viewButtons->addButton(listButton, 0);
    m_viewButtons->addButton(diagramButton, 1);
    connect(m_viewButtons, &QButtonGroup::idClicked, this, &DatabasePage::showView);
    connect(m_zoomInButton, &QToolButton::clicked, m_diagram, &TableDiagramView::zoomIn);
    connect(m_zoomOutButton, &QToolButton::clicked, m_diagram, &TableDiagramView::zoomOut);
    connect(m_diagram, &TableDiagramView::tableOpenRequested, this, &DatabasePage::tableOpenRequested);

    connect(importButton, &QToolButton::clicked, this, &DatabasePage::importIntoSelectedTable);
    connect(exportButton, &QToolButton::clicked, this, &DatabasePage::exportSelectedTable);

    connect(m_filter, &QLineEdit::textChanged, this, &DatabasePage::applyFilter);
    // The platform's Find keys, pressed anywhere in the window, focus the filter and select its
    // text, so typing replaces it.
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    findShortcut->setContext(Qt::WindowShortcut);
    connect(findShortcut, &QShortcut::activated, m_filter, [this] {
        m_filter->setFocus(Qt::ShortcutFocusReason);
        m_filter->selectAll();
    });

    connect(refreshButton, &QToolButton::clicked, this, &DatabasePage::refresh);
    connect(m_sortButton, &QToolButton::clicked, this, &DatabasePage::toggleSortOrder);
    connect(openButton, &QToolButton::clicked, this, &DatabasePage::openSelectedTable);
    connect(designButton, &QToolButton::clicked, this, &DatabasePage::designSelectedTable);
    connect(newButton, &QToolButton::clicked, this, &DatabasePage::createTable);
    connect(m_dropButton, &QToolButton::clicked, this, &DatabasePage::dropSelectedTables);
    // A double-click on any cell opens the table named in that row's name cell.
    connect(m_list, &QTableWidget::itemDoubleClicked, this, [this](QTableWidgetItem* item) {
        if (QTableWidgetItem* name = m_list->item(item->row(), TableListNameColumn))
            emit tableOpenRequested(name->text());
    });

    connect(m_list, &TableListWidget::renameRequested, this, &DatabasePage::renameTable);

    // Works only while the list has focus. It goes through animateClick, so the Delete key acts
    // exactly as the Drop button does.
    auto* deleteShortcut = new QShortcut(QKeySequence::Delete, m_list);
    deleteShortcut->setContext(Qt::WidgetShortcut);
    connect(deleteShortcut, &QShortcut::activated, m_dropButton, [this] { m_dropButton->animateClick(); });
}

// A monochrome button gets only the property here. Its icon comes from reloadTheme, so a button
// made after construction shows none until the next theme change.
QToolButton* DatabasePage::addToolButton(QWidget* bar, const QString& objectName, const QString& text,
                                         const QString& iconFile, const QString& toolTip, bool monochrome)
{
    QToolButton* button = addButton(bar, objectName, text, toolTip, toolbarIconSize);
    if (monochrome)
        button->setProperty(monochromeProperty, iconFile);
    else
        button->setIcon(QIcon(iconPath(iconFile)));
    return button;
}

QToolButton* DatabasePage::addStatusButton(QWidget* bar, const QString& objectName, const QString& text,
                                           const QString& iconFile, const QString& toolTip)
{
    QToolButton* button = addButton(bar, objectName, text, toolTip, statusIconSize);
    button->setFixedHeight(26);
    button->setIcon(QIcon(iconPath(iconFile)));
    return button;
}

// Restyles the page, fills its background with the theme's base colour, and recolours every
// monochrome button and the filter icon. Buttons without the property keep their plain icon.
void DatabasePage::reloadTheme()
{
    setStyleSheet(databasePageStyleSheet());
    QPalette pagePalette = palette();
    pagePalette.setColor(QPalette::Window, QColor(themeColor(bgBase)));
    setAutoFillBackground(true);
    setPalette(pagePalette);

    const auto buttons = findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        const QVariant iconFile = button->property(monochromeProperty);
        if (!iconFile.isValid())
            continue;
        // Status-bar buttons are told apart by the "dbInfo" prefix of their object names; no
        // toolbar button's name has it.
        const int size = button->objectName().startsWith(QLatin1String("dbInfo")) ? statusIconSize : toolbarIconSize;
        button->setIcon(themedIcon(iconPath(iconFile.toString()), size));
    }
    m_filterIcon->setIcon(themedIcon(iconPath(QStringLiteral("search.svg")), toolbarIconSize));
}

// Follows the view shown: the diagram's own selection, or the list's. Selected items are cells,
// one per column, so a row selected whole appears six times. Its row number is sorted and made
// unique to give one name per row, in visual order.
QStringList DatabasePage::selectedTableNames() const
{
    if (m_views->currentWidget() == m_diagram)
        return m_diagram->selectedTables();
    QList<int> rows;
    const QList<QTableWidgetItem*> items = m_list->selectedItems();
    for (const QTableWidgetItem* item : items)
        rows.append(item->row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    QStringList names;
    for (int row : std::as_const(rows)) {
        if (const QTableWidgetItem* name = m_list->item(row, TableListNameColumn))
            names.append(name->text());
    }
    return names;
}

// Linear search of the name cells; -1 when no row matches. Each caller picks the case rule.
int DatabasePage::rowOfTable(const QString& table, Qt::CaseSensitivity sensitivity) const
{
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const QTableWidgetItem* name = m_list->item(row, TableListNameColumn);
        if (name && name->text().compare(table, sensitivity) == 0)
            return row;
    }
    return -1;
}

// An empty text matches every name, so it shows all rows again. The diagram is given the same
// text.
void DatabasePage::applyFilter(const QString& text)
{
    for (int row = 0; row < m_list->rowCount(); ++row) {
        if (const QTableWidgetItem* name = m_list->item(row, TableListNameColumn))
            m_list->setRowHidden(row, !name->text().contains(text, Qt::CaseInsensitive));
    }
    m_diagram->setFilterText(text);
}

// Reads the header's current order, which a click on a column header also changes, and sorts by
// name the other way. The first press after loading gives Z-A.
void DatabasePage::toggleSortOrder()
{
    const Qt::SortOrder order = m_list->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    m_list->sortByColumn(TableListNameColumn, order);
    const bool ascending = order == Qt::AscendingOrder;
    const QString iconFile = ascending ? QStringLiteral("up.svg") : QStringLiteral("down.svg");
    m_sortButton->setText(ascending ? QStringLiteral("Sort A-Z") : QStringLiteral("Sort Z-A"));
    // The property is updated too, so a later theme change redraws the current arrow rather than
    // the first one.
    m_sortButton->setProperty(monochromeProperty, iconFile);
    m_sortButton->setIcon(themedIcon(iconPath(iconFile), toolbarIconSize));
}

void DatabasePage::openSelectedTable()
{
    // Only the first selected table opens.
    const QStringList names = selectedTableNames();
    if (!names.isEmpty())
        emit tableOpenRequested(names.first());
}

void DatabasePage::designSelectedTable()
{
    const QStringList names = selectedTableNames();
    if (names.isEmpty()) {
        QMessageBox::warning(window(), QStringLiteral("Design Table"), QStringLiteral("Please select a table to design."),
                             QMessageBox::Ok);
        return;
    }
    emit tableDesignRequested(names.first());
}

void DatabasePage::showView(int id)
{
    m_views->setCurrentIndex(id);
    const bool diagram = id == 1;
    m_zoomInButton->setVisible(diagram);
    m_zoomOutButton->setVisible(diagram);
    if (diagram)
        m_diagram->ensureLoaded();
}

// Besides the success callback, TableCommands gets refreshLater. The callback checks self because
// it may run after the page is gone.
void DatabasePage::createTable()
{
    if (!m_bridge)
        return;
    const QPointer<DatabasePage> self(this);
    TableCommands(window(), m_bridge, m_database, refreshLater()).createTable([self](const QString& name) {
        if (!self)
            return;
        self->refresh();
        emit self->statusMessage(QStringLiteral("Created table: ") + name);
    });
}

// Unlike selectedTableNames, always reads the list, even while the diagram is shown. It takes the
// row of the first item selectedItems returns.
QString DatabasePage::firstSelectedTable() const
{
    const QList<QTableWidgetItem*> items = m_list->selectedItems();
    if (items.isEmpty())
        return QString();
    const QTableWidgetItem* name = m_list->item(items.first()->row(), TableListNameColumn);
    return name ? name->text() : QString();
}

void DatabasePage::importIntoSelectedTable()
{
    const QString table = firstSelectedTable();
    if (table.isEmpty()) {
        QMessageBox::warning(window(), QStringLiteral("Import Wizard"),
                             QStringLiteral("Please select a table to import into."));
        return;
    }
    TransferCommands(window(), m_bridge, m_database).importIntoTable(table);
}

void DatabasePage::exportSelectedTable()
{
    const QString table = firstSelectedTable();
    if (!table.isEmpty())
        TransferCommands(window(), m_bridge, m_database).exportTable(table);
}

void DatabasePage::stampModifiedDate(const QString& table)
{
    // The name is expected spelled exactly as the list has it.
    const int row = rowOfTable(table, Qt::CaseSensitive);
    QTableWidgetItem* cell = row >= 0 ? m_list->item(row, TableListModifiedColumn) : nullptr;
    if (!cell)
        return;
    // Sorting is off while the cell changes, so the row cannot move during the edit. It is then
    // put back as it was.
    const bool sorting = m_list->isSortingEnabled();
    m_list->setSortingEnabled(false);
    cell->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    m_list->setSortingEnabled(sorting);
}

// Reached from the Drop button and the Delete key. With no selection or no bridge, nothing
// happens.
void DatabasePage::dropSelectedTables()
{
    const QStringList names = selectedTableNames();
    if (names.isEmpty() || !m_bridge)
        return;
    const QPointer<DatabasePage> self(this);
    TableDropper(window(), m_bridge, m_database, refreshLater()).dropTables(names, [self] {
        if (!self)
            return;
        self->refresh();
        emit self->statusMessage(QStringLiteral("Tables deleted."));
    });
}

void DatabasePage::renameTable(int row)
{
    const QTableWidgetItem* item = m_list->item(row, TableListNameColumn);
    if (!item || !m_bridge)
        return;
    // The name is read now and captured: by the time the callback runs, `row` may hold another
    // table.
    const QString oldName = item->text();
    const QPointer<DatabasePage> self(this);
    TableRenamer::askAndRename(window(), m_bridge, m_database, oldName, [self, oldName](const QString& newName) {
        if (!self)
            return;
        // Found again: the list may have changed meanwhile.
        const int current = self->rowOfTable(oldName, Qt::CaseSensitive);
        if (current >= 0)
            self->m_list->item(current, TableListNameColumn)->setText(newName);
        TableRenamer::reportRenamed(self->window(), oldName, newName);
    }, refreshLater());
}

// A refresh that does nothing once the page is gone. The command helpers are given it to reload
// the list after their work.
std::function<void()> DatabasePage::refreshLater()
{
    return [self = QPointer<DatabasePage>(this)] {
        if (self)
            self->refresh();
    };
}

void DatabasePage::refresh()
{
    if (!m_bridge)
        return;
    emit statusMessage(QStringLiteral("Refreshing tables..."));

    // Each refresh takes a new number, and answers carrying an older one are dropped. Example:
    // refresh 3 is sent, then 4; when 3's answers arrive, 3 != 4, so only 4 fills the list.
    const int request = ++m_refreshRequest;
    // Both statements are sent at once: the connection runs them one after
    // the other, without waiting for this thread in between. The list keeps
    // its rows until both have answered: a refresh that fails leaves them.
    const QFuture<QueryResult> names = NameListing::tables(m_bridge, m_database);
    const QFuture<QueryResult> statistics = m_bridge->executeNativeQuery(statisticsStatement(m_database));
    // Watchers are the page's children: a page closed meanwhile takes them
    // along, and their handlers never run.
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    // The statistics future is captured here but watched only once the names have answered, in
    // handleTablesListed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request, statistics] {
        watcher->deleteLater();
        handleTablesListed(request, watcher->result(), statistics);
    });
    watcher->setFuture(names);
}

// Second step: a new watcher waits on the statistics future, carrying the listing along. A stale
// request stops here without waiting.
void DatabasePage::handleTablesListed(int request, const QueryResult& listing, const QFuture<QueryResult>& statistics)
{
    if (request != m_refreshRequest)
        return;
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request, listing] {
        watcher->deleteLater();
        handleStatisticsRead(request, listing, watcher->result());
    });
    watcher->setFuture(statistics);
}

void DatabasePage::handleStatisticsRead(int request, const QueryResult& listing, const QueryResult& statistics)
{
    if (request != m_refreshRequest)
        return;
    // When both failed, the listing's error is the one reported.
    const QString error = listing.error.isEmpty() ? statistics.error : listing.error;
    if (!error.isEmpty()) {
        // The rows shown stay, and the failure is said: an empty list would
        // read as a database without tables.
        emit statusMessage(QStringLiteral("Could not refresh the tables of %1: %2").arg(m_database, error));
        return;
    }
    const QStringList names = NameListing::names(listing);

    // Indexes the statistics rows by table name. Rows shorter than the list's columns are skipped,
    // so their table keeps an empty row. The pointers refer into `statistics`, which outlives
    // their use here.
    QHash<QString, const QVariantList*> byName;
    byName.reserve(statistics.rows.size());
    for (const QVariantList& row : statistics.rows) {
        if (row.size() >= TableListColumnCount)
            byName.insert(row.at(0).toString(), &row);
    }

    // Sorting is off while filling; with it on, each filled cell could move rows out from under
    // the index i.
    m_list->setSortingEnabled(false);
    m_list->clearContents();
    // Names come from the listing, not the statistics, so a table missing from INFORMATION_SCHEMA
    // still gets a row.
    m_list->setRowCount(int(names.size()));
    {
        // Thousands of items: the view hears of them at once, through the
        // sort below, rather than one cell at a time.
        const QSignalBlocker quiet(m_list->model());
        const QIcon tableIcon(iconPath(QStringLiteral("table.svg")));
        for (int i = 0; i < names.size(); ++i) {
            if (const QVariantList* row = byName.value(names.at(i)))
                setTableListRow(m_list, i, *row, tableIcon);
        }
    }
    if (!names.isEmpty()) {
        QAbstractItemModel* model = m_list->model();
        // One dataChanged over the whole filled block stands for the per-cell signals blocked
        // above.
        emit model->dataChanged(model->index(0, 0), model->index(int(names.size()) - 1, TableListColumnCount - 1));
    }
    // Widths go back to their fixed starts, then the data length and modified columns are widened
    // to fit their texts.
    applyTableListColumnWidths(m_list);
    fitColumnToContents(m_list, TableListDataLengthColumn);
    fitColumnToContents(m_list, TableListModifiedColumn);
    // Turning sorting back on sorts by the header's current column and order.
    m_list->setSortingEnabled(true);

    // The diagram and the listeners get the names only on success; a failed refresh returned
    // earlier.
    m_diagram->setTableNames(names);
    emit tableNamesChanged(names);
    emit statusMessage(QStringLiteral("Tables refreshed."));
}

// Updates one table's row after a change: runs ANALYZE, then rereads that table's statistics and
// rewrites its row in place. The lookup ignores case, and a table not in the list is left alone.
void DatabasePage::refreshTable(const QString& table)
{
    if (!m_bridge)
        return;
    const int row = rowOfTable(table, Qt::CaseInsensitive);
    if (row < 0)
        return;
    // The list's own spelling: table names are case-sensitive on most
    // servers, the caller's may differ in case.
    const QString name = m_list->item(row, TableListNameColumn)->text();
    const QString database = m_database;

    // ANALYZE first, so that INFORMATION_SCHEMA reports fresh statistics.
    // It runs apart from a query tab's transaction, and off the program's
    // session while it waits for another session's lock (with a box that
    // says what for, and a Stop); should it fail, the statistics are read as
    // they stand.
    const QPointer<DatabasePage> self(this);
    LockWaitBox::runSchemaStatement(
        this, m_bridge, QStringLiteral("ANALYZE TABLE ") + qualifiedName(database, name),
        QStringLiteral("Refreshing table '%1'...").arg(name),
        QStringLiteral("The refresh of table '%1'").arg(name), QStringLiteral("Refresh Stopped"),
        [this, self, name, database](const WriteUnitResult&) {
        if (!self || !m_bridge)
            return;
        auto* read = new QFutureWatcher<QueryResult>(this);
        connect(read, &QFutureWatcherBase::finished, this, [this, read, name] {
            read->deleteLater();
            const QueryResult result = read->result();
            // A failed, empty or short answer leaves the row as it was.
            if (!result.error.isEmpty() || result.rows.isEmpty() || result.rows.first().size() < TableListColumnCount)
                return;
            // Found again now: a refresh or a sort may have moved it.
            const int current = rowOfTable(name, Qt::CaseSensitive);
            if (current < 0)
                return;
            // Sorting is off while the row is rewritten, so it stays at `current`. The Rows and
            // Data Length columns are then sized to their new texts.
            const bool sorting = m_list->isSortingEnabled();
            m_list->setSortingEnabled(false);
            updateTableListRow(m_list, current, result.rows.first());
            m_list->resizeColumnToContents(TableListRowsColumn);
            m_list->resizeColumnToContents(TableListDataLengthColumn);
            m_list->setSortingEnabled(sorting);
        });
        // Sent from ANALYZE's callback, so the read goes out only after ANALYZE has finished.
        read->setFuture(m_bridge->executeNativeQuery(tableStatisticsStatement(database, name)));
    });
}
