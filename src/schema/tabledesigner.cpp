#include "schema/tabledesigner.h"

#include "core/connectionreturnwatch.h"
#include "core/databasebridge.h"
#include "core/schemastatement.h"
#include "core/taskpool.h"
#include "core/thememanager.h"
#include "core/writeunit.h"
#include "grid/programwrite.h"
#include "schema/columnalterplan.h"
#include "schema/columnstructureload.h"
#include "schema/designerfieldstab.h"
#include "schema/designerforeignkeystab.h"
#include "schema/designerindexestab.h"
#include "schema/designerinfolist.h"
#include "schema/designerinfotext.h"
#include "schema/designeroptionstab.h"
#include "schema/designerstyle.h"
#include "schema/designertitle.h"
#include "schema/foreignkeychanges.h"
#include "schema/indexchanges.h"
#include "schema/tableextrasload.h"
#include "schema/tableoptionchanges.h"
#include "sql/sqlquoting.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

using namespace DesignerStyle;

namespace {

// The server's error for a lock it waited for in vain.
constexpr unsigned int kLockWaitTimeout = 1205;

} // namespace

TableDesigner::TableDesigner(const QString& database, const QString& table, DatabaseBridge* bridge,
                             QWidget* parent)
    : QWidget(parent)
    , database(database)
    , table(table)
    , bridge(bridge)
{
    setupUi();
    connectionWatch = new ConnectionReturnWatch(this);
    connect(connectionWatch, &ConnectionReturnWatch::connectionBack, this, [this] {
        waitingForConnection = false;
        showReadState();
        if (tabs)
            tabs->setEnabled(true);
        reloadStructure();
    });
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, &TableDesigner::reloadTheme);
    QTimer::singleShot(0, this, &TableDesigner::startLoads);
}

bool TableDesigner::isModified() const
{
    return modified;
}

bool TableDesigner::hasPendingLoads() const
{
    return firstLoadScheduled || pendingLoads > 0 || waitingForConnection;
}

// ---- frame ----

