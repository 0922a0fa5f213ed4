/*
 * Edits an index's column list as a table of rows, each holding a column-name combo, a free-text
 * prefix length and an ASC/DESC combo. The constructor builds the table and its move, add and
 * remove buttons, then loadFields turns the given list text into rows through parseColumnList.
 * While the dialog is open the rows are its only state, and fieldsText reads them back in table
 * order as one list text. Every row is made by addFieldRow and setupFieldRow, so loadFields and
 * swapRows count on a row's two combos and its prefix item being present.
 */
#include "schema/indexfielddialog.h"

#include "schema/columnlist.h"
#include "schema/designerstyle.h"
#include "sqltext/sqlquoting.h"
#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace {

// Column positions inside fieldTable; setupFieldRow, loadFields, fieldsText and swapRows all
// address cells by these.
enum FieldColumn : int { NameColumn = 0, SubPartColumn, OrderColumn };

// Shared look of the OK and Cancel buttons: %1 is the normal background and %2 the one under the
// mouse.
QString buttonStyleSheet(const QString& background, const QString& hover)
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; padding: 6px 12px; "
                          "border-radius: 3px; } QPushButton:hover { background: %2; }")
        .arg(background, hover);
}

} // namespace

IndexFieldDialog::IndexFieldDialog(const QString& currentFields, const QStringList& columnNames, QWidget* parent)
    : QDialog(parent)
    , columnNames(columnNames)
{
    setWindowTitle(QStringLiteral("Fields"));
    resize(500, 300);
    setStyleSheet(QStringLiteral("background-color: %1; color: %2;").arg(themeColor(bgSurface), themeColor(textPrimary)));
    auto* layout = new QVBoxLayout(this);

    // Starts with no rows; rows come only from loadFields and the Add button.
    fieldTable = new QTableWidget(0, 3, this);
    fieldTable->setObjectName(QStringLiteral("fieldTable"));
    fieldTable->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Sub Part"), QStringLiteral("Sort Order")});
    fieldTable->horizontalHeader()->setStretchLastSection(true);
    fieldTable->verticalHeader()->setDefaultSectionSize(28);
    fieldTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    fieldTable->setStyleSheet(
        QStringLiteral("QTableWidget { background-color: %1; color: %2; gridline-color: %3; border: none; } "
                       "QHeaderView::section { background-color: %4; color: %5; padding: 4px; border: none; "
                       "border-right: 1px solid %3; border-bottom: 1px solid %3; } "
                       "QTableWidget::item { padding: 4px; }")
            .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(border), themeColor(bgPanel),
                 themeColor(textSecondary)));
    fieldTable->setColumnWidth(NameColumn, 200);
    fieldTable->setColumnWidth(SubPartColumn, 80);
    layout->addWidget(fieldTable, 0);

    auto* buttons = new QHBoxLayout();
    QToolButton* up = makeToolButton(QStringLiteral("up.svg"));
    QToolButton* down = makeToolButton(QStringLiteral("down.svg"));
    QToolButton* add = makeToolButton(QStringLiteral("add.svg"));
    QToolButton* remove = makeToolButton(QStringLiteral("delete.svg"));
    up->setObjectName(QStringLiteral("moveUpButton"));
    down->setObjectName(QStringLiteral("moveDownButton"));
    add->setObjectName(QStringLiteral("addButton"));
    remove->setObjectName(QStringLiteral("removeButton"));
    for (QToolButton* button : {up, down, add, remove})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);

    // Up needs a current row below the first; at row 0, or with no selection (currentRow -1),
    // nothing moves.
    connect(up, &QToolButton::clicked, this, [this] {
        const int row = fieldTable->currentRow();
        if (row >= 1)
            swapRows(row, row - 1);
    });
    // Down needs a current row above the last: with three rows, row 2 stays put and row 1 swaps
    // with row 2.
    connect(down, &QToolButton::clicked, this, [this] {
        const int row = fieldTable->currentRow();
        if (row >= 0 && row < fieldTable->rowCount() - 1)
            swapRows(row, row + 1);
    });
    connect(add, &QToolButton::clicked, this, [this] { addFieldRow(); });
    // Remove drops only the current row; with none selected, currentRow is -1 and nothing happens.
    connect(remove, &QToolButton::clicked, this, [this] {
        const int row = fieldTable->currentRow();
        if (row >= 0)
            fieldTable->removeRow(row);
    });

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setStyleSheet(buttonStyleSheet(QLatin1String(accent), QLatin1String(accentHover)));
    box->button(QDialogButtonBox::Cancel)->setStyleSheet(buttonStyleSheet(themeColor(bgControl), themeColor(bgHover)));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // Rows are loaded last, once fieldTable and its columns exist, because addFieldRow fills cells
    // of that table.
    loadFields(currentFields);
}

IndexFieldDialog::~IndexFieldDialog() = default;

QToolButton* IndexFieldDialog::makeToolButton(const QString& iconFile)
{
    auto* button = new QToolButton(this);
    button->setIcon(DesignerStyle::toolbarIcon(iconFile, 14));
    button->setIconSize(QSize(14, 14));
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 4px; border-radius: 3px; } "
                                         "QToolButton:hover { background-color: %1; }")
                              .arg(themeColor(bgHover)));
    return button;
}

