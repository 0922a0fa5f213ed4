#pragma once

#include <QWizardPage>

class QLineEdit;
class QRadioButton;

// The routine wizard's first page: the routine's name and whether it is a
// procedure or a function.
class RoutineTypePage : public QWizardPage
{
    Q_OBJECT

public:
    explicit RoutineTypePage(QWidget* parent = nullptr);

    bool isComplete() const override;
    int nextId() const override;

private:
    QLineEdit* nameEdit = nullptr;
    QRadioButton* procedureButton = nullptr;
    QRadioButton* functionButton = nullptr;
};
