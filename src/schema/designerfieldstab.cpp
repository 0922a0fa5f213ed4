/*
 * Edits a table's columns in a grid with one row per column, plus a details panel beneath it for
 * the current row. showLoadedColumns keeps the loaded records and maps each name to its index.
 * Each name cell's UserRole carries the loaded name, which survives renaming and moving, so a row
 * can find its record through loadedColumn. Default, AI, Unsigned and Zerofill live in hidden
 * cells as text, either "1" or empty. onCurrentRowChanged copies them into the panel, and
 * updateSelectedColumnProperty writes the panel back. columns() reads every row back into a
 * ColumnDefinition. Edits emit edited(), and deleting rows also emits columnsRemoved.
 */
#include "schema/designerfieldstab.h"

#include "schema/checkcelldelegate.h"
#include "schema/columntype.h"
#include "schema/columnwidths.h"
#include "schema/combocelldelegate.h"
#include "schema/designergridcells.h"
#include "schema/designerstyle.h"
#include "widgets/themehelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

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
    // Not a column: it counts them. It sizes the grid and ends the loop that starts at
    // CommentColumn in setupColumnRow.
    ColumnGridColumnCount
};

const QStringList& columnTypes()
{
    // The items of the Type cell's combo. The combo is editable, so a cell may hold any typed
    // type. The first entry is the type a new row starts with.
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
    // One entry each, from Name through Comment. fitColumnsToContents gives the hidden columns
    // after these a minimum of 0.
    return {200, 120, 80, 80, 60, 60, 40, 100};
}

QString flagText(bool set)
{
    // Hidden flag cells hold "1" for set and empty otherwise. columnFromRow reads only "1" as
    // true.
    return set ? QStringLiteral("1") : QString();
}

// A Not null or Virtual cell: a check box drawn by the grid's delegate.
QTableWidgetItem* makeCheckItem(bool checked)
{
    auto* item = new QTableWidgetItem();
    // Not editable as text. updateRowCells takes ItemIsUserCheckable away from Virtual cells whose
    // column has no expression.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

DesignerFieldsTab::DesignerFieldsTab(std::function<bool()> isLoading, QWidget* parent)
    : QWidget(parent)
    , isLoading(std::move(isLoading))
    , keyIcon(QStringLiteral(":/icons/key.svg"))
{
    // The page's background comes from its style sheet.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    splitter = new QSplitter(Qt::Vertical, this);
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
    // These columns hold the details panel's values per row. They stay in the grid so that moving
    // or copying a row carries them along.
    for (int hidden : {DefaultColumn, AutoIncrementColumn, UnsignedColumn, ZerofillColumn})
        columnGrid->setColumnHidden(hidden, true);
    columnGrid->verticalHeader()->setDefaultSectionSize(28);
    columnGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    columnGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    columnGrid->setShowGrid(true);
    columnGrid->setGridStyle(Qt::SolidLine);
    columnGrid->setAlternatingRowColors(false);
    columnGrid->setStyleSheet(gridStyleSheet());
    // The type and check cells are drawn and edited by delegates: a grid of
    // a thousand columns holds no widget per row.
    columnGrid->setItemDelegateForColumn(TypeColumn, new ComboCellDelegate(columnTypes(), columnGrid));
    auto* checkCells = new CheckCellDelegate(columnGrid);
    columnGrid->setItemDelegateForColumn(NotNullColumn, checkCells);
    columnGrid->setItemDelegateForColumn(VirtualColumn, checkCells);
    // The grid has no rows yet, so this fits the headers and the minimums. showLoadedColumns fits
    // again after a fill.
    fitColumnsToContents(columnGrid, columnGridWidths());
    // eventFilter adds a row when Down is pressed on the last one.
    columnGrid->installEventFilter(this);
    columnGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(columnGrid, &QTableWidget::customContextMenuRequested, this, &DesignerFieldsTab::showContextMenu);
    // The panel follows the current row whenever the selection changes.
    connect(columnGrid, &QTableWidget::itemSelectionChanged, this,
            [this] { onCurrentRowChanged(columnGrid->currentRow()); });

    details = new QWidget(splitter);
    details->setObjectName(QStringLiteral("designerDetailsPanel"));
    details->setMaximumHeight(100);
    details->setStyleSheet(detailsPanelStyleSheet());
    auto* detailsLayout = new QGridLayout(details);
    detailsLayout->setContentsMargins(10, 8, 10, 8);
    detailsLayout->setSpacing(10);
    defaultLabel = new QLabel(QStringLiteral("Default Value:"), details);
    defaultLabel->setObjectName(QStringLiteral("designerDefaultLabel"));
    defaultLabel->setStyleSheet(detailsLabelStyleSheet());
    defaultValueCombo = new QComboBox(details);
    defaultValueCombo->setObjectName(QStringLiteral("defaultValueCombo"));
    defaultValueCombo->setEditable(true);
    // The empty first item lets a column have no default.
    defaultValueCombo->addItems({QString(), QStringLiteral("NULL"), QStringLiteral("CURRENT_TIMESTAMP")});
    defaultValueCombo->setFixedWidth(180);
    defaultValueCombo->setStyleSheet(comboBoxStyleSheet(true));
    const auto makeDetailsCheck = [this](const QString& text, const char* name) {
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

    // Each change is written to the current row's hidden cell. syncingDetails keeps the copying in
    // onCurrentRowChanged from writing back.
    connect(defaultValueCombo, &QComboBox::currentTextChanged, this,
            &DesignerFieldsTab::updateSelectedColumnProperty);
    for (QCheckBox* check : {autoIncrementCheck, unsignedCheck, zerofillCheck})
        connect(check, &QCheckBox::toggled, this, &DesignerFieldsTab::updateSelectedColumnProperty);

    splitter->addWidget(columnGrid);
    splitter->addWidget(details);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    pageLayout->addWidget(splitter);

    // No row is current yet: the details editors wait for one.
    onCurrentRowChanged(-1);

    // The follow-up edits run only outside a load, but edited() is emitted either way. For a
    // decimal row, a typed Length of "10,2" becomes Length "10" and Decimals "2".
    connect(columnGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!this->isLoading()) {
            const int row = item->row();
            if (item->column() == LengthColumn) {
                splitTypedScale(row);
            } else if (item->column() == TypeColumn) {
                // The cells that follow the type change with it, as part of
                // this one edit.
                const QSignalBlocker blocker(columnGrid);
                splitTypedScale(row);
                updateRowCells(row);
            }
        }
        emit edited();
    });
}

