#include "schema/tabledesigner.h"

#include "core/databasebridge.h"
#include "core/writeunit.h"
#include "core/themecolors.h"
#include "core/taskpool.h"
#include "core/themehelpers.h"
#include "core/thememanager.h"
#include "schema/columnalterplan.h"
#include "schema/foreignkeychanges.h"
#include "schema/indexchanges.h"
#include "schema/indexfielddialog.h"
#include "schema/tableoptionchanges.h"
#include "sql/sqlquoting.h"
#include "schema/columnlist.h"
#include "schema/columnstructureload.h"
#include "schema/columntype.h"
#include "schema/columnwidths.h"
#include "schema/designerinfolist.h"
#include "schema/designerinfotext.h"
#include "schema/designerstyle.h"
#include "schema/designertitle.h"
#include "schema/tableextrasload.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

using namespace DesignerStyle;

namespace {

// The columns of the column grid.
enum ColumnGridColumn : int {
    NameColumn = 0,
    TypeColumn,
    LengthColumn,
    DecimalsColumn,
    NotNullColumn,
    VirtualColumn,
    KeyColumn,
    CommentColumn,
    DefaultColumn,
    AutoIncrementColumn,
    UnsignedColumn,
    ZerofillColumn,
    ColumnGridColumnCount
};

const QStringList& columnTypes()
{
    static const QStringList types = {
        QStringLiteral("int"),     QStringLiteral("varchar"), QStringLiteral("text"),      QStringLiteral("longtext"),
        QStringLiteral("datetime"), QStringLiteral("date"),   QStringLiteral("timestamp"), QStringLiteral("double"),
        QStringLiteral("float"),   QStringLiteral("decimal"), QStringLiteral("boolean"),   QStringLiteral("blob"),
        QStringLiteral("json")};
    return types;
}

// The least width of each column of the column grid; wider where a cell or
// a header needs it.
QList<int> columnGridWidths()
{
    return {200, 120, 80, 80, 60, 60, 40, 100};
}

QString flagText(bool set)
{
    return set ? QStringLiteral("1") : QString();
}

// Shows `text` in an editable combo: the matching item when there is one,
// else the text itself.
void showComboText(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    if (index >= 0)
        combo->setCurrentIndex(index);
    else
        combo->setEditText(text);
}

} // namespace

TableDesigner::TableDesigner(const QString& database, const QString& table, DatabaseBridge* bridge,
                             QWidget* parent)
    : QWidget(parent)
    , database(database)
    , table(table)
    , bridge(bridge)
{
    setupUi();
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, &TableDesigner::reloadTheme);
    connect(columnGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!loading && item->column() == LengthColumn)
            splitTypedScale(item->row());
        designEdited();
    });
    QTimer::singleShot(0, this, &TableDesigner::startLoads);
}

bool TableDesigner::isModified() const
{
    return modified;
}