void TableDesigner::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toolbar = new QWidget(this);
    toolbar->setFixedHeight(32);
    toolbar->setStyleSheet(toolbarStyleSheet());
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(8, 0, 8, 0);
    toolbarLayout->setSpacing(6);

    saveButton = makeToolButton(QStringLiteral("Save"), QStringLiteral("save.svg"),
                                QStringLiteral("Save table structure"));
    connect(saveButton, &QToolButton::clicked, this, &TableDesigner::saveChanges);
    toolbarLayout->addWidget(saveButton);
    QWidget* saveSeparator = makeSeparator();
    saveSeparator->setObjectName(QStringLiteral("saveSeparator"));
    toolbarLayout->addWidget(saveSeparator);

    auto* pages = new QStackedWidget(toolbar);
    const auto addPage = [pages]() {
        auto* page = new QWidget(pages);
        auto* pageLayout = new QHBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(6);
        pages->addWidget(page);
        return pageLayout;
    };

    const auto addButton = [this](QHBoxLayout* page, const char* text, const char* icon, const char* tip,
                                  void (TableDesigner::*slot)()) {
        QToolButton* button = makeToolButton(QLatin1String(text), QLatin1String(icon), QLatin1String(tip));
        connect(button, &QToolButton::clicked, this, slot);
        page->addWidget(button);
    };
    QHBoxLayout* fieldsPage = addPage();
    addButton(fieldsPage, "Add", "add.svg", "Add new column", &TableDesigner::addColumn);
    addButton(fieldsPage, "Insert", "insert.svg", "Insert column at current position", &TableDesigner::insertColumn);
    addButton(fieldsPage, "Delete", "delete.svg", "Delete selected column", &TableDesigner::removeColumn);
    fieldsPage->addWidget(makeSeparator());
    addButton(fieldsPage, "PK", "key.svg", "Toggle primary key", &TableDesigner::togglePrimaryKey);
    fieldsPage->addWidget(makeSeparator());
    addButton(fieldsPage, "Up", "up.svg", "Move column up", &TableDesigner::moveColumnUp);
    addButton(fieldsPage, "Down", "down.svg", "Move column down", &TableDesigner::moveColumnDown);
    fieldsPage->addStretch();

    QHBoxLayout* indexesTools = addPage();
    addButton(indexesTools, "Add Index", "add.svg", "", &TableDesigner::addIndexRow);
    addButton(indexesTools, "Delete Index", "delete.svg", "", &TableDesigner::removeIndexRow);
    indexesTools->addStretch();
    QHBoxLayout* foreignKeysTools = addPage();
    addButton(foreignKeysTools, "Add Foreign Key", "add.svg", "", &TableDesigner::addForeignKey);
    addButton(foreignKeysTools, "Delete Foreign Key", "delete.svg", "", &TableDesigner::removeForeignKeyRow);
    foreignKeysTools->addStretch();
    addPage()->addStretch();
    toolbarLayout->addWidget(pages, 1);
    layout->addWidget(toolbar);

    // What the designer is waiting for, when it waits, with a Stop for a
    // save that waits on the server.
    noticeBar = new QWidget(this);
    noticeBar->setObjectName(QStringLiteral("designerNoticeBar"));
    noticeBar->setAttribute(Qt::WA_StyledBackground, true);
    noticeBar->setStyleSheet(noticeStyleSheet());
    auto* noticeLayout = new QHBoxLayout(noticeBar);
    noticeLayout->setContentsMargins(10, 4, 10, 4);
    noticeLayout->setSpacing(10);
    notice = new QLabel(noticeBar);
    notice->setObjectName(QStringLiteral("designerNotice"));
    notice->setWordWrap(true);
    noticeLayout->addWidget(notice, 1);
    stopSaveButton = new QPushButton(QStringLiteral("Stop"), noticeBar);
    stopSaveButton->setObjectName(QStringLiteral("designerStopButton"));
    stopSaveButton->setCursor(Qt::PointingHandCursor);
    stopSaveButton->setToolTip(QStringLiteral("Stop the save: the table stays as it is"));
    stopSaveButton->hide();
    noticeLayout->addWidget(stopSaveButton, 0, Qt::AlignVCenter);
    readAgainButton = new QPushButton(QStringLiteral("Read Again"), noticeBar);
    readAgainButton->setObjectName(QStringLiteral("designerReadAgainButton"));
    readAgainButton->setCursor(Qt::PointingHandCursor);
    readAgainButton->setToolTip(QStringLiteral("Read the table's structure from the server again; what is edited "
                                               "here is replaced"));
    readAgainButton->hide();
    noticeLayout->addWidget(readAgainButton, 0, Qt::AlignVCenter);
    connect(readAgainButton, &QPushButton::clicked, this, [this] {
        if (!saving && !waitingForConnection)
            reloadStructure();
    });
    noticeBar->hide();
    layout->addWidget(noticeBar);
    saveWrite = new ProgramWrite(this);
    connect(saveWrite, &ProgramWrite::slow, this, [this] {
        saveSlow = true;
        showSaveProgress();
    });
    connect(saveWrite, &ProgramWrite::waitChanged, this, &TableDesigner::showSaveProgress);
    connect(stopSaveButton, &QPushButton::clicked, this, [this] {
        saveWrite->stop();
        showSaveProgress();
    });

    tabs = new QTabWidget(this);
    tabs->setStyleSheet(tabWidgetStyleSheet());
    connect(tabs, &QTabWidget::currentChanged, pages, [pages, saveSeparator](int index) {
        pages->setCurrentIndex(index >= 0 && index < 4 ? index : 3);
        // Nothing follows Save on the tabs without tools.
        saveSeparator->setVisible(pages->currentIndex() < 3);
    });

    const auto addTab = [this](QWidget* page, const QString& title) {
        page->setStyleSheet(pageStyleSheet());
        tabs->addTab(page, title);
    };
    fieldsTab = new DesignerFieldsTab([this] { return loading; }, tabs);
    connect(fieldsTab, &DesignerFieldsTab::edited, this, &TableDesigner::designEdited);
    connect(fieldsTab, &DesignerFieldsTab::columnsRemoved, this, &TableDesigner::dropIndexesAndKeysOn);
    addTab(fieldsTab, QStringLiteral("Fields"));
    indexesTab = new DesignerIndexesTab([this] { return fieldsTab->columnNames(); }, tabs);
    connect(indexesTab, &DesignerIndexesTab::edited, this, &TableDesigner::designEdited);
    addTab(indexesTab, QStringLiteral("Indexes"));
    foreignKeysTab = new DesignerForeignKeysTab(database, table, tabs);
    connect(foreignKeysTab, &DesignerForeignKeysTab::edited, this, &TableDesigner::designEdited);
    addTab(foreignKeysTab, QStringLiteral("Foreign Keys"));
    optionsTab = new DesignerOptionsTab([this] { return loading; }, tabs);
    connect(optionsTab, &DesignerOptionsTab::edited, this, &TableDesigner::designEdited);
    addTab(optionsTab, QStringLiteral("Options"));
    // What the table holds besides, shown as it is, and the statement Save
    // would send.
    const auto addViewTab = [&addTab, this](QWidget* view, const QString& title) {
        auto* page = new QWidget(tabs);
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->addWidget(view);
        addTab(page, title);
        return page;
    };
    checksList = new DesignerInfoList({QStringLiteral("Name"), QStringLiteral("Check")}, this);
    checksList->setObjectName(QStringLiteral("checksList"));
    addViewTab(checksList, QStringLiteral("Checks"));
    triggersList = new DesignerInfoList({QStringLiteral("Name"), QStringLiteral("Timing"), QStringLiteral("Event"),
                                         QStringLiteral("Statement")},
                                        this);
    triggersList->setObjectName(QStringLiteral("triggersList"));
    addViewTab(triggersList, QStringLiteral("Triggers"));
    commentView = new DesignerInfoText(DesignerInfoText::Kind::Plain, this);
    commentView->setObjectName(QStringLiteral("tableComment"));
    commentView->setPlaceholderText(QStringLiteral("The table has no comment."));
    addViewTab(commentView, QStringLiteral("Comment"));
    sqlPreview = new DesignerInfoText(DesignerInfoText::Kind::Sql, this);
    sqlPreview->setObjectName(QStringLiteral("sqlPreview"));
    sqlPreview->setPlaceholderText(QStringLiteral("No changes to save."));
    sqlPreviewPage = addViewTab(sqlPreview, QStringLiteral("SQL Preview"));
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        if (tabs->currentWidget() == sqlPreviewPage)
            refreshSqlPreview(buildSaveScript());
    });
    layout->addWidget(tabs, 1);
}