void DesignerFieldsTab::showLoadedColumns(const QList<ColumnDefinition>& columns)
{
    // Filled before the rows, because updateRowCells looks up each row's loaded record through
    // this map.
    originalColumns = columns;
    loadedRows.clear();
    for (int i = 0; i < originalColumns.size(); ++i)
        loadedRows.insert(originalColumns.at(i).name, i);
    {
        // What a fill changes is not the user's: the rows are made whole
        // before the grid tells of them.
        const QSignalBlocker blocker(columnGrid);
        // Emptying the grid first gives every row fresh items, so nothing from the previous table
        // stays.
        columnGrid->setRowCount(0);
        columnGrid->setRowCount(int(columns.size()));
        for (int row = 0; row < columns.size(); ++row) {
            const ColumnDefinition& column = columns.at(row);
            auto* name = new QTableWidgetItem(column.name);
            // A non-empty UserRole marks a loaded column and keeps its loaded name after a rename.
            name->setData(Qt::UserRole, column.name);
            columnGrid->setItem(row, NameColumn, name);
            columnGrid->setItem(row, TypeColumn, new QTableWidgetItem(column.type));
            columnGrid->setItem(row, LengthColumn, new QTableWidgetItem(column.length));
            columnGrid->setItem(row, DecimalsColumn, new QTableWidgetItem(column.decimals));
            columnGrid->setItem(row, NotNullColumn, makeCheckItem(column.notNull));
            columnGrid->setItem(row, VirtualColumn, makeCheckItem(false));
            columnGrid->setItem(row, KeyColumn, makeKeyItem(column.primaryKey));
            columnGrid->setItem(row, CommentColumn, new QTableWidgetItem(column.comment));
            columnGrid->setItem(row, DefaultColumn, new QTableWidgetItem(column.defaultValue));
            columnGrid->setItem(row, AutoIncrementColumn, new QTableWidgetItem(flagText(column.autoIncrement)));
            columnGrid->setItem(row, UnsignedColumn, new QTableWidgetItem(flagText(column.isUnsigned)));
            columnGrid->setItem(row, ZerofillColumn, new QTableWidgetItem(flagText(column.isZerofill)));
            // Known from the record: which rows are generated.
            updateRowCells(row);
            // Set after updateRowCells, which unchecks Virtual, so the loaded state is the one
            // that stays.
            setCheckCellState(row, VirtualColumn, column.isVirtual);
        }
    }
    fitColumnsToContents(columnGrid, columnGridWidths());
    // The fill ran with signals blocked, so the panel is synced by hand to row 0, or disabled when
    // the grid is empty.
    if (columnGrid->rowCount() > 0) {
        columnGrid->setCurrentCell(0, NameColumn);
        columnGrid->selectRow(0);
        onCurrentRowChanged(0);
    } else {
        onCurrentRowChanged(-1);
    }
}

