/*
 * Reads a table's foreign keys from information_schema, rebuilds each constraint's definition, and
 * plans the ALTER TABLE clauses that turn the loaded constraints into the edited rows.
 * planForeignKeyChanges first gathers the constraints to drop, then checks each remaining row
 * against its loaded constraint. Last, it moves any name that is both dropped and added into a
 * separate drop and keeps a clause that puts the old constraint back.
 */
#include "schema/foreignkeychanges.h"

#include "schema/columnlist.h"
#include "sqltext/sqlquoting.h"

#include <QHash>

#include <map>

namespace {

QStringList renamed(const QStringList& names, const QMap<QString, QString>& renames)
{
    QStringList result;
    for (const QString& name : names)
        result.append(renames.value(name, name));
    return result;
}

} // namespace

QString foreignKeysStatement(const QString& database, const QString& table)
{
    return QStringLiteral(
               "SELECT k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_TABLE_SCHEMA, k.REFERENCED_TABLE_NAME, "
               "k.REFERENCED_COLUMN_NAME, r.UPDATE_RULE, r.DELETE_RULE FROM information_schema.KEY_COLUMN_USAGE k "
               "JOIN information_schema.REFERENTIAL_CONSTRAINTS r ON k.CONSTRAINT_SCHEMA = r.CONSTRAINT_SCHEMA "
               "AND k.CONSTRAINT_NAME = r.CONSTRAINT_NAME WHERE k.TABLE_SCHEMA = %1 AND k.TABLE_NAME = %2 "
               "AND k.REFERENCED_TABLE_NAME IS NOT NULL ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
}

QList<ForeignKeyDefinition> parseForeignKeys(const QueryResult& result)
{
    const auto text = [](const QVariantList& row, int index) {
        // A missing or NULL cell reads as an empty string.
        return index >= row.size() || row.at(index).isNull() ? QString() : row.at(index).toString();
    };
    // Both maps are keyed by constraint name. `columns` keeps local and referenced columns in
    // matching lists in row order, which the query sorts by ordinal position.
    std::map<QString, ForeignKeyDefinition> keys;
    std::map<QString, QPair<QStringList, QStringList>> columns;
    for (const QVariantList& row : result.rows) {
        const QString name = text(row, 0);
        // The first row of a constraint supplies the referenced table and the rules; later rows
        // only add column pairs.
        if (keys.find(name) == keys.end()) {
            ForeignKeyDefinition key;
            key.originalName = key.name = name;
            key.refSchema = text(row, 2);
            key.refTable = text(row, 3);
            key.onUpdate = text(row, 5);
            key.onDelete = text(row, 6);
            keys.emplace(name, key);
        }
        columns[name].first.append(text(row, 1));
        columns[name].second.append(text(row, 4));
    }
    QList<ForeignKeyDefinition> list;
    for (auto& entry : keys) {
        // Rows (fk1, a, …, x) and (fk1, b, …, y) give columns "a,b" and refColumns "x,y".
        entry.second.columns = joinColumnNames(columns[entry.first].first);
        entry.second.refColumns = joinColumnNames(columns[entry.first].second);
        list.append(entry.second);
    }
    return list;
}

QStringList foreignKeyActions()
{
    return {QStringLiteral("RESTRICT"), QStringLiteral("CASCADE"), QStringLiteral("SET NULL"),
            QStringLiteral("NO ACTION")};
}

QString foreignKeyDefinitionSql(const ForeignKeyDefinition& key)
{
    return QStringLiteral("CONSTRAINT %1 FOREIGN KEY (%2) REFERENCES %3.%4 (%5) ON DELETE %6 ON UPDATE %7")
        .arg(quotedName(key.name), quotedColumnList(splitColumnList(key.columns)), quotedName(key.refSchema), quotedName(key.refTable),
             quotedColumnList(splitColumnList(key.refColumns)), key.onDelete, key.onUpdate);
}

ForeignKeyChanges planForeignKeyChanges(const QList<ForeignKeyDefinition>& loaded,
                                        const QList<ForeignKeyDefinition>& rows, const QSet<QString>& droppedColumns,
                                        const QMap<QString, QString>& renames)
{
    ForeignKeyChanges changes;
    QSet<QString> present;
    for (const ForeignKeyDefinition& row : rows) {
        if (!row.originalName.isEmpty())
            present.insert(row.originalName);
    }
    QSet<QString> dropSet;
    for (const ForeignKeyDefinition& key : loaded) {
        // A loaded constraint goes when no row still carries its name or when it uses a column the
        // save drops.
        if (!present.contains(key.name) || columnListUsesAny(key.columns, droppedColumns))
            dropSet.insert(key.name);
    }
    for (const ForeignKeyDefinition& row : rows) {
        // A row whose current columns use a dropped column also drops the constraint it was loaded
        // from.
        if (!row.originalName.isEmpty() && columnListUsesAny(row.columns, droppedColumns))
            dropSet.insert(row.originalName);
    }
    // The pointers refer into `loaded`, which outlives this function's use of them.
    QHash<QString, const ForeignKeyDefinition*> loadedByName;
    for (const ForeignKeyDefinition& key : loaded)
        loadedByName.insert(key.name, &key);
    // The check also accepts SET DEFAULT, though the combo does not offer it.
    static const QStringList rules = foreignKeyActions() + QStringList{QStringLiteral("SET DEFAULT")};

    QStringList adds;
    QSet<QString> addedNames;
    for (const ForeignKeyDefinition& row : rows) {
        if (columnListUsesAny(row.columns, droppedColumns))
            continue;
        // The renames are applied so that the clause names the columns as they will be after the
        // save.
        const QStringList fields = renamed(splitColumnList(row.columns), renames);
        if (fields.isEmpty())
            continue;
        // A bad rule ends the plan with only `problem` set, so nothing is dropped or added.
        if (!rules.contains(row.onDelete) || !rules.contains(row.onUpdate)) {
            changes.problem = QStringLiteral("Foreign key \"%1\" has a rule that is not one of %2.")
                                  .arg(row.name, rules.join(QStringLiteral(", ")));
            return changes;
        }
        ForeignKeyDefinition wanted = row;
        wanted.columns = joinColumnNames(fields);

        // A row whose constraint goes with a dropped column but which no
        // longer names that column is made again as it stands now.
        if (!row.originalName.isEmpty() && !dropSet.contains(row.originalName)) {
            // A row whose loaded name is not among the loaded constraints adds nothing.
            const ForeignKeyDefinition* key = loadedByName.value(row.originalName);
            if (!key)
                continue;
            // Referenced columns are compared as split lists rather than as raw text.
            const bool changed = row.name != key->name
                || fields != renamed(splitColumnList(key->columns), renames) || row.refSchema != key->refSchema
                || row.refTable != key->refTable || splitColumnList(row.refColumns) != splitColumnList(key->refColumns)
                || row.onDelete != key->onDelete || row.onUpdate != key->onUpdate;
            if (!changed)
                continue;
            // A changed constraint is dropped under its loaded name and added as it now stands.
            dropSet.insert(key->name);
        }
        adds.append(QStringLiteral("ADD ") + foreignKeyDefinitionSql(wanted));
        addedNames.insert(row.name);
    }

    // The server refuses to drop and add one name in one statement: such a
    // constraint is dropped on its own first, and put back if the main
    // statement fails.
    QStringList dropNames(dropSet.begin(), dropSet.end());
    // The drops are sorted so that the statement comes out the same on every run.
    dropNames.sort();
    for (const QString& name : std::as_const(dropNames)) {
        // Renaming fk1 to fk2 puts a plain DROP of fk1 in dropClauses. Changing fk1's rule while
        // keeping its name puts fk1 in separateDrops, with its loaded definition as the restore
        // clause.
        if (addedNames.contains(name)) {
            changes.separateDrops.append(name);
            changes.restoreClauses.append(QStringLiteral("ADD ") + foreignKeyDefinitionSql(*loadedByName.value(name)));
        } else {
            changes.dropClauses.append(QStringLiteral("DROP FOREIGN KEY ") + quotedName(name));
        }
    }
    changes.addClauses = adds;
    return changes;
}