QToolButton* TableDesigner::makeToolButton(const QString& text, const QString& iconFile, const QString& toolTip)
{
    auto* button = new QToolButton(this);
    if (!text.isEmpty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    button->setProperty("toolbarIconFile", iconFile);
    button->setIcon(toolbarIcon(iconFile, 16));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setStyleSheet(toolButtonStyleSheet());
    return button;
}

QWidget* TableDesigner::makeSeparator()
{
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFixedWidth(1);
    separator->setStyleSheet(toolbarSeparatorStyleSheet());
    return separator;
}

void TableDesigner::setModified(bool value)
{
    if (loading || value == modified)
        return;
    modified = value;

    // The page of a QTabWidget sits in the tab widget's internal stack.
    QWidget* parent = parentWidget();
    auto* tabWidget = qobject_cast<QTabWidget*>(parent);
    if (!tabWidget && parent)
        tabWidget = qobject_cast<QTabWidget*>(parent->parentWidget());
    if (!tabWidget)
        return;
    const int index = tabWidget->indexOf(this);
    if (index < 0)
        return;
    const QString title = tabWidget->tabText(index);
    tabWidget->setTabText(index, value ? withModifiedMark(title) : withoutModifiedMark(title));
}

void TableDesigner::designEdited()
{
    if (!loading)
        refreshDesignState();
}

void TableDesigner::refreshDesignState()
{
    // The design differs from the table exactly when Save has something to
    // send (or to refuse): an edit put back leaves no mark.
    const AlterTableScript script = buildSaveScript();
    setModified(!script.statement.isEmpty() || !script.preparation.isEmpty() || !script.problem.isEmpty());
    if (tabs && tabs->currentWidget() == sqlPreviewPage)
        refreshSqlPreview(script);
}

void TableDesigner::refreshSqlPreview(const AlterTableScript& script)
{
    sqlPreview->showText(alterTableScriptText(script));
}

void TableDesigner::reloadTheme()
{
    setStyleSheet(pageStyleSheet());
    if (auto* tabWidget = findChild<QTabWidget*>()) {
        tabWidget->setStyleSheet(tabWidgetStyleSheet());
        for (int i = 0; i < tabWidget->count(); ++i)
            tabWidget->widget(i)->setStyleSheet(pageStyleSheet());
    }

    toolbar->setStyleSheet(toolbarStyleSheet());
    noticeBar->setStyleSheet(noticeStyleSheet());
    const QList<QToolButton*> buttons = toolbar->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        button->setStyleSheet(toolButtonStyleSheet());
        const QVariant iconFile = button->property("toolbarIconFile");
        if (iconFile.isValid())
            button->setIcon(toolbarIcon(iconFile.toString(), 16));
    }

    fieldsTab->reloadTheme();
    indexesTab->reloadTheme();
    foreignKeysTab->reloadTheme();
    optionsTab->reloadTheme();
    for (DesignerInfoList* list : {checksList, triggersList})
        list->reloadTheme();
    for (DesignerInfoText* text : {commentView, sqlPreview})
        text->reloadTheme();
    // The separators follow the theme too.
    const QList<QFrame*> frames = toolbar->findChildren<QFrame*>();
    for (QFrame* frame : frames) {
        if (frame->frameShape() == QFrame::VLine)
            frame->setStyleSheet(toolbarSeparatorStyleSheet());
    }

}

