/*
 * Implements the table list's own input handling and the free helpers that lay out and fill its
 * rows. Copy and paste callables live in QObject properties as pointers to std::function, so
 * anyone holding the widget can attach them without subclassing. setTableListRow creates every
 * item of a row from one INFORMATION_SCHEMA row; updateTableListRow later writes fresh statistics
 * into the items already there and creates only the number and date cells that are missing.
 */
#include "mainwindow/tablelistwidget.h"

#include "mainwindow/tablelistformat.h"

#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// Right alignment lines up the digits of Rows and Data Length across rows.
constexpr Qt::Alignment numberAlignment = Qt::AlignRight | Qt::AlignVCenter;

QTableWidgetItem* numberItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(numberAlignment);
    return item;
}

// Sets the text of the cell's item, or a new item from `make` when the cell
// has none.
void setCellText(QTableWidget* list, int row, int column, const QString& text,
                 QTableWidgetItem* (*make)(const QString&))
{
    // An existing item keeps its icon, tooltip and alignment and only its text changes; `make`
    // runs only for an empty cell.
    if (QTableWidgetItem* item = list->item(row, column))
        item->setText(text);
    else
        list->setItem(row, column, make(text));
}

QTableWidgetItem* plainItem(const QString& text)
{
    return new QTableWidgetItem(text);
}

} // namespace

TableListWidget::TableListWidget(QWidget* parent)
    : QTableWidget(parent)
{
    // Sideways scrolling moves by pixels, so a wheel notch moves 120 of them
    // rather than 120 columns.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

TableListCallback* TableListWidget::callback(const QObject* object, const char* property)
{
    // A null object yields an invalid QVariant, which cannot convert, so the result is null.
    const QVariant value = object ? object->property(property) : QVariant();
    if (!value.canConvert<TableListCallback*>())
        return nullptr;
    TableListCallback* callable = value.value<TableListCallback*>();
    // A stored null pointer and an empty std::function both count as no callback, so a caller may
    // invoke the result after only a null check.
    return callable && *callable ? callable : nullptr;
}

void TableListWidget::setCallback(QObject* object, const char* property, TableListCallback* callable)
{
    object->setProperty(property, QVariant::fromValue(callable));
}

void TableListWidget::scrollSideways(QAbstractScrollArea* area, const QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // Some systems turn Shift+wheel into a horizontal delta with y at 0; x is used then. A notch
    // up of 120 moves the bar 120 pixels to the left.
    const int step = delta.y() != 0 ? delta.y() : delta.x();
    QScrollBar* bar = area->horizontalScrollBar();
    bar->setValue(bar->value() - step);
}

void TableListWidget::wheelEvent(QWheelEvent* event)
{
    // Shift+wheel is taken here and never reaches the base class, which would scroll vertically.
    if (event->modifiers() & Qt::ShiftModifier) {
        scrollSideways(this, event);
        event->accept();
        return;
    }
    QTableWidget::wheelEvent(event);
}

void TableListWidget::keyPressEvent(QKeyEvent* event)
{
    // Without a current item F2 falls through to the base class.
    if (event->key() == Qt::Key_F2 && currentItem()) {
        emit renameRequested(currentRow());
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl+C needs a selection, and either key needs its callback; otherwise the base class
        // handles the key.
        if (event->key() == Qt::Key_C && !selectedItems().isEmpty()) {
            if (TableListCallback* copy = callback(this, "copyCallback")) {
                (*copy)();
                event->accept();
                return;
            }
        } else if (event->key() == Qt::Key_V) {
            if (TableListCallback* paste = callback(this, "pasteCallback")) {
                (*paste)();
                event->accept();
                return;
            }
        }
    }
    QTableWidget::keyPressEvent(event);
}

void applyTableListColumnWidths(QTableWidget* list)
{
    // The widths table has exactly six entries, so a list with fewer columns would index columns
    // it lacks.
    if (!list || list->columnCount() < TableListColumnCount)
        return;
    static constexpr int widths[TableListColumnCount] = {220, 72, 88, 68, 140, 120};
    QHeaderView* header = list->horizontalHeader();
    // Without stretching, the last column keeps its 120 pixels and a wide list scrolls sideways
    // instead.
    header->setStretchLastSection(false);
    for (int column = 0; column < TableListColumnCount; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        list->setColumnWidth(column, widths[column]);
    }
}

QTableWidgetItem* makeTableListItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return item;
}

void setTableListRow(QTableWidget* list, int row, const QVariantList& cells, const QIcon& tableIcon)
{
    // A short cell list leaves the row as it is rather than half filled.
    if (cells.size() < TableListColumnCount)
        return;
    list->setItem(row, TableListNameColumn, new QTableWidgetItem(tableIcon, cells.at(0).toString()));
    list->setItem(row, TableListRowsColumn, numberItem(cells.at(1).toString()));
    // DATA_LENGTH is read as a 64-bit count before formatting, so large tables do not overflow an
    // int.
    list->setItem(row, TableListDataLengthColumn, numberItem(formatTableDataLength(cells.at(2).toLongLong())));
    list->setItem(row, TableListEngineColumn, new QTableWidgetItem(cells.at(3).toString()));
    list->setItem(row, TableListModifiedColumn, new QTableWidgetItem(formatTableUpdateTime(cells.at(4))));
    list->setItem(row, TableListCommentColumn, makeTableListItem(cells.at(5).toString()));
}

void updateTableListRow(QTableWidget* list, int row, const QVariantList& cells)
{
    // The row must already exist, since only its items are rewritten here.
    if (cells.size() < TableListColumnCount || row < 0 || row >= list->rowCount())
        return;
    setCellText(list, row, TableListRowsColumn, cells.at(1).toString(), numberItem);
    setCellText(list, row, TableListDataLengthColumn, formatTableDataLength(cells.at(2).toLongLong()), numberItem);
    setCellText(list, row, TableListModifiedColumn, formatTableUpdateTime(cells.at(4)), plainItem);
    // Engine and Comment are never created here; a row without those items keeps them empty.
    if (QTableWidgetItem* engine = list->item(row, TableListEngineColumn))
        engine->setText(cells.at(3).toString());
    if (QTableWidgetItem* comment = list->item(row, TableListCommentColumn)) {
        comment->setText(cells.at(5).toString());
        comment->setToolTip(cells.at(5).toString());
    }
}
