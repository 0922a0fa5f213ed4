#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class EditableSqlModel;
struct QueryResult;

// How a write reaches one loaded row of the grid and no other: by its
// primary key, matched exactly whatever the key's types, and by the values
// its other columns had when it was loaded, so that a row deleted, re-keyed
// or replaced on the server since then matches nothing.
//
// Matching by what the grid shows is not always exact: a TIMESTAMP is shown
// in the session's time zone (in a daylight-saving fold two instants show
// the same text) and a FLOAT rounded to six digits. Such key parts, and
// every FLOAT column, are matched by values loaded beside the page
// (exactValueExpressions(), kept in the model per row); BIT values are
// numbers. A TIMESTAMP outside the key is compared as the text the server
// shows.
class GridRowLocator
{
public:
    enum class Failure {
        None,
        KeyColumnMissing,  // a key column is not among the grid's columns
        ExactValueMissing, // the row's exact values were not loaded
        RowChanged,        // a read after the page found the row changed
    };

    GridRowLocator(const QStringList& keyColumns, const EditableSqlModel& model);

    // What a page query selects after "*" so that every key part and every
    // FLOAT is known exactly, in the order the model keeps them: the key's
    // parts first (keyExactValueCount() of them), then the FLOAT columns
    // outside the key. Empty for most tables.
    QStringList exactValueExpressions() const;
    int keyExactValueCount() const { return m_keyExactCount; }

    // The condition (with its "?" parameters) that matches loaded row `row`
    // as it was loaded.
    Failure condition(int row, QString* sql, QList<QVariant>* params) const;
    // The condition on the row's loaded key alone, leaving out the key
    // columns in `leftOut` (their new values are the caller's to compare).
    Failure keyCondition(int row, QString* sql, QList<QVariant>* params, const QList<int>& leftOut = {}) const;
    // The grid columns of the key, in key order.
    QList<int> keyColumns() const;

    // The row's key as the grid shows it, such as "id = 7, region = eu".
    QString describeKey(int row) const;

    // Takes the last `count` columns (the exact values selected after "*")
    // out of a page's result and returns them, one list per row.
    static QList<QList<QVariant>> takeExactValues(QueryResult& page, int count);

private:
    struct KeyPart
    {
        QString name;
        int column = -1;
        int exactIndex = -1; // position among the exact values, -1 when the shown value is exact
    };

    // The key parts' conditions into `parts`; false when an exact value is missing.
    bool appendKeyParts(int row, const QList<QVariant>& exact, const QList<int>& leftOut, QStringList* parts,
                        QList<QVariant>* params) const;

    const EditableSqlModel& m_model;
    QList<KeyPart> m_key;
    QStringList m_exactExpressions;
    int m_keyExactCount = 0;
    // Per grid column outside the key: its place among the exact values, -1 for none.
    QList<int> m_exactColumn;
    bool m_complete = true;
};
