/*
 * First wizard page: the routine's name and a procedure or function choice, both exposed to the
 * other pages as wizard fields.
 */
#include "schema/routinetypepage.h"

#include "schema/functionwizard.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

RoutineTypePage::RoutineTypePage(QWidget* parent)
    : QWizardPage(parent)
{
    setTitle(QStringLiteral("Routine Type"));
    setSubTitle(QStringLiteral("Please select the type of routine you want to create and enter its name."));

    nameEdit = new QLineEdit(this);
    nameEdit->setPlaceholderText(QStringLiteral("Routine Name"));
    procedureButton = new QRadioButton(QStringLiteral("Procedure"), this);
    functionButton = new QRadioButton(QStringLiteral("Function"), this);
    procedureButton->setChecked(true);

    auto* kinds = new QHBoxLayout;
    kinds->addWidget(procedureButton);
    kinds->addWidget(functionButton);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), nameEdit);
    form->addRow(QStringLiteral("Type:"), kinds);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();

    // The trailing * marks routineName as mandatory for QWizard; isProcedure follows the Procedure
    // radio button and is read by the parameters page.
    registerField(QStringLiteral("routineName*"), nameEdit);
    registerField(QStringLiteral("isProcedure"), procedureButton);
    // Each keystroke makes the wizard call isComplete again.
    connect(nameEdit, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
}

bool RoutineTypePage::isComplete() const
{
    // Whitespace alone does not count as a name, so Next stays disabled.
    return !nameEdit->text().trimmed().isEmpty();
}

int RoutineTypePage::nextId() const
{
    // Both kinds of routine go to the parameters page next.
    return FunctionWizard::ParametersPageId;
}
