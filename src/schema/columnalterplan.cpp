/*
 * Turns the designer grid's column rows, compared with the columns as loaded, into the clauses of
 * one ALTER TABLE: column drops, ADD or CHANGE clauses with full definitions and positions, and
 * primary-key clauses. It also gathers the renames that generated, default and check expressions
 * must follow. planColumnChanges drives the rest: it matches rows to loaded columns by original
 * name and keeps in place the rows of a longest increasing run of loaded positions. It writes
 * clauses only for new, moved or changed rows, and stops at the first problem with a text for the
 * user. columnDefinitionSql restates from the loaded column what the grid does not edit.
 */
#include "schema/columnalterplan.h"

#include "schema/columndefault.h"
#include "schema/columnstructureload.h"
#include "schema/columntype.h"
#include "sqltext/sqlquoting.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace {

// Types that take CHARACTER SET and COLLATE; the server refuses them on any
// other type.
bool takesCharacterSet(const QString& type)
{
    // Matched against the trimmed, lower-cased name, so "VarChar" counts as textual.
    static const QSet<QString> textual = {
        QStringLiteral("char"),     QStringLiteral("varchar"),    QStringLiteral("tinytext"),
        QStringLiteral("text"),     QStringLiteral("mediumtext"), QStringLiteral("longtext"),
        QStringLiteral("enum"),     QStringLiteral("set"),        QStringLiteral("national char"),
        QStringLiteral("nchar"),    QStringLiteral("nvarchar"),   QStringLiteral("national varchar")};
    return textual.contains(type.trimmed().toLower());
}

// Types MariaDB compresses: the BLOB and TEXT kinds, VARCHAR and VARBINARY.
bool takesCompression(const QString& type)
{
    const QString name = type.trimmed().toLower();
    // Suffix matching covers tinyblob, mediumtext, longblob and the like, as well as plain blob
    // and text.
    return name.endsWith(QLatin1String("blob")) || name.endsWith(QLatin1String("text"))
        || name == QLatin1String("varchar") || name == QLatin1String("varbinary");
}

// The start or end of a system-versioning period: the server keeps these as
// they are made and refuses to restate them.
bool isPeriodColumn(const ColumnDefinition& column)
{
    // Compared in full without regard to case: only these two exact expressions mark a period
    // column.
    return column.generationExpression.compare(QLatin1String("ROW START"), Qt::CaseInsensitive) == 0
        || column.generationExpression.compare(QLatin1String("ROW END"), Qt::CaseInsensitive) == 0;
}

// Guards text spliced into SQL unquoted (SRID, character set, collation, key prefix length): one
// or more letters, digits or underscores and nothing else; an empty string fails.
bool isPlainWord(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_]+$"));
    return word.match(text).hasMatch();
}

// Words of letters, digits and "_" with one blank between them ("double
// precision").
bool isPlainWords(const QString& text)
{
    static const QRegularExpression words(QStringLiteral("^[A-Za-z0-9_]+( [A-Za-z0-9_]+)*$"));
    return words.match(text).hasMatch();
}

// Indexes (into `sequence`) of one longest strictly increasing run.
QList<int> longestIncreasingRun(const QList<int>& sequence)
{
    // tailValue stays sorted ascending, which lets lower_bound find the longest run the current
    // value can extend.
    QList<int> tailValue;   // smallest tail value of a run of each length
    QList<int> tailIndex;
    QList<int> previous(sequence.size(), -1);
    for (int i = 0; i < sequence.size(); ++i) {
        const int value = sequence.at(i);
        // lower_bound finds the first tail not less than the value, so runs are strictly
        // increasing: an equal value replaces a tail instead of extending it.
        const auto place = std::lower_bound(tailValue.begin(), tailValue.end(), value);
        const int length = int(place - tailValue.begin());
        // previous links each element to the last element of the run one shorter, so the whole run
        // can be walked back from its end.
        if (length > 0)
            previous[i] = tailIndex.at(length - 1);
        if (place == tailValue.end()) {
            tailValue.append(value);
            tailIndex.append(i);
        } else {
            *place = value;
            tailIndex[length] = i;
        }
    }
    QList<int> run;
    // For [2, 0, 1, 3] the tails end as values [0, 1, 3] at indexes [1, 2, 3]; the walk goes 3, 2,
    // 1 and prepends them into [1, 2, 3]. Empty input gives an empty run.
    for (int i = tailIndex.isEmpty() ? -1 : tailIndex.last(); i >= 0; i = previous.at(i))
        run.prepend(i);
    return run;
}

} // namespace