bool TableDesigner::hasPendingLoads() const
{
    return firstLoadScheduled || pendingLoads > 0;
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

    QToolButton* saveButton = makeToolButton(QStringLiteral("Save"), QStringLiteral("save.svg"),
                                             QStringLiteral("Save table structure"));
    connect(saveButton, &QToolButton::clicked, this, &TableDesigner::saveChanges);
    toolbarLayout->addWidget(saveButton);
    toolbarLayout->addWidget(makeSeparator());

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

    tabs = new QTabWidget(this);
    tabs->setStyleSheet(tabWidgetStyleSheet());
    connect(tabs, &QTabWidget::currentChanged, pages, [pages](int index) {
        pages->setCurrentIndex(index >= 0 && index < 4 ? index : 3);
    });

    const auto addTab = [this](QWidget* page, const QString& title) {
        page->setStyleSheet(pageStyleSheet());
        tabs->addTab(page, title);
    };
    addTab(setupFieldsTab(), QStringLiteral("Fields"));
    auto* indexesPage = new QWidget(tabs);
    setupIndexesTab(indexesPage);
    addTab(indexesPage, QStringLiteral("Indexes"));
    auto* foreignKeysPage = new QWidget(tabs);
    setupForeignKeysTab(foreignKeysPage);
    addTab(foreignKeysPage, QStringLiteral("Foreign Keys"));
    auto* optionsPage = new QWidget(tabs);
    setupOptionsTab(optionsPage);
    addTab(optionsPage, QStringLiteral("Options"));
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

QWidget* TableDesigner::setupFieldsTab()
{
    auto* page = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    auto* splitter = new QSplitter(Qt::Vertical, page);
    splitter->setHandleWidth(1);
    splitter->setStyleSheet(splitterStyleSheet());

    columnGrid = new QTableWidget(0, ColumnGridColumnCount, splitter);
    columnGrid->setObjectName(QStringLiteral("columnGrid"));
    columnGrid->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Length"),
                                           QStringLiteral("Decimals"), QStringLiteral("Not null"),
                                           QStringLiteral("Virtual"), QStringLiteral("Key"), QStringLiteral("Comment"),
                                           QStringLiteral("Default"), QStringLiteral("AI"), QStringLiteral("Unsigned"),
                                           QStringLiteral("Zerofill")});
    QHeaderView* header = columnGrid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Comment, the last column shown, takes the rest of the width.
    header->setStretchLastSection(true);
    for (int hidden : {DefaultColumn, AutoIncrementColumn, UnsignedColumn, ZerofillColumn})
        columnGrid->setColumnHidden(hidden, true);
    columnGrid->verticalHeader()->setDefaultSectionSize(28);
    columnGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    columnGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    columnGrid->setShowGrid(true);
    columnGrid->setGridStyle(Qt::SolidLine);
    columnGrid->setAlternatingRowColors(false);
    columnGrid->setStyleSheet(gridStyleSheet());
    fitColumnsToContents(columnGrid, columnGridWidths());
    columnGrid->installEventFilter(this);
    columnGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(columnGrid, &QTableWidget::customContextMenuRequested, this, &TableDesigner::showContextMenu);
    connect(columnGrid, &QTableWidget::itemSelectionChanged, this,
            [this] { onCurrentRowChanged(columnGrid->currentRow()); });

    auto* details = new QWidget(splitter);
    details->setObjectName(QStringLiteral("designerDetailsPanel"));
    details->setMaximumHeight(100);
    details->setStyleSheet(detailsPanelStyleSheet());
    auto* detailsLayout = new QGridLayout(details);
    detailsLayout->setContentsMargins(10, 8, 10, 8);
    detailsLayout->setSpacing(10);
    auto* defaultLabel = new QLabel(QStringLiteral("Default Value:"), details);
    defaultLabel->setObjectName(QStringLiteral("designerDefaultLabel"));
    defaultLabel->setStyleSheet(detailsLabelStyleSheet());
    defaultValueCombo = new QComboBox(details);
    defaultValueCombo->setObjectName(QStringLiteral("defaultValueCombo"));
    defaultValueCombo->setEditable(true);
    defaultValueCombo->addItems({QString(), QStringLiteral("NULL"), QStringLiteral("CURRENT_TIMESTAMP")});
    defaultValueCombo->setFixedWidth(180);
    defaultValueCombo->setStyleSheet(comboBoxStyleSheet(true));
    const auto makeDetailsCheck = [details](const QString& text, const char* name) {
        auto* check = new QCheckBox(text, details);
        check->setObjectName(QLatin1String(name));
        check->setStyleSheet(detailsCheckStyleSheet());
        return check;
    };
    autoIncrementCheck = makeDetailsCheck(QStringLiteral("Auto Increment"), "autoIncrementCheck");
    unsignedCheck = makeDetailsCheck(QStringLiteral("Unsigned"), "unsignedCheck");
    zerofillCheck = makeDetailsCheck(QStringLiteral("Zerofill"), "zerofillCheck");
    detailsLayout->addWidget(defaultLabel, 0, 0);
    detailsLayout->addWidget(defaultValueCombo, 0, 1);
    detailsLayout->addWidget(autoIncrementCheck, 0, 2);
    detailsLayout->addWidget(unsignedCheck, 0, 3);
    detailsLayout->addWidget(zerofillCheck, 0, 4);
    detailsLayout->setColumnStretch(5, 1);

    connect(defaultValueCombo, &QComboBox::currentTextChanged, this, &TableDesigner::updateSelectedColumnProperty);
    for (QCheckBox* check : {autoIncrementCheck, unsignedCheck, zerofillCheck})
        connect(check, &QCheckBox::toggled, this, &TableDesigner::updateSelectedColumnProperty);

    splitter->addWidget(columnGrid);
    splitter->addWidget(details);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    pageLayout->addWidget(splitter);

    // No row is current yet: the details editors wait for one.
    onCurrentRowChanged(-1);
    return page;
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
    if (auto* splitter = findChild<QSplitter*>())
        splitter->setStyleSheet(splitterStyleSheet());

    toolbar->setStyleSheet(toolbarStyleSheet());
    const QList<QToolButton*> buttons = toolbar->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        button->setStyleSheet(toolButtonStyleSheet());
        const QVariant iconFile = button->property("toolbarIconFile");
        if (iconFile.isValid())
            button->setIcon(toolbarIcon(iconFile.toString(), 16));
    }

    for (QTableWidget* grid : {columnGrid, indexGrid, foreignKeyGrid}) {
        if (grid)
            grid->setStyleSheet(gridStyleSheet());
    }
    for (DesignerInfoList* list : {checksList, triggersList})
        list->reloadTheme();
    for (DesignerInfoText* text : {commentView, sqlPreview})
        text->reloadTheme();
    if (auto* details = findChild<QWidget*>(QStringLiteral("designerDetailsPanel")))
        details->setStyleSheet(detailsPanelStyleSheet());
    // The separators, the label and the check boxes follow the theme too: a
    // dark box on the light panel is hard to read.
    const QList<QFrame*> frames = toolbar->findChildren<QFrame*>();
    for (QFrame* frame : frames) {
        if (frame->frameShape() == QFrame::VLine)
            frame->setStyleSheet(toolbarSeparatorStyleSheet());
    }
    if (auto* label = findChild<QLabel*>(QStringLiteral("designerDefaultLabel")))
        label->setStyleSheet(detailsLabelStyleSheet());
    for (QCheckBox* check : {autoIncrementCheck, unsignedCheck, zerofillCheck})
        check->setStyleSheet(detailsCheckStyleSheet());
    const QList<QCheckBox*> cellChecks = columnGrid->findChildren<QCheckBox*>();
    for (QCheckBox* check : cellChecks)
        check->setStyleSheet(checkCellStyleSheet());

    const QList<QComboBox*> combos = findChildren<QComboBox*>();
    for (QComboBox* combo : combos) {
        if (combo == engineCombo || combo == charsetCombo || combo == collationCombo)
            combo->setStyleSheet(optionsComboStyleSheet());
        else if (combo == defaultValueCombo)
            combo->setStyleSheet(comboBoxStyleSheet(true));
        else
            combo->setStyleSheet(comboBoxStyleSheet(false));
    }
    if (autoIncrementEdit)
        autoIncrementEdit->setStyleSheet(lineEditStyleSheet());
    if (auto* form = findChild<QWidget*>(QStringLiteral("designerOptionsForm")))
        form->setStyleSheet(optionsLabelStyleSheet());
    // The Fields editors of the index rows follow the theme as well.
    if (indexGrid) {
        for (int row = 0; row < indexGrid->rowCount(); ++row) {
            QWidget* cell = indexGrid->cellWidget(row, 1);
            if (auto* editor = cell ? cell->findChild<QLineEdit*>() : nullptr)
                editor->setStyleSheet(indexFieldsEditorStyleSheet());
            if (auto* button = cell ? cell->findChild<QToolButton*>() : nullptr)
                button->setStyleSheet(indexFieldsButtonStyleSheet());
        }
    }
}

// ---- column grid ----

void TableDesigner::setupColumnRow(int row)
{
    const auto ensureItem = [this, row](int column) {
        if (!columnGrid->item(row, column))
            columnGrid->setItem(row, column, new QTableWidgetItem(QString()));
    };
    ensureItem(NameColumn);

    auto* typeCombo = new QComboBox(columnGrid);
    typeCombo->setEditable(true);
    typeCombo->addItems(columnTypes());
    typeCombo->setStyleSheet(comboBoxStyleSheet(false));
    connect(typeCombo, &QComboBox::currentTextChanged, this, [this, typeCombo] {
        // A load sets up every row once it is filled.
        if (loading)
            return;
        // The row that holds the combo now: rows above may have moved.
        for (int r = 0; r < columnGrid->rowCount(); ++r) {
            if (columnGrid->cellWidget(r, TypeColumn) == typeCombo) {
                splitTypedScale(r);
                updateRowCells(r);
                break;
            }
        }
        designEdited();
    });
    columnGrid->setCellWidget(row, TypeColumn, typeCombo);

    ensureItem(LengthColumn);
    ensureItem(DecimalsColumn);
    columnGrid->setCellWidget(row, NotNullColumn, makeCheckCell(false));
    columnGrid->setCellWidget(row, VirtualColumn, makeCheckCell(false));

    auto* keyItem = new QTableWidgetItem();
    keyItem->setTextAlignment(Qt::AlignCenter);
    columnGrid->setItem(row, KeyColumn, keyItem);

    for (int column = CommentColumn; column < ColumnGridColumnCount; ++column)
        ensureItem(column);

    QTableWidgetItem* nameItem = columnGrid->item(row, NameColumn);
    if (!nameItem->data(Qt::UserRole).isValid())
        nameItem->setData(Qt::UserRole, QString());
    updateRowCells(row);
}