QList<ColumnDefinition> DesignerFieldsTab::columns() const
{
    // One definition per row, in the order the grid shows.
    QList<ColumnDefinition> rows;
    rows.reserve(columnGrid->rowCount());
    for (int row = 0; row < columnGrid->rowCount(); ++row)
        rows.append(columnFromRow(row));
    return rows;
}

QStringList DesignerFieldsTab::columnNames() const
{
    QStringList names;
    // The names as typed, untrimmed, including empty ones.
    for (int row = 0; row < columnGrid->rowCount(); ++row)
        names.append(cellText(columnGrid, row, NameColumn));
    return names;
}

void DesignerFieldsTab::reloadTheme()
{
    splitter->setStyleSheet(splitterStyleSheet());
    columnGrid->setStyleSheet(gridStyleSheet());
    details->setStyleSheet(detailsPanelStyleSheet());
    // The label and the check boxes follow the theme too: a dark box on the
    // light panel is hard to read.
    defaultLabel->setStyleSheet(detailsLabelStyleSheet());
    for (QCheckBox* check : {autoIncrementCheck, unsignedCheck, zerofillCheck})
        check->setStyleSheet(detailsCheckStyleSheet());
    // The details combo, and a type cell's editor while one is open; the
    // delegates draw the cells in the theme's colours as they paint.
    const QList<QComboBox*> combos = findChildren<QComboBox*>();
    for (QComboBox* combo : combos)
        combo->setStyleSheet(comboBoxStyleSheet(combo == defaultValueCombo));
    columnGrid->viewport()->update();
}

// ---- rows ----

void DesignerFieldsTab::setupColumnRow(int row)
{
    // Used for rows from insertRow, which have no items yet. Existing Name, Type, Length, Decimals
    // and hidden cells are kept. Not null, Virtual and Key are always replaced with fresh, unset
    // items.
    const auto ensureItem = [this, row](int column) {
        if (!columnGrid->item(row, column))
            columnGrid->setItem(row, column, new QTableWidgetItem(QString()));
    };
    ensureItem(NameColumn);
    // A new column starts as the first type offered, as a new combo shows.
    if (!columnGrid->item(row, TypeColumn))
        columnGrid->setItem(row, TypeColumn, new QTableWidgetItem(columnTypes().first()));
    ensureItem(LengthColumn);
    ensureItem(DecimalsColumn);
    columnGrid->setItem(row, NotNullColumn, makeCheckItem(false));
    columnGrid->setItem(row, VirtualColumn, makeCheckItem(false));
    columnGrid->setItem(row, KeyColumn, makeKeyItem(false));

    for (int column = CommentColumn; column < ColumnGridColumnCount; ++column)
        ensureItem(column);

    QTableWidgetItem* nameItem = columnGrid->item(row, NameColumn);
    // An empty UserRole marks a new column, for which loadedColumn finds no record. An existing
    // value, such as a loaded name, is kept.
    if (!nameItem->data(Qt::UserRole).isValid())
        nameItem->setData(Qt::UserRole, QString());
    updateRowCells(row);
}

const ColumnDefinition* DesignerFieldsTab::loadedColumn(int row) const
{
    // Returns a pointer into originalColumns, which stays valid until the next showLoadedColumns.
    const QTableWidgetItem* nameItem = columnGrid->item(row, NameColumn);
    const QString loadedName = nameItem ? nameItem->data(Qt::UserRole).toString() : QString();
    const int index = loadedName.isEmpty() ? -1 : loadedRows.value(loadedName, -1);
    return index < 0 ? nullptr : &originalColumns.at(index);
}

