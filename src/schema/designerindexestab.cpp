/*
 * Shows a table's indexes in a five-column grid and turns the rows back into index definitions.
 * addIndexRow builds each row: items for name and comment, a Fields cell holding a line edit plus
 * a button that opens IndexFieldDialog over the names from the columnNames callback, and combos
 * for kind and method. The kind combo clears and disables the method for FULLTEXT and SPATIAL.
 * showLoadedIndexes fills rows through addIndexRow and stores each loaded name in the Name item's
 * Qt::UserRole, which indexes() returns as originalName. Edits to items, editors and combos all
 * emit edited().
 */
#include "schema/designerindexestab.h"

#include "schema/columnlist.h"
#include "schema/columnwidths.h"
#include "schema/designergridcells.h"
#include "schema/designerstyle.h"
#include "schema/indexfielddialog.h"
#include "widgets/themehelpers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

using namespace DesignerStyle;

namespace {

// Grid column order, used for every item and cell-widget lookup below.
enum IndexGridColumn : int { IndexNameColumn = 0, IndexFieldsColumn, IndexTypeColumn, IndexMethodColumn,
                             IndexCommentColumn };

// Four widths for the first four columns; the Comment column has none here and stretches as the
// last section.
QList<int> indexGridWidths()
{
    return {200, 200, 100, 100};
}

} // namespace

DesignerIndexesTab::DesignerIndexesTab(std::function<QStringList()> columnNames, QWidget* parent)
    : QWidget(parent)
    , columnNames(std::move(columnNames))
{
    // The page's background comes from its style sheet.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    indexGrid = new QTableWidget(0, 5, this);
    indexGrid->setObjectName(QStringLiteral("indexGrid"));
    indexGrid->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Fields"), QStringLiteral("Index Type"),
                                          QStringLiteral("Index Method"), QStringLiteral("Comment")});
    indexGrid->verticalHeader()->setDefaultSectionSize(28);
    indexGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    indexGrid->horizontalHeader()->setStretchLastSection(true);
    indexGrid->setStyleSheet(gridStyleSheet());
    fitColumnsToContents(indexGrid, indexGridWidths());
    connect(indexGrid, &QTableWidget::itemChanged, this, [this] { emit edited(); });
    pageLayout->addWidget(indexGrid, 0);
}

// showLoadedIndexes appends without clearing, so rows from an earlier fill stay unless this runs
// first.
void DesignerIndexesTab::clear()
{
    indexGrid->setRowCount(0);
    originalIndexes.clear();
}

void DesignerIndexesTab::showLoadedIndexes(const QList<IndexDefinition>& indexes)
{
    originalIndexes = indexes;
    for (const IndexDefinition& index : indexes) {
        // Each loaded index first gets a default row, whose cells are then overwritten, so its
        // widgets and signal wiring match a row the user adds.
        addIndexRow();
        const int row = indexGrid->rowCount() - 1;
        indexGrid->item(row, IndexNameColumn)->setText(index.name);
        // The name the index has on the server, so a renamed index can be told from a new one.
        indexGrid->item(row, IndexNameColumn)->setData(Qt::UserRole, index.originalName);
        indexFieldsEditor(row)->setText(index.columns);
        // Setting the kind fires the kind-to-method link, so a FULLTEXT or SPATIAL index has its
        // method cleared and disabled before the method text is set.
        qobject_cast<QComboBox*>(indexGrid->cellWidget(row, IndexTypeColumn))->setCurrentText(index.kind);
        qobject_cast<QComboBox*>(indexGrid->cellWidget(row, IndexMethodColumn))->setCurrentText(index.method);
        indexGrid->item(row, IndexCommentColumn)->setText(index.comment);
    }
    fitColumnsToContents(indexGrid, indexGridWidths());
}

void DesignerIndexesTab::dropColumns(const QSet<QString>& names)
{
    // An index keeps its other columns (Save makes it again on them); one
    // left without any goes.
    for (int row = indexGrid->rowCount() - 1; row >= 0; --row) {
        QLineEdit* fields = indexFieldsEditor(row);
        if (!fields || !columnListUsesAny(fields->text(), names))
            continue;
        const QString kept = columnListWithout(fields->text(), names);
        if (kept.isEmpty())
            indexGrid->removeRow(row);
        else
            fields->setText(kept);
    }
}

void DesignerIndexesTab::reloadTheme()
{
    indexGrid->setStyleSheet(gridStyleSheet());
    // The kind and method combos, and those of an open column editor.
    const QList<QComboBox*> combos = findChildren<QComboBox*>();
    for (QComboBox* combo : combos)
        combo->setStyleSheet(comboBoxStyleSheet(false));
    // The Fields editors of the rows follow the theme as well.
    for (int row = 0; row < indexGrid->rowCount(); ++row) {
        // The Fields cell is a container widget, so its editor and button are found as its
        // children.
        QWidget* cell = indexGrid->cellWidget(row, IndexFieldsColumn);
        if (auto* editor = cell ? cell->findChild<QLineEdit*>() : nullptr)
            editor->setStyleSheet(indexFieldsEditorStyleSheet());
        if (auto* button = cell ? cell->findChild<QToolButton*>() : nullptr)
            button->setStyleSheet(indexFieldsButtonStyleSheet());
    }
}

