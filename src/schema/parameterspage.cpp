#include "schema/parameterspage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column { NameColumn, TypeColumn, LengthColumn, ModeColumn };

QString lineText(const QTableWidget* table, int row, int column)
{
    const auto* edit = qobject_cast<const QLineEdit*>(table->cellWidget(row, column));
    return edit ? edit->text() : QString();
}

QString comboText(const QTableWidget* table, int row, int column)
{
    const auto* box = qobject_cast<const QComboBox*>(table->cellWidget(row, column));
    return box ? box->currentText() : QString();
}

} // namespace

ParametersPage::ParametersPage(QWidget* parent)
    : QWizardPage(parent)
{
    setTitle(QStringLiteral("Parameters"));
    setSubTitle(QStringLiteral("Please enter the parameters of the routine."));

    parameterTable = new QTableWidget(0, 4, this);
    parameterTable->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Length"), QStringLiteral("Mode")});
    parameterTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    parameterTable->verticalHeader()->setDefaultSectionSize(32);

    addButton = new QPushButton(QStringLiteral("+"), this);
    removeButton = new QPushButton(QStringLiteral("-"), this);
    addButton->setFixedWidth(40);
    removeButton->setFixedWidth(40);
    connect(addButton, &QPushButton::clicked, this, &ParametersPage::addRow);
    connect(removeButton, &QPushButton::clicked, this, &ParametersPage::removeRow);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(parameterTable);
    layout->addLayout(buttons);
}

void ParametersPage::initializePage() {}

QList<RoutineParameter> ParametersPage::parameters() const
{
    QList<RoutineParameter> list;
    for (int row = 0; row < parameterTable->rowCount(); ++row) {
        list.append(RoutineParameter{lineText(parameterTable, row, NameColumn),
                                     comboText(parameterTable, row, TypeColumn),
                                     lineText(parameterTable, row, LengthColumn),
                                     comboText(parameterTable, row, ModeColumn)});
    }
    return list;
}

void ParametersPage::addRow()
{
    const int row = parameterTable->rowCount();
    parameterTable->insertRow(row);

    auto* type = new QComboBox(parameterTable);
    type->addItems({QStringLiteral("INT"), QStringLiteral("VARCHAR"), QStringLiteral("TEXT"), QStringLiteral("DATE"),
                    QStringLiteral("DATETIME"), QStringLiteral("DECIMAL"), QStringLiteral("BOOL")});
    auto* mode = new QComboBox(parameterTable);
    mode->addItems({QStringLiteral("IN"), QStringLiteral("OUT"), QStringLiteral("INOUT")});

    parameterTable->setCellWidget(row, NameColumn, new QLineEdit(parameterTable));
    parameterTable->setCellWidget(row, TypeColumn, type);
    parameterTable->setCellWidget(row, LengthColumn, new QLineEdit(QStringLiteral("255"), parameterTable));
    parameterTable->setCellWidget(row, ModeColumn, mode);
}

void ParametersPage::removeRow()
{
    const int row = parameterTable->currentRow();
    if (row >= 0)
        parameterTable->removeRow(row);
}