void IndexFieldDialog::addFieldRow()
{
    // New rows always go at the end; loadFields relies on this to find the row it just added at
    // rowCount() - 1.
    const int row = fieldTable->rowCount();
    fieldTable->insertRow(row);
    setupFieldRow(row);
}

void IndexFieldDialog::setupFieldRow(int row)
{
    // Every name combo gets the same columnNames list in the same order, which lets swapRows move
    // a choice between rows by its index.
    auto* name = new QComboBox(fieldTable);
    name->addItems(columnNames);
    name->setStyleSheet(comboBoxStyleSheet(false));
    fieldTable->setCellWidget(row, NameColumn, name);
    // The prefix length is a plain editable item, not a widget, and starts empty, which means no
    // prefix.
    fieldTable->setItem(row, SubPartColumn, new QTableWidgetItem(QString()));
    auto* order = new QComboBox(fieldTable);
    // The order combo's first entry, ASC, is what a new row starts with.
    order->addItems({QStringLiteral("ASC"), QStringLiteral("DESC")});
    order->setStyleSheet(comboBoxStyleSheet(false));
    fieldTable->setCellWidget(row, OrderColumn, order);
}

void IndexFieldDialog::loadFields(const QString& text)
{
    const QList<ColumnListItem> items = parseColumnList(text);
    for (const ColumnListItem& item : items) {
        // Only items with a quoted name become rows; anything else in the text is dropped.
        if (!item.quoted)
            continue;
        QString rest = item.suffix;
        QString subPart;
        // Finds the prefix in parentheses after the name: a suffix "(20) DESC" gives subPart "20"
        // and leaves "DESC" in rest. Without a '(' open is -1, the check below fails and rest
        // keeps the whole suffix.
        const qsizetype open = rest.indexOf(QLatin1Char('('));
        const qsizetype close = rest.indexOf(QLatin1Char(')'), open + 1);
        if (open >= 0 && close > open) {
            subPart = rest.mid(open + 1, close - open - 1);
            rest = rest.mid(close + 1).trimmed();
        }
        // Any DESC left in rest, in any letter case, makes the row descending; everything else
        // reads as ASC.
        const bool descending = rest.contains(QLatin1String("DESC"), Qt::CaseInsensitive);

        addFieldRow();
        const int row = fieldTable->rowCount() - 1;
        auto* name = qobject_cast<QComboBox*>(fieldTable->cellWidget(row, NameColumn));
        // Only an exact, case-sensitive match among the designer's column names is selected;
        // otherwise the combo keeps the entry that was current after addItems.
        const int index = name->findText(item.name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            name->setCurrentIndex(index);
        fieldTable->item(row, SubPartColumn)->setText(subPart);
        qobject_cast<QComboBox*>(fieldTable->cellWidget(row, OrderColumn))
            ->setCurrentText(descending ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    }
}

// Builds one piece per row in table order and joins the pieces with ", "; no rows gives an empty
// string. A piece is the quoted name, then "(n)" when the prefix cell holds text, then always an
// explicit " ASC" or " DESC": a row t / 20 / DESC yields the quoted t followed by "(20) DESC".
QString IndexFieldDialog::fieldsText() const
{
    QStringList pieces;
    for (int row = 0; row < fieldTable->rowCount(); ++row) {
        const auto* name = qobject_cast<QComboBox*>(fieldTable->cellWidget(row, NameColumn));
        const auto* order = qobject_cast<QComboBox*>(fieldTable->cellWidget(row, OrderColumn));
        const QTableWidgetItem* subPart = fieldTable->item(row, SubPartColumn);
        // A row whose name widget is missing still yields a piece, built from an empty name.
        QString piece = quotedName(name ? name->currentText() : QString());
        if (subPart && !subPart->text().isEmpty())
            piece += QLatin1Char('(') + subPart->text() + QLatin1Char(')');
        piece += order && order->currentText() == QLatin1String("DESC") ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
        pieces.append(piece);
    }
    return pieces.join(QStringLiteral(", "));
}

void IndexFieldDialog::swapRows(int a, int b)
{
    // Reads a row as its name index, prefix text and order index; indexes are enough because all
    // name combos hold the same items, and so do all order combos.
    const auto read = [this](int row) {
        const auto* name = qobject_cast<QComboBox*>(fieldTable->cellWidget(row, NameColumn));
        const auto* order = qobject_cast<QComboBox*>(fieldTable->cellWidget(row, OrderColumn));
        return std::make_tuple(name->currentIndex(), fieldTable->item(row, SubPartColumn)->text(),
                               order->currentIndex());
    };
    const auto write = [this](int row, const std::tuple<int, QString, int>& values) {
        qobject_cast<QComboBox*>(fieldTable->cellWidget(row, NameColumn))->setCurrentIndex(std::get<0>(values));
        fieldTable->item(row, SubPartColumn)->setText(std::get<1>(values));
        qobject_cast<QComboBox*>(fieldTable->cellWidget(row, OrderColumn))->setCurrentIndex(std::get<2>(values));
    };
    // Both rows are read before either is written, so neither value is lost; the widgets stay
    // where they are and only their values move.
    const auto first = read(a);
    const auto second = read(b);
    write(a, second);
    write(b, first);
    // The selection follows the moved row, so pressing Up or Down again keeps moving the same
    // field.
    fieldTable->setCurrentCell(b, NameColumn);
}
