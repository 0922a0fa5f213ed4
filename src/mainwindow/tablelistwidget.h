#pragma once

#include <QTableWidget>
#include <QVariantList>

#include <functional>

class QIcon;
class QTableWidgetItem;

// What the list's "copyCallback" and "pasteCallback" properties point at
// (and the page's "performRefresh"): a callable owned by whoever set the
// property, which must outlive the list.
using TableListCallback = std::function<void()>;
Q_DECLARE_METATYPE(TableListCallback*)

// The columns of the table list, in header order.
enum TableListColumn : int {
    TableListNameColumn = 0,
    TableListRowsColumn = 1,
    TableListDataLengthColumn = 2,
    TableListEngineColumn = 3,
    TableListModifiedColumn = 4,
    TableListCommentColumn = 5,
    TableListColumnCount = 6,
};

// The database page's list of tables. Shift with the wheel scrolls it
// sideways; Ctrl+C and Ctrl+V run the callables named by its "copyCallback"
// and "pasteCallback" properties when they are set; F2 asks to rename the
// current row's table.
class TableListWidget : public QTableWidget
{
    Q_OBJECT

public:
    explicit TableListWidget(QWidget* parent = nullptr);

    // The callable a property points at, or null.
    static TableListCallback* callback(const QObject* object, const char* property);
    static void setCallback(QObject* object, const char* property, TableListCallback* callable);

    // Scrolls `area` sideways by the wheel's vertical delta (the horizontal
    // one when the system already turned a Shift+wheel into that).
    static void scrollSideways(QAbstractScrollArea* area, const QWheelEvent* event);

signals:
    // F2 on a list with a current cell: rename that cell's table.
    void renameRequested(int row);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Fixed starting widths of the six columns, resized interactively after.
// Does nothing for a null list or one with fewer than six columns.
void applyTableListColumnWidths(QTableWidget* list);

// An item left-aligned and vertically centred, its text also its tooltip
// (the Comment column).
QTableWidgetItem* makeTableListItem(const QString& text);

// Fills every cell of `row` with new items from one INFORMATION_SCHEMA row:
// TABLE_NAME, TABLE_ROWS, DATA_LENGTH, ENGINE, UPDATE_TIME, TABLE_COMMENT.
// `tableIcon` goes on the name (one icon shared by every row).
void setTableListRow(QTableWidget* list, int row, const QVariantList& cells, const QIcon& tableIcon);

// Writes fresh statistics of the same kind of row into an existing list
// row: Rows, Data Length and Modified Date always, Engine and Comment only
// where the row already has those items.
void updateTableListRow(QTableWidget* list, int row, const QVariantList& cells);