QLineEdit* DesignerIndexesTab::indexFieldsEditor(int row) const
{
    QWidget* cell = indexGrid->cellWidget(row, IndexFieldsColumn);
    // Null when the row has no Fields cell widget.
    return cell ? cell->findChild<QLineEdit*>() : nullptr;
}

void DesignerIndexesTab::addIndexRow()
{
    const int row = indexGrid->rowCount();
    // The first row's combos tell how wide their columns must be (those of
    // a grid with rows are already as wide as their longest item).
    const auto fitFirstRow = qScopeGuard([this, row] {
        if (row == 0)
            fitColumnsToContents(indexGrid, indexGridWidths());
    });
    indexGrid->insertRow(row);
    // Every new row starts with this same name.
    indexGrid->setItem(row, IndexNameColumn, new QTableWidgetItem(QStringLiteral("idx_name")));

    auto* fields = new QWidget(indexGrid);
    auto* fieldsLayout = new QHBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    fieldsLayout->setSpacing(0);
    auto* editor = new QLineEdit(fields);
    editor->setStyleSheet(indexFieldsEditorStyleSheet());
    // Typing in the list, or filling it from the column editor, is an edit.
    connect(editor, &QLineEdit::textChanged, this, [this] { emit edited(); });
    auto* button = new QToolButton(fields);
    button->setText(QStringLiteral("..."));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(indexFieldsButtonStyleSheet());
    // The lambda captures the container, not the row number, because rows can be removed after it
    // is made.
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

    // Each combo is styled like the rest and reports any change of selection as an edit.
    const auto makeCombo = [this](const QStringList& items) {
        auto* combo = new QComboBox(indexGrid);
        combo->addItems(items);
        combo->setStyleSheet(comboBoxStyleSheet(false));
        connect(combo, &QComboBox::currentTextChanged, this, [this] { emit edited(); });
        return combo;
    };
    QComboBox* kind = makeCombo({QStringLiteral("NORMAL"), QStringLiteral("UNIQUE"), QStringLiteral("FULLTEXT"),
                                 QStringLiteral("SPATIAL")});
    QComboBox* method = makeCombo({QStringLiteral("BTREE"), QStringLiteral("HASH")});
    // The server takes no method for a FULLTEXT or SPATIAL index: the cell
    // is empty and disabled there.
    connect(kind, &QComboBox::currentTextChanged, method, [method](const QString& text) {
        // Choosing UNIQUE after FULLTEXT re-enables the method and, because it was cleared,
        // selects its first item, BTREE.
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
    // Empty marks an index not yet on the server; showLoadedIndexes overwrites it for loaded rows.
    indexGrid->item(row, IndexNameColumn)->setData(Qt::UserRole, QString());
}

void DesignerIndexesTab::removeIndexRow()
{
    // currentRow() is -1 when no row is current; then nothing is removed and no edit is signalled.
    const int row = indexGrid->currentRow();
    if (row < 0)
        return;
    indexGrid->removeRow(row);
    // A removed index is an edit: closing the tab must ask about it.
    emit edited();
}

void DesignerIndexesTab::editIndexFields(int row)
{
    QLineEdit* editor = indexFieldsEditor(row);
    // The dialog starts from the row's current list and offers the names columnNames() returns
    // when the button is pressed.
    IndexFieldDialog dialog(editor ? editor->text() : QString(), columnNames(), this);
    // The editor is looked up again once the dialog closes and is written only if it still exists;
    // writing it emits edited() through textChanged.
    if (dialog.exec() == QDialog::Accepted && indexFieldsEditor(row))
        indexFieldsEditor(row)->setText(dialog.fieldsText());
}

QList<IndexDefinition> DesignerIndexesTab::indexes() const
{
    QList<IndexDefinition> rows;
    for (int row = 0; row < indexGrid->rowCount(); ++row) {
        IndexDefinition index;
        index.name = cellText(indexGrid, row, IndexNameColumn);
        if (const QTableWidgetItem* name = indexGrid->item(row, IndexNameColumn))
            index.originalName = name->data(Qt::UserRole).toString();
        const QLineEdit* fields = indexFieldsEditor(row);
        index.columns = fields ? fields->text() : QString();
        index.kind = cellComboText(indexGrid, row, IndexTypeColumn);
        // Empty for FULLTEXT and SPATIAL rows, whose method combo has no current item.
        index.method = cellComboText(indexGrid, row, IndexMethodColumn);
        index.comment = cellText(indexGrid, row, IndexCommentColumn);
        rows.append(index);
    }
    return rows;
}