// ---- the Fields tab ----

void TableDesigner::addColumn()
{
    fieldsTab->addColumn();
}

void TableDesigner::insertColumn()
{
    fieldsTab->insertColumn();
}

void TableDesigner::removeColumn()
{
    fieldsTab->removeColumn();
}

void TableDesigner::togglePrimaryKey()
{
    fieldsTab->togglePrimaryKey();
}

void TableDesigner::moveColumnUp()
{
    fieldsTab->moveColumnUp();
}

void TableDesigner::moveColumnDown()
{
    fieldsTab->moveColumnDown();
}

void TableDesigner::showContextMenu(QPoint pos)
{
    fieldsTab->showContextMenu(pos);
}

void TableDesigner::duplicateColumn()
{
    fieldsTab->duplicateColumn();
}

void TableDesigner::onCurrentRowChanged(int row)
{
    fieldsTab->onCurrentRowChanged(row);
}

void TableDesigner::updateSelectedColumnProperty()
{
    fieldsTab->updateSelectedColumnProperty();
}

void TableDesigner::dropIndexesAndKeysOn(const QSet<QString>& columns)
{
    indexesTab->dropColumns(columns);
    foreignKeysTab->dropColumns(columns);
}

// ---- the Indexes and Foreign Keys tabs ----

void TableDesigner::addIndexRow()
{
    indexesTab->addIndexRow();
}

void TableDesigner::removeIndexRow()
{
    indexesTab->removeIndexRow();
}

void TableDesigner::editIndexFields(int row)
{
    indexesTab->editIndexFields(row);
}

void TableDesigner::addForeignKey()
{
    foreignKeysTab->addForeignKey();
}

void TableDesigner::removeForeignKeyRow()
{
    foreignKeysTab->removeForeignKeyRow();
}

// ---- loading ----

void TableDesigner::startLoads()
{
    firstLoadScheduled = false;
    loading = true;
    reloadStructure();
}

void TableDesigner::reloadStructure()
{
    if (!optionsTab->knowsServerCollations())
        loadCollations();
    loadColumns();
    loadIndexes();
    loadForeignKeys();
    loadTableOptions();
    loadTableExtras();
}

void TableDesigner::loadTableExtras()
{
    auto* watcher = new QFutureWatcher<TableExtras>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const TableExtras extras = watcher->result();
        watcher->deleteLater();
        noteRead(QStringLiteral("Checks, triggers and comment"), extras.error);
        QList<QStringList> checks;
        for (const TableCheck& check : extras.checks)
            checks.append({check.name, check.clause});
        checksList->setRows(checks);
        QList<QStringList> triggers;
        for (const TableTrigger& trigger : extras.triggers)
            triggers.append({trigger.name, trigger.timing, trigger.event, trigger.statement});
        triggersList->setRows(triggers);
        commentView->showText(extras.comment);
        finishLoad();
    });
    ++pendingLoads;

    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        TableExtras notConnected;
        notConnected.error = QStringLiteral("Not connected");
        watcher->setFuture(QtFuture::makeReadyFuture(notConnected));
        return;
    }
    watcher->setFuture(QtConcurrent::run(backgroundTaskPool(), [use, database = database, table = table] {
        return ::loadTableExtras(use.bridge()->programSession(), database, table);
    }));
}

void TableDesigner::loadColumns()
{
    auto* watcher = new QFutureWatcher<ColumnLoad>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onColumnsLoaded(watcher); });
    ++pendingLoads;

    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        ColumnLoad notConnected;
        notConnected.error = QStringLiteral("Not connected");
        watcher->setFuture(QtFuture::makeReadyFuture(notConnected));
        return;
    }
    watcher->setFuture(QtConcurrent::run(backgroundTaskPool(), [use, database = database, table = table] {
        ColumnLoad load;
        QString error;
        load.columns = loadColumnStructure(use.bridge()->programSession(), database, table, &error);
        if (error.isEmpty())
            return load;
        // A connection lost on the way is opened anew where it can be, and
        // the table read once more; what still cannot be read on a working
        // connection (a dropped table, a privilege) is told.
        if (!use.bridge()->programSession()->restoreConnectionSync()) {
            load.connectionLost = true;
            return load;
        }
        error.clear();
        load.columns = loadColumnStructure(use.bridge()->programSession(), database, table, &error);
        load.error = error;
        return load;
    }));
}