void DesignerFieldsTab::updateRowCells(int row)
{
    // Decimals only where the type has a scale; an empty cell is no
    // promise there.
    if (QTableWidgetItem* decimals = columnGrid->item(row, DecimalsColumn)) {
        const bool scaled = typeTakesScale(typeText(row));
        // For a row of type varchar, a Decimals of "2" is cleared here and the cell becomes
        // read-only.
        if (!scaled && !decimals->text().isEmpty())
            decimals->setText(QString());
        decimals->setFlags(scaled ? decimals->flags() | Qt::ItemIsEditable : decimals->flags() & ~Qt::ItemIsEditable);
    }
    // Virtual chooses the kind of a generated column; other columns have
    // no expression to compute.
    const ColumnDefinition* loaded = loadedColumn(row);
    const bool generated = loaded && !loaded->generationExpression.isEmpty();
    if (QTableWidgetItem* check = columnGrid->item(row, VirtualColumn)) {
        // State and flags are set only when they differ, because each set tells the grid of a
        // change and the itemChanged handler then emits edited().
        if (!generated && check->checkState() != Qt::Unchecked)
            check->setCheckState(Qt::Unchecked);
        const Qt::ItemFlags flags = generated ? check->flags() | Qt::ItemIsUserCheckable
                                              : check->flags() & ~Qt::ItemIsUserCheckable;
        if (flags != check->flags())
            check->setFlags(flags);
    }
}

void DesignerFieldsTab::splitTypedScale(int row)
{
    QTableWidgetItem* lengthItem = columnGrid->item(row, LengthColumn);
    QTableWidgetItem* decimalsItem = columnGrid->item(row, DecimalsColumn);
    if (!lengthItem || !decimalsItem)
        return;
    // "10,2" typed as the length of a decimal: the scale goes to Decimals.
    QString length = lengthItem->text();
    QString scale;
    // Returns false for a type without a scale or a length without a comma, and then the cells
    // stay as they are.
    if (!splitPrecisionAndScale(typeText(row), &length, &scale))
        return;
    // The split text is not another edit for the itemChanged handler.
    const QSignalBlocker blocker(columnGrid);
    lengthItem->setText(length);
    decimalsItem->setText(scale);
}

