#pragma once

#include <QDialog>
#include <QStringList>

class QTableWidget;
class QToolButton;

// The column editor behind the "..." button of an index row: the index's
// columns as rows of name, prefix length and order, which the user adds,
// removes and reorders. It knows nothing of the database: it is given the
// list text and the designer's column names, and gives back the list text.
class IndexFieldDialog : public QDialog
{
    Q_OBJECT

public:
    IndexFieldDialog(const QString& currentFields, const QStringList& columnNames, QWidget* parent = nullptr);
    ~IndexFieldDialog() override;

    // "`a`(20) DESC, `b` ASC": every row as the index clauses read it.
    QString fieldsText() const;

private:
    void loadFields(const QString& text);
    void addFieldRow();
    void setupFieldRow(int row);
    void swapRows(int a, int b);
    QToolButton* makeToolButton(const QString& iconFile);

    QTableWidget* fieldTable = nullptr;
    QStringList columnNames;
};
