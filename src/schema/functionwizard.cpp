/*
 * A three-page wizard (kind and name, parameters, code preview) creates a stored procedure or
 * function. generateSql reads the routineName and isProcedure fields and the parameters page's
 * rows, then builds a CREATE statement with a placeholder body. The preview page receives the
 * bridge and database. reject defers to that page while a create is running.
 */
#include "schema/functionwizard.h"

#include "core/databasebridge.h"
#include "schema/codepreviewpage.h"
#include "schema/parameterspage.h"
#include "schema/routinetypepage.h"
#include "sqltext/sqlquoting.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

FunctionWizard::FunctionWizard(const QString& database, DatabaseBridge* bridge, QWidget* parent)
    : QWizard(parent)
    , m_database(database)
    , m_bridge(bridge)
{
    setWindowTitle(QStringLiteral("Function Wizard"));
    resize(650, 550);
    setWizardStyle(QWizard::ClassicStyle);
    // QWizard visits pages in ascending ID order by default, so the enum values 0, 1 and 2 set the
    // page order.
    setPage(RoutineTypePageId, new RoutineTypePage(this));
    setPage(ParametersPageId, new ParametersPage(this));
    setPage(CodePreviewPageId, new CodePreviewPage(bridge, database, this));
    setButtonText(QWizard::FinishButton, QStringLiteral("Create"));

    // The stylesheet is rebuilt on each theme change and applied once at construction.
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, &FunctionWizard::reloadTheme);
    reloadTheme();
}

QString FunctionWizard::generateSql(QWizard* wizard)
{
    // A null wizard yields an empty string.
    if (!wizard)
        return QString();
    QList<RoutineParameter> parameters;
    // If the page is not a ParametersPage, the statement is built without parameters.
    if (auto* page = qobject_cast<ParametersPage*>(wizard->page(ParametersPageId)))
        parameters = page->parameters();
    // A field that no page registered reads as an invalid QVariant, which gives an empty name or
    // false.
    return generateSql(wizard->field(QStringLiteral("routineName")).toString(),
                       wizard->field(QStringLiteral("isProcedure")).toBool(), parameters);
}

QString FunctionWizard::generateSql(const QString& name, bool isProcedure, const QList<RoutineParameter>& parameters)
{
    QStringList list;
    static const QStringList modes = {QStringLiteral("IN"), QStringLiteral("OUT"), QStringLiteral("INOUT")};
    for (const RoutineParameter& parameter : parameters) {
        // Only what the lists offer goes into the text, and a length only
        // as a number.
        if (parameter.name.isEmpty() || !RoutineParameter::types().contains(parameter.type))
            continue;
        // A row with name "id", type VARCHAR, mode IN and length " 50 " becomes IN, then the
        // quoted name, then VARCHAR(50) in a procedure, provided lengthFits accepts the length.
        QString text = quotedName(parameter.name) + QLatin1Char(' ') + parameter.type;
        // A mode that is not in the list is left out, not written.
        if (isProcedure && modes.contains(parameter.mode))
            text.prepend(parameter.mode + QLatin1Char(' '));
        if (RoutineParameter::lengthFits(parameter.type, parameter.length))
            text += QLatin1Char('(') + parameter.length.trimmed() + QLatin1Char(')');
        list.append(text);
    }

    // A function named f without parameters gives CREATE FUNCTION, the quoted f, "()", RETURNS
    // INT, DETERMINISTIC, a BEGIN…END holding RETURN 0.
    QString sql = (isProcedure ? QStringLiteral("CREATE PROCEDURE ") : QStringLiteral("CREATE FUNCTION "))
                  + quotedName(name) + QLatin1Char('(') + list.join(QStringLiteral(", ")) + QStringLiteral(")\n");
    if (!isProcedure)
        sql += QStringLiteral("RETURNS INT\nDETERMINISTIC\n");
    sql += QStringLiteral("BEGIN\n\t-- Routine body goes here\n");
    // A function must return a value of its type: as written here it can
    // be created at once.
    if (!isProcedure)
        sql += QStringLiteral("\tRETURN 0;\n");
    sql += QStringLiteral("END");
    return sql;
}

void FunctionWizard::reject()
{
    // When the page is missing or idle, Cancel closes the wizard as usual.
    auto* code = qobject_cast<CodePreviewPage*>(page(CodePreviewPageId));
    if (code && code->isCreating()) {
        code->cancelCreating();
        return;
    }
    QWizard::reject();
}

void FunctionWizard::reloadTheme()
{
    // The accent is used as its Latin-1 text, while every other colour goes through themeColor.
    const QString accentColor = QString::fromLatin1(accent);
    // The first arg call fills %1 to %9; the second fills the lowest remaining placeholders, %10
    // to %12.
    setStyleSheet(
        QStringLiteral(
            "QWizard, QWizardPage { background-color: %1; color: %2; }"
            "QLabel { color: %2; font-size: 13px; }"
            "QLineEdit { background-color: %3; color: %2; border: 1px solid %4; padding: 2px 6px; border-radius: 3px; }"
            "QLineEdit:focus { border: 1px solid %5; }"
            "QRadioButton { color: %2; spacing: 8px; font-weight: 500; margin-top: 10px; }"
            "QRadioButton::indicator { width: 14px; height: 14px; border: 2px solid %6; border-radius: 9px;"
            " background-color: %1; }"
            "QRadioButton::indicator:hover { border-color: %5; background-color: %7; }"
            "QRadioButton::indicator:checked { border-color: %5; background: qradialgradient(cx: 0.5, cy: 0.5,"
            " radius: 0.4, fx: 0.5, fy: 0.5, stop: 0 %5, stop: 0.5 %5, stop: 0.6 %1, stop: 1 %1); }"
            "QTableWidget { background-color: %1; color: %2; gridline-color: %4; border: 1px solid %4; outline: none; }"
            "QHeaderView::section { background-color: %3; color: %8; border: 1px solid %4; padding: 4px;"
            " font-weight: bold; }"
            "QComboBox { background-color: %3; color: %2; border: 1px solid %4; padding: 2px 4px; border-radius: 2px; }"
            "QPushButton { background-color: %9; color: %2; border: 1px solid %6; padding: 6px 15px; border-radius: 3px; }"
            "QPushButton:hover { background-color: %10; border: 1px solid %4; }"
            "QPushButton:pressed { background-color: %5; }"
            "QTextEdit { background-color: %11; color: %2; border: 1px solid %4; font-family: 'Consolas', monospace;"
            " font-size: 12px; selection-background-color: %12; }")
            .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(bgSurface), themeColor(border), accentColor,
                 themeColor(borderLight), themeColor(bgPanel), themeColor(textMuted), themeColor(bgControl))
            .arg(themeColor(bgHover), themeColor(bgDeep), themeColor(selectionBg)));
}
