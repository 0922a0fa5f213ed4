#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class DatabaseBridge;
class EditableSqlModel;

// Writes a data grid's changes to its table: the edits and new rows in one
// transaction, chosen rows deleted in one transaction, or the whole table
// truncated. Every statement goes through the bridge with "?" parameters and
// is waited for on the calling thread; every name is quoted.
//
// A row is always reached by its key as it was loaded, never by a pending
// edit of a key column: editing key 7 to 9 updates row 7.
class GridChangeWriter
{
public:
    struct Outcome
    {
        bool ok = true;
        QString failure;  // the whole text of the failure box
        int deleted = 0;  // rows deleted, new rows included
    };

    GridChangeWriter(DatabaseBridge* bridge, const QString& database, const QString& table,
                     const QStringList& primaryKeys, const QStringList& autoIncrementColumns);

    // UPDATE per edited row, INSERT per new row, between START TRANSACTION
    // and COMMIT; ROLLBACK at the first failure. The model is left as it is.
    Outcome saveChanges(const EditableSqlModel& model);
    // DELETE per loaded row and removal of new rows, in one transaction.
    // `rows` in any order; new rows removed before a failure stay removed.
    Outcome deleteRows(EditableSqlModel& model, QList<int> rows);
    Outcome truncate();

    // The value a cell is saved as: an empty text (or empty bytes) is NULL.
    static QVariant parameterFor(const QVariant& value);

private:
    bool run(const QString& sql, const QList<QVariant>& params, QString* error);
    void runIgnoringOutcome(const QString& sql);
    // "`k1` = ? AND `k2` = ?" with the loaded key values of `row`; false
    // when a key column is not among the grid's columns.
    bool keyCondition(const EditableSqlModel& model, int row, QString* condition, QList<QVariant>* params) const;
    QString target() const;

    DatabaseBridge* m_bridge;
    QString m_database;
    QString m_table;
    QStringList m_primaryKeys;
    QStringList m_autoIncrementColumns;
};