bool DesignerFieldsTab::checkCellState(int row, int column) const
{
    const QTableWidgetItem* item = columnGrid->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

void DesignerFieldsTab::setCheckCellState(int row, int column, bool checked)
{
    QTableWidgetItem* item = columnGrid->item(row, column);
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    // A missing item is skipped. An unchanged state is not set again, so the grid hears of no
    // change.
    if (item && item->checkState() != state)
        item->setCheckState(state);
}

QString DesignerFieldsTab::typeText(int row) const
{
    return cellText(columnGrid, row, TypeColumn);
}

QTableWidgetItem* DesignerFieldsTab::makeKeyItem(bool key) const
{
    auto* item = new QTableWidgetItem();
    item->setTextAlignment(Qt::AlignCenter);
    // columnFromRow reads the key from UserRole, and the icon only shows it.
    if (key) {
        item->setIcon(keyIcon);
        item->setData(Qt::UserRole, true);
    }
    return item;
}

void DesignerFieldsTab::setKeyCell(int row, bool key)
{
    QTableWidgetItem* item = columnGrid->item(row, KeyColumn);
    if (!item)
        return;
    item->setIcon(key ? keyIcon : QIcon());
    item->setData(Qt::UserRole, key);
}

ColumnDefinition DesignerFieldsTab::columnFromRow(int row) const
{
    const auto text = [this, row](int column) { return cellText(columnGrid, row, column); };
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
    // The details values come from the hidden cells, not from the panel's editors, so every row
    // keeps its own.
    column.autoIncrement = text(AutoIncrementColumn) == QLatin1String("1");
    column.isUnsigned = text(UnsignedColumn) == QLatin1String("1");
    column.isZerofill = text(ZerofillColumn) == QLatin1String("1");
    return column;
}

void DesignerFieldsTab::addColumn()
{
    const int row = columnGrid->rowCount();
    // Appended after the last row, with its name cell opened for typing.
    columnGrid->insertRow(row);
    setupColumnRow(row);
    columnGrid->setCurrentCell(row, NameColumn);
    columnGrid->editItem(columnGrid->item(row, NameColumn));
    emit edited();
}

void DesignerFieldsTab::insertColumn()
{
    const int current = columnGrid->currentRow();
    // Above the current row, or at the end when no row is current.
    const int row = current < 0 ? columnGrid->rowCount() : current;
    columnGrid->insertRow(row);
    setupColumnRow(row);
    columnGrid->setCurrentCell(row, NameColumn);
    columnGrid->editItem(columnGrid->item(row, NameColumn));
    emit edited();
}

void DesignerFieldsTab::duplicateColumn()
{
    const int source = columnGrid->currentRow();
    if (source < 0)
        return;
    const int row = source + 1;
    columnGrid->insertRow(row);
    setupColumnRow(row);
    const ColumnDefinition column = columnFromRow(source);
    // For example, "id" becomes "id_copy". Key, default, AI, Unsigned, Zerofill and Virtual are
    // not copied. setupColumnRow left the name's UserRole empty, so the copy is a new column.
    columnGrid->item(row, NameColumn)->setText(column.name + QStringLiteral("_copy"));
    columnGrid->item(row, TypeColumn)->setText(column.type);
    columnGrid->item(row, LengthColumn)->setText(column.length);
    columnGrid->item(row, DecimalsColumn)->setText(column.decimals);
    columnGrid->item(row, CommentColumn)->setText(column.comment);
    setCheckCellState(row, NotNullColumn, column.notNull);
    // A new column has no expression: it is no generated column.
    updateRowCells(row);
    emit edited();
}

void DesignerFieldsTab::removeColumn()
{
    QList<int> rows;
    const QList<QTableWidgetItem*> selected = columnGrid->selectedItems();
    for (const QTableWidgetItem* item : selected) {
        if (!rows.contains(item->row()))
            rows.append(item->row());
    }
    if (selected.isEmpty() && columnGrid->currentRow() >= 0)
        rows.append(columnGrid->currentRow());
    // Highest row first, so removing one row does not shift the ones still to go. With rows 2 and
    // 5 selected, 5 goes before 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());

    QSet<QString> removedNames;
    for (int row : std::as_const(rows)) {
        if (const QTableWidgetItem* nameItem = columnGrid->item(row, NameColumn)) {
            const QString loadedName = nameItem->data(Qt::UserRole).toString();
            // The loaded name takes precedence over the Name cell, so a renamed column is reported
            // under the name it was loaded with.
            const QString name = loadedName.isEmpty() ? nameItem->text().trimmed() : loadedName;
            if (!name.isEmpty())
                removedNames.insert(name);
        }
        columnGrid->removeRow(row);
    }
    // The indexes and foreign keys on these columns follow.
    if (!removedNames.isEmpty())
        emit columnsRemoved(removedNames);
    emit edited();
}

void DesignerFieldsTab::togglePrimaryKey()
{
    const int row = columnGrid->currentRow();
    if (row < 0)
        return;
    const QTableWidgetItem* item = columnGrid->item(row, KeyColumn);
    // The icon decides here. A cell without an icon, or a missing item, becomes a key.
    setKeyCell(row, !item || item->icon().isNull());
    emit edited();
}

void DesignerFieldsTab::copyColumnRow(int source, int target)
{
    const ColumnDefinition column = columnFromRow(source);
    QTableWidgetItem* name = columnGrid->item(target, NameColumn);
    name->setText(column.name);
    // Copied before updateRowCells, which needs the loaded name on the target to tell whether the
    // column is generated.
    name->setData(Qt::UserRole, column.originalName);
    columnGrid->item(target, TypeColumn)->setText(column.type);
    columnGrid->item(target, LengthColumn)->setText(column.length);
    columnGrid->item(target, DecimalsColumn)->setText(column.decimals);
    setCheckCellState(target, NotNullColumn, column.notNull);
    updateRowCells(target);
    setCheckCellState(target, VirtualColumn, column.isVirtual);
    // The target came from setupColumnRow without a key, so only a set key needs writing.
    if (column.primaryKey)
        setKeyCell(target, true);
    columnGrid->item(target, CommentColumn)->setText(column.comment);
    columnGrid->item(target, DefaultColumn)->setText(column.defaultValue);
    columnGrid->item(target, AutoIncrementColumn)->setText(flagText(column.autoIncrement));
    columnGrid->item(target, UnsignedColumn)->setText(flagText(column.isUnsigned));
    columnGrid->item(target, ZerofillColumn)->setText(flagText(column.isZerofill));
}

void DesignerFieldsTab::moveColumnUp()
{
    const int row = columnGrid->currentRow();
    if (row < 1)
        return;
    // With row 3 current: a fresh row is inserted at 2, the source moves to 4 and is copied to 2,
    // then row 4 is removed and row 2 becomes current.
    columnGrid->insertRow(row - 1);
    setupColumnRow(row - 1);
    copyColumnRow(row + 1, row - 1);
    columnGrid->removeRow(row + 1);
    columnGrid->setCurrentCell(row - 1, NameColumn);
    emit edited();
}

void DesignerFieldsTab::moveColumnDown()
{
    const int row = columnGrid->currentRow();
    // The last row cannot move down, and neither can a grid with no current row.
    if (row < 0 || row >= columnGrid->rowCount() - 1)
        return;
    // With row 3 current: a fresh row is inserted at 5 and gets row 3's copy. Removing row 3
    // leaves the copy at 4, which becomes current.
    columnGrid->insertRow(row + 2);
    setupColumnRow(row + 2);
    copyColumnRow(row, row + 2);
    columnGrid->removeRow(row);
    columnGrid->setCurrentCell(row + 1, NameColumn);
    emit edited();
}

void DesignerFieldsTab::showContextMenu(QPoint pos)
{
    QMenu menu(this);
    QAction* add = menu.addAction(QIcon(QStringLiteral(":/icons/add.svg")), QStringLiteral("Add Field"));
    QAction* insert = menu.addAction(QIcon(QStringLiteral(":/icons/insert.svg")), QStringLiteral("Insert Field"));
    QAction* duplicate = menu.addAction(QStringLiteral("Duplicate Field"));
    menu.addSeparator();
    QAction* remove = menu.addAction(QIcon(QStringLiteral(":/icons/delete.svg")), QStringLiteral("Delete Field"));
    // exec() blocks until the menu closes. It returns null when the menu is dismissed, which
    // matches no action.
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

void DesignerFieldsTab::onCurrentRowChanged(int row)
{
    const bool valid = row >= 0 && row < columnGrid->rowCount();
    defaultValueCombo->setEnabled(valid);
    autoIncrementCheck->setEnabled(valid);
    unsignedCheck->setEnabled(valid);
    zerofillCheck->setEnabled(valid);
    if (!valid)
        return;

    // Setting the editors fires their change signals. The flag stops updateSelectedColumnProperty
    // from writing those values back to the row.
    syncingDetails = true;
    const ColumnDefinition column = columnFromRow(row);
    defaultValueCombo->setEditText(column.defaultValue);
    autoIncrementCheck->setChecked(column.autoIncrement);
    unsignedCheck->setChecked(column.isUnsigned);
    zerofillCheck->setChecked(column.isZerofill);
    syncingDetails = false;
}

void DesignerFieldsTab::updateSelectedColumnProperty()
{
    const int row = columnGrid->currentRow();
    if (syncingDetails || row < 0)
        return;
    // Only a changed text is set. Each set raises itemChanged, and with it edited().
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

bool DesignerFieldsTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == columnGrid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int last = columnGrid->rowCount() - 1;
        // On an empty grid, both last and currentRow() are -1, so Down adds the first row.
        if (key->key() == Qt::Key_Down && columnGrid->currentRow() == last) {
            // A name being typed is the row's: an open editor hands its
            // text over as it loses the focus.
            const QWidget* focus = QApplication::focusWidget();
            if (focus && focus != columnGrid && columnGrid->isAncestorOf(focus))
                columnGrid->setFocus(Qt::OtherFocusReason);
            // A row is added only after one with a name: held down, Down
            // would add nameless columns that Save then sends.
            if (last >= 0 && cellText(columnGrid, last, NameColumn).trimmed().isEmpty())
                return true;
            // The new row keeps the column the cursor was in, or Name when no column is current.
            const int column = std::max(columnGrid->currentColumn(), 0);
            addColumn();
            columnGrid->setCurrentCell(columnGrid->rowCount() - 1, column);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
