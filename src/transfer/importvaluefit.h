#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

// Where a column would store another value than the one a file gives,
// without a word the import could read as a change: a DECIMAL keeps so
// many digits after the point (it rounds the rest, with a mere note), a
// TIME, DATETIME or TIMESTAMP so many digits of a second (it drops or rounds
// the rest without any). A value with more such digits that are not zeros
// is refused before anything is sent, so that what is stored is what the
// file says; anything else is left to the server, whose warnings the import
// reads.
class ImportValueFit
{
public:
    // Per column of the tuples; -1: no limit.
    struct Column
    {
        int scale = -1;          // a DECIMAL's digits after the point
        int fractionDigits = -1; // the digits of a second a TIME, DATETIME or TIMESTAMP keeps
    };

    ImportValueFit() = default;
    explicit ImportValueFit(QList<Column> columns);

    // False, with the reason in *error, for a value (a number's or a
    // time's text) that the column would store otherwise.
    bool fits(int column, QByteArrayView text, QString* error) const;

private:
    QList<Column> m_columns;
};
