/*
 * Shows a table's foreign-key constraints in a seven-column grid, one row per constraint, and
 * turns the rows back into definitions. showLoadedForeignKeys resets the grid and keeps the loaded
 * list. appendRow and addForeignKey build rows whose five text columns are items and whose two
 * rule columns are combos from makeActionCombo. The Name item's Qt::UserRole holds the
 * constraint's loaded name, empty for a new row, and foreignKeys() reads it back as originalName.
 * Item edits and combo changes both emit edited().
 */
#include "schema/designerforeignkeystab.h"

#include "schema/columnlist.h"
#include "schema/columnwidths.h"
#include "schema/designergridcells.h"
#include "schema/designerstyle.h"
#include "schema/foreignkeychanges.h"
#include "widgets/themehelpers.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace DesignerStyle;

namespace {

// Grid column order. appendRow and addForeignKey fill the first five columns from a text list by
// position, so those lists and this enum must keep the same order.
enum ForeignKeyGridColumn : int { KeyNameColumn = 0, KeyFieldsColumn, KeyRefSchemaColumn, KeyRefTableColumn,
                                  KeyRefFieldsColumn, KeyOnDeleteColumn, KeyOnUpdateColumn };

// Base widths in enum order, one per grid column, handed to fitColumnsToContents.
QList<int> foreignKeyGridWidths()
{
    return {150, 150, 100, 150, 150, 100, 100};
}

} // namespace

DesignerForeignKeysTab::DesignerForeignKeysTab(const QString& database, const QString& table, QWidget* parent)
    : QWidget(parent)
    , database(database)
    , table(table)
{
    // The page's background comes from its style sheet.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    // Seven columns, matching the enum and the header labels below.
    foreignKeyGrid = new QTableWidget(0, 7, this);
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
    // Combo changes do not pass through itemChanged; each combo is wired to edited() in
    // makeActionCombo.
    connect(foreignKeyGrid, &QTableWidget::itemChanged, this, [this] { emit edited(); });
    pageLayout->addWidget(foreignKeyGrid, 0);
}

void DesignerForeignKeysTab::showLoadedForeignKeys(const QList<ForeignKeyDefinition>& keys)
{
    // Clearing first makes a reload replace the rows rather than add to them.
    foreignKeyGrid->setRowCount(0);
    originalForeignKeys = keys;
    for (const ForeignKeyDefinition& key : keys)
        appendRow(key, key.name);
    fitColumnsToContents(foreignKeyGrid, foreignKeyGridWidths());
}

void DesignerForeignKeysTab::addUnsavedForeignKey(const ForeignKeyDefinition& key)
{
    // An empty loaded name marks the row as a constraint still to create.
    appendRow(key, QString());
    emit edited();
}

void DesignerForeignKeysTab::appendRow(const ForeignKeyDefinition& key, const QString& loadedName)
{
    const int row = foreignKeyGrid->rowCount();
    foreignKeyGrid->insertRow(row);
    // Five texts for the item columns, in enum order; the two rule columns get combos instead.
    const QStringList texts = {key.name, key.columns, key.refSchema, key.refTable, key.refColumns};
    for (int column = 0; column < texts.size(); ++column)
        foreignKeyGrid->setItem(row, column, new QTableWidgetItem(texts.at(column)));
    foreignKeyGrid->setCellWidget(row, KeyOnDeleteColumn, makeActionCombo(key.onDelete));
    foreignKeyGrid->setCellWidget(row, KeyOnUpdateColumn, makeActionCombo(key.onUpdate));
    // foreignKeys() reads this back as originalName, so a loaded constraint renamed in its Name
    // cell still carries its old name here.
    foreignKeyGrid->item(row, KeyNameColumn)->setData(Qt::UserRole, loadedName);
}

void DesignerForeignKeysTab::dropColumns(const QSet<QString>& names)
{
    // Walking from the bottom keeps the indexes of rows not yet visited valid as rows are removed.
    for (int row = foreignKeyGrid->rowCount() - 1; row >= 0; --row) {
        const QTableWidgetItem* fields = foreignKeyGrid->item(row, KeyFieldsColumn);
        if (fields && columnListUsesAny(fields->text(), names))
            foreignKeyGrid->removeRow(row);
    }
}

void DesignerForeignKeysTab::reloadTheme()
{
    foreignKeyGrid->setStyleSheet(gridStyleSheet());
    // findChildren reaches the rule combos of every row, since they are descendants of this widget
    // through the grid.
    const QList<QComboBox*> combos = findChildren<QComboBox*>();
    for (QComboBox* combo : combos)
        combo->setStyleSheet(comboBoxStyleSheet(false));
}

QComboBox* DesignerForeignKeysTab::makeActionCombo(const QString& initial)
{
    auto* combo = new QComboBox(foreignKeyGrid);
    combo->addItems(foreignKeyActions());
    // With no rule given, the combo keeps its first item as current.
    if (!initial.isEmpty()) {
        // A rule the four items lack (SET DEFAULT) joins this row's list, so
        // a constraint added again keeps it.
        if (combo->findText(initial) < 0)
            combo->addItem(initial);
        combo->setCurrentText(initial);
    }
    combo->setStyleSheet(comboBoxStyleSheet(false));
    connect(combo, &QComboBox::currentTextChanged, this, [this] { emit edited(); });
    return combo;
}

void DesignerForeignKeysTab::addForeignKey()
{
    const int row = foreignKeyGrid->rowCount();
    foreignKeyGrid->insertRow(row);
    // The name is built from the table, so table orders gives fk_orders_1, and every added row
    // starts with that same name. Ref Schema starts as the designer's database.
    const QStringList texts = {QStringLiteral("fk_%1_1").arg(table), QString(), database, QString(), QString()};
    for (int column = 0; column < texts.size(); ++column)
        foreignKeyGrid->setItem(row, column, new QTableWidgetItem(texts.at(column)));
    foreignKeyGrid->setCellWidget(row, KeyOnDeleteColumn, makeActionCombo());
    foreignKeyGrid->setCellWidget(row, KeyOnUpdateColumn, makeActionCombo());
    foreignKeyGrid->item(row, KeyNameColumn)->setData(Qt::UserRole, QString());
    // The new row's schema and rules show whole, as loaded rows do.
    fitColumnsToContents(foreignKeyGrid, foreignKeyGridWidths());
    // Selects the new row and opens its Name cell for typing.
    foreignKeyGrid->setCurrentCell(row, KeyNameColumn);
    foreignKeyGrid->editItem(foreignKeyGrid->item(row, KeyNameColumn));
}

void DesignerForeignKeysTab::removeForeignKeyRow()
{
    // currentRow() is -1 when no row is current; then nothing is removed and no edit is signalled.
    const int row = foreignKeyGrid->currentRow();
    if (row < 0)
        return;
    foreignKeyGrid->removeRow(row);
    // A removed constraint is an edit: closing the tab must ask about it.
    emit edited();
}

QList<ForeignKeyDefinition> DesignerForeignKeysTab::foreignKeys() const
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
        // RESTRICT is used only when the cell holds no combo.
        key.onDelete = cellComboText(foreignKeyGrid, row, KeyOnDeleteColumn, QStringLiteral("RESTRICT"));
        key.onUpdate = cellComboText(foreignKeyGrid, row, KeyOnUpdateColumn, QStringLiteral("RESTRICT"));
        rows.append(key);
    }
    return rows;
}