void TableDesigner::onColumnsLoaded(QFutureWatcher<ColumnLoad>* watcher)
{
    const ColumnLoad load = watcher->result();
    watcher->deleteLater();
    if (load.connectionLost) {
        // The grid keeps what it shows: an empty list would read as a table
        // without columns.
        readAgainWhenConnected();
        finishLoad();
        return;
    }
    noteRead(QStringLiteral("Columns"), load.error);
    if (load.columns.isEmpty() && !load.error.isEmpty()) {
        // The grid keeps what it shows; nothing can be saved meanwhile.
        finishLoad();
        return;
    }

    loading = true;
    fieldsTab->showLoadedColumns(load.columns);
    loading = false;
    finishLoad();
}

void TableDesigner::finishLoad()
{
    if (pendingLoads > 0)
        --pendingLoads;
    // Each part is filled together with its record, so the design agrees
    // with what is loaded so far.
    if (!loading)
        refreshDesignState();
    if (pendingLoads == 0 && !waitingForConnection && !keysToCheck.isEmpty())
        reportLostForeignKeys();
}

void TableDesigner::showNotice(const QString& text)
{
    notice->setText(text);
    notice->setVisible(!text.isEmpty());
    noticeBar->setVisible(!text.isEmpty());
    readAgainButton->hide();
}

void TableDesigner::noteRead(const QString& part, const QString& error)
{
    if (error.isEmpty())
        unreadParts.remove(part);
    else
        unreadParts.insert(part, error);
    if (!saving && !waitingForConnection)
        showReadState();
}

QString TableDesigner::unreadPartsText() const
{
    QStringList lines;
    for (auto it = unreadParts.cbegin(); it != unreadParts.cend(); ++it)
        lines.append(it.key() + QStringLiteral(": ") + it.value());
    return QStringLiteral("Part of the table's structure could not be read from the server, so nothing can be "
                          "saved until it is read again.\n")
        + lines.join(QLatin1Char('\n'));
}

void TableDesigner::showReadState()
{
    if (unreadParts.isEmpty()) {
        showNotice(QString());
        return;
    }
    showNotice(unreadPartsText());
    readAgainButton->show();
}

void TableDesigner::readAgainWhenConnected()
{
    if (waitingForConnection)
        return;
    if (!bridge) {
        showNotice(QStringLiteral("Not connected."));
        return;
    }
    waitingForConnection = true;
    // Nothing edited now could be saved: the design is read again first.
    tabs->setEnabled(false);
    showNotice(QStringLiteral("The connection to the server was lost. The table's structure is read again as soon "
                              "as the connection is back; until then nothing can be saved."));
    connectionWatch->start(bridge);
}

void TableDesigner::reportLostForeignKeys()
{
    const QList<ForeignKeyDefinition> keys = std::exchange(keysToCheck, {});
    const QString context = std::exchange(keysToCheckContext, QString());
    QHash<QString, ForeignKeyDefinition> present;
    const QList<ForeignKeyDefinition> loaded = foreignKeysTab->loadedForeignKeys();
    for (const ForeignKeyDefinition& key : loaded)
        present.insert(key.name, key);
    QStringList lacking;
    bool changed = false;
    for (const ForeignKeyDefinition& key : keys) {
        const auto found = present.constFind(key.name);
        if (found != present.constEnd()) {
            // The save's last statement adds the key again as changed: a key
            // as it was means the save made nothing.
            changed = changed || found->columns != key.columns || found->refSchema != key.refSchema
                || found->refTable != key.refTable || found->refColumns != key.refColumns
                || found->onDelete != key.onDelete || found->onUpdate != key.onUpdate;
            continue;
        }
        foreignKeysTab->addUnsavedForeignKey(key);
        lacking.append(alterTableHeader(database, table) + QStringLiteral("ADD ") + foreignKeyDefinitionSql(key)
                       + QLatin1Char(';'));
    }
    if (lacking.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Table Read Again"),
                                 context
                                     + (changed ? QStringLiteral("\n\nThe server made the save: the table holds the "
                                                                 "change, with its foreign keys.")
                                                : QStringLiteral("\n\nThe server made nothing of the save: the "
                                                                 "table is as it was, with its foreign keys.")));
        return;
    }
    QMessageBox::warning(
        this, QStringLiteral("Foreign Key Missing"),
        context + QStringLiteral("\n\nThe table now lacks %1 foreign key(s) that the save dropped by a statement "
                                 "of its own, which the server committed, and the statement that should have added "
                                 "them again was not made. Their old definitions are kept in the Foreign Keys tab "
                                 "as unsaved rows: Save puts them back.\n\n")
                      .arg(lacking.size())
            + lacking.join(QLatin1Char('\n')));
}

