/*
 * Collects a routine's parameters as table rows of name, type, length and mode, with a widget in
 * each cell. addRow creates a row's line edit and combos, and showLengthCell keeps the Length cell
 * in step with the row's type each time the type changes. initializePage hides Mode for a
 * function, using the isProcedure wizard field. validatePage checks lengths through
 * RoutineParameter before the wizard moves on, and parameters() reads every row back through
 * lineText and comboText.
 */
#include "schema/parameterspage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column { NameColumn, TypeColumn, LengthColumn, ModeColumn };

// Text of the line edit in a cell, or empty when the cell holds none, as with a Length cell
// removed for a type that takes no length.
QString lineText(const QTableWidget* table, int row, int column)
{
    const auto* edit = qobject_cast<const QLineEdit*>(table->cellWidget(row, column));
    return edit ? edit->text() : QString();
}

// Current text of the combo in a cell, or empty when the cell holds no combo.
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

    // Starts with no rows; the + and - buttons are the only way rows come and go.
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

void ParametersPage::initializePage()
{
    // A function's parameters are all IN: only a procedure offers Mode.
    // The rows themselves stay as they are.
    parameterTable->setColumnHidden(ModeColumn, !field(QStringLiteral("isProcedure")).toBool());
}

QList<RoutineParameter> ParametersPage::parameters() const
{
    QList<RoutineParameter> list;
    for (int row = 0; row < parameterTable->rowCount(); ++row) {
        // Mode is read even when its column is hidden, so a function's rows still report the
        // combo's text: IN, unless it was changed while the routine was a procedure.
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
    // The first type offered is INT, so a new row starts without a Length cell.
    type->addItems(RoutineParameter::types());
    auto* mode = new QComboBox(parameterTable);
    mode->addItems({QStringLiteral("IN"), QStringLiteral("OUT"), QStringLiteral("INOUT")});

    parameterTable->setCellWidget(row, NameColumn, new QLineEdit(parameterTable));
    parameterTable->setCellWidget(row, TypeColumn, type);
    parameterTable->setCellWidget(row, ModeColumn, mode);
    showLengthCell(type);
    // The lambda holds the combo rather than a row number, because removing a row above shifts
    // this row's index.
    connect(type, &QComboBox::currentTextChanged, this, [this, type] { showLengthCell(type); });
}

void ParametersPage::showLengthCell(QComboBox* type)
{
    int row = -1;
    // Finds the combo's current row by looking for it in the Type column; if the combo is no
    // longer in the table, nothing happens.
    for (int r = 0; r < parameterTable->rowCount() && row < 0; ++r) {
        if (parameterTable->cellWidget(r, TypeColumn) == type)
            row = r;
    }
    if (row < 0)
        return;
    // Only a type that takes a length offers the cell; the text typed there
    // comes back when the type takes one again.
    auto* current = qobject_cast<QLineEdit*>(parameterTable->cellWidget(row, LengthColumn));
    // The typed length is kept on the type combo, which stays in place while the Length cell comes
    // and goes.
    if (current)
        type->setProperty("lengthText", current->text());
    if (!RoutineParameter::typeTakesLength(type->currentText())) {
        if (current)
            parameterTable->removeCellWidget(row, LengthColumn);
        return;
    }
    if (!current) {
        const QVariant kept = type->property("lengthText");
        // The first Length cell shown gets 255, and later ones get the text kept above. For
        // example, choosing VARCHAR shows 255, switching to INT stores 255 and removes the cell,
        // and switching to DECIMAL brings 255 back.
        current = new QLineEdit(kept.isValid() ? kept.toString() : QStringLiteral("255"), parameterTable);
        parameterTable->setCellWidget(row, LengthColumn, current);
    }
    // Digits only, and for DECIMAL one comma before the scale.
    static const QRegularExpression number(QStringLiteral("[0-9]*"));
    static const QRegularExpression precisionAndScale(QStringLiteral("[0-9]*(,[0-9]*)?"));
    // A new validator, parented to the edit, replaces the old one, which is then deleted so
    // validators do not pile up on each type change. Text the validator lets through, such as an
    // empty cell or "10,", is checked again in validatePage.
    const QValidator* previous = current->validator();
    current->setValidator(new QRegularExpressionValidator(
        type->currentText() == QLatin1String("DECIMAL") ? precisionAndScale : number, current));
    delete previous;
}

bool ParametersPage::validatePage()
{
    for (const RoutineParameter& parameter : parameters()) {
        // Rows without a name and types without a length are not checked; otherwise only a fitting
        // length lets the loop go on.
        if (parameter.name.isEmpty() || !RoutineParameter::typeTakesLength(parameter.type)
            || RoutineParameter::lengthFits(parameter.type, parameter.length))
            continue;
        QMessageBox::warning(this, QStringLiteral("Parameters"),
                             QStringLiteral("The length of parameter \"%1\" must be a whole number%2.")
                                 .arg(parameter.name, parameter.type == QLatin1String("DECIMAL")
                                                          ? QStringLiteral(" (or precision,scale such as 10,2)")
                                                          : QString()));
        return false;
    }
    return true;
}

void ParametersPage::removeRow()
{
    // Removes only the current row; with none selected, currentRow is -1 and the table stays as it
    // is.
    const int row = parameterTable->currentRow();
    if (row >= 0)
        parameterTable->removeRow(row);
}