const ColumnDefinition* TableDesigner::loadedColumn(int row) const
{
    const QTableWidgetItem* nameItem = columnGrid->item(row, NameColumn);
    const QString loadedName = nameItem ? nameItem->data(Qt::UserRole).toString() : QString();
    if (loadedName.isEmpty())
        return nullptr;
    for (const ColumnDefinition& column : originalColumns) {
        if (column.name == loadedName)
            return &column;
    }
    return nullptr;
}

void TableDesigner::updateRowCells(int row)
{
    // Decimals only where the type has a scale; an empty cell is no
    // promise there.
    if (QTableWidgetItem* decimals = columnGrid->item(row, DecimalsColumn)) {
        const bool scaled = typeTakesScale(typeText(row));
        if (!scaled && !decimals->text().isEmpty())
            decimals->setText(QString());
        decimals->setFlags(scaled ? decimals->flags() | Qt::ItemIsEditable : decimals->flags() & ~Qt::ItemIsEditable);
    }
    // Virtual chooses the kind of a generated column; other columns have
    // no expression to compute.
    const ColumnDefinition* loaded = loadedColumn(row);
    const bool generated = loaded && !loaded->generationExpression.isEmpty();
    QWidget* cell = columnGrid->cellWidget(row, VirtualColumn);
    if (auto* check = cell ? cell->findChild<QAbstractButton*>() : nullptr) {
        if (!generated && check->isChecked())
            check->setChecked(false);
        check->setEnabled(generated);
    }
}

void TableDesigner::splitTypedScale(int row)
{
    QTableWidgetItem* lengthItem = columnGrid->item(row, LengthColumn);
    QTableWidgetItem* decimalsItem = columnGrid->item(row, DecimalsColumn);
    if (!lengthItem || !decimalsItem)
        return;
    // "10,2" typed as the length of a decimal: the scale goes to Decimals.
    QString length = lengthItem->text();
    QString scale;
    if (!splitPrecisionAndScale(typeText(row), &length, &scale))
        return;
    const QSignalBlocker blocker(columnGrid);
    lengthItem->setText(length);
    decimalsItem->setText(scale);
}

QWidget* TableDesigner::makeCheckCell(bool checked)
{
    auto* cell = new QWidget(columnGrid);
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setAlignment(Qt::AlignCenter);
    auto* check = new QCheckBox(cell);
    check->setChecked(checked);
    check->setStyleSheet(checkCellStyleSheet());
    cellLayout->addWidget(check);
    connect(check, &QCheckBox::toggled, this, [this] { designEdited(); });
    return cell;
}

bool TableDesigner::checkCellState(int row, int column) const
{
    QWidget* cell = columnGrid->cellWidget(row, column);
    auto* button = cell ? cell->findChild<QAbstractButton*>() : nullptr;
    return button && button->isChecked();
}

void TableDesigner::setCheckCellState(int row, int column, bool checked)
{
    QWidget* cell = columnGrid->cellWidget(row, column);
    if (auto* button = cell ? cell->findChild<QAbstractButton*>() : nullptr)
        button->setChecked(checked);
}

QString TableDesigner::typeText(int row) const
{
    auto* combo = qobject_cast<QComboBox*>(columnGrid->cellWidget(row, TypeColumn));
    return combo ? combo->currentText() : QString();
}

void TableDesigner::setKeyCell(int row, bool key)
{
    QTableWidgetItem* item = columnGrid->item(row, KeyColumn);
    if (!item)
        return;
    item->setIcon(key ? QIcon(QStringLiteral(":/icons/key.svg")) : QIcon());
    item->setData(Qt::UserRole, key);
}

ColumnDefinition TableDesigner::columnFromRow(int row) const
{
    const auto text = [this, row](int column) {
        const QTableWidgetItem* item = columnGrid->item(row, column);
        return item ? item->text() : QString();
    };
    ColumnDefinition column;
    column.name = text(NameColumn);
    if (const QTableWidgetItem* nameItem = columnGrid->item(row, NameColumn))
        column.originalName = nameItem->data(Qt::UserRole).toString();
    column.type = typeText(row);
    column.length = text(LengthColumn);
    column.decimals = text(DecimalsColumn);
    column.notNull = checkCellState(row, NotNullColumn);
    column.isVirtual = checkCellState(row, VirtualColumn);
    if (const QTableWidgetItem* keyItem = columnGrid->item(row, KeyColumn))
        column.primaryKey = keyItem->data(Qt::UserRole).toBool();
    column.comment = text(CommentColumn);
    column.defaultValue = text(DefaultColumn);
    column.autoIncrement = text(AutoIncrementColumn) == QLatin1String("1");
    column.isUnsigned = text(UnsignedColumn) == QLatin1String("1");
    column.isZerofill = text(ZerofillColumn) == QLatin1String("1");
    return column;
}

void TableDesigner::addColumn()
{
    const int row = columnGrid->rowCount();
    columnGrid->insertRow(row);
    setupColumnRow(row);
    columnGrid->setCurrentCell(row, NameColumn);
    columnGrid->editItem(columnGrid->item(row, NameColumn));
    designEdited();
}

void TableDesigner::insertColumn()
{
    const int current = columnGrid->currentRow();
    const int row = current < 0 ? columnGrid->rowCount() : current;
    columnGrid->insertRow(row);
    setupColumnRow(row);
    columnGrid->setCurrentCell(row, NameColumn);
    columnGrid->editItem(columnGrid->item(row, NameColumn));
    designEdited();
}

void TableDesigner::duplicateColumn()
{
    const int source = columnGrid->currentRow();
    if (source < 0)
        return;
    const int row = source + 1;
    columnGrid->insertRow(row);
    setupColumnRow(row);
    const ColumnDefinition column = columnFromRow(source);
    columnGrid->item(row, NameColumn)->setText(column.name + QStringLiteral("_copy"));
    if (auto* combo = qobject_cast<QComboBox*>(columnGrid->cellWidget(row, TypeColumn)))
        showComboText(combo, column.type);
    columnGrid->item(row, LengthColumn)->setText(column.length);
    columnGrid->item(row, DecimalsColumn)->setText(column.decimals);
    columnGrid->item(row, CommentColumn)->setText(column.comment);
    setCheckCellState(row, NotNullColumn, column.notNull);
    // A new column has no expression: it is no generated column.
    updateRowCells(row);
    designEdited();
}

