#pragma once

#include "core/queryresult.h"
#include "schema/tableoptions.h"

#include <QString>
#include <QStringList>

// The options of a designed table: engine, character set, collation and the
// next AUTO_INCREMENT value.

// The 19 character sets the Options tab offers.
QStringList tableCharsets();

// The default collation of a character set (name trimmed, any case).
QString defaultCollationFor(const QString& charset);

// The collations offered when the server lists none for a character set.
QStringList fallbackCollations(const QString& charset);

// The server's collations, each with its character set, in name order.
QString collationsStatement();

// The look-up of the table's options.
QString tableOptionsStatement(const QString& database, const QString& table);

// The options of that look-up; false when it failed or found no table. The
// character set is taken from the collation's name when the server gives none.
bool parseTableOptions(const QueryResult& result, TableOptions* options);

// "utf8mb3" as the form shows it: "utf8".
QString shownCharset(const QString& charset);

// The option clauses, in the order engine, AUTO_INCREMENT, character set:
// only what differs from the loaded options. A value that cannot go into SQL
// (an AUTO_INCREMENT that is not a whole number, a name with other than
// letters, digits and "_") gives a problem naming the field and no clause.
struct OptionChanges
{
    QStringList clauses;
    QString problem;
};

OptionChanges planTableOptionChanges(const TableOptions& loaded, const TableOptions& current);
