#pragma once

#include <QList>
#include <QStringList>
#include <QTableWidget>

// A read-only list of the designer (the table's CHECK constraints, its
// triggers): one row per entry, selectable and copyable, never edited.
class DesignerInfoList : public QTableWidget
{
    Q_OBJECT

public:
    DesignerInfoList(const QStringList& headers, QWidget* parent = nullptr);

    // Replaces the rows; each entry holds one text per header.
    void setRows(const QList<QStringList>& rows);

public slots:
    void reloadTheme();
};