void TableDesigner::removeColumn()
{
    QList<int> rows;
    const QList<QTableWidgetItem*> selected = columnGrid->selectedItems();
    for (const QTableWidgetItem* item : selected) {
        if (!rows.contains(item->row()))
            rows.append(item->row());
    }
    if (selected.isEmpty() && columnGrid->currentRow() >= 0)
        rows.append(columnGrid->currentRow());
    std::sort(rows.begin(), rows.end(), std::greater<int>());

    QSet<QString> removedNames;
    for (int row : std::as_const(rows)) {
        if (const QTableWidgetItem* nameItem = columnGrid->item(row, NameColumn)) {
            const QString loadedName = nameItem->data(Qt::UserRole).toString();
            const QString name = loadedName.isEmpty() ? nameItem->text().trimmed() : loadedName;
            if (!name.isEmpty())
                removedNames.insert(name);
        }
        columnGrid->removeRow(row);
    }
    if (!removedNames.isEmpty()) {
        // An index keeps its other columns (Save makes it again on them);
        // one left without any goes.
        for (int row = indexGrid->rowCount() - 1; row >= 0; --row) {
            QLineEdit* fields = indexFieldsEditor(row);
            if (!fields || !columnListUsesAny(fields->text(), removedNames))
                continue;
            const QString kept = columnListWithout(fields->text(), removedNames);
            if (kept.isEmpty())
                indexGrid->removeRow(row);
            else
                fields->setText(kept);
        }
        for (int row = foreignKeyGrid->rowCount() - 1; row >= 0; --row) {
            const QTableWidgetItem* fields = foreignKeyGrid->item(row, 1);
            if (fields && columnListUsesAny(fields->text(), removedNames))
                foreignKeyGrid->removeRow(row);
        }
    }
    designEdited();
}

void TableDesigner::togglePrimaryKey()
{
    const int row = columnGrid->currentRow();
    if (row < 0)
        return;
    const QTableWidgetItem* item = columnGrid->item(row, KeyColumn);
    setKeyCell(row, !item || item->icon().isNull());
    designEdited();
}

void TableDesigner::copyColumnRow(int source, int target)
{
    const ColumnDefinition column = columnFromRow(source);
    QTableWidgetItem* name = columnGrid->item(target, NameColumn);
    name->setText(column.name);
    name->setData(Qt::UserRole, column.originalName);
    if (auto* combo = qobject_cast<QComboBox*>(columnGrid->cellWidget(target, TypeColumn)))
        showComboText(combo, column.type);
    columnGrid->item(target, LengthColumn)->setText(column.length);
    columnGrid->item(target, DecimalsColumn)->setText(column.decimals);
    setCheckCellState(target, NotNullColumn, column.notNull);
    updateRowCells(target);
    setCheckCellState(target, VirtualColumn, column.isVirtual);
    if (column.primaryKey)
        setKeyCell(target, true);
    columnGrid->item(target, CommentColumn)->setText(column.comment);
    columnGrid->item(target, DefaultColumn)->setText(column.defaultValue);
    columnGrid->item(target, AutoIncrementColumn)->setText(flagText(column.autoIncrement));
    columnGrid->item(target, UnsignedColumn)->setText(flagText(column.isUnsigned));
    columnGrid->item(target, ZerofillColumn)->setText(flagText(column.isZerofill));
}

void TableDesigner::moveColumnUp()
{
    const int row = columnGrid->currentRow();
    if (row < 1)
        return;
    columnGrid->insertRow(row - 1);
    setupColumnRow(row - 1);
    copyColumnRow(row + 1, row - 1);
    columnGrid->removeRow(row + 1);
    columnGrid->setCurrentCell(row - 1, NameColumn);
    designEdited();
}

void TableDesigner::moveColumnDown()
{
    const int row = columnGrid->currentRow();
    if (row < 0 || row >= columnGrid->rowCount() - 1)
        return;
    columnGrid->insertRow(row + 2);
    setupColumnRow(row + 2);
    copyColumnRow(row, row + 2);
    columnGrid->removeRow(row);
    columnGrid->setCurrentCell(row + 1, NameColumn);
    designEdited();
}

void TableDesigner::showContextMenu(QPoint pos)
{
    QMenu menu(this);
    QAction* add = menu.addAction(QIcon(QStringLiteral(":/icons/add.svg")), QStringLiteral("Add Field"));
    QAction* insert = menu.addAction(QIcon(QStringLiteral(":/icons/insert.svg")), QStringLiteral("Insert Field"));
    QAction* duplicate = menu.addAction(QStringLiteral("Duplicate Field"));
    menu.addSeparator();
    QAction* remove = menu.addAction(QIcon(QStringLiteral(":/icons/delete.svg")), QStringLiteral("Delete Field"));
    QAction* chosen = menu.exec(columnGrid->viewport()->mapToGlobal(pos));
    if (chosen == add)
        addColumn();
    else if (chosen == insert)
        insertColumn();
    else if (chosen == duplicate)
        duplicateColumn();
    else if (chosen == remove)
        removeColumn();
}

void TableDesigner::onCurrentRowChanged(int row)
{
    const bool valid = row >= 0 && row < columnGrid->rowCount();
    defaultValueCombo->setEnabled(valid);
    autoIncrementCheck->setEnabled(valid);
    unsignedCheck->setEnabled(valid);
    zerofillCheck->setEnabled(valid);
    if (!valid)
        return;

    syncingDetails = true;
    const ColumnDefinition column = columnFromRow(row);
    defaultValueCombo->setEditText(column.defaultValue);
    autoIncrementCheck->setChecked(column.autoIncrement);
    unsignedCheck->setChecked(column.isUnsigned);
    zerofillCheck->setChecked(column.isZerofill);
    syncingDetails = false;
}

void TableDesigner::updateSelectedColumnProperty()
{
    const int row = columnGrid->currentRow();
    if (syncingDetails || row < 0)
        return;
    const auto write = [this, row](int column, const QString& text) {
        QTableWidgetItem* item = columnGrid->item(row, column);
        if (item && item->text() != text)
            item->setText(text);
    };
    write(DefaultColumn, defaultValueCombo->currentText());
    write(AutoIncrementColumn, flagText(autoIncrementCheck->isChecked()));
    write(UnsignedColumn, flagText(unsignedCheck->isChecked()));
    write(ZerofillColumn, flagText(zerofillCheck->isChecked()));
}

