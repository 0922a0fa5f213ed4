/*
 * Hosts the editor of one table's structure: a toolbar, a notice bar, tabs for fields, indexes,
 * foreign keys and options, and read-only tabs for checks, triggers, the comment and the SQL a
 * save would send. The edit tabs own their rows. This class forwards toolbar actions to them,
 * listens to their edited signals and uses buildSaveScript to decide whether the design differs
 * from the table, marking its own tab title. The loading flag keeps rows filled in from the server
 * from counting as edits. The saveWrite operation reports slow or changed waits to
 * showSaveProgress, and Stop halts it.
 */
#include "schema/tabledesigner.h"

#include "core/connectionreturnwatch.h"
#include "core/databasebridge.h"
#include "core/schemastatement.h"
#include "core/taskpool.h"
#include "core/writeunit.h"
#include "core/serveroperation.h"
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
#include "sqltext/sqlquoting.h"
#include "widgets/thememanager.h"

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

TableDesigner::TableDesigner(const QString& database, const QString& table, DatabaseBridge* bridge,
                             QWidget* parent)
    : QWidget(parent)
    , database(database)
    , table(table)
    , bridge(bridge)
{
    setupUi();
    // When the watched connection comes back, the designer stops waiting, re-enables the tabs and
    // reads the structure again, replacing what was shown.
    connectionWatch = new ConnectionReturnWatch(this);
    connect(connectionWatch, &ConnectionReturnWatch::connectionBack, this, [this] {
        waitingForConnection = false;
        showReadState();
        if (tabs)
            tabs->setEnabled(true);
        reloadStructure();
    });
    ThemeManager::followTheme(this, [this] { reloadTheme(); });
    // The first loads start from the event loop after the constructor has returned, not inside the
    // constructor.
    QTimer::singleShot(0, this, &TableDesigner::startLoads);
}

bool TableDesigner::isModified() const
{
    return modified;
}

bool TableDesigner::hasPendingLoads() const
{
    // True while the first load is still scheduled, while any load is outstanding, or while the
    // designer waits for its connection.
    return firstLoadScheduled || pendingLoads > 0 || waitingForConnection;
}

// ---- frame ----

void TableDesigner::setupUi()
{
    // Builds, from top to bottom, the toolbar with Save and one page of tools per edit tab, the
    // hidden notice bar, and the tab widget. The tool pages and the tabs are added in the same
    // order, which the currentChanged handler below relies on.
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

    // One page per tab that has tools, in tab order (Fields, Indexes, Foreign Keys), plus a
    // fourth, empty page for every other tab.
    auto* pages = new QStackedWidget(toolbar);
    const auto addPage = [pages]() {
        auto* page = new QWidget(pages);
        auto* pageLayout = new QHBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(6);
        pages->addWidget(page);
        return pageLayout;
    };

    // Makes a labelled tool button and wires its click to a TableDesigner slot passed as a
    // member-function pointer.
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
    // Read Again is ignored while a save runs or while the connection is awaited.
    connect(readAgainButton, &QPushButton::clicked, this, [this] {
        if (!saving && !waitingForConnection)
            reloadStructure();
    });
    noticeBar->hide();
    layout->addWidget(noticeBar);
    saveWrite = new ServerOperation(this);
    // A save that takes long is marked slow and shown in the notice bar; a change in what it waits
    // for redraws the same notice.
    connect(saveWrite, &ServerOperation::slow, this, [this] {
        saveSlow = true;
        showSaveProgress();
    });
    connect(saveWrite, &ServerOperation::waitChanged, this, &TableDesigner::showSaveProgress);
    // Stop asks the operation to stop, then redraws the notice so it shows the new state.
    connect(stopSaveButton, &QPushButton::clicked, this, [this] {
        saveWrite->stop();
        showSaveProgress();
    });

    tabs = new QTabWidget(this);
    tabs->setStyleSheet(tabWidgetStyleSheet());
    connect(tabs, &QTabWidget::currentChanged, pages, [pages, saveSeparator](int index) {
        // Tabs 0 to 2 show their own tools and Options (3) the empty page. The view tabs (4 to 7)
        // and index -1 also fall back to page 3, so Triggers at 5 gives page 3 and hides the
        // separator.
        pages->setCurrentIndex(index >= 0 && index < 4 ? index : 3);
        // Nothing follows Save on the tabs without tools.
        saveSeparator->setVisible(pages->currentIndex() < 3);
    });

    const auto addTab = [this](QWidget* page, const QString& title) {
        page->setStyleSheet(pageStyleSheet());
        tabs->addTab(page, title);
    };
    // Fields and Options get a function that reads the designer's loading flag on each call, not a
    // copy of the flag.
    fieldsTab = new DesignerFieldsTab([this] { return loading; }, tabs);
    connect(fieldsTab, &DesignerFieldsTab::edited, this, &TableDesigner::designEdited);
    // Columns removed on the Fields tab are passed on to the index and foreign-key rows as well.
    connect(fieldsTab, &DesignerFieldsTab::columnsRemoved, this, &TableDesigner::dropIndexesAndKeysOn);
    addTab(fieldsTab, QStringLiteral("Fields"));
    // The Indexes tab asks the Fields tab for its column names each time it needs them, so columns
    // added or renamed since are included.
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
    // The page is kept so the preview can be refreshed only while it is the current tab.
    sqlPreviewPage = addViewTab(sqlPreview, QStringLiteral("SQL Preview"));
    // Switching to SQL Preview rebuilds the script; other tab changes leave the preview alone.
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        if (tabs->currentWidget() == sqlPreviewPage)
            refreshSqlPreview(buildSaveScript());
    });
    layout->addWidget(tabs, 1);
}

