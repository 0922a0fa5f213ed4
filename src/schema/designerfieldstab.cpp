#include "schema/designerfieldstab.h"

#include "core/themehelpers.h"
#include "schema/columntype.h"
#include "schema/columnwidths.h"
#include "schema/designergridcells.h"
#include "schema/designerstyle.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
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

DesignerFieldsTab::DesignerFieldsTab(std::function<bool()> isLoading, QWidget* parent)
    : QWidget(parent)
    , isLoading(std::move(isLoading))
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
    connect(columnGrid, &QTableWidget::customContextMenuRequested, this, &DesignerFieldsTab::showContextMenu);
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

    connect(columnGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!this->isLoading() && item->column() == LengthColumn)
            splitTypedScale(item->row());
        emit edited();
    });
}

void DesignerFieldsTab::showLoadedColumns(const QList<ColumnDefinition>& columns)
{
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
}

QList<ColumnDefinition> DesignerFieldsTab::columns() const
{
    QList<ColumnDefinition> rows;
    rows.reserve(columnGrid->rowCount());
    for (int row = 0; row < columnGrid->rowCount(); ++row)
        rows.append(columnFromRow(row));
    return rows;
}

QStringList DesignerFieldsTab::columnNames() const
{
    QStringList names;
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
    const QList<QCheckBox*> cellChecks = columnGrid->findChildren<QCheckBox*>();
    for (QCheckBox* check : cellChecks)
        check->setStyleSheet(checkCellStyleSheet());
    // The details combo, and the type combos of the rows.
    const QList<QComboBox*> combos = findChildren<QComboBox*>();
    for (QComboBox* combo : combos)
        combo->setStyleSheet(comboBoxStyleSheet(combo == defaultValueCombo));
}

// ---- rows ----

void DesignerFieldsTab::setupColumnRow(int row)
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
        if (isLoading())
            return;
        // The row that holds the combo now: rows above may have moved.
        for (int r = 0; r < columnGrid->rowCount(); ++r) {
            if (columnGrid->cellWidget(r, TypeColumn) == typeCombo) {
                splitTypedScale(r);
                updateRowCells(r);
                break;
            }
        }
        emit edited();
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

const ColumnDefinition* DesignerFieldsTab::loadedColumn(int row) const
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

void DesignerFieldsTab::updateRowCells(int row)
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

void DesignerFieldsTab::splitTypedScale(int row)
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

QWidget* DesignerFieldsTab::makeCheckCell(bool checked)
{
    auto* cell = new QWidget(columnGrid);
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setAlignment(Qt::AlignCenter);
    auto* check = new QCheckBox(cell);
    check->setChecked(checked);
    check->setStyleSheet(checkCellStyleSheet());
    cellLayout->addWidget(check);
    connect(check, &QCheckBox::toggled, this, [this] { emit edited(); });
    return cell;
}

bool DesignerFieldsTab::checkCellState(int row, int column) const
{
    QWidget* cell = columnGrid->cellWidget(row, column);
    auto* button = cell ? cell->findChild<QAbstractButton*>() : nullptr;
    return button && button->isChecked();
}

void DesignerFieldsTab::setCheckCellState(int row, int column, bool checked)
{
    QWidget* cell = columnGrid->cellWidget(row, column);
    if (auto* button = cell ? cell->findChild<QAbstractButton*>() : nullptr)
        button->setChecked(checked);
}

QString DesignerFieldsTab::typeText(int row) const
{
    auto* combo = qobject_cast<QComboBox*>(columnGrid->cellWidget(row, TypeColumn));
    return combo ? combo->currentText() : QString();
}

void DesignerFieldsTab::setKeyCell(int row, bool key)
{
    QTableWidgetItem* item = columnGrid->item(row, KeyColumn);
    if (!item)
        return;
    item->setIcon(key ? QIcon(QStringLiteral(":/icons/key.svg")) : QIcon());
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
    column.autoIncrement = text(AutoIncrementColumn) == QLatin1String("1");
    column.isUnsigned = text(UnsignedColumn) == QLatin1String("1");
    column.isZerofill = text(ZerofillColumn) == QLatin1String("1");
    return column;
}

void DesignerFieldsTab::addColumn()
{
    const int row = columnGrid->rowCount();
    columnGrid->insertRow(row);
    setupColumnRow(row);
    columnGrid->setCurrentCell(row, NameColumn);
    columnGrid->editItem(columnGrid->item(row, NameColumn));
    emit edited();
}

void DesignerFieldsTab::insertColumn()
{
    const int current = columnGrid->currentRow();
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
    columnGrid->item(row, NameColumn)->setText(column.name + QStringLiteral("_copy"));
    if (auto* combo = qobject_cast<QComboBox*>(columnGrid->cellWidget(row, TypeColumn)))
        showComboText(combo, column.type);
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
    setKeyCell(row, !item || item->icon().isNull());
    emit edited();
}

void DesignerFieldsTab::copyColumnRow(int source, int target)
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

void DesignerFieldsTab::moveColumnUp()
{
    const int row = columnGrid->currentRow();
    if (row < 1)
        return;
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
    if (row < 0 || row >= columnGrid->rowCount() - 1)
        return;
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
        if (key->key() == Qt::Key_Down && columnGrid->currentRow() == columnGrid->rowCount() - 1) {
            const int column = std::max(columnGrid->currentColumn(), 0);
            addColumn();
            columnGrid->setCurrentCell(columnGrid->rowCount() - 1, column);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