bool TableDesigner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == columnGrid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && columnGrid->currentRow() == columnGrid->rowCount() - 1) {
            const int column = std::max(columnGrid->currentColumn(), 0);
            addColumn();
            columnGrid->setCurrentCell(columnGrid->rowCount() - 1, column);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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
        watcher->setFuture(QtFuture::makeReadyFuture(TableExtras()));
        return;
    }
    watcher->setFuture(QtConcurrent::run(backgroundTaskPool(), [use, database = database, table = table] {
        return ::loadTableExtras(use.bridge(), database, table);
    }));
}

void TableDesigner::loadColumns()
{
    auto* watcher = new QFutureWatcher<QList<ColumnDefinition>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onColumnsLoaded(watcher); });
    ++pendingLoads;

    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        watcher->setFuture(QtFuture::makeReadyFuture(QList<ColumnDefinition>()));
        return;
    }
    watcher->setFuture(QtConcurrent::run(backgroundTaskPool(), [use, database = database, table = table] {
        return loadColumnStructure(use.bridge(), database, table);
    }));
}

void TableDesigner::onColumnsLoaded(QFutureWatcher<QList<ColumnDefinition>>* watcher)
{
    loading = true;
    const QList<ColumnDefinition> columns = watcher->result();
    watcher->deleteLater();

    columnGrid->setRowCount(0);
    originalColumns.clear();
    for (const ColumnDefinition& column : columns) {
        const int row = columnGrid->rowCount();
        columnGrid->insertRow(row);
        setupColumnRow(row);
        QTableWidgetItem* name = columnGrid->item(row, NameColumn);
        name->setText(column.name);
        name->setData(Qt::UserRole, column.name);
        if (column.isUnsigned)
            columnGrid->item(row, UnsignedColumn)->setText(QStringLiteral("1"));
        if (column.isZerofill)
            columnGrid->item(row, ZerofillColumn)->setText(QStringLiteral("1"));
        if (auto* combo = qobject_cast<QComboBox*>(columnGrid->cellWidget(row, TypeColumn)))
            showComboText(combo, column.type);
        columnGrid->item(row, LengthColumn)->setText(column.length);
        columnGrid->item(row, DecimalsColumn)->setText(column.decimals);
        setCheckCellState(row, NotNullColumn, column.notNull);
        if (column.primaryKey)
            setKeyCell(row, true);
        columnGrid->item(row, CommentColumn)->setText(column.comment);
        columnGrid->item(row, DefaultColumn)->setText(column.defaultValue);
        if (column.autoIncrement)
            columnGrid->item(row, AutoIncrementColumn)->setText(QStringLiteral("1"));
        originalColumns.append(column);
    }
    // Known once the record is there: which rows are generated.
    for (int row = 0; row < columnGrid->rowCount(); ++row) {
        updateRowCells(row);
        setCheckCellState(row, VirtualColumn, originalColumns.at(row).isVirtual);
    }
    fitColumnsToContents(columnGrid, columnGridWidths());
    if (columnGrid->rowCount() > 0) {
        columnGrid->setCurrentCell(0, NameColumn);
        columnGrid->selectRow(0);
        onCurrentRowChanged(0);
    }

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
}

// ---- indexes ----

namespace {

enum IndexGridColumn : int { IndexNameColumn = 0, IndexFieldsColumn, IndexTypeColumn, IndexMethodColumn,
                             IndexCommentColumn };
enum ForeignKeyGridColumn : int { KeyNameColumn = 0, KeyFieldsColumn, KeyRefSchemaColumn, KeyRefTableColumn,
                                  KeyRefFieldsColumn, KeyOnDeleteColumn, KeyOnUpdateColumn };

QList<int> indexGridWidths()
{
    return {200, 200, 100, 100};
}

QList<int> foreignKeyGridWidths()
{
    return {150, 150, 100, 150, 150, 100, 100};
}

QString cellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

QString comboText(const QTableWidget* grid, int row, int column, const QString& fallback = QString())
{
    const auto* combo = qobject_cast<QComboBox*>(grid->cellWidget(row, column));
    return combo ? combo->currentText() : fallback;
}

} // namespace

void TableDesigner::setupIndexesTab(QWidget* page)
{
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    indexGrid = new QTableWidget(0, 5, page);
    indexGrid->setObjectName(QStringLiteral("indexGrid"));
    indexGrid->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Fields"), QStringLiteral("Index Type"),
                                          QStringLiteral("Index Method"), QStringLiteral("Comment")});
    indexGrid->verticalHeader()->setDefaultSectionSize(28);
    indexGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    indexGrid->horizontalHeader()->setStretchLastSection(true);
    indexGrid->setStyleSheet(gridStyleSheet());
    fitColumnsToContents(indexGrid, indexGridWidths());
    connect(indexGrid, &QTableWidget::itemChanged, this, [this] { designEdited(); });
    pageLayout->addWidget(indexGrid, 0);
}

QLineEdit* TableDesigner::indexFieldsEditor(int row) const
{
    QWidget* cell = indexGrid->cellWidget(row, IndexFieldsColumn);
    return cell ? cell->findChild<QLineEdit*>() : nullptr;
}

void TableDesigner::addIndexRow()
{
    const int row = indexGrid->rowCount();
    indexGrid->insertRow(row);
    indexGrid->setItem(row, IndexNameColumn, new QTableWidgetItem(QStringLiteral("idx_name")));

    auto* fields = new QWidget(indexGrid);
    auto* fieldsLayout = new QHBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    fieldsLayout->setSpacing(0);
    auto* editor = new QLineEdit(fields);
    editor->setStyleSheet(indexFieldsEditorStyleSheet());
    // Typing in the list, or filling it from the column editor, is an edit.
    connect(editor, &QLineEdit::textChanged, this, [this] { designEdited(); });
    auto* button = new QToolButton(fields);
    button->setText(QStringLiteral("..."));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(indexFieldsButtonStyleSheet());
    connect(button, &QToolButton::clicked, this, [this, fields] {
        // The row that holds the button now: rows above may have gone.
        for (int r = 0; r < indexGrid->rowCount(); ++r) {
            if (indexGrid->cellWidget(r, IndexFieldsColumn) == fields) {
                editIndexFields(r);
                return;
            }
        }
    });
    fieldsLayout->addWidget(editor, 1);
    fieldsLayout->addWidget(button);
    indexGrid->setCellWidget(row, IndexFieldsColumn, fields);

    const auto makeCombo = [this](const QStringList& items) {
        auto* combo = new QComboBox(indexGrid);
        combo->addItems(items);
        combo->setStyleSheet(comboBoxStyleSheet(false));
        connect(combo, &QComboBox::currentTextChanged, this, [this] { designEdited(); });
        return combo;
    };
    QComboBox* kind = makeCombo({QStringLiteral("NORMAL"), QStringLiteral("UNIQUE"), QStringLiteral("FULLTEXT"),
                                 QStringLiteral("SPATIAL")});
    QComboBox* method = makeCombo({QStringLiteral("BTREE"), QStringLiteral("HASH")});
    // The server takes no method for a FULLTEXT or SPATIAL index: the cell
    // is empty and disabled there.
    connect(kind, &QComboBox::currentTextChanged, method, [method](const QString& text) {
        const bool takesMethod = text != QLatin1String("FULLTEXT") && text != QLatin1String("SPATIAL");
        method->setEnabled(takesMethod);
        if (!takesMethod)
            method->setCurrentIndex(-1);
        else if (method->currentIndex() < 0)
            method->setCurrentIndex(0);
    });
    indexGrid->setCellWidget(row, IndexTypeColumn, kind);
    indexGrid->setCellWidget(row, IndexMethodColumn, method);
    indexGrid->setItem(row, IndexCommentColumn, new QTableWidgetItem(QString()));
    indexGrid->item(row, IndexNameColumn)->setData(Qt::UserRole, QString());
}