QToolButton* TableDesigner::makeToolButton(const QString& text, const QString& iconFile, const QString& toolTip)
{
    auto* button = new QToolButton(this);
    // An empty text gives an icon-only button; otherwise the text sits beside the icon.
    if (!text.isEmpty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // The icon file is stored on the button so reloadTheme can rebuild the icon for a new theme.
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
    // Does nothing while loading, so filling the tabs from the server never marks the design, and
    // nothing when the value is unchanged.
    if (loading || value == modified)
        return;
    modified = value;

    // The page of a QTabWidget sits in the tab widget's internal stack.
    QWidget* parent = parentWidget();
    auto* tabWidget = qobject_cast<QTabWidget*>(parent);
    if (!tabWidget && parent)
        tabWidget = qobject_cast<QTabWidget*>(parent->parentWidget());
    // Outside a tab widget only the flag changes; no title is touched.
    if (!tabWidget)
        return;
    const int index = tabWidget->indexOf(this);
    if (index < 0)
        return;
    const QString title = tabWidget->tabText(index);
    // The mark is added to or taken off the tab's current title, so the rest of the title is kept.
    tabWidget->setTabText(index, value ? withModifiedMark(title) : withoutModifiedMark(title));
}

void TableDesigner::designEdited()
{
    // Edits signalled while loading come from the tabs being filled, not from the user, and are
    // ignored.
    if (!loading)
        refreshDesignState();
}

void TableDesigner::refreshDesignState()
{
    // The design differs from the table exactly when Save has something to
    // send (or to refuse): an edit put back leaves no mark.
    const AlterTableScript script = buildSaveScript();
    // Any statement, any preparation or any problem counts as a change; only when all three are
    // empty does the design match the table.
    setModified(!script.statement.isEmpty() || !script.preparation.isEmpty() || !script.problem.isEmpty());
    // The preview follows each edit only while it is on screen; otherwise it is rebuilt when its
    // tab is chosen.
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
    // Restyles the tab widget and each of its pages.
    if (auto* tabWidget = findChild<QTabWidget*>()) {
        tabWidget->setStyleSheet(tabWidgetStyleSheet());
        for (int i = 0; i < tabWidget->count(); ++i)
            tabWidget->widget(i)->setStyleSheet(pageStyleSheet());
    }

    toolbar->setStyleSheet(toolbarStyleSheet());
    noticeBar->setStyleSheet(noticeStyleSheet());
    // findChildren searches recursively, so the tool buttons on every stacked page are restyled
    // too; only buttons that carry an icon file get a new icon.
    const QList<QToolButton*> buttons = toolbar->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        button->setStyleSheet(toolButtonStyleSheet());
        const QVariant iconFile = button->property("toolbarIconFile");
        if (iconFile.isValid())
            button->setIcon(toolbarIcon(iconFile.toString(), 16));
    }

    // Each tab and each view restyles its own contents.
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
    // This slot and the other Fields slots below only forward to the Fields tab, which holds the
    // column rows.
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
    // Called with the names from the Fields tab's columnsRemoved signal; the same set goes to both
    // the index rows and the foreign-key rows.
    indexesTab->dropColumns(columns);
    foreignKeysTab->dropColumns(columns);
}

// ---- the Indexes and Foreign Keys tabs ----

void TableDesigner::addIndexRow()
{
    // The index and foreign-key toolbar slots forward to their own tabs in the same way.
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