// Scans the expression once and rewrites only backquoted names through `renames`, passing every
// backquoted name through quotedName whether renamed or not; unquoted identifiers are copied as
// they are. With {a: b}, "`a` + 'a'" becomes quotedName("b") followed by " + 'a'".
QString renameColumnReferences(const QString& expression, const QMap<QString, QString>& renames)
{
    // Without renames the expression is returned untouched, not even re-quoted.
    if (renames.isEmpty())
        return expression;
    QString result;
    result.reserve(expression.size());
    const qsizetype size = expression.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = expression.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A string literal, copied as it is.
            const qsizetype start = i++;
            while (i < size) {
                // A backslash skips the next character, so an escaped quote does not end the
                // literal.
                if (expression.at(i) == QLatin1Char('\\')) {
                    i += 2;
                    continue;
                }
                if (expression.at(i) == c) {
                    // A doubled quote stands for the quote itself and stays inside the literal.
                    if (i + 1 < size && expression.at(i + 1) == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            // An unterminated literal is copied to the end of the expression.
            result += expression.mid(start, i - start);
        } else if (c == QLatin1Char('`')) {
            QString name;
            ++i;
            while (i < size) {
                if (expression.at(i) == QLatin1Char('`')) {
                    // A doubled backquote inside a name stands for one backquote, so the lookup
                    // uses the unescaped name.
                    if (i + 1 < size && expression.at(i + 1) == QLatin1Char('`')) {
                        name += QLatin1Char('`');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += expression.at(i++);
            }
            // A name absent from renames keeps its text but still goes through quotedName.
            result += quotedName(renames.value(name, name));
        } else {
            result += c;
            ++i;
        }
    }
    return result;
}

QString alterTableHeader(const QString& database, const QString& table)
{
    // The trailing blank lets the caller append the first clause directly.
    return QStringLiteral("ALTER TABLE ") + qualifiedName(database, table) + QLatin1Char(' ');
}

bool columnDefinitionChanged(const ColumnDefinition& row, const ColumnDefinition& loaded)
{
    // Decimals count only for types typeTakesScale accepts, so a leftover decimals value on
    // another type does not make the row look changed.
    return row.name != loaded.name || row.type != loaded.type || row.length != loaded.length
        || (typeTakesScale(row.type) && row.decimals != loaded.decimals) || row.isUnsigned != loaded.isUnsigned
        || row.isZerofill != loaded.isZerofill || row.notNull != loaded.notNull
        || row.defaultValue != loaded.defaultValue || row.autoIncrement != loaded.autoIncrement
        || row.comment != loaded.comment || generationKindChanged(row, &loaded);
}

bool generationKindChanged(const ColumnDefinition& row, const ColumnDefinition* loaded)
{
    // Only a column generated at load can change kind; a null loaded (a new row) or a plain column
    // never counts.
    return loaded && !loaded->generationExpression.isEmpty() && row.isVirtual != loaded->isVirtual;
}

QString columnDefinitionSql(const ColumnDefinition& row, const ColumnDefinition* loaded,
                            const QMap<QString, QString>& renames)
{
    QString sql = quotedName(row.name) + QLatin1Char(' ') + row.type;
    // Decimals join the length only inside its parentheses: length "10" with decimals "2" on a
    // scaled type gives "(10,2)", while an empty length writes no parentheses at all.
    const bool scaled = typeTakesScale(row.type) && !row.decimals.isEmpty();
    if (!row.length.isEmpty())
        sql += QLatin1Char('(') + row.length + (scaled ? QLatin1Char(',') + row.decimals : QString()) + QLatin1Char(')');
    if (row.isUnsigned)
        sql += QLatin1String(" UNSIGNED");
    if (row.isZerofill)
        sql += QLatin1String(" ZEROFILL");
    // Attributes the grid does not edit come from the loaded column, so the full definition a
    // CHANGE COLUMN restates keeps them; a new row (loaded null) gets none of them.
    if (loaded && loaded->compressed && takesCompression(row.type))
        sql += QLatin1String(" COMPRESSED");
    // The SRID goes into SQL unquoted, hence only when it is a plain word.
    if (loaded && !loaded->srid.isEmpty() && isSpatialType(row.type) && isPlainWord(loaded->srid))
        sql += QLatin1String(" REF_SYSTEM_ID=") + loaded->srid;

    if (loaded && !loaded->charset.isEmpty() && takesCharacterSet(row.type) && isPlainWord(loaded->charset)) {
        sql += QLatin1String(" CHARACTER SET ") + loaded->charset;
        // A collation is written only after a character set; an empty collation is no plain word
        // and is left out.
        if (isPlainWord(loaded->collation))
            sql += QLatin1String(" COLLATE ") + loaded->collation;
    }

    const bool generated = loaded && !loaded->generationExpression.isEmpty();
    if (generated) {
        // The server reports a generated column as nullable without a default
        // and refuses NULL and DEFAULT on it: only what the user set is
        // written, so that a refusal reaches the user instead of vanishing.
        sql += QLatin1String(" GENERATED ALWAYS AS (") + renameColumnReferences(loaded->generationExpression, renames)
            + (row.isVirtual ? QLatin1String(") VIRTUAL") : QLatin1String(") STORED"));
        if (row.notNull)
            sql += QLatin1String(" NOT NULL");
        // A default is written only when the user changed it to something non-empty; the loaded
        // default of a generated column is never restated.
        if (row.defaultValue != loaded->defaultValue && !row.defaultValue.isEmpty())
            sql += QLatin1String(" DEFAULT ") + typedDefaultSql(row.defaultValue);
    } else {
        sql += row.notNull ? QLatin1String(" NOT NULL") : QLatin1String(" NULL");
        // An unchanged default is restated from the server's own SQL text, with renames applied,
        // instead of from the grid value, so expressions and literals keep their exact form.
        if (loaded && row.defaultValue == loaded->defaultValue) {
            // A nullable column's NULL default goes when the column refuses
            // NULL: the server refuses NOT NULL DEFAULT NULL, and without a
            // default it fails only where rows hold NULL, saying so itself.
            const bool nullDefault =
                loaded->defaultSql.trimmed().compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0;
            // A nullable column loaded with DEFAULT NULL that the user makes NOT NULL gets no
            // DEFAULT, since both row.notNull and nullDefault are true.
            if (loaded->hasDefault && !(row.notNull && nullDefault))
                sql += QLatin1String(" DEFAULT ") + renameColumnReferences(loaded->defaultSql, renames);
        } else if (!row.defaultValue.isEmpty()) {
            // A changed, non-empty default goes through typedDefaultSql; a cleared default writes
            // no DEFAULT at all.
            sql += QLatin1String(" DEFAULT ") + typedDefaultSql(row.defaultValue);
        }
        if (loaded && !loaded->onUpdate.isEmpty())
            sql += QLatin1String(" ON UPDATE ") + loaded->onUpdate;
    }
    if (row.autoIncrement)
        sql += QLatin1String(" AUTO_INCREMENT");
    if (loaded && loaded->invisible)
        sql += QLatin1String(" INVISIBLE");
    if (loaded && loaded->withoutSystemVersioning)
        sql += QLatin1String(" WITHOUT SYSTEM VERSIONING");
    // The comment is user text, so it is escaped and written as a string literal.
    if (!row.comment.isEmpty())
        sql += QLatin1String(" COMMENT '") + escapeSqlString(row.comment) + QLatin1Char('\'');
    // The CHECK is restated with renames applied, so it names renamed columns by their new names.
    if (loaded && !loaded->checkClause.isEmpty())
        sql += QLatin1String(" CHECK (") + renameColumnReferences(loaded->checkClause, renames) + QLatin1Char(')');
    return sql;
}

// Returns at the first problem found, with plan.problem set and whatever clauses were gathered
// before it.
ColumnAlterPlan planColumnChanges(const QList<ColumnDefinition>& loaded, const QList<ColumnDefinition>& rows)
{
    ColumnAlterPlan plan;

    QHash<QString, int> loadedIndex;
    for (int i = 0; i < loaded.size(); ++i)
        loadedIndex.insert(loaded.at(i).name, i);

    QSet<QString> namesInGrid;
    for (const ColumnDefinition& row : rows) {
        // Rows without an original name are new columns: they neither rename nor claim a loaded
        // column.
        if (row.originalName.isEmpty())
            continue;
        namesInGrid.insert(row.originalName);
        // A blank new name is no rename; with loaded a, b shown in the grid as x, b, renames holds
        // {a: x}.
        if (!row.name.trimmed().isEmpty() && row.name != row.originalName)
            plan.renames.insert(row.originalName, row.name);
    }

    bool droppedKeyColumn = false;
    for (const ColumnDefinition& column : loaded) {
        // A loaded column that no row claims by its original name is dropped, and a dropped key
        // column is noted for the key handling below.
        if (namesInGrid.contains(column.name))
            continue;
        plan.droppedColumns.insert(column.name);
        plan.dropColumnClauses.append(QStringLiteral("DROP COLUMN ") + quotedName(column.name));
        droppedKeyColumn = droppedKeyColumn || column.primaryKey;
    }

    // Rows that stay where the server has them: the longest run of loaded
    // rows whose order the grid kept.
    QList<int> loadedRows;      // grid index of each row with a loaded column
    QList<int> loadedPositions; // that column's place at load
    for (int i = 0; i < rows.size(); ++i) {
        const int position = loadedIndex.value(rows.at(i).originalName, -1);
        // The original name must also be among the loaded columns; any other row stays out of the
        // run and counts as moved.
        if (!rows.at(i).originalName.isEmpty() && position >= 0) {
            loadedRows.append(i);
            loadedPositions.append(position);
        }
    }
    QSet<int> staying;
    // Loaded a, b, c shown in the grid as c, a, b give positions [2, 0, 1]; the run is indexes [1,
    // 2], so a and b stay and only c gets a clause, with FIRST.
    const QList<int> run = longestIncreasingRun(loadedPositions);
    for (int index : run)
        staying.insert(loadedRows.at(index));

    // A whole number without sign or blanks.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    for (int i = 0; i < rows.size(); ++i) {
        ColumnDefinition row = rows.at(i);
        const int position = row.originalName.isEmpty() ? -1 : loadedIndex.value(row.originalName, -1);
        const ColumnDefinition* column = position >= 0 ? &loaded.at(position) : nullptr;
        // The type goes into SQL as the server names it (an entry of its
        // list, or the loaded column's type as the server reported it), the
        // length as checked: never as typed.
        const bool loadedType = column && row.type == column->type && isPlainWords(row.type);
        const QString type = loadedType ? row.type : knownColumnType(row.type);
        // An unrecognised type leaves the typed text in the row, so an unchanged row can still
        // equal its column and need no clause; the empty type stops only a row that needs one
        // (below).
        if (!type.isEmpty())
            row.type = type;
        row.length = row.length.trimmed();
        // Decimals are checked against the length too: decimals "2" with length "10" pass, while
        // length "" or "10,2" fails.
        if (typeTakesScale(row.type) && !row.decimals.isEmpty()
            && (!digits.match(row.decimals).hasMatch() || !digits.match(row.length).hasMatch())) {
            plan.problem = QStringLiteral("The Decimals of column \"%1\" must be a whole number, with the "
                                          "precision under Length.")
                               .arg(row.name);
            return plan;
        }
        // A generated column whose Virtual kind changed is dropped and added again instead of
        // changed.
        const bool rebuilt = generationKindChanged(row, column);
        if (rebuilt && row.name != row.originalName) {
            plan.problem = QStringLiteral("Column \"%1\" cannot change its name and its Virtual kind in one save: "
                                          "save one, then the other.")
                               .arg(row.originalName);
            return plan;
        }
        // A rebuilt column is always placed explicitly, since a plain ADD COLUMN would put it
        // last.
        const bool moved = rebuilt || !staying.contains(i);
        // A row needs a clause when it is new, moved, matches no loaded column or differs from it;
        // an unchanged staying row writes nothing.
        if (row.originalName.isEmpty() || moved || !column || columnDefinitionChanged(row, *column)) {
            if (type.isEmpty()) {
                plan.problem = QStringLiteral("The Type of column \"%1\" must be one of the server's types: pick "
                                              "it from the list.")
                                   .arg(row.name);
                return plan;
            }
            if (!row.length.isEmpty() && !isColumnLengthText(row.type, row.length)) {
                plan.problem = QStringLiteral("The Length of column \"%1\" must be a whole number (for ENUM and "
                                              "SET: the members, each in single quotes, separated by commas).")
                                   .arg(row.name);
                return plan;
            }
            // A period column is refused as soon as it needs any clause, even a move caused only
            // by other rows.
            if (column && isPeriodColumn(*column)) {
                plan.problem = QStringLiteral("Column \"%1\" is the %2 of the table's system-versioning period; "
                                              "the server does not let it be changed or moved. Put it back as it "
                                              "was loaded.")
                                   .arg(row.originalName,
                                        column->generationExpression.toUpper() == QLatin1String("ROW START")
                                            ? QStringLiteral("row start")
                                            : QStringLiteral("row end"));
                return plan;
            }
            QString clause;
            if (rebuilt) {
                // Dropped and added again in one statement: its indexes stay.
                plan.dropColumnClauses.append(QStringLiteral("DROP COLUMN ") + quotedName(row.originalName));
                clause = QStringLiteral("ADD COLUMN ");
            } else {
                // CHANGE COLUMN names the column as loaded, and the definition that follows gives
                // its new name.
                clause = row.originalName.isEmpty()
                    ? QStringLiteral("ADD COLUMN ")
                    : QStringLiteral("CHANGE COLUMN ") + quotedName(row.originalName) + QLatin1Char(' ');
            }
            clause += columnDefinitionSql(row, column, plan.renames);
            if (moved)
                clause += i == 0 ? QStringLiteral(" FIRST") : QStringLiteral(" AFTER ") + quotedName(rows.at(i - 1).name);
            plan.columnClauses.append(clause);
        }
    }

    // The primary key.
    QList<const ColumnDefinition*> loadedKey;
    for (const ColumnDefinition& column : loaded) {
        if (column.primaryKey)
            loadedKey.append(&column);
    }
    // Key columns are ordered by their sequence in the key; a sequence of 0 or less sorts last,
    // and stable_sort keeps load order among equals.
    std::stable_sort(loadedKey.begin(), loadedKey.end(), [](const ColumnDefinition* a, const ColumnDefinition* b) {
        const int left = a->keySequence > 0 ? a->keySequence : INT_MAX;
        const int right = b->keySequence > 0 ? b->keySequence : INT_MAX;
        return left < right;
    });
    QSet<QString> loadedKeyNames;
    for (const ColumnDefinition* column : std::as_const(loadedKey))
        loadedKeyNames.insert(column->name);

    QSet<QString> flaggedLoaded;
    QList<const ColumnDefinition*> flaggedNew;   // rows that join the key
    QHash<QString, const ColumnDefinition*> rowByLoadedName;
    for (const ColumnDefinition& row : rows) {
        if (!row.originalName.isEmpty())
            rowByLoadedName.insert(row.originalName, &row);
        if (!row.primaryKey)
            continue;
        // A flagged row whose loaded column was in the key counts as kept even when renamed; a new
        // row, or one whose column was outside the key, joins flaggedNew.
        if (loadedKeyNames.contains(row.originalName))
            flaggedLoaded.insert(row.originalName);
        else
            flaggedNew.append(&row);
    }

    // With no row flagged the key is not rewritten; a dropped key column only asks for the key to
    // be dropped first.
    if (flaggedLoaded.isEmpty() && flaggedNew.isEmpty()) {
        plan.dropPrimaryKeyFirst = droppedKeyColumn;
    } else if (!flaggedNew.isEmpty() || flaggedLoaded != loadedKeyNames) {
        QStringList keyColumns;
        for (const ColumnDefinition* column : std::as_const(loadedKey)) {
            if (!flaggedLoaded.contains(column->name))
                continue;
            // Every name in flaggedLoaded came from a row's original name, so the lookup finds
            // that row and writes its current name.
            QString entry = quotedName(rowByLoadedName.value(column->name)->name);
            // The prefix length goes into SQL unquoted, hence only as a plain word.
            if (!column->keySubPart.isEmpty() && isPlainWord(column->keySubPart))
                entry += QLatin1Char('(') + column->keySubPart + QLatin1Char(')');
            keyColumns.append(entry);
        }
        for (const ColumnDefinition* row : std::as_const(flaggedNew))
            keyColumns.append(quotedName(row->name));
        // A table with no key at load gets only ADD PRIMARY KEY.
        if (!loadedKey.isEmpty())
            plan.keyClauses.append(QStringLiteral("DROP PRIMARY KEY"));
        plan.keyClauses.append(QStringLiteral("ADD PRIMARY KEY (") + keyColumns.join(QStringLiteral(", "))
                               + QLatin1Char(')'));
    }
    return plan;
}