void TableDesigner::removeIndexRow()
{
    const int row = indexGrid->currentRow();
    if (row < 0)
        return;
    indexGrid->removeRow(row);
    // A removed index is an edit: closing the tab must ask about it.
    designEdited();
}

void TableDesigner::editIndexFields(int row)
{
    QStringList names;
    for (int r = 0; r < columnGrid->rowCount(); ++r)
        names.append(cellText(columnGrid, r, NameColumn));
    QLineEdit* editor = indexFieldsEditor(row);
    IndexFieldDialog dialog(editor ? editor->text() : QString(), names, this);
    if (dialog.exec() == QDialog::Accepted && indexFieldsEditor(row))
        indexFieldsEditor(row)->setText(dialog.fieldsText());
}

void TableDesigner::loadIndexes()
{
    indexGrid->setRowCount(0);
    originalIndexes.clear();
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
    loading = true;
    originalIndexes = parseShowIndex(result);
    for (const IndexDefinition& index : std::as_const(originalIndexes)) {
        addIndexRow();
        const int row = indexGrid->rowCount() - 1;
        indexGrid->item(row, IndexNameColumn)->setText(index.name);
        indexGrid->item(row, IndexNameColumn)->setData(Qt::UserRole, index.originalName);
        indexFieldsEditor(row)->setText(index.columns);
        qobject_cast<QComboBox*>(indexGrid->cellWidget(row, IndexTypeColumn))->setCurrentText(index.kind);
        qobject_cast<QComboBox*>(indexGrid->cellWidget(row, IndexMethodColumn))->setCurrentText(index.method);
        indexGrid->item(row, IndexCommentColumn)->setText(index.comment);
    }
    fitColumnsToContents(indexGrid, indexGridWidths());
    loading = false;
    finishLoad();
}

QList<IndexDefinition> TableDesigner::indexRows() const
{
    QList<IndexDefinition> rows;
    for (int row = 0; row < indexGrid->rowCount(); ++row) {
        IndexDefinition index;
        index.name = cellText(indexGrid, row, IndexNameColumn);
        if (const QTableWidgetItem* name = indexGrid->item(row, IndexNameColumn))
            index.originalName = name->data(Qt::UserRole).toString();
        const QLineEdit* fields = indexFieldsEditor(row);
        index.columns = fields ? fields->text() : QString();
        index.kind = comboText(indexGrid, row, IndexTypeColumn);
        index.method = comboText(indexGrid, row, IndexMethodColumn);
        index.comment = cellText(indexGrid, row, IndexCommentColumn);
        rows.append(index);
    }
    return rows;
}

// ---- foreign keys ----

void TableDesigner::setupForeignKeysTab(QWidget* page)
{
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    foreignKeyGrid = new QTableWidget(0, 7, page);
    foreignKeyGrid->setObjectName(QStringLiteral("foreignKeyGrid"));
    foreignKeyGrid->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Fields"),
                                               QStringLiteral("Ref Schema"), QStringLiteral("Ref Table"),
                                               QStringLiteral("Ref Fields"), QStringLiteral("On Delete"),
                                               QStringLiteral("On Update")});
    QHeaderView* header = foreignKeyGrid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setStretchLastSection(true);
    foreignKeyGrid->verticalHeader()->setDefaultSectionSize(28);
    foreignKeyGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    foreignKeyGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    foreignKeyGrid->setStyleSheet(gridStyleSheet());
    fitColumnsToContents(foreignKeyGrid, foreignKeyGridWidths());
    connect(foreignKeyGrid, &QTableWidget::itemChanged, this, [this] { designEdited(); });
    pageLayout->addWidget(foreignKeyGrid, 0);
}

QComboBox* TableDesigner::makeActionCombo(const QString& initial)
{
    auto* combo = new QComboBox(foreignKeyGrid);
    combo->addItems(foreignKeyActions());
    if (!initial.isEmpty()) {
        // A rule the four items lack (SET DEFAULT) joins this row's list, so
        // a constraint added again keeps it.
        if (combo->findText(initial) < 0)
            combo->addItem(initial);
        combo->setCurrentText(initial);
    }
    combo->setStyleSheet(comboBoxStyleSheet(false));
    connect(combo, &QComboBox::currentTextChanged, this, [this] { designEdited(); });
    return combo;
}

void TableDesigner::addForeignKey()
{
    const int row = foreignKeyGrid->rowCount();
    foreignKeyGrid->insertRow(row);
    const QStringList texts = {QStringLiteral("fk_%1_1").arg(table), QString(), database, QString(), QString()};
    for (int column = 0; column < texts.size(); ++column)
        foreignKeyGrid->setItem(row, column, new QTableWidgetItem(texts.at(column)));
    foreignKeyGrid->setCellWidget(row, KeyOnDeleteColumn, makeActionCombo());
    foreignKeyGrid->setCellWidget(row, KeyOnUpdateColumn, makeActionCombo());
    foreignKeyGrid->item(row, KeyNameColumn)->setData(Qt::UserRole, QString());
    foreignKeyGrid->setCurrentCell(row, KeyNameColumn);
    foreignKeyGrid->editItem(foreignKeyGrid->item(row, KeyNameColumn));
}