// ---- indexes ----

void TableDesigner::loadIndexes()
{
    indexesTab->clear();
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onIndexesLoaded(watcher); });
    ++pendingLoads;
    if (!bridge) {
        watcher->setFuture(QtFuture::makeReadyFuture(QueryResult()));
        return;
    }
    watcher->setFuture(bridge->executeNativeQuery(showIndexStatement(database, table)));
}

void TableDesigner::onIndexesLoaded(QFutureWatcher<QueryResult>* watcher)
{
    const QueryResult result = watcher->result();
    watcher->deleteLater();
    noteRead(QStringLiteral("Indexes"), result.error);
    loading = true;
    indexesTab->showLoadedIndexes(parseShowIndex(result));
    loading = false;
    finishLoad();
}

// ---- foreign keys ----

void TableDesigner::loadForeignKeys()
{
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onForeignKeysLoaded(watcher); });
    ++pendingLoads;
    if (!bridge) {
        watcher->setFuture(QtFuture::makeReadyFuture(QueryResult()));
        return;
    }
    watcher->setFuture(bridge->executeNativeQuery(foreignKeysStatement(database, table)));
}

void TableDesigner::onForeignKeysLoaded(QFutureWatcher<QueryResult>* watcher)
{
    const QueryResult result = watcher->result();
    watcher->deleteLater();
    noteRead(QStringLiteral("Foreign keys"), result.error);
    if (!result.error.isEmpty()) {
        // A read that failed changes nothing: the rows and what they are
        // compared with stay together. Foreign keys a save may have lost are
        // looked for once they can be read.
        if (!keysToCheck.isEmpty())
            readAgainWhenConnected();
        finishLoad();
        return;
    }
    loading = true;
    foreignKeysTab->showLoadedForeignKeys(parseForeignKeys(result));
    loading = false;
    finishLoad();
}

// ---- options ----

void TableDesigner::loadCollations()
{
    // Read on the bridge's queue like the design itself: a character set
    // picked later lists them without asking the server on this thread.
    if (!bridge)
        return;
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const QueryResult result = watcher->result();
        watcher->deleteLater();
        loading = true;
        optionsTab->showServerCollations(result);
        loading = false;
        finishLoad();
    });
    ++pendingLoads;
    watcher->setFuture(bridge->executeNativeQuery(collationsStatement()));
}

void TableDesigner::loadTableOptions()
{
    if (!bridge)
        return;
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onTableOptionsLoaded(watcher); });
    ++pendingLoads;
    watcher->setFuture(bridge->executeNativeQuery(tableOptionsStatement(database, table)));
}

void TableDesigner::onTableOptionsLoaded(QFutureWatcher<QueryResult>* watcher)
{
    const QueryResult result = watcher->result();
    watcher->deleteLater();
    noteRead(QStringLiteral("Options"), result.error);
    TableOptions options;
    optionsLoaded = parseTableOptions(result, &options);
    if (optionsLoaded) {
        loading = true;
        optionsTab->showLoadedOptions(options);
        loading = false;
    }
    finishLoad();
}

// ---- saving ----

