#pragma once

#include "schema/columndefinition.h"

#include <QList>
#include <QString>

class QTableWidget;
class TableDesigner;

// Drives a table designer the way a user does: through its slots, its grid
// cells and its details panel. Edits are written as text so that a test can
// list them in a data table and print them when it fails:
//   rename|row|name        type|row|text         length|row|text
//   comment|row|text       default|row|text      notnull|row|on/off
//   ai|row|on/off          unsigned|row|on/off   zerofill|row|on/off
//   key|row                up|row                down|row
//   duplicate|row          delete|row
//   insert|row|name|type|length                  append|name|type|length
class DesignerDriver
{
public:
    explicit DesignerDriver(TableDesigner* designer);

    // Waits until every load of the designer has been applied.
    bool waitForLoads(int timeoutMs = 20000) const;

    // Applies one edit; false (with the reason in error()) for an edit
    // that does not fit the grid.
    bool apply(const QString& edit);
    QString error() const { return m_error; }

    QTableWidget* grid() const { return m_grid; }

    // The column rows as the grid shows them, read cell by cell.
    QList<ColumnDefinition> rows() const;

private:
    void selectRow(int row);
    void typeNewName(int row, const QString& name);
    bool setDetailsCheck(const char* objectName, int row, bool on);

    TableDesigner* m_designer;
    QTableWidget* m_grid;
    QString m_error;
};