void TableDesigner::removeForeignKeyRow()
{
    const int row = foreignKeyGrid->currentRow();
    if (row < 0)
        return;
    foreignKeyGrid->removeRow(row);
    // A removed constraint is an edit: closing the tab must ask about it.
    designEdited();
}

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
    loading = true;
    foreignKeyGrid->setRowCount(0);
    originalForeignKeys = parseForeignKeys(result);
    for (const ForeignKeyDefinition& key : std::as_const(originalForeignKeys)) {
        const int row = foreignKeyGrid->rowCount();
        foreignKeyGrid->insertRow(row);
        const QStringList texts = {key.name, key.columns, key.refSchema, key.refTable, key.refColumns};
        for (int column = 0; column < texts.size(); ++column)
            foreignKeyGrid->setItem(row, column, new QTableWidgetItem(texts.at(column)));
        foreignKeyGrid->setCellWidget(row, KeyOnDeleteColumn, makeActionCombo(key.onDelete));
        foreignKeyGrid->setCellWidget(row, KeyOnUpdateColumn, makeActionCombo(key.onUpdate));
        foreignKeyGrid->item(row, KeyNameColumn)->setData(Qt::UserRole, key.name);
    }
    fitColumnsToContents(foreignKeyGrid, foreignKeyGridWidths());
    loading = false;
    finishLoad();
}

QList<ForeignKeyDefinition> TableDesigner::foreignKeyRows() const
{
    QList<ForeignKeyDefinition> rows;
    for (int row = 0; row < foreignKeyGrid->rowCount(); ++row) {
        ForeignKeyDefinition key;
        key.name = cellText(foreignKeyGrid, row, KeyNameColumn);
        if (const QTableWidgetItem* name = foreignKeyGrid->item(row, KeyNameColumn))
            key.originalName = name->data(Qt::UserRole).toString();
        key.columns = cellText(foreignKeyGrid, row, KeyFieldsColumn);
        key.refSchema = cellText(foreignKeyGrid, row, KeyRefSchemaColumn);
        key.refTable = cellText(foreignKeyGrid, row, KeyRefTableColumn);
        key.refColumns = cellText(foreignKeyGrid, row, KeyRefFieldsColumn);
        key.onDelete = comboText(foreignKeyGrid, row, KeyOnDeleteColumn, QStringLiteral("RESTRICT"));
        key.onUpdate = comboText(foreignKeyGrid, row, KeyOnUpdateColumn, QStringLiteral("RESTRICT"));
        rows.append(key);
    }
    return rows;
}

// ---- options ----

void TableDesigner::setupOptionsTab(QWidget* page)
{
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto* area = new QScrollArea(page);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageLayout->addWidget(area, 1);

    auto* form = new QWidget(area);
    form->setObjectName(QStringLiteral("designerOptionsForm"));
    form->setStyleSheet(optionsLabelStyleSheet());
    auto* formLayout = new QFormLayout(form);
    formLayout->setContentsMargins(24, 20, 24, 12);
    formLayout->setVerticalSpacing(10);
    formLayout->setHorizontalSpacing(16);
    formLayout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    formLayout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    area->setWidget(form);

    const auto makeCombo = [form, formLayout](const QString& label, const char* name) {
        auto* combo = new QComboBox(form);
        combo->setObjectName(QLatin1String(name));
        combo->setMinimumHeight(26);
        // Editable with a read-only line: the user picks from the list and
        // a value the list lacks (an engine the server reports) still shows.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->setReadOnly(true);
        combo->lineEdit()->setFrame(false);
        combo->lineEdit()->setCursor(Qt::ArrowCursor);
        combo->setStyleSheet(optionsComboStyleSheet());
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(12);
        combo->setFixedWidth(280);
        combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        combo->view()->setMinimumWidth(440);
        combo->view()->setTextElideMode(Qt::ElideRight);
        formLayout->addRow(label, combo);
        return combo;
    };
    engineCombo = makeCombo(QStringLiteral("Engine:"), "engineCombo");
    engineCombo->addItems({QStringLiteral("InnoDB"), QStringLiteral("MyISAM"), QStringLiteral("MEMORY"),
                           QStringLiteral("CSV"), QStringLiteral("ARCHIVE"), QStringLiteral("BLACKHOLE")});
    charsetCombo = makeCombo(QStringLiteral("Character Set:"), "charsetCombo");
    collationCombo = makeCombo(QStringLiteral("Collation:"), "collationCombo");
    fillCharsets(QString());
    fillCollations(QStringLiteral("utf8mb4"), QString());
    // Connected once filled: filling is not an edit.
    for (QComboBox* combo : {engineCombo, charsetCombo, collationCombo})
        connect(combo, &QComboBox::currentTextChanged, this, [this] { designEdited(); });
    connect(charsetCombo, &QComboBox::currentIndexChanged, this, &TableDesigner::onCharsetChanged);

    autoIncrementEdit = new QLineEdit(form);
    autoIncrementEdit->setObjectName(QStringLiteral("autoIncrementEdit"));
    autoIncrementEdit->setMinimumHeight(26);
    autoIncrementEdit->setStyleSheet(lineEditStyleSheet());
    autoIncrementEdit->setFixedWidth(280);
    connect(autoIncrementEdit, &QLineEdit::textChanged, this, [this] { designEdited(); });
    formLayout->addRow(QStringLiteral("Auto Increment:"), autoIncrementEdit);
}

void TableDesigner::onCharsetChanged(int index)
{
    if (loading || index < 0)
        return;
    fillCollations(charsetCombo->itemText(index), QString());
    designEdited();
}

void TableDesigner::fillCharsets(const QString& wanted)
{
    const QSignalBlocker blocker(charsetCombo);
    const QString remembered = charsetCombo->currentText();
    charsetCombo->clear();
    charsetCombo->addItems(tableCharsets());
    const QString want = wanted.trimmed();
    if (!want.isEmpty() && charsetCombo->findText(want, Qt::MatchFixedString) < 0)
        charsetCombo->insertItem(0, want);
    const int index = charsetCombo->findText(remembered, Qt::MatchFixedString);
    if (!remembered.isEmpty() && index >= 0)
        charsetCombo->setCurrentIndex(index);
    else if (!remembered.isEmpty())
        charsetCombo->setEditText(remembered);
    else
        charsetCombo->setCurrentIndex(charsetCombo->findText(QStringLiteral("utf8mb4")));
}

QStringList TableDesigner::queryCollations(const QString& charset)
{
    // Asked on the GUI thread: the list must be there before the combo shows.
    QStringList names;
    if (!bridge)
        return names;
    const QueryResult result = bridge->executeNativeQuerySync(collationsStatement(charset));
    if (!result.error.isEmpty())
        return names;
    for (const QVariantList& row : result.rows) {
        if (!row.isEmpty())
            names.append(row.first().toString());
    }
    return names;
}

