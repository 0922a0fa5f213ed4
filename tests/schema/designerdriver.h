#pragma once

#include "schema/columndefinition.h"
#include "schema/foreignkeydefinition.h"
#include "schema/indexdefinition.h"
#include "schema/tableoptions.h"

#include <QList>
#include <QString>

class QTableWidget;
class TableDesigner;

// Drives a table designer the way a user does: through its slots, its grid
// cells and its details panel. Edits are written as text so that a test can
// list them in a data table and print them when it fails:
//   rename|row|name        type|row|text         length|row|text
//   decimals|row|text      virtual|row|on/off
//   comment|row|text       default|row|text      notnull|row|on/off
//   ai|row|on/off          unsigned|row|on/off   zerofill|row|on/off
//   key|row                up|row                down|row
//   duplicate|row          delete|row
//   insert|row|name|type|length                  append|name|type|length
// Indexes (rows in the Indexes tab):
//   addindex|name|fields|kind|method|comment    delindex|row
//   indexname|row|text   indexfields|row|text   indexkind|row|KIND
//   indexmethod|row|METHOD                      indexcomment|row|text
//   indexdialog|row|step;step...  through the column editor, steps being
//     add:column, remove:row, up:row, down:row, sub:row:text, order:row:ASC|DESC
// Foreign keys (rows in the Foreign Keys tab):
//   addfk|name|fields|refschema|reftable|reffields|ondelete|onupdate
//   delfk|row   fkname|row|text   fkfields|row|text   fkrefschema|row|text
//   fkreftable|row|text   fkreffields|row|text   fkdelete|row|RULE   fkupdate|row|RULE
// Options: engine|text   charset|text   collation|text   autoinc|text
class DesignerDriver
{
public:
    explicit DesignerDriver(TableDesigner* designer);

    // Waits until every load of the designer has been applied.
    bool waitForLoads(int timeoutMs = 20000) const;

    // Save, as the tool bar's button runs it, and the wait for its end
    // (its boxes are answered meanwhile).
    static bool save(TableDesigner* designer, int timeoutMs = 60000);

    // Applies one edit; false (with the reason in error()) for an edit
    // that does not fit the grid.
    bool apply(const QString& edit);
    QString error() const { return m_error; }

    QTableWidget* grid() const { return m_grid; }

    // What the user has edited, as the designer's tabs read it: the column
    // rows, the index rows (Fields text in `columns`), the foreign-key rows
    // and the Options form.
    QList<ColumnDefinition> rows() const;
    QList<IndexDefinition> indexRows() const;
    QList<ForeignKeyDefinition> foreignKeyRows() const;
    TableOptions options() const;

private:
    bool applyIndexEdit(const QString& kind, const QStringList& parts);
    bool applyForeignKeyEdit(const QString& kind, const QStringList& parts);
    bool applyOptionEdit(const QString& kind, const QString& value);
    bool runIndexDialog(int row, const QString& steps);
    void selectRow(int row);
    void typeNewName(int row, const QString& name);
    bool setDetailsCheck(const char* objectName, int row, bool on);

    TableDesigner* m_designer;
    QTableWidget* m_grid;
    QString m_error;
};
