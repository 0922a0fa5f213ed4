#pragma once

#include "schema/routineparameter.h"

#include <QList>
#include <QWizardPage>

class QComboBox;
class QPushButton;
class QTableWidget;

// The routine wizard's second page: the parameter rows (name, type, length,
// mode), added with "+" and removed with "-". A row offers Length only for a
// type that takes one, and Mode only for a procedure; Type and Mode are
// picked from their lists, and Length takes digits only (for DECIMAL,
// precision and scale).
class ParametersPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit ParametersPage(QWidget* parent = nullptr);

    // Rows stay as they are when the user goes back and forth.
    void initializePage() override;
    // Refuses to go on while a named row's length does not fit its type
    // (RoutineParameter::lengthFits), saying which.
    bool validatePage() override;

    // Every row, in table order, as entered.
    QList<RoutineParameter> parameters() const;
    QTableWidget* table() const { return parameterTable; }

private slots:
    void addRow();
    void removeRow();

private:
    void showLengthCell(QComboBox* type);

    QTableWidget* parameterTable = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
};
