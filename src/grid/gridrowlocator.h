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
// the same text) and a FLOAT rounded to six digits. Such key parts are
// matched by values loaded beside the page (exactValueExpressions(), kept
// in the model per row); BIT values are numbers. A FLOAT outside the key is
// left out of the comparison, a TIMESTAMP there is compared as the text the
// server shows.
class GridRowLocator
{
public:
    enum class Failure {
        None,
        KeyColumnMissing,  // a key column is not among the grid's columns
        ExactValueMissing, // the row's exact key values were not loaded
    };

    GridRowLocator(const QStringList& keyColumns, const EditableSqlModel& model);

    // What a page query selects after "*" so that every key part is known
    // exactly, in the order the model keeps them; empty for most keys.
    QStringList exactValueExpressions() const;

    // The condition (with its "?" parameters) that matches loaded row `row`
    // as it was loaded.
    Failure condition(int row, QString* sql, QList<QVariant>* params) const;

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

    const EditableSqlModel& m_model;
    QList<KeyPart> m_key;
    QStringList m_exactExpressions;
    bool m_complete = true;
};