AlterTableScript TableDesigner::buildSaveScript() const
{
    const ColumnAlterPlan columns = planColumnChanges(fieldsTab->loadedColumns(), fieldsTab->columns());
    const IndexChanges indexes =
        planIndexChanges(indexesTab->loadedIndexes(), indexesTab->indexes(), columns.droppedColumns, columns.renames);
    const ForeignKeyChanges foreignKeys =
        planForeignKeyChanges(foreignKeysTab->loadedForeignKeys(), foreignKeysTab->foreignKeys(),
                              columns.droppedColumns, columns.renames);
    const OptionChanges options =
        optionsLoaded ? planTableOptionChanges(optionsTab->loadedOptions(), optionsTab->options()) : OptionChanges();

    AlterTableScript script;
    for (const QString& problem : {columns.problem, indexes.problem, foreignKeys.problem, options.problem}) {
        if (!problem.isEmpty()) {
            script.problem = problem;
            return script;
        }
    }
    // Only InnoDB keeps foreign keys: on another engine the server takes
    // ADD CONSTRAINT without a word and keeps nothing, and a constraint
    // dropped on its own beforehand would be lost under "Saved successfully.".
    const QString engine = optionsLoaded ? optionsTab->options().engine : QString();
    if (!foreignKeys.addClauses.isEmpty() && !engine.isEmpty()
        && engine.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0) {
        script.problem = QStringLiteral("Foreign keys need the InnoDB engine; on %1 the server would not keep them. "
                                        "Choose InnoDB under Engine, or leave the foreign keys as they are.")
                             .arg(engine);
        return script;
    }

    // Drops first (the key of a dropped column, constraints, indexes, then
    // the columns), then the columns in grid order, then the key, the new
    // and changed indexes and constraints, and the options.
    QStringList clauses;
    if (columns.dropPrimaryKeyFirst)
        clauses.append(QStringLiteral("DROP PRIMARY KEY"));
    clauses += foreignKeys.dropClauses;
    clauses += indexes.dropClauses;
    clauses += columns.dropColumnClauses;
    clauses += columns.columnClauses;
    clauses += columns.keyClauses;
    clauses += indexes.addClauses;
    clauses += foreignKeys.addClauses;
    clauses += options.clauses;
    if (clauses.isEmpty())
        return script;

    const QString header = alterTableHeader(database, table);
    for (const QString& name : foreignKeys.separateDrops) {
        script.preparation.append(header + QStringLiteral("DROP FOREIGN KEY `") + escapeIdentifier(name)
                                  + QLatin1Char('`'));
        script.preparedKeys.append(name);
    }
    for (const QString& clause : foreignKeys.restoreClauses)
        script.recovery.append(header + clause);
    script.statement = header + clauses.join(QStringLiteral(", "));
    return script;
}

void TableDesigner::saveChanges()
{
    if (saving)
        return;
    if (waitingForConnection) {
        QMessageBox::warning(this, QStringLiteral("Save Failed"),
                             QStringLiteral("The connection to the server is not back yet. The table's structure "
                                            "is read again as soon as it is; save after that."));
        return;
    }
    if (!unreadParts.isEmpty()) {
        // A part read in vain would be restated as empty, or compared with
        // nothing: what the table holds would be lost.
        QMessageBox::warning(this, QStringLiteral("Save Failed"),
                             unreadPartsText() + QStringLiteral("\n\nUse Read Again, then make the changes again."));
        return;
    }
    const AlterTableScript script = buildSaveScript();
    if (!script.problem.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Save Failed"), script.problem);
        return;
    }
    if (script.statement.isEmpty()) {
        setModified(false);
        QMessageBox::information(this, QStringLiteral("No Changes"), QStringLiteral("No changes detected."));
        return;
    }
    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        QMessageBox::critical(this, QStringLiteral("Save Failed"), QStringLiteral("Not connected"));
        return;
    }

    // The foreign keys the save drops on their own, as loaded: what the
    // table may lack should the connection be lost between the statements.
    QList<ForeignKeyDefinition> droppedKeys;
    const QList<ForeignKeyDefinition> loadedKeys = foreignKeysTab->loadedForeignKeys();
    for (const QString& name : script.preparedKeys) {
        for (const ForeignKeyDefinition& key : loadedKeys) {
            if (key.name == name)
                droppedKeys.append(key);
        }
    }

    // The statements run on the program's session on the pool: the window
    // goes on while they wait for it, or for a lock another session holds on
    // the table (a query tab's open transaction that read it, say).
    AlterTableRunResult notSent;
    notSent.unit.error = QStringLiteral("Not connected");
    const QFuture<AlterTableRunResult> future = saveWrite->start(
        bridge, [script](ServerSession* session) { return runAlterTableScript(session, script); }, notSent);
    use.reset();
    setSaving(true);
    auto* watcher = new QFutureWatcher<AlterTableRunResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, script, droppedKeys] {
        const AlterTableRunResult run = watcher->result();
        watcher->deleteLater();
        finishSave(script, droppedKeys, run);
    });
    watcher->setFuture(future);
}