void TableDesigner::fillCollations(const QString& charset, const QString& wanted)
{
    QString cs = charset.trimmed().toLower();
    if (cs == QLatin1String("utf8mb3"))
        cs = QStringLiteral("utf8");
    QString keep = wanted.trimmed();
    if (keep.isEmpty())
        keep = collationCombo->currentText();

    const QSignalBlocker blocker(collationCombo);
    collationCombo->clear();
    if (cs.isEmpty())
        return;
    QStringList list;
    if (bridge) {
        list = queryCollations(cs);
        if (cs == QLatin1String("utf8"))
            list += queryCollations(QStringLiteral("utf8mb3"));
        list.removeDuplicates();
    }
    if (list.isEmpty())
        list = fallbackCollations(cs);
    collationCombo->addItems(list);

    int index = collationCombo->findText(keep, Qt::MatchFixedString);
    if (index < 0 && !keep.isEmpty()) {
        // A collation the list lacks stays shown at the top.
        collationCombo->insertItem(0, keep);
        index = 0;
    } else if (keep.isEmpty()) {
        index = collationCombo->findText(defaultCollationFor(cs), Qt::MatchFixedString);
        if (index < 0 && collationCombo->count() > 0)
            index = 0;
    }
    collationCombo->setCurrentIndex(index);
}

void TableDesigner::setComboValue(QComboBox* combo, const QString& value)
{
    if (value.isEmpty()) {
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
        return;
    }
    const int index = combo->findText(value, Qt::MatchFixedString);
    if (index >= 0)
        combo->setCurrentIndex(index);
    else
        combo->setEditText(value);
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
    TableOptions options;
    optionsLoaded = parseTableOptions(result, &options);
    if (optionsLoaded) {
        originalOptions = options;
        applyTableOptions(options);
    }
    finishLoad();
}

void TableDesigner::applyTableOptions(const TableOptions& options)
{
    loading = true;
    setComboValue(engineCombo, options.engine);
    const QString cs = shownCharset(options.charset);
    fillCharsets(cs);
    {
        const QSignalBlocker blocker(charsetCombo);
        setComboValue(charsetCombo, cs);
    }
    fillCollations(cs, options.collation);
    autoIncrementEdit->setText(options.autoIncrement);
    loading = false;
}

TableOptions TableDesigner::readOptionsForm() const
{
    TableOptions options;
    options.engine = engineCombo ? engineCombo->currentText().trimmed() : QString();
    options.charset = charsetCombo ? charsetCombo->currentText().trimmed() : QString();
    options.collation = collationCombo ? collationCombo->currentText().trimmed() : QString();
    options.autoIncrement = autoIncrementEdit ? autoIncrementEdit->text().trimmed() : QString();
    return options;
}

// ---- saving ----

AlterTableScript TableDesigner::buildSaveScript() const
{
    QList<ColumnDefinition> rows;
    rows.reserve(columnGrid->rowCount());
    for (int row = 0; row < columnGrid->rowCount(); ++row)
        rows.append(columnFromRow(row));
    const ColumnAlterPlan columns = planColumnChanges(originalColumns, rows);
    const IndexChanges indexes =
        planIndexChanges(originalIndexes, indexRows(), columns.droppedColumns, columns.renames);
    const ForeignKeyChanges foreignKeys =
        planForeignKeyChanges(originalForeignKeys, foreignKeyRows(), columns.droppedColumns, columns.renames);
    const OptionChanges options =
        optionsLoaded ? planTableOptionChanges(originalOptions, readOptionsForm()) : OptionChanges();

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
    const QString engine = optionsLoaded ? readOptionsForm().engine : QString();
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
    for (const QString& name : foreignKeys.separateDrops)
        script.preparation.append(header + QStringLiteral("DROP FOREIGN KEY `") + escapeIdentifier(name)
                                  + QLatin1Char('`'));
    for (const QString& clause : foreignKeys.restoreClauses)
        script.recovery.append(header + clause);
    script.statement = header + clauses.join(QStringLiteral(", "));
    return script;
}

void TableDesigner::saveChanges()
{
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
    if (!bridge) {
        QMessageBox::critical(this, QStringLiteral("Save Failed"), QStringLiteral("Not connected"));
        return;
    }

    // The statements go out one by one on the connection's queue (DDL
    // commits by itself); the window waits, as the user asked for the table
    // to be changed before anything else happens.
    QList<WriteStatement> statements;
    for (const QString& statement : script.preparation)
        statements.append({statement, {}, -1});
    statements.append({script.statement, {}, -1});
    const WriteUnitResult result = bridge->runWriteUnit(statements, WriteUnitMode::Single).result();

    if (result.status == WriteUnitResult::Status::OutcomeUnknown) {
        // The server may have made the change: sending it again could make
        // it twice. What the table holds now is read again instead.
        QMessageBox::warning(this, QStringLiteral("Save Outcome Unknown"),
                             QStringLiteral("The connection was lost after the change was sent, so it is not known "
                                            "whether the server made it.\n\nThe table's structure is read again "
                                            "from the server; check it before saving again."));
        reloadStructure();
        return;
    }
    if (!result.ok()) {
        const bool serverError = result.status == WriteUnitResult::Status::RolledBack && result.errorCode != 0;
        QString text = serverError ? QStringLiteral("Query failed: ") + result.error : result.error;
        if (text.isEmpty())
            text = QStringLiteral("Not connected");
        // Each preparation statement has its recovery statement at the same
        // place: whatever was dropped before a failure goes back as it was.
        const qsizetype prepared = std::max(0, result.failedIndex);
        QStringList failures;
        for (qsizetype i = 0; i < prepared && i < script.recovery.size(); ++i) {
            const WriteUnitResult recovery =
                bridge ? bridge->runWriteUnit({{script.recovery.at(i), {}, -1}}, WriteUnitMode::Single).result()
                       : WriteUnitResult();
            if (!recovery.ok())
                failures.append(recovery.error.isEmpty() ? QStringLiteral("Not connected") : recovery.error);
        }
        if (prepared > 0) {
            text += failures.isEmpty()
                ? QStringLiteral("\n\nThe foreign keys dropped before the change were added back as they were.")
                : QStringLiteral("\n\nThe foreign keys dropped before the change could not all be added back: ")
                    + failures.join(QStringLiteral("; "));
        }
        QMessageBox::critical(this, QStringLiteral("Save Failed"), text);
        return;
    }

    if (result.warningCount > 0) {
        // Made, but not as asked: a non-strict session clips values instead
        // of refusing them. The user hears what the server said.
        QString text = QStringLiteral("The table was changed, but the server reported %1 warning(s):\n\n")
                           .arg(result.warningCount)
            + result.warnings.join(QLatin1Char('\n'));
        if (result.warningCount > quint64(result.warnings.size()))
            text += QStringLiteral("\n...");
        QMessageBox::warning(this, QStringLiteral("Saved with Warnings"), text);
    } else {
        QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Saved successfully."));
    }
    setModified(false);
    emit schemaUpdated(table);
    reloadStructure();
}
