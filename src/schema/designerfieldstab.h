#pragma once

#include "schema/columndefinition.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSplitter;
class QTableWidget;
class QTableWidgetItem;

// The Fields tab of the table designer: the column grid, one row per
// column in table order, and below it the details panel for what has no
// visible cell (default value, auto increment, unsigned, zerofill). It
// keeps the columns as last loaded; each row remembers the name its column
// had then, which tells a changed column from a new one.
class DesignerFieldsTab : public QWidget
{
    Q_OBJECT

public:
    // `isLoading` tells whether the designer is filling its tabs: the
    // changes a fill makes are not the user's.
    explicit DesignerFieldsTab(std::function<bool()> isLoading, QWidget* parent = nullptr);

    // Fills the grid with the columns as loaded and keeps them.
    void showLoadedColumns(const QList<ColumnDefinition>& columns);
    QList<ColumnDefinition> loadedColumns() const { return originalColumns; }
    // The working copy: the columns as the grid rows hold them, in order.
    QList<ColumnDefinition> columns() const;
    // The names in the Name cells, in grid order.
    QStringList columnNames() const;

    void reloadTheme();

signals:
    // The user changed a row, the rows or the details panel.
    void edited();
    // Rows were deleted; `names` holds each one's column name as loaded
    // (as typed for a new column). Sent before edited().
    void columnsRemoved(QSet<QString> names);

public slots:
    void addColumn();
    void insertColumn();
    void removeColumn();
    void togglePrimaryKey();
    void moveColumnUp();
    void moveColumnDown();
    void showContextMenu(QPoint pos);
    void duplicateColumn();
    void onCurrentRowChanged(int row);
    void updateSelectedColumnProperty();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupColumnRow(int row);
    // The Decimals and Virtual cells of a row offer only what its type and
    // its column take.
    void updateRowCells(int row);
    // A length typed as "precision,scale" for a type with a scale.
    void splitTypedScale(int row);
    // The row's column as loaded; null for a new row.
    const ColumnDefinition* loadedColumn(int row) const;
    void copyColumnRow(int source, int target);
    void setKeyCell(int row, bool key);
    QTableWidgetItem* makeKeyItem(bool key) const;

    // The working copy of one column as its grid row holds it.
    ColumnDefinition columnFromRow(int row) const;
    QString typeText(int row) const;
    bool checkCellState(int row, int column) const;
    void setCheckCellState(int row, int column, bool checked);

    std::function<bool()> isLoading;
    QSplitter* splitter = nullptr;
    QTableWidget* columnGrid = nullptr;
    QWidget* details = nullptr;
    QLabel* defaultLabel = nullptr;
    QComboBox* defaultValueCombo = nullptr;
    QCheckBox* autoIncrementCheck = nullptr;
    QCheckBox* unsignedCheck = nullptr;
    QCheckBox* zerofillCheck = nullptr;
    bool syncingDetails = false;
    QList<ColumnDefinition> originalColumns;
    // The row of originalColumns under each loaded name.
    QHash<QString, int> loadedRows;
    // Made once: every key cell shows it.
    QIcon keyIcon;
};