void TableDesigner::showSaveProgress()
{
    if (!saving)
        return;
    QString text = QStringLiteral("Saving the table's structure...");
    if (saveWrite->stopRequested())
        text = QStringLiteral("Stopping the save...");
    else if (!saveWrite->waitText().isEmpty())
        text += QLatin1Char(' ') + saveWrite->waitText();
    showNotice(text);
    stopSaveButton->setVisible(saveSlow);
    stopSaveButton->setEnabled(!saveWrite->stopRequested());
}

void TableDesigner::setSaving(bool value)
{
    saving = value;
    saveSlow = false;
    saveButton->setEnabled(!value);
    tabs->setEnabled(!value && !waitingForConnection);
    stopSaveButton->hide();
    if (value)
        showSaveProgress();
    else if (!waitingForConnection)
        showReadState();
}

void TableDesigner::finishSave(const AlterTableScript& script, const QList<ForeignKeyDefinition>& droppedKeys,
                               const AlterTableRunResult& run)
{
    setSaving(false);
    const WriteUnitResult& result = run.unit;
    const int steps = int(script.preparation.size()) + 1;

    if (result.status == WriteUnitResult::Status::OutcomeUnknown) {
        // The server may have made the change: sending it again could make
        // it twice. What the table holds now is read again instead, once the
        // connection is back.
        QString text = QStringLiteral("The connection was lost after the change was sent, so it is not known "
                                      "whether the server made it.");
        if (steps > 1) {
            text += result.failedIndex >= int(script.preparation.size())
                ? QStringLiteral("\n\nThe save needed %1 statements. The server committed the %2 that drop foreign "
                                 "keys to be added again; the answer to the last one, which makes the change and "
                                 "adds them again, was lost.")
                      .arg(steps)
                      .arg(run.prepared)
                : QStringLiteral("\n\nThe save needed %1 statements. The answer to statement %2 (which drops a "
                                 "foreign key to be added again) was lost; the ones after it were not sent.")
                      .arg(steps)
                      .arg(result.failedIndex + 1);
        }
        text += QStringLiteral("\n\nThe table's structure is read again from the server once the connection is "
                               "back; check it before saving again.");
        keysToCheck = droppedKeys;
        keysToCheckContext = QStringLiteral("The table's structure was read again after the lost connection.");
        QMessageBox::warning(this, QStringLiteral("Save Outcome Unknown"), text);
        emit saveFinished(false);
        readAgainWhenConnected();
        return;
    }
    if (!result.ok()) {
        const bool stopped = saveWrite->endedByStop(result);
        QString text = stopped ? QStringLiteral("The save was stopped before the server made the change: the table's "
                                                "structure was not changed.")
                               : writeUnitErrorText(result);
        if (result.errorCode == kLockWaitTimeout)
            text += QStringLiteral("\n\nAnother session held a lock on the table for longer than the server waits "
                                   "(for example an open transaction or LOCK TABLES in a query tab). The table's "
                                   "structure was not changed.");
        if (run.prepared > 0) {
            text += run.recoveryFailures.isEmpty()
                ? QStringLiteral("\n\nThe foreign keys dropped before the change were added back as they were.")
                : QStringLiteral("\n\nThe foreign keys dropped before the change could not all be added back: ")
                    + run.recoveryFailures.join(QStringLiteral("; "));
        }
        if (stopped)
            QMessageBox::information(this, QStringLiteral("Save Stopped"), text);
        else
            QMessageBox::critical(this, QStringLiteral("Save Failed"), text);
        emit saveFinished(false);
        if (!run.unrecovered.isEmpty()) {
            // The table lacks keys its design still shows: read it again,
            // and give the lost keys back to the user as rows to save.
            for (int index : run.unrecovered) {
                const QString name = script.preparedKeys.value(index);
                for (const ForeignKeyDefinition& key : droppedKeys) {
                    if (key.name == name)
                        keysToCheck.append(key);
                }
            }
            keysToCheckContext = QStringLiteral("The table's structure was read again after the failed save.");
            reloadStructure();
        }
        return;
    }

    if (result.warningCount > 0) {
        // Made, but not as asked: a non-strict session clips values instead
        // of refusing them. The user hears what the server said.
        QMessageBox::warning(this, QStringLiteral("Saved with Warnings"),
                             writeWarningsText(QStringLiteral("The table was changed"), result.warningCount,
                                               result.warnings));
    } else {
        QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Saved successfully."));
    }
    setModified(false);
    emit schemaUpdated(table);
    emit saveFinished(true);
    reloadStructure();
}
