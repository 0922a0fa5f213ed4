#pragma once

#include "schema/routineparameter.h"

#include <QList>
#include <QWizardPage>

class QPushButton;
class QTableWidget;

// The routine wizard's second page: the parameter rows (name, type, length,
// mode), added with "+" and removed with "-".
class ParametersPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit ParametersPage(QWidget* parent = nullptr);

    // Rows stay as they are when the user goes back and forth.
    void initializePage() override;

    // Every row, in table order, as entered.
    QList<RoutineParameter> parameters() const;
    QTableWidget* table() const { return parameterTable; }

private slots:
    void addRow();
    void removeRow();

private:
    QTableWidget* parameterTable = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
};
