#pragma once

#include "schema/indexdefinition.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QTableWidget;

// The Indexes tab of the table designer: one grid row per secondary index
// (name, fields, kind, method, comment), the fields picked in the index
// column editor or typed. It keeps the indexes as last loaded; each row
// remembers the name its index had then.
class DesignerIndexesTab : public QWidget
{
    Q_OBJECT

public:
    // `columnNames` lists the table's columns as the Fields tab holds them,
    // for the column editor.
    explicit DesignerIndexesTab(std::function<QStringList()> columnNames, QWidget* parent = nullptr);

    // Empties the grid and forgets the indexes as loaded, ahead of a load.
    void clear();
    // Adds a row for each index as loaded and keeps them.
    void showLoadedIndexes(const QList<IndexDefinition>& indexes);
    QList<IndexDefinition> loadedIndexes() const { return originalIndexes; }
    // The working copy: the index rows, the Fields text in `columns`.
    QList<IndexDefinition> indexes() const;
    // Takes deleted columns out of the rows' fields; a row left without any
    // goes.
    void dropColumns(const QSet<QString>& names);

    void reloadTheme();

signals:
    // The user changed a row or deleted one.
    void edited();

public slots:
    void addIndexRow();
    void removeIndexRow();
    void editIndexFields(int row);

private:
    QLineEdit* indexFieldsEditor(int row) const;

    std::function<QStringList()> columnNames;
    QTableWidget* indexGrid = nullptr;
    QList<IndexDefinition> originalIndexes;
};
