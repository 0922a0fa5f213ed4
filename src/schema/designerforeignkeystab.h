#pragma once

#include "schema/foreignkeydefinition.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

class QComboBox;
class QTableWidget;

// The Foreign Keys tab of the table designer: one grid row per constraint
// (name, fields, referenced schema, table and fields, the two rules). It
// keeps the constraints as last loaded; each row remembers the name its
// constraint had then.
class DesignerForeignKeysTab : public QWidget
{
    Q_OBJECT

public:
    // A new row starts with a name made from `table` and `database` as its
    // referenced schema.
    DesignerForeignKeysTab(const QString& database, const QString& table, QWidget* parent = nullptr);

    // Fills the grid with the constraints as loaded and keeps them.
    void showLoadedForeignKeys(const QList<ForeignKeyDefinition>& keys);
    QList<ForeignKeyDefinition> loadedForeignKeys() const { return originalForeignKeys; }
    // The working copy: the constraint rows.
    QList<ForeignKeyDefinition> foreignKeys() const;
    // A row for `key` as the user would add it: a constraint to make.
    void addUnsavedForeignKey(const ForeignKeyDefinition& key);
    // Removes the rows whose fields name a deleted column.
    void dropColumns(const QSet<QString>& names);

    void reloadTheme();

signals:
    // The user changed a row or deleted one.
    void edited();

public slots:
    void addForeignKey();
    void removeForeignKeyRow();

private:
    QComboBox* makeActionCombo(const QString& initial = QString());
    // A row showing `key`; `loadedName` is the name its constraint has on
    // the server, empty for one to make.
    void appendRow(const ForeignKeyDefinition& key, const QString& loadedName);

    QString database;
    QString table;
    QTableWidget* foreignKeyGrid = nullptr;
    QList<ForeignKeyDefinition> originalForeignKeys;
};
